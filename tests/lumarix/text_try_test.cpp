// The text calls' try forms: every failure comes back in a pm_status and the
// run goes on. Memory is made to run out at each allocation in turn (this
// program's operator new fails from the n-th call on) while a text is drawn or
// measured, in the stroke font with a wide pen and in an outline font with a
// halo, into both forms of image; each attempt either succeeds, drawing what
// an unhindered drawing draws, or fails with "out of memory". The sanitizer
// build shows that no failure leaks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ppmd.h"

namespace {

// Allocations left before operator new fails; negative: never. A test sets
// `allowance` and each attempt arms it around the library's call alone.
long allocations_left = -1;
long allowance = -1;
bool allocation_refused = false;

void arm() {
    allocation_refused = false;
    allocations_left = allowance;
}

void disarm() { allocations_left = -1; }

void* allocate(std::size_t n) {
    if (allocations_left == 0) {
        allocation_refused = true;
        throw std::bad_alloc();
    }
    if (allocations_left > 0)
        --allocations_left;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// This program's allocator is malloc and free behind operator new and delete;
// AddressSanitizer, told so, still watches every block.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Latin, Arabic (shaped, right to left) and a character only the stroke font's box stands for.
const char* const sample = "Hafen \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xef\xbf\xbe 12";
const pixel red{200, 0, 0};

// A drawing under test: returns the call's result and fills `out` with the
// image's samples and the box.
using attempt = int (*)(const ppmd_text_style& style, std::vector<pixval>* out, pm_status* status);

int draw_rows(const ppmd_text_style& style, std::vector<pixval>* out, pm_status* status) {
    constexpr int cols = 90, rows = 40;
    std::vector<pixel> store(cols * rows, pixel{10, 20, 30});
    std::vector<pixel*> px(rows);
    for (int y = 0; y < rows; ++y)
        px[y] = store.data() + y * cols;
    arm();
    const int r = ppmd_try_text_styled(px.data(), cols, rows, 255, 4, 28, 14, 10, sample, &style, nullptr, &red,
                                       status);
    disarm();
    for (const pixel& p : store)
        out->insert(out->end(), {p.r, p.g, p.b});
    return r;
}

int draw_image(const ppmd_text_style& style, std::vector<pixval>* out, pm_status* status) {
    ppm_image* image = ppm_try_image_new(90, 40, 65535, status);
    if (image == nullptr)
        return -1;
    arm();
    const int r = ppmd_try_image_text_styled(image, 4, 28, 14, -20, sample, &style, nullptr, &red, status);
    disarm();
    out->assign(image->data, image->data + image->stride * image->rows);
    ppm_image_free(image);
    return r;
}

int measure(const ppmd_text_style& style, std::vector<pixval>* out, pm_status* status) {
    int box[4] = {1, 1, 1, 1};
    arm();
    const int r = ppmd_try_text_box_styled(14, 33, sample, &style, &box[0], &box[1], &box[2], &box[3], status);
    disarm();
    out->assign(box, box + 4);
    return r;
}

TEST(TextTry, MemoryRunningOutComesBackAsAFailure) {
    ppmd_text_style stroke = ppmd_text_style_default();
    stroke.weight = 3;
    stroke.outline = 1;
    stroke.antialias = 1;
    stroke.alpha = ppm_alpha{2, 3};
    struct row {
        const char* name;
        attempt run;
        bool outline_font;  // a font opened afresh for each attempt, its caches empty
        bool allocates;
    } rows[] = {
        {"stroke font, rows", draw_rows, false, true},
        {"stroke font, compact image", draw_image, false, true},
        {"stroke font, box", measure, false, false},
        {"outline font, rows", draw_rows, true, true},
        {"outline font, compact image", draw_image, true, true},
        {"outline font, box", measure, true, true},
    };
    // One attempt, with its own font when the row asks for one.
    const auto run = [&](const row& r, std::vector<pixval>* out, pm_status* status) {
        ppmd_text_style style = stroke;
        if (r.outline_font) {
            ppmd_font* font = nullptr;
            EXPECT_EQ(ppmd_try_font_open(dejavu, &font, status), 0) << status->message;
            style.font = font;
        }
        const int result = r.run(style, out, status);
        ppmd_font_close(const_cast<ppmd_font*>(style.font));
        return result;
    };
    for (const row& r : rows) {
        if (r.outline_font && !ppmd_font_support())
            continue;
        SCOPED_TRACE(r.name);
        std::vector<pixval> expected;
        pm_status status;
        ASSERT_EQ(run(r, &expected, &status), 0) << status.message;
        int failures = 0;
        for (long n = 0;; ++n) {
            std::vector<pixval> got;
            allowance = n;
            const int result = run(r, &got, &status);
            allowance = -1;
            if (result == 0) {
                // Done when the whole drawing fitted in n allocations.
                EXPECT_TRUE(got == expected) << "after " << n << " allocations";
                if (!allocation_refused)
                    break;
                continue;
            }
            ++failures;
            EXPECT_EQ(result, -1);
            EXPECT_EQ(status.failed, 1);
            EXPECT_EQ(std::string(status.message).rfind("out of memory", 0), 0u) << status.message;
            if (r.run == measure) {
                EXPECT_EQ(got, (std::vector<pixval>{0, 0, 0, 0}));
            }
        }
        EXPECT_EQ(failures > 0, r.allocates);
    }
}

// The font calls: every reason a font cannot be had comes back, under the
// try_ name and its first spelling alike (the table of reasons: font_test).
TEST(TextTry, FontsThatFailToOpenReturnTheirReason) {
    const std::string missing = "/nonexistent/font.ttf";
    const std::string reason = ppmd_font_support() ? missing + ": No such file or directory"
                                                   : missing + ": this build has no font support";
    for (auto open : {ppmd_try_font_open, ppmd_font_try_open}) {
        ppmd_font* font = reinterpret_cast<ppmd_font*>(1);
        pm_status status;
        EXPECT_EQ(open(missing.c_str(), &font, &status), -1);
        EXPECT_EQ(font, nullptr);
        EXPECT_EQ(std::string(status.message), reason);
    }
    const char junk[] = "not a font at all";
    for (auto open : {ppmd_try_font_open_memory, ppmd_font_try_open_memory}) {
        ppmd_font* font = reinterpret_cast<ppmd_font*>(1);
        pm_status status;
        EXPECT_EQ(open(junk, sizeof junk, 0, &font, &status), -1);
        EXPECT_EQ(font, nullptr);
        EXPECT_EQ(std::string(status.message), ppmd_font_support() ? "font data: not a font file FreeType can read"
                                                                    : "font data: this build has no font support");
        EXPECT_EQ(open(nullptr, 0, 0, &font, nullptr), -1);
    }
}

}  // namespace
