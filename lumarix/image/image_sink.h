// The one way into an image. Every reader and decoder hands its rows to an
// image_sink in the raster layout it has (raster.h), and the sink stores them
// in the form the caller asked for: widened into rows of pixel, or packed into
// a compact image's block, where a raster already in the compact layout is
// the block's own bytes (read or decoded straight there). So a format is read
// once for both forms, as one decode call serves every output layout.
//
// The sink also keeps the rules both forms share. Memory follows the rows that
// arrive: storage is made up front only for the rows the input can still hold
// (fit_rows), then as rows come. A stream's next image is read into the
// previous image's storage where it fits (rows of the same size; a block large
// enough); otherwise the previous image is released first, so that one image's
// memory is held at a time. A failure that unwinds releases what was made and
// leaves the caller's slot null or holding its own previous image; the caller
// sees the new image only once finish() has run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/image_memory.h"
#include "image/raster.h"
#include "ppm.h"

struct image_sink {
    // Into rows of pixel: *pixels is the previous image (*cols by *rows) or null.
    image_sink(pixel*** pixels, int* cols, int* rows, pixval* maxval);
    // Into a compact image: *slot is the previous image or null.
    explicit image_sink(ppm_image** slot);
    image_sink(const image_sink&) = delete;
    image_sink& operator=(const image_sink&) = delete;
    ~image_sink();

    // An image of `cols` by `rows` at `maxval` is coming in layout `in`; at
    // most `fit_rows` rows are sure to arrive (0: unknown).
    void start_image(std::uint32_t cols, std::uint32_t rows, pixval maxval, raster_layout in, std::size_t fit_rows);

    // Storage for whole rows y to y + count - 1, before their put().
    void rows_begin(std::size_t y, std::size_t count);
    // Storage for row y, which then arrives in pieces from column 0 on.
    void row_begin(std::size_t y);
    // `n` pixels of the raster at `in` into row y from column x (storage
    // begun); returns the largest sample among them.
    pixval put(std::size_t y, std::size_t x, std::size_t n, const unsigned char* in);

    bool compact_form() const { return slot_ != nullptr; }
    // The caller's slot of the compact form, for a reader that keeps its own
    // kind of compact image (a planar frame) and bypasses the rows.
    ppm_image** slot() const { return slot_; }

    // Whether the raster's bytes are the image's own: a compact image taking
    // RGB samples. Then the reader fills the block itself: straight_room
    // gives room from byte `done` of the raster on, `*n` bytes of it.
    bool straight() const { return image_ != nullptr && in_.compact(); }
    unsigned char* straight_room(std::size_t done, std::size_t* n);
    const unsigned char* straight_data() const { return image_->data; }
    std::size_t raster_bytes() const { return total_; }

    // For decoders: where row y goes in layout `in` (the image's own row
    // when straight), and the row handed over once written.
    unsigned char* row_out(std::size_t y);
    void row_done(std::size_t y);
    // The same for the whole image at once, rows *pitch bytes apart.
    unsigned char* whole_out(std::size_t* pitch);
    void whole_done();

    // For decoders of a format whose grey files come out as RGB: the file
    // was grey (a grey or bit raster says so itself).
    void source_grey() { grey_ = true; }

    // The image read: handed to the caller's slot.
    void finish();

private:
    // Rows of pixel.
    pixel*** pixels_ = nullptr;
    int* cols_out_ = nullptr;
    int* rows_out_ = nullptr;
    pixval* maxval_out_ = nullptr;
    growing_image grow_;
    widener widen_ = nullptr;
    // A compact image.
    ppm_image** slot_ = nullptr;
    compact_image* image_ = nullptr;  // the reused image or fresh_
    std::unique_ptr<compact_image, void (*)(compact_image*)> fresh_{nullptr, compact_free};
    packer pack_ = nullptr;
    // Both.
    raster_layout in_;
    std::size_t cols_ = 0, rows_ = 0;
    pixval maxval_ = 0;
    std::size_t row_bytes_ = 0;  // of the stored row
    std::size_t total_ = 0;      // of a compact image's samples (saturated)
    bool grey_ = false;          // the file was grey
    std::unique_ptr<unsigned char[]> scratch_;
};
