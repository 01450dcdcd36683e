/* Lumarix image files: PNG, JPEG, WebP and GIF beside PPM, chosen by a file name's
   ending for writing, and written safely.

   Reading needs no call of its own: ppm_readppm and its relatives (ppm.h)
   recognise a PNG, JPEG, WebP or GIF file by its first bytes and read it as one
   image, 8-bit files at maxval 255 and 16-bit PNG at 65535, grey and palette
   images as colour (a grey one marked grey-sourced, ppm.h), alpha dropped,
   JPEG rows as stored (the EXIF orientation is not applied), CMYK JPEG
   converted to RGB, the first frame of an animated WebP or GIF (see Animations below for the others). ppm_read_info.format
   then holds PPM_FORMAT_PNG, PPM_FORMAT_JPEG, PPM_FORMAT_WEBP or
   PPM_FORMAT_GIF. A file that declares a size beyond the library's limits is
   refused before its pixels are allocated: up to 2^27 pixels always, more only
   when the file has at least one byte per 1024 bytes of 8-bit RGB raster (two
   per 1024 at 16 bits). */
#ifndef LUMARIX_PPMFILE_H
#define LUMARIX_PPMFILE_H

#include <stddef.h>
#include <stdio.h>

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
#define PPM_FORMAT_Y4M 11
#define PPM_FORMAT_GIF 12

/* The JPEG and WebP quality a quality of 0 stands for. */
#define PPM_DEFAULT_QUALITY 90

/* The format a file name's ending selects, in any case: ".png", ".jpg" or
   ".jpeg", ".webp", ".gif", ".ppm" or ".pnm" (binary PPM); "png:-" (an ending's
   letters before ":-") selects it for standard output. Returns it, or -1 with
   "NAME: unknown image file ending (use .png, .jpg, .jpeg, .webp, .gif, .ppm
   or .pnm)" in `status` (which may be null). */
int ppm_file_format(const char* name, pm_status* status);

/* Encodes the image in `format` (PPM_FORMAT_*) into memory: `*data` gets `*len`
   bytes from malloc, which the caller releases with free(). PNG keeps 16 bits
   when maxval is above 255, else it is 8-bit RGB; JPEG (baseline) and WebP
   (lossy) are 8-bit; GIF is quantised to at most 256 colours, dithered;
   other maxvals are scaled to 255 or 65535 (rows of pixel are always written
   in colour). `quality` (1 to 100, or 0 for
   PPM_DEFAULT_QUALITY) applies to JPEG, WebP and GIF. Returns 0, or -1 with
   the reason in `status` (a bad format, quality or image, a size the format
   cannot hold: JPEG 65500, WebP 16383 and GIF 65535 pixels a side); `*data`
   is then null. */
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

/* ppm_try_writefile and ppm_writefile for a compact image (ppm.h). One that
   is grey-sourced and all grey (ppm_image_grey_source, ppm_image_is_grey)
   is written to PNG and JPEG as a grey file. */
int ppm_try_writeimagefile(const char* name, const ppm_image* image, int quality, pm_status* status);
void ppm_writeimagefile(const char* name, const ppm_image* image, int quality);

/* Removes the temporary files of the writes above that are in progress, so
   that a program ended by a signal leaves its targets as they were. Async-
   signal-safe, for a handler that then ends the program (an interrupted write
   must not go on); never fails. */
void ppm_remove_partial_writes(void);
/* Video frames. The readers (ppm.h) also take YUV4MPEG2 streams, a frame an
   image: 8-bit 4:2:0, 4:2:2, 4:4:4 and mono, the colour range from the
   header's XCOLORRANGE (limited without it). Into rows of pixel a frame is
   converted to RGB (BT.601); a compact image keeps the frame in its own
   planes, with `data` null: its samples are reached only through the
   library's calls, drawing goes straight into the planes (each colour
   converted once), ppm_writeimage writes the frame back into its stream (the
   stream's header before its first frame, every byte nothing was drawn over
   as it was read) and ppm_writeimagefile writes its RGB. info.format is then
   PPM_FORMAT_Y4M. */

/* The frame rate the stream of `image` declares, as *num / *den frames a
   second: returns 1 and sets both, or 0 (both left alone) for an image of a
   stream that declares none or of no stream. `image` may be null. */
