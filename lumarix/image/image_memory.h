// Image memory: the rows of an image, built row by row as a reader gets them,
// and the bookkeeping that lets pm_freearray release them all; and the one
// block of a compact image, grown as its samples arrive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ppm.h"

// Byte counts are computed in size_t: only a 64-bit one holds the bytes of the
// widest row and of the longest row array the formats can describe (2^31 - 1
// pixels, 2^31 - 1 rows). Every product goes through lumarix_mul.
static_assert(sizeof(std::size_t) >= 8, "Lumarix needs a 64-bit size_t");

// a * b for a byte count; fails with "image too large" when it does not fit.
std::size_t lumarix_mul(std::size_t a, std::size_t b);

// Rows of more bytes than this get storage of their own, grown in step with
// their samples, so that a header claiming a vast width costs nothing up front.
constexpr std::size_t lumarix_wide_row = 4 * 1024 * 1024;

// An image being built: released on the way out unless taken, so that a failure
// that unwinds leaks nothing. Rows are made in order, from row 0.
// A reused image (the previous image of a stream, of the same size) has all
// its rows already; they stay the caller's, also when reading fails.
struct growing_image {
    pixel** rows = nullptr;
    bool reused = false;
    growing_image() = default;
    growing_image(const growing_image&) = delete;
    growing_image& operator=(const growing_image&) = delete;
    ~growing_image();
    pixel** take();
};

// Makes room for `needed` row pointers, doubling, but never past `total`.
void reserve_rows(growing_image& image, std::size_t needed, std::size_t total);

// Storage for the next row, of `row_bytes` bytes (row pointers reserved). A
// wide row starts small: extend_row grows it before each piece is written.
pixel* start_row(growing_image& image, std::size_t y, std::size_t row_bytes);

// Row y (the last started), able to hold at least `bytes` of its `row_bytes`.
pixel* extend_row(growing_image& image, std::size_t y, std::size_t bytes, std::size_t row_bytes);

// A hint that `count` rows of `row_bytes` will follow: storage for them is
// made as one block now, where that is how rows are stored.
void reserve_up_front(growing_image& image, std::size_t count, std::size_t row_bytes, std::size_t total);

// A compact image as the library holds it: the public fields and the bytes
// its block can hold.
// A frame of a video stream keeps its samples in planes instead (planar.h):
// then `data` is null and `planar` holds them.
struct planar_frame;
struct compact_image;

// The pixels drawing has changed since the image was read: the smallest box
// holding them (empty while x1 < x0).
struct changed_box {
    std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    void add(std::int64_t y, std::int64_t lo, std::int64_t hi) {
        x0 = std::min(x0, lo);
        x1 = std::max(x1, hi);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// A frame of an animation keeps its time on screen and the animation's loop
// count, for a writer of animations (ppm_image_frame_timing).

// The coded file an image was read from (a block of the reader's), kept so
// that a write to the same format can copy what drawing left unchanged.
struct coded_source {
    std::shared_ptr<compact_image> block;  // the file's bytes, block->data
    std::size_t len = 0;
    int format = 0;  // PPM_FORMAT_*
};

struct compact_image : ppm_image {
    std::size_t capacity = 0;
    planar_frame* planar = nullptr;
    coded_source source;      // empty unless the reader kept it
    bool tracked = false;     // changes go through the library (ppm_image_track_changes)
    changed_box changed;      // what drawing changed, while tracked
    int frame_duration = -1;  // milliseconds; -1: not a frame of an animation
    int loop_count = 0;       // 0: forever
    // Read from a grey file (or so marked): written grey while every pixel is.
    bool grey_source = false;
    // Every pixel was grey when read: while tracked, only the box of changes
    // can hold colour, so that is all a writer needs to look at.
    bool grey_as_read = false;
};

// The box of changes to record into when `image` is tracked, else null.
inline changed_box* changes_of(const ppm_image& image) {
    auto& c = static_cast<const compact_image&>(image);
    return c.tracked ? const_cast<changed_box*>(&c.changed) : nullptr;
}

// Whether every pixel of the image has equal red, green and blue samples, as
// stored. A tracked image read all grey is looked at only in its box of
// changes: the promise tracking rests on keeps the rest as it was read.
bool all_grey(const compact_image& image);

// Releases a planar frame (null is allowed).
void planar_free(planar_frame* frame);

// A new compact image of no size and no storage; released by compact_free.
compact_image* compact_new();

// Makes the block hold at least `needed` bytes, keeping what it holds (it may
// move): doubling, but never past `total`, so that storage follows the bytes
// that arrive.
void compact_grow(compact_image* image, std::size_t needed, std::size_t total);

// Releases the image and its block (null is allowed).
void compact_free(compact_image* image);
