// Outline fonts. A font is a FreeType face of its own FreeType library, with
// the installed faces that stand in for characters it lacks (fontconfig's
// sorted list for the font's family), opened as they are needed.
//
// Layout, in font units and then in capital heights (the primary face's cap
// height is 1; every face is scaled to the primary face's em):
//   1. the UTF-8 text becomes code points, each assigned the first face that
//      has it (marks and joiners stay with the face before them), else the
//      stroke font, whose replacement box stands for anything it lacks;
//   2. FriBidi gives each code point its embedding level, HarfBuzz its script;
//   3. runs of one level, script and face are shaped by HarfBuzz, with the
//      whole text as context, so Arabic joins across a change of face;
//   4. the runs are put in visual order (the bidirectional rule L2) and placed
//      one after another from the origin; a tab goes on to the next stop of
//      eight spaces.
//
// Drawing turns each glyph's outline in double precision: a point (fu, fv) of
// the face, in font units with y up, lies at u = fu * k along the baseline and
// v = -fv * k below it (k: pixels per font unit), and the pixel frame gets
//   X = u cos a + v sin a,  Y = v cos a - u sin a
// from the origin, which is the bottom-left corner of the pixel (x, y): so
// the baseline is the bottom edge of row y, and a capital `height` pixels tall
// at angle 0 covers exactly rows y - height + 1 to y. FreeType's anti-aliasing
// rasteriser turns the outline into spans of coverage. A glyph's spans are
// kept per face, glyph, scale, angle and quarter-pixel position, so text drawn
// again costs the copying of its spans alone. All the text's spans are then
// merged row by row (the larger coverage wins where glyphs overlap, so joins do
// not darken) and written: blended by coverage, or set where at least half
// covered.
//
// The box is measured from the same layout: across from 0 to the advance,
// widened to any ink beyond; down from the tallest ascender to the deepest
// descender of the faces used (and any ink beyond), so that captions in one
// font keep one height whatever their letters. A glyph's place (whole pixels
// and phase) follows from the layout, height and angle alone, so the box also
// takes in each glyph's pixels as drawn there: what the phase, emboldening,
// the outline's ring and the stroke font's rounding add to the ink, however
// odd the font's metrics.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "text/font.h"
#include "base/utf8.h"

namespace {

using i64 = std::int64_t;

// One face of a font file, with its HarfBuzz font at font-unit scale.
struct face_info {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    double upem = 0;
    double cap = 0;        // cap height, font units
    double ascender = 0;   // font units, up
    double descender = 0;  // font units, negative below the baseline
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
// v below it.
struct laid_glyph {
    int face;          // index into the font's faces; -1: the stroke font
    std::uint32_t id;  // glyph index, or the code point for the stroke font
    double u, v;
};

struct text_layout {
    std::vector<laid_glyph> glyphs;
    double advance = 0;
    double top = 0, bottom = 0;  // from the faces' ascenders and descenders
};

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
// Fallback faces opened at most.
constexpr std::size_t fallback_limit = 64;
// Layouts kept, by text.
constexpr std::size_t layout_cache_limit = 64;

// fontconfig's configuration is made once per process.
std::once_flag fc_once;
bool fc_ready = false;
void fc_start() {
    std::call_once(fc_once, [] { fc_ready = FcInit() == FcTrue; });
}

std::string shown_name(const char* spec) {
    char out[96];
    return pm_printable(out, sizeof out, spec, std::strlen(spec));
}

}  // namespace

struct ppmd_font {
    std::mutex lock;
    FT_Library lib = nullptr;
    std::vector<unsigned char> data;  // a font opened from memory
    std::vector<std::unique_ptr<face_info>> faces;  // [0] the font itself
    // The fallbacks are sorted when a character first needs one: a font file
    // whose text it covers never starts fontconfig.
    bool stands_alone = false;                      // a font from memory has none
    std::string family;                             // a font file's family, for the sorting
    FcPattern* sort_pattern = nullptr;              // a named font's pattern, for the sorting
    bool sorted = false;
    FcFontSet* fallbacks = nullptr;                 // sorted, best first
    std::vector<bool> fallback_opened;              // by entry of `fallbacks`
    std::unordered_map<char32_t, int> face_of;      // -1: none has it
    std::unordered_map<glyph_key, cached_glyph, glyph_key_hash> glyphs;
    std::size_t cached_spans = 0;
    std::list<std::pair<std::string, text_layout>> layouts;  // most recent first

