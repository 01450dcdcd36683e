// Reading portable-anymap images as colour, and the memory that holds images.
//
// The reader takes one image from where a stream stands (the first, or the
// next after ppm_nextimage), in any of seven formats: PBM
// (P1 plain, P4 raw), PGM (P2, P5), PPM (P3, P6) and PAM (P7, tuple types RGB,
// RGB_ALPHA, GRAYSCALE, GRAYSCALE_ALPHA, BLACKANDWHITE). Grey is copied to all
// three components, PBM becomes maxval 1 with black 0, alpha is dropped. In the
// header a comment runs from '#' to the end of the line and may stand wherever
// white space may; a raw raster starts after exactly one white-space byte (or
// one comment) following the last header number. Width and height are 1 to
// 2^31-1, maxval 1 to 65535; samples above 255 are two bytes, big-endian, and a
// sample above maxval is an error.
//
// Memory grows with the data actually read, never with what a header claims.
// From a regular file, the bytes left after the header bound the rows that can
// still arrive (at the format's densest encoding), so storage for that many
// rows, at most the header's claim, is mapped as one block up front (rounded up
// to whole huge pages when large). Otherwise, and past that block, rows are
// carved from blocks that double up to 32 MiB as rows arrive. Each large block
// is aligned to and marked for transparent huge pages (first touching hundreds
// of MiB in small pages costs seconds); the array of row pointers doubles as
// rows arrive; a row too wide for a block gets a mapping of its own that grows
// while its samples arrive. A hidden slot before the row array points at the
// bookkeeping, so that pm_freearray can release it all. The next image of a
// stream, if it has the same size, is read into the previous image's rows:
// frame after frame, no fresh memory is touched.

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hot_loop.h"
#include "ppm.h"

// Rows are widened and narrowed as flat runs of samples.
static_assert(sizeof(pixel) == 3 * sizeof(pixval));


namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr std::size_t page_size = 4 * KiB;
constexpr std::size_t huge_page = 2 * MiB;
constexpr std::size_t first_block = 256 * KiB;
constexpr std::size_t largest_block = 32 * MiB;
// Rows of more bytes than this get a mapping of their own, grown in step with
// their samples, so that a header claiming a vast width costs nothing up front.
constexpr std::size_t wide_row = 4 * MiB;
constexpr std::size_t first_wide_mapping = 1 * MiB;
// Raw rasters are read this many bytes at a time (whole rows where they fit):
// few enough calls into stdio, and small beside any image that needs speed.
constexpr std::size_t read_chunk = 128 * KiB;
// Plain rasters are stored this many pixels at a time.
constexpr std::size_t plain_chunk = 64 * KiB;
constexpr std::uint32_t max_dimension = 0x7fffffff;
constexpr std::uint32_t max_maxval = 65535;

// ---- Image memory ----

struct mapping {
    char* base;
    std::size_t len;
};

struct pixel_store {
    std::vector<mapping> maps;
    char* room = nullptr;  // the unused end of the last block
    std::size_t room_len = 0;
    std::size_t next_block = first_block;
    std::size_t capacity = 0;  // entries in the row array
};

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

[[noreturn]] void out_of_memory() { pm_error("out of memory"); }

// Fresh memory of `len` bytes (a multiple of the page size), or null. Blocks of
// a huge page or more start on a huge-page boundary and ask for huge pages.
char* map_memory(std::size_t len) {
    const bool huge = len >= huge_page;
    const std::size_t span = huge ? len + huge_page : len;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    char* base = static_cast<char*>(p);
    if (!huge)
        return base;
    char* aligned = base + (round_up(reinterpret_cast<std::uintptr_t>(base), huge_page) -
                            reinterpret_cast<std::uintptr_t>(base));
    if (aligned != base)
        munmap(base, static_cast<std::size_t>(aligned - base));
    const std::size_t tail = static_cast<std::size_t>(base + span - (aligned + len));
    if (tail != 0)
        munmap(aligned + len, tail);
    madvise(aligned, len, MADV_HUGEPAGE);
    return aligned;
}

pixel_store* store_of(pixel** rows) { return reinterpret_cast<pixel_store*>(rows[-1]); }

