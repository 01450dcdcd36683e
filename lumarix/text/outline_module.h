// Internal: the outline-font engine (text/outline/) as a module (base/module.h),
// loaded when a font other than the stroke font is first opened: a run in the
// stroke font maps none of FreeType, HarfBuzz, FriBidi and fontconfig. Its calls
// are the engine interface (engine.h) and the public calls that open and close
// a font, each listed once here with its signature: the list makes the module's
// table (outline_entry.cpp) and the library's stand-ins of the same names
// (outline_module.cpp). A build without modules links the engine itself.
#pragma once

#include <cstddef>
#include <span>

#include "base/module.h"
#include "lumarix.h"
#include "text/engine.h"

// X(NAME, RESULT, (PARAMETERS), (ARGUMENTS)): the engine's calls, which reach
// the module only with a font it opened.
#define LUMARIX_OUTLINE_CALLS(X)                                                                                 \
    X(outline_text_draw, void,                                                                                   \
      (const draw_target& t, int x, int y, int height, int angle, const char* text, const ppmd_text_style& style), \
      (t, x, y, height, angle, text, style))                                                                     \
    X(outline_text_box, void,                                                                                    \
      (int height, int angle, const char* text, const ppmd_text_style& style, int* left, int* top, int* right,  \
       int* bottom),                                                                                             \
      (height, angle, text, style, left, top, right, bottom))                                                    \
    X(outline_text_frame_ink, bool,                                                                              \
      (int height, int angle, const char* text, const ppmd_text_style& style, text_rect* ink),                  \
      (height, angle, text, style, ink))                                                                         \
    X(outline_text_cut_columns, void,                                                                            \
      (int height, const char* text, std::span<const std::size_t> ends, const ppmd_text_style& style, int* lefts, \
       int* rights),                                                                                             \
      (height, text, ends, style, lefts, rights))                                                         \
    X(outline_font_describe, void, (const ppmd_font& font, ppmd_font_info* info), (font, info))          \
    X(outline_text_advance, double, (const char* text, const ppmd_text_style& style), (text, style))

// The calls the module answers where it may not be loaded yet, each with a
// stand-in of its own: the public ones (ppmd.h declares them), which never
// raise, and the colour font that draws emoji in stroke-font text.
#define LUMARIX_OUTLINE_PUBLIC(X) \
    X(ppmd_try_font_open) X(ppmd_try_font_open_memory) X(ppmd_font_close) X(outline_emoji_stand_in)

#define LUMARIX_OUTLINE_MODULE "liblumarix-text.so.0"
#define LUMARIX_OUTLINE_ENTRY "lumarix_outline_0"
struct outline_calls {
#define LUMARIX_OUTLINE_FIELD(name, ...) LUMARIX_MODULE_ENTRY(name) name;
    LUMARIX_OUTLINE_CALLS(LUMARIX_OUTLINE_FIELD)
    LUMARIX_OUTLINE_PUBLIC(LUMARIX_OUTLINE_FIELD)
#undef LUMARIX_OUTLINE_FIELD
};

// The layout both sides of the module must agree on.
inline module_layout outline_layout() {
    return {LUMARIX_VERSION_STRING,
            {sizeof(draw_target), sizeof(ppmd_text_style), sizeof(text_rect), sizeof(text_frame),
             sizeof(stroke_segment), sizeof(pm_status),
             sizeof(ppmd_font_info)}};
}
