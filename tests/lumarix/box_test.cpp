// Designed boxes (ppmd_boxes, ppmd_image_boxes) and the box of a block
// (ppmd_text_block_box): a square box covers what the polygon fill of its
// turned corners covers, rounded corners are mirror images inside the square
// box, a border is exactly its width, a block's box is the union of its lines'
// boxes, and both image forms draw the same samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const pixel black{0, 0, 0};
const pixel white{255, 255, 255};
const pixel yellow{255, 255, 0};

struct rows_of {
    std::vector<pixel*> rows;
    explicit rows_of(test_image& im) {
        for (int y = 0; y < im.height; ++y)
            rows.push_back(&im.at(0, y));
    }
};

test_image boxes(const std::vector<ppmd_frame_box>& b, int angle, const std::vector<int>& x,
                 const std::vector<int>& y, const ppmd_box_style& style, int w = 120, int h = 100) {
    test_image im = make_image(w, h, black);
    rows_of r(im);
    pm_status st;
    EXPECT_EQ(ppmd_try_boxes(r.rows.data(), w, h, 255, b.data(), b.size(), angle, x.data(), y.data(), &style, &st),
              0)
        << st.message;
    return im;
}

test_image one_box(const ppmd_frame_box& b, int angle, int x, int y, const ppmd_box_style& style) {
    return boxes({b}, angle, {x}, {y}, style);
}

ppmd_box_style filled(int radius = 0, bool antialias = false) {
    ppmd_box_style s{};
    s.filled = 1;
    s.fill = {white, {}};
    s.radius = radius;
    s.antialias = antialias ? 1 : 0;
    return s;
}

// The polygon fill of the box's turned corners, as the square label box is drawn.
test_image square(const ppmd_frame_box& b, int angle, int x, int y, int w = 120, int h = 100) {
    test_image im = make_image(w, h, black);
    rows_of r(im);
    ppmd_corners p;
    ppmd_frame_box_turn(&b, angle, x, y, &p);
    ppmd_fill_object* fill = ppmd_fill_new();
    for (int k = 0; k < 4; ++k)
        ppmd_line(r.rows.data(), w, h, 255, p.x[k], p.y[k], p.x[(k + 1) % 4], p.y[(k + 1) % 4], ppmd_fill_drawproc,
                  fill);
    ppmd_fill(r.rows.data(), w, h, 255, fill, nullptr, &white);
    ppmd_fill_free(fill);
    return im;
}

const ppmd_frame_box some_boxes[] = {
    {0, 3, 40, 20}, {-2, 5, 61, 33}, {0, 0, 0, 0}, {1, 2, 7, 70}, {-5, 9, 90, 1},
};

}  // namespace

// On the axes the designed box is the square box exactly, clipped at every edge.
TEST(Boxes, SquareBoxOnTheAxesIsThePolygonFillOfItsCorners) {
    for (const ppmd_frame_box& b : some_boxes)
        for (int angle : {0, 90, 180, 270, -90})
            for (auto [x, y] : {std::pair{30, 60}, std::pair{-10, 20}, std::pair{100, 99}}) {
                SCOPED_TRACE(testing::Message() << b.left << "," << b.bottom << "," << b.width << "," << b.height
                                                << " angle " << angle << " pen " << x << "," << y);
                const test_image designed = one_box(b, angle, x, y, filled()), polygon = square(b, angle, x, y);
                for (int py = 0; py < designed.height; ++py)
                    for (int px = 0; px < designed.width; ++px)
                        ASSERT_TRUE(designed.at(px, py) == polygon.at(px, py))
                            << px << "," << py << ": " << designed.at(px, py).r << " against " << polygon.at(px, py).r;
            }
}

