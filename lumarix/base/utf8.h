// UTF-8 decoding for the text drawing, one character at a time. Text is read
// as UTF-8 where it is well formed; any byte that does not begin or continue a
// well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short) stands for its
// Windows-1252 character, which is what 8-bit label files hold in practice:
// Latin-1 from 0xA0, and the quotes, dashes, euro and the like at 0x80 to
// 0x9F. The five bytes that code page leaves undefined stay control characters.
#pragma once

#include <cstddef>
#include <string_view>

// A byte outside well-formed UTF-8 as a character.
inline char32_t single_byte_char(unsigned char b) {
    static constexpr char16_t cp1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    return b >= 0x80 && b < 0xA0 ? cp1252[b - 0x80] : b;
}

// The character at text[at], which must be inside the text; `at` moves past
// it, by one to four bytes.
inline char32_t utf8_next(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(at);
    int length = 0;
    char32_t code = 0;
    // The second byte's range rules out overlong forms, surrogates and values
    // past U+10FFFF at once.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    }
    if (length == 0 || text.size() - at < static_cast<std::size_t>(length)) {
        ++at;
        return single_byte_char(b0);
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(at + k);
        if (b < low || b > high) {
            ++at;
            return single_byte_char(b0);
        }
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (b & 0x3F);
    }
    at += length;
    return code;
}
