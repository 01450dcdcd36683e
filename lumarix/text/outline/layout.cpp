// Laying out a text in an outline font: bidirectional order (FriBidi),
// scripts and shaping (HarfBuzz), faces for every character (open.cpp's
// fallback), and the stroke font's glyphs where no face has one. The result
// is in capital heights (the primary face's cap height is 1; every face is
// scaled to the primary face's em):
//   1. the UTF-8 text becomes code points, each assigned the first face that
//      has it (marks and joiners stay with the face before them), else the
//      stroke font, whose replacement box stands for anything it lacks; an
//      emoji (by default or by variation selector 16) takes the first colour
//      face that has it, a character before selector 15 the first text face
//      (as does an emoji drawn as text, which takes a colour face only where
//      no text face has it);
//   2. FriBidi gives each code point its embedding level, HarfBuzz its script;
//   3. runs of one level, script and face are shaped by HarfBuzz, with the
//      whole text as context, so Arabic joins across a change of face;
//   4. the runs are put in visual order (the bidirectional rule L2) and placed
//      one after another from the origin; a tab goes on to the next stop of
//      eight spaces.
// The top and bottom are the tallest ascender and the deepest descender of
// the faces used, so captions in one font keep one height whatever their
// letters. A font keeps its last layouts by text.
//
// A base character keeps at most mark_limit combining marks after it; the
// rest are dropped before shaping, as no face stacks that many legibly and
// shaping a long run of them costs time far past its length.
//
// The layout of a text's beginning is often the beginning of the text's own
// layout: where every level is left to right, the cut falls inside a run (or
// between runs that shape nothing) far enough from any shaped run's end for
// its context, and HarfBuzz says the glyph at the cut is safe to break at,
// the glyphs before it, their places and the advance up to it are exactly
// what laying out the beginning alone gives. A line breaker measures its
// candidate lines from one layout that way (lay_out_cuts).

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "text/outline/outline.h"

using namespace outline;

