// Raster conversion: the samples of a raw raster piece as the file holds
// them, turned into an image's storage. Into rows of pixel, each sample
// widened to 32 bits; into a compact image, grey copied to all three
// components, PBM bits made 0 (black) or 1, alpha dropped, the sample bytes
// otherwise kept as they are. Every conversion returns the largest sample it
// saw, so that the reader checks maxval once per piece. And back: rows of
// pixel narrowed into a raw RGB raster.
#pragma once

#include <cstddef>

#include "pnm/pnm_format.h"

namespace pnm {

// `n` pixels of a raw raster at `in` into rows of pixel at `out`.
using widener = pixval (*)(const unsigned char* in, pixel* out, std::size_t n);
widener pick_widener(const header& h);

// `n` pixels of a raw raster at `in` into compact samples at `out`, one byte
// each up to maxval 255, else two. Null for a raster that already is compact
// (RGB samples, no alpha): its bytes are the image's, checked with largest_sample.
using packer = pixval (*)(const unsigned char* in, unsigned char* out, std::size_t n);
packer pick_packer(const header& h);

// `n` pixels at `in` into raw RGB samples at `out`, two bytes each (most
// significant first) when `wide`, else one; each sample clamped to maxval.
using narrower = void (*)(const pixel* in, unsigned char* out, std::size_t n, pixval maxval);
narrower pick_narrower(bool wide);

// The widener of a raw RGB raster of one-byte samples, or two when `wide`.
widener rgb_widener(bool wide);

// The largest of `count` samples of `sample_bytes` bytes each at `in`.
pixval largest_sample(const unsigned char* in, std::size_t count, int sample_bytes);

}  // namespace pnm
