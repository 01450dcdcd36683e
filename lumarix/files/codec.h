// Internal: what a codec of files/ (one file a format, each around the
// library its community keeps) is given and must do. A decoder gets the whole
// file in memory, checks the size it declares with start_decoded before any
// pixel memory is taken, and writes interleaved RGB rows (8-bit, or 16-bit
// big-endian) through the image sink, straight into a compact image's block
// where that is the form asked for. An encoder reads the image's rows through
// an image view, in place where they are already in its layout. Every library
// failure goes through lumarix_fail with the library's reason; the caller adds
// the file's name. The table that ties formats to codecs is file_formats.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "files/metadata.h"
#include "image/image_sink.h"
#include "image/image_view.h"
#include "ppm.h"

// Checks the size a file declares against our limits (from `input_len` bytes)
// and starts the image in `out`, at maxval 65535 when `wide`, else 255: fails
// with "image too large" before any pixel memory is taken. A file may declare
// up to large_image_pixels whatever its length; beyond that only as many
// pixels as its bytes can plausibly expand to (max_expansion bytes of raster a
// byte), as a PPM's rows need their bytes. Sets info.original_maxval.
void start_decoded(image_sink& out, ppm_read_info& info, std::uint32_t cols, std::uint32_t rows, bool wide,
                   std::size_t input_len);
constexpr std::uint64_t large_image_pixels = std::uint64_t{1} << 27;
constexpr std::uint64_t max_expansion = 1024;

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

// A decoder: the whole file at `data`; sets info.alpha_dropped.
using file_decoder = void (*)(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info);
// An encoder that writes to the stream as it makes the file, and one that
// makes it in memory first. `quality` is 1 to 100. The metadata's blocks go
// into the file where the format has a place for them; the others are left out.
using stream_encoder = void (*)(const image_view& image, int quality, const file_metadata& meta, FILE* out);
using memory_encoder = void (*)(const image_view& image, int quality, const file_metadata& meta,
                                encoded_file& out);
