/* A C program's exit handler that leaves every failure by longjmp and carries
   on: each kind of failure an exiting call can meet, many times over. Nothing
   may leak (LeakSanitizer checks in the sanitizer build) and the library must
   stay usable after each one. */
#define _POSIX_C_SOURCE 200809L

#include <lumarix/lumarix.h>

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

static jmp_buf back;
static int last_status;
static char last_text[512];

static void leave(int status, const char* text) {
    last_status = status;
    snprintf(last_text, sizeof last_text, "%s", text);
    longjmp(back, 1);
}

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok && failures++ < 10)
        fprintf(stderr, "c_longjmp_test: %s (%s)\n", what, last_text);
}

/* Runs failure number `kind`; returns nonzero when it came back through the
   handler with status 1 and a message. `*open` is a stream and `*held` an
   image, of the caller's, to release after. */
static int fail_once(int kind, FILE** open, pixel*** held) {
    static char truncated[] = "P6 40 40 255\n\1\2\3";
    static char bad_colour[] = "#12345";  /* five digits: no colour, and no name to suggest */
    int cols, rows;
    pixval maxval;
    pixel** pixels = NULL;

    last_status = 0;
    last_text[0] = '\0';
    if (setjmp(back) != 0)
        return last_status == 1 && last_text[0] != '\0';
    switch (kind) {
    case 0:
        pm_openr("no-such-dir/x.ppm");
        break;
    case 1:
        *open = fmemopen(truncated, sizeof truncated - 1, "rb");
        ppm_readppm(*open, &cols, &rows, &maxval);
        break;
    case 2:
        *open = fmemopen(truncated, sizeof truncated - 1, "rb");
        ppm_readppm_into(*open, &pixels, &cols, &rows, &maxval);
        break;
    case 3:
        ppm_parsecolor(bad_colour, 255);
        break;
    case 4:
        ppm_allocarray(0, 10);
        break;
    case 5:
        /* A stream open for reading only: the write fails. */
        *open = fmemopen(truncated, sizeof truncated - 1, "rb");
        *held = ppm_allocarray(2, 2);
        ppm_writeppm(*open, *held, 2, 2, 255, 0);
        break;
    case 6:
        pm_error("failure %d of a program's own", kind);
        break;
    default:
        pm_usage_error("[-x <x>]\n", "unknown option '%s'", "-q");
        break;
    }
    return 0;
}

int main(int argc, char** argv) {
    static const char image[] = "P3 1 1 255\n1 2 3\n";
    enum { kinds = 8, rounds = 100000 };
    int i, cols, rows;
    pixval maxval;
    pixel** pixels;
    pm_status status;

    ppm_init(&argc, argv);
    pm_set_exit_handler(leave);
    for (i = 0; i < rounds; ++i) {
        FILE* open = NULL;
        pixel** held = NULL;
        check(fail_once(i % kinds, &open, &held), "a failure came back through the handler");
        if (open != NULL)
            fclose(open);
        pm_freearray(held, 2);
    }
    pm_set_exit_handler(NULL);

    /* Still usable: a good image reads, a bad one still fails by return. */
    pixels = ppm_try_readppm_memory(image, sizeof image - 1, &cols, &rows, &maxval, NULL, &status);
    check(pixels != NULL && cols == 1 && pixels[0][0].b == 3, "a read after the failures");
    pm_freearray(pixels, rows);
    check(ppm_try_parsecolor("no such colour", 255, NULL, &status) == -1, "a try form after the failures");
    return failures != 0;
}
