// Lumarix drawing: clipped lines, polygon fill, and a stroke font with its
// measurement. Every primitive touches only pixels inside the image.
#pragma once

#include "ppm.h"

// Called for every point a primitive draws; the point is always inside the image.
using ppmd_drawproc = void(pixel** pixels, int cols, int rows, pixval maxval, int x, int y,
                           const void* clientdata);

// Draws the integer line from (x0, y0) to (x1, y1), both ends included. Each
// visible point goes to `proc`, or, with a null `proc`, is set to the pixel that
// `clientdata` points to. End points may be anywhere in the 32-bit range.
void ppmd_line(pixel** pixels, int cols, int rows, pixval maxval, int x0, int y0, int x1, int y1,
               ppmd_drawproc* proc, const void* clientdata);

// A polygon being recorded for ppmd_fill.
struct ppmd_fill_object;

// A new, empty fill object; release it with ppmd_fill_destroy.
ppmd_fill_object* ppmd_fill_init();

// Given to ppmd_line with a fill object as client data, records the line as an
// edge of the polygon (whole, also where it lies outside the image).
void ppmd_fill_drawproc(pixel** pixels, int cols, int rows, pixval maxval, int x, int y,
                        const void* clientdata);

// Fills the recorded polygon, outline included, through `proc` or, with a null
// `proc`, with the pixel that `clientdata` points to.
void ppmd_fill(pixel** pixels, int cols, int rows, pixval maxval, ppmd_fill_object* fill,
               ppmd_drawproc* proc, const void* clientdata);

void ppmd_fill_destroy(ppmd_fill_object* fill);

// Draws `text` with its origin, the left end of the baseline, at (x, y). `height`
// is the height of a capital in pixels; the baseline runs along (cos a, -sin a),
// `angle` a in degrees counter-clockwise as seen. Strokes go through ppmd_line.
// Height 0 or empty text draws nothing.
void ppmd_text(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
               int angle, const char* text, ppmd_drawproc* proc, const void* clientdata);

// The box of `text` at `height` and `angle`, relative to the origin, y down:
// at angle 0 it encloses every pixel ppmd_text draws. Empty text gives 0, 0, 0, 0.
void ppmd_text_box(int height, int angle, const char* text, int* left, int* top, int* right,
                   int* bottom);
