// A frame kept in a video stream's own planes: 8-bit luma, then two chroma
// planes at full size or halved across, down or both (none for a grey
// stream). Such a frame is a compact image whose `data` is null; the library's
// calls reach its samples here, and nothing else may.
//
// Drawing never converts the frame to RGB. Each colour drawn is converted to
// Y, Cb and Cr once (BT.601, limited or full range), and every pixel drawn
// collects what was laid over it as one layer: how much of the frame still
// shows (`clear`, from 1) and what the drawing adds, premultiplied. The layer
// is applied to the planes when the frame is next read or written (flush):
// luma pixel by pixel, chroma with the layer averaged over each chroma
// sample's pixels. A pixel nothing touched keeps its bytes exactly, and so
// does every chroma sample none of whose pixels was touched.
//
// The layer lives in tiles of 64 by 64 pixels made as drawing reaches them,
// so that a timestamp in a corner costs a tile or two, not a frame. Tiles are
// even-sized, so no chroma sample straddles two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ppm.h"

struct ppm_image;

// A colour as the planes hold it, before rounding.
struct yuv_colour {
    float y = 0, cb = 0, cr = 0;
};

struct planar_frame {
    int cols = 0, rows = 0;
    int shift_x = 0, shift_y = 0;  // chroma subsampling: 1 halves, 0 keeps
    bool grey = false;             // luma only
    bool full_range = false;       // 0 to 255, else 16 to 235 (240 for chroma)
    std::vector<unsigned char> bytes;  // luma, then Cb, then Cr, rows back to back

    // What the format keeps for writing the frame back, and how it writes it.
    std::string header, frame_words;
    bool first_of_stream = false;  // written with the header before it
    std::uint64_t rate_num = 0, rate_den = 0;  // 0: the stream declares no rate
    void (*write)(FILE* file, const planar_frame& frame) = nullptr;

    // The layer being drawn (see above).
    struct tile;
    std::vector<std::unique_ptr<tile>> tiles;
    std::vector<std::size_t> touched;  // indices of tiles with something in them
    pixel last_rgb{};                  // the last colour converted, and its conversion
    pixval last_maxval = 0;
    yuv_colour last_yuv;

    planar_frame();
    ~planar_frame();
    std::size_t chroma_cols() const { return (static_cast<std::size_t>(cols) + (1u << shift_x) - 1) >> shift_x; }
    std::size_t chroma_rows() const { return (static_cast<std::size_t>(rows) + (1u << shift_y) - 1) >> shift_y; }
    std::size_t luma_bytes() const { return static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows); }
    std::size_t frame_bytes() const { return luma_bytes() + (grey ? 0 : 2 * chroma_cols() * chroma_rows()); }
};

// The planar frame of an image, or null for an ordinary compact image.
planar_frame* planar_of(const ppm_image& image);

// Pixel (x, y), inside the frame, set to `c` (at `maxval`), or moved towards
// it by `k` (0 to 1: coverage times alpha).
void planar_set(planar_frame& f, std::int64_t x, std::int64_t y, const pixel& c, pixval maxval);
void planar_blend(planar_frame& f, std::int64_t x, std::int64_t y, const pixel& c, pixval maxval, double k);

// Applies the layer drawn so far to the planes and clears it.
void planar_flush(planar_frame& f);

// Drops the layer drawn so far, for a new frame in the same storage.
void planar_discard(planar_frame& f);

// Pixel (x, y), inside the frame, as RGB at maxval 255, the layer included
// only once flushed.
pixel planar_get(const planar_frame& f, std::int64_t x, std::int64_t y);

// Y, Cb and Cr of an RGB colour at `maxval`, and back (rounded, clamped).
yuv_colour rgb_to_yuv(const pixel& c, pixval maxval, bool full_range);
pixel yuv_to_rgb(int y, int cb, int cr, bool full_range);
