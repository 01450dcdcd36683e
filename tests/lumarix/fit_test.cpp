// Fitting a size to a box (ppmd_try_fit_size, ppmd_try_text_fit): the size
// found fits and the next one up does not, for any measure, growing with the
// size or not; a text's box at the size found fits at each angle and in
// either font; nothing fitting, a failing measure and bad sizes are reasons,
// not exits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

// A measure from a table of box sizes, one per size from 1, counting its calls.
struct table_measure {
    std::vector<int> widths, heights;
    int calls = 0;
};

int from_table(int size, void* data, int* width, int* height, pm_status*) {
    table_measure& m = *static_cast<table_measure*>(data);
    ++m.calls;
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(size) - 1, m.widths.size() - 1);
    *width = m.widths[i];
    *height = m.heights[i];
    return 0;
}

int failing(int, void*, int*, int*, pm_status* status) {
    status->failed = 1;
    std::strcpy(status->message, "font gone");
    return -1;
}

bool fits_at(const table_measure& m, int size, int w, int h) {
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(size) - 1, m.widths.size() - 1);
    return m.widths[i] <= w && m.heights[i] <= h;
}

struct font_holder {
    ppmd_font* font = nullptr;
    explicit font_holder(const char* spec) {
        if (ppmd_font_support()) {
            EXPECT_EQ(ppmd_try_font_open(spec, &font, nullptr), 0);
        }
    }
    ~font_holder() { ppmd_font_close(font); }
    font_holder(const font_holder&) = delete;
    font_holder& operator=(const font_holder&) = delete;
};

struct upright {
    int width, height;
};

// The pixels a one-line text's box covers, turned with it, as the fit measures it.
upright text_extent(int size, int angle, const char* text, const ppmd_text_style& st) {
    ppmd_text_metrics m;
    ppmd_text_measure(size, 0, text, &st, &m);
    ppmd_frame_box box{double(m.left), double(m.bottom), double(m.right - m.left), double(m.bottom - m.top)};
    ppmd_text_frame_box(size, angle, text, &st, &box);
    ppmd_corners p;
    ppmd_frame_box_turn(&box, angle, 0, 0, &p);
    return {p.right - p.left + 1, p.bottom - p.top + 1};
}

}  // namespace

// Boxes that grow with the size, that shrink now and then (a wrapped block
// losing a line), and that stop growing: the size found fits and the next
// one up does not (or is past the largest), over many limits.
TEST(FitSize, FitsWhileTheNextSizeDoesNot) {
    std::vector<table_measure> measures(3);
    for (int s = 1; s <= 300; ++s) {
        measures[0].widths.push_back(3 * s + 4), measures[0].heights.push_back(s + s / 3);
        // Every seventh size is narrower than the one before it.
        measures[1].widths.push_back(s % 7 == 0 ? 2 * s : 3 * s), measures[1].heights.push_back(2 * s);
        measures[2].widths.push_back(std::min(s, 40)), measures[2].heights.push_back(std::min(s, 25));
    }
    for (table_measure& m : measures)
        for (int w : {1, 7, 40, 123, 500, 2000})
            for (int h : {2, 25, 81, 600}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
                int size = -1;
                pm_status status;
                const int got = ppmd_try_fit_size(w, h, 1, 300, from_table, &m, &size, &status);
                if (!fits_at(m, 1, w, h)) {
                    EXPECT_EQ(got, -1);
                    EXPECT_EQ(size, 0);
                    EXPECT_NE(std::string(status.message).find("nothing fits"), std::string::npos);
                    continue;
                }
                ASSERT_EQ(got, 0) << status.message;
                EXPECT_TRUE(fits_at(m, size, w, h)) << size;
                if (size < 300) {
                    EXPECT_FALSE(fits_at(m, size + 1, w, h)) << size;
                }
                // Where boxes only grow it is the largest that fits.
                if (&m != &measures[1]) {
                    int best = 1;
                    while (best < 300 && fits_at(m, best + 1, w, h))
                        ++best;
                    EXPECT_EQ(size, best);
                }
            }
}

TEST(FitSize, ReasonsNotExits) {
    table_measure m;
    m.widths = {5};
    m.heights = {5};
    int size = -1;
    pm_status status;
    EXPECT_EQ(ppmd_try_fit_size(4, 10, 1, 10, from_table, &m, &size, &status), -1);
    EXPECT_STREQ(status.message, "nothing fits 4x10: at size 1 the box is 5x5");
    EXPECT_EQ(ppmd_try_fit_size(10, 10, 1, 10, failing, nullptr, &size, &status), -1);
    EXPECT_STREQ(status.message, "font gone");
    EXPECT_EQ(ppmd_try_fit_size(10, 10, 0, 10, from_table, &m, &size, &status), -1);
    EXPECT_EQ(ppmd_try_fit_size(10, 10, 5, 4, from_table, &m, &size, &status), -1);
    EXPECT_EQ(ppmd_try_fit_size(10, 10, 1, 10, nullptr, &m, &size, nullptr), -1);
    EXPECT_EQ(size, 0);
    // The whole range fitting gives the largest, and the measure is asked
    // a handful of times, not once a size.
    m.calls = 0;
    EXPECT_EQ(ppmd_try_fit_size(10, 10, 1, 1000000, from_table, &m, &size, &status), 0);
    EXPECT_EQ(size, 1000000);
    EXPECT_LE(m.calls, 25);
}

// A text's box at the size found fits the limits, one size larger does not,
// in the stroke font and an outline font, level and turned, the same on
// every call.
TEST(TextFit, TheBoxFitsAndOneSizeLargerDoesNot) {
    font_holder dejavu("DejaVu Sans");
    std::vector<const ppmd_font*> fonts{nullptr};
    if (dejavu.font != nullptr)
        fonts.push_back(dejavu.font);
    const upright limits[] = {{200, 40}, {120, 90}, {60, 200}, {640, 30}};
    for (const ppmd_font* font : fonts)
        for (const char* text : {"Title", "Summer 2024", "W", "a much longer caption line"})
            for (int angle : {0, 30})
                for (int weight : {1, 5})
                    for (const upright& u : limits) {
                        SCOPED_TRACE(std::string(text) + " " + std::to_string(angle) + " " +
                                     std::to_string(u.width) + "x" + std::to_string(u.height));
                        ppmd_text_style st = ppmd_text_style_default();
                        st.font = font;
                        st.weight = weight;
                        int size = 0;
                        pm_status status;
                        if (ppmd_try_text_fit(u.width, u.height, angle, text, &st, &size, &status) != 0) {
                            // Only a long text in a narrow box may fit nowhere.
                            EXPECT_GT(text_extent(1, angle, text, st).width, u.width) << status.message;
                            continue;
                        }
                        const upright at = text_extent(size, angle, text, st);
                        EXPECT_LE(at.width, u.width);
                        EXPECT_LE(at.height, u.height);
                        const upright larger = text_extent(size + 1, angle, text, st);
                        EXPECT_TRUE(larger.width > u.width || larger.height > u.height) << size;
                        EXPECT_EQ(ppmd_text_fit(u.width, u.height, angle, text, &st), size);
                    }
}
