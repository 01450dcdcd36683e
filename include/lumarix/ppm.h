/* Lumarix images and colours: reading any portable-anymap raster as colour,
   from a stream or from memory; writing PPM; image memory; colour specs.

   Every fallible operation has two forms: ppm_try_* returns its failure (a null
   image or -1, with the reason in a pm_status) and leaves no memory or stream
   behind; the plain form ends the run through pm_exit with "PROGNAME: REASON".
   The names follow one pattern in every header: the form that returns its
   failure is the plain name with "try_" after the prefix and a pm_status*
   last (ppm_try_readppm); objects made in memory are PREFIX_THING_new and
   PREFIX_THING_free (ppm_image_new, ppmd_fill_new); things opened by name
   are opened and closed. Older spellings stay as aliases, each said so.
   Images from different calls may be used by different threads at once. */
#ifndef LUMARIX_PPM_H
#define LUMARIX_PPM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "pm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t pixval;

/* One colour: red, green, blue, each from 0 to the image's maxval. A row of
   pixels is also a flat array of 3 * cols samples. */
typedef struct pixel {
    pixval r, g, b;
} pixel;

/* How much of a colour covers what lies below it: the fraction num / den. A
   den of 0 (the zero value) or num >= den is the whole colour; num 0 is none. */
typedef struct ppm_alpha {
    uint32_t num, den;
} ppm_alpha;

/* A compact image: the samples as binary PPM stores them, three a pixel in
   the order red, green, blue, one byte each for maxval up to 255, else two,
   most significant first. Row y starts at data + y * stride; a row is
   3 * sample_bytes * cols bytes. Made, read into and released by the library
   (ppm_image_new, the ppm_*readimage readers, ppm_image_free); the fields
   may be read, and the samples changed, but the fields are not to be set. */
typedef struct ppm_image {
    int cols, rows;
    pixval maxval;        /* 1 to 65535 */
    int sample_bytes;     /* 1 or 2 */
    size_t stride;        /* bytes from one row to the next */
    unsigned char* data;
} ppm_image;

/* What the reader found besides the pixels. */
typedef struct ppm_read_info {
    int format;              /* the magic number's digit, 1 to 7 (P1 to P7) */
    pixval original_maxval;  /* the file's maxval (1 for PBM); the image keeps it */
    int alpha_dropped;       /* nonzero for a PAM with an alpha plane */
} ppm_read_info;

/* Library start-up with the command line: calls pm_init and answers a lone
   "--version" argument (prints "PROGNAME VERSION" to standard output and ends
   the run with status 0, or with a message and status 1 if that write fails).
   Takes no other arguments away; *argc is never changed. Changes no signal
   dispositions and makes no demands on standard output. */
void ppm_init(int* argc, char** argv);

/* Reads the first image of `file` (PPM, PGM, PBM or PAM, raw or plain) as
   colour: `*rows` rows of `*cols` pixels, released with pm_freearray. Grey is
   copied to all three components, PBM becomes maxval 1 with black 0, alpha is
   dropped. Memory grows with the data actually read, never with what a header
   claims. On failure (malformed or truncated input, a read error, not enough
   memory) returns null with the reason in `status`. `info` and `status` may be
   null. The stream is left after the image, or anywhere after a failure. */
pixel** ppm_try_readppm(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info,
                        pm_status* status);

/* The same from `len` bytes at `data`, which are only read. */
pixel** ppm_try_readppm_memory(const void* data, size_t len, int* cols, int* rows, pixval* maxval,
                               ppm_read_info* info, pm_status* status);

/* ppm_try_readppm, ending the run on failure. */
pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval);

/* Reading the images of a stream one after another: `*pixels` is the previous
   image (*cols by *rows, from a reader or ppm_allocarray) or null. A next image
   of the same size is read into that storage, with no fresh memory; otherwise
   it is released first (leaving *pixels null) and the new image's storage is
   put in *pixels. Returns 0, or -1 with the reason in `status`: *pixels is
   then null or an image the caller releases. Messages about the second and
   later images of a stream opened with pm_openr (or standard input) name the
   image, counting from 0: "in.ppm: image 1: premature end of file". */
int ppm_try_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                         ppm_read_info* info, pm_status* status);

/* ppm_try_readppm_into, ending the run on failure. */
void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval);

/* Between the images of a stream: skips white space after an image and
   returns 1 when another byte follows (left unread, for the next read to take
   as the next image's start) or 0 at the end of the input; -1 with the reason
   in `status` after a read error. */
int ppm_try_nextimage(FILE* file, pm_status* status);

