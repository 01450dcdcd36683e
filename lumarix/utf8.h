// UTF-8 decoding for the text drawing, one character at a time. Text is read
// as UTF-8 where it is well formed; any byte that does not begin or continue a
// well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short) stands for the
// Latin-1 character of its own value, so Latin-1 text reads right as well.
#pragma once

#include <cstddef>
#include <string_view>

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
        return b0;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(at + k);
        if (b < low || b > high) {
            ++at;
            return b0;
        }
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (b & 0x3F);
    }
    at += length;
    return code;
}
