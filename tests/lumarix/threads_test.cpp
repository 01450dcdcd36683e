// Threads reading, drawing and writing separate images at once, while others
// open and close streams, fail, and rename the program: every thread's image
// comes out exactly as it does alone. `make tsan` runs this under
// ThreadSanitizer, which reports any unguarded shared state in the library.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

// One thread's work: an image in some format, labelled and written back.
struct job {
    std::string input;
    const char* colour;
    const char* text;
    int angle;
};

// The image `j` becomes, as P6 bytes; empty when any step failed.
std::string label(const job& j) {
    int cols, rows;
    pixval maxval;
    pm_status status{};
    pixel** pixels = ppm_try_readppm_memory(j.input.data(), j.input.size(), &cols, &rows, &maxval, nullptr, &status);
    if (pixels == nullptr)
        return {};
    pixel colour{};
    std::string bytes;
    if (ppm_try_parsecolor(j.colour, maxval, &colour, &status) == 0) {
        ppmd_text(pixels, cols, rows, maxval, 3, rows / 2, 11, j.angle, j.text, nullptr, &colour);
        ppmd_fill_object* fill = ppmd_fill_init();
        ppmd_line(pixels, cols, rows, maxval, 0, 0, cols, rows / 3, ppmd_fill_drawproc, fill);
        ppmd_line(pixels, cols, rows, maxval, cols, rows / 3, 0, rows, ppmd_fill_drawproc, fill);
        ppmd_line(pixels, cols, rows, maxval, 0, rows, 0, 0, ppmd_fill_drawproc, fill);
        ppmd_fill(pixels, cols, rows, maxval, fill, nullptr, &colour);
        ppmd_fill_destroy(fill);
        char* out = nullptr;
        std::size_t size = 0;
        FILE* stream = open_memstream(&out, &size);
        if (ppm_try_writeppm(stream, pixels, cols, rows, maxval, 0, &status) == 0) {
            std::fclose(stream);
            bytes.assign(out, size);
        } else {
            std::fclose(stream);
        }
        std::free(out);
    }
    pm_freearray(pixels, rows);
    return bytes;
}

// Failures and shared services used at the same time as the drawing: each
// returns its own message, whatever the other threads are doing.
bool fail_and_share(int n) {
    pm_status status{};
    int cols, rows;
    pixval maxval;
    const std::string bad = "P6 " + std::to_string(n + 1) + " 1 255\n";
    bool ok = ppm_try_readppm_memory(bad.data(), bad.size(), &cols, &rows, &maxval, nullptr, &status) == nullptr &&
              std::string(status.message) == "premature end of file";
    pixel colour;
    const std::string spec = "nocolour" + std::to_string(n);
    ok = ok && ppm_try_parsecolor(spec.c_str(), 255, &colour, &status) == -1 &&
         std::string(status.message).find(spec) != std::string::npos;
    FILE* file = pm_try_openr(FIXTURE_DIR "/im-p2.pgm", &status);
    ok = ok && file != nullptr;
    if (file != nullptr) {
        pixel** pixels = ppm_try_readppm(file, &cols, &rows, &maxval, nullptr, &status);
        ok = ok && pixels != nullptr;
        pm_freearray(pixels, rows);
        pm_close(file);
    }
    const std::string name = "thread" + std::to_string(n % 3);
    pm_init(name.c_str());
    ok = ok && std::string(pm_progname()).rfind("thread", 0) == 0;
    pm_set_exit_handler(nullptr);
    return ok;
}

TEST(Threads, SeparateImagesAtOnceComeOutAsAlone) {
    test_image wide = make_image(300, 40, {10, 20, 30});
    test_image deep = make_image(64, 64, {1000, 2000, 3000}, 4095);
    const std::string grey16 = "P5 50 30 65535\n" + std::string(50 * 30 * 2, '\x7f');
    const std::string plain = [] {
        std::string s = "P3 20 20 15\n";
        for (int i = 0; i < 400; ++i)
            s += "1 2 3\n";
        return s;
    }();
    const std::vector<job> jobs = {
        {to_p6(wide), "red", "Wide", 0},      {to_p6(deep), "#0f0", "Deep", 30},
        {grey16, "rgb:0/0/ff", "Grey", -45},  {plain, "white", "Plain", 90},
        {to_p6(wide), "yellow", "Again", 180}, {grey16, "rgbi:1/0.5/0", "More", 7},
    };
    std::vector<std::string> alone;
    for (const job& j : jobs) {
        alone.push_back(label(j));
        ASSERT_FALSE(alone.back().empty());
    }

    constexpr int rounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                if (label(jobs[t]) != alone[t])
                    ++wrong;
                if (!fail_and_share(static_cast<int>(t) * rounds + r))
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// Threads drawing with one outline font, and with a font each, at once: the
// font's lock makes them take turns over its cache, and each image comes out as
// one thread alone draws it.
TEST(Threads, OneFontSharedAndAFontEach) {
    if (!ppmd_font_support())
        GTEST_SKIP() << "this build has no font support";
    const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const pixel white{255, 255, 255};
    const auto draw = [&](const ppmd_font* font, int angle) {
        const int cols = 300, rows = 80;
        pixel** pixels = ppm_allocarray(cols, rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                pixels[y][x] = pixel{0, 0, 0};
        ppmd_text_style st = ppmd_text_style_default();
        st.font = font;
        st.antialias = 1;
        ppmd_text_styled(pixels, cols, rows, 255, 5, 60, 30, angle, "Threads AV fi", &st, nullptr, &white);
        std::string bytes;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                bytes += static_cast<char>(pixels[y][x].r);
        pm_freearray(pixels, rows);
        return bytes;
    };
    ppmd_font* shared = ppmd_font_open(file);
    std::vector<std::string> alone;
    for (int k = 0; k < 4; ++k)
        alone.push_back(draw(shared, k * 7));
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            ppmd_font* own = k % 2 ? ppmd_font_open(file) : nullptr;
            for (int i = 0; i < 3; ++i)
                got[static_cast<std::size_t>(k)] = draw(own ? own : shared, k % 4 * 7);
            ppmd_font_close(own);
        });
    for (std::thread& t : threads)
        t.join();
    ppmd_font_close(shared);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(got[static_cast<std::size_t>(k)], alone[static_cast<std::size_t>(k % 4)]) << k;
}
