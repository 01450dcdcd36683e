// The error-returning forms of calls whose plain forms end the run: each
// failure comes back with its message, the outputs are left alone, nothing is
// leaked (the sanitizer build checks) and nothing is left open; a success
// clears a stale status and does what the plain form does.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

const pixel untouched{7, 8, 9};
const ppm_alpha untouched_alpha{3, 4};

struct failing_call {
    const char* what;
    // Runs the try form: returns its result (0 for a non-null pointer, -1 for
    // null) and whether the outputs it must leave alone were left alone.
    std::function<int(pm_status*, bool*)> call;
    const char* message;
};

int null_is_failure(const void* p) { return p == nullptr ? -1 : 0; }

TEST(TryForms, EachFailureIsReturnedWithItsReason) {
    const failing_call cases[] = {
        {"rows of no width",
         [](pm_status* s, bool* kept) {
             *kept = true;
             return null_is_failure(ppm_try_allocarray(0, 5, s));
         },
         "cannot make an image of 0 x 5 pixels"},
        {"rows of negative height",
         [](pm_status* s, bool* kept) {
             *kept = true;
             return null_is_failure(ppm_try_allocarray(3, -1, s));
         },
         "cannot make an image of 3 x -1 pixels"},
        {"an unknown colour, or none",
         [](pm_status* s, bool* kept) {
             pixel c = untouched;
             const int r = ppm_try_parsecolor_or_none("Transparent", 255, &c, s);
             *kept = std::memcmp(&c, &untouched, sizeof c) == 0;
             return r;
         },
         "unknown colour 'Transparent' (did you mean 'transparent'?)"},
        {"a colour at maxval 0",
         [](pm_status* s, bool* kept) {
             pixel c = untouched;
             const int r = ppm_try_parsecolor_or_none("red", 0, &c, s);
             *kept = std::memcmp(&c, &untouched, sizeof c) == 0;
             return r;
         },
         nullptr},
        {"a bad alpha",
         [](pm_status* s, bool* kept) {
             pixel c = untouched;
             ppm_alpha a = untouched_alpha;
             const int r = ppm_try_parsecolor_alpha_or_none("red@2", 255, &c, &a, s);
             *kept = std::memcmp(&c, &untouched, sizeof c) == 0 && a.num == 3 && a.den == 4;
             return r;
         },
         "bad alpha '2' in colour 'red@2': give a number from 0 to 1 or a percentage"},
        {"an unknown colour with an alpha",
         [](pm_status* s, bool* kept) {
             pixel c = untouched;
             ppm_alpha a = untouched_alpha;
             const int r = ppm_try_parsecolor_alpha_or_none("nosuchcolour@50%", 255, &c, &a, s);
             *kept = std::memcmp(&c, &untouched, sizeof c) == 0 && a.num == 3 && a.den == 4;
             return r;
         },
         nullptr},
    };
    for (const failing_call& c : cases) {
        const int fds = open_fds();
        pm_status status = stale_status();
        bool kept = false;
        EXPECT_EQ(c.call(&status, &kept), -1) << c.what;
        EXPECT_TRUE(status.failed) << c.what;
        EXPECT_TRUE(kept) << c.what;
        EXPECT_EQ(open_fds(), fds) << c.what;
        if (c.message != nullptr)
            EXPECT_STREQ(status.message, c.message) << c.what;
        else
            EXPECT_NE(std::string(status.message), "stale") << c.what;
        // The same failure without a status to fill.
        EXPECT_EQ(c.call(nullptr, &kept), -1) << c.what;
    }
}

