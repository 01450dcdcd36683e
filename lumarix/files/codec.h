// Internal: what a codec of files/ (one file a format, each around the
// library its community keeps) is given and must do. A framer finds where a
// file of its format ends in a stream. A decoder gets the whole file in memory, checks the size it declares with start_decoded before any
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

#include "image/image_memory.h"
#include "files/metadata.h"
#include "image/image_sink.h"
#include "image/image_view.h"
#include "ppm.h"

// Checks the size a file declares against our limits (from `input_len` bytes)
// and starts the image in `out`, at maxval 65535 when `wide`, else 255: fails
// with "image too large" before any pixel memory is taken. A file may declare
// up to large_image_pixels whatever its length; beyond that only as many
// pixels as its bytes can plausibly expand to (max_expansion bytes of raster a
// byte), as a PPM's rows need their bytes. `decoder_bytes` is what the decoder
// itself will hold besides the image (coefficients, canvases, scratch): the
// whole cost may reach that of the largest 16-bit image whatever the length,
// beyond it only max_expansion bytes a byte. Sets info.original_maxval.
void start_decoded(image_sink& out, ppm_read_info& info, std::uint32_t cols, std::uint32_t rows, bool wide,
                   std::size_t input_len, std::uint64_t decoder_bytes = 0);
constexpr std::uint64_t large_image_pixels = std::uint64_t{1} << 27;
constexpr std::uint64_t large_decoding_bytes = large_image_pixels * 6;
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

// The bytes of one coded file as they are read from a stream, taken only as
// a framer asks for them, so that the stream is left at the file's end (the
// next image's start). Held in a block of large pages, as a compact image's.
struct coded_input {
    FILE* file;
    compact_image* block;
    std::size_t size = 0;
    std::size_t room;  // the first size to make the block
    // Byte `i` of the file, reading up to it; -1 past the stream's end.
    int byte(std::size_t i) { return i < size || fill(i + 1) ? block->data[i] : -1; }
    // Whether the file's first `n` bytes could be read.
    bool fill(std::size_t n);
};

// A framer reads one file of its format from a stream to its own end and no
// further (a file cut short, to the stream's end), so that a stream of
// concatenated files is read one at a time.
using file_framer = void (*)(coded_input& in);

// A decoder: the whole file at `data`; sets info.alpha_dropped.
using file_decoder = void (*)(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info);
// An encoder that writes to the stream as it makes the file, and one that
// makes it in memory first. `quality` is 1 to 100. The metadata's blocks go
// into the file where the format has a place for them; the others are left out.
using stream_encoder = void (*)(const image_view& image, int quality, const file_metadata& meta, FILE* out);
using memory_encoder = void (*)(const image_view& image, int quality, const file_metadata& meta,
                                encoded_file& out);
// An encoder that writes an image read from a file of its format by copying
// that file's coded parts where the image's box of changes leaves them
// unchanged (image_memory.h), at the file's own quality: false, with nothing
// in `out`, when it cannot (another size, a layout it does not patch).
using patch_encoder = bool (*)(const compact_image& image, const file_metadata& meta, encoded_file& out);

// Animations. The first frame of an animated file is read by its format's
// decoder, as a still image is; a reader of a stream then asks for the others
// one at a time, each composed on the canvas as a viewer shows it.
struct animation_info {
    int frames = 1;          // in the file
    int loop_count = 0;      // 0: forever
    int first_duration = 0;  // milliseconds
    std::uint32_t cols = 0, rows = 0;  // the canvas
};

// Whether the file at `data` is an animation (of one frame or more), with its
// frame count, loop count and first frame's duration in `info`.
using animation_reader = bool (*)(const unsigned char* data, std::size_t len, animation_info& info);

// The frames still to come of an animation: the whole file (in `block`) and
// the codec's decoder, made when the second frame is asked for and kept for
// the next ones (released by `release`).
struct animation_frames {
    compact_image* block = nullptr;
    std::size_t len = 0;
    int count = 1;
    int next = 1;  // the next frame to read, from 0
    int loop_count = 0;
    std::uint32_t cols = 0, rows = 0;
    void* decoder = nullptr;
    void (*release)(void*) = nullptr;
    struct file_format const* format = nullptr;
};

// Reads frame `a.next` into `out` (start_decoded first, as a decoder does)
// and returns its duration in milliseconds; fails on damaged data.
using frame_reader = int (*)(animation_frames& a, image_sink& out, ppm_read_info& info);

// An animation written a frame at a time: begun with the canvas's size and
// loop count, given frames of that size with their durations, ended into
// `out` (or, for a format that writes as it goes, into the stream `out` it
// began with, leaving `out` empty). The state is the codec's own; `release`
// frees it, ended or not.
struct animation_writer {
    void* (*begin)(std::size_t cols, std::size_t rows, int loop_count, int quality, FILE* out);
    void (*add)(void* state, const image_view& frame, int duration_ms);
    void (*end)(void* state, encoded_file& out);
    void (*release)(void* state);
};
