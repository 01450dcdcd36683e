// Single pixels of a compact image, read and set with the sample helpers that
// every other reader and writer of its samples uses (raster.h), so that they
// agree with what drawing writes. A video frame's pixel is read through its
// planes once what was drawn over it is applied, and set as drawing sets it.

#include "image/planar.h"
#include "image/raster.h"
#include "ppm.h"

namespace {

bool inside(const ppm_image* image, int x, int y) {
    return image != nullptr && x >= 0 && y >= 0 && x < image->cols && y < image->rows;
}

}  // namespace

pixel ppm_image_getpixel(const ppm_image* image, int x, int y) {
    if (!inside(image, x, y))
        return pixel{0, 0, 0};
    if (planar_frame* f = planar_of(*image)) {
        planar_flush(*f);
        return planar_get(*f, x, y);
    }
    return load_pixel(compact_at(*image, static_cast<std::size_t>(x), static_cast<std::size_t>(y)), image->sample_bytes);
}

void ppm_image_setpixel(ppm_image* image, int x, int y, pixel colour) {
    if (!inside(image, x, y))
        return;
    if (planar_frame* f = planar_of(*image))
        planar_set(*f, x, y, colour, image->maxval);
    else
        store_pixel(compact_at(*image, static_cast<std::size_t>(x), static_cast<std::size_t>(y)), colour, image->maxval,
                    image->sample_bytes);
}
