// Laying out a text in an outline font: bidirectional order (FriBidi),
// scripts and shaping (HarfBuzz), faces for every character (open.cpp's
// fallback), and the stroke font's glyphs where no face has one. The result
// is in capital heights (the primary face's cap height is 1; every face is
// scaled to the primary face's em):
//   1. the UTF-8 text becomes code points, each assigned the first face that
//      has it (marks and joiners stay with the face before them), else the
//      stroke font, whose replacement box stands for anything it lacks;
//   2. FriBidi gives each code point its embedding level, HarfBuzz its script;
//   3. runs of one level, script and face are shaped by HarfBuzz, with the
//      whole text as context, so Arabic joins across a change of face;
//   4. the runs are put in visual order (the bidirectional rule L2) and placed
//      one after another from the origin; a tab goes on to the next stop of
//      eight spaces.
// The top and bottom are the tallest ascender and the deepest descender of
// the faces used, so captions in one font keep one height whatever their
// letters. A font keeps its last layouts by text.

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "text/outline/outline.h"

using namespace outline;

namespace {

// Layouts kept, by text.
constexpr std::size_t layout_cache_limit = 64;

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

}  // namespace

const text_layout& outline::layout_of(ppmd_font& f, const char* text) {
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
