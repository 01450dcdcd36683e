// Internal: the codecs of files/ as one module (base/module.h), loaded when a
// PNG, JPEG or WebP file is first read or written. Each codec call is listed
// once here, with its signature: the list declares the calls for the format
// table (file_formats.cpp), makes the module's table (codec_entry.cpp) and the
// library's stand-ins of the same names that load the module and call through
// it (codec_module.cpp). A build without modules links the codecs themselves.
//
// A new codec joins the module with its source file in LUMARIX_CODEC_SOURCES
// (lumarix/CMakeLists.txt) and a line here for each call of its row in the
// format table.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/module.h"
#include "files/codec.h"
#include "lumarix.h"

// X(NAME, FORMAT, RESULT, (PARAMETERS), (ARGUMENTS)); FORMAT names the
// format in "PNG support is not installed".
#define LUMARIX_CODEC_CALLS(X)                                                                                   \
    X(decode_png, "PNG", void, (const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info),   \
      (data, len, out, info))                                                                                    \
    X(read_png_metadata, "PNG", void, (const unsigned char* data, std::size_t len, file_metadata& meta),         \
      (data, len, meta))                                                                                         \
    X(encode_png, "PNG", void, (const image_view& image, int quality, const file_metadata& meta, FILE* out),     \
      (image, quality, meta, out))                                                                               \
    X(frame_png, "PNG", void, (coded_input & in), (in))                                                          \
    X(decode_jpeg, "JPEG", void,                                                                                 \
      (const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info), (data, len, out, info)) \
    X(read_jpeg_metadata, "JPEG", void, (const unsigned char* data, std::size_t len, file_metadata& meta),       \
      (data, len, meta))                                                                                         \
    X(encode_jpeg, "JPEG", void,                                                                                 \
      (const image_view& image, int quality, const file_metadata& meta, encoded_file& out),                     \
      (image, quality, meta, out))                                                                               \
    X(frame_jpeg, "JPEG", void, (coded_input & in), (in))                                                        \
    X(patch_jpeg, "JPEG", bool, (const compact_image& image, const file_metadata& meta, encoded_file& out),      \
      (image, meta, out))                                                                                        \
    X(decode_webp, "WebP", void,                                                                                 \
      (const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info), (data, len, out, info)) \
    X(read_webp_metadata, "WebP", void, (const unsigned char* data, std::size_t len, file_metadata& meta),       \
      (data, len, meta))                                                                                         \
    X(encode_webp, "WebP", void,                                                                                 \
      (const image_view& image, int quality, const file_metadata& meta, encoded_file& out),                     \
      (image, quality, meta, out))                                                                               \
    X(frame_webp, "WebP", void, (coded_input & in), (in))                                                        \
    X(read_webp_animation, "WebP", bool, (const unsigned char* data, std::size_t len, animation_info& info),     \
      (data, len, info))                                                                                         \
    X(read_webp_frame, "WebP", int, (animation_frames & a, image_sink& out, ppm_read_info& info), (a, out, info)) \
    X(begin_webp_animation, "WebP", void*,                                                                       \
      (std::size_t cols, std::size_t rows, int loop_count, int quality, FILE* out),                             \
      (cols, rows, loop_count, quality, out))                                                                    \
    X(add_webp_frame, "WebP", void, (void* state, const image_view& frame, int duration_ms),                     \
      (state, frame, duration_ms))                                                                               \
    X(end_webp_animation, "WebP", void, (void* state, encoded_file& out), (state, out))                          \
    X(release_webp_animation, "WebP", void, (void* state), (state))                                              \
    X(decode_gif, "GIF", void, (const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info), \
      (data, len, out, info))                                                                                    \
    X(encode_gif, "GIF", void, (const image_view& image, int quality, const file_metadata& meta, FILE* out),     \
      (image, quality, meta, out))                                                                               \
    X(frame_gif, "GIF", void, (coded_input & in), (in))                                                          \
    X(read_gif_animation, "GIF", bool, (const unsigned char* data, std::size_t len, animation_info& info),       \
      (data, len, info))                                                                                         \
    X(read_gif_frame, "GIF", int, (animation_frames & a, image_sink& out, ppm_read_info& info), (a, out, info))   \
    X(begin_gif, "GIF", void*, (std::size_t cols, std::size_t rows, int loop_count, int quality, FILE* out),     \
      (cols, rows, loop_count, quality, out))                                                                    \
    X(add_gif_frame, "GIF", void, (void* state, const image_view& frame, int duration_ms),                       \
      (state, frame, duration_ms))                                                                               \
    X(end_gif, "GIF", void, (void* state, encoded_file& out), (state, out))                                      \
    X(release_gif_writer, "GIF", void, (void* state), (state))

#define LUMARIX_CODEC_DECLARE(name, format, result, parameters, arguments) result name parameters;
LUMARIX_CODEC_CALLS(LUMARIX_CODEC_DECLARE)
#undef LUMARIX_CODEC_DECLARE

// The module's file and entry point, and its table: an entry a call.
#define LUMARIX_CODEC_MODULE "liblumarix-codecs.so.0"
#define LUMARIX_CODEC_ENTRY "lumarix_codecs_0"
struct codec_calls {
#define LUMARIX_CODEC_FIELD(name, format, result, parameters, arguments) LUMARIX_MODULE_ENTRY(name) name;
    LUMARIX_CODEC_CALLS(LUMARIX_CODEC_FIELD)
#undef LUMARIX_CODEC_FIELD
};

// The layout both sides of the module must agree on.
inline module_layout codec_layout() {
    return {LUMARIX_VERSION_STRING,
            {sizeof(image_sink), sizeof(ppm_read_info), sizeof(file_metadata), sizeof(coded_input),
             sizeof(encoded_file), sizeof(image_view), sizeof(compact_image), sizeof(animation_frames)}};
}