TEST(TryForms, SuccessClearsTheStatusAndDoesWhatThePlainFormDoes) {
    pm_status status = stale_status();
    pixel** rows = ppm_try_allocarray(4, 3, &status);
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(status.failed);
    rows[2][3] = pixel{1, 2, 3};
    pm_freearray(rows, 3);

    pixel c = untouched;
    ppm_alpha a = untouched_alpha;
    status = stale_status();
    EXPECT_EQ(ppm_try_parsecolor_or_none("none", 255, &c, &status), 0);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(c.r, untouched.r);
    EXPECT_EQ(ppm_try_parsecolor_or_none("#ff0080", 255, &c, &status), 1);
    EXPECT_EQ(c.r, 255u);
    EXPECT_EQ(c.b, 128u);
    EXPECT_EQ(ppm_try_parsecolor_alpha_or_none("transparent@0.5", 255, &c, &a, &status), 0);
    EXPECT_EQ(a.den, 4u);
    EXPECT_EQ(ppm_try_parsecolor_alpha_or_none("blue@25%", 255, &c, &a, &status), 1);
    EXPECT_EQ(c.b, 255u);
    EXPECT_EQ(a.num * 4, a.den);

    // A triangle recorded and filled through the try forms draws what the
    // plain forms draw, in both image forms.
    const int pts[][2] = {{1, 1}, {14, 3}, {6, 12}};
    pixel** plain = ppm_allocarray(16, 16);
    pixel** tried = ppm_allocarray(16, 16);
    ppm_image* image = ppm_image_new(16, 16, 255);
    const pixel black{0, 0, 0}, white{255, 255, 255};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            plain[y][x] = tried[y][x] = black;
    ppmd_fill_object* by_plain = ppmd_fill_init();
    ppmd_fill_object* by_try = ppmd_try_fill_new(&status);
    ASSERT_NE(by_try, nullptr);
    ppmd_fill_object* by_image = ppmd_fill_new();
    for (int i = 0; i < 3; ++i) {
        const int* p = pts[i];
        const int* q = pts[(i + 1) % 3];
        ppmd_line(plain, 16, 16, 255, p[0], p[1], q[0], q[1], ppmd_fill_drawproc, by_plain);
        EXPECT_EQ(ppmd_try_line(tried, 16, 16, 255, p[0], p[1], q[0], q[1], ppmd_fill_drawproc, by_try, &status), 0);
        EXPECT_EQ(ppmd_try_image_line(image, p[0], p[1], q[0], q[1], ppmd_image_fill_drawproc, by_image, &status), 0);
    }
    ppmd_fill(plain, 16, 16, 255, by_plain, nullptr, &white);
    status = stale_status();
    EXPECT_EQ(ppmd_try_fill(tried, 16, 16, 255, by_try, nullptr, &white, &status), 0);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(ppmd_try_image_fill(image, by_image, nullptr, &white, &status), 0);
    int filled = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(plain[y][x].r, tried[y][x].r) << x << "," << y;
            EXPECT_EQ(plain[y][x].g, ppm_image_getpixel(image, x, y).g) << x << "," << y;
            filled += plain[y][x].r != 0;
        }
    EXPECT_GT(filled, 40);
    ppmd_fill_destroy(by_plain);
    ppmd_fill_free(by_try);
    ppmd_fill_free(by_image);
    ppmd_fill_free(nullptr);
    ppm_image_free(image);
    pm_freearray(plain, 16);
    pm_freearray(tried, 16);
}

// Exits 0 when, under an address-space limit, recording a polygon runs out of
// memory and says so, the object keeps what it had and can still be filled
// (or runs out there and says so), an image too large is refused, and what
// the failures took is given back.
void record_beyond_the_limit() {
    const rlimit limit{256 << 20, 256 << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::exit(2);
    pm_status status{};
    if (ppm_try_allocarray(1 << 20, 1 << 12, &status) != nullptr || std::strcmp(status.message, "out of memory") != 0)
        std::exit(3);
    pixel** rows = ppm_allocarray(64, 64);
    ppmd_fill_object* fill = ppmd_try_fill_new(&status);
    if (fill == nullptr)
        std::exit(4);
    long recorded = 0;
    for (;; ++recorded) {
        const int x = static_cast<int>(recorded % 64), y = static_cast<int>(recorded / 64 % 64);
        if (ppmd_try_line(rows, 64, 64, 255, x, y, 63 - x, 63 - y, ppmd_fill_drawproc, fill, &status) != 0)
            break;
    }
    if (std::strcmp(status.message, "out of memory recording a polygon") != 0 || recorded < 1000)
        std::exit(5);
    const pixel white{255, 255, 255};
    const int filled = ppmd_try_fill(rows, 64, 64, 255, fill, nullptr, &white, &status);
    if (filled != 0 && std::strcmp(status.message, "out of memory filling a polygon") != 0)
        std::exit(6);
    ppmd_fill_free(fill);
    // What the failures took was given back: a large image fits again.
    pixel** again = ppm_try_allocarray(4000, 4000, &status);
    std::exit(again != nullptr ? 0 : 7);
}

TEST(TryForms, RunningOutOfMemoryWhileDrawingIsReturned) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
#endif
    EXPECT_EXIT(record_beyond_the_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
