// Internal to the outline engine: what its parts share. A font (ppmd_font)
// is a FreeType face of its own FreeType library with the installed faces
// that stand in for characters it lacks, opened as they are needed (open.cpp,
// fontconfig); its text is laid out once into glyphs placed in capital
// heights (layout.cpp, FriBidi and HarfBuzz); each glyph where it lands is
// rasterised into spans of coverage and kept (raster.cpp, FreeType), or, for
// a colour face, sampled into coloured pixels and kept (colour.cpp); one walk
// over the placed glyphs serves drawing and measuring (walk.cpp), and hands
// the spans to the text layer's writer.
//
// Rules every part keeps: a font's calls hold its lock (the walk takes it);
// every failure goes through lumarix_fail or std::bad_alloc; the text layer's
// frame (text/frame.h) turns every point, so the outline engine and the stroke
// font meet the same arithmetic. Nothing outside text/outline/ includes this.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/engine.h"
#include "text/emoji.h"
#include "text/frame.h"

namespace outline {

using i64 = std::int64_t;

// One face of a font file, with its HarfBuzz font at font-unit scale.
struct face_info {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    double upem = 0;
    double cap = 0;        // cap height, font units
    double ascender = 0;   // font units, up
    double descender = 0;  // font units, negative below the baseline
    // A colour bitmap face (CBDT, sbix) has no outlines: its glyphs are
    // pictures in the strike of `strike` pixels per em (colour.cpp).
    bool colour = false;
    int strike = 0;           // the strike's index in the face
    double strike_ppem = 0;
    // An outline face with colour layers (COLR): a glyph with layers is a
    // picture FreeType renders at the size asked for, the others outlines.
    bool layered = false;
    std::unordered_map<FT_UInt, bool> has_layers;
    std::unordered_map<FT_UInt, FT_BBox> ink;  // glyph boxes, font units
    face_info() = default;
    face_info(const face_info&) = delete;
    face_info& operator=(const face_info&) = delete;
    ~face_info() {
        if (hb)
            hb_font_destroy(hb);
        if (ft)
            FT_Done_Face(ft);
    }
};

// One placed glyph, in capital heights from the origin: u along the baseline,
// v below it. Its slot counts the clusters before it in visual order (a tab
// is one), the letter spacings in pixels it moves by.
struct laid_glyph {
    int face;          // index into the font's faces; -1: the stroke font
    std::uint32_t id;  // glyph index, or the code point for the stroke font
    double u, v;
    std::uint32_t slot = 0;
};

struct text_layout {
    std::vector<laid_glyph> glyphs;
    double advance = 0;
    double top = 0, bottom = 0;  // from the faces' ascenders and descenders
    std::uint32_t slots = 0;     // clusters and tabs: slots - 1 spacings inside
};

// The letter spacing inside `slots` clusters, in pixels.
inline double spacing_inside(std::uint32_t slots, double spacing) {
    return slots > 1 ? static_cast<double>(slots - 1) * spacing : 0.0;
}

// A run of coverage: row y, columns x to x + len - 1, relative to a glyph's
// integer origin.
struct cov_span {
    std::int32_t y, x;
    std::uint16_t len;
    std::uint8_t cov;
};

struct glyph_key {
    std::uint64_t id;  // face << 32 | glyph
    std::uint64_t scale, c, s;  // the doubles' bits
    std::int32_t phase;         // quarter pixels, x * 4 + y
    std::int32_t bold, halo;    // 26.6
    bool operator==(const glyph_key&) const = default;
};

// The pixels a glyph sets, from its origin pixel: columns x0..x1, rows y0..y1
// (none when x1 < x0).
struct pixel_bounds {
    i64 x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    void add(i64 ax0, i64 ay0, i64 ax1, i64 ay1) {
        if (empty()) {
            *this = {ax0, ay0, ax1, ay1};
            return;
        }
        x0 = std::min(x0, ax0);
        y0 = std::min(y0, ay0);
        x1 = std::max(x1, ax1);
        y1 = std::max(y1, ay1);
    }
};

// A glyph as drawn at one scale, angle, phase and pen: its spans (none for a
// glyph too large to keep, which is drawn in tiles each time) and their bounds.
struct cached_glyph {
    std::vector<cov_span> spans;
    pixel_bounds ink;
};

struct glyph_key_hash {
    std::size_t operator()(const glyph_key& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint64_t v : {k.id, k.scale, k.c, k.s, std::uint64_t(std::uint32_t(k.phase)),
                                std::uint64_t(std::uint32_t(k.bold)), std::uint64_t(std::uint32_t(k.halo))})
            h = (h ^ v) * 1099511628211ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Glyphs at most this many pixels across are kept; larger ones are drawn each
// time, clipped to the image.
constexpr double cached_extent = 512;
// The cache is emptied when it holds more spans (and glyphs) than this (about 32 MB).
constexpr std::size_t cache_span_limit = std::size_t{1} << 22;
// Glyphs larger than this many pixels are beyond FreeType's coordinates and
// are left out (no image is that large).
constexpr double glyph_extent_limit = double(1 << 22);

// A colour glyph as drawn at one scale, angle and phase: straight-alpha RGBA
// pixels of the rectangle from (x0, y0), `w` by `h`, from its origin pixel,
// and the bounds of those not wholly transparent.
struct colour_glyph {
    i64 x0 = 0, y0 = 0;
    i64 w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    pixel_bounds ink;
};

// Colour glyphs at most this many pixels across are kept; larger ones are
// made each time for the part inside the image.
constexpr double colour_cached_extent = 1024;
// The colour cache is emptied past this many bytes of pixels.
constexpr std::size_t colour_cache_limit = std::size_t{64} << 20;
// A strike's bitmap larger than this on a side is refused as hostile: no
// font draws a glyph picture that large.
constexpr int colour_bitmap_limit = 2048;

// How far the pen reaches past the outlines, in pixels: the emboldening on
// each side (taken whole: corners grow further than edges) and the outline.
struct font_pen {
    double bold;  // emboldening strength, pixels (0: none)
    double halo;  // outline radius, pixels (0: none)
    double reach;
};

}  // namespace outline

struct ppmd_font {
    std::mutex lock;
    FT_Library lib = nullptr;
    std::vector<unsigned char> data;  // a font opened from memory
    std::vector<std::unique_ptr<outline::face_info>> faces;  // [0] the font itself
    // The fallbacks are sorted when a character first needs one: a font file
    // whose text it covers never starts fontconfig.
    bool stands_alone = false;                      // a font from memory has none
    // The colour font that draws the emoji of stroke-font text
    // (outline_emoji_stand_in): its faces draw emoji alone.
    bool stroke_text = false;
    std::string family;                             // a font file's family, for the sorting
    std::string file;                               // where the font came from ("" for font data)
    int index = 0;                                  // its face in that file
    bool substitute = false;                        // fontconfig stood another family in for the named one
    FcPattern* sort_pattern = nullptr;              // a named font's pattern, for the sorting
    bool sorted = false;
    FcFontSet* fallbacks = nullptr;                 // sorted, best first
    std::vector<bool> fallback_opened;              // by entry of `fallbacks`
    std::unordered_map<std::uint32_t, int> face_of;  // by code and kind; -1: none has it
    std::unordered_map<outline::glyph_key, outline::cached_glyph, outline::glyph_key_hash> glyphs;
    std::size_t cached_spans = 0;
    std::unordered_map<outline::glyph_key, outline::colour_glyph, outline::glyph_key_hash> colour_glyphs;
    std::size_t cached_colour_bytes = 0;
    std::list<std::pair<std::string, outline::text_layout>> layouts;  // most recent first