/* ppm_try_nextimage, ending the run on a read error. */
int ppm_nextimage(FILE* file);

/* Writes the image as binary PPM (P6), or plain PPM (P3) when `plain` is
   nonzero, with samples above maxval written as maxval, and flushes. Returns 0,
   or -1 with the reason in `status` (which may be null) when the image is
   unusable (a dimension below 1, maxval 0 or above 65535) or a write fails. */
int ppm_try_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain,
                     pm_status* status);

/* ppm_try_writeppm, ending the run on failure: a failed write never ends in
   status 0. */
void ppm_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain);

/* Releases the rows returned by a reader or ppm_allocarray (null is allowed).
   `rows` is not used: the image knows its own size. */
void pm_freearray(pixel** pixels, int rows);

/* A new image of `rows` rows of `cols` pixels, contents unspecified, released
   with pm_freearray. Returns null with the reason in `status` (which may be
   null) when a dimension is below 1 or memory runs out. */
pixel** ppm_try_allocarray(int cols, int rows, pm_status* status);

/* ppm_try_allocarray, ending the run on failure. */
pixel** ppm_allocarray(int cols, int rows);

/* Compact images (ppm_image): the same reading and writing for images kept
   in their file's own bytes, a quarter of the memory of rows of pixel (half
   above maxval 255). */

/* A new compact image of `rows` rows of `cols` pixels, all black (0), with
   one-byte samples up to maxval 255 and two above. Returns null with the
   reason in `status` (which may be null) when a dimension is below 1, maxval
   is 0 or above 65535, or memory runs out. Released with ppm_image_free. */
ppm_image* ppm_try_image_new(int cols, int rows, pixval maxval, pm_status* status);

/* ppm_try_image_new, ending the run on failure. */
ppm_image* ppm_image_new(int cols, int rows, pixval maxval);

/* Releases a compact image and its samples (null is allowed). */
void ppm_image_free(ppm_image* image);

/* A new compact image: `image` turned as an EXIF orientation (1 to 8) says,
   from its stored rows to the view when `to_view` is nonzero, else from the
   view back to the stored rows (sides swapped for 5 to 8). Turning to the
   view and back gives the same samples. Returns null with the reason in
   `status` (which may be null) for an orientation out of range, no image, or
   want of memory. Released with ppm_image_free; `image` is left as it is. */
ppm_image* ppm_try_image_orient(const ppm_image* image, int orientation, int to_view, pm_status* status);

/* Pixel (x, y) of the image; black (0, 0, 0) outside it. */
pixel ppm_image_getpixel(const ppm_image* image, int x, int y);

/* Sets pixel (x, y), each sample above maxval stored as maxval; nothing
   outside the image. */
void ppm_image_setpixel(ppm_image* image, int x, int y, pixel colour);

/* Promises that from now on the image's samples change only through the
   library's calls (drawing, ppm_image_setpixel, ppm_image_touch), which then
   record where. A later write without a quality (0), to the format the image
   was read from, may then keep the file's unchanged parts as they were coded
   (a JPEG's untouched blocks, bit for bit) instead of encoding them again.
   Without it every write encodes the whole image. Null is ignored. */
void ppm_image_track_changes(ppm_image* image);

/* Records that the samples of the box at (x, y), `width` x `height` pixels
   (clipped to the image), were changed through `data`, for an image whose
   changes are tracked; nothing otherwise. Never fails. */
void ppm_image_touch(ppm_image* image, int x, int y, int width, int height);

/* Whether every pixel of `image` has equal red, green and blue samples, as
   stored: 1 or 0 (0 for null). Never fails. A tracked image read from a grey
   file is looked at only where it changed. */
int ppm_image_is_grey(const ppm_image* image);

/* Whether `image` is grey-sourced: read from a grey file (a PGM or PBM, a
   grey PNG, a one-component JPEG; the samples are RGB all the same) or so
   marked. The PNG and JPEG writers write such an image as a grey file while
   ppm_image_is_grey holds, else in colour. 1 or 0 (0 for null). */
int ppm_image_grey_source(const ppm_image* image);

/* Marks `image` grey-sourced (`grey` nonzero) or not, for the writers (see
   ppm_image_grey_source). Null is ignored. */
void ppm_image_set_grey_source(ppm_image* image, int grey);

/* Reads the first image of `file` as ppm_try_readppm does (the same formats,
   conversions, messages and limits), into a compact image released with
   ppm_image_free. A binary PPM (or a PAM of tuple type RGB) is read straight
   into the image's samples with large reads. Memory grows with the data
   actually read. Returns null on failure, with the reason in `status`;
   `info` and `status` may be null. */
