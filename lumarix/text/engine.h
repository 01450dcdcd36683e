// Internal to the text code: the engine interface. The entry points (text.cpp)
// draw and measure text in the stroke font themselves and hand text in an
// outline font to the outline engine through the first two calls, which
// text/outline/ defines (text/no_outline.cpp in a build without fonts); the
// entry points never see the outline engine's insides. The outline engine in
// turn takes from the text layer what both engines share: the frame
// (frame.h), the writer (coverage.h), the pen, and the stroke font's glyphs
// for the characters no installed font has, through the calls after them.
//
// Failures are raised with lumarix_fail or std::bad_alloc; the entry point
// that called ends the run with them or returns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/draw_core.h"
#include "text/frame.h"
#include "text/stroke.h"

// What the outline engine offers: ppmd_text_styled and ppmd_text_box_styled
// for a style whose font is not null, text neither null nor empty, and (for
// drawing) a height other than 0 and an image of some pixels.
void outline_text_draw(const draw_target& t, int x, int y, int height, int angle, const char* text,
                       const ppmd_text_style& style);
void outline_text_box(int height, int angle, const char* text, const ppmd_text_style& style, int* left,
                      int* top, int* right, int* bottom);
// The extent in the text's frame (u along the baseline, v below it) of the
// pixels drawn at `angle` with the pen at (0, 0); false when none are.
bool outline_text_frame_ink(int height, int angle, const char* text, const ppmd_text_style& style, text_rect* ink);
// And ppmd_text_prefix_columns for such a style, the ends checked.
void outline_text_cut_columns(int height, const char* text, std::span<const std::size_t> ends,
                              const ppmd_text_style& style, int* lefts, int* rights);
// ppmd_font_describe for a font that is not null.
void outline_font_describe(const ppmd_font& font, ppmd_font_info* info);
// The advance of such a text laid out, in capital heights.
double outline_text_advance(const char* text, const ppmd_text_style& style);
// The font that draws the emoji of stroke-font text in colour: the installed
// colour emoji font alone, characters it lacks left to the stroke font (null
// when none is installed or it will not open). Opened once, kept for the
// process.
const ppmd_font* outline_emoji_stand_in(void);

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

// The one-pixel strokes of that glyph in the frame, its cell's left end on the
// baseline at the pixel (x, y), appended to `out` (ends clamped far beyond any
// image): what the stroke font draws for it.
void stroke_glyph_lines(char32_t code, const text_frame& f, std::int64_t x, std::int64_t y,
                        std::vector<stroke_segment>* out);
// The pixels those strokes set, from the pixel (x, y): columns x0..x1 and rows
// y0..y1, found as the drawing rounds its points; false when it draws nothing.
bool stroke_glyph_pixels(char32_t code, const text_frame& f, std::int64_t* x0, std::int64_t* y0,
                         std::int64_t* x1, std::int64_t* y1);

// A style's letter spacing as a step along the text's baseline in pixels:
// text of a negative height runs the other way, and its spacing with it.
inline double text_spacing(int height, const ppmd_text_style& style) {
    const double step = style.letter_spacing;
    return height < 0 ? -step : step;
}

// The pen a style gives at a height: the stroke weight and the outline's
// width in pixels, automatic values resolved.
void text_pen_widths(int height, const ppmd_text_style* style, std::int64_t* weight, std::int64_t* outline);
