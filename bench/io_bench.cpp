// Reader and writer microbenchmarks: a P6 image in a tmpfs file read with
// ppm_readppm and written with ppm_writeppm, 8-bit and 16-bit, so a change in
// the I/O path shows up per byte rather than only in a whole run; and the next
// frame of a stream read into fresh storage beside the previous frame's. Each
// has its compact-image twin (ppm_readimage, ppm_writeimage) beside it.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ppm.h"

namespace {

// A file on tmpfs where there is one, so the disk does not enter the figures.
std::string scratch_path(const char* what) {
    // Falls back to /tmp when /dev/shm is absent or not writable; the process id in the name keeps
    // two runs at once from sharing a scratch file.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/labelcmd-io-bench-" + std::to_string(getpid()) + "-" + what;
}

// Counts the pixel block only, not the header: three samples per pixel, two bytes each once maxval
// passes 255. For 640x480 at 65535 that is 640*480*3*2 = 1,843,200 bytes. Casting the first factor
// makes the whole product size_t.
std::size_t pixel_bytes(int width, int height, pixval maxval) {
    return static_cast<std::size_t>(width) * height * 3 * (maxval > 255 ? 2 : 1);
}

// Writes a P6 of seeded noise and returns its path.
std::string make_input(int width, int height, pixval maxval) {
    // Width, height and maxval go into the name, so each argument set writes its own input file.
    const std::string path = scratch_path(("in-" + std::to_string(width) + "x" +
                                           std::to_string(height) + "-" +
                                           std::to_string(maxval) + ".ppm").c_str());
    std::vector<unsigned char> bytes(pixel_bytes(width, height, maxval));
    // Seeded from the size, so every run with the same arguments gets the same bytes. Raw random
    // bytes are valid samples at both maxvals used here, 255 and 65535, since those fill all 8 or
    // 16 bits.
    std::mt19937 rng(width * 31 + height);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(rng());
    FILE* f = std::fopen(path.c_str(), "wb");
    // Stops the run outright rather than time reads of a file that was never written.
    if (f == nullptr)
        std::abort();
    // The header is followed directly by the raw samples, with no separator beyond the newline
    // after maxval.
    std::fprintf(f, "P6\n%d %d\n%u\n", width, height, maxval);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Each iteration opens, decodes and frees the whole image, so the time includes fopen and the
// release of the array, not decoding alone.
void reader(benchmark::State& state) {
    const int width = state.range(0), height = state.range(1);
    const pixval maxval = state.range(2);
    const std::string path = make_input(width, height, maxval);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        int cols, rows;
        pixval m;
        pixel** pixels = ppm_readppm(f, &cols, &rows, &m);
        benchmark::DoNotOptimize(pixels);
        std::fclose(f);
        // Frees as many rows as the read reported.
        pm_freearray(pixels, rows);
    }
    std::remove(path.c_str());
    // Throughput is pixel bytes only, so the 8-bit and 16-bit cases compare per sample byte.
    state.SetBytesProcessed(state.iterations() * pixel_bytes(width, height, maxval));
}

// The same image read in place from a buffer that holds the file.
void reader_memory(benchmark::State& state) {
    const int width = state.range(0), height = state.range(1);
    const pixval maxval = state.range(2);
    const std::string path = make_input(width, height, maxval);
    // The file is read into memory in 64 KiB chunks and deleted before timing, so the timed loop
    // never touches a file.
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.append(chunk, n);
    std::fclose(f);
    std::remove(path.c_str());
    for (auto _ : state) {
        int cols, rows;
        pixval m;
        pixel** pixels = ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &m, nullptr, nullptr);
        benchmark::DoNotOptimize(pixels);
        pm_freearray(pixels, rows);
    }
    state.SetBytesProcessed(state.iterations() * pixel_bytes(width, height, maxval));
}

void writer(benchmark::State& state) {
    const int width = state.range(0), height = state.range(1);
    const pixval maxval = state.range(2);
    pixel** pixels = ppm_allocarray(width, height);
    std::mt19937 rng(7);
    // Samples spread over the whole range up to maxval, so the 16-bit cases write values above
    // 255.
    std::uniform_int_distribution<pixval> value(0, maxval);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y][x] = pixel{value(rng), value(rng), value(rng)};
    const std::string path = scratch_path("out.ppm");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ppm_writeppm(f, pixels, width, height, maxval, 0);
        std::fclose(f);
    }
    std::remove(path.c_str());
    pm_freearray(pixels, height);
    state.SetBytesProcessed(state.iterations() * pixel_bytes(width, height, maxval));
}

