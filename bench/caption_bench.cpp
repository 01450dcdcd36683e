// Caption microbenchmarks on a 3840x2160 image held in memory, each beside its
// opaque or unwrapped twin: a large boxed caption (size 60, padding 20) with
// solid and see-through box and text, for the one-pixel pen, the automatic
// weight with an outline, and blended edges; a diagonal watermark of size 300;
// and a paragraph of 120 words wrapped to 1200 pixels against the same words
// as one line.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_image.h"

namespace {

enum pen_kind { hairline, outlined, blended };

constexpr ppm_alpha half{500000000, 1000000000};

settings caption_pen(int kind, bool see_through) {
    settings s = pen(40, bench_height - 120, 60, 0, true);
    s.padding = 20;
    s.weight = kind == hairline ? 1 : PPMD_WEIGHT_AUTO;
    s.outlined = kind == outlined;
    s.outline_colour = pixel{0, 0, 0};
    s.antialias = kind == blended;
    if (see_through) {
        s.background_alpha = half;
        s.colour_alpha = ppm_alpha{800000000, 1000000000};
        s.outline_alpha = half;
    }
    return s;
}

// One caption; arguments: the pen, and 1 for see-through colours.
void caption(benchmark::State& state) {
    time_labels(state, caption_pen(static_cast<int>(state.range(0)), state.range(1) != 0),
                {"Harbour at dawn, 2024-02-29 06:12:03"});
}

// A watermark across the image at 30 degrees, blended; argument: 1 for see-through.
void watermark(benchmark::State& state) {
    settings s = pen(300, 1900, 300, 30, false);
    s.weight = PPMD_WEIGHT_AUTO;
    s.antialias = true;
    if (state.range(0) != 0)
        s.colour_alpha = ppm_alpha{300000000, 1000000000};
    time_labels(state, s, {"SAMPLE COPY"});
}

// 120 words at size 20; argument: the wrap width (0: one long line).
void paragraph(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += (i % 3 == 0 ? "harbour " : i % 3 == 1 ? "at " : "dawn ");
    text.pop_back();
    bench_run run;
    set_image(run);
    settings s = pen(0, 40, 20, 0, true);
    s.wrap = static_cast<int>(state.range(0));
    for (auto _ : state) {
        run.pen = s;
        draw_text(run.target(), text.c_str());
        benchmark::ClobberMemory();
    }
    release_image(run);
}

}  // namespace

BENCHMARK(caption)
    ->ArgNames({"pen", "alpha"})
    ->ArgsProduct({{hairline, outlined, blended}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(watermark)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(paragraph)->ArgName("wrap")->Arg(0)->Arg(1200)->Unit(benchmark::kMicrosecond);
