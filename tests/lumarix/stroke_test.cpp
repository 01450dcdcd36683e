// Thick strokes (the rasteriser behind styled text): the union of round-pen
// capsules against a slow reference that measures each pixel centre's distance
// to every segment, clipped drawing against an unbounded canvas cropped, the
// outline under the text, and blended edges whose coverage stays in 0..1 and
// whose blend is exact at every maxval.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "draw_ref.h"
#include "text/stroke.h"
#include "testutil.h"

namespace {

using segments = std::vector<stroke_segment>;

// Whether the centre (px, py) lies within w / 2 of the segment: 4 d^2 <= w^2,
// with d^2 taken to the nearest point of the segment, in exact integers.
bool ref_within(const stroke_segment& s, long long w, long long px, long long py) {
    const ref_wide dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const ref_wide ax = px - s.x0, ay = py - s.y0;
    const ref_wide w2 = static_cast<ref_wide>(w) * w;
    const ref_wide l2 = dx * dx + dy * dy;
    const ref_wide dot = ax * dx + ay * dy;
    if (l2 == 0 || dot <= 0)
        return 4 * (ax * ax + ay * ay) <= w2;
    if (dot >= l2) {
        const ref_wide bx = px - s.x1, by = py - s.y1;
        return 4 * (bx * bx + by * by) <= w2;
    }
    const ref_wide cross = ax * dy - ay * dx;
    return 4 * cross * cross <= w2 * l2;
}

// The distance in long double, the way a textbook writes it.
long double ref_distance(const stroke_segment& s, long long px, long long py) {
    const long double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const long double l2 = dx * dx + dy * dy;
    long double t = l2 == 0 ? 0 : ((px - s.x0) * dx + (py - s.y0) * dy) / l2;
    t = std::clamp<long double>(t, 0, 1);
    const long double qx = s.x0 + t * dx - px, qy = s.y0 + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

point_set reference(const segments& segs, long long w, int cols, int rows) {
    point_set p;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (const stroke_segment& s : segs)
                if (w == 1 ? ref_on_line(s.x0, s.y0, s.x1, s.y1, x, y) : ref_within(s, w, x, y)) {
                    p.insert({x, y});
                    break;
                }
    return p;
}

stroke_paint solid(long long w, long long outline = 0, pixel outline_colour = {0, 0, 0}) {
    return {w, outline, outline_colour, false};
}

void draw(canvas& c, const segments& segs, const stroke_paint& paint, const pixel& colour = ink,
          pixval maxval = 255) {
    const draw_target t = target_of_rows(c.px, c.cols, c.rows, maxval, nullptr, &colour);
    draw_strokes(t, segs.data(), segs.size(), paint);
}

std::string describe(const segments& segs, const stroke_paint& p) {
    std::ostringstream o;
    o << "weight " << p.weight << " outline " << p.outline << (p.antialias ? " blended" : "") << ":";
    for (const stroke_segment& s : segs)
        o << " (" << s.x0 << ", " << s.y0 << ")-(" << s.x1 << ", " << s.y1 << ")";
    return o.str();
}

segments random_segments(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> count(1, 4), coord(lo, hi), dot(0, 5);
    segments s(count(rng));
    for (stroke_segment& g : s) {
        g = {coord(rng), coord(rng), coord(rng), coord(rng)};
        if (dot(rng) == 0) {
            g.x1 = g.x0;
            g.y1 = g.y0;
        }
    }
    return s;
}

constexpr int W = 41, H = 31;
const pixel grey{90, 100, 110}, text{250, 20, 130}, halo{10, 200, 60};

// The strokes drawn on a W x H grey image against the same strokes drawn on
// one `margin` larger on every side and cropped: every kind of paint, blended
// ones included, pixel by pixel.
testing::AssertionResult same_as_cropped(const segments& segs, const stroke_paint& p, int margin) {
    canvas big(W + 2 * margin, H + 2 * margin), small(W, H);
    for (canvas* c : {&big, &small})
        for (int y = 0; y < c->rows; ++y)
            for (int x = 0; x < c->cols; ++x)
                c->px[y][x] = grey;
    segments shifted = segs;
    for (stroke_segment& s : shifted)
        s = {s.x0 + margin, s.y0 + margin, s.x1 + margin, s.y1 + margin};
    draw(big, shifted, p, text);
    draw(small, segs, p, text);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (!(small.px[y][x] == big.px[y + margin][x + margin]))
                return testing::AssertionFailure() << describe(segs, p) << " at (" << x << ", " << y << ")";
    return testing::AssertionSuccess();
}

TEST(Stroke, UnionOfCapsulesMatchesTheDistanceReference) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> weight(1, 16);
    for (int n = 0; n < 600; ++n) {
        const segments segs = random_segments(rng, -25, W + 25);
        const stroke_paint p = solid(weight(rng));
        canvas c(W, H);
        draw(c, segs, p);
        ASSERT_EQ(c.marked(), reference(segs, p.weight, W, H)) << describe(segs, p);
    }
}

TEST(Stroke, ClippedDrawingIsTheUnboundedCanvasCropped) {
    // Every kind of paint, blended ones included, compared pixel by pixel on a
    // grey image so that blending shows.
    constexpr int margin = 40;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> weight(1, 12), outline(0, 4), coin(0, 1);
    for (int n = 0; n < 300; ++n) {
        const segments segs = random_segments(rng, -margin, W + margin);
        const stroke_paint p{weight(rng), outline(rng), halo, coin(rng) == 1};
        ASSERT_TRUE(same_as_cropped(segs, p, margin));
    }
}

// Pens about as wide as the image, where one stroke covers whole rows or the
// whole image and the drawing stops early: still the exact union, blended and
// outlined ones the same as on an unbounded canvas cropped.
TEST(Stroke, PensAsWideAsTheImageStopEarlyAndStayExact) {
    constexpr int margin = 90;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> weight(20, 130), outline(0, 30), coin(0, 1);
    for (int n = 0; n < 150; ++n) {
        const segments segs = random_segments(rng, -70, W + 70);
        const stroke_paint p{weight(rng), coin(rng) == 1 ? outline(rng) : 0, halo, coin(rng) == 1};
        if (!p.antialias && p.outline == 0) {
            canvas c(W, H);
            draw(c, segs, p);
            ASSERT_EQ(c.marked(), reference(segs, p.weight, W, H)) << describe(segs, p);
        }
        ASSERT_TRUE(same_as_cropped(segs, p, margin));
    }
}

TEST(Stroke, OutlineLiesUnderTheTextAndEachPointIsHandedOverOnce) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> weight(1, 9), outline(1, 5);
    const pixel text{255, 255, 255}, halo{255, 0, 0};
    for (int n = 0; n < 200; ++n) {
        const segments segs = random_segments(rng, -10, W + 10);
        const stroke_paint p = solid(weight(rng), outline(rng), halo);
        canvas c(W, H);
        draw(c, segs, p, text);
        const point_set inner = reference(segs, p.weight, W, H);
        const point_set outer = reference(segs, p.weight + 2 * p.outline, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const pixel want = inner.count({x, y})   ? text
                                   : outer.count({x, y}) ? halo
                                                         : pixel{0, 0, 0};
                ASSERT_TRUE(c.px[y][x] == want) << describe(segs, p) << " at (" << x << ", " << y << ")";
            }

        // Through a procedure: the text's points, each once, and no outline.
        recorded r;
        const draw_target t = target_of_rows(c.px, W, H, 255, record_point, &r);
        draw_strokes(t, segs.data(), segs.size(), p);
        EXPECT_EQ(r.outside, 0);
        const point_set handed(r.points.begin(), r.points.end());
        if (p.weight > 1) {
            ASSERT_EQ(handed.size(), r.points.size()) << describe(segs, p);
        }
        ASSERT_EQ(handed, inner) << describe(segs, p);
    }
}

