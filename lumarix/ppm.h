// Lumarix images and colours: reading any portable-anymap raster as colour,
// writing PPM, releasing images and parsing colour specs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pm.h"

using pixval = std::uint32_t;

// One colour: red, green, blue, each from 0 to the image's maxval.
struct pixel {
    pixval r, g, b;
};

// Library start-up with the command line: calls pm_init, answers "--version"
// (prints the version, exits 0), ignores SIGPIPE so a closed pipe is a write
// error, and refuses to run when standard output is a terminal. May remove the
// arguments it takes, lowering *argc.
void ppm_init(int* argc, char** argv);

// Reads one image from where `file` stands (PPM, PGM, PBM or PAM, raw or plain)
// as colour, leaving the stream just after it.
// Returns `*rows` rows of `*cols` pixels; release with pm_freearray. Malformed or
// truncated input ends the run; memory grows with the data actually read, never
// with what a header claims.
pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval);

// ppm_readppm for the images of a stream, one after another: `*pixels` is the
// previous image (*cols by *rows, from ppm_readppm or ppm_allocarray) or null.
// A next image of the same size is read into that storage, with no fresh
// memory; otherwise it is released first (leaving *pixels null) and the new
// image's storage returned in *pixels. Failures end the run; when they return
// through a redirected handler, *pixels is null or an image the caller releases.
void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval);

// Between the images of a stream: skips white space after an image and returns
// 1 when another byte follows (left unread, for ppm_readppm to take as the next
// image's start) or 0 at the end of the input. A read error ends the run.
int ppm_nextimage(FILE* file);

// Writes the image as binary PPM (P6), or plain PPM (P3) when `plain` is nonzero,
// and flushes. A failed write ends the run with a message and status 1.
void ppm_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain);

// Releases the rows returned by ppm_readppm (or ppm_allocarray).
void pm_freearray(pixel** pixels, int rows);

// A new image of `rows` rows of `cols` pixels, contents unspecified. Dimensions
// must be positive; an allocation that fails ends the run.
pixel** ppm_allocarray(int cols, int rows);

// Parses a colour spec: an X11 colour name (or a CSS name X11 lacks), #rgb (1 to
// 4 hex digits a component), rgb:r/g/b, rgbi:r/g/b, rgb(r, g, b) with 0 to 255 or
// percentages, or hsl(h, s%, l%), the last two also with blanks for commas;
// scales it to `maxval`. A spec that cannot be read ends the run with
// "PROGNAME: unknown colour 'SPEC'", and a suggestion when a name is close.
pixel ppm_parsecolor(const char* spec, pixval maxval);

// As ppm_parsecolor, but "none" and "transparent" (any case) name no colour:
// then returns 0 and leaves *colour alone; otherwise stores the colour and
// returns 1. Near misses of "transparent" are suggested too.
int ppm_parsecolor_or_none(const char* spec, pixval maxval, pixel* colour);