    ppmd_font() = default;
    ppmd_font(const ppmd_font&) = delete;
    ppmd_font& operator=(const ppmd_font&) = delete;
    ~ppmd_font() {
        faces.clear();
        if (fallbacks)
            FcFontSetDestroy(fallbacks);
        if (sort_pattern)
            FcPatternDestroy(sort_pattern);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

namespace {

// Opens a face and reads its metrics; fails naming `name`.
std::unique_ptr<face_info> open_face(ppmd_font& f, const char* path, const void* data, std::size_t len,
                                     long index, const std::string& name) {
    auto fi = std::make_unique<face_info>();
    FT_Error err = data ? FT_New_Memory_Face(f.lib, static_cast<const FT_Byte*>(data),
                                             static_cast<FT_Long>(len), index, &fi->ft)
                        : FT_New_Face(f.lib, path, index, &fi->ft);
    if (err == FT_Err_Cannot_Open_Resource)
        lumarix_fail("%s: cannot open the file", name.c_str());
    if (err == FT_Err_Invalid_Argument && index > 0)
        lumarix_fail("%s: no face %ld in the collection", name.c_str(), index);
    if (err != 0 || fi->ft == nullptr)
        lumarix_fail("%s: not a font file FreeType can read", name.c_str());
    FT_Face ft = fi->ft;
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0)
        lumarix_fail("%s: not an outline font", name.c_str());
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    fi->upem = ft->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0 &&
        os2->sCapHeight <= 2 * fi->upem)
        fi->cap = os2->sCapHeight;
    if (fi->cap <= 0) {
        const FT_UInt h = FT_Get_Char_Index(ft, 'H');
        if (h != 0 && FT_Load_Glyph(ft, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox b;
            FT_Outline_Get_BBox(&ft->glyph->outline, &b);
            if (b.yMax > b.yMin)
                fi->cap = static_cast<double>(b.yMax - std::max<FT_Pos>(b.yMin, 0));
        }
    }
    if (!(fi->cap > 0) || fi->cap > 4 * fi->upem)
        fi->cap = 0.7 * fi->upem;
    fi->ascender = std::max<double>(ft->ascender, fi->cap);
    fi->descender = std::min<double>(ft->descender, 0);
    hb_face_t* hf = hb_ft_face_create_referenced(ft);
    fi->hb = hb_font_create(hf);
    hb_face_destroy(hf);
    hb_font_set_scale(fi->hb, ft->units_per_EM, ft->units_per_EM);
    return fi;
}

bool face_has(const face_info& fi, char32_t c) { return FT_Get_Char_Index(fi.ft, c) != 0; }

// fontconfig's installed fonts sorted for the font: for a named font by its
// pattern, for a font file by its family.
void sort_fallbacks(ppmd_font& f) {
    if (f.sorted || f.stands_alone)
        return;
    f.sorted = true;
    fc_start();
    if (!fc_ready)
        return;
    if (!f.sort_pattern) {
        f.sort_pattern = FcPatternCreate();
        if (!f.sort_pattern)
            return;
        FcPatternAddString(f.sort_pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.family.c_str()));
        FcConfigSubstitute(nullptr, f.sort_pattern, FcMatchPattern);
        FcDefaultSubstitute(f.sort_pattern);
    }
    FcResult res;
    f.fallbacks = FcFontSort(nullptr, f.sort_pattern, FcTrue, nullptr, &res);
    f.fallback_opened.assign(f.fallbacks ? static_cast<std::size_t>(f.fallbacks->nfont) : 0, false);
}

// The first face that has `c`, opening fallbacks as needed; -1 when none has it.
int face_for(ppmd_font& f, char32_t c) {
    if (auto it = f.face_of.find(c); it != f.face_of.end())
        return it->second;
    int found = -1;
    for (std::size_t i = 0; i < f.faces.size() && found < 0; ++i)
        if (face_has(*f.faces[i], c))
            found = static_cast<int>(i);
    if (found < 0)
        sort_fallbacks(f);
    // The best installed font that has it and is not open yet; one that fails
    // to open is passed over.
    for (int k = 0; found < 0 && f.fallbacks && k < f.fallbacks->nfont && f.faces.size() < fallback_limit; ++k) {
        FcPattern* p = f.fallbacks->fonts[k];
        FcCharSet* cs = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (f.fallback_opened[static_cast<std::size_t>(k)] ||
            FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, c) ||
            FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        f.fallback_opened[static_cast<std::size_t>(k)] = true;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        const char* path = reinterpret_cast<const char*>(file);
        try {
            f.faces.push_back(open_face(f, path, nullptr, 0, index, path));
            if (face_has(*f.faces.back(), c))
                found = static_cast<int>(f.faces.size() - 1);
        } catch (const lumarix_error&) {
        }
    }
    f.face_of.emplace(c, found);
    return found;
}

bool is_mark_or_joiner(char32_t c) {
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    const hb_unicode_general_category_t gc = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Invisible format characters (joiners, direction marks, selectors): shaped
// with the text, drawn as nothing, even where no font has them.
bool is_ignorable(char32_t c) {
    return c == 0xAD || c == 0x34F || c == 0x61C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// Capital heights per font unit of face i.
double unit_scale(const ppmd_font& f, int i) {
    const face_info& p = *f.faces[0];
    return p.upem / (p.cap * f.faces[static_cast<std::size_t>(i)]->upem);
}

constexpr int tab_face = -2;

text_layout lay_out(ppmd_font& f, std::string_view s) {
    std::vector<FriBidiChar> codes;
    for (std::size_t at = 0; at < s.size();)
        codes.push_back(utf8_next(s, at));
    const std::size_t n = codes.size();
    text_layout out;
    const face_info& primary = *f.faces[0];
    const double k0 = unit_scale(f, 0);
    out.top = -primary.ascender * k0;
    out.bottom = -primary.descender * k0;
    if (n == 0)
        return out;

    std::vector<int> face(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = codes[i];
        if (c == U'\t')
            face[i] = tab_face;
        else if (is_control(c))
            face[i] = -1;
        else if (i > 0 && face[i - 1] >= 0 && is_mark_or_joiner(c) &&
                 face_has(*f.faces[static_cast<std::size_t>(face[i - 1])], c))
            face[i] = face[i - 1];
        else
            face[i] = face_for(f, c);
        // HarfBuzz hides an ignorable character whatever the face.
        if (face[i] == -1 && is_ignorable(c))
            face[i] = i > 0 && face[i - 1] >= 0 ? face[i - 1] : 0;
    }

    // Embedding levels; the paragraph's direction from its first strong character.
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n),
                                            &base, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel{0});

    // Scripts: common and inherited characters take their neighbour's.
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> script(n);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < n; ++i) {
        const hb_script_t sc = hb_unicode_script(uf, codes[i]);
        const bool weak = sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INHERITED || sc == HB_SCRIPT_UNKNOWN;
        script[i] = weak ? last : sc;
        if (!weak) {
            if (last == HB_SCRIPT_INVALID)
                for (std::size_t j = 0; j < i; ++j)
                    script[j] = sc;
            last = sc;
        }
    }
    if (last == HB_SCRIPT_INVALID)
        std::fill(script.begin(), script.end(), HB_SCRIPT_COMMON);

