/* Labels an image through the installed Lumarix library, from C:
 *
 *     label_c IN.ppm TEXT > OUT.ppm
 *
 * The text is drawn in red, one eighth of the image high, at the left edge
 * halfway down. Every call here that can fail returns its failure, so the
 * program decides what a failure means: here a message and status 1. */
#include <stdio.h>

#include <lumarix/lumarix.h>

static int fail(const pm_status* status) {
    fprintf(stderr, "label_c: %s\n", status->message);
    return 1;
}

int main(int argc, char** argv) {
    pm_status status;
    int cols, rows, height, failed;
    pixval maxval;
    pixel** pixels;
    pixel red;
    FILE* in;

    if (argc != 3) {
        fprintf(stderr, "usage: label_c IN.ppm TEXT > OUT.ppm (lumarix %s)\n", LUMARIX_VERSION_STRING);
        return 2;
    }
    in = pm_try_openr(argv[1], &status);
    if (in == NULL)
        return fail(&status);
    pixels = ppm_try_readppm(in, &cols, &rows, &maxval, NULL, &status);
    pm_close(in);
    if (pixels == NULL)
        return fail(&status);

    if (ppm_try_parsecolor("red", maxval, &red, &status) != 0) {
        pm_freearray(pixels, rows);
        return fail(&status);
    }
    height = rows / 8 > 0 ? rows / 8 : 1;
    /* (x, y) is the left end of the baseline; a null procedure sets each
       pixel the text covers to the colour given as client data. */
    ppmd_text(pixels, cols, rows, maxval, height / 2, rows / 2, height, 0, argv[2], NULL, &red);

    failed = ppm_try_writeppm(stdout, pixels, cols, rows, maxval, 0, &status);
    pm_freearray(pixels, rows);
    return failed ? fail(&status) : 0;
}
