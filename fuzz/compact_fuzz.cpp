// Compact images against rows of pixel. The first byte picks the check: a
// sequence of drawing calls made on both forms (both_forms.h) must leave the
// same samples and write the same bytes; or the rest, read as a stream of
// images by both readers (the compact one into the previous image each time)
// and from memory, must give the same images, or fail at the same image with
// the same reason.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "both_forms.h"
#include "check.h"
#include "ppm.h"

namespace {

void same_image(pixel** px, int cols, int rows, pixval maxval, const ppm_image* im) {
    FUZZ_CHECK(im != nullptr && im->cols == cols && im->rows == rows && im->maxval == maxval);
    FUZZ_CHECK(im->sample_bytes == (maxval > 255 ? 2 : 1));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const pixel p = px[y][x], q = ppm_image_getpixel(im, x, y);
            FUZZ_CHECK(p.r == q.r && p.g == q.g && p.b == q.b);
        }
}

void check_reading(std::vector<char>& bytes) {
    static char empty[1];
    char* data = bytes.empty() ? empty : bytes.data();

    pm_status row_status{}, image_status{};
    int cols = 0, rows = 0;
    pixval maxval = 0;
    ppm_read_info row_info{}, image_info{};
    pixel** px = ppm_try_readppm_memory(data, bytes.size(), &cols, &rows, &maxval, &row_info, &row_status);
    ppm_image* im = ppm_try_readimage_memory(data, bytes.size(), &image_info, &image_status);
    FUZZ_CHECK((px == nullptr) == (im == nullptr));
    FUZZ_CHECK(std::strcmp(row_status.message, image_status.message) == 0);
    if (px != nullptr) {
        same_image(px, cols, rows, maxval, im);
        FUZZ_CHECK(std::memcmp(&row_info, &image_info, sizeof row_info) == 0);
    }
    pm_freearray(px, rows);
    ppm_image_free(im);

    FILE* a = fmemopen(data, bytes.size(), "rb");
    FILE* b = fmemopen(data, bytes.size(), "rb");
    FUZZ_CHECK(a != nullptr && b != nullptr);
    ppm_image* kept = nullptr;
    for (int k = 0; k < 8; ++k) {
        const int more = ppm_try_nextimage(a, nullptr);
        FUZZ_CHECK(ppm_try_nextimage(b, nullptr) == more);
        if (more != 1)
            break;
        px = ppm_try_readppm(a, &cols, &rows, &maxval, nullptr, &row_status);
        const int got = ppm_try_readimage_into(b, &kept, nullptr, &image_status);
        FUZZ_CHECK((px == nullptr) == (got != 0));
        FUZZ_CHECK(std::strcmp(row_status.message, image_status.message) == 0);
        if (px == nullptr)
            break;
        same_image(px, cols, rows, maxval, kept);
        pm_freearray(px, rows);
    }
    ppm_image_free(kept);
    std::fclose(a);
    std::fclose(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    pm_set_exit_handler(pm_throwing_handler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        const std::string differs = both_forms::run(data + 1, size - 1);
        if (!differs.empty())
            std::fprintf(stderr, "%s\n", differs.c_str());
        FUZZ_CHECK(differs.empty());
        return 0;
    }
    std::vector<char> bytes(data + 1, data + size);
    check_reading(bytes);
    return 0;
}