int ppm_image_frame_rate(const ppm_image* image, unsigned long* num, unsigned long* den);

/* Animations. Read from a stream (ppm_readimage_into and its relatives), an
   animated WebP or GIF gives its frames one image at a time, each as a viewer
   shows it (composed on the canvas, transparent black where nothing was
   drawn, alpha dropped): ppm_nextimage reports the frames still to come,
   pm_close lets them go. Read from memory, or once, only the first frame is
   read. An animation that would cost more than 2^27 pixels' decoding per
   1024 bytes of its file, over all its frames, is refused at its second frame.
   A compact image read so carries its frame's duration and the loop count. */

/* The duration in milliseconds of `image` as a frame of an animation and the
   animation's loop count (0: forever): returns 1 and sets both, or 0 (both
   left alone) for an image that is no frame of one. `image` may be null. */
int ppm_image_frame_timing(const ppm_image* image, int* duration_ms, int* loop_count);

/* Whether a file of this name's format (or "webp:-", "gif:-") holds an
   animation: 1 for WebP and GIF, else 0 (also for a name of no format). */
int ppm_file_animates(const char* name);

/* An animation being written, frame by frame. */
typedef struct ppm_animation ppm_animation;

/* Begins an animation to the file `name` (written as ppm_try_writefile writes
   a file: under a temporary name until ppm_try_animation_end) or to standard
   output ("webp:-", "gif:-"), at `quality` (0: PPM_DEFAULT_QUALITY) and
   `loop_count` (0: forever, to 65535). Returns it, or null with the reason
   in `status` (a format that holds no animation, a file that cannot be
   made). Release it with ppm_try_animation_end or ppm_animation_free. */
ppm_animation* ppm_try_animation_begin(const char* name, int quality, int loop_count, pm_status* status);
/* ppm_try_animation_begin, ending the run on failure. */
ppm_animation* ppm_animation_begin(const char* name, int quality, int loop_count);

/* Adds `image` as the next frame, shown for `duration_ms` (0 or more). The
   first frame sets the animation's size; a frame of another size is refused.
   Returns 0, or -1 with the reason in `status`; the animation stays usable
   or may be freed. */
int ppm_try_animation_add(ppm_animation* animation, const ppm_image* image, int duration_ms, pm_status* status);
/* ppm_try_animation_add, ending the run on failure. */
void ppm_animation_add(ppm_animation* animation, const ppm_image* image, int duration_ms);

/* Finishes the animation (one frame at least) and puts the file in place, or
   flushes standard output; releases `animation` in every case. Returns 0, or
   -1 with "NAME: REASON" in `status`, the target then as it was. */
int ppm_try_animation_end(ppm_animation* animation, pm_status* status);
/* ppm_try_animation_end, ending the run on failure. */
void ppm_animation_end(ppm_animation* animation);

/* Abandons the animation unfinished: the target stays as it was (null is
   allowed). */
void ppm_animation_free(ppm_animation* animation);

/* Metadata: what an image file carries besides its pixels, as raw blocks that
   go from one format to another unchanged. PNG, JPEG and WebP hold EXIF, XMP
   and an ICC profile; JPEG and PNG also IPTC, and JPEG extended XMP (merged
   into the packet in the others); PNM holds none. */
typedef struct ppm_metadata {
    unsigned char* exif; /* the EXIF TIFF structure, from "II*" or "MM" */
    size_t exif_len;
    unsigned char* xmp; /* the XMP packet, UTF-8 */
    size_t xmp_len;
    unsigned char* xmp_extended; /* JPEG's extended XMP: its GUID (32 hex digits), then the packet */
    size_t xmp_extended_len;
    unsigned char* icc; /* the ICC colour profile */
    size_t icc_len;
    unsigned char* iptc; /* Photoshop image resources ("8BIM" blocks), IPTC among them */
    size_t iptc_len;
    /* Empty, or the blocks left out as malformed or too large (over 16 MB):
       "EXIF, ICC profile". */
    char dropped[96];
} ppm_metadata;

