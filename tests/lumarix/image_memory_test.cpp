// Image memory: rows that are whole and separate at every size (short rows
// carved from shared blocks, rows too wide for a block on their own), byte
// counts that cannot overflow, and, in sanitizer builds, a write past a row's
// end caught where it happens.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "base/failure.h"
#include "image/image_memory.h"
#include "testutil.h"

namespace {

TEST(ImageMemory, AllocatedImagesAreWholeAndReleased) {
    // Every pixel is written and read back: an overlap or short row shows up
    // here, and under the sanitizers as an error.
    for (auto [width, height] : {std::pair{1, 1}, {7, 3}, {1000, 700}, {400000, 2}, {2, 70000}}) {
        pixel** rows = ppm_allocarray(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rows[y][x] = {static_cast<pixval>(x), static_cast<pixval>(y), 7};
        bool intact = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                intact = intact && rows[y][x] == pixel{static_cast<pixval>(x), static_cast<pixval>(y), 7};
        EXPECT_TRUE(intact) << width << "x" << height;
        pm_freearray(rows, height);
    }
    pm_freearray(nullptr, 0);
    throwing_failures guard;
    EXPECT_THROW(ppm_allocarray(0, 5), pm_failure);
    EXPECT_THROW(ppm_allocarray(5, -1), pm_failure);
}

// Rows grown piece by piece (as a reader fills a wide row) keep what was
// written before each growth.
TEST(ImageMemory, WideRowsKeepTheirSamplesWhileTheyGrow) {
    const std::size_t cols = 1'000'000;  // 12 MB a row: wider than a block
    const std::size_t row_bytes = cols * sizeof(pixel);
    growing_image image;
    reserve_rows(image, 2, 2);
    for (std::size_t y = 0; y < 2; ++y) {
        start_row(image, y, row_bytes);
        for (std::size_t x = 0; x < cols; x += 100'000) {
            pixel* row = extend_row(image, y, (x + 100'000) * sizeof(pixel), row_bytes);
            for (std::size_t i = x; i < x + 100'000; ++i)
                row[i] = {static_cast<pixval>(i), static_cast<pixval>(y), 1};
        }
    }
    pixel** rows = image.take();
    bool intact = true;
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < cols; ++x)
            intact = intact && rows[y][x] == pixel{static_cast<pixval>(x), static_cast<pixval>(y), 1};
    EXPECT_TRUE(intact);
    pm_freearray(rows, 2);
}

TEST(ImageMemory, ByteCountsThatOverflowFail) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    struct mul_case {
        std::size_t a, b;
        bool fits;
    };
    const mul_case cases[] = {
        {0, most, true},
        {most, 1, true},
        {std::size_t{0x7fffffff}, sizeof(pixel), true},  // the widest row the formats allow
        {std::size_t{0x7fffffff}, std::size_t{0x7fffffff} * sizeof(pixel), false},  // and that many of them
        {std::size_t{1} << 32, std::size_t{1} << 32, false},
        {most / 3 + 1, 3, false},
    };
    for (const mul_case& c : cases) {
        std::size_t product = 0;
        pm_status status{};
        const int failed = lumarix_try(&status, [&] { product = lumarix_mul(c.a, c.b); });
        EXPECT_EQ(failed == 0, c.fits) << c.a << " * " << c.b;
        if (c.fits)
            EXPECT_EQ(product, c.a * c.b);
        else
            EXPECT_STREQ(status.message, "image too large");
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define ROWS_ARE_GUARDED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROWS_ARE_GUARDED 1
#endif
#endif

void write_past_first_row(int width, int height) {
    pixel** rows = ppm_allocarray(width, height);
    rows[0][width] = {1, 2, 3};
}

// With rows from the ordinary allocator, the sanitizer sees one pixel past the
// end of any row, also of a row that has neighbours.
TEST(ImageMemory, AWritePastARowIsCaughtInSanitizerBuilds) {
#ifndef ROWS_ARE_GUARDED
    (void)write_past_first_row;
    GTEST_SKIP() << "rows are guarded only in sanitizer builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (auto [width, height] : {std::pair{5, 3}, {400000, 2}}) {
        EXPECT_DEATH(write_past_first_row(width, height), "heap-buffer-overflow");
    }
#endif
}

}  // namespace
