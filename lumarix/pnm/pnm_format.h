// The portable-anymap formats as bytes: where the bytes come from (a stream
// read through stdio, or memory read in place), the headers of the seven
// formats (PBM P1/P4, PGM P2/P5, PPM P3/P6, PAM P7 with tuple types RGB,
// RGB_ALPHA, GRAYSCALE, GRAYSCALE_ALPHA, BLACKANDWHITE) and the tokens of the
// plain rasters, parsed for the one PNM reader (pnm_read.cpp).
//
// In a header a comment runs from '#' to the end of the line and may stand
// wherever white space may; a raw raster starts after exactly one white-space
// byte (or one comment) following the last header number. Width and height
// are 1 to 2^31-1, maxval 1 to 65535; samples above 255 are two bytes,
// big-endian, and a sample above maxval is an error. Input without a PNM
// magic number fails with the first bytes it has (pnm_not_pnm), for the
// file layer to say what it is.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "image/image_memory.h"
#include "image/raster.h"
#include "pnm/pnm.h"
#include "ppm.h"

namespace pnm {

// Raw rasters are read this many bytes at a time (whole rows where they fit):
// few enough calls into stdio, and small beside any image that needs speed.
constexpr std::size_t read_chunk = 128 * 1024;
// Plain rasters are stored this many pixels at a time.
constexpr std::size_t plain_chunk = 64 * 1024;
constexpr std::uint32_t max_dimension = 0x7fffffff;
constexpr std::uint32_t max_maxval = 65535;

// ---- Sources of bytes ----

[[noreturn]] inline void premature_end() { lumarix_fail("premature end of file"); }

[[noreturn]] inline void above_maxval() { lumarix_fail("sample value above maxval"); }

// A stream, read through stdio.
struct stream_source {
    FILE* file;
    static constexpr bool in_place = false;

    int get() { return getc_unlocked(file); }
    void unget(int c) { ungetc(c, file); }
    bool read_failed() { return std::ferror(file) != 0; }
    [[noreturn]] void ended() {
        if (read_failed())
            lumarix_fail("read error: %s", std::strerror(errno != 0 ? errno : EIO));
        premature_end();
    }
    // The next `len` bytes, copied into `buffer`.
    const unsigned char* take(unsigned char* buffer, std::size_t len) {
        if (std::fread(buffer, 1, len, file) != len)
            ended();
        return buffer;
    }
    // The next `len` bytes into `out`: a large read goes straight there.
    void read_into(unsigned char* out, std::size_t len) { take(out, len); }
    // Bytes left after the position, when the stream is a regular file; else 0.
    std::size_t bytes_left() {
        const int fd = fileno(file);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        const off_t at = ftello(file);  // counts what stdio has buffered as read
        if (at < 0 || st.st_size <= at)
            return 0;
        return static_cast<std::size_t>(st.st_size - at);
    }
};

// Bytes in memory, read in place.
struct memory_source {
    const unsigned char* at;
    const unsigned char* end;
    static constexpr bool in_place = true;

    int get() { return at < end ? *at++ : EOF; }
    void unget(int c) {
        if (c != EOF)
            --at;
    }
    bool read_failed() { return false; }
    [[noreturn]] void ended() { premature_end(); }
    const unsigned char* take(unsigned char*, std::size_t len) {
        if (static_cast<std::size_t>(end - at) < len)
            ended();
        const unsigned char* piece = at;
        at += len;
        return piece;
    }
    void read_into(unsigned char* out, std::size_t len) { std::memcpy(out, take(nullptr, len), len); }
    std::size_t bytes_left() { return static_cast<std::size_t>(end - at); }
};

inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

template <class Source>
void skip_comment(Source& in) {
    int c;
    do
        c = in.get();
    while (c != '\n' && c != EOF);
}

// The first byte that is neither white space nor part of a comment, or EOF.
template <class Source>
int skip_space(Source& in) {
    for (;;) {
        const int c = in.get();
        if (c == '#')
            skip_comment(in);
        else if (!is_space(c))
            return c;
    }
}

// ---- Headers ----

enum class sample_kind { bit, grey, colour };

struct header {
    std::uint32_t cols = 0, rows = 0, maxval = 0, depth = 0;
    sample_kind kind = sample_kind::colour;
    bool plain = false;
    int format = 0;      // the magic number's digit
    bool alpha = false;  // a PAM alpha plane, dropped
};

// A header word checked as a number from 1 to `max`. `word` is what was read,
// shortened for the message when long; `digits` tells whether it was all digits.
inline std::uint32_t check_number(const std::string& word, bool digits, std::uint64_t value, const char* what,
                           std::uint32_t max) {
    char shown[28];
    pm_printable(shown, sizeof shown, word.data(), word.size());
    if (word.empty() || !digits)
        lumarix_fail("bad %s in the header: '%s' is not a positive whole number", what, shown);
    if (value == 0 || value > max)
        lumarix_fail("%s %s out of range (1 to %u)", what, shown, max);
    return static_cast<std::uint32_t>(value);
}

// Accumulates one more byte of a header word; values saturate past any limit.
inline void take_char(std::string& word, bool& digits, std::uint64_t& value, int c) {
    if (word.size() < 28)  // enough for check_number to tell a long word by its length
        word += static_cast<char>(c);
    if (is_digit(c))
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), std::uint64_t{1} << 40);
    else
        digits = false;
}

