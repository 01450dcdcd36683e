// The JPEG patch on arbitrary bytes: the first four bytes place a small box
// (its corner and size as shares of the image), the rest is a JPEG file (its
// signature put on the front). The image is read from a stream with its
// changes tracked, the box painted pixel by pixel, and written back without a
// quality, so that the patch reads the file's own coded data: splicing,
// the streaming pass or the coefficient way, whichever applies. The result
// must read back at the same size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "coded.h"
#include "ppmfile.h"

namespace {

std::string out_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    out_path = "/tmp/fuzz-jpeg-patch-" + std::to_string(getpid()) + ".jpg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    const std::uint8_t* box = data;
    std::vector<char> bytes(data + 4, data + size);
    bytes[0] = '\xff', bytes[1] = '\xd8', bytes[2] = '\xff';
    if (coded_too_large(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return 0;
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    FUZZ_CHECK(f != nullptr);
    ppm_image* image = ppm_try_readimage(f, nullptr, nullptr);
    std::fclose(f);
    if (image == nullptr)
        return 0;
    ppm_image_track_changes(image);
    const int x0 = image->cols * box[0] / 256, y0 = image->rows * box[1] / 256;
    const int w = 1 + box[2] % 40, h = 1 + box[3] % 40;
    const pixel paint = {static_cast<pixval>(image->maxval / 2), 0, image->maxval};
    for (int y = y0; y < y0 + h && y < image->rows; ++y)
        for (int x = x0; x < x0 + w && x < image->cols; ++x)
            ppm_image_setpixel(image, x, y, paint);
    pm_status status{};
    if (ppm_try_writeimagefile(out_path.c_str(), image, 0, &status) == 0) {
        FILE* back = std::fopen(out_path.c_str(), "rb");
        FUZZ_CHECK(back != nullptr);
        int cols = 0, rows = 0;
        pixval maxval = 0;
        pixel** pixels = ppm_try_readppm(back, &cols, &rows, &maxval, nullptr, &status);
        std::fclose(back);
        FUZZ_CHECK(pixels != nullptr && cols == image->cols && rows == image->rows);
        pm_freearray(pixels, rows);
    }
    std::remove(out_path.c_str());
    ppm_image_free(image);
    return 0;
}
