// ppmd_fill: a polygon traced with ppmd_line into a fill object fills its
// outline and the pixel centres inside (even-odd), exactly as far as the image
// shows it, wherever the polygon lies.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "draw_ref.h"
#include "ppmd.h"

namespace {

constexpr int W = 41, H = 31;

using polygon = std::vector<std::pair<long long, long long>>;

std::vector<ref_edge> edges_of(const polygon& p, long long dx = 0, long long dy = 0) {
    std::vector<ref_edge> e;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        e.push_back({a.first + dx, a.second + dy, b.first + dx, b.second + dy});
    }
    return e;
}

// Traces the polygon's edges into a fill object, as the command does, and fills.
void fill_polygon(pixel** px, int cols, int rows, const polygon& p, long long dx, long long dy,
                  ppmd_drawproc* proc = nullptr, const void* data = &ink) {
    ppmd_fill_object* f = ppmd_fill_init();
    for (const ref_edge& e : edges_of(p, dx, dy))
        ppmd_line(px, cols, rows, 255, static_cast<int>(e.x0), static_cast<int>(e.y0),
                  static_cast<int>(e.x1), static_cast<int>(e.y1), ppmd_fill_drawproc, f);
    ppmd_fill(px, cols, rows, 255, f, proc, data);
    ppmd_fill_destroy(f);
}

point_set filled(const polygon& p) {
    canvas c(W, H);
    fill_polygon(c.px, W, H, p, 0, 0);
    return c.marked();
}

point_set reference(const polygon& p) {
    const std::vector<ref_edge> e = edges_of(p);
    point_set s;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (ref_filled(e, x, y))
                s.insert({x, y});
    return s;
}

// The polygon on a canvas `margin` larger on every side, cropped to the image.
point_set unbounded_cropped(const polygon& p, int margin) {
    canvas big(W + 2 * margin, H + 2 * margin);
    fill_polygon(big.px, big.cols, big.rows, p, margin, margin);
    return big.marked(-margin, -margin, 0, 0, W, H);
}

// A w x h box turned by `degrees` about its corner (x, y), corners rounded, as
// the command builds its label boxes.
polygon turned_box(double x, double y, double w, double h, int degrees) {
    const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    auto at = [&](double u, double v) {
        return std::make_pair(std::llround(x + u * c + v * s), std::llround(y + v * c - u * s));
    };
    return {at(0, 0), at(0, -h), at(w, -h), at(w, 0)};
}

std::string describe(const polygon& p) {
    std::ostringstream s;
    for (const auto& [x, y] : p)
        s << "(" << x << ", " << y << ") ";
    return s.str();
}

TEST(Fill, ClippedBoxIsTheUnboundedBoxCropped) {
    // Boxes at every 7 degrees, from a pixel to larger than the image, inside,
    // across the edges and wholly outside.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> xs(-50, W + 50), ys(-50, H + 50), size(0, 70);
    for (int degrees = 0; degrees < 360; degrees += 7) {
        for (int n = 0; n < 12; ++n) {
            const polygon p = turned_box(xs(rng), ys(rng), size(rng), size(rng) / 2, degrees);
            const point_set clipped = filled(p);
            ASSERT_EQ(clipped, unbounded_cropped(p, 130)) << describe(p);
            ASSERT_EQ(clipped, reference(p)) << describe(p);
        }
    }
}

TEST(Fill, HugeBoxesAroundAndPastTheImage) {
    // Corners up to a billion pixels off: the image may lie wholly inside the box
    // with every edge outside it, or be cut by one far-reaching edge.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> off(-1e9, 1e9), size(0, 7e8);
    std::uniform_int_distribution<int> angle(0, 359);
    int covered = 0, cut = 0;
    for (int n = 0; n < 300; ++n) {
        const polygon p = turned_box(off(rng) / (n % 2 ? 1 : 1e6), off(rng) / (n % 3 ? 1 : 1e6),
                                     size(rng), size(rng), angle(rng));
        const point_set clipped = filled(p);
        ASSERT_EQ(clipped, reference(p)) << describe(p);
        covered += clipped.size() == static_cast<std::size_t>(W * H);
        cut += !clipped.empty() && clipped.size() < static_cast<std::size_t>(W * H);
    }
    EXPECT_GT(covered, 10);  // the cases the test is for did occur
    EXPECT_GT(cut, 0);

    const polygon around = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
    EXPECT_EQ(filled(around).size(), static_cast<std::size_t>(W * H));
    const polygon beside = {{INT_MIN, -1}, {-1, INT_MIN}, {INT_MIN, INT_MIN}};
    EXPECT_TRUE(filled(beside).empty());
}

TEST(Fill, ConcavePolygons) {
    const polygon shapes[] = {
        {{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 24}, {0, 24}},                    // L
        {{0, 0}, {10, 20}, {20, 0}, {30, 20}, {40, 0}, {40, 28}, {0, 28}},       // teeth
        {{0, 12}, {18, 0}, {12, 10}, {36, 10}, {36, 14}, {12, 14}, {18, 24}},    // arrow
        {{0, 0}, {30, 3}, {5, 8}, {29, 14}, {2, 19}, {33, 25}, {0, 27}},         // zigzag
    };
    for (const polygon& shape : shapes) {
        for (const auto& [dx, dy] : {std::pair{2, 2}, {-15, 4}, {20, -10}, {-30, -20}, {10, 15}}) {
            polygon p = shape;
            for (auto& [x, y] : p) {
                x += dx;
                y += dy;
            }
            const point_set clipped = filled(p);
            ASSERT_EQ(clipped, reference(p)) << describe(p);
            ASSERT_EQ(clipped, unbounded_cropped(p, 50)) << describe(p);
        }
    }
}

TEST(Fill, EmptyObjectAndSinglePoint) {
    canvas c(W, H);
    ppmd_fill_object* f = ppmd_fill_init();
    ppmd_fill(c.px, W, H, 255, f, nullptr, &ink);
    EXPECT_TRUE(c.marked().empty());
    ppmd_fill_drawproc(c.px, W, H, 255, 5, 7, f);
    ppmd_fill(c.px, W, H, 255, f, nullptr, &ink);
    EXPECT_EQ(c.marked(), (point_set{{5, 7}}));
    ppmd_fill_destroy(f);
    ppmd_fill_destroy(nullptr);

    // A degenerate polygon (all on one line) fills its outline only.
    EXPECT_EQ(filled({{3, 3}, {9, 6}, {15, 9}}), reference({{3, 3}, {9, 6}, {15, 9}}));
}

TEST(Fill, ProcedureGetsEachVisiblePixelOnce) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> xs(-30, W + 30), ys(-30, H + 30), size(0, 60);
    for (int n = 0; n < 200; ++n) {
        const polygon p = turned_box(xs(rng), ys(rng), size(rng), size(rng), n * 13 % 360);
        canvas c(W, H);
        recorded r;
        fill_polygon(c.px, W, H, p, 0, 0, record_point, &r);
        const point_set seen(r.points.begin(), r.points.end());
        EXPECT_EQ(r.outside, 0);
        EXPECT_EQ(seen.size(), r.points.size()) << describe(p);
        EXPECT_EQ(seen, filled(p)) << describe(p);
        EXPECT_TRUE(c.marked().empty());
    }
}

}  // namespace
