// Image memory: an image is an array of row pointers with a hidden slot in
// front that points at the bookkeeping, so that pm_freearray can release it all.
//
// On Linux rows are carved back to back from mappings that double up to 32 MiB
// as rows arrive; each large mapping is aligned to and marked for transparent
// huge pages (first touching hundreds of MiB in small pages costs seconds). A
// row too wide for a block gets a mapping of its own that grows while its
// samples arrive. Elsewhere, and in sanitizer builds (LUMARIX_PLAIN_ROWS), each
// row is its own block from the ordinary allocator, exactly as long as the row,
// so that a write past a row's end is caught there.
//
// A compact image is one block, mapped the same way on Linux (huge pages from
// 2 MiB) and grown in place with mremap; elsewhere, and in sanitizer builds,
// it comes from the ordinary allocator, exactly as long as asked.

#include "image/image_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/failure.h"

#if defined(__linux__) && !defined(LUMARIX_PLAIN_ROWS)
#define LUMARIX_MAPPED_ROWS 1
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr std::size_t first_wide_piece = 1 * MiB;

[[noreturn]] void out_of_memory() { lumarix_fail("out of memory"); }

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

#ifdef LUMARIX_MAPPED_ROWS
constexpr std::size_t page_size = 4 * KiB;
constexpr std::size_t huge_page = 2 * MiB;
constexpr std::size_t first_block = 256 * KiB;
constexpr std::size_t largest_block = 32 * MiB;

struct mapping {
    char* base;
    std::size_t len;
};
#endif

struct pixel_store {
    std::size_t capacity = 0;  // entries in the row array
    std::size_t made = 0;      // rows started
#ifdef LUMARIX_MAPPED_ROWS
    std::vector<mapping> maps;
    char* room = nullptr;  // the unused end of the last block
    std::size_t room_len = 0;
    std::size_t next_block = first_block;
#else
    std::size_t wide_len = 0;  // bytes held by the last row, when wide
#endif
};

pixel_store* store_of(pixel** rows) { return reinterpret_cast<pixel_store*>(rows[-1]); }

#ifdef LUMARIX_MAPPED_ROWS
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

char* add_mapping(pixel_store* store, std::size_t len) {
    store->maps.reserve(store->maps.size() + 1);  // so that push_back cannot throw
    char* base = map_memory(len);
    if (base == nullptr)
        out_of_memory();
    store->maps.push_back({base, len});
    return base;
}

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
#endif

void release(pixel** rows) {
    pixel_store* store = store_of(rows);
#ifdef LUMARIX_MAPPED_ROWS
    for (const mapping& m : store->maps)
        munmap(m.base, m.len);
#else
    for (std::size_t y = 0; y < store->made; ++y)
        std::free(rows[y]);
#endif
    delete store;
    std::free(rows - 1);
}

}  // namespace

std::size_t lumarix_mul(std::size_t a, std::size_t b) {
    std::size_t product;
    if (__builtin_mul_overflow(a, b, &product))
        lumarix_fail("image too large");
    return product;
}

growing_image::~growing_image() {
    if (rows != nullptr && !reused)
        release(rows);
}

pixel** growing_image::take() {
    pixel** r = rows;
    rows = nullptr;
    return r;
}

void reserve_rows(growing_image& image, std::size_t needed, std::size_t total) {
    const std::size_t have = image.rows ? store_of(image.rows)->capacity : 0;
    if (needed <= have)
        return;
    const std::size_t want = std::min(total, std::max({needed, have * 2, std::size_t{1024}}));
    const std::size_t bytes = lumarix_mul(want + 1, sizeof(pixel*));
    if (image.rows == nullptr) {
        auto* slots = static_cast<pixel**>(std::malloc(bytes));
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
        auto* slots = static_cast<pixel**>(std::realloc(image.rows - 1, bytes));
        if (slots == nullptr)
            out_of_memory();
        image.rows = slots + 1;
    }
    store_of(image.rows)->capacity = want;
}

pixel* start_row(growing_image& image, std::size_t y, std::size_t row_bytes) {
    pixel_store* store = store_of(image.rows);
    const bool wide = row_bytes > lumarix_wide_row;
#ifdef LUMARIX_MAPPED_ROWS
    pixel* row = wide ? reinterpret_cast<pixel*>(add_mapping(store, first_wide_piece)) : carve_row(store, row_bytes);
#else
    auto* row = static_cast<pixel*>(std::malloc(wide ? first_wide_piece : row_bytes));
    if (row == nullptr)
        out_of_memory();
    store->wide_len = wide ? first_wide_piece : row_bytes;
#endif
    image.rows[y] = row;
    store->made = y + 1;
    return row;
}