/* The blocks, for ppm_metadata_keep. */
#define PPM_METADATA_EXIF 1
#define PPM_METADATA_XMP 2
#define PPM_METADATA_ICC 4
#define PPM_METADATA_IPTC 8
#define PPM_METADATA_ALL 15

/* Reads the metadata of the image file of `len` bytes at `data` into `*meta`
   (overwritten; every block may be null): nothing for a PNM file or one we do
   not read. A block that is malformed or too large is left out and named in
   meta->dropped, never passed on. Returns 0, or -1 when memory runs out, with
   the reason in `status` and `*meta` empty. Release the blocks with
   ppm_metadata_free. */
int ppm_try_readmetadata_memory(const void* data, size_t len, ppm_metadata* meta, pm_status* status);

/* ppm_try_readimage (ppm.h), with the file's metadata in `*meta` as
   ppm_try_readmetadata_memory reads it (empty after a failure). */
ppm_image* ppm_try_readimage_metadata(FILE* file, ppm_read_info* info, ppm_metadata* meta, pm_status* status);

/* ppm_try_readimage_metadata, ending the run on failure. */
ppm_image* ppm_readimage_metadata(FILE* file, ppm_metadata* meta);

/* Releases the blocks that `which` (PPM_METADATA_*, or-ed) does not name, so
   that only those are written. PPM_METADATA_XMP covers extended XMP. */
void ppm_metadata_keep(ppm_metadata* meta, int which);

/* Releases every block and empties `*meta` (null is allowed). */
void ppm_metadata_free(ppm_metadata* meta);

/* ppm_try_writeimagefile with the blocks of `meta` (null: none) in the file
   where its format has a place for them; the others are left out (PNM holds
   none, WebP no IPTC, JPEG no EXIF or XMP packet over 64 KB). PNG and WebP
   take extended XMP merged into the XMP packet. */
int ppm_try_writeimagefile_metadata(const char* name, const ppm_image* image, int quality,
                                    const ppm_metadata* meta, pm_status* status);

/* The EXIF orientation of `meta` (1 to 8, as IFD0's tag 274 gives it), or 1
   when there is none or it is out of range (null is allowed). */
int ppm_metadata_orientation(const ppm_metadata* meta);

/* Sets the EXIF orientation tag of `meta` to `orientation` (1 to 8) in place
   where there is one; nothing else changes, and nothing happens without one. */
void ppm_metadata_set_orientation(ppm_metadata* meta, int orientation);

/* The blocks (PPM_METADATA_*, or-ed) a file of this name's format holds when
   written ("png:-" and the like: standard output in that format): 0 for PPM
   or a name of no format. */
int ppm_file_holds_metadata(const char* name);

/* ppm_try_writeimagefile_metadata, ending the run on failure. */
void ppm_writeimagefile_metadata(const char* name, const ppm_image* image, int quality, const ppm_metadata* meta);

/* EXIF fields as text, as photographers read them: dates 2023-07-14 18:32:05,
   ExposureTime 1/250 (0.5 and 2 from a quarter second up), FNumber f/2.8,
   FocalLength 35 mm, ExposureCompensation +0.7 EV, GPSLatitude and
   GPSLongitude 48 U+00B0 51'30.1"N (degrees, the degree sign, minutes,
   seconds to a tenth, the hemisphere),
   GPSAltitude 35 m (negative below sea level), text without its padding.
   ppm_exif_field_name lists the names. */

/* Writes the text of the EXIF field `name` (any case) of the EXIF block of
   `len` bytes at `exif` (ppm_metadata.exif; null is allowed) into `text`,
   cut to `size` bytes with its NUL at a UTF-8 character's start. Returns 1,
   or 0 with `text` empty when the block lacks the field or holds it malformed
   (or unknown: a rational 0/0); -1 for an unknown name or a `size` of 0, with
   the reason in `status`. Any block is read within its bounds. */
int ppm_try_exif_field(const void* exif, size_t len, const char* name, char* text, size_t size,
                       pm_status* status);

/* ppm_try_exif_field, ending the run on failure. */
int ppm_exif_field(const void* exif, size_t len, const char* name, char* text, size_t size);

/* The `index`-th known EXIF field name from 0, or null past the last. */
const char* ppm_exif_field_name(int index);

#ifdef __cplusplus
}
#endif

#endif
