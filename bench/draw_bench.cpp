// The drawing primitives on a 3840x2160 image: a thousand 40-character labels at
// height 12 as the command draws them (text alone, and over background boxes),
// and the extreme cases that must stay cheap because only their visible part
// is drawn.

#include <benchmark/benchmark.h>

#include <climits>

#include "bench_image.h"
#include "ppmd.h"

namespace {

constexpr int W = 3840, H = 2160;
constexpr const char* label_text = "The quick brown fox jumps over 123456789";  // 40 bytes

// The run's image, allocated once for all benchmarks.
pixel** shared_image() {
    static pixel** pixels = [] {
        pixel** p = ppm_allocarray(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                p[y][x] = {10, 20, 30};
        return p;
    }();
    return pixels;
}

// How many pixels a text puts on the image.
long drawn_pixels(int x, int y, int height, int angle) {
    long count = 0;
    ppmd_text(nullptr, W, H, 255, x, y, height, angle, label_text,
              [](pixel**, int, int, pixval, int, int, const void* data) {
                  ++*static_cast<long*>(const_cast<void*>(data));
              },
              &count);
    return count;
}

// The command's image, allocated once for all benchmarks.
bench_run& shared_run() {
    static bench_run run = [] {
        bench_run r;
        set_image(r);
        return r;
    }();
    return run;
}

// 1000 labels through the command's own draw_label, in 9 columns of lines 20
// pixels apart (the last few lines drawn twice).
void draw_thousand_labels(bool boxes, const char* text = label_text) {
    bench_run& run = shared_run();
    run.pen = settings{};
    run.pen.colour = {255, 255, 255};
    run.pen.background = {0, 0, 0};
    run.pen.transparent = !boxes;
    for (int i = 0; i < 1000; ++i) {
        run.pen.x = (i % 9) * 420;
        run.pen.y = 16 + (i / 9 % 107) * 20;
        draw_label(run.target(), text);
    }
}

void BM_ThousandLabels(benchmark::State& state) {
    for (auto _ : state)
        draw_thousand_labels(false);
    benchmark::DoNotOptimize(shared_run().image.samples->data[0]);
}
BENCHMARK(BM_ThousandLabels)->Unit(benchmark::kMillisecond);

void BM_ThousandLabelsWithBoxes(benchmark::State& state) {
    for (auto _ : state)
        draw_thousand_labels(true);
    benchmark::DoNotOptimize(shared_run().image.samples->data[0]);
}
BENCHMARK(BM_ThousandLabelsWithBoxes)->Unit(benchmark::kMillisecond);

// The same in accented Latin, Greek and Cyrillic: 40 characters in 66 bytes of
// UTF-8, many of them composed glyphs.
void BM_ThousandUtf8Labels(benchmark::State& state) {
    for (auto _ : state)
        draw_thousand_labels(false, "Größe Łódź žluťoučký Ελληνικά Русский €5");
    benchmark::DoNotOptimize(shared_run().image.samples->data[0]);
}
BENCHMARK(BM_ThousandUtf8Labels)->Unit(benchmark::kMillisecond);

// Height two billion at 45 degrees: from (100, 2000) no stroke reaches the
// image, and every glyph is skipped whole.
void BM_HugeTextAt45(benchmark::State& state) {
    const pixel colour{255, 255, 255};
    for (auto _ : state)
        ppmd_text(shared_image(), W, H, 255, 100, 2000, 2000000000, 45, label_text, nullptr, &colour);
    state.counters["pixels"] = static_cast<double>(drawn_pixels(100, 2000, 2000000000, 45));
}
BENCHMARK(BM_HugeTextAt45)->Unit(benchmark::kMicrosecond);

// The same with the origin placed so that the stem of the first letter, a
// stroke two billion pixels long, crosses the middle of the image.
void BM_HugeTextAt45Crossing(benchmark::State& state) {
    const pixel colour{255, 255, 255};
    // The T's stem runs 8 font units right of the origin; its middle is 10.5
    // units up. At 45 degrees, with s = cos = sin and one unit 2e9 / 21 pixels:
    const double unit = 2000000000.0 / 21.0, s = 0.7071067811865476;
    const int x = static_cast<int>(W / 2 - (8 * unit * s - 10.5 * unit * s));
    const int y = static_cast<int>(H / 2 + (8 * unit * s + 10.5 * unit * s));
    for (auto _ : state)
        ppmd_text(shared_image(), W, H, 255, x, y, 2000000000, 45, label_text, nullptr, &colour);
    state.counters["pixels"] = static_cast<double>(drawn_pixels(x, y, 2000000000, 45));
}
BENCHMARK(BM_HugeTextAt45Crossing)->Unit(benchmark::kMicrosecond);

void BM_HugeTextAt45WithBox(benchmark::State& state) {
    for (auto _ : state) {
        bench_run& run = shared_run();
        run.pen = settings{};
        run.pen.size = 2000000000;
        run.pen.angle = 45;
        run.pen.x = 100;
        run.pen.y = 2000;
        run.pen.transparent = false;
        draw_label(run.target(), label_text);
    }
}
BENCHMARK(BM_HugeTextAt45WithBox)->Unit(benchmark::kMillisecond);

void BM_FullRangeLine(benchmark::State& state) {
    const pixel colour{255, 255, 255};
    for (auto _ : state)
        ppmd_line(shared_image(), W, H, 255, INT_MIN, INT_MIN, INT_MAX, INT_MAX, nullptr, &colour);
}
BENCHMARK(BM_FullRangeLine)->Unit(benchmark::kMicrosecond);

void BM_FullRangeLineMissing(benchmark::State& state) {
    const pixel colour{255, 255, 255};
    for (auto _ : state)
        ppmd_line(shared_image(), W, H, 255, INT_MIN, INT_MAX, INT_MAX, INT_MIN, nullptr, &colour);
}
BENCHMARK(BM_FullRangeLineMissing)->Unit(benchmark::kNanosecond);

// A box with its corners at the ends of the 32-bit range: every pixel is filled,
// and only the image's rows are visited.
void BM_FillAroundTheImage(benchmark::State& state) {
    const pixel colour{0, 0, 0};
    for (auto _ : state) {
        ppmd_fill_object* f = ppmd_fill_init();
        pixel** p = shared_image();
        ppmd_line(p, W, H, 255, INT_MIN, INT_MIN, INT_MAX, INT_MIN + 7, ppmd_fill_drawproc, f);
        ppmd_line(p, W, H, 255, INT_MAX, INT_MIN + 7, INT_MAX - 3, INT_MAX, ppmd_fill_drawproc, f);
        ppmd_line(p, W, H, 255, INT_MAX - 3, INT_MAX, INT_MIN, INT_MAX, ppmd_fill_drawproc, f);
        ppmd_line(p, W, H, 255, INT_MIN, INT_MAX, INT_MIN, INT_MIN, ppmd_fill_drawproc, f);
        ppmd_fill(p, W, H, 255, f, nullptr, &colour);
        ppmd_fill_destroy(f);
    }
}
BENCHMARK(BM_FillAroundTheImage)->Unit(benchmark::kMillisecond);

}  // namespace