void release(pixel** rows) {
    pixel_store* store = store_of(rows);
    for (const mapping& m : store->maps)
        munmap(m.base, m.len);
    delete store;
    std::free(rows - 1);
}

// An image being built: released on the way out unless taken, so that a failure
// that unwinds (a redirected pm_error) leaks nothing. A reused image's rows are
// complete already: the raster is read into them, and they stay the caller's.
struct growing_image {
    pixel** rows = nullptr;
    bool reused = false;
    ~growing_image() {
        if (rows != nullptr && !reused)
            release(rows);
    }
    pixel** take() {
        pixel** r = rows;
        rows = nullptr;
        return r;
    }
};

// Makes room for `needed` row pointers, doubling, but never past `total`.
void reserve_rows(growing_image& image, std::size_t needed, std::size_t total) {
    const std::size_t have = image.rows ? store_of(image.rows)->capacity : 0;
    if (needed <= have)
        return;
    const std::size_t want = std::min(total, std::max({needed, have * 2, std::size_t{1024}}));
    if (image.rows == nullptr) {
        auto* slots = static_cast<pixel**>(std::malloc((want + 1) * sizeof(pixel*)));
        if (slots == nullptr)
            out_of_memory();
        pixel_store* store = new (std::nothrow) pixel_store;
        if (store == nullptr) {
            std::free(slots);
            out_of_memory();
        }
        slots[0] = reinterpret_cast<pixel*>(store);
        image.rows = slots + 1;
    } else {
        auto* slots = static_cast<pixel**>(std::realloc(image.rows - 1, (want + 1) * sizeof(pixel*)));
        if (slots == nullptr)
            out_of_memory();
        image.rows = slots + 1;
    }
    store_of(image.rows)->capacity = want;
}

// Adds a mapping of `len` bytes to the image's bookkeeping.
char* add_mapping(pixel_store* store, std::size_t len) {
    store->maps.reserve(store->maps.size() + 1);  // so that push_back cannot throw
    char* base = map_memory(len);
    if (base == nullptr)
        out_of_memory();
    store->maps.push_back({base, len});
    return base;
}

// Storage for one row of `bytes` (at most wide_row), carved from the last block.
pixel* carve_row(pixel_store* store, std::size_t bytes) {
    if (store->room_len < bytes) {
        const std::size_t len = round_up(std::max(store->next_block, bytes), page_size);
        store->room = add_mapping(store, len);
        store->room_len = len;
        store->next_block = std::min(store->next_block * 2, largest_block);
    }
    auto* row = reinterpret_cast<pixel*>(store->room);
    store->room += bytes;
    store->room_len -= bytes;
    return row;
}

