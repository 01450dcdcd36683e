// Internal: what the PNM layer offers the layers above it. It knows only the
// portable-anymap formats: reading them into an image sink (either form),
// writing PPM from an image view (either form), and the failure that says an
// input is not PNM at all, for the file layer to name what it is instead.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/failure.h"
#include "image/image_sink.h"
#include "image/image_view.h"
#include "ppm.h"

// The failure of an input that has no PNM magic number, with its first bytes
// (up to 12, fewer where the input ended).
struct pnm_not_pnm : lumarix_error {
    unsigned char bytes[12];
    std::size_t len = 0;
};

// Reads one PNM image from the stream or from `len` bytes at `data` into
// `sink`; `info` (may be null) gets what was found besides the pixels.
void pnm_read_stream(FILE* file, image_sink& sink, ppm_read_info* info);
void pnm_read_memory(const unsigned char* data, std::size_t len, image_sink& sink, ppm_read_info* info);

// Writes the image as binary PPM (P6) or plain PPM (P3), and flushes.
void pnm_write(FILE* file, const image_view& image, bool plain);