    struct run {
        std::size_t start, end;
        int level;
    };
    std::vector<run> runs;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && levels[j] == levels[i] && face[j] == face[i] && script[j] == script[i] &&
               face[i] != tab_face)
            ++j;
        runs.push_back({i, j, levels[i]});
        i = j;
    }
    // L2: from the highest level down to the lowest odd one, reverse every
    // sequence of runs at that level or above.
    int highest = 0, lowest_odd = INT_MAX;
    for (const run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2)
            lowest_odd = std::min(lowest_odd, r.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level)
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }

    std::vector<bool> used(f.faces.size(), false);
    used[0] = true;
    double pen = 0;
    const stroke_glyph_extent space = stroke_glyph_measure(U' ');
    const FT_UInt space_glyph = FT_Get_Char_Index(primary.ft, ' ');
    const double space_width =
        space_glyph ? hb_font_get_glyph_h_advance(primary.hb, space_glyph) * k0 : space.advance;
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> hold(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_t* buf = hold.get();
    for (const run& r : runs) {
        if (r.end <= r.start)
            continue;
        if (face[r.start] == tab_face) {
            const double stop = 8 * space_width;
            for (std::size_t i = r.start; i < r.end; ++i)
                pen = (std::floor(pen / stop + 1e-9) + 1) * stop;
            continue;
        }
        if (face[r.start] < 0) {
            const bool rtl = r.level % 2;
            for (std::size_t q = 0; q < r.end - r.start; ++q) {
                const std::size_t i = rtl ? r.end - 1 - q : r.start + q;
                out.glyphs.push_back({-1, codes[i], pen, 0});
                pen += stroke_glyph_measure(codes[i]).advance;
            }
            continue;
        }
        const int fi = face[r.start];
        face_info& fc = *f.faces[static_cast<std::size_t>(fi)];
        used.resize(f.faces.size(), false);
        used[static_cast<std::size_t>(fi)] = true;
        const double k = unit_scale(f, fi);
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf32(buf, codes.data(), static_cast<int>(n), static_cast<unsigned>(r.start),
                            static_cast<int>(r.end - r.start));
        hb_buffer_set_direction(buf, r.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, script[r.start]);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(fc.hb, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned g = 0; g < count; ++g) {
            out.glyphs.push_back({fi, info[g].codepoint, pen + pos[g].x_offset * k, -pos[g].y_offset * k});
            pen += pos[g].x_advance * k;
        }
    }
    out.advance = pen;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) {
            const double k = unit_scale(f, static_cast<int>(i));
            out.top = std::min(out.top, -f.faces[i]->ascender * k);
            out.bottom = std::max(out.bottom, -f.faces[i]->descender * k);
        }
    return out;
}

// The layout of `text`, from the cache when it was laid out lately.
const text_layout& layout_of(ppmd_font& f, const char* text) {
    const std::string_view s(text);
    for (auto it = f.layouts.begin(); it != f.layouts.end(); ++it)
        if (it->first == s) {
            f.layouts.splice(f.layouts.begin(), f.layouts, it);
            return f.layouts.front().second;
        }
    text_layout l = lay_out(f, s);
    if (f.layouts.size() >= layout_cache_limit)
        f.layouts.pop_back();
    f.layouts.emplace_front(std::string(s), std::move(l));
    return f.layouts.front().second;
}

