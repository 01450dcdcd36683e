// Internal to the drawing code: text in an outline font, reached from
// ppmd_text_styled and ppmd_text_box_styled when the style names a font, and
// what the outline fonts borrow from the stroke font for the characters no
// installed font has.
#pragma once

#include <cstdint>

#include "draw/draw_core.h"

// Draws and measures as ppmd_text_styled and ppmd_text_box_styled do; the
// style's font is not null. Failures are raised with lumarix_fail (the
// caller's entry point ends the run or returns them).
void font_text_draw(const draw_target& t, int x, int y, int height, int angle, const char* text,
                    const ppmd_text_style& style);
void font_text_box(int height, int angle, const char* text, const ppmd_text_style& style, int* left,
                   int* top, int* right, int* bottom);

// The stroke font's glyph of `code` (its replacement box when it has none), in
// units of the capital height: the advance, and the ink's extent from the
// cell's left end along the baseline (u) and below it (v).
struct stroke_glyph_extent {
    double advance;
    double u0, u1, v0, v1;
    bool ink;  // false for a blank glyph such as the space
};
bool stroke_font_has(char32_t code);
stroke_glyph_extent stroke_glyph_measure(char32_t code);

// Draws that glyph with the one-pixel pen, its cell's left end on the baseline
// at the pixel (x, y), at `height` and turned by the angle whose cosine and
// sine are c and s.
void stroke_glyph_draw(const draw_target& t, char32_t code, std::int64_t x, std::int64_t y,
                       int height, double c, double s);
// The pixels that drawing sets, from the pixel (x, y): columns x0..x1 and rows
// y0..y1, found as the drawing rounds its points; false when it draws nothing.
bool stroke_glyph_pixels(char32_t code, int height, double c, double s, std::int64_t* x0, std::int64_t* y0,
                         std::int64_t* x1, std::int64_t* y1);

// The cosine and sine of a text's angle in degrees, quarter turns exact.
void text_turn(int angle, double* c, double* s);

// The pen a style gives at a height: the stroke weight and the outline's
// width in pixels, automatic values resolved.
void text_pen_widths(int height, const ppmd_text_style* style, std::int64_t* weight,
                     std::int64_t* outline);
