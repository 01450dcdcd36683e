// The image the in-process label benchmarks draw into: the run's own, 4K and
// mid-grey, so that every drawn pixel changes it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>

#include "run.h"

constexpr int bench_width = 3840;
constexpr int bench_height = 2160;

// Gives the run a mid-grey image; the caller releases it with labelcmd_cleanup.
inline void set_image() {
    labelcmd_cleanup();
    image.samples = ppm_image_new(bench_width, bench_height, 255);
    image.width = bench_width;
    image.height = bench_height;
    image.maxval = 255;
    std::memset(image.samples->data, 128, image.samples->stride * bench_height);
}

// White text from (x, y), over a black box unless `box` is false.
inline settings pen(int x, int y, int size, int angle, bool box) {
    settings s;
    s.x = x;
    s.y = y;
    s.size = size;
    s.angle = angle;
    s.colour = pixel{255, 255, 255};
    s.background = pixel{0, 0, 0};
    s.transparent = !box;
    return s;
}

// Times drawing `texts` as labels, one under the other, from the pen `start`.
inline void time_labels(benchmark::State& state, const settings& start,
                        std::initializer_list<const char*> texts) {
    set_image();
    for (auto _ : state) {
        label_settings = start;
        for (const char* text : texts)
            draw_label(text);
        benchmark::ClobberMemory();
    }
    labelcmd_cleanup();
}
