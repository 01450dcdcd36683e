/* Draws outline-font text into a compact image through the installed Lumarix
 * library, from C, and meets every failure as a value, never as an exit:
 *
 *     text_failures [FONT]      (FONT: a font file or name; "DejaVu Sans")
 *
 * A font that cannot be opened, an image too large for memory and a text
 * drawn while the address space is nearly full each come back with their
 * message; the program checks the messages, draws the text once memory is
 * back, and exits 0 when all went as described. An exit handler that aborts
 * shows that the library never ends the run on its own. */
#define _POSIX_C_SOURCE 200112L
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <lumarix/lumarix.h>

static int failures = 0;

#if defined(__SANITIZE_ADDRESS__)
static const int address_sanitizer = 1;
#else
static const int address_sanitizer = 0;
#endif

static void check(int ok, const char* what, const pm_status* status) {
    if (!ok) {
        fprintf(stderr, "text_failures: %s (%s)\n", what, status ? status->message : "");
        ++failures;
    }
}

static void never_exit(int status, const char* text) {
    fprintf(stderr, "text_failures: the library tried to end the run (%d): %s", status, text);
    abort();
}

static int starts_with(const char* text, const char* start) { return strncmp(text, start, strlen(start)) == 0; }

/* Whether any sample of the image differs from 0. */
static int inked(const ppm_image* image) {
    size_t i, n = image->stride * (size_t)image->rows;
    for (i = 0; i < n; ++i)
        if (image->data[i] != 0)
            return 1;
    return 0;
}

/* The process's address space now, in bytes; 0 when it cannot be read. */
static unsigned long address_space(void) {
    unsigned long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == NULL)
        return 0;
    if (fscanf(f, "%lu", &pages) != 1)
        pages = 0;
    fclose(f);
    return pages * (unsigned long)sysconf(_SC_PAGESIZE);
}

/* Draws `count` copies of a word in `font` with the address space capped a
   little above what the process holds: the drawing must fail with "out of
   memory" and leave the run going. Skipped where the cap cannot be set. */
static void draw_without_memory(ppm_image* image, ppmd_font* font, const pixel* red) {
    const char word[] = "Harbour ";
    const size_t count = 40000;
    size_t i, len = sizeof word - 1;
    char* text = malloc(count * len + 1);
    ppmd_text_style style = ppmd_text_style_default();
    struct rlimit saved, capped;
    unsigned long now;
    pm_status status;
    int result;

    if (text == NULL || getrlimit(RLIMIT_AS, &saved) != 0 || (now = address_space()) == 0) {
        free(text);
        return;
    }
    for (i = 0; i < count; ++i)
        memcpy(text + i * len, word, len);
    text[count * len] = '\0';
    style.font = font;
    capped = saved;
    capped.rlim_cur = now + (1UL << 20);
    if (setrlimit(RLIMIT_AS, &capped) != 0) {
        free(text);
        return;
    }
    result = ppmd_try_image_text_styled(image, 2, 40, 20, 0, text, &style, NULL, red, &status);
    setrlimit(RLIMIT_AS, &saved);
    check(result == -1 && status.failed, "a text drawn without memory failed", &status);
    check(starts_with(status.message, "out of memory"), "its message says memory ran out", &status);
    /* Memory back, the same font draws the same text. */
    result = ppmd_try_image_text_styled(image, 2, 40, 20, 0, text, &style, NULL, red, &status);
    check(result == 0 && !status.failed, "the text drawn once memory is back", &status);
    free(text);
}

int main(int argc, char** argv) {
    const char* spec = argc > 1 ? argv[1] : "DejaVu Sans";
    const char* missing = "/nonexistent/font.ttf";
    char expected[256];
    ppmd_text_style style = ppmd_text_style_default();
    ppmd_font* font = NULL;
    ppm_image* image;
    pixel red;
    pm_status status;
    int left, top, right, bottom;

    pm_init(argv[0]);
    pm_set_exit_handler(never_exit);

    /* A font that fails to open: -1, no font (any pointer but null before),
       its reason. */
    font = (ppmd_font*)&style;
    check(ppmd_try_font_open(missing, &font, &status) == -1 && font == NULL, "a missing font fails", &status);
    sprintf(expected, "%s: %s", missing,
            ppmd_font_support() ? "No such file or directory" : "this build has no font support");
    check(strcmp(status.message, expected) == 0, "its message names the font and the reason", &status);

    /* An image larger than memory can hold (AddressSanitizer ends the run on
       such a request: there, one larger than any size can say). */
    image = address_sanitizer ? ppm_try_image_new(INT_MAX, INT_MAX, 65535, &status)
                              : ppm_try_image_new(1 << 30, 1 << 30, 65535, &status);
    check(image == NULL && status.failed, "an image too large fails", &status);
    check(strlen(status.message) > 0, "its message gives a reason", &status);

    image = ppm_try_image_new(320, 60, 255, &status);
    check(image != NULL, "a small image", &status);
    if (image == NULL)
        return 1;
    check(ppm_try_parsecolor("red", 255, &red, &status) == 0, "the colour", &status);

    if (!ppmd_font_support()) {
        ppm_image_free(image);
        printf("text_failures: no font support; font checks skipped\n");
        return failures ? 1 : 0;
    }
    check(ppmd_try_font_open(spec, &font, &status) == 0 && font != NULL, "the font opens", &status);
    if (font == NULL) {
        ppm_image_free(image);
        return 1;
    }
    style.font = font;
    style.antialias = 1;
    check(ppmd_try_text_box_styled(20, 0, "Harbour", &style, &left, &top, &right, &bottom, &status) == 0 &&
              right > left && bottom > top, "the text is measured", &status);
    check(ppmd_try_image_text_styled(image, 2, 40, 20, 0, "Harbour", &style, NULL, &red, &status) == 0 &&
              inked(image), "the text is drawn", &status);

    /* AddressSanitizer reserves more address space than any cap would leave. */
    if (!address_sanitizer)
        draw_without_memory(image, font, &red);

    ppmd_font_close(font);
    ppm_image_free(image);
    if (failures == 0)
        printf("text_failures: every failure came back\n");
    return failures ? 1 : 0;
}