// Rounded corners: mirror images of one another (across both middle lines at
// angle 0, through the centre at any angle), inside the square box, and cut
// off where the radius says; blended edges too, sample for sample.
TEST(Boxes, RoundedCornersAreSymmetricAndInsideTheSquareBox) {
    const ppmd_frame_box b{0, 0, 50, 30};
    for (int radius : {1, 2, 5, 12, 15, 40})
        for (bool antialias : {false, true})
            for (int angle : {0, 30, 90, 135}) {
                SCOPED_TRACE(testing::Message() << "radius " << radius << " aa " << antialias << " angle " << angle);
                const test_image round = one_box(b, angle, 40, 70, filled(radius, antialias));
                const test_image sharp = one_box(b, angle, 40, 70, filled(0, antialias));
                for (int y = 0; y < round.height; ++y)
                    for (int x = 0; x < round.width; ++x)
                        ASSERT_LE(round.at(x, y).r, sharp.at(x, y).r) << x << "," << y;
                if (angle != 0)
                    continue;
                // The box covers columns 40..90 and rows 40..70.
                for (int y = 40; y <= 70; ++y)
                    for (int x = 40; x <= 90; ++x) {
                        ASSERT_TRUE(round.at(x, y) == round.at(130 - x, y)) << x << "," << y;
                        ASSERT_TRUE(round.at(x, y) == round.at(x, 110 - y)) << x << "," << y;
                    }
                // The corner pixel goes from a radius of 2; the middle of each edge stays.
                EXPECT_EQ(round.at(40, 40).r < 255, radius >= 2 || antialias);
                EXPECT_TRUE(round.at(65, 40) == white && round.at(40, 55) == white);
            }
}

// A border of width w takes exactly w pixels in from each straight edge, with
// the fill inside it, blended or not; with no fill the inside stays as it was.
TEST(Boxes, BorderIsExactlyItsWidth) {
    const ppmd_frame_box b{0, 0, 50, 30};  // columns 40..90, rows 40..70 at the pen (40, 70)
    for (int width : {1, 2, 3, 7, 15, 16, 40})
        for (bool fill : {true, false})
            for (bool antialias : {false, true}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " fill " << fill << " aa " << antialias);
                ppmd_box_style s = filled(4, antialias);
                s.filled = fill ? 1 : 0;
                s.border_width = width;
                s.border = {yellow, {}};
                const test_image im = one_box(b, 0, 40, 70, s);
                const pixel inside = fill ? white : black;
                auto expect_run = [&](auto at, int from, int to) {
                    // from and to are the box's outer pixels along a middle line.
                    for (int k = from - 1; k <= to + 1; ++k) {
                        const int in = std::min(k - from, to - k);
                        // A border as wide as half the short side (31 rows) meets itself.
                        const pixel want = in < 0 ? black : in < width || 2 * width >= 31 ? yellow : inside;
                        ASSERT_TRUE(at(k) == want) << k;
                    }
                };
                expect_run([&](int x) { return im.at(x, 55); }, 40, 90);
                expect_run([&](int y) { return im.at(65, y); }, 40, 70);
            }
}

// Several boxes are one layer: a see-through fill over two overlapping boxes
// blends each pixel once, as over one.
TEST(Boxes, OverlappingBoxesAreOneLayer) {
    ppmd_box_style s = filled(3);
    s.fill = {white, {1, 2}};
    const test_image two = boxes({{0, 0, 30, 20}, {0, 0, 30, 20}}, 0, {20, 30}, {50, 55}, s);
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x)
            ASSERT_TRUE(two.at(x, y) == black || two.at(x, y) == pixel({128, 128, 128})) << x << "," << y;
}

// The rows form and the compact form draw the same samples, at any maxval.
TEST(Boxes, CompactImagesGetTheSameSamples) {
    for (pixval maxval : {255u, 1000u})
        for (int angle : {0, 17, 200}) {
            SCOPED_TRACE(testing::Message() << "maxval " << maxval << " angle " << angle);
            ppmd_box_style s = filled(6, true);
            s.fill = {{maxval, 0, maxval / 3}, {2, 3}};
            s.border_width = 2;
            s.border = {{0, maxval, 0}, {1, 4}};
            const std::vector<ppmd_frame_box> b = {{-3, 4, 44, 25}, {0, 0, 20, 50}};
            const std::vector<int> x = {30, 70}, y = {60, 90};
            test_image rows = make_image(120, 100, {7, 8, 9}, maxval);
            rows_of r(rows);
            ppmd_boxes(r.rows.data(), 120, 100, maxval, b.data(), b.size(), angle, x.data(), y.data(), &s);
            ppm_image* compact = ppm_image_new(120, 100, maxval);
            for (int yy = 0; yy < 100; ++yy)
                for (int xx = 0; xx < 120; ++xx)
                    ppm_image_setpixel(compact, xx, yy, {7, 8, 9});
            ppmd_image_boxes(compact, b.data(), b.size(), angle, x.data(), y.data(), &s);
            for (int yy = 0; yy < 100; ++yy)
                for (int xx = 0; xx < 120; ++xx)
                    ASSERT_TRUE(ppm_image_getpixel(compact, xx, yy) == rows.at(xx, yy)) << xx << "," << yy;
            ppm_image_free(compact);
        }
}