// One number of a PBM, PGM or PPM header. The byte after it (white space, or a
// comment through its line feed) is consumed and ends it.
template <class Source>
std::uint32_t header_number(Source& in, const char* what, std::uint32_t max) {
    int c = skip_space(in);
    if (c == EOF)
        in.ended();
    std::string word;
    bool digits = true;
    std::uint64_t value = 0;
    for (; c != EOF && !is_space(c) && c != '#'; c = in.get())
        take_char(word, digits, value, c);
    if (c == '#')
        skip_comment(in);
    return check_number(word, digits, value, what, max);
}

inline std::uint32_t word_number(const std::string& text, const char* what, std::uint32_t max) {
    std::string word;
    bool digits = true;
    std::uint64_t value = 0;
    for (char c : text)
        take_char(word, digits, value, static_cast<unsigned char>(c));
    return check_number(word, digits, value, what, max);
}

struct tuple_type {
    const char* name;
    sample_kind kind;
    std::uint32_t depth;
};

// The tuple types read, with the depth each needs; alpha planes are skipped.
inline const tuple_type tuple_types[] = {
    {"RGB", sample_kind::colour, 3},           {"RGB_ALPHA", sample_kind::colour, 4},
    {"GRAYSCALE", sample_kind::grey, 1},       {"GRAYSCALE_ALPHA", sample_kind::grey, 2},
    {"BLACKANDWHITE", sample_kind::grey, 1},
};

// A PAM header after its magic number: lines of a keyword and a value, up to ENDHDR.
template <class Source>
header read_pam_header(Source& in) {
    header h;
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    std::string tupltype;
    bool have_tupltype = false;
    for (;;) {
        std::string line;
        int c;
        while ((c = in.get()) != '\n') {
            if (c == EOF)
                in.ended();
            if (line.size() >= 256)
                lumarix_fail("bad PAM header: line too long");
            line += static_cast<char>(c);
        }
        std::size_t start = 0;
        while (start < line.size() && is_space(static_cast<unsigned char>(line[start])))
            ++start;
        if (start == line.size() || line[start] == '#')
            continue;
        std::size_t end = start;
        while (end < line.size() && !is_space(static_cast<unsigned char>(line[end])))
            ++end;
        const std::string key = line.substr(start, end - start);
        while (end < line.size() && is_space(static_cast<unsigned char>(line[end])))
            ++end;
        std::string value = line.substr(end);
        while (!value.empty() && is_space(static_cast<unsigned char>(value.back())))
            value.pop_back();
        if (key == "ENDHDR")
            break;
        if (key == "WIDTH") {
            h.cols = word_number(value, "width", max_dimension);
            have_width = true;
        } else if (key == "HEIGHT") {
            h.rows = word_number(value, "height", max_dimension);
            have_height = true;
        } else if (key == "DEPTH") {
            h.depth = word_number(value, "depth", max_maxval);
            have_depth = true;
        } else if (key == "MAXVAL") {
            h.maxval = word_number(value, "maxval", max_maxval);
            have_maxval = true;
        } else if (key == "TUPLTYPE") {
            tupltype = value;
            have_tupltype = true;
        } else {
            lumarix_fail("bad PAM header: unknown field '%.32s'", key.c_str());
        }
    }
    if (!have_width || !have_height || !have_depth || !have_maxval || !have_tupltype)
        lumarix_fail("bad PAM header: no %s line", !have_width    ? "WIDTH"
                                               : !have_height ? "HEIGHT"
                                               : !have_depth  ? "DEPTH"
                                               : !have_maxval ? "MAXVAL"
                                                              : "TUPLTYPE");
    const tuple_type* type = nullptr;
    for (const tuple_type& t : tuple_types)
        if (tupltype == t.name)
            type = &t;
    if (type == nullptr)
        lumarix_fail("unknown PAM tuple type '%.32s'", tupltype.c_str());
    if (h.depth != type->depth)
        lumarix_fail("PAM tuple type %s needs depth %u, not %u", type->name, type->depth, h.depth);
    if (std::strcmp(type->name, "BLACKANDWHITE") == 0 && h.maxval != 1)
        lumarix_fail("PAM tuple type BLACKANDWHITE needs maxval 1, not %u", h.maxval);
    h.kind = type->kind;
    h.alpha = std::strstr(type->name, "_ALPHA") != nullptr;
    return h;
}

