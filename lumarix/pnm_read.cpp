// Reading portable-anymap images as colour, from a stream or from memory.
//
// The reader takes one image from where the input stands (the first, or the
// next of a stream after ppm_nextimage) in any of seven formats: PBM (P1 plain, P4
// raw), PGM (P2, P5), PPM (P3, P6) and PAM (P7, tuple types RGB, RGB_ALPHA,
// GRAYSCALE, GRAYSCALE_ALPHA, BLACKANDWHITE). Grey is copied to all three
// components, PBM becomes maxval 1 with black 0, alpha is dropped. In the
// header a comment runs from '#' to the end of the line and may stand wherever
// white space may; a raw raster starts after exactly one white-space byte (or
// one comment) following the last header number. Width and height are 1 to
// 2^31-1, maxval 1 to 65535; samples above 255 are two bytes, big-endian, and a
// sample above maxval is an error. A PNG, JPEG or WebP file is handed to its
// decoder (image_file.cpp) before any of this; input that is plainly another
// format (GIF, TIFF, BMP, gzip) is named in the message.
//
// Memory grows with the data actually read, never with what a header claims.
// When the bytes left are known (a regular file, a buffer), they bound the rows
// that can still arrive (at the format's densest encoding), and storage for
// that many rows, at most the header's claim, is made up front. The bytes come
// through a source: a stream read in chunks, or memory read in place. (Mapping
// a regular file and reading it in place was measured slower than reading it
// in chunks, and keeps the file's pages resident: files go through stdio.)
// The next image of a stream, if it has the same size, is read into the
// previous image's rows: frame after frame, no fresh memory is touched.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "hot_loop.h"
#include "image_file.h"
#include "image_memory.h"
#include "ppm.h"