// Grows the last mapping (a wide row being filled) to hold at least `bytes`,
// doubling; returns its possibly moved base.
pixel* grow_wide_row(pixel_store* store, std::size_t bytes, std::size_t row_bytes) {
    mapping& m = store->maps.back();
    if (bytes <= m.len)
        return reinterpret_cast<pixel*>(m.base);
    const std::size_t len = round_up(std::min(std::max(bytes, m.len * 2), row_bytes), page_size);
    void* p = mremap(m.base, m.len, len, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        out_of_memory();
    m = {static_cast<char*>(p), len};
    return reinterpret_cast<pixel*>(m.base);
}

// ---- Bytes of the stream ----

[[noreturn]] void end_of_data(FILE* file) {
    if (std::ferror(file))
        pm_error("read error: %s", std::strerror(errno));
    pm_error("premature end of file");
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_comment(FILE* file) {
    int c;
    do
        c = getc_unlocked(file);
    while (c != '\n' && c != EOF);
}

// The first byte that is neither white space nor part of a comment, or EOF.
int skip_space(FILE* file) {
    for (;;) {
        const int c = getc_unlocked(file);
        if (c == '#')
            skip_comment(file);
        else if (!is_space(c))
            return c;
    }
}

void read_exact(FILE* file, unsigned char* buffer, std::size_t len) {
    if (std::fread(buffer, 1, len, file) != len)
        end_of_data(file);
}

// ---- Headers ----

enum class sample_kind { bit, grey, colour };

struct header {
    std::uint32_t cols = 0, rows = 0, maxval = 0, depth = 0;
    sample_kind kind = sample_kind::colour;
    bool plain = false;
};

// A header word checked as a number from 1 to `max`. `word` is what was read,
// shortened for the message when long; `digits` tells whether it was all digits.
std::uint32_t check_number(const std::string& word, bool digits, std::uint64_t value, const char* what,
                           std::uint32_t max) {
    char shown[28];
    pm_printable(shown, sizeof shown, word.data(), word.size());
    if (word.empty() || !digits)
        pm_error("bad %s in the header: '%s' is not a positive whole number", what, shown);
    if (value == 0 || value > max)
        pm_error("%s %s out of range (1 to %u)", what, shown, max);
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
std::uint32_t header_number(FILE* file, const char* what, std::uint32_t max) {
    int c = skip_space(file);
    if (c == EOF)
        end_of_data(file);
    std::string word;
    bool digits = true;
    std::uint64_t value = 0;
    for (; c != EOF && !is_space(c) && c != '#'; c = getc_unlocked(file))
        take_char(word, digits, value, c);
    if (c == '#')
        skip_comment(file);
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
header read_pam_header(FILE* file) {
    header h;
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    std::string tupltype;
    bool have_tupltype = false;
    for (;;) {
        std::string line;
        int c;
        while ((c = getc_unlocked(file)) != '\n') {
            if (c == EOF)
                end_of_data(file);
            if (line.size() >= 256)
                pm_error("bad PAM header: line too long");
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
            pm_error("bad PAM header: unknown field '%.32s'", key.c_str());
        }
    }
    if (!have_width || !have_height || !have_depth || !have_maxval || !have_tupltype)
        pm_error("bad PAM header: no %s line", !have_width    ? "WIDTH"
                                               : !have_height ? "HEIGHT"
                                               : !have_depth  ? "DEPTH"
                                               : !have_maxval ? "MAXVAL"
                                                              : "TUPLTYPE");
    const tuple_type* type = nullptr;
    for (const tuple_type& t : tuple_types)
        if (tupltype == t.name)
            type = &t;
    if (type == nullptr)
        pm_error("unknown PAM tuple type '%.32s'", tupltype.c_str());
    if (h.depth != type->depth)
        pm_error("PAM tuple type %s needs depth %u, not %u", type->name, type->depth, h.depth);
    if (std::strcmp(type->name, "BLACKANDWHITE") == 0 && h.maxval != 1)
        pm_error("PAM tuple type BLACKANDWHITE needs maxval 1, not %u", h.maxval);
    h.kind = type->kind;
    return h;
}

header read_header(FILE* file) {
    const int p = getc_unlocked(file);
    if (p == EOF) {
        if (std::ferror(file))
            end_of_data(file);
        pm_error("empty input: no image");
    }
    const int n = getc_unlocked(file);
    const int after = getc_unlocked(file);
    if (p == 'P' && n >= '1' && n <= '7' && after == EOF)
        end_of_data(file);
    if (p != 'P' || n < '1' || n > '7' || !(is_space(after) || (after == '#' && n != '7')))
        pm_error("bad magic number: not a PPM, PGM, PBM or PAM image");
    if (after == '#')
        skip_comment(file);
    if (n == '7')
        return read_pam_header(file);

    header h;
    h.plain = n <= '3';
    h.kind = (n == '1' || n == '4') ? sample_kind::bit : (n == '2' || n == '5') ? sample_kind::grey : sample_kind::colour;
    h.depth = h.kind == sample_kind::colour ? 3 : 1;
    h.cols = header_number(file, "width", max_dimension);
    h.rows = header_number(file, "height", max_dimension);
    h.maxval = h.kind == sample_kind::bit ? 1 : header_number(file, "maxval", max_maxval);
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
        pixval* flat = &out->r;  // a row is a flat run of samples (see static_assert)
        for (std::size_t i = 0; i < 3 * n; ++i) {
            const pixval v = sample_at<Bytes>(in + i * Bytes);
            flat[i] = v;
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

[[noreturn]] void above_maxval() { pm_error("sample value above maxval"); }

// Raw rasters: several rows a read where rows are short, pieces of a row where
// rows are long.
void read_raw(FILE* file, const header& h, growing_image& image) {
    const widener widen_piece = pick_widener(h);
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = cols * sizeof(pixel);
    const std::size_t bytes_per_pixel = h.depth * (h.maxval > 255 ? 2 : 1);
    const std::size_t raw_row = h.kind == sample_kind::bit ? (cols + 7) / 8 : cols * bytes_per_pixel;
    // Pixels a piece of a long row holds; a multiple of 8 keeps PBM pieces whole bytes.
    const std::size_t piece = h.kind == sample_kind::bit ? read_chunk * 8 : read_chunk / bytes_per_pixel / 8 * 8;
    const bool whole_rows = raw_row <= read_chunk && row_bytes <= wide_row;
    const std::size_t buffer_len = whole_rows ? std::min(rows, read_chunk / raw_row) * raw_row : read_chunk;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[buffer_len]);
    if (!buffer)
        out_of_memory();

    std::size_t y = 0;
    while (y < rows) {
        if (whole_rows) {
            const std::size_t count = std::min(rows - y, read_chunk / raw_row);
            if (!image.reused) {
                reserve_rows(image, y + count, rows);
                pixel_store* store = store_of(image.rows);
                for (std::size_t k = 0; k < count; ++k)
                    image.rows[y + k] = carve_row(store, row_bytes);
            }
            read_exact(file, buffer.get(), count * raw_row);
            for (std::size_t k = 0; k < count; ++k)
                if (widen_piece(buffer.get() + k * raw_row, image.rows[y + k], cols) > h.maxval)
                    above_maxval();
            y += count;
            continue;
        }
        const bool own = row_bytes > wide_row && !image.reused;
        if (!image.reused) {
            reserve_rows(image, y + 1, rows);
            pixel_store* store = store_of(image.rows);
            image.rows[y] = own ? reinterpret_cast<pixel*>(add_mapping(store, first_wide_mapping))
                                : carve_row(store, row_bytes);
        }
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            if (own)
                image.rows[y] = grow_wide_row(store_of(image.rows), (x + n) * sizeof(pixel), row_bytes);
            const std::size_t len = h.kind == sample_kind::bit ? (n + 7) / 8 : n * bytes_per_pixel;
            read_exact(file, buffer.get(), len);
            if (widen_piece(buffer.get(), image.rows[y] + x, n) > h.maxval)
                above_maxval();
        }
        ++y;
    }
}

// One sample of a plain PGM or PPM raster, in decimal.
pixval plain_sample(FILE* file, pixval maxval) {
    int c = skip_space(file);
    if (c == EOF)
        end_of_data(file);
    if (!is_digit(c))
        pm_error("junk in the raster: a sample is not a whole number");
    std::uint32_t v = 0;
    for (; is_digit(c); c = getc_unlocked(file))
        v = std::min<std::uint32_t>(v * 10 + static_cast<unsigned>(c - '0'), max_maxval + 1);
    ungetc(c, file);
    if (v > maxval)
        above_maxval();
    return v;
}

// One pixel of a plain PBM raster: '0' white, '1' black, white space optional.
pixval plain_bit(FILE* file) {
    const int c = skip_space(file);
    if (c == EOF)
        end_of_data(file);
    if (c != '0' && c != '1')
        pm_error("junk in the raster: a PBM pixel is not 0 or 1");
    return c == '0' ? 1 : 0;
}

void read_plain(FILE* file, const header& h, growing_image& image) {
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = cols * sizeof(pixel);
    for (std::size_t y = 0; y < rows; ++y) {
        const bool own = row_bytes > wide_row && !image.reused;
        if (!image.reused) {
            reserve_rows(image, y + 1, rows);
            pixel_store* store = store_of(image.rows);
            image.rows[y] = own ? reinterpret_cast<pixel*>(add_mapping(store, first_wide_mapping))
                                : carve_row(store, row_bytes);
        }
        for (std::size_t x0 = 0; x0 < cols; x0 += plain_chunk) {
            const std::size_t end = std::min(cols, x0 + plain_chunk);
            if (own)
                image.rows[y] = grow_wide_row(store_of(image.rows), end * sizeof(pixel), row_bytes);
            pixel* row = image.rows[y];
            for (std::size_t x = x0; x < end; ++x) {
                if (h.kind == sample_kind::bit) {
                    const pixval v = plain_bit(file);
                    row[x] = {v, v, v};
                } else if (h.kind == sample_kind::grey) {
                    const pixval v = plain_sample(file, h.maxval);
                    row[x] = {v, v, v};
                } else {
                    const pixval r = plain_sample(file, h.maxval);
                    const pixval g = plain_sample(file, h.maxval);
                    row[x] = {r, g, plain_sample(file, h.maxval)};
                }
            }
        }
    }
}

// The most whole rows the rest of `file` can hold, at the densest encoding of
// the format: 0 unless the stream is a regular file whose position is known.
std::size_t rows_left_in_file(FILE* file, const header& h) {
    const int fd = fileno(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const off_t at = ftello(file);  // counts what stdio has buffered as read
    if (at < 0 || st.st_size <= at)
        return 0;
    const std::size_t left = static_cast<std::size_t>(st.st_size - at);
    const std::size_t cols = h.cols;
    std::size_t fit;
    if (!h.plain) {
        const std::size_t bytes = h.maxval > 255 ? 2 : 1;
        fit = left / (h.kind == sample_kind::bit ? (cols + 7) / 8 : cols * h.depth * bytes);
    } else if (h.kind == sample_kind::bit) {
        fit = left / cols;  // a digit a pixel, white space optional
    } else {
        // Samples are a digit at least and need a separator between them.
        fit = (left + 1) / (2 * cols * h.depth);
    }
    return std::min<std::size_t>(fit, h.rows);
}

// Maps storage for the first `count` rows as one block and makes room for their
// pointers, so that a file read to its end grows nothing more. A large block is
// rounded up to whole huge pages: a tail of small pages costs a fault each.
void reserve_up_front(growing_image& image, const header& h, std::size_t count) {
    const std::size_t row_bytes = std::size_t{h.cols} * sizeof(pixel);
    if (count == 0 || row_bytes > wide_row)
        return;
    reserve_rows(image, count, h.rows);
    pixel_store* store = store_of(image.rows);
    const std::size_t bytes = count * row_bytes;
    const std::size_t len = round_up(bytes, bytes >= huge_page ? huge_page : page_size);
    store->room = add_mapping(store, len);
    store->room_len = len;
}

}  // namespace

pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval) {
    pixel** pixels = nullptr;
    ppm_readppm_into(file, &pixels, cols, rows, maxval);
    return pixels;
}

void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval) {
    const header h = read_header(file);
    growing_image image;
    if (*pixels != nullptr && h.cols == static_cast<std::uint32_t>(*cols) &&
        h.rows == static_cast<std::uint32_t>(*rows)) {
        image.rows = *pixels;
        image.reused = true;
    } else {
        // Released before the new image grows: one image's memory at a time.
        pm_freearray(*pixels, *rows);
        *pixels = nullptr;
        reserve_up_front(image, h, rows_left_in_file(file, h));
    }
    if (h.plain)
        read_plain(file, h, image);
    else
        read_raw(file, h, image);
    *cols = static_cast<int>(h.cols);
    *rows = static_cast<int>(h.rows);
    *maxval = h.maxval;
    if (!image.reused)
        *pixels = image.take();
}

int ppm_nextimage(FILE* file) {
    int c;
    do
        c = getc_unlocked(file);
    while (is_space(c));
    if (c == EOF) {
        if (std::ferror(file))
            end_of_data(file);
        return 0;
    }
    ungetc(c, file);
    return 1;
}

pixel** ppm_allocarray(int cols, int rows) {
    if (cols <= 0 || rows <= 0)
        pm_error("cannot make an image of %d x %d pixels", cols, rows);
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(pixel);
    growing_image image;
    reserve_rows(image, static_cast<std::size_t>(rows), static_cast<std::size_t>(rows));
    pixel_store* store = store_of(image.rows);
    for (int y = 0; y < rows; ++y)
        image.rows[y] = row_bytes > wide_row
                            ? reinterpret_cast<pixel*>(add_mapping(store, round_up(row_bytes, page_size)))
                            : carve_row(store, row_bytes);
    return image.take();
}

void pm_freearray(pixel** pixels, int /*rows*/) {
    if (pixels != nullptr)
        release(pixels);
}