pixel* extend_row(growing_image& image, std::size_t y, std::size_t bytes, std::size_t row_bytes) {
    if (row_bytes <= lumarix_wide_row)
        return image.rows[y];
#ifdef LUMARIX_MAPPED_ROWS
    pixel_store* store = store_of(image.rows);
    mapping& m = store->maps.back();
    if (bytes > m.len) {
        const std::size_t len = round_up(std::min(std::max(bytes, m.len * 2), row_bytes), page_size);
        void* p = mremap(m.base, m.len, len, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            out_of_memory();
        m = {static_cast<char*>(p), len};
        image.rows[y] = reinterpret_cast<pixel*>(m.base);
    }
#else
    pixel_store* store = store_of(image.rows);
    if (bytes > store->wide_len) {
        // Ends at exactly the row's length, where a sanitizer guards its end.
        const std::size_t len = std::min(std::max(bytes, store->wide_len * 2), row_bytes);
        void* p = std::realloc(image.rows[y], len);
        if (p == nullptr)
            out_of_memory();
        image.rows[y] = static_cast<pixel*>(p);
        store->wide_len = len;
    }
#endif
    return image.rows[y];
}

void reserve_up_front(growing_image& image, std::size_t count, std::size_t row_bytes, std::size_t total) {
#ifdef LUMARIX_MAPPED_ROWS
    if (count == 0 || row_bytes > lumarix_wide_row)
        return;
    reserve_rows(image, count, total);
    pixel_store* store = store_of(image.rows);
    const std::size_t bytes = lumarix_mul(count, row_bytes);
    // A large block is rounded up to whole huge pages: a tail of small pages
    // costs a fault each.
    const std::size_t len = round_up(bytes, bytes >= huge_page ? huge_page : page_size);
    store->room = add_mapping(store, len);
    store->room_len = len;
#else
    (void)image, (void)count, (void)row_bytes, (void)total;
#endif
}

compact_image* compact_new() {
    auto* image = new (std::nothrow) compact_image{};
    if (image == nullptr)
        out_of_memory();
    return image;
}

void compact_grow(compact_image* image, std::size_t needed, std::size_t total) {
    if (needed <= image->capacity)
        return;
    std::size_t want = std::min(total, std::max({needed, image->capacity * 2, first_wide_piece}));
    want = std::max(want, needed);
#ifdef LUMARIX_MAPPED_ROWS
    want = round_up(want, want >= huge_page ? huge_page : page_size);
    char* data;
    if (image->data == nullptr) {
        data = map_memory(want);
        if (data == nullptr)
            out_of_memory();
    } else {
        void* p = mremap(image->data, image->capacity, want, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            out_of_memory();
        data = static_cast<char*>(p);
        if (want >= huge_page)
            madvise(data, want, MADV_HUGEPAGE);
    }
    image->data = reinterpret_cast<unsigned char*>(data);
#else
    void* p = std::realloc(image->data, want);
    if (p == nullptr)
        out_of_memory();
    image->data = static_cast<unsigned char*>(p);
#endif
    image->capacity = want;
}

void compact_free(compact_image* image) {
    if (image == nullptr)
        return;
#ifdef LUMARIX_MAPPED_ROWS
    if (image->data != nullptr)
        munmap(image->data, image->capacity);
#else
    std::free(image->data);
#endif
    planar_free(image->planar);
    delete image;
}

namespace {

compact_image* new_image(int cols, int rows, pixval maxval) {
    if (cols <= 0 || rows <= 0 || maxval == 0 || maxval > 65535)
        lumarix_fail("cannot make an image of %d x %d pixels with maxval %u", cols, rows, maxval);
    const int sample_bytes = maxval > 255 ? 2 : 1;
    const std::size_t stride = lumarix_mul(static_cast<std::size_t>(cols), 3 * static_cast<std::size_t>(sample_bytes));
    const std::size_t total = lumarix_mul(stride, static_cast<std::size_t>(rows));
    std::unique_ptr<compact_image, decltype(&compact_free)> image(compact_new(), compact_free);
    compact_grow(image.get(), total, total);
#ifndef LUMARIX_MAPPED_ROWS
    std::memset(image->data, 0, total);  // mapped memory starts zeroed
#endif
    image->cols = cols;
    image->rows = rows;
    image->maxval = maxval;
    image->sample_bytes = sample_bytes;
    image->stride = stride;
    return image.release();
}

}  // namespace

ppm_image* ppm_try_image_new(int cols, int rows, pixval maxval, pm_status* status) {
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = new_image(cols, rows, maxval); });
    return image;
}

ppm_image* ppm_image_new(int cols, int rows, pixval maxval) {
    return lumarix_or_exit([&] { return static_cast<ppm_image*>(new_image(cols, rows, maxval)); });
}

void ppm_image_free(ppm_image* image) { compact_free(static_cast<compact_image*>(image)); }

namespace {

pixel** new_rows(int cols, int rows) {
    if (cols <= 0 || rows <= 0)
        lumarix_fail("cannot make an image of %d x %d pixels", cols, rows);
    const std::size_t row_bytes = lumarix_mul(static_cast<std::size_t>(cols), sizeof(pixel));
    const auto count = static_cast<std::size_t>(rows);
    growing_image image;
    reserve_rows(image, count, count);
    for (std::size_t y = 0; y < count; ++y) {
        start_row(image, y, row_bytes);
        extend_row(image, y, row_bytes, row_bytes);
    }
    return image.take();
}

}  // namespace

pixel** ppm_try_allocarray(int cols, int rows, pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = new_rows(cols, rows); });
    return pixels;
}

pixel** ppm_allocarray(int cols, int rows) {
    return lumarix_or_exit([&] { return new_rows(cols, rows); });
}

void pm_freearray(pixel** pixels, int /*rows*/) {
    if (pixels != nullptr)
        release(pixels);
}