namespace {

// Raw rasters are read this many bytes at a time (whole rows where they fit):
// few enough calls into stdio, and small beside any image that needs speed.
constexpr std::size_t read_chunk = 128 * 1024;
// Plain rasters are stored this many pixels at a time.
constexpr std::size_t plain_chunk = 64 * 1024;
constexpr std::uint32_t max_dimension = 0x7fffffff;
constexpr std::uint32_t max_maxval = 65535;

// ---- Sources of bytes ----

[[noreturn]] void premature_end() { lumarix_fail("premature end of file"); }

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
    std::size_t bytes_left() { return static_cast<std::size_t>(end - at); }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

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
std::uint32_t check_number(const std::string& word, bool digits, std::uint64_t value, const char* what,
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
void take_char(std::string& word, bool& digits, std::uint64_t& value, int c) {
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

std::uint32_t word_number(const std::string& text, const char* what, std::uint32_t max) {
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
const tuple_type tuple_types[] = {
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

// What a file that is not a PNM image most likely is, from its first bytes:
// the format's name, and a file name ending for the example in the message.
struct foreign_format {
    const char* signature;
    std::size_t len;
    std::size_t at;
    const char* name;
    const char* ending;
};

const foreign_format foreign_formats[] = {
    {"GIF87a", 6, 0, "GIF", "gif"}, {"GIF89a", 6, 0, "GIF", "gif"}, {"II*\0", 4, 0, "TIFF", "tif"},
    {"MM\0*", 4, 0, "TIFF", "tif"}, {"BM", 2, 0, "BMP", "bmp"},     {"\x1f\x8b", 2, 0, "gzip", "gz"},
};

// Fails on a magic number that is not one of ours; `first` holds the bytes read
// so far (EOF where the input ended), and a few more are read to recognise it.
template <class Source>
[[noreturn]] void not_pnm(Source& in, const int* first, int count, const std::string& name) {
    unsigned char bytes[12];
    std::size_t len = 0;
    for (int i = 0; i < count && first[i] != EOF; ++i)
        bytes[len++] = static_cast<unsigned char>(first[i]);
    if (len == static_cast<std::size_t>(count))
        for (int c; len < sizeof bytes && (c = in.get()) != EOF;)
            bytes[len++] = static_cast<unsigned char>(c);
    for (const foreign_format& f : foreign_formats) {
        if (len < f.at + f.len || std::memcmp(bytes + f.at, f.signature, f.len) != 0)
            continue;
        const std::size_t slash = name.rfind('/');
        const std::size_t dot = name.rfind('.');
        const std::string stem =
            dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1) ? name.substr(0, dot)
                                                                                                     : name;
        // A name too long to show whole gets the example with a made-up name.
        const bool unnamed = name.empty() || lumarix_short_name(name) != name;
        const std::string example = name == "standard input" ? "convert - ppm:-"
                                    : unnamed               ? std::string("convert image.") + f.ending + " image.ppm"
                                                            : "convert " + name + " " + stem + ".ppm";
        if (std::strcmp(f.name, "gzip") == 0)
            lumarix_fail("not a PNM image (it looks gzip-compressed; decompress it first, e.g. gzip -dc %s)",
                         unnamed || name == "standard input" ? "image.gz" : name.c_str());
        lumarix_fail("not a PNM image (it looks like %s; convert it first, e.g. %s)", f.name, example.c_str());
    }
    lumarix_fail("bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG or WebP image");
}

template <class Source>
header read_header(Source& in, const std::string& name) {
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
        not_pnm(in, first, 3, name);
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

// ---- Rasters ----

template <int Bytes>
pixval sample_at(const unsigned char* p) {
    if constexpr (Bytes == 1)
        return p[0];
    else
        return static_cast<pixval>(p[0]) << 8 | p[1];
}

// Widens `n` pixels of Depth samples each into `out`; returns the largest
// sample seen, so that the caller checks maxval once per piece.
template <int Bytes, int Depth, bool Grey>
[[gnu::always_inline]] inline pixval widen(const unsigned char* in, pixel* out, std::size_t n) {
    pixval top = 0;
    if constexpr (!Grey && Depth == 3) {
        // The row as the flat run of samples it is in memory, each sample
        // copied into its bytes (see the layout assertion in ppm.h).
        auto* samples = reinterpret_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < 3 * n; ++i) {
            const pixval v = sample_at<Bytes>(in + i * Bytes);
            std::memcpy(samples + i * sizeof v, &v, sizeof v);
            top = std::max(top, v);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* s = in + i * Depth * Bytes;
            for (int k = 0; k < Depth; ++k)
                top = std::max(top, sample_at<Bytes>(s + k * Bytes));
            if constexpr (Grey) {
                const pixval v = sample_at<Bytes>(s);
                out[i] = {v, v, v};
            } else {
                out[i] = {sample_at<Bytes>(s), sample_at<Bytes>(s + Bytes), sample_at<Bytes>(s + 2 * Bytes)};
            }
        }
    }
    return top;
}

// PBM bits, most significant first, 1 black: black becomes 0, white 1.
pixval widen_bits(const unsigned char* in, pixel* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const pixval v = ((in[i >> 3] >> (7 - (i & 7))) & 1u) ^ 1u;
        out[i] = {v, v, v};
    }
    return 0;
}

using widener = pixval (*)(const unsigned char*, pixel*, std::size_t);

// Each widening loop is built twice, for AVX2 and for any x86-64, and picked
// when the program starts: AVX2's wider loads and stores make the 8-bit loop
// about a third faster.
#define LUMARIX_WIDENER(name, bytes, depth, grey)                                  \
    LUMARIX_HOT_LOOP pixval name(const unsigned char* in, pixel* out, std::size_t n) { \
        return widen<bytes, depth, grey>(in, out, n);                              \
    }
LUMARIX_WIDENER(widen_grey8, 1, 1, true)
LUMARIX_WIDENER(widen_grey16, 2, 1, true)
LUMARIX_WIDENER(widen_grey_alpha8, 1, 2, true)
LUMARIX_WIDENER(widen_grey_alpha16, 2, 2, true)
LUMARIX_WIDENER(widen_rgb8, 1, 3, false)
LUMARIX_WIDENER(widen_rgb16, 2, 3, false)
LUMARIX_WIDENER(widen_rgb_alpha8, 1, 4, false)
LUMARIX_WIDENER(widen_rgb_alpha16, 2, 4, false)
#undef LUMARIX_WIDENER

widener pick_widener(const header& h) {
    const bool wide = h.maxval > 255;
    if (h.kind == sample_kind::bit)
        return widen_bits;
    switch (h.depth) {
    case 1: return wide ? widen_grey16 : widen_grey8;
    case 2: return wide ? widen_grey_alpha16 : widen_grey_alpha8;
    case 3: return wide ? widen_rgb16 : widen_rgb8;
    default: return wide ? widen_rgb_alpha16 : widen_rgb_alpha8;
    }
}

[[noreturn]] void above_maxval() { lumarix_fail("sample value above maxval"); }

// Row y of `rows` begins: storage for it is made, unless the image is reused.
void begin_row(growing_image& image, std::size_t y, std::size_t rows, std::size_t row_bytes) {
    if (image.reused)
        return;
    reserve_rows(image, y + 1, rows);
    start_row(image, y, row_bytes);
}

// Row y, able to take `bytes` of its `row_bytes`.
pixel* row_for(growing_image& image, std::size_t y, std::size_t bytes, std::size_t row_bytes) {
    return image.reused ? image.rows[y] : extend_row(image, y, bytes, row_bytes);
}

// Raw rasters: several rows a read where rows are short, pieces of a row where
// rows are long. Bytes in memory are widened where they lie.
template <class Source>
void read_raw(Source& in, const header& h, growing_image& image) {
    const widener widen_piece = pick_widener(h);
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = lumarix_mul(cols, sizeof(pixel));
    const std::size_t bytes_per_pixel = h.depth * (h.maxval > 255 ? 2 : 1);
    const std::size_t raw_row = h.kind == sample_kind::bit ? (cols + 7) / 8 : lumarix_mul(cols, bytes_per_pixel);
    // Pixels a piece of a long row holds; a multiple of 8 keeps PBM pieces whole bytes.
    const std::size_t piece = h.kind == sample_kind::bit ? read_chunk * 8 : read_chunk / bytes_per_pixel / 8 * 8;
    const bool whole_rows = raw_row <= read_chunk && row_bytes <= lumarix_wide_row;
    const std::size_t buffer_len = whole_rows ? std::min(rows, read_chunk / raw_row) * raw_row : read_chunk;
    std::unique_ptr<unsigned char[]> buffer;
    if (!Source::in_place)
        buffer.reset(new unsigned char[buffer_len]);

    std::size_t y = 0;
    while (y < rows) {
        if (whole_rows) {
            const std::size_t count = std::min(rows - y, read_chunk / raw_row);
            if (!image.reused) {
                reserve_rows(image, y + count, rows);
                for (std::size_t k = 0; k < count; ++k)
                    start_row(image, y + k, row_bytes);
            }
            const unsigned char* bytes = in.take(buffer.get(), count * raw_row);
            for (std::size_t k = 0; k < count; ++k)
                if (widen_piece(bytes + k * raw_row, image.rows[y + k], cols) > h.maxval)
                    above_maxval();
            y += count;
            continue;
        }
        begin_row(image, y, rows, row_bytes);
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            pixel* row = row_for(image, y, (x + n) * sizeof(pixel), row_bytes);
            const std::size_t len = h.kind == sample_kind::bit ? (n + 7) / 8 : n * bytes_per_pixel;
            if (widen_piece(in.take(buffer.get(), len), row + x, n) > h.maxval)
                above_maxval();
        }
        ++y;
    }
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

template <class Source>
void read_plain(Source& in, const header& h, growing_image& image) {
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = lumarix_mul(cols, sizeof(pixel));
    for (std::size_t y = 0; y < rows; ++y) {
        begin_row(image, y, rows, row_bytes);
        for (std::size_t x0 = 0; x0 < cols; x0 += plain_chunk) {
            const std::size_t end = std::min(cols, x0 + plain_chunk);
            pixel* row = row_for(image, y, end * sizeof(pixel), row_bytes);
            for (std::size_t x = x0; x < end; ++x) {
                if (h.kind == sample_kind::bit) {
                    const pixval v = plain_bit(in);
                    row[x] = {v, v, v};
                } else if (h.kind == sample_kind::grey) {
                    const pixval v = plain_sample(in, h.maxval);
                    row[x] = {v, v, v};
                } else {
                    const pixval r = plain_sample(in, h.maxval);
                    const pixval g = plain_sample(in, h.maxval);
                    row[x] = {r, g, plain_sample(in, h.maxval)};
                }
            }
        }
    }
}

// The most whole rows the bytes left can hold, at the densest encoding of the
// format: 0 when that is not known.
std::size_t rows_that_fit(std::size_t left, const header& h) {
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

// Reads one image into *pixels: into the previous image's rows when it is
// there and of the same size; otherwise the previous image (if any) is
// released first, so that one image's memory is held at a time.
template <class Source>
void read_image(Source& in, const std::string& name, pixel*** pixels, int* cols, int* rows,
                pixval* maxval, ppm_read_info* info) {
    const header h = read_header(in, name);
    growing_image image;
    if (*pixels != nullptr && h.cols == static_cast<std::uint32_t>(*cols) &&
        h.rows == static_cast<std::uint32_t>(*rows)) {
        image.rows = *pixels;
        image.reused = true;
    } else {
        pm_freearray(*pixels, *rows);
        *pixels = nullptr;
        reserve_up_front(image, rows_that_fit(in.bytes_left(), h), lumarix_mul(h.cols, sizeof(pixel)), h.rows);
    }
    if (h.plain)
        read_plain(in, h, image);
    else
        read_raw(in, h, image);
    *cols = static_cast<int>(h.cols);
    *rows = static_cast<int>(h.rows);
    *maxval = h.maxval;
    if (info != nullptr)
        *info = ppm_read_info{h.format, h.maxval, h.alpha ? 1 : 0};
    if (!image.reused)
        *pixels = image.take();
}

// Runs a read from a stream; a failure names the input when it has a name,
// and the image after the first of a stream by its number.
template <class Read>
void named(FILE* file, const std::string& name, Read&& read) {
    try {
        read();
    } catch (lumarix_error& e) {
        std::string where = lumarix_short_name(name);
        if (const unsigned long n = lumarix_stream_images(file))
            where += (where.empty() ? "image " : ": image ") + std::to_string(n);
        if (!where.empty())
            e.message = where + ": " + e.message;
        throw;
    }
}

void read_stream(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval, ppm_read_info* info) {
    const std::string name = lumarix_stream_name(file);
    named(file, name, [&] {
        errno = 0;
        if (may_be_coded(file)) {
            // Read whole; what is neither of those formats is named by the PNM reader.
            const std::vector<unsigned char> bytes = read_to_end(file);
            if (!decode_coded(bytes.data(), bytes.size(), pixels, cols, rows, maxval, info)) {
                memory_source in{bytes.data(), bytes.data() + bytes.size()};
                read_image(in, name, pixels, cols, rows, maxval, info);
            }
            return;
        }
        stream_source in{file};
        read_image(in, name, pixels, cols, rows, maxval, info);
    });
    lumarix_stream_counted(file);
}

pixel** read_stream(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info) {
    pixel** pixels = nullptr;
    read_stream(file, &pixels, cols, rows, maxval, info);
    return pixels;
}

pixel** read_memory(const void* data, std::size_t len, int* cols, int* rows, pixval* maxval,
                    ppm_read_info* info) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    memory_source in{bytes, bytes + (bytes ? len : 0)};
    pixel** pixels = nullptr;
    if (decode_coded(in.at, static_cast<std::size_t>(in.end - in.at), &pixels, cols, rows, maxval, info))
        return pixels;
    read_image(in, std::string(), &pixels, cols, rows, maxval, info);
    return pixels;
}

int next_image(FILE* file) {
    int more = 0;
    named(file, lumarix_stream_name(file), [&] {
        stream_source in{file};
        errno = 0;
        int c;
        do
            c = in.get();
        while (is_space(c));
        if (c == EOF) {
            if (in.read_failed())
                in.ended();
            return;
        }
        in.unget(c);
        more = 1;
    });
    return more;
}

}  // namespace

pixel** ppm_try_readppm(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info,
                        pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = read_stream(file, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_try_readppm_memory(const void* data, size_t len, int* cols, int* rows, pixval* maxval,
                               ppm_read_info* info, pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = read_memory(data, len, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval) {
    return lumarix_or_exit([&] { return read_stream(file, cols, rows, maxval, nullptr); });
}

int ppm_try_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                         ppm_read_info* info, pm_status* status) {
    return lumarix_try(status, [&] { read_stream(file, pixels, cols, rows, maxval, info); });
}

void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval) {
    lumarix_or_exit([&] { read_stream(file, pixels, cols, rows, maxval, nullptr); });
}

int ppm_try_nextimage(FILE* file, pm_status* status) {
    int more = 0;
    if (lumarix_try(status, [&] { more = next_image(file); }) != 0)
        return -1;
    return more;
}

int ppm_nextimage(FILE* file) {
    return lumarix_or_exit([&] { return next_image(file); });
}
