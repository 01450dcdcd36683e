// Text placement: the box with the pen's reach, a box turned with its text,
// and a block of lines anchored by a gravity.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "ppmd.h"

namespace {

ppmd_text_style pen(int weight, int outline) {
    ppmd_text_style s = ppmd_text_style_default();
    s.weight = weight;
    s.outline = outline;
    return s;
}

struct bounds {
    long long left, top, right, bottom;
};

bounds of(const ppmd_corners& c) { return {c.left, c.top, c.right, c.bottom}; }

}  // namespace

// The measured box is ppmd_text_box_styled's, and the reach is the widening
// that the box's contract gives the pen: floor(weight / 2 + outline).
TEST(TextPlace, MeasureIsTheStyledBoxWithThePensReach) {
    struct row {
        const char* text;
        int height, angle, weight, outline, reach;
    };
    const row rows[] = {
        {"Hello", 12, 0, 1, 0, 0},   {"Hello", 12, 30, 1, 0, 0}, {"{[/y", 20, 0, 4, 0, 2},
        {"W", 40, 0, 5, 2, 4},       {"a b", 9, 90, 3, 1, 2},    {"x", 0, 0, 7, 0, 0},
        {"Gg", 30, -45, 2, 3, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const ppmd_text_style style = pen(r.weight, r.outline);
        ppmd_text_metrics m;
        pm_status status;
        ASSERT_EQ(ppmd_try_text_measure(r.height, r.angle, r.text, &style, &m, &status), 0);
        int l, t, rt, b;
        ppmd_text_box_styled(r.height, r.angle, r.text, &style, &l, &t, &rt, &b);
        EXPECT_EQ((std::vector<int>{m.left, m.top, m.right, m.bottom}), (std::vector<int>{l, t, rt, b}));
        EXPECT_EQ(m.reach, r.reach);
        ppmd_text_metrics exiting;
        ppmd_text_measure(r.height, r.angle, r.text, &style, &exiting);
        EXPECT_EQ(exiting.reach, m.reach);
    }
    ppmd_text_metrics empty;
    ppmd_text_measure(12, 0, "", nullptr, &empty);
    EXPECT_EQ((std::vector<int>{empty.left, empty.top, empty.right, empty.bottom, empty.reach}),
              (std::vector<int>(5, 0)));
}

// The corners round as trunc(v + 0.5), the last three from the rounded first:
// at angle 0 a box from the pen spans its columns and rows exactly, and left
// of the image's origin the second rounding leans the left edge by a pixel.
TEST(TextPlace, TurnedCornersRoundFromTheFirstCorner) {
    const ppmd_frame_box box{0.0, 3.0, 40.0, 15.0};  // left, bottom, width, height
    ppmd_corners c;
    ppmd_frame_box_turn(&box, 0, 10, 20, &c);
    EXPECT_EQ((std::vector<int>(c.x, c.x + 4)), (std::vector<int>{10, 10, 50, 50}));
    EXPECT_EQ((std::vector<int>(c.y, c.y + 4)), (std::vector<int>{23, 8, 8, 23}));
    EXPECT_EQ((std::vector<int>{c.left, c.top, c.right, c.bottom}), (std::vector<int>{10, 8, 50, 23}));
    ppmd_frame_box_turn(&box, 0, -5, 20, &c);
    EXPECT_EQ(c.x[0], -4);
    EXPECT_EQ(c.x[1], -3);
    // A quarter turn counter-clockwise: the baseline runs up the image.
    ppmd_frame_box_turn(&box, 90, 100, 100, &c);
    EXPECT_EQ((std::vector<int>(c.x, c.x + 4)), (std::vector<int>{103, 88, 88, 103}));
    EXPECT_EQ((std::vector<int>(c.y, c.y + 4)), (std::vector<int>{100, 100, 60, 60}));
    // Far corners saturate (the sanitizer build checks every conversion).
    const ppmd_frame_box huge{-3e9, 3e9, 9e9, 9e9};
    ppmd_frame_box_turn(&huge, 0, INT_MAX, INT_MIN, &c);
    EXPECT_EQ(c.x[0], -852516352);  // -3e9 + INT_MAX, in range
    EXPECT_EQ(c.x[2], INT_MAX);
    EXPECT_EQ(c.y[2], INT_MIN);
}

// Under every gravity, at any angle and offset (negative ones too), the upright
// rectangle of the block's turned boxes lands where ppmd_anchor puts a box of
// its size; without a gravity the pens stack from (dx, dy).
TEST(TextPlace, ABlocksRectangleLandsWhereTheGravitySays) {
    const std::vector<ppmd_frame_box> boxes = {{0, 3, 40, 15}, {-1, 3, 25, 15}, {0, 3, 3, 15}};
    const int cols = 120, rows = 90;
    for (int gravity = PPMD_GRAVITY_NORTHWEST; gravity <= PPMD_GRAVITY_SOUTHEAST; ++gravity)
        for (int angle : {0, 17, 90, 135, 180, -60})
            for (int offset : {0, 7, -30, 200}) {
                SCOPED_TRACE(testing::Message() << gravity << " " << angle << " " << offset);
                const double step_x = angle == 0 ? 0 : 5, step_y = angle == 0 ? 21 : 18;
                std::vector<int> x(boxes.size()), y(boxes.size());
                pm_status status;
                ASSERT_EQ(ppmd_try_text_block_anchor(cols, rows, gravity, offset, offset, angle, step_x, step_y,
                                                     boxes.data(), boxes.size(), x.data(), y.data(), &status),
                          0);
                bounds all{LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN};
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    ppmd_corners c;
                    ppmd_frame_box_turn(&boxes[i], angle, x[i], y[i], &c);
                    const bounds b = of(c);
                    all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                           std::max(all.bottom, b.bottom)};
                }
                int left, top;
                ppmd_anchor(cols, rows, gravity, offset, offset, static_cast<int>(all.right - all.left + 1),
                            static_cast<int>(all.bottom - all.top + 1), &left, &top);
                EXPECT_EQ(all.left, left);
                EXPECT_EQ(all.top, top);
            }
    std::vector<int> x(3), y(3);
    ppmd_text_block_anchor(cols, rows, PPMD_GRAVITY_NONE, 4, 9, 0, 2, 21, boxes.data(), boxes.size(), x.data(),
                           y.data());
    EXPECT_EQ(x, (std::vector<int>{4, 6, 8}));
    EXPECT_EQ(y, (std::vector<int>{9, 30, 51}));
}

