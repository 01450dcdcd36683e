// Single pixels of a compact image, read and set through the drawing surface,
// so that they agree with what drawing writes.

#include "draw/draw_surface.h"

namespace {

bool inside(const ppm_image* image, int x, int y) {
    return image != nullptr && x >= 0 && y >= 0 && x < image->cols && y < image->rows;
}

}  // namespace

pixel ppm_image_getpixel(const ppm_image* image, int x, int y) {
    if (!inside(image, x, y))
        return pixel{0, 0, 0};
    return surface_get(surface_of_image(*image), x, y);
}

void ppm_image_setpixel(ppm_image* image, int x, int y, pixel colour) {
    if (inside(image, x, y))
        surface_set(surface_of_image(*image), x, y, colour);
}
