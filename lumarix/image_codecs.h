// Internal: the image file formats that libraries decode and encode for us
// (PNG, JPEG, WebP), and the one narrow door between them and our images.
//
// A decoder produces interleaved RGB rows of 8-bit samples, or 16-bit ones
// big-endian, exactly the bytes of a raw PPM row, and hands each to the image
// with put_row; an encoder takes rows in the same layout from pack_row. Only
// these two functions know how an image stores its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image_memory.h"
#include "ppm.h"

// ---- Rows in, rows out ----

// An image being decoded: its size, its sample width and the rows so far.
struct decoded_image {
    growing_image image;
    std::size_t cols = 0;
    std::size_t rows = 0;
    bool wide = false;  // 16-bit samples, maxval 65535; else 8-bit, maxval 255
};

// Checks the size a file declares against our limits (from `input_len` bytes)
// and makes room for the rows: fails with "image too large" before any pixel
// memory is taken. A file may declare up to large_image_pixels whatever its
// length; beyond that only as many pixels as its bytes can plausibly expand
// to (max_expansion bytes of raster a byte), as a PPM's rows need their bytes.
void start_decoded(decoded_image& out, std::uint32_t cols, std::uint32_t rows, bool wide, std::size_t input_len);
constexpr std::uint64_t large_image_pixels = std::uint64_t{1} << 27;
constexpr std::uint64_t max_expansion = 1024;

// Row y (rows come in order, from 0): cols pixels of 3 samples.
void put_row(decoded_image& out, std::size_t y, const unsigned char* samples);

// The image's rows as bytes in the same layout: samples scaled to 255 (or to
// 65535 when `wide`) from the image's maxval, with rounding; unchanged when the
// maxval already is that.
void pack_row(const pixel* row, std::size_t cols, pixval maxval, bool wide, unsigned char* out);

// Scratch bytes for whole decoded or packed images, left uninitialised: the
// codec writes every byte it is asked for, and pages nobody writes cost nothing.
inline std::unique_ptr<unsigned char[]> scratch_bytes(std::size_t n) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[n]);
}

// ---- The formats ----

// Recognises a file by its first bytes (at least 12 of them, or all there are).
enum class file_kind { pnm, png, jpeg, webp };
file_kind kind_of(const unsigned char* data, std::size_t len);

// Decoders: the whole file in memory, into `out`; set info->alpha_dropped.
// Failures go through lumarix_fail with the library's reason.
void decode_png(const unsigned char* data, std::size_t len, decoded_image& out, ppm_read_info& info);
void decode_jpeg(const unsigned char* data, std::size_t len, decoded_image& out, ppm_read_info& info);
void decode_webp(const unsigned char* data, std::size_t len, decoded_image& out, ppm_read_info& info);

// Encoded bytes from a library, released by that library's own function.
struct encoded_file {
    unsigned char* data = nullptr;
    std::size_t len = 0;
    void (*release)(void*) = nullptr;
    encoded_file() = default;
    encoded_file(const encoded_file&) = delete;
    encoded_file& operator=(const encoded_file&) = delete;
    ~encoded_file() {
        if (data != nullptr)
            release(data);
    }
};

// The image to consider: rows of pixels with their size and maxval.
struct image_view {
    pixel* const* rows;
    std::size_t cols;
    std::size_t rows_count;
    pixval maxval;
};

// Encoders. PNG keeps 16 bits when maxval is above 255; JPEG and WebP are
// 8-bit. `quality` is 1 to 100.
void encode_png(const image_view& image, encoded_file& out);
void encode_jpeg(const image_view& image, int quality, encoded_file& out);
void encode_webp(const image_view& image, int quality, encoded_file& out);
