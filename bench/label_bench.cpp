// Label drawing microbenchmarks on a 3840x2160 image held in memory: one label
// (boxed, level and turned, and one far larger than the image), and a file of
// 1000 labels of 40 characters, the command's heaviest ordinary use; each of
// the last also anchored in a corner, where the lines are measured first. The
// outline font's cases draw in DejaVu Sans: a caption in its cache, as on the
// frames of a video, and one laid out and rendered anew each time; and a
// caption with colour emoji, cached, beside the same caption without them (it
// should take at most about twice as long).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_image.h"

namespace {

// One boxed label of size 20; the argument is the angle.
void one_label(benchmark::State& state) {
    time_labels(state, pen(0, bench_height / 2, 20, static_cast<int>(state.range(0)), true), {"Hello, world"});
}

// One label of size 5000, mostly outside the image.
void huge_label(benchmark::State& state) { time_labels(state, pen(-1000, 3000, 5000, 0, false), {"Hello"}); }

// A caption of three lines anchored in the bottom-right corner; the argument is the angle.
void anchored_block(benchmark::State& state) {
    settings start = pen(20, 20, 20, static_cast<int>(state.range(0)), true);
    start.gravity = PPMD_GRAVITY_SOUTHEAST;
    bench_run run;
    set_image(run);
    for (auto _ : state) {
        run.pen = start;
        draw_text(run.target(), "Harbour office\nopen from nine\nto five");
        benchmark::ClobberMemory();
    }
    release_image(run);
}

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One boxed, blended label of size 20 in DejaVu Sans; the argument is the angle.
void one_label_font(benchmark::State& state) {
    ppmd_font* font = ppmd_font_open(dejavu);
    settings start = pen(0, bench_height / 2, 20, static_cast<int>(state.range(0)), true);
    start.font = font;
    start.antialias = true;
    time_labels(state, start, {"Hello, world"});
    ppmd_font_close(font);
}

// A blended caption of size 40 in DejaVu Sans, cached: argument 1 with two
// colour emoji (a face and a flag), 0 with two letters in their place.
void emoji_caption(benchmark::State& state) {
    ppmd_font* font = ppmd_font_open(dejavu);
    settings start = pen(40, bench_height / 2, 40, 0, true);
    start.font = font;
    start.antialias = true;
    time_labels(state, start, {state.range(0) ? "Summer trip \xF0\x9F\x98\x80 Lisbon \xF0\x9F\x87\xB5\xF0\x9F\x87\xB9"
                                              : "Summer trip W Lisbon W"});
    ppmd_font_close(font);
}

// The same label from a font opened for it: no glyph in the cache.
void one_label_font_uncached(benchmark::State& state) {
    bench_run run;
    set_image(run);
    for (auto _ : state) {
        ppmd_font* font = ppmd_font_open(dejavu);
        run.pen = pen(0, bench_height / 2, 20, 0, true);
        run.pen.font = font;
        run.pen.antialias = true;
        draw_label(run.target(), "Hello, world");
        ppmd_font_close(font);
        benchmark::ClobberMemory();
    }
    release_image(run);
}

// 1000 lines of 40 characters at size 12 from the top down, as a "-file" reads
// them; with the argument 1, as one block centred in the image.
void label_file(benchmark::State& state) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path =
        std::string(dir) + "/labelcmd-label-bench-" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < 1000; ++i)
        std::fprintf(f, "Line %04d the quick brown fox jumps over\n", i);
    std::fclose(f);

    bench_run run;
    set_image(run);
    settings start = pen(0, 20, 12, 0, false);
    if (state.range(0) == 1) {
        start.gravity = PPMD_GRAVITY_CENTER;
        start.y = 0;
    }
    for (auto _ : state) {
        run.pen = start;
        draw_label_file(run.target(), path.c_str());
        benchmark::ClobberMemory();
    }
    release_image(run);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(one_label)->ArgName("angle")->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_label_font)->ArgName("angle")->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_label_font_uncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(emoji_caption)->ArgName("emoji")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(huge_label)->Unit(benchmark::kMicrosecond);
BENCHMARK(anchored_block)->ArgName("angle")->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(label_file)->ArgName("anchored")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