    ppmd_font() = default;
    ppmd_font(const ppmd_font&) = delete;
    ppmd_font& operator=(const ppmd_font&) = delete;
    ~ppmd_font();  // open.cpp
};

namespace outline {

// Opening and fallback (open.cpp): whether a face has a glyph for `c`, and the
// first face of the font that has it, opening fallbacks as needed (-1 when
// none has it); the first of the kind `want` asks for when any has it.
bool face_has(const face_info& fi, char32_t c);
int face_for(ppmd_font& f, char32_t c, presentation want = presentation::any);

// Capital heights per font unit of face i.
inline double unit_scale(const ppmd_font& f, int i) {
    const face_info& p = *f.faces[0];
    return p.upem / (p.cap * f.faces[static_cast<std::size_t>(i)]->upem);
}

// Layout and shaping (layout.cpp): whether a text holds a character that asks
// for a colour face; the layout of `text`, from the font's cache when it was
// laid out lately. `plain_emoji`: emoji take a text face where one has them.
const text_layout& layout_of(ppmd_font& f, const char* text, bool plain_emoji);

// Where the layout of a text's first bytes lies in the whole text's: its
// first `glyphs` glyphs, its advance and its top and bottom; `safe` false
// where it cannot be told so (the beginning must be laid out alone).
struct layout_cut {
    std::size_t glyphs;
    double advance, top, bottom;
    bool safe;
    std::uint32_t slots = 0;
};

// The layout of `text`, not kept, and a cut for each of `ends` (byte offsets,
// ascending, none past the text).
text_layout lay_out_cuts(ppmd_font& f, std::string_view text, bool plain_emoji, std::span<const std::size_t> ends,
                         std::vector<layout_cut>* cuts);

// Glyph cache and raster (raster.cpp).

// A glyph's ink in capital heights from its own origin (u right, v down);
// false for a blank glyph.
bool ink_rect(ppmd_font& f, const laid_glyph& g, text_rect* r);

// The pen a style gives at a height.
font_pen pen_of(int height, const ppmd_text_style& style);

// Where a glyph lands, from the text's origin pixel (x, y): an outline glyph
// at the bottom-left corner of pixel (x + ox, y + oy) and the quarter-pixel
// phase (px, py) right and down from it, a stroke glyph at pixel (x + sx,
// y + sy). It depends on the layout, the height and the angle alone, so the
// box that measures the glyphs where they land holds them at any (x, y).
struct glyph_place {
    i64 ox, oy;
    int px, py;
    i64 sx, sy;
};

// An outline glyph as drawn at a place, scale k (pixels per font unit), frame
// and pen, from the cache or made (and kept): `layer` 1 is the outline's ring
// with the glyph, 0 the glyph. A large glyph keeps its bounds alone.
const cached_glyph& glyph_entry(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr,
                                const glyph_place& p, const font_pen& pen, int layer, bool large);

// The spans of one glyph turned and scaled, its origin at the phase (px, py)
// in quarter pixels, then moved by whole pixels (dx, dy) (y down), within
// `clip` (pixels, y down: x0, y0 inclusive, x1, y1 exclusive) when given.
// `halo` selects the outline's ring (with the glyph inside it) instead of the
// glyph.
void glyph_spans(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, int px, int py, i64 dx,
                 i64 dy, const font_pen& pen, bool halo, const i64* clip, std::vector<cov_span>* out);

// Colour glyphs (colour.cpp). A colour face's strike, picked as it opens,
// and its glyph's ink box in font units (false for none).
void colour_face_start(face_info& fi);
bool colour_ink(face_info& fi, FT_UInt id, FT_BBox* b);
// Whether a face's glyph is a picture: every glyph of a bitmap colour face,
// a glyph with colour layers of a layered one. And whether the face is of
// the colour kind, which emoji ask for.
bool colour_picture(face_info& fi, FT_UInt id);
inline bool colour_kind(const face_info& fi) { return fi.colour || fi.layered; }

// A colour glyph at a place, scale and frame, from the cache or made (and
// kept). A `large` one keeps the bounds of the pixels it may set alone.
const colour_glyph& colour_entry(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr,
                                 const glyph_place& p, bool large);
// Its pixels within `clip` (from its origin pixel: x0, y0 inclusive, x1, y1
// exclusive), made each time: how a large glyph is drawn.
void colour_pixels(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, int px, int py,
                   const i64* clip, colour_glyph* out);
// Its alpha as coverage spans from its origin pixel, each pixel the largest
// alpha within `radius` pixels (a disc; 0: the alpha itself): the shape a
// colour glyph drawn as text has, and the halo that follows its shape. A
// glyph kept as bounds alone gives none.
void colour_coverage(const colour_glyph& e, int radius, std::vector<cov_span>* out);

}  // namespace outline
