// Grey photos written grey: a photo-like 3840x2160 grey image (smooth noise
// of a few octaves, as a photo's tones) read from a grey JPEG, captioned in
// grey, and written to PNG and JPEG (quality 90) as a grey file and, marked
// not grey-sourced, in colour as before; the files' sizes are the "bytes"
// counters. Beside them the check that decides it: every pixel of an
// untracked image, and only the box of changes of a tracked one.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ppm.h"
#include "ppmd.h"
#include "ppmfile.h"

namespace {

constexpr int width = 3840, height = 2160;

std::string scratch_path(const char* what) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/labelcmd-grey-bench-" + std::to_string(getpid()) + "-" + what;
}

// Value noise: a lattice of seeded values every `cell` pixels, smoothly
// interpolated; octaves of it summed give a photo's mix of broad tones and
// fine texture.
double noise(int x, int y, int cell, unsigned seed) {
    auto lattice = [&](int i, int j) {
        unsigned h = static_cast<unsigned>(i) * 374761393u + static_cast<unsigned>(j) * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
    };
    const int i = x / cell, j = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

// The grey JPEG the benchmarks read, made once.
const std::string& grey_photo() {
    static const std::string path = [] {
        ppm_image* image = ppm_image_new(width, height, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double v = 0, weight = 0.5;
                for (int cell : {512, 128, 32, 8, 2}) {
                    v += weight * noise(x, y, cell, static_cast<unsigned>(cell));
                    weight *= 0.5;
                }
                const auto g = static_cast<pixval>(std::lround(255 * v / 0.97));
                ppm_image_setpixel(image, x, y, pixel{g, g, g});
            }
        ppm_image_set_grey_source(image, 1);
        const std::string p = scratch_path("photo.jpg");
        ppm_writeimagefile(p.c_str(), image, 92);
        ppm_image_free(image);
        return p;
    }();
    return path;
}

ppm_image* read_photo() {
    FILE* in = pm_openr(grey_photo().c_str());
    ppm_image* image = ppm_readimage(in);
    pm_close(in);
    return image;
}

// A grey caption near the bottom, on a box.
void caption(ppm_image* image) {
    const pixel box{40, 40, 40}, text{230, 230, 230};
    for (int y = height - 60; y < height - 20; ++y)
        for (int x = 40; x < 600; ++x)
            ppm_image_setpixel(image, x, y, box);
    ppmd_image_text(image, 50, height - 30, 24, 0, "Grey stays grey", nullptr, &text);
}

long file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Args: 0 PNG, 1 JPEG; 1 written grey, 0 in colour (today's file).
void write_photo(benchmark::State& state) {
    const bool jpeg = state.range(0) == 1, grey = state.range(1) == 1;
    ppm_image* image = read_photo();
    caption(image);
    ppm_image_set_grey_source(image, grey ? 1 : 0);
    const std::string out = scratch_path(jpeg ? "out.jpg" : "out.png");
    for (auto _ : state)
        ppm_writeimagefile(out.c_str(), image, jpeg ? 90 : 0);
    state.counters["bytes"] = static_cast<double>(file_size(out));
    std::remove(out.c_str());
    ppm_image_free(image);
}
BENCHMARK(write_photo)->ArgNames({"jpeg", "grey"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The check alone: every pixel (untracked), or the caption's box (tracked).
void grey_check(benchmark::State& state) {
    ppm_image* image = read_photo();
    if (state.range(0) == 1)
        ppm_image_track_changes(image);
    caption(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(ppm_image_is_grey(image));
    ppm_image_free(image);
}
BENCHMARK(grey_check)->ArgName("tracked")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
