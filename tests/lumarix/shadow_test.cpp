// Text shadows (ppmd_image_text_shadow): a hard shadow is the text's and its
// halo's pixels moved by the offset, sample for sample; a blur spreads no
// further than its radius and keeps the shadow's weight; a see-through shadow
// is one layer; bad input fails as a value.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const pixel white{255, 255, 255};
constexpr int W = 160, H = 110;

struct image {
    ppm_image* im;
    image() : im(ppm_image_new(W, H, 255)) {}
    ~image() { ppm_image_free(im); }
    int at(int x, int y) const {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return 0;
        return static_cast<int>(ppm_image_getpixel(im, x, y).r);
    }
};

struct pen {
    int weight, outline, antialias, angle;
};

ppmd_text_style style_of(const pen& p) {
    ppmd_text_style s = ppmd_text_style_default();
    s.weight = p.weight;
    s.outline = p.outline;
    s.outline_colour = white;
    s.antialias = p.antialias;
    return s;
}

const pen pens[] = {{1, 0, 0, 0}, {3, 0, 1, 0}, {4, 2, 0, 30}, {2, 1, 1, 200}, {1, 0, 1, -15}};

}  // namespace

TEST(Shadow, AHardShadowIsTheTextMovedExactly) {
    for (const pen& p : pens)
        for (auto [dx, dy] : {std::pair{2, 2}, std::pair{-3, 5}, std::pair{0, 0}, std::pair{7, -4}, std::pair{-60, 0}}) {
            SCOPED_TRACE(testing::Message() << "weight " << p.weight << " outline " << p.outline << " aa "
                                            << p.antialias << " angle " << p.angle << " offset " << dx << "," << dy);
            const ppmd_text_style s = style_of(p);
            image text, shadow;
            ppmd_image_text_styled(text.im, 80, 60, 22, p.angle, "Shadow Qj", &s, nullptr, &white);
            const ppmd_shadow sh{{white, {}}, dx, dy, 0};
            pm_status st;
            ASSERT_EQ(ppmd_try_image_text_shadow(shadow.im, 80, 60, 22, p.angle, "Shadow Qj", &s, &sh, &st), 0)
                << st.message;
            int ink = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Where the text falls off the image its shadow's source is unknown.
                    if (x - dx < 0 || x - dx >= W || y - dy < 0 || y - dy >= H)
                        continue;
                    ASSERT_EQ(shadow.at(x, y), text.at(x - dx, y - dy)) << x << "," << y;
                    ink += shadow.at(x, y) != 0;
                }
            EXPECT_GT(ink, 40);
        }
}

TEST(Shadow, ABlurSpreadsWithinItsRadiusAndKeepsItsWeight) {
    for (int blur : {1, 3, 8})
        for (const pen& p : pens) {
            SCOPED_TRACE(testing::Message() << "blur " << blur << " weight " << p.weight << " angle " << p.angle);
            const ppmd_text_style s = style_of(p);
            image hard, soft;
            const ppmd_shadow sharp{{white, {}}, 3, 3, 0}, blurred{{white, {}}, 3, 3, blur};
            ppmd_image_text_shadow(hard.im, 45, 60, 20, p.angle, "Soft", &s, &sharp);
            ppmd_image_text_shadow(soft.im, 45, 60, 20, p.angle, "Soft", &s, &blurred);
            long long hard_sum = 0, soft_sum = 0;
            bool differs = false;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    hard_sum += hard.at(x, y);
                    soft_sum += soft.at(x, y);
                    differs |= hard.at(x, y) != soft.at(x, y);
                    // Near the edges the hard shadow's source may lie off the image.
                    if (soft.at(x, y) == 0 || x < blur || y < blur || x >= W - blur || y >= H - blur)
                        continue;
                    bool near = false;
                    for (int v = -blur; v <= blur && !near; ++v)
                        for (int u = -blur; u <= blur && !near; ++u)
                            near = hard.at(x + u, y + v) != 0;
                    ASSERT_TRUE(near) << x << "," << y;
                }
            EXPECT_TRUE(differs);
            // Rounding each sample moves the sum by at most half a step a pixel,
            // and what spreads off the image is lost.
            if (p.angle == 0) {
                EXPECT_NEAR(static_cast<double>(soft_sum), static_cast<double>(hard_sum), 0.02 * hard_sum + 200);
            }
        }
}

// Text and halo under a half-white shadow: every pixel blended once, so
// every one is black or 128.
TEST(Shadow, ASeeThroughShadowIsOneLayer) {
    const ppmd_text_style s = style_of({3, 2, 0, 10});
    image shadow;
    const ppmd_shadow sh{{white, {1, 2}}, 2, 2, 0};
    ppmd_image_text_shadow(shadow.im, 30, 60, 24, 10, "Layer", &s, &sh);
    int ink = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_TRUE(shadow.at(x, y) == 0 || shadow.at(x, y) == 128) << x << "," << y;
            ink += shadow.at(x, y) == 128;
        }
    EXPECT_GT(ink, 100);
}

TEST(Shadow, BadInputFailsAndFarOffsetsAreSafe) {
    image im;
    pm_status st;
    const ppmd_shadow bad{{white, {}}, 1, 1, -1};
    EXPECT_EQ(ppmd_try_image_text_shadow(im.im, 10, 50, 20, 0, "x", nullptr, &bad, &st), -1);
    EXPECT_NE(std::string(st.message).find("blur"), std::string::npos) << st.message;
    EXPECT_EQ(ppmd_try_image_text_shadow(im.im, 10, 50, 20, 0, "x", nullptr, nullptr, &st), -1);
    EXPECT_EQ(ppmd_try_image_text_shadow(nullptr, 10, 50, 20, 0, "x", nullptr, &bad, &st), -1);
    for (int far : {INT32_MAX, INT32_MIN}) {
        const ppmd_shadow sh{{white, {}}, far, far, 1000000};
        EXPECT_EQ(ppmd_try_image_text_shadow(im.im, far, far, 20, 0, "x", nullptr, &sh, &st), 0) << st.message;
        EXPECT_EQ(ppmd_try_image_text_shadow(im.im, 10, 50, 20, 0, "far", nullptr, &sh, &st), 0) << st.message;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(im.at(x, y), 0);
}
