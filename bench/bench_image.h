// The image the in-process label benchmarks draw into: the run's own, 4K and
// mid-grey, so that every drawn pixel changes it.
#pragma once

#include "run.h"

constexpr int bench_width = 3840;
constexpr int bench_height = 2160;

// Gives the run a mid-grey image; the caller releases it with labelcmd_cleanup.
inline void set_image() {
    labelcmd_cleanup();
    image.pixels = ppm_allocarray(bench_width, bench_height);
    image.width = bench_width;
    image.height = bench_height;
    image.maxval = 255;
    for (int y = 0; y < bench_height; ++y)
        for (int x = 0; x < bench_width; ++x)
            image.pixels[y][x] = pixel{128, 128, 128};
}
