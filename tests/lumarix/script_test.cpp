// Text beyond ASCII: every character the font covers has a glyph of its own
// whose ink stays inside its measured box; accented letters are their base
// letter plus a mark clear of it; anything else is one replacement box per
// character; tabs go to stops eight spaces apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "draw_ref.h"
#include "ppmd.h"
#include "testutil.h"

namespace {

struct box {
    int left, top, right, bottom;
    bool operator==(const box&) const = default;
};

box measure(int height, int angle, const std::string& text) {
    box b;
    ppmd_text_box(height, angle, text.c_str(), &b.left, &b.top, &b.right, &b.bottom);
    return b;
}

point_set ink_of(int cols, int rows, int x, int y, int height, int angle, const std::string& text) {
    canvas c(cols, rows);
    ppmd_text(c.px, cols, rows, 255, x, y, height, angle, text.c_str(), nullptr, &ink);
    return c.marked();
}

std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// What the font promises to cover.
std::vector<char32_t> covered() {
    std::vector<char32_t> v;
    const auto run = [&](char32_t a, char32_t b) {
        for (char32_t c = a; c <= b; ++c)
            v.push_back(c);
    };
    run(0x20, 0x7E);      // Basic Latin
    run(0xA0, 0xFF);      // Latin-1 Supplement
    run(0x100, 0x17F);    // Latin Extended-A
    run(0x218, 0x21B);    // Romanian comma below
    run(0x391, 0x3A1);    // Greek capitals
    run(0x3A3, 0x3A9);
    run(0x3B1, 0x3C9);    // Greek small letters with the final sigma
    for (char32_t c : {0x386, 0x388, 0x389, 0x38A, 0x38C, 0x38E, 0x38F, 0x390, 0x3AA, 0x3AB, 0x3AC,
                       0x3AD, 0x3AE, 0x3AF, 0x3B0, 0x3CA, 0x3CB, 0x3CC, 0x3CD, 0x3CE})
        v.push_back(c);   // tonos and dialytika
    run(0x400, 0x45F);    // Cyrillic
    for (char32_t c : U"ҐґҒғҖҗҚқҢңҮүҰұҺһӘәӨө")   // Ukrainian, Kazakh, Tatar, Bashkir, Uzbek
        if (c != 0)
            v.push_back(c);
    for (char32_t c : U"ƒˆ˜‐‑–—‘’‚“”„†‡•…‰′″‹›€™№−←↑→↓≤≥≠≈∞")
        if (c != 0)
            v.push_back(c);
    return v;
}

TEST(Scripts, EveryCoveredCharacterHasItsOwnGlyph) {
    const point_set replacement = ink_of(80, 80, 20, 55, 30, 0, "\x7f");
    const box replacement_box = measure(30, 0, "\x7f");
    for (char32_t c : covered()) {
        const std::string s = utf8_encode(c);
        const point_set p = ink_of(80, 80, 20, 55, 30, 0, s);
        if (c == 0x20 || c == 0xA0) {   // spaces, the no-break one as wide as the other
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(measure(30, 0, s), measure(30, 0, " ")) << hex(c);
        } else if (c == 0xAD) {         // the soft hyphen: nothing at all
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(measure(30, 0, "a" + s + "b"), measure(30, 0, "ab"));
        } else {
            EXPECT_FALSE(p.empty()) << hex(c);
            EXPECT_FALSE(p == replacement && measure(30, 0, s) == replacement_box) << hex(c);
        }
    }
}

TEST(Scripts, InkStaysInsideTheMeasuredBox) {
    struct setting {
        int height, angle;
    };
    for (const setting st : {setting{41, 0}, setting{23, 37}, setting{-17, 200}, setting{9, 90}}) {
        for (char32_t c : covered()) {
            // Each glyph between two letters, so the box is measured mid-text too.
            std::string text = "H";
            text += utf8_encode(c);
            text += 'j';
            const box b = measure(st.height, st.angle, text);
            // Points straight from the drawing procedure: no image to scan.
            recorded r;
            ppmd_text(nullptr, 200, 200, 255, 100, 100, st.height, st.angle, text.c_str(), record_point, &r);
            ASSERT_FALSE(r.points.empty());
            for (const auto& [x, y] : r.points)
                ASSERT_TRUE(x >= 100 + b.left && x <= 100 + b.right && y >= 100 + b.top &&
                            y <= 100 + b.bottom)
                    << hex(c) << " height " << st.height << " angle " << st.angle;
        }
    }
}

TEST(Scripts, AnythingElseIsOneBoxPerCharacter) {
    const std::string box_text = "a\x7f" "b";
    // Controls of both sets, unassigned and uncovered characters, one to four bytes each
    // (an emoji is not one: the colour font draws it, emoji_test).
    // The five bytes Windows-1252 leaves undefined stay control characters.
    for (const char* other : {"\x01", "\xc2\x80", "\xc2\x9f", "\xcd\xb0", "\xe4\xb8\x80",
                              "\xef\xbf\xbd", "\xf0\x9d\x84\x9e", "\xf4\x8f\xbf\xbf", "\x81",
                              "\x8d", "\x8f", "\x90", "\x9d"}) {
        const std::string text = std::string("a") + other + "b";
        EXPECT_EQ(measure(21, 0, text), measure(21, 0, box_text)) << text;
        EXPECT_EQ(ink_of(90, 40, 5, 30, 21, 0, text), ink_of(90, 40, 5, 30, 21, 0, box_text)) << text;
    }
}

TEST(Scripts, SingleBytesDrawTheirWindows1252Characters) {
    const struct {
        const char* latin1;
        const char* utf8;
    } rows[] = {
        {"J\xF6rg", "Jörg"},
        {"Gr\xF6\xDF" "e", "Größe"},
        {"fa\xE7" "ade na\xEF" "ve", "façade naïve"},
        {"\xA9 \xB0" "C \xB1" "1", "© °C ±1"},
        {"\x93Quoted\x94 \x96 \x85 \x80" "5 \x99", "“Quoted” – … €5 ™"},
        {"\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x95\x97\x98\x9A\x9B\x9C\x9E\x9F",
         "‚ƒ„†‡ˆ‰Š‹ŒŽ‘’•—˜š›œžŸ"},
        // A cut sequence: its lead byte is a letter, its continuation the low quote.
        {"x\xE2\x82", "xâ‚"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ink_of(200, 40, 5, 30, 21, 0, r.latin1), ink_of(200, 40, 5, 30, 21, 0, r.utf8)) << r.utf8;
        EXPECT_EQ(measure(21, 0, r.latin1), measure(21, 0, r.utf8)) << r.utf8;
    }
}

TEST(Scripts, LettersThatLookAlikeKeepShapesOfTheirOwn) {
    // Each letter against the ones it could be taken for: its ink differs.
    const struct {
        const char* letter;
        const char* others;
    } rows[] = {
        {"Ґ", "ГҒТ"}, {"ґ", "гғт"}, {"Ғ", "ГҐF"}, {"ғ", "гґf"}, {"Қ", "КЌ"}, {"қ", "кќ"},
        {"Ң", "НЦ"}, {"ң", "нц"}, {"Ү", "УҰ"}, {"ү", "уұγ"}, {"Ұ", "ҮУ¥"}, {"ұ", "үу"},
        {"Һ", "һЧ"}, {"һ", "ЋћЧ"}, {"Ә", "ЭәЄ"}, {"ә", "эеє"}, {"Ө", "ОөQ"}, {"ө", "оθ"},
        {"Җ", "ЖЦ"}, {"җ", "жЖ"}, {"-", "–−"}, {"–", "−—"},
    };
    for (const auto& r : rows) {
        const point_set own = ink_of(120, 80, 20, 50, 30, 0, r.letter);
        for (std::size_t at = 0; r.others[at] != '\0';) {
            const unsigned char lead = r.others[at];
            const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
            const std::string other(r.others + at, len);
            at += len;
            EXPECT_NE(ink_of(120, 80, 20, 50, 30, 0, other), own) << r.letter << " vs " << other;
        }
    }
    // The hyphen is about half the minus; the en dash and the minus keep theirs.
    const auto width = [](const char* s) {
        const point_set p = ink_of(200, 60, 20, 40, 42, 0, s);
        long long lo = LLONG_MAX, hi = LLONG_MIN;
        for (const auto& [x, y] : p) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        return hi - lo;
    };
    EXPECT_EQ(width("−"), 36);
    EXPECT_EQ(width("–"), 40);
    EXPECT_EQ(width("-"), 16);
}

bool touches(const point_set& a, const point_set& b) {
    for (const auto& [x, y] : a)
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                if (b.count({x + dx, y + dy}))
                    return true;
    return false;
}

TEST(Scripts, AccentedLettersAreTheirBaseAndAClearMark) {
    enum where { above, below, beside };
    const struct {
        const char* letter;
        const char* base;
        where mark;
    } rows[] = {
        {"é", "e", above}, {"È", "E", above}, {"ê", "e", above}, {"Ř", "R", above},
        {"ă", "a", above}, {"Ü", "U", above}, {"ñ", "n", above}, {"Å", "A", above},
        {"ā", "a", above}, {"Ż", "Z", above}, {"ő", "o", above}, {"í", "ı", above},
        {"ĵ", "ȷ", above}, {"ї", "ı", above}, {"Ё", "Е", above}, {"й", "и", above},
        {"ά", "α", above}, {"ΰ", "υ", above}, {"ģ", "g", above}, {"Ĺ", "L", above},
        {"ç", "c", below}, {"Ş", "S", below}, {"ą", "a", below}, {"Ę", "E", below},
        {"ș", "s", below}, {"Ț", "T", below}, {"ķ", "k", below},
        {"ď", "d", beside}, {"Ľ", "L", beside}, {"Ά", "Α", beside},
    };
    // Three pixels a font unit: the two units of air between mark and base show.
    constexpr int size = 63, x = 60, y = 150;
    for (const auto& r : rows) {
        // A mark may widen the cell, moving the base along: find where it stands.
        const point_set letter = ink_of(240, 240, x, y, size, 0, r.letter);
        point_set base;
        for (int shift = 0; shift <= 30 && base.empty(); ++shift) {
            base = ink_of(240, 240, x + shift, y, size, 0, r.base);
            if (!std::includes(letter.begin(), letter.end(), base.begin(), base.end()))
                base.clear();
        }
        ASSERT_FALSE(base.empty()) << r.letter << ": the whole base is not in it";
        point_set mark;
        std::set_difference(letter.begin(), letter.end(), base.begin(), base.end(),
                            std::inserter(mark, mark.end()));
        ASSERT_FALSE(mark.empty()) << r.letter;
        EXPECT_FALSE(touches(mark, base)) << r.letter;

        long long btop = LLONG_MAX, bbottom = LLONG_MIN, mtop = LLONG_MAX, mbottom = LLONG_MIN;
        for (const auto& p : base) {
            btop = std::min(btop, p.second);
            bbottom = std::max(bbottom, p.second);
        }
        for (const auto& p : mark) {
            mtop = std::min(mtop, p.second);
            mbottom = std::max(mbottom, p.second);
        }
        if (r.mark == above) {
            EXPECT_LT(mbottom, std::min(btop, static_cast<long long>(y))) << r.letter;
        } else if (r.mark == below) {
            EXPECT_GT(mtop, y) << r.letter;
        }
    }
}

TEST(Scripts, MarksAboveAreCentredOnTheBaseAndDotsGoUnderThem) {
    constexpr int size = 63, x = 60, y = 150;
    for (const char* pair : {"éeÉE", "ôoÔO", "üuÜU", "ňnŇN", "ĝgĜG", "ŷyŶY", "íıÍI", "ĵȷĴJ"}) {
        // Pairs of (accented, base): the mark's middle within a font unit and
        // a half of the middle of the base's ink above its baseline.
        std::vector<std::string> chars;
        for (std::size_t at = 0; pair[at];) {
            std::size_t len = (static_cast<unsigned char>(pair[at]) < 0x80) ? 1 : 2;
            chars.emplace_back(pair + at, len);
            at += len;
        }
        for (std::size_t k = 0; k + 1 < chars.size(); k += 2) {
            const point_set letter = ink_of(240, 240, x, y, size, 0, chars[k]);
            const point_set base = ink_of(240, 240, x, y, size, 0, chars[k + 1]);
            long long mx0 = LLONG_MAX, mx1 = LLONG_MIN, bx0 = LLONG_MAX, bx1 = LLONG_MIN;
            for (const auto& p : letter)
                if (!base.count(p)) {
                    mx0 = std::min(mx0, p.first);
                    mx1 = std::max(mx1, p.first);
                }
            for (const auto& p : base)
                if (p.second <= y) {
                    bx0 = std::min(bx0, p.first);
                    bx1 = std::max(bx1, p.first);
                }
            EXPECT_LE(std::abs((mx0 + mx1) - (bx0 + bx1)), 3 * size / 21) << chars[k];
        }
    }
    // i and j lose their dot under a mark: what a mark adds to them is the same
    // mark, moved, as it adds to a letter without a dot.
    const auto mark_of = [&](const char* letter, const char* base) {
        const point_set l = ink_of(240, 240, x, y, size, 0, letter);
        point_set b = ink_of(240, 240, x, y, size, 0, base);
        for (int shift = 1; shift <= 30 && !std::includes(l.begin(), l.end(), b.begin(), b.end()); ++shift)
            b = ink_of(240, 240, x + shift, y, size, 0, base);
        std::vector<std::pair<long long, long long>> m;
        std::set_difference(l.begin(), l.end(), b.begin(), b.end(), std::back_inserter(m));
        const auto origin = m.empty() ? std::pair{0LL, 0LL} : m.front();
        for (auto& p : m)
            p = {p.first - origin.first, p.second - origin.second};
        return m;
    };
    for (const auto& [dotted, base, other, other_base] :
         {std::tuple{"í", "ı", "ó", "o"}, std::tuple{"ĵ", "ȷ", "ŵ", "w"}, std::tuple{"ï", "ı", "ö", "o"},
          std::tuple{"ї", "ı", "ё", "e"}}) {
        const auto m = mark_of(dotted, base);
        ASSERT_FALSE(m.empty()) << dotted;
        EXPECT_EQ(m, mark_of(other, other_base)) << dotted;
    }
}

TEST(Scripts, TabsStopEveryEightSpaces) {
    // At size 21 a font unit is a pixel and a space 16 of them: stops every 128.
    const struct {
        const char* text;
        int right;
    } rows[] = {
        {"\t", 128}, {"a\t", 128}, {"\t\t", 256}, {"        \t", 256}, {"       \t", 128},
        {"abcdefghijkl\t", 256}, {"\tH", 128 + 22},
    };
    for (const auto& r : rows)
        EXPECT_EQ(measure(21, 0, r.text).right, r.right) << r.text;
    // What follows a tab is drawn at the stop.
    point_set shifted;
    for (const auto& [px, py] : ink_of(300, 40, 0, 30, 21, 0, "Hi"))
        shifted.insert({px + 128, py});
    const point_set h = ink_of(300, 40, 0, 30, 21, 0, "Hi");
    point_set want;
    std::set_union(h.begin(), h.end(), shifted.begin(), shifted.end(), std::inserter(want, want.end()));
    EXPECT_EQ(ink_of(300, 40, 0, 30, 21, 0, "Hi\tHi"), want);
}

TEST(Scripts, AsciiSignsHaveTheirUsualShapes) {
    // ^ and ` are marks above the small letters and ~ a wave in their middle:
    // nothing on the baseline. At size 21 the baseline is row 30, the small
    // letters reach row 16 and capitals row 9.
    const struct {
        const char* text;
        int top, bottom;  // the rows the ink must stay between
    } rows[] = {{"^", 9, 16}, {"`", 9, 16}, {"~", 16, 30}};
    for (const auto& r : rows) {
        const point_set p = ink_of(40, 40, 10, 30, 21, 0, r.text);
        ASSERT_FALSE(p.empty()) << r.text;
        for (const auto& [px, py] : p)
            EXPECT_TRUE(py >= r.top && py < r.bottom) << r.text << " at row " << py;
    }
    // | is one upright bar.
    const point_set bar = ink_of(40, 60, 10, 40, 21, 0, "|");
    EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [&](auto p) { return p.first == bar.begin()->first; }));
}

}  // namespace
