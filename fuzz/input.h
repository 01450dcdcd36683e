// Taking typed values off the front of a fuzz input. Every take succeeds: an
// exhausted input yields zeros, so each byte string maps to exactly one case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct fuzz_input {
    const std::uint8_t* data;
    std::size_t size;
};

inline std::uint8_t take_u8(fuzz_input& in) {
    if (in.size == 0)
        return 0;
    --in.size;
    return *in.data++;
}

inline std::uint32_t take_u32(fuzz_input& in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | take_u8(in);
    return v;
}

// Mostly small numbers, sometimes the ends of the 32-bit range, sometimes any:
// the interesting coordinates sit near the image and near the limits.
inline int take_coord(fuzz_input& in) {
    const std::uint8_t kind = take_u8(in);
    switch (kind % 4) {
    case 0: return static_cast<int>(static_cast<std::int8_t>(take_u8(in)));
    case 1: return kind & 4 ? INT32_MAX - take_u8(in) : INT32_MIN + take_u8(in);
    default: return static_cast<int>(take_u32(in));
    }
}

// A zero-terminated string of at most `max` bytes, ending at the first zero byte.
inline std::string take_string(fuzz_input& in, std::size_t max) {
    std::size_t n = 0;
    while (n < in.size && n < max && in.data[n] != 0)
        ++n;
    std::string s(reinterpret_cast<const char*>(in.data), n);
    const std::size_t used = n < in.size ? n + 1 : n;  // the terminator too
    in.data += used;
    in.size -= used;
    return s;
}