// A glyph's ink box in font units (empty for a blank glyph).
const FT_BBox* glyph_ink(face_info& fi, FT_UInt id) {
    auto it = fi.ink.find(id);
    if (it == fi.ink.end()) {
        FT_BBox b{0, 0, -1, -1};
        if (FT_Load_Glyph(fi.ft, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            fi.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE && fi.ft->glyph->outline.n_points > 0)
            FT_Outline_Get_BBox(&fi.ft->glyph->outline, &b);
        it = fi.ink.emplace(id, b).first;
    }
    return it->second.xMax >= it->second.xMin ? &it->second : nullptr;
}

struct frame {
    double h;     // the height: pixels per capital height
    double c, s;  // cos a, sin a
};

frame make_frame(int height, int angle) {
    frame fr{static_cast<double>(height), 1.0, 0.0};
    text_turn(angle, &fr.c, &fr.s);
    return fr;
}

struct rect {
    double u0, u1, v0, v1;
};

// The upright box around a rectangle of the unturned frame once turned.
rect turned_box(const frame& fr, const rect& r) {
    const double us[2] = {r.u0, r.u1}, vs[2] = {r.v0, r.v1};
    rect b{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (double u : us)
        for (double v : vs) {
            const double x = u * fr.c + v * fr.s, y = v * fr.c - u * fr.s;
            b.u0 = std::min(b.u0, x);
            b.u1 = std::max(b.u1, x);
            b.v0 = std::min(b.v0, y);
            b.v1 = std::max(b.v1, y);
        }
    return b;
}

// A glyph's ink in capital heights from its own origin (u right, v down).
bool ink_rect(ppmd_font& f, const laid_glyph& g, rect* r) {
    if (g.face < 0) {
        const stroke_glyph_extent e = stroke_glyph_measure(g.id);
        *r = {e.u0, e.u1, e.v0, e.v1};
        return e.ink;
    }
    const FT_BBox* b = glyph_ink(*f.faces[static_cast<std::size_t>(g.face)], g.id);
    if (!b)
        return false;
    const double k = unit_scale(f, g.face);
    *r = {b->xMin * k, b->xMax * k, -b->yMax * k, -b->yMin * k};
    return true;
}

// How far the pen reaches past the outlines, in pixels: the emboldening on
// each side (taken whole: corners grow further than edges) and the outline.
struct font_pen {
    double bold;  // emboldening strength, pixels (0: none)
    double halo;  // outline radius, pixels (0: none)
    double reach;
};

font_pen pen_of(int height, const ppmd_text_style& style) {
    i64 weight = 0, outline = 0;
    text_pen_widths(height, &style, &weight, &outline);
    font_pen p{style.weight > 1 ? static_cast<double>(style.weight - 1) : 0.0, static_cast<double>(outline), 0};
    p.bold = std::min(p.bold, 4096.0);
    p.halo = std::min(p.halo, 4096.0);
    p.reach = p.bold + p.halo;
    return p;
}

// Spans of FreeType's rasteriser, rows turned to y down.
struct span_sink {
    std::vector<cov_span>* out;
    bool failed = false;
};

void collect_spans(int y, int count, const FT_Span* spans, void* user) {
    span_sink* sink = static_cast<span_sink*>(user);
    try {
        // The rasteriser may hand over spans of no pixels: they draw nothing.
        for (int i = 0; i < count; ++i)
            if (spans[i].coverage > 0 && spans[i].len > 0)
                sink->out->push_back({-y - 1, spans[i].x, spans[i].len, spans[i].coverage});
    } catch (const std::bad_alloc&) {
        sink->failed = true;
    }
}

struct outline_holder {
    FT_Library lib;
    FT_Outline o{};
    bool made = false;
    ~outline_holder() {
        if (made)
            FT_Outline_Done(lib, &o);
    }
};

// Renders an outline (26.6, y up) into spans, within `clip` (FreeType's
// pixels, y up) when given.
void render(FT_Library lib, FT_Outline* o, const FT_BBox* clip, std::vector<cov_span>* out) {
    span_sink sink{out};
    FT_Raster_Params params{};
    params.source = o;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = collect_spans;
    params.user = &sink;
    if (clip) {
        params.flags |= FT_RASTER_FLAG_CLIP;
        params.clip_box = *clip;
    }
    FT_Outline_Render(lib, o, &params);
    if (sink.failed)
        throw std::bad_alloc();
}

// A glyph's outline scaled and turned, its origin at (bx, by) pixels from the
// pixel frame's origin (y down), emboldened by the pen, in FreeType's 26.6
// pixels (y up); with `halo`, also the ring that stroking it gives. False when
// the glyph has no outline.
struct glyph_outlines {
    outline_holder shape, ring;
};

bool make_outlines(ppmd_font& f, const laid_glyph& g, double k, const frame& fr, double bx, double by,
                   const font_pen& pen, bool halo, glyph_outlines* out) {
    face_info& fi = *f.faces[static_cast<std::size_t>(g.face)];
    if (FT_Load_Glyph(fi.ft, g.id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        fi.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    const FT_Outline& src = fi.ft->glyph->outline;
    if (src.n_points <= 0 || src.n_contours <= 0)
        return false;
    outline_holder& h = out->shape;
    if (FT_Outline_New(f.lib, static_cast<FT_UInt>(src.n_points), src.n_contours, &h.o) != 0)
        throw std::bad_alloc();
    h.made = true;
    FT_Outline_Copy(&src, &h.o);
    for (int i = 0; i < h.o.n_points; ++i) {
        const double u = h.o.points[i].x * k, v = -h.o.points[i].y * k;
        const double x = bx + u * fr.c + v * fr.s, y = by + v * fr.c - u * fr.s;
        h.o.points[i].x = static_cast<FT_Pos>(std::lround(x * 64));
        h.o.points[i].y = static_cast<FT_Pos>(std::lround(-y * 64));
    }
    if (pen.bold > 0)
        FT_Outline_Embolden(&h.o, static_cast<FT_Pos>(std::lround(pen.bold * 64)));
    if (!halo)
        return true;
    FT_Stroker st = nullptr;
    if (FT_Stroker_New(f.lib, &st) != 0)
        throw std::bad_alloc();
    outline_holder& ring = out->ring;
    FT_Stroker_Set(st, static_cast<FT_Fixed>(std::lround(pen.halo * 64)), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    FT_UInt points = 0, contours = 0;
    if (FT_Stroker_ParseOutline(st, &h.o, 0) == 0 && FT_Stroker_GetCounts(st, &points, &contours) == 0 &&
        points > 0 && FT_Outline_New(f.lib, points, static_cast<FT_Int>(contours), &ring.o) == 0) {
        ring.made = true;
        ring.o.n_points = 0;
        ring.o.n_contours = 0;
        FT_Stroker_Export(st, &ring.o);
    }
    FT_Stroker_Done(st);
    return true;
}

// The spans of one glyph turned and scaled, its origin at the phase (px, py)
// in quarter pixels, then moved by whole pixels (dx, dy) (y down), within
// `clip` (pixels, y down: x0, y0 inclusive, x1, y1 exclusive) when given.
// `halo` selects the outline's ring (with the glyph inside it) instead of the
// glyph. The outline is made at its phase alone and moved in whole 26.6
// units, so every tile of a large glyph, its bounds and a small glyph's spans
// come from one geometry.
void glyph_spans(ppmd_font& f, const laid_glyph& g, double k, const frame& fr, int px, int py, i64 dx, i64 dy,
                 const font_pen& pen, bool halo, const i64* clip, std::vector<cov_span>* out) {
    glyph_outlines o{{f.lib}, {f.lib}};
    if (!make_outlines(f, g, k, fr, px / 4.0, py / 4.0, pen, halo, &o))
        return;
    FT_BBox box, *cb = nullptr;
    if (clip) {
        box = {static_cast<FT_Pos>(clip[0]), static_cast<FT_Pos>(-clip[3]), static_cast<FT_Pos>(clip[2]),
               static_cast<FT_Pos>(-clip[1])};
        cb = &box;
    }
    for (outline_holder* h : {&o.ring, &o.shape})
        if (h->made) {
            if (dx != 0 || dy != 0)
                FT_Outline_Translate(&h->o, static_cast<FT_Pos>(dx * 64), static_cast<FT_Pos>(-dy * 64));
            render(f.lib, &h->o, cb, out);
        }
}

// The pixels a glyph too large to keep may cover, from its outlines' bounding
// boxes: the rasteriser's coverage stays within them, but for its rounding,
// which a sliver covers.
pixel_bounds outline_pixels(ppmd_font& f, const laid_glyph& g, double k, const frame& fr, int px, int py,
                            const font_pen& pen, bool halo) {
    pixel_bounds out;
    glyph_outlines o{{f.lib}, {f.lib}};
    if (!make_outlines(f, g, k, fr, px / 4.0, py / 4.0, pen, halo, &o))
        return out;
    constexpr double sliver = 1.0 / 32;
    for (outline_holder* h : {&o.ring, &o.shape}) {
        if (!h->made || h->o.n_points <= 0)
            continue;
        FT_BBox b;
        if (FT_Outline_Get_BBox(&h->o, &b) != 0)
            FT_Outline_Get_CBox(&h->o, &b);
        // 26.6 and y up, to pixels and y down.
        out.add(static_cast<i64>(std::floor(b.xMin / 64.0 - sliver)),
                static_cast<i64>(std::floor(-b.yMax / 64.0 - sliver)),
                static_cast<i64>(std::ceil(b.xMax / 64.0 + sliver)) - 1,
                static_cast<i64>(std::ceil(-b.yMin / 64.0 + sliver)) - 1);
    }
    return out;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// An image's spans for one text: each clipped to the image, with its layer.
struct image_span {
    i64 y;
    std::int32_t x0, x1;  // inclusive
    std::uint8_t cov;
    std::uint8_t layer;  // 0: the text, 1: the outline
};

void add_spans(std::vector<image_span>& out, const std::vector<cov_span>& spans, i64 ox, i64 oy, int cols,
               int rows, std::uint8_t layer) {
    for (const cov_span& sp : spans) {
        const i64 y = oy + sp.y;
        if (y < 0 || y >= rows)
            continue;
        const i64 x0 = std::max<i64>(ox + sp.x, 0), x1 = std::min<i64>(ox + sp.x + sp.len - 1, cols - 1);
        if (x0 > x1)
            continue;
        out.push_back({y, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1), sp.cov, layer});
    }
}

// Records the points a stroke glyph draws as fully covered spans.
void record_point(pixel**, int, int, pixval, int x, int y, const void* clientdata) {
    auto* out = static_cast<std::vector<image_span>*>(const_cast<void*>(clientdata));
    out->push_back({y, x, x, 255, 0});
}

// Row y's pixels lo..hi whose coverage `cov` passes `keep`, as runs handed to `run`.
template <class Keep, class Run>
void runs_of(const std::uint8_t* cov, std::int32_t lo, std::int32_t hi, Keep keep, Run run) {
    for (std::int32_t x = lo; x <= hi;) {
        if (!keep(cov[x])) {
            ++x;
            continue;
        }
        std::int32_t end = x;
        while (end < hi && keep(cov[end + 1]))
            ++end;
        run(x, end);
        x = end + 1;
    }
}

// Merges the spans row by row (the larger coverage where they overlap) and
// writes each covered pixel once: the outline's ring under the text, blended
// by coverage or set where at least half covered; a procedure gets the text's
// pixels that are at least half covered.
void write_spans(const draw_target& t, std::vector<image_span>& spans, const ppmd_text_style& style) {
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end(), [](const image_span& a, const image_span& b) { return a.y < b.y; });
    std::vector<std::uint8_t> text(static_cast<std::size_t>(t.cols())), ring;
    if (style.outline != 0)
        ring.resize(static_cast<std::size_t>(t.cols()));
    const bool direct = !t.has_proc();
    const bool blend_edges = direct && style.antialias;
    // A run fully covered: the colour, or laid over at its alpha.
    const auto solid = [&](i64 y, i64 a, i64 b, const pixel& colour, const ppm_alpha& alpha) {
        if (alpha_whole(alpha))
            surface_span(t.surface, y, a, b, colour);
        else
            surface_blend_span(t.surface, y, a, b, colour, alpha);
    };
    const auto half = [](std::uint8_t c) { return c >= 128; };
    const auto any = [](std::uint8_t c) { return c > 0; };
    for (std::size_t i = 0; i < spans.size();) {
        const i64 y = spans[i].y;
        std::int32_t lo = INT32_MAX, hi = -1;
        std::size_t j = i;
        for (; j < spans.size() && spans[j].y == y; ++j) {
            const image_span& sp = spans[j];
            std::uint8_t* row = sp.layer == 0 ? text.data() : ring.data();
            for (std::int32_t x = sp.x0; x <= sp.x1; ++x)
                row[x] = std::max(row[x], sp.cov);
            lo = std::min(lo, sp.x0);
            hi = std::max(hi, sp.x1);
        }
        if (!direct) {
            runs_of(text.data(), lo, hi, half, [&](std::int32_t a, std::int32_t b) { draw_run(t, y, a, b); });
        } else if (blend_edges) {
            const auto blend_layer = [&](const std::uint8_t* cov, const pixel& colour, const ppm_alpha& alpha) {
                runs_of(cov, lo, hi, any, [&](std::int32_t a, std::int32_t b) {
                    for (std::int32_t x = a; x <= b;) {
                        std::int32_t end = x;
                        while (cov[x] == 255 && end < b && cov[end + 1] == 255)
                            ++end;
                        if (cov[x] == 255)
                            solid(y, x, end, colour, alpha);
                        else
                            surface_blend(t.surface, x, y, colour, cov[x] / 255.0, alpha);
                        x = end + 1;
                    }
                });
            };
            if (!ring.empty())
                blend_layer(ring.data(), style.outline_colour, style.outline_alpha);
            blend_layer(text.data(), t.colour(), style.alpha);
        } else {
            if (!ring.empty())
                runs_of(ring.data(), lo, hi, half, [&](std::int32_t a, std::int32_t b) {
                    solid(y, a, b, style.outline_colour, style.outline_alpha);
                });
            runs_of(text.data(), lo, hi, half,
                    [&](std::int32_t a, std::int32_t b) { solid(y, a, b, t.colour(), style.alpha); });
        }
        std::fill(text.begin() + lo, text.begin() + hi + 1, 0);
        if (!ring.empty())
            std::fill(ring.begin() + lo, ring.begin() + hi + 1, 0);
        i = j;
    }
}

// A glyph's size in pixels: its ink box turned, around its origin, and the
// larger side of that box with the pen's reach on both sides, which decides
// whether it is kept (at most cached_extent), drawn in tiles, or left out (at
// least glyph_extent_limit).
struct glyph_size {
    rect b;
    double extent;
};

glyph_size size_of(const frame& fr, const rect& ink, const font_pen& pen) {
    const rect scaled{ink.u0 * fr.h, ink.u1 * fr.h, ink.v0 * fr.h, ink.v1 * fr.h};
    const rect b = turned_box(fr, {std::min(scaled.u0, scaled.u1), std::max(scaled.u0, scaled.u1),
                                   std::min(scaled.v0, scaled.v1), std::max(scaled.v0, scaled.v1)});
    return {b, std::max(b.u1 - b.u0, b.v1 - b.v0) + 2 * (pen.reach + 2)};
}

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

// The glyph's origin from the text's, in pixels (y down), the baseline being
// the bottom edge of row y.
void glyph_offset(const frame& fr, const laid_glyph& g, double* du, double* dv) {
    *du = (g.u * fr.c + g.v * fr.s) * fr.h;
    *dv = (g.v * fr.c - g.u * fr.s) * fr.h;
}

// False for a glyph too far away for any image.
bool place_glyph(const frame& fr, const laid_glyph& g, glyph_place* p) {
    double du, dv;
    glyph_offset(fr, g, &du, &dv);
    constexpr double far = 0x1p52;
    if (!(std::fabs(du) < far && std::fabs(dv) < far))
        return false;
    const double fx = std::floor(du), fy = std::floor(dv);
    p->px = static_cast<int>(std::lround((du - fx) * 4));
    p->py = static_cast<int>(std::lround((dv - fy) * 4));
    p->ox = static_cast<i64>(fx);
    p->oy = 1 + static_cast<i64>(fy);
    if (p->px == 4) {
        p->px = 0;
        p->ox += 1;
    }
    if (p->py == 4) {
        p->py = 0;
        p->oy += 1;
    }
    // The stroke font puts its baseline points in row y.
    p->sx = static_cast<i64>(fx);
    p->sy = static_cast<i64>(std::floor(dv + 0.5));
    return true;
}

// An outline glyph as drawn at a place, scale, angle and pen, from the cache
// or made (and kept): `layer` 1 is the outline's ring with the glyph, 0 the
// glyph. A large glyph keeps its bounds alone.
const cached_glyph& glyph_entry(ppmd_font& f, const laid_glyph& g, double k, const frame& fr, const glyph_place& p,
                                const font_pen& pen, int layer, bool large) {
    const glyph_key key{static_cast<std::uint64_t>(g.face) << 32 | g.id, bits(k), bits(fr.c), bits(fr.s),
                        p.px * 4 + p.py, static_cast<std::int32_t>(pen.bold * 64),
                        layer ? static_cast<std::int32_t>(pen.halo * 64) : -1};
    if (auto it = f.glyphs.find(key); it != f.glyphs.end())
        return it->second;
    cached_glyph made;
    if (large) {
        made.ink = outline_pixels(f, g, k, fr, p.px, p.py, pen, layer == 1);
    } else {
        glyph_spans(f, g, k, fr, p.px, p.py, 0, 0, pen, layer == 1, nullptr, &made.spans);
        for (const cov_span& sp : made.spans)
            made.ink.add(sp.x, sp.y, i64{sp.x} + sp.len - 1, sp.y);
    }
    const std::size_t cost = made.spans.size() + 1;
    if (f.cached_spans + cost > cache_span_limit) {
        f.glyphs.clear();
        f.cached_spans = 0;
    }
    f.cached_spans += cost;
    return f.glyphs.emplace(key, std::move(made)).first->second;
}

void draw_locked(ppmd_font& f, const draw_target& t, int x, int y, int height, int angle, const char* text,
                 const ppmd_text_style& style) {
    const text_layout& l = layout_of(f, text);
    const frame fr = make_frame(height, angle);
    const font_pen pen = pen_of(height, style);
    const bool halo = style.outline != 0 && pen.halo > 0 && !t.has_proc();
    std::vector<image_span> spans;
    std::vector<cov_span> scratch;
    // Emboldening moves a sharp corner further than its strength (FreeType
    // allows a few times it): a glyph that far off the image may still reach in.
    const double margin = pen.reach + 3 * pen.bold + 2;
    for (const laid_glyph& g : l.glyphs) {
        rect ink;
        if (!ink_rect(f, g, &ink))
            continue;
        const glyph_size size = size_of(fr, ink, pen);
        const rect& b = size.b;
        double du, dv;
        glyph_offset(fr, g, &du, &dv);
        // The glyph's origin in the image: (x, y) is the pixel above the baseline's start.
        const double gx = x + du, gy = y + 1.0 + dv;
        if (!(gx + b.u1 > -margin && gx + b.u0 < t.cols() + margin && gy + b.v1 > -margin &&
              gy + b.v0 < t.rows() + margin))
            continue;
        glyph_place p;
        if (!(size.extent < glyph_extent_limit) || !place_glyph(fr, g, &p))
            continue;
        if (g.face < 0) {
            draw_target rec;
            rec.surface = t.surface;
            rec.proc = record_point;
            rec.clientdata = &spans;
            stroke_glyph_draw(rec, g.id, x + p.sx, y + p.sy, height, fr.c, fr.s);
            continue;
        }
        const i64 ix = x + p.ox, iy = y + p.oy;
        const double k = unit_scale(f, g.face) * fr.h;
        const bool large = !(size.extent <= cached_extent);
        for (int layer = halo ? 1 : 0; layer >= 0; --layer) {
            const cached_glyph& e = glyph_entry(f, g, k, fr, p, pen, layer, large);
            if (!large) {
                add_spans(spans, e.spans, ix, iy, t.cols(), t.rows(), static_cast<std::uint8_t>(layer));
                continue;
            }
            // A large glyph: drawn in tiles that FreeType's span coordinates
            // reach, each clipped to the image and to the glyph.
            constexpr i64 tile = 8192;
            const pixel_bounds reach = e.ink;
            if (reach.empty())
                continue;
            const i64 gx0 = std::max<i64>(0, ix + reach.x0), gx1 = std::min<i64>(t.cols(), ix + reach.x1 + 1);
            const i64 gy0 = std::max<i64>(0, iy + reach.y0), gy1 = std::min<i64>(t.rows(), iy + reach.y1 + 1);
            for (i64 ty = gy0; ty < gy1; ty += tile)
                for (i64 tx = gx0; tx < gx1; tx += tile) {
                    const i64 clip[4] = {0, 0, std::min(tile, gx1 - tx), std::min(tile, gy1 - ty)};
                    scratch.clear();
                    glyph_spans(f, g, k, fr, p.px, p.py, ix - tx, iy - ty, pen, layer == 1, clip, &scratch);
                    add_spans(spans, scratch, tx, ty, t.cols(), t.rows(), static_cast<std::uint8_t>(layer));
                }
        }
    }
    write_spans(t, spans, style);
}

int saturate(double v) {
    if (!(v > INT_MIN))
        return INT_MIN;
    if (v >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(v);
}

int saturate(i64 v) { return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX)); }

void box_locked(ppmd_font& f, int height, int angle, const char* text, const ppmd_text_style& style, int* left,
                int* top, int* right, int* bottom) {
    const text_layout& l = layout_of(f, text);
    // The rasteriser's coverage may reach a sliver past an ink edge that falls
    // on a pixel's border: the ink counts a little wider than it is.
    constexpr double sliver = 1.0 / 32;
    const double h = height;
    rect ink{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const laid_glyph& g : l.glyphs) {
        rect r;
        if (!ink_rect(f, g, &r))
            continue;
        ink.u0 = std::min(ink.u0, g.u + r.u0);
        ink.u1 = std::max(ink.u1, g.u + r.u1);
        ink.v0 = std::min(ink.v0, g.v + r.v0);
        ink.v1 = std::max(ink.v1, g.v + r.v1);
    }
    const auto in_pixels = [h](const rect& r, double grow) {
        return rect{std::min(r.u0 * h, r.u1 * h) - grow, std::max(r.u0 * h, r.u1 * h) + grow,
                    std::min(r.v0 * h, r.v1 * h) - grow, std::max(r.v0 * h, r.v1 * h) + grow};
    };
    const font_pen pen = pen_of(height, style);
    const double reach = height == 0 ? 0 : pen.reach;
    const frame fr = make_frame(height, angle);
    rect b = turned_box(fr, in_pixels({0, l.advance, l.top, l.bottom}, reach));
    if (ink.u0 <= ink.u1) {
        const rect bi = turned_box(fr, in_pixels(ink, reach + sliver));
        b = {std::min(b.u0, bi.u0), std::max(b.u1, bi.u1), std::min(b.v0, bi.v0), std::max(b.v1, bi.v1)};
    }
    i64 l0 = std::min(saturate(std::floor(b.u0)), 0), r0 = saturate(std::max(std::ceil(b.u1) - 1, 0.0));
    i64 t0 = saturate(std::floor(1 + b.v0)), b0 = saturate(std::ceil(1 + b.v1) - 1);
    // Text of no height across the rows (no ink and no advance, turned a
    // quarter; or drawn at height 0) still has the origin's row, as it has
    // the origin's column.
    t0 = std::min(t0, b0);
    // That box from the font's metrics holds the ink as the outlines give it;
    // each glyph where it lands, as drawn (the phase, emboldening, the ring,
    // the stroke font's rounding), widens it where the ink reaches further.
    const bool halo = style.outline != 0 && pen.halo > 0;
    for (const laid_glyph& g : l.glyphs) {
        rect r;
        glyph_place p;
        if (height == 0 || !ink_rect(f, g, &r))
            continue;
        const glyph_size size = size_of(fr, r, pen);
        if (!(size.extent < glyph_extent_limit) || !place_glyph(fr, g, &p))
            continue;
        pixel_bounds drawn;
        if (g.face < 0) {
            i64 x0, y0, x1, y1;
            if (stroke_glyph_pixels(g.id, height, fr.c, fr.s, &x0, &y0, &x1, &y1))
                drawn.add(p.sx + x0, p.sy + y0, p.sx + x1, p.sy + y1);
        } else {
            const double k = unit_scale(f, g.face) * fr.h;
            const bool large = !(size.extent <= cached_extent);
            for (int layer = halo ? 1 : 0; layer >= 0; --layer) {
                const pixel_bounds e = glyph_entry(f, g, k, fr, p, pen, layer, large).ink;
                if (!e.empty())
                    drawn.add(p.ox + e.x0, p.oy + e.y0, p.ox + e.x1, p.oy + e.y1);
            }
        }
        if (drawn.empty())
            continue;
        l0 = std::min(l0, drawn.x0);
        t0 = std::min(t0, drawn.y0);
        r0 = std::max(r0, drawn.x1);
        b0 = std::max(b0, drawn.y1);
    }
    *left = saturate(l0);
    *top = saturate(t0);
    *right = saturate(r0);
    *bottom = saturate(b0);
}

// A fontconfig pattern's match, or a failure when the pattern names families
// none of which is installed.
FcPattern* match_pattern(const char* spec, const std::string& name, FcPattern** keep) {
    fc_start();
    if (!fc_ready)
        lumarix_fail("%s: fontconfig could not read its configuration", name.c_str());
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(spec));
    if (!pat)
        lumarix_fail("%s: not a font name or pattern", name.c_str());
    std::vector<std::string> wanted;
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(pat, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        wanted.emplace_back(reinterpret_cast<const char*>(fam));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match && !wanted.empty()) {
        static const char* const generic[] = {"sans-serif", "sans", "serif", "monospace", "mono",
                                              "cursive", "fantasy", "system-ui", "emoji", "math"};
        bool found = false;
        for (const std::string& w : wanted) {
            for (const char* g : generic)
                found = found || FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(w.c_str()),
                                                    reinterpret_cast<const FcChar8*>(g)) == 0;
            for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
                found = FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(w.c_str()), fam) == 0;
        }
        if (!found) {
            FcPatternDestroy(match);
            match = nullptr;
        }
    }
    if (!match) {
        FcPatternDestroy(pat);
        lumarix_fail("%s: no installed font has that name", name.c_str());
    }
    *keep = pat;
    return match;
}