ppm_image* ppm_try_readimage(FILE* file, ppm_read_info* info, pm_status* status);

/* The same from `len` bytes at `data`, which are only read. */
ppm_image* ppm_try_readimage_memory(const void* data, size_t len, ppm_read_info* info,
                                    pm_status* status);

/* ppm_try_readimage, ending the run on failure. */
ppm_image* ppm_readimage(FILE* file);

/* Reading the images of a stream one after another: `*image` is the previous
   image or null. A next image whose samples fit in the previous image's
   storage is read into it, with no fresh memory; otherwise the previous image
   is released first (leaving *image null) and the new one put in *image.
   Returns 0, or -1 with the reason in `status` (messages as for
   ppm_try_readppm_into): *image is then null or an image the caller releases,
   its size and maxval as before and its samples unspecified. */
int ppm_try_readimage_into(FILE* file, ppm_image** image, ppm_read_info* info, pm_status* status);

/* ppm_try_readimage_into, ending the run on failure. */
void ppm_readimage_into(FILE* file, ppm_image** image);

/* Writes the image as binary PPM (P6) in a few large writes, or plain PPM
   (P3) when `plain` is nonzero, and flushes; byte for byte what
   ppm_try_writeppm writes for the same pixels. Returns 0, or -1 with the
   reason in `status` (which may be null) when the image is null or unusable
   or a write fails. */
int ppm_try_writeimage(FILE* file, const ppm_image* image, int plain, pm_status* status);

/* ppm_try_writeimage, ending the run on failure. */
void ppm_writeimage(FILE* file, const ppm_image* image, int plain);

/* Parses a colour spec: an X11 colour name (or a CSS name X11 lacks), #rgb (1
   to 4 hex digits a component), rgb:r/g/b, rgbi:r/g/b, rgb(r, g, b) with 0 to
   255 or percentages, or hsl(h, s%, l%), the last two also with blanks for
   commas; scales it to `maxval` (1 to 65535). Returns 0, or -1 with "unknown
   colour 'SPEC'" and a suggestion when a name is close (or why maxval is
   unusable) in `status`, which may be null; `*colour` is set only on success. */
int ppm_try_parsecolor(const char* spec, pixval maxval, pixel* colour, pm_status* status);

/* ppm_try_parsecolor, ending the run on failure. */
pixel ppm_parsecolor(const char* spec, pixval maxval);

/* As ppm_parsecolor, but exactly "none" and exactly "transparent" (byte for
   byte) name no colour: then returns 0 and leaves *colour alone; otherwise
   stores the colour and returns 1. Any other spelling is parsed as a colour,
   and its failure suggests "transparent" or "none" when it is close. Ends
   the run on failure. */
int ppm_parsecolor_or_none(const char* spec, pixval maxval, pixel* colour);

/* ppm_parsecolor_or_none returning its failure: 1 with the colour, 0 for no
   colour, or -1 with the reason in `status` (which may be null) and *colour
   left alone. */
int ppm_try_parsecolor_or_none(const char* spec, pixval maxval, pixel* colour, pm_status* status);

/* A colour spec with an optional alpha after an "@": "black@0.5" (a decimal
   from 0 to 1) or "black@50%" (a percentage), taken to nine decimal places
   (seven for a percentage), rounding half up. Without "@" the alpha is whole
   (den 0). Returns 0, or -1 with the reason in `status` (which may be null);
   `*colour` and `*alpha` are set only on success. */
int ppm_try_parsecolor_alpha(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha,
                             pm_status* status);

/* ppm_try_parsecolor_alpha, ending the run on failure. */
void ppm_parsecolor_alpha(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha);

/* As ppm_parsecolor_or_none, with an optional alpha as ppm_parsecolor_alpha
   takes it ("none" with an alpha is still no colour): returns 1 and sets both,
   or 0 and leaves both alone. Ends the run on failure. */
int ppm_parsecolor_alpha_or_none(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha);

/* ppm_parsecolor_alpha_or_none returning its failure: 1, 0, or -1 with the
   reason in `status` (which may be null) and both left alone. */
int ppm_try_parsecolor_alpha_or_none(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha,
                                     pm_status* status);

#ifdef __cplusplus
}

/* Rows are read, written and copied as flat runs of samples through &row->r. */
#if __cplusplus >= 201103L
static_assert(sizeof(pixel) == 3 * sizeof(pixval) && alignof(pixel) == alignof(pixval),
              "a pixel must be three samples with no padding");
#endif
#endif

#endif
