// ppmd_line: the clipped line shows exactly the pixels of the same line on an
// unbounded canvas, for end points anywhere in the 32-bit range.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>

#include "draw_ref.h"
#include "ppmd.h"

namespace {

constexpr int W = 37, H = 29;

point_set reference(long long x0, long long y0, long long x1, long long y1, int cols, int rows) {
    point_set s;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (ref_on_line(x0, y0, x1, y1, x, y))
                s.insert({x, y});
    return s;
}

point_set drawn(int x0, int y0, int x1, int y1, int cols = W, int rows = H) {
    canvas c(cols, rows);
    ppmd_line(c.px, cols, rows, 255, x0, y0, x1, y1, nullptr, &ink);
    return c.marked();
}

std::string describe(long long x0, long long y0, long long x1, long long y1) {
    std::ostringstream s;
    s << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    return s.str();
}

TEST(Line, ClippedLineIsTheUnboundedLineCropped) {
    // Ends up to 80 pixels beyond every side, in all directions; the large canvas
    // holds the whole line, the small one is the image.
    constexpr int margin = 80;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> xs(-margin, W + margin), ys(-margin, H + margin);
    canvas big(W + 2 * margin + 1, H + 2 * margin + 1);
    for (int n = 0; n < 1500; ++n) {
        const int x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        for (int y = 0; y < big.rows; ++y)
            for (int x = 0; x < big.cols; ++x)
                big.px[y][x] = {0, 0, 0};
        ppmd_line(big.px, big.cols, big.rows, 255, x0 + margin, y0 + margin, x1 + margin,
                  y1 + margin, nullptr, &ink);
        const point_set cropped = big.marked(-margin, -margin, 0, 0, W, H);
        const point_set clipped = drawn(x0, y0, x1, y1);
        ASSERT_EQ(clipped, cropped) << describe(x0, y0, x1, y1);
        ASSERT_EQ(clipped, reference(x0, y0, x1, y1, W, H)) << describe(x0, y0, x1, y1);
        ASSERT_EQ(clipped, drawn(x1, y1, x0, y0)) << "reversed " << describe(x0, y0, x1, y1);
    }
}

TEST(Line, FarEndsShowTheExactLine) {
    // Lines through a point near the image with ends anywhere in the 32-bit range,
    // so that they cross it at every slope.
    std::mt19937 rng(5);
    std::uniform_int_distribution<long long> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> near_x(-3, W + 3), near_y(-3, H + 3);
    auto clamp32 = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    for (int n = 0; n < 4000; ++n) {
        const long long px = near_x(rng), py = near_y(rng);
        const long long dx = any(rng) >> (n % 31), dy = any(rng) >> ((n / 31) % 31);
        const int x0 = clamp32(px - dx), y0 = clamp32(py - dy);
        const int x1 = n % 3 == 0 ? clamp32(px + dx) : clamp32(any(rng));
        const int y1 = n % 3 == 0 ? clamp32(py + dy) : clamp32(any(rng));
        ASSERT_EQ(drawn(x0, y0, x1, y1), reference(x0, y0, x1, y1, W, H)) << describe(x0, y0, x1, y1);
    }
}

TEST(Line, FullRangeLinesCountExactly) {
    struct {
        int x0, y0, x1, y1;
        std::size_t count;
    } cases[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 480},  // y = x: the first 480 diagonal pixels
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 480},
        {INT_MIN, 5, INT_MAX, 5, 640},              // a whole row
        {7, INT_MAX, 7, INT_MIN, 480},              // a whole column
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0},    // y = -x - 1 misses the image
        {INT_MIN, -1, INT_MAX, -1, 0},
    };
    for (const auto& c : cases) {
        recorded r;
        ppmd_line(nullptr, 640, 480, 255, c.x0, c.y0, c.x1, c.y1, record_point, &r);
        EXPECT_EQ(r.points.size(), c.count) << describe(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(r.outside, 0);
        if (c.count == 480 && c.x0 == c.y0) {
            for (const auto& [x, y] : r.points)
                EXPECT_EQ(x, y);
        }
    }
}

TEST(Line, EndsIncludedAndTiesGoToTheSmallerCoordinate) {
    struct {
        int x0, y0, x1, y1;
        point_set expected;
    } cases[] = {
        {3, 3, 3, 3, {{3, 3}}},
        {0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},  // at x = 1 the line is at y = 0.5
        {2, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
        {0, 1, 2, 0, {{0, 1}, {1, 0}, {2, 0}}},
        {0, 0, 1, 2, {{0, 0}, {0, 1}, {1, 2}}},
        {1, 0, 0, 2, {{1, 0}, {0, 1}, {0, 2}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn(c.x0, c.y0, c.x1, c.y1), c.expected) << describe(c.x0, c.y0, c.x1, c.y1);
}

TEST(Line, ProcedureGetsEachVisiblePointOnce) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> xs(-50, W + 50), ys(-50, H + 50);
    for (int n = 0; n < 500; ++n) {
        const int x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        canvas c(W, H);
        recorded r;
        ppmd_line(c.px, W, H, 255, x0, y0, x1, y1, record_point, &r);
        const point_set seen(r.points.begin(), r.points.end());
        EXPECT_EQ(r.outside, 0);
        EXPECT_EQ(seen.size(), r.points.size()) << describe(x0, y0, x1, y1);
        EXPECT_EQ(seen, drawn(x0, y0, x1, y1)) << describe(x0, y0, x1, y1);
        EXPECT_TRUE(c.marked().empty());  // the procedure, not the library, draws
    }
}

}  // namespace
