// Internal: the image file formats that libraries decode and encode for us
// (PNG, JPEG, WebP), and the one narrow door between them and our images.
//
// Decoders and encoders work in interleaved RGB rows of 8-bit samples, or of
// 16-bit ones big-endian: exactly the bytes of a raw PPM row, and the layout
// of a compact image at maxval 255 or 65535. A decoder writes its rows
// straight into the compact image it makes; an encoder reads a compact
// image's rows in place when they are already in that layout, and otherwise
// has them packed by packed_row. Only this door knows how images store samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/image_memory.h"
#include "ppm.h"

// ---- Rows in ----

// An image being decoded: a compact image at maxval 255 (8-bit samples) or
// 65535 (16-bit), released on the way out unless taken.
struct decoded_image {
    std::unique_ptr<compact_image, void (*)(compact_image*)> image{nullptr, compact_free};
    std::size_t cols = 0;
    std::size_t rows = 0;
    std::size_t stride = 0;  // bytes a row
    bool wide = false;       // 16-bit samples, maxval 65535; else 8-bit, maxval 255
};

// Checks the size a file declares against our limits (from `input_len` bytes)
// and makes the image: fails with "image too large" before any pixel memory
// is taken. A file may declare up to large_image_pixels whatever its length;
// beyond that only as many pixels as its bytes can plausibly expand to
// (max_expansion bytes of raster a byte), as a PPM's rows need their bytes.
void start_decoded(decoded_image& out, std::uint32_t cols, std::uint32_t rows, bool wide, std::size_t input_len);
constexpr std::uint64_t large_image_pixels = std::uint64_t{1} << 27;
constexpr std::uint64_t max_expansion = 1024;

// Row y of the image being decoded, for the decoder to write its samples to.
inline unsigned char* decoded_row(decoded_image& out, std::size_t y) { return out.image->data + y * out.stride; }

// The image, made, with its size and maxval set.
compact_image* finish_decoded(decoded_image& out);

// ---- Rows out ----

// The image to encode: rows of pixel, or a compact image.
struct image_view {
    pixel** rows = nullptr;
    const ppm_image* compact = nullptr;
    std::size_t cols = 0;
    std::size_t rows_count = 0;
    pixval maxval = 0;
};

// Whether the image's own rows are already in the layout asked for (16-bit
// when `wide`): then packed_row gives them without copying, stride apart.
bool packed_in_place(const image_view& image, bool wide);

// Row y in the layout asked for: samples scaled to 255 (or to 65535 when
// `wide`) from the image's maxval, rounding, and samples above maxval taken
// as maxval. The image's own row when packed_in_place, else packed into
// `scratch` (room for cols * 3 or 6 bytes).
const unsigned char* packed_row(const image_view& image, std::size_t y, bool wide, unsigned char* scratch);

// The whole image in the 8-bit layout, rows `pitch` bytes apart: the image's
// own block when it already is that, else packed into `scratch`.
const unsigned char* packed_image(const image_view& image, std::unique_ptr<unsigned char[]>& scratch,
                                  std::size_t& pitch);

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

// Encoded bytes, held by `owner` (the bytes themselves, or a block holding
// them) and released by the function that goes with it.
struct encoded_file {
    unsigned char* data = nullptr;
    std::size_t len = 0;
    void* owner = nullptr;
    void (*release)(void*) = nullptr;
    encoded_file() = default;
    encoded_file(const encoded_file&) = delete;
    encoded_file& operator=(const encoded_file&) = delete;
    ~encoded_file() {
        if (owner != nullptr)
            release(owner);
    }
};

// Encoders. PNG keeps 16 bits when maxval is above 255, and is written to
// the stream as it is made; JPEG and WebP are 8-bit, made in memory first.
// `quality` is 1 to 100.
void encode_png(const image_view& image, FILE* out);
void encode_jpeg(const image_view& image, int quality, encoded_file& out);
void encode_webp(const image_view& image, int quality, encoded_file& out);
