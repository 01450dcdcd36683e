// Grey images: an image read from a grey file keeps that fact, so that a
// writer can make a grey file of it again while every pixel is still grey
// (a label in colour makes it colour). Whether it is grey is decided on the
// samples themselves, never on the colours that were asked for: blended grey
// edges on grey stay grey. A tracked image read all grey is looked at only
// where drawing changed it.

#include <algorithm>
#include <cstdint>

#include "image/image_memory.h"
#include "image/planar.h"
#include "image/raster.h"
#include "ppm.h"

bool all_grey(const compact_image& image) {
    if (image.cols < 1 || image.rows < 1)
        return true;
    if (planar_frame* f = planar_of(image)) {
        planar_flush(*f);
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const pixel p = planar_get(*f, x, y);
                if (p.r != p.g || p.g != p.b)
                    return false;
            }
        return true;
    }
    if (image.data == nullptr)
        return true;
    std::int64_t x0 = 0, y0 = 0, x1 = image.cols - 1, y1 = image.rows - 1;
    if (image.tracked && image.grey_as_read) {
        if (image.changed.empty())
            return true;
        x0 = std::max<std::int64_t>(image.changed.x0, 0);
        y0 = std::max<std::int64_t>(image.changed.y0, 0);
        x1 = std::min<std::int64_t>(image.changed.x1, image.cols - 1);
        y1 = std::min<std::int64_t>(image.changed.y1, image.rows - 1);
    }
    const std::size_t sb = static_cast<std::size_t>(image.sample_bytes);
    for (std::int64_t y = y0; y <= y1; ++y) {
        const unsigned char* p = compact_at(image, static_cast<std::size_t>(x0), static_cast<std::size_t>(y));
        const unsigned char* end = p + static_cast<std::size_t>(x1 - x0 + 1) * 3 * sb;
        // The whole row at once, without a branch a sample: the check is a
        // pass over the image beside an encode that costs far more.
        unsigned differ = 0;
        if (sb == 1)
            for (; p != end; p += 3)
                differ |= unsigned(p[0] ^ p[1]) | unsigned(p[0] ^ p[2]);
        else
            for (; p != end; p += 6)
                differ |= unsigned(p[0] ^ p[2]) | unsigned(p[0] ^ p[4]) | unsigned(p[1] ^ p[3]) |
                          unsigned(p[1] ^ p[5]);
        if (differ != 0)
            return false;
    }
    return true;
}

int ppm_image_is_grey(const ppm_image* image) {
    return image != nullptr && all_grey(static_cast<const compact_image&>(*image)) ? 1 : 0;
}

int ppm_image_grey_source(const ppm_image* image) {
    return image != nullptr && static_cast<const compact_image*>(image)->grey_source ? 1 : 0;
}

void ppm_image_set_grey_source(ppm_image* image, int grey) {
    if (image != nullptr)
        static_cast<compact_image*>(image)->grey_source = grey != 0;
}