// A name ending as font files do ("Serif.ttf") is a file even where it is
// missing, so that a mistyped file is reported as such.
bool font_file_name(const char* spec) {
    const char* dot = std::strrchr(spec, '.');
    if (!dot || std::strchr(dot, ':'))
        return false;
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa", ".woff", ".woff2"})
        if (strcasecmp(dot, ext) == 0)
            return true;
    return false;
}

bool is_regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens `spec` as the command line names fonts.
std::unique_ptr<ppmd_font> open_spec(const char* spec, const void* data, std::size_t len, int index) {
    const std::string name = data ? std::string("font data") : shown_name(spec);
    auto f = std::make_unique<ppmd_font>();
    if (FT_Init_FreeType(&f->lib) != 0)
        throw std::bad_alloc();
    if (data) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        f->data.assign(bytes, bytes + len);
        // It stands alone: what it lacks comes from the stroke font.
        f->stands_alone = true;
        f->faces.push_back(open_face(*f, nullptr, f->data.data(), f->data.size(), index, name));
        return f;
    }
    if (*spec == '\0')
        lumarix_fail("an empty font name");
    std::string path = spec;
    long face_index = 0;
    bool file = std::strchr(spec, '/') != nullptr || is_regular_file(spec) || font_file_name(spec);
    // "FILE:INDEX" picks a face of a collection.
    if (const char* colon = std::strrchr(spec, ':'); colon && colon[1] != '\0' && !is_regular_file(spec) &&
                                                       std::strspn(colon + 1, "0123456789") == std::strlen(colon + 1)) {
        const std::string head(spec, static_cast<std::size_t>(colon - spec));
        if (head.find('/') != std::string::npos || is_regular_file(head.c_str())) {
            path = head;
            face_index = std::strlen(colon + 1) > 6 ? LONG_MAX : std::strtol(colon + 1, nullptr, 10);
            file = true;
        }
    }
    if (file) {
        if (face_index > 0xFFFF)
            lumarix_fail("%s: no face %ld in the collection", name.c_str(), face_index);
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            lumarix_fail("%s: %s", name.c_str(), std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            lumarix_fail("%s: not a regular file", name.c_str());
        f->faces.push_back(open_face(*f, path.c_str(), nullptr, 0, face_index, name));
        const FT_Face ft = f->faces[0]->ft;
        f->family = ft->family_name ? ft->family_name : "sans-serif";
        return f;
    }
    FcPattern* match = match_pattern(spec, name, &f->sort_pattern);
    FcChar8* mfile = nullptr;
    int mindex = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &mindex);
    const bool has_file = FcPatternGetString(match, FC_FILE, 0, &mfile) == FcResultMatch;
    const std::string found = has_file ? reinterpret_cast<const char*>(mfile) : "";
    FcPatternDestroy(match);
    if (!has_file)
        lumarix_fail("%s: no installed font has that name", name.c_str());
    f->faces.push_back(open_face(*f, found.c_str(), nullptr, 0, mindex, name));
    return f;
}