template <class Source>
[[noreturn]] void not_pnm(Source& in, const int* first, int count) {
    pnm_not_pnm e;
    e.message = "bad magic number: not a PPM, PGM, PBM or PAM image";
    for (int i = 0; i < count && first[i] != EOF; ++i)
        e.bytes[e.len++] = static_cast<unsigned char>(first[i]);
    if (e.len == static_cast<std::size_t>(count))
        for (int c; e.len < sizeof e.bytes && (c = in.get()) != EOF;)
            e.bytes[e.len++] = static_cast<unsigned char>(c);
    throw e;
}

template <class Source>
header read_header(Source& in) {
    const int p = in.get();
    if (p == EOF) {
        if (in.read_failed())
            in.ended();
        lumarix_fail("empty input: no image");
    }
    const int n = in.get();
    const int after = in.get();
    if (p == 'P' && n >= '1' && n <= '7' && after == EOF)
        in.ended();
    if (p != 'P' || n < '1' || n > '7' || !(is_space(after) || (after == '#' && n != '7'))) {
        const int first[] = {p, n, after};
        not_pnm(in, first, 3);
    }
    if (after == '#')
        skip_comment(in);
    header h;
    if (n == '7')
        h = read_pam_header(in);
    else {
        h.plain = n <= '3';
        h.kind = (n == '1' || n == '4') ? sample_kind::bit : (n == '2' || n == '5') ? sample_kind::grey : sample_kind::colour;
        h.depth = h.kind == sample_kind::colour ? 3 : 1;
        h.cols = header_number(in, "width", max_dimension);
        h.rows = header_number(in, "height", max_dimension);
        h.maxval = h.kind == sample_kind::bit ? 1 : header_number(in, "maxval", max_maxval);
    }
    h.format = n - '0';
    return h;
}

// One sample of a plain PGM or PPM raster, in decimal.
template <class Source>
pixval plain_sample(Source& in, pixval maxval) {
    int c = skip_space(in);
    if (c == EOF)
        in.ended();
    if (!is_digit(c))
        lumarix_fail("junk in the raster: a sample is not a whole number");
    std::uint32_t v = 0;
    for (; is_digit(c); c = in.get())
        v = std::min<std::uint32_t>(v * 10 + static_cast<unsigned>(c - '0'), max_maxval + 1);
    in.unget(c);
    if (v > maxval)
        above_maxval();
    return v;
}

// One pixel of a plain PBM raster: '0' white, '1' black, white space optional.
template <class Source>
pixval plain_bit(Source& in) {
    const int c = skip_space(in);
    if (c == EOF)
        in.ended();
    if (c != '0' && c != '1')
        lumarix_fail("junk in the raster: a PBM pixel is not 0 or 1");
    return c == '0' ? 1 : 0;
}

// The most whole rows the bytes left can hold, at the densest encoding of the
// format: 0 when that is not known.
inline std::size_t rows_that_fit(std::size_t left, const header& h) {
    if (left == 0)
        return 0;
    const std::size_t cols = h.cols;
    std::size_t fit;
    if (!h.plain) {
        const std::size_t bytes = h.maxval > 255 ? 2 : 1;
        fit = left / (h.kind == sample_kind::bit ? (cols + 7) / 8 : lumarix_mul(cols, h.depth * bytes));
    } else if (h.kind == sample_kind::bit) {
        fit = left / cols;  // a digit a pixel, white space optional
    } else {
        // Samples are a digit at least and need a separator between them.
        fit = (left + 1) / lumarix_mul(cols, 2 * h.depth);
    }
    return std::min<std::size_t>(fit, h.rows);
}

// The layout the raw raster of a header arrives in.
inline raster_layout raw_layout(const header& h) {
    const int bytes = h.maxval > 255 ? 2 : 1;
    if (h.kind == sample_kind::bit)
        return {raster_kind::bits, 1};
    switch (h.depth) {
    case 1: return {raster_kind::grey, bytes};
    case 2: return {raster_kind::grey_alpha, bytes};
    case 3: return {raster_kind::rgb, bytes};
    default: return {raster_kind::rgb_alpha, bytes};
    }
}

}  // namespace pnm
