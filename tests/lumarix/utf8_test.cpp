// UTF-8 decoding of label text: well-formed sequences decode, and every byte
// outside one stands for its Windows-1252 character. A table of byte strings, a
// round trip through every scalar value, and random bytes against a slow
// decoder that works the other way round (it tries each length and checks the
// result by encoding it again).

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"
#include "base/utf8.h"

namespace {

// Windows-1252 from 0x80 to 0x9F, written as the characters themselves; the
// five bytes the code page leaves out stay as they are.
const std::u32string windows_1252 =
    U"\u20AC\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";

char32_t single_byte(unsigned char b) { return b >= 0x80 && b < 0xA0 ? windows_1252[b - 0x80] : b; }

std::vector<char32_t> decode(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < s.size();)
        out.push_back(utf8_next(s, at));
    return out;
}

TEST(Utf8, TableOfByteStrings) {
    struct row {
        const char* what;
        std::string bytes;
        std::vector<char32_t> chars;
    };
    const row rows[] = {
        {"ASCII", "Ab 1~", {'A', 'b', ' ', '1', '~'}},
        {"two bytes", "J\xC3\xB6rg", {'J', 0xF6, 'r', 'g'}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9D\x84\x9E", {0x1D11E}},
        {"smallest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", {0x80, 0x800, 0x10000}},
        {"largest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {0x7FF, 0xFFFF, 0x10FFFF}},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
        {"stray continuation bytes", "a\x80\xBF" "b", {'a', U'€', 0xBF, 'b'}},
        {"overlong two bytes", "\xC0\xAF\xC1\xBF", {0xC0, 0xAF, 0xC1, 0xBF}},
        {"overlong three bytes", "\xE0\x9F\xBF", {0xE0, U'Ÿ', 0xBF}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {0xF0, 0x8F, 0xBF, 0xBF}},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", {0xED, 0xA0, U'€', 0xED, 0xBF, 0xBF}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xF4, 0x90, U'€', U'€'}},
        {"lead bytes that never start one", "\xF5\x80\xFE\xFF", {0xF5, U'€', 0xFE, 0xFF}},
        {"cut short by the end", "x\xE2\x82", {'x', 0xE2, U'‚'}},
        {"cut short by the end, four", "\xF0\x9F\x98", {0xF0, U'Ÿ', U'˜'}},
        {"cut short by another lead", "\xE2\xC3\xA9", {0xE2, 0xE9}},
        {"cut short by ASCII", "\xC3" "a", {0xC3, 'a'}},
        {"Latin-1 text", "Gr\xF6\xDF" "e \xE9t\xE9", {'G', 'r', 0xF6, 0xDF, 'e', ' ', 0xE9, 't', 0xE9}},
        {"Latin-1 pair that is well formed", "\xC3\xA9", {0xE9}},
        {"Windows-1252 quotes, dash, ellipsis, euro, trade mark",
         "\x93Hi\x94 \x96 \x85\x80\x99", {U'“', 'H', 'i', U'”', ' ', U'–', ' ', U'…', U'€', U'™'}},
        {"undefined in Windows-1252", "\x81\x8D\x8F\x90\x9D", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
        {"the C1 controls as UTF-8", "\xC2\x80\xC2\x9F", {0x80, 0x9F}},
        {"control characters", "\t\x01\x7F", {'\t', 1, 0x7F}},
    };
    for (const row& r : rows)
        EXPECT_EQ(decode(r.bytes), r.chars) << r.what;
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string s = utf8_encode(c);
        std::size_t at = 0;
        const char32_t got = utf8_next(s, at);
        ASSERT_EQ(got, c);
        ASSERT_EQ(at, s.size());
    }
}

// The character at s[at] if a well-formed sequence of exactly n bytes starts
// there, found by reading the bit patterns and encoding the value again.
std::optional<char32_t> sequence_of(const std::string& s, std::size_t at, int n) {
    if (s.size() - at < static_cast<std::size_t>(n))
        return std::nullopt;
    const auto b = [&](int k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned lead_bits[] = {0, 0, 0xC0, 0xE0, 0xF0};
    const unsigned lead_mask[] = {0, 0, 0xE0, 0xF0, 0xF8};
    if ((b(0) & lead_mask[n]) != lead_bits[n])
        return std::nullopt;
    char32_t c = b(0) & ~lead_mask[n] & 0xFF;
    for (int k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return std::nullopt;
        c = c << 6 | (b(k) & 0x3F);
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || utf8_encode(c) != s.substr(at, n))
        return std::nullopt;
    return c;
}

TEST(Utf8, RandomBytesMatchASlowDecoder) {
    std::mt19937 rng(11);
    // Mostly bytes that start or continue sequences, so that every class shows up.
    const unsigned char interesting[] = {0x00, 'a', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                         0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0,
                                         0xF4, 0xF5, 0xFF};
    std::uniform_int_distribution<int> length(1, 12), pick(0, sizeof interesting - 1),
        any(0, 255), coin(0, 3);
    for (int n = 0; n < 20000; ++n) {
        std::string s(length(rng), ' ');
        for (char& ch : s)
            ch = static_cast<char>(coin(rng) ? interesting[pick(rng)] : any(rng));
        std::vector<char32_t> want;
        for (std::size_t at = 0; at < s.size();) {
            std::optional<char32_t> c;
            int used = 1;
            for (int k = 2; k <= 4 && !c; ++k)
                if ((c = sequence_of(s, at, k)))
                    used = k;
            want.push_back(c ? *c : single_byte(static_cast<unsigned char>(s[at])));
            at += used;
        }
        ASSERT_EQ(decode(s), want);
    }
}

}  // namespace