// Bad input comes back as a failure; pens at the ends of the range cost nothing.
TEST(Boxes, BadInputFailsAndFarPensAreSafe) {
    test_image im = make_image(10, 10, black);
    rows_of r(im);
    const ppmd_frame_box b{0, 0, 5, 5};
    const int x = 2, y = 8;
    ppmd_box_style s = filled(-1);
    pm_status st;
    EXPECT_EQ(ppmd_try_boxes(r.rows.data(), 10, 10, 255, &b, 1, 0, &x, &y, &s, &st), -1);
    EXPECT_NE(std::string(st.message).find("radius"), std::string::npos) << st.message;
    s = filled();
    s.border_width = -2;
    EXPECT_EQ(ppmd_try_boxes(r.rows.data(), 10, 10, 255, &b, 1, 0, &x, &y, &s, &st), -1);
    EXPECT_EQ(ppmd_try_boxes(r.rows.data(), 10, 10, 255, &b, 1, 0, &x, &y, nullptr, &st), -1);
    EXPECT_EQ(ppmd_try_image_boxes(nullptr, &b, 1, 0, &x, &y, &s, &st), -1);
    EXPECT_EQ(ppmd_try_boxes(nullptr, 10, 10, 255, &b, 1, 0, &x, &y, &s, &st), -1);
    EXPECT_TRUE(im == make_image(10, 10, black));
    s = filled(3);
    const ppmd_frame_box huge{-2e9, 2e9, 4e9, 4e9};
    for (int far : {INT32_MAX, INT32_MIN, 0}) {
        EXPECT_EQ(ppmd_try_boxes(r.rows.data(), 10, 10, 255, &huge, 1, 33, &far, &far, &s, &st), 0) << st.message;
        EXPECT_EQ(ppmd_try_boxes(r.rows.data(), 10, 10, 255, &b, 1, 0, &far, &far, &s, &st), 0) << st.message;
    }
}

// The block's box, turned, holds every pixel of every line's box; on the axes
// it is exactly the rectangle around them.
TEST(Boxes, BlockBoxIsTheUnionOfTheLinesBoxes) {
    struct block {
        std::vector<ppmd_frame_box> lines;
        std::vector<int> x, y;
    };
    const std::vector<block> blocks = {
        {{{0, 3, 40, 20}}, {30}, {40}},
        {{{0, 3, 40, 20}, {-4, 5, 60, 24}, {2, 3, 10, 20}}, {30, 30, 30}, {30, 51, 72}},
        {{{0, 3, 40, 20}, {0, 3, 70, 20}}, {40, 25}, {30, 51}},
        {{{-1, 2, 30, 15}, {-1, 2, 8, 15}}, {20, 31}, {30, 48}},
    };
    for (const block& b : blocks)
        for (int angle : {0, 90, 180, 270, 12, 30, 200}) {
            SCOPED_TRACE(testing::Message() << b.lines.size() << " lines, angle " << angle);
            ppmd_frame_box whole;
            ppmd_text_block_box(b.lines.data(), b.lines.size(), angle, b.x.data(), b.y.data(), &whole);
            const test_image one = one_box(whole, angle, b.x[0], b.y[0], filled());
            const test_image each = boxes(b.lines, angle, b.x, b.y, filled());
            int left = 1000, top = 1000, right = -1, bottom = -1;
            for (int y = 0; y < each.height; ++y)
                for (int x = 0; x < each.width; ++x) {
                    if (each.at(x, y) == black)
                        continue;
                    ASSERT_TRUE(one.at(x, y) == white) << x << "," << y;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            if (angle % 90 != 0)
                continue;
            for (int y = 0; y < one.height; ++y)
                for (int x = 0; x < one.width; ++x)
                    ASSERT_EQ(one.at(x, y) == white, x >= left && x <= right && y >= top && y <= bottom)
                        << x << "," << y;
        }
    ppmd_frame_box none{1, 2, 3, 4};
    ppmd_text_block_box(nullptr, 0, 0, nullptr, nullptr, &none);
    EXPECT_TRUE(none.left == 0 && none.bottom == 0 && none.width == 0 && none.height == 0);
}