// One 1920x1080 frame after another from the same file: range(0) 1 reads each
// into the previous frame's storage, 0 releases it and reads into fresh memory.
void stream_frame(benchmark::State& state) {
    // Both modes start from a null pointer, so the first iteration allocates either way; only
    // later iterations differ.
    const bool reuse = state.range(0) != 0;
    const std::string path = make_input(1920, 1080, 255);
    FILE* f = std::fopen(path.c_str(), "rb");
    int cols = 0, rows = 0;
    pixval m;
    pixel** pixels = nullptr;
    for (auto _ : state) {
        // Every iteration rereads the same single frame from the start of the file.
        std::rewind(f);
        if (!reuse) {
            // Uses the row count from the previous iteration's read, which is the size of the
            // array being released.
            pm_freearray(pixels, rows);
            pixels = nullptr;
        }
        ppm_readppm_into(f, &pixels, &cols, &rows, &m);
        benchmark::DoNotOptimize(pixels);
    }
    // Releases whichever array the last iteration left, in both modes.
    pm_freearray(pixels, rows);
    std::fclose(f);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * pixel_bytes(1920, 1080, 255));
}

// Uses the same input file and byte count as reader, so the two rows of results compare directly.
void compact_reader(benchmark::State& state) {
    const int width = state.range(0), height = state.range(1);
    const pixval maxval = state.range(2);
    const std::string path = make_input(width, height, maxval);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        ppm_image* image = ppm_readimage(f);
        benchmark::DoNotOptimize(image);
        std::fclose(f);
        ppm_image_free(image);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * pixel_bytes(width, height, maxval));
}

void compact_writer(benchmark::State& state) {
    const int width = state.range(0), height = state.range(1);
    const pixval maxval = state.range(2);
    ppm_image* image = ppm_image_new(width, height, maxval);
    std::mt19937 rng(7);
    std::uniform_int_distribution<pixval> value(0, maxval);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ppm_image_setpixel(image, x, y, pixel{value(rng), value(rng), value(rng)});
    const std::string path = scratch_path("out.ppm");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ppm_writeimage(f, image, 0);
        std::fclose(f);
    }
    std::remove(path.c_str());
    ppm_image_free(image);
    state.SetBytesProcessed(state.iterations() * pixel_bytes(width, height, maxval));
}

// The ppm_image twin of stream_frame: with reuse the image survives between iterations and
// ppm_readimage_into receives it, otherwise it is freed and read afresh.
void compact_stream_frame(benchmark::State& state) {
    const bool reuse = state.range(0) != 0;
    const std::string path = make_input(1920, 1080, 255);
    FILE* f = std::fopen(path.c_str(), "rb");
    ppm_image* image = nullptr;
    for (auto _ : state) {
        std::rewind(f);
        if (!reuse) {
            ppm_image_free(image);
            image = nullptr;
        }
        ppm_readimage_into(f, &image);
        benchmark::DoNotOptimize(image);
    }
    ppm_image_free(image);
    std::fclose(f);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * pixel_bytes(1920, 1080, 255));
}

// Gives every I/O benchmark four cases: 640x480 and 3840x2160, each at maxval 255 and 65535. Real
// time is reported, so time spent blocked in file calls is counted.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "maxval"});
    for (pixval maxval : {255u, 65535u}) {
        b->Args({640, 480, maxval});
        b->Args({3840, 2160, maxval});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(reader)->Apply(sizes);
BENCHMARK(compact_reader)->Apply(sizes);
BENCHMARK(reader_memory)->Apply(sizes);
BENCHMARK(writer)->Apply(sizes);
BENCHMARK(compact_writer)->Apply(sizes);
// The stream benchmarks take only the reuse flag; their frame size is fixed at 1920x1080 inside
// the function.
BENCHMARK(stream_frame)->ArgName("reuse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compact_stream_frame)->ArgName("reuse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
