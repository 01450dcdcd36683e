/* Lumarix image files: PNG, JPEG and WebP beside PPM, chosen by a file name's
   ending for writing, and written safely.

   Reading needs no call of its own: ppm_readppm and its relatives (ppm.h)
   recognise a PNG, JPEG or WebP file by its first bytes and read it as one
   image, 8-bit files at maxval 255 and 16-bit PNG at 65535, grey and palette
   images as colour, alpha dropped, JPEG rows as stored (the EXIF orientation
   is not applied), CMYK JPEG converted to RGB, the first frame of an animated
   WebP. ppm_read_info.format then holds PPM_FORMAT_PNG, PPM_FORMAT_JPEG or
   PPM_FORMAT_WEBP. A file that declares a size beyond the library's limits is
   refused before its pixels are allocated: up to 2^27 pixels always, more only
   when the file has at least one byte per 1024 bytes of 8-bit RGB raster (two
   per 1024 at 16 bits). */
#ifndef LUMARIX_PPMFILE_H
#define LUMARIX_PPMFILE_H

#include <stddef.h>

#include "pm.h"
#include "ppm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats, as ppm_file_format gives them and ppm_read_info.format reports
   them (which gives 1 to 7 for the PNM formats, P1 to P7). */
#define PPM_FORMAT_PPM 6
#define PPM_FORMAT_PNG 8
#define PPM_FORMAT_JPEG 9
#define PPM_FORMAT_WEBP 10

/* The JPEG and WebP quality a quality of 0 stands for. */
#define PPM_DEFAULT_QUALITY 90

/* The format a file name's ending selects, in any case: ".png", ".jpg" or
   ".jpeg", ".webp", ".ppm" or ".pnm" (binary PPM); "png:-" (an ending's
   letters before ":-") selects it for standard output. Returns it, or -1 with
   "NAME: unknown image file ending (use .png, .jpg, .jpeg, .webp, .ppm or
   .pnm)" in `status` (which may be null). */
int ppm_file_format(const char* name, pm_status* status);

/* Encodes the image in `format` (PPM_FORMAT_*) into memory: `*data` gets `*len`
   bytes from malloc, which the caller releases with free(). PNG keeps 16 bits
   when maxval is above 255, else it is 8-bit RGB; JPEG (baseline) and WebP
   (lossy) are 8-bit; other maxvals are scaled to 255 or 65535. `quality` (1 to
   100, or 0 for PPM_DEFAULT_QUALITY) applies to JPEG and WebP. Returns 0, or -1
   with the reason in `status` (a bad format, quality or image, a size the
   format cannot hold: JPEG 65500 and WebP 16383 pixels a side); `*data` is
   then null. */
int ppm_try_encode(int format, pixel** pixels, int cols, int rows, pixval maxval, int quality,
                   unsigned char** data, size_t* len, pm_status* status);

/* Writes the image to the file `name` in the format its ending selects
   (ppm_file_format), as ppm_try_encode encodes it. The file is written under a
   temporary name in the same directory (following symbolic links to their
   target, which a dangling link names), flushed to the disk and renamed over
   `name` only when complete, so that after a failure an existing file is as
   it was and nothing is left behind. A new file gets the permissions the
   umask allows; an existing one keeps its own and its group (its owner too
   when the caller is root); one the caller may not write, or another user's,
   is refused; other hard links to it keep the old contents. A name for
   standard output ("png:-") writes the image there, flushed. Returns 0, or -1
   with "NAME: REASON" (to standard output "write error: REASON") in `status`
   (which may be null). */
int ppm_try_writefile(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality,
                      pm_status* status);

/* ppm_try_writefile, ending the run on failure. */
void ppm_writefile(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality);

/* ppm_try_writefile and ppm_writefile for a compact image (ppm.h). */
int ppm_try_writeimagefile(const char* name, const ppm_image* image, int quality, pm_status* status);
void ppm_writeimagefile(const char* name, const ppm_image* image, int quality);

/* Removes the temporary files of the writes above that are in progress, so
   that a program ended by a signal leaves its targets as they were. Async-
   signal-safe, for a handler that then ends the program (an interrupted write
   must not go on); never fails. */
void ppm_remove_partial_writes(void);

#ifdef __cplusplus
}
#endif

#endif