TEST(Stroke, BlendedCoverageFollowsTheDistance) {
    // On a canvas of one colour, each component of a pixel must lie between the
    // background and the ink; fully inside (d <= w/2 - 1/2) it is the ink, beyond
    // w/2 + 1/2 untouched, and between the blend of coverage w/2 + 1/2 - d within
    // one step. Drawing the strokes twice over in one call changes nothing.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> weight(1, 10);
    const pixel bg{40, 200, 7}, fg{230, 10, 255};
    for (int n = 0; n < 300; ++n) {
        const segments segs = random_segments(rng, -8, W + 8);
        const stroke_paint p{weight(rng), 0, {}, true};
        canvas c(W, H), twice(W, H);
        for (canvas* k : {&c, &twice})
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    k->px[y][x] = bg;
        draw(c, segs, p, fg);
        segments doubled = segs;
        doubled.insert(doubled.end(), segs.begin(), segs.end());
        draw(twice, doubled, p, fg);
        const long double edge = p.weight / 2.0L + 0.5L;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                long double d = 1e30L;
                for (const stroke_segment& s : segs)
                    d = std::min(d, ref_distance(s, x, y));
                const long double cov = std::clamp<long double>(edge - d, 0, 1);
                const pixel got = c.px[y][x];
                ASSERT_TRUE(got == twice.px[y][x]) << describe(segs, p);
                for (auto [g, b, f] : {std::tuple{got.r, bg.r, fg.r}, std::tuple{got.g, bg.g, fg.g},
                                       std::tuple{got.b, bg.b, fg.b}}) {
                    const long double want = b + (static_cast<long double>(f) - b) * cov;
                    ASSERT_GE(g, std::min(b, f));
                    ASSERT_LE(g, std::max(b, f));
                    ASSERT_LE(std::fabs(static_cast<long double>(g) - want), 1.0L)
                        << describe(segs, p) << " at (" << x << ", " << y << ") coverage " << (double)cov;
                    if (cov == 1) {
                        ASSERT_EQ(g, f);
                    }
                    if (cov == 0) {
                        ASSERT_EQ(g, b);
                    }
                }
            }
    }
}

