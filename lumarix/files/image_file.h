// Internal: what the PNM reader asks of the other formats' reader before it
// reads a stream or a buffer as PNM.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "image/image_memory.h"

#include "ppm.h"

// Whether the stream's next byte may begin a PNG, JPEG or WebP file (it is
// left unread). No PNM image begins with such a byte.
bool may_be_coded(FILE* file);

// The rest of the stream, read to its end, in memory of its own: a block
// kept as a compact image's is (large pages where the system has them, so
// that taking in a large file costs few page faults).
struct file_bytes {
    std::unique_ptr<compact_image, void (*)(compact_image*)> block{compact_new(), compact_free};
    std::size_t size = 0;
    const unsigned char* data() const { return block->data; }
};
file_bytes read_to_end(FILE* file);

// When `data` holds a PNG, JPEG or WebP file: releases *pixels (the previous
// image, or null), decodes the file into a new image and returns true. False,
// with nothing touched, for anything else.
bool decode_coded(const unsigned char* data, std::size_t len, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                  ppm_read_info* info);

// decode_coded for a compact image: the previous image in *slot (or null) is
// released and a new one made when `data` holds a PNG, JPEG or WebP file.
bool decode_coded_image(const unsigned char* data, std::size_t len, ppm_image** slot, ppm_read_info* info);
