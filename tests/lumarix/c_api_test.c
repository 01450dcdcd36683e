/* The public headers from C: each compiles on its own in strict C99 with every
   warning an error, and a C program reads, draws, writes and sees failures. */
#include <lumarix/pm.h>
#include <lumarix/ppmd.h>
#include <lumarix/lumarix.h>

#include <stdio.h>
#include <string.h>

/* Count of failed checks; main's exit status is nonzero whenever this is above zero. */
static int failures = 0;

/* Records a failed check and carries on, so one run reports every failing check on stderr rather
   than stopping at the first. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "c_api_test: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv) {
    /* A plain (P3) 4 x 2 image of black pixels; the reads below pass sizeof minus one so the
       terminating nul is not handed to the reader. */
    static const char image[] = "P3 4 2 255\n"
                                "0 0 0  0 0 0  0 0 0  0 0 0\n"
                                "0 0 0  0 0 0  0 0 0  0 0 0\n";
    int cols = 0, rows = 0;
    pixval maxval = 0;
    ppm_read_info info;
    pm_status status;
    pixel** pixels;
    pixel red;
    FILE* file;
    long size;

    ppm_init(&argc, argv);
    check(strcmp(LUMARIX_VERSION_STRING, "0.1.0") == 0 && LUMARIX_VERSION_MAJOR == 0, "version macros");

    pixels = ppm_try_readppm_memory(image, sizeof image - 1, &cols, &rows, &maxval, &info, &status);
    check(pixels != NULL && !status.failed, "reading from memory");
    if (pixels == NULL)
        return 1;
    check(cols == 4 && rows == 2 && maxval == 255, "the image's size");
    check(info.format == 3 && info.original_maxval == 255 && !info.alpha_dropped, "what was read");

    check(ppm_try_parsecolor("red", maxval, &red, &status) == 0, "a colour");
    /* A NULL drawproc with the colour as client data draws solid red along row 1; pixels is
       indexed [row][column], so [1][3] is the line's end and [0][3], in the row above, must stay
       black. */
    ppmd_line(pixels, cols, rows, maxval, 0, 1, 3, 1, NULL, &red);
    check(pixels[1][3].r == 255 && pixels[1][3].g == 0 && pixels[0][3].r == 0, "a line drawn");
    {
        /* A see-through line: half of red over black, once a pixel. */
        ppmd_paint half;
        /* "red@50%" must give an alpha whose numerator is exactly half its denominator, such as
           1/2. */
        check(ppm_try_parsecolor_alpha("red@50%", maxval, &half.colour, &half.alpha, &status) == 0 &&
                  half.alpha.num * 2 == half.alpha.den,
              "a colour with an alpha");
        ppmd_line(pixels, cols, rows, maxval, 0, 0, 3, 0, ppmd_blend_drawproc, &half);
        /* Half of 255 over 0 is 127.5, and the check expects it to come out as 128. */
        check(pixels[0][2].r == 128 && pixels[0][2].g == 0, "a see-through line");
    }
    ppmd_text(pixels, cols, rows, maxval, 0, 1, 8, 0, "C", NULL, &red);
    {
        int left = 0, top = 0, x = 0, y = 0;
        /* A 2 x 1 box at SouthEast in the 4 x 2 image, with no offsets, has its top-left at (4 -
           2, 2 - 1) = (2, 1). */
        ppmd_anchor(cols, rows, ppmd_gravity_from_name("SouthEast"), 0, 0, 2, 1, &left, &top);
        check(left == 2 && top == 1 && strcmp(ppmd_gravity_name(PPMD_GRAVITY_CENTER), "center") == 0,
              "a box anchored");
        ppmd_text_anchor(cols, rows, PPMD_GRAVITY_NONE, 3, 1, 8, 0, "C", NULL, &x, &y);
        check(x == 3 && y == 1, "text placed at the offsets");
    }
    {
        /* The default pen is the one-pixel line; the automatic weight is asked for. */
        ppmd_text_style style = ppmd_text_style_default();
        int left, top, right, bottom, auto_left, unused;
        check(style.weight == 1, "the default pen");
        ppmd_text_box_styled(48, 0, "C", &style, &left, &top, &right, &bottom);
        style.weight = PPMD_WEIGHT_AUTO;
        ppmd_text_box_styled(48, 0, "C", &style, &auto_left, &unused, &unused, &unused);
        check(auto_left == left - 1, "the automatic weight (3 at height 48) reaches a pixel further");
    }

    file = tmpfile();
    /* The stream from tmpfile is left at its end, so the ftell below gives the number of bytes
       written. */
    check(ppm_try_writeppm(file, pixels, cols, rows, maxval, 0, &status) == 0, "writing");
    size = ftell(file);
    /* The image was read as P3 but is written raw: the header plus 4 x 2 pixels of three one-byte
       samples (maxval 255) gives 24 sample bytes. */
    check(size == (long)strlen("P6\n4 2\n255\n") + 24, "the written size");
    fclose(file);
    pm_freearray(pixels, rows);

    check(ppm_try_parsecolor("no such colour", 255, &red, &status) == -1 && status.failed &&
              strcmp(status.message, "unknown colour 'no such colour'") == 0,
          "a bad colour reported");
    /* Eleven bytes is the header alone, which promises 81 raw pixels that never come. */
    check(ppm_try_readppm_memory("P6 9 9 255\n", 11, &cols, &rows, &maxval, NULL, &status) == NULL &&
              strcmp(status.message, "premature end of file") == 0,
          "a short image reported");
    {
        /* The error-returning forms named by the one pattern, from C. */
        ppmd_fill_object* fill = ppmd_try_fill_new(&status);
        pixel** small = ppm_try_allocarray(4, 4, &status);
        pixel none = {1, 2, 3};
        /* A zero width is refused, and the message names both dimensions. */
        check(ppm_try_allocarray(0, 4, &status) == NULL &&
                  strcmp(status.message, "cannot make an image of 0 x 4 pixels") == 0,
              "rows of no width reported");
        /* A failed parse leaves the output pixel as it was, so none.r is still 1. */
        check(ppm_try_parsecolor_or_none("Transparent", 255, &none, &status) == -1 && none.r == 1,
              "a misspelt transparent reported");
        /* The diagonal from (0, 0) to (3, 3) is recorded in the fill object and then filled red;
           small[2][2] lies on that diagonal. */
        check(fill != NULL && small != NULL &&
                  ppmd_try_line(small, 4, 4, 255, 0, 0, 3, 3, ppmd_fill_drawproc, fill, &status) == 0 &&
                  ppmd_try_fill(small, 4, 4, 255, fill, NULL, &red, &status) == 0 && small[2][2].r == 255,
              "a line recorded and filled");
        ppmd_fill_free(fill);
        pm_freearray(small, 4);
    }
    check(pm_try_openr("no-such-dir/x.ppm", &status) == NULL &&
              strcmp(status.message, "no-such-dir/x.ppm: No such file or directory") == 0,
          "a missing file reported");
    /* Exit status is 1 when any check failed and 0 otherwise. */
    return failures != 0;
}
