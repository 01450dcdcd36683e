// Single pixels of a compact image, read and set with the sample helpers that
// every other reader and writer of its samples uses (raster.h), so that they
// agree with what drawing writes. A video frame's pixel is read through its
// planes once what was drawn over it is applied, and set as drawing sets it.
// A tracked image records each pixel set, as drawing does (image_memory.h).

#include "image/image_memory.h"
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
    if (changed_box* changed = changes_of(*image))
        changed->add(y, x, x);
    if (planar_frame* f = planar_of(*image))
        planar_set(*f, x, y, colour, image->maxval);
    else
        store_pixel(compact_at(*image, static_cast<std::size_t>(x), static_cast<std::size_t>(y)), colour, image->maxval,
                    image->sample_bytes);
}

void ppm_image_track_changes(ppm_image* image) {
    if (image != nullptr)
        static_cast<compact_image*>(image)->tracked = true;
}

void ppm_image_touch(ppm_image* image, int x, int y, int width, int height) {
    changed_box* changed = image != nullptr ? changes_of(*image) : nullptr;
    if (changed == nullptr || width <= 0 || height <= 0)
        return;
    // Clipped in a wide type: the box may reach past the image either way.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, image->cols) - 1;
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, image->rows) - 1;
    if (x0 <= x1 && y0 <= y1) {
        changed->add(y0, x0, x1);
        changed->add(y1, x0, x1);
    }
}