TEST(Stroke, BlendIsExactAtEveryMaxval) {
    // A level stroke of weight 2: the rows next to it are at distance 1, so
    // covered by exactly half, and blend to bg + (ink - bg) / 2 rounded half up;
    // with an outline of 1 (a halo of weight 4) the rows at distance 2 are half
    // covered by the halo, and the text blends over the halo.
    struct row {
        pixval maxval;
        pixel bg, fg, halo;
    };
    for (const row& r : {row{255, {0, 255, 100}, {255, 0, 101}, {3, 4, 5}},
                         row{1000, {1, 999, 500}, {1000, 0, 503}, {999, 7, 0}},
                         row{65535, {0, 65535, 12345}, {65535, 0, 54321}, {65534, 1, 2}}}) {
        SCOPED_TRACE(r.maxval);
        canvas c(20, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                c.px[y][x] = r.bg;
        draw(c, {{5, 6, 14, 6}}, {2, 0, {}, true}, r.fg, r.maxval);
        auto half = [](pixval a, pixval b) { return static_cast<pixval>(std::floor(a + (double(b) - a) / 2 + 0.5)); };
        const pixel mid{half(r.bg.r, r.fg.r), half(r.bg.g, r.fg.g), half(r.bg.b, r.fg.b)};
        EXPECT_TRUE(c.px[6][10] == r.fg);
        EXPECT_TRUE(c.px[5][10] == mid);
        EXPECT_TRUE(c.px[7][10] == mid);
        EXPECT_TRUE(c.px[4][10] == r.bg);

        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                c.px[y][x] = r.bg;
        draw(c, {{5, 6, 14, 6}}, {2, 1, r.halo, true}, r.fg, r.maxval);
        const pixel halo_mid{half(r.bg.r, r.halo.r), half(r.bg.g, r.halo.g), half(r.bg.b, r.halo.b)};
        const pixel text_mid{half(r.halo.r, r.fg.r), half(r.halo.g, r.fg.g), half(r.halo.b, r.fg.b)};
        EXPECT_TRUE(c.px[6][10] == r.fg);
        EXPECT_TRUE(c.px[5][10] == text_mid);  // full halo, half text
        EXPECT_TRUE(c.px[4][10] == halo_mid);
        EXPECT_TRUE(c.px[3][10] == r.bg);
    }
}

TEST(Stroke, FarEndsAndHugeWeightsCostOnlyTheImage) {
    // Ends far beyond 32 bits and pens wider than the image take the wide
    // arithmetic; the result is still the exact capsule where it can be checked.
    const long long far = 1LL << 45;
    struct row {
        stroke_segment s;
        long long w;
    };
    for (const row& r : {row{{-far, 10, far, 10}, 5}, row{{-far, -far, far, far}, 3},
                         row{{20, -far, 20, far}, 8}, row{{-far, 15, -far + 1, 15}, 1LL << 30},
                         row{{3, 4, 3, 4}, 1LL << 30}}) {
        canvas c(W, H);
        draw(c, {r.s}, solid(r.w));
        point_set want;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const long double d = ref_distance(r.s, x, y);
                if (d <= r.w / 2.0L)
                    want.insert({x, y});
            }
        EXPECT_EQ(c.marked(), want) << describe({r.s}, solid(r.w));
    }
}

}  // namespace