// An alignment sets the lines' boxes left, centred or right in the widest
// line's width, whatever the gravity, level: their left edges meet, their
// centres are within half a pixel, their right edges meet. The gravity's own
// alignment is ppmd_text_block_anchor; without a gravity the widest line's
// pen is (dx, dy).
TEST(TextPlace, AlignedLinesStandInTheWidestLinesWidth) {
    const std::vector<ppmd_frame_box> boxes = {{0, 3, 40, 15}, {-1, 3, 25, 15}, {2, 3, 4, 15}, {0, 3, 31, 15}};
    const int cols = 150, rows = 120;
    for (int gravity = PPMD_GRAVITY_NONE; gravity <= PPMD_GRAVITY_SOUTHEAST; ++gravity)
        for (int align : {PPMD_ALIGN_LEFT, PPMD_ALIGN_CENTER, PPMD_ALIGN_RIGHT}) {
            SCOPED_TRACE(testing::Message() << "gravity " << gravity << " align " << align);
            std::vector<int> x(boxes.size()), y(boxes.size());
            pm_status status;
            ASSERT_EQ(ppmd_try_text_block_align(cols, rows, gravity, align, 6, 30, 0, 0, 21, boxes.data(),
                                                boxes.size(), x.data(), y.data(), &status),
                      0);
            std::vector<double> edge;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const double left = x[i] + boxes[i].left, right = left + boxes[i].width;
                edge.push_back(align == PPMD_ALIGN_LEFT ? left : align == PPMD_ALIGN_RIGHT ? right
                                                                                           : (left + right) / 2);
                EXPECT_EQ(y[i], y[0] + 21 * static_cast<int>(i));
            }
            for (double e : edge)
                EXPECT_NEAR(e, edge[0], align == PPMD_ALIGN_CENTER ? 0.5 : 0.0);
            if (gravity == PPMD_GRAVITY_NONE) {
                EXPECT_EQ(x[0], 6);
                EXPECT_EQ(y[0], 30);
            }
        }
    for (int gravity = PPMD_GRAVITY_NONE; gravity <= PPMD_GRAVITY_SOUTHEAST; ++gravity)
        for (int angle : {0, 33, 270}) {
            std::vector<int> x(4), y(4), ax(4), ay(4);
            ppmd_text_block_anchor(cols, rows, gravity, 5, 5, angle, 3, 20, boxes.data(), 4, x.data(), y.data());
            ppmd_text_block_align(cols, rows, gravity, PPMD_ALIGN_GRAVITY, 5, 5, angle, 3, 20, boxes.data(), 4,
                                  ax.data(), ay.data());
            EXPECT_EQ(x, ax);
            EXPECT_EQ(y, ay);
        }
}
