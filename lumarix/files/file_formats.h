// Internal: the image file formats, in one table (file_formats.cpp): how each
// is recognised by its first bytes, the file name endings that select it, its
// decoder and encoder, the reader of its metadata, and where a file of it ends
// in a stream. This is the only place that sniffs a file. Adding a format is a
// codec file of its own and a row of the table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/codec.h"

struct file_format {
    int id;            // PPM_FORMAT_*, or 0 for a format we only name
    const char* name;  // as messages give it: "PNG"
    // The first bytes, either of two; '?' stands for any byte.
    std::string_view signatures[2];
    const char* endings[2];  // ".png", in the order messages list them
    file_decoder decode;     // null: not read here (PNM is read when nothing else matches)
    stream_encoder encode_stream;
    memory_encoder encode_memory;
    const char* example_ending;  // for a format we do not read: "gif" (in "convert image.gif image.ppm")
    metadata_reader read_metadata = nullptr;  // null: the format carries none
    file_framer frame = nullptr;              // null: a stream is read to its end
    patch_encoder patch = nullptr;            // null: a write always encodes the whole image
    animation_reader animation = nullptr;     // null: never animated
    frame_reader next_frame = nullptr;
    const animation_writer* animate = nullptr;  // null: written as still images only
    bool writes_grey = false;  // its encoder writes a grey file of a view marked grey
};

// The format whose first bytes `data` holds (at least 12 of them, or all
// there are), or null.
const file_format* sniff(const unsigned char* data, std::size_t len);

// Whether a stream's first byte may begin a file that a decoder reads.
bool may_be_coded(int first_byte);

// The format a name's ending selects, or null.
const file_format* format_by_ending(std::string_view name);

// The format "png:-" (any ending's letters, in any case, before ":-") names
// for standard output, or null.
const file_format* format_for_standard_output(std::string_view name);

// The format of an id, or null.
const file_format* format_by_id(int id);

// The endings for a message: ".png, .jpg, .jpeg, .webp, .ppm or .pnm", or
// their names for standard output: "png:-, jpg:-, ... or pnm:-".
std::string ending_list(bool for_standard_output = false);

// A YUV4MPEG2 stream's next frame (y4m_codec.cpp), when the stream's next byte
// `first_byte` begins its header or, after its header, a frame; false, with
// nothing read, for any other stream.
bool read_y4m_frame(FILE* file, int first_byte, image_sink& sink, ppm_read_info* info, const std::string& name);

// The reason an input with these first bytes is not an image we read: the
// format it looks like, with how to convert it, or a bad magic number.
// `name` is the input's ("standard input", a file's, or empty).
[[noreturn]] void fail_unreadable(const unsigned char* bytes, std::size_t len, const std::string& name);
