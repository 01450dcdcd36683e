// Pen microbenchmarks on a 3840x2160 image held in memory: the two labels of the
// boxed size-20 workload, the size-5000 label mostly off the image, and one far
// off it, each with the one-pixel pen, the automatic weight, an outline and
// blended edges.

#include <benchmark/benchmark.h>

#include "bench_image.h"

namespace {

enum pen_kind { hairline, automatic, outlined, blended, outlined_blended };

settings pen(int x, int y, int size, int angle, bool box, int kind) {
    settings s = ::pen(x, y, size, angle, box);
    s.weight = kind == hairline ? 1 : PPMD_WEIGHT_AUTO;
    s.outlined = kind == outlined || kind == outlined_blended;
    s.outline_colour = pixel{0, 0, 0};
    s.antialias = kind == blended || kind == outlined_blended;
    return s;
}

// Two boxed labels of size 20; arguments: the angle and the pen.
void two_labels(benchmark::State& state) {
    time_labels(state,
                pen(0, bench_height / 2, 20, static_cast<int>(state.range(0)), true,
                    static_cast<int>(state.range(1))),
                {"Hello, world", "Second line"});
}

// One label of size 5000, mostly outside the image; the argument is the pen.
void huge_label(benchmark::State& state) {
    time_labels(state, pen(-1000, 3000, 5000, 0, false, static_cast<int>(state.range(0))), {"Hello"});
}

// The same label far off the image: nothing to draw, and nothing may cost.
void far_label(benchmark::State& state) {
    time_labels(state, pen(-2000000, 3000, 5000, 30, true, static_cast<int>(state.range(0))), {"Hello"});
}

}  // namespace

BENCHMARK(two_labels)
    ->ArgNames({"angle", "pen"})
    ->ArgsProduct({{0, 30}, {hairline, automatic, outlined, blended, outlined_blended}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(huge_label)
    ->ArgName("pen")
    ->DenseRange(hairline, outlined_blended)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(far_label)
    ->ArgName("pen")
    ->DenseRange(hairline, outlined_blended)
    ->Unit(benchmark::kMicrosecond);