namespace {

// Layouts kept, by text.
constexpr std::size_t layout_cache_limit = 64;
// Combining marks kept after one base character (a browser shows about as
// many); the most any script stacks in real text is far fewer.
constexpr int mark_limit = 32;
// The characters of context HarfBuzz looks at past each end of a run it
// shapes (its buffer keeps this many).
constexpr std::size_t shaping_context = 5;

bool is_mark(char32_t c) {
    const hb_unicode_general_category_t gc = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool is_mark_or_joiner(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           is_mark(c);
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

// Where the caller of lay_out_cuts asked for cuts, as code points of the
// text (marks past the limit dropped): `codes` of them, and whether the cut
// falls between two characters (else it is measured on its own).
struct cut_at {
    std::size_t codes;
    bool boundary;
};

// The layout of `s`; with `ends` (byte offsets, ascending), also each cut's
// place in it.
text_layout lay_out(ppmd_font& f, std::string_view s, bool plain_emoji, std::span<const std::size_t> ends = {},
                    std::vector<layout_cut>* cuts = nullptr) {
    std::vector<FriBidiChar> codes;
    std::vector<cut_at> at_cut;
    std::size_t next_end = 0;
    int marks = 0;
    for (std::size_t at = 0; at < s.size();) {
        for (; next_end < ends.size() && ends[next_end] <= at; ++next_end)
            at_cut.push_back({codes.size(), ends[next_end] == at});
        const char32_t c = utf8_next(s, at);
        marks = codes.empty() || !is_mark(c) ? 0 : marks + 1;
        if (marks <= mark_limit)
            codes.push_back(c);
    }
    for (; next_end < ends.size(); ++next_end)
        at_cut.push_back({codes.size(), ends[next_end] == s.size()});
    const std::size_t n = codes.size();
    text_layout out;
    const face_info& primary = *f.faces[0];
    const double k0 = unit_scale(f, 0);
    out.top = -primary.ascender * k0;
    out.bottom = -primary.descender * k0;
    if (n == 0) {
        if (cuts)
            cuts->assign(ends.size(), layout_cut{0, 0, out.top, out.bottom, true});
        return out;
    }

    std::vector<int> face(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = codes[i];
        if (c == U'\t')
            face[i] = tab_face;
        else if (is_control(c))
            face[i] = -1;
        else if (i > 0 && face[i - 1] >= 0 && is_mark_or_joiner(c) &&
                 (face_has(*f.faces[static_cast<std::size_t>(face[i - 1])], c) ||
                  (is_ignorable(c) && colour_kind(*f.faces[static_cast<std::size_t>(face[i - 1])]))))
            face[i] = face[i - 1];  // a colour face's sequence stays whole though it lacks a selector
        else {
            // Emoji drawn as text take a text face's glyph where one has it.
            presentation want = presentation_of(c, i + 1 < n ? codes[i + 1] : 0);
            if (plain_emoji && want == presentation::colour)
                want = presentation::text;
            face[i] = face_for(f, c, want);
        }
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
    std::size_t first_strong = n;
    for (std::size_t i = 0; i < n; ++i) {
        const hb_script_t sc = hb_unicode_script(uf, codes[i]);
        const bool weak = sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INHERITED || sc == HB_SCRIPT_UNKNOWN;
        script[i] = weak ? last : sc;
        if (!weak) {
            if (last == HB_SCRIPT_INVALID) {
                for (std::size_t j = 0; j < i; ++j)
                    script[j] = sc;
                first_strong = i;
            }
            last = sc;
        }
    }
    if (last == HB_SCRIPT_INVALID)
        std::fill(script.begin(), script.end(), HB_SCRIPT_COMMON);

    struct run {
        std::size_t start, end;
        int level;
        std::size_t glyph = 0;  // its first glyph, and the pen and slot there
        double pen = 0;
        std::uint32_t slot = 0;
    };
    std::vector<run> runs;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && levels[j] == levels[i] && face[j] == face[i] && script[j] == script[i] &&
               face[i] != tab_face)
            ++j;
        runs.push_back({i, j, levels[i], 0, 0, 0});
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
    std::uint32_t slot = 0;  // the next cluster's
    const stroke_glyph_extent space = stroke_glyph_measure(U' ');
    const FT_UInt space_glyph = f.stroke_text ? 0 : FT_Get_Char_Index(primary.ft, ' ');
    const double space_width =
        space_glyph ? hb_font_get_glyph_h_advance(primary.hb, space_glyph) * k0 : space.advance;
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> hold(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_t* buf = hold.get();
    // For the cuts: each glyph's character and whether HarfBuzz may break
    // before it, and the pen before it.
    struct glyph_cut {
        std::size_t code;
        bool breaks;
        double pen;
    };
    std::vector<glyph_cut> glyph_cuts;
    const auto note = [&](std::size_t code, bool breaks, double at) {
        if (cuts)
            glyph_cuts.push_back({code, breaks, at});
    };
    for (run& r : runs) {
        r.glyph = out.glyphs.size();
        r.pen = pen;
        r.slot = slot;
        if (r.end <= r.start)
            continue;
        if (face[r.start] == tab_face) {
            const double stop = 8 * space_width;
            for (std::size_t i = r.start; i < r.end; ++i) {
                pen = (std::floor(pen / stop + 1e-9) + 1) * stop;
                ++slot;
            }
            continue;
        }
        if (face[r.start] < 0) {
            const bool rtl = r.level % 2;
            for (std::size_t q = 0; q < r.end - r.start; ++q) {
                const std::size_t i = rtl ? r.end - 1 - q : r.start + q;
                note(i, true, pen);
                out.glyphs.push_back({-1, codes[i], pen, 0, slot++});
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
            note(info[g].cluster, !(hb_glyph_info_get_glyph_flags(&info[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK), pen);
            // A cluster's glyphs (a base and its marks, a ligature's parts) move as one.
            if (g > 0 && info[g].cluster == info[g - 1].cluster)
                --slot;
            out.glyphs.push_back({fi, info[g].codepoint, pen + pos[g].x_offset * k, -pos[g].y_offset * k, slot++});
            pen += pos[g].x_advance * k;
        }
    }
    out.advance = pen;
    out.slots = slot;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) {
            const double k = unit_scale(f, static_cast<int>(i));
            out.top = std::min(out.top, -f.faces[i]->ascender * k);
            out.bottom = std::max(out.bottom, -f.faces[i]->descender * k);
        }
    if (cuts == nullptr)
        return out;

    // Each cut: where its own layout would be the beginning of this one.
    cuts->clear();
    const bool left_to_right = std::all_of(levels.begin(), levels.end(), [](FriBidiLevel v) { return v == 0; });
    double top = -primary.ascender * k0, bottom = -primary.descender * k0;  // the faces before the cut
    std::size_t ri = 0, counted = 0;
    for (const cut_at& c : at_cut) {
        const std::size_t p = c.codes;
        if (p == 0 || p == n) {
            cuts->push_back(p == 0 ? layout_cut{0, 0, top, bottom, c.boundary, 0}
                                   : layout_cut{out.glyphs.size(), out.advance, out.top, out.bottom, c.boundary,
                                                out.slots});
            continue;
        }
        // Right-to-left text is reordered by line, and characters before the
        // first of a script take its script: the beginning alone differs.
        if (!left_to_right || !c.boundary || (first_strong < n && first_strong >= p)) {
            cuts->push_back({0, 0, 0, 0, false});
            continue;
        }
        while (runs[ri].end < p)
            ++ri;
        for (; counted <= ri; ++counted)
            if (const int fi = face[runs[counted].start]; fi >= 0) {
                const double k = unit_scale(f, fi);
                top = std::min(top, -f.faces[static_cast<std::size_t>(fi)]->ascender * k);
                bottom = std::max(bottom, -f.faces[static_cast<std::size_t>(fi)]->descender * k);
            }
        // A shaped run that ends near the cut saw the characters after it.
        bool safe = true;
        for (std::size_t q = ri + 1; q-- > 0 && runs[q].end + shaping_context > p;)
            if (runs[q].end <= p && face[runs[q].start] >= 0)
                safe = false;
        const run& r = runs[ri];
        const std::size_t run_end = ri + 1 < runs.size() ? runs[ri + 1].glyph : out.glyphs.size();
        std::size_t g = run_end;
        double advance = ri + 1 < runs.size() ? runs[ri + 1].pen : out.advance;
        std::uint32_t slots = ri + 1 < runs.size() ? runs[ri + 1].slot : out.slots;
        if (r.end > p) {
            if (face[r.start] < 0) {
                g = r.glyph + (p - r.start);  // one glyph a character
            } else {
                const auto first = glyph_cuts.begin() + static_cast<std::ptrdiff_t>(r.glyph);
                const auto last = glyph_cuts.begin() + static_cast<std::ptrdiff_t>(run_end);
                g = static_cast<std::size_t>(
                    std::lower_bound(first, last, p, [](const glyph_cut& gc, std::size_t v) { return gc.code < v; }) -
                    glyph_cuts.begin());
                safe = safe && g < run_end && glyph_cuts[g].code == p && glyph_cuts[g].breaks;
            }
            if (g < run_end) {
                advance = glyph_cuts[g].pen;
                slots = out.glyphs[g].slot;
            }
        }
        cuts->push_back({g, advance, top, bottom, safe, slots});
    }
    return out;
}

}  // namespace

text_layout outline::lay_out_cuts(ppmd_font& f, std::string_view text, bool plain_emoji,
                                   std::span<const std::size_t> ends, std::vector<layout_cut>* cuts) {
    return lay_out(f, text, plain_emoji, ends, cuts);
}

const text_layout& outline::layout_of(ppmd_font& f, const char* text, bool plain_emoji) {
    // Kept by the text after a byte for the emoji's kind of face.
    std::string key(1, plain_emoji ? 't' : 'c');
    key += text;
    for (auto it = f.layouts.begin(); it != f.layouts.end(); ++it)
        if (it->first == key) {
            f.layouts.splice(f.layouts.begin(), f.layouts, it);
            return f.layouts.front().second;
        }
    text_layout l = lay_out(f, text, plain_emoji);
    if (f.layouts.size() >= layout_cache_limit)
        f.layouts.pop_back();
    f.layouts.emplace_front(std::move(key), std::move(l));
    return f.layouts.front().second;
}