int try_open(const char* spec, const void* data, std::size_t len, int index, ppmd_font** font, pm_status* status) {
    *font = nullptr;
    if (!data && spec == nullptr)
        return lumarix_try(status, [] { lumarix_fail("no font named"); });
    if (!data && std::strcmp(spec, "builtin") == 0) {
        lumarix_set_status(status, nullptr);
        return 0;
    }
    return lumarix_try(status, [&] { *font = open_spec(spec, data, len, index).release(); });
}

}  // namespace

int ppmd_font_support(void) { return 1; }

int ppmd_font_try_open(const char* spec, ppmd_font** font, pm_status* status) {
    return try_open(spec, nullptr, 0, 0, font, status);
}

int ppmd_font_try_open_memory(const void* data, size_t len, int index, ppmd_font** font, pm_status* status) {
    if (data == nullptr || index < 0) {
        *font = nullptr;
        return lumarix_try(status, [] { lumarix_fail("font data: nothing to read"); });
    }
    return try_open(nullptr, data, len, index, font, status);
}

ppmd_font* ppmd_font_open(const char* spec) {
    ppmd_font* font = nullptr;
    pm_status status;
    if (ppmd_font_try_open(spec, &font, &status) != 0)
        pm_error("%s", status.message);
    return font;
}

void ppmd_font_close(ppmd_font* font) { delete font; }

void font_text_draw(const draw_target& t, int x, int y, int height, int angle, const char* text,
                    const ppmd_text_style& style) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    draw_locked(f, t, x, y, height, angle, text, style);
}

void font_text_box(int height, int angle, const char* text, const ppmd_text_style& style, int* left, int* top,
                   int* right, int* bottom) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    box_locked(f, height, angle, text, style, left, top, right, bottom);
}
