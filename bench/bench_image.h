// The image the in-process label benchmarks draw into: 4K and mid-grey, so
// that every drawn pixel changes it, held with its pen and measurements as the
// command's labels take them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>

#include "label.h"
#include "labelfile.h"

constexpr int bench_width = 3840;
constexpr int bench_height = 2160;

struct bench_run {
    image_data image;
    settings pen;
    measure_state measuring;
    label_target target() { return {&image, &pen, &measuring}; }
};

// A mid-grey image; released with release_image.
inline void set_image(bench_run& run) {
    run.image.samples = ppm_image_new(bench_width, bench_height, 255);
    run.image.width = bench_width;
    run.image.height = bench_height;
    run.image.maxval = 255;
    std::memset(run.image.samples->data, 128, run.image.samples->stride * bench_height);
}

inline void release_image(bench_run& run) {
    ppm_image_free(run.image.samples);
    run.image = image_data{};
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
    bench_run run;
    set_image(run);
    for (auto _ : state) {
        run.pen = start;
        for (const char* text : texts)
            draw_label(run.target(), text);
        benchmark::ClobberMemory();
    }
    release_image(run);
}
