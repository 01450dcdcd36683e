// Caption microbenchmarks on a 3840x2160 image held in memory, each beside its
// opaque or unwrapped twin: a large boxed caption (size 60, padding 20) with
// solid and see-through box and text, for the one-pixel pen, the automatic
// weight with an outline, and blended edges; a diagonal watermark of size 300;
// a paragraph of 120 words wrapped to 1200 pixels against the same words
// as one line; and a date stamp from the photo's EXIF (a field, or -start exif
// with a strftime format) against the same caption as literal text, drawn and
// expanded alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_image.h"
#include "clock.h"
#include "fields.h"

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

// An EXIF block as a camera writes it, little-endian: IFD0 with a dozen
// entries and the Exif pointer, and an Exif directory of 40 entries with
// DateTimeOriginal and its offset last, so the reader walks them all.
std::string camera_exif() {
    std::string b("II*\0\x08\0\0\0", 8);
    auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(13);
    for (unsigned tag = 0x0100; tag < 0x010C; ++tag)
        u16(tag), u16(3), u32(1), u32(1);
    const std::uint32_t exif_at = 8 + 2 + 13 * 12 + 4;
    u16(0x8769), u16(4), u32(1), u32(exif_at);
    u32(0);
    const std::uint32_t data_at = exif_at + 2 + 40 * 12 + 4;
    u16(40);
    for (unsigned tag = 0x8800; tag < 0x8826; ++tag)
        u16(tag), u16(3), u32(1), u32(1);
    u16(0x9003), u16(2), u32(20), u32(data_at);
    u16(0x9011), u16(2), u32(7), u32(data_at + 20);
    u32(0);
    b.append("2023:07:14 18:32:05\0+02:00\0", 27);
    return b;
}

// The photo of a date stamp: the 4K image with the camera's EXIF block.
void set_photo(bench_run& run, std::string& exif) {
    set_image(run);
    exif = camera_exif();
    run.image.metadata.exif = reinterpret_cast<unsigned char*>(exif.data());
    run.image.metadata.exif_len = exif.size();
}

// The caption of a date stamp: 0 literal text, 1 the EXIF field, 2 -start
// exif and a strftime format.
std::string stamp_text(int kind, const image_data& image) {
    frame_clock clock;
    if (kind == 2)
        start_from_exif(image, &clock);
    static const char* const templates[] = {"2023-07-14 18:32:05", "%{exif:DateTimeOriginal}", "%{%Y-%m-%d %H:%M:%S}"};
    return frame_text(templates[kind], clock, image);
}

// A date stamp drawn at size 40 in the corner; argument: the caption's kind.
void date_stamp(benchmark::State& state) {
    bench_run run;
    std::string exif;
    set_photo(run, exif);
    const settings s = pen(40, bench_height - 60, 40, 0, true);
    for (auto _ : state) {
        run.pen = s;
        draw_text(run.target(), stamp_text(static_cast<int>(state.range(0)), run.image).c_str());
        benchmark::ClobberMemory();
    }
    run.image.metadata = ppm_metadata{};
    release_image(run);
}

// The caption's text alone, without drawing it.
void date_stamp_text(benchmark::State& state) {
    bench_run run;
    std::string exif;
    set_photo(run, exif);
    for (auto _ : state)
        benchmark::DoNotOptimize(stamp_text(static_cast<int>(state.range(0)), run.image));
    run.image.metadata = ppm_metadata{};
    release_image(run);
}

}  // namespace

BENCHMARK(caption)
    ->ArgNames({"pen", "alpha"})
    ->ArgsProduct({{hairline, outlined, blended}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(watermark)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(paragraph)->ArgName("wrap")->Arg(0)->Arg(1200)->Unit(benchmark::kMicrosecond);
BENCHMARK(date_stamp)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(date_stamp_text)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
