// Turning a compact image between the rows a file stores and the view its
// EXIF orientation (1 to 8) shows. Each stored pixel (x, y) of a W x H image
// has one place in the view; the turn copies samples through that map one way
// or the other, so that turning to the view and back gives the stored rows
// exactly. The turned image keeps the file the image was read from, whether
// that was grey and whether its changes are tracked, with the box of changes
// turned too, so that turning to the view, drawing and turning back leaves a file that can
// still be written by copying its unchanged parts.

#include <cstring>

#include "base/failure.h"
#include "image/image_memory.h"
#include "ppm.h"

namespace {

struct place {
    int x, y;
};

// Where stored pixel (x, y) of a cols x rows image shows in the view.
place in_view(int orientation, int x, int y, int cols, int rows) {
    switch (orientation) {
    case 2: return {cols - 1 - x, y};             // mirrored left to right
    case 3: return {cols - 1 - x, rows - 1 - y};  // turned half round
    case 4: return {x, rows - 1 - y};             // mirrored top to bottom
    case 5: return {y, x};                        // transposed
    case 6: return {rows - 1 - y, x};             // turned a quarter clockwise
    case 7: return {rows - 1 - y, cols - 1 - x};  // transversed
    case 8: return {y, cols - 1 - x};             // turned a quarter anticlockwise
    default: return {x, y};
    }
}

// Where view pixel (x, y) is stored, for a stored image of cols x rows.
place in_stored(int orientation, int x, int y, int cols, int rows) {
    switch (orientation) {
    case 5: return {y, x};
    case 6: return {y, rows - 1 - x};
    case 7: return {cols - 1 - y, rows - 1 - x};
    case 8: return {cols - 1 - y, x};
    default: return in_view(orientation, x, y, cols, rows);  // its own inverse
    }
}

ppm_image* turned(const ppm_image* image, int orientation, bool to_view) {
    if (image == nullptr || image->data == nullptr)
        lumarix_fail("no image to turn");
    if (orientation < 1 || orientation > 8)
        lumarix_fail("orientation %d out of range (1 to 8)", orientation);
    const bool sideways = orientation >= 5;
    // The stored image's size, whichever way the turn goes.
    const int cols = to_view || !sideways ? image->cols : image->rows;
    const int rows = to_view || !sideways ? image->rows : image->cols;
    pm_status status{};
    ppm_image* out = ppm_try_image_new(sideways ? image->rows : image->cols, sideways ? image->cols : image->rows,
                                       image->maxval, &status);
    if (out == nullptr)
        lumarix_fail("%s", status.message);
    const std::size_t pixel_bytes = 3 * static_cast<std::size_t>(image->sample_bytes);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const place v = in_view(orientation, x, y, cols, rows);
            const ppm_image& from = *image;
            unsigned char* stored_or_view = to_view ? out->data + v.y * out->stride + v.x * pixel_bytes
                                                    : out->data + y * out->stride + x * pixel_bytes;
            const unsigned char* source = to_view ? from.data + y * from.stride + x * pixel_bytes
                                                  : from.data + v.y * from.stride + v.x * pixel_bytes;
            std::memcpy(stored_or_view, source, pixel_bytes);
        }
    const auto& from = static_cast<const compact_image&>(*image);
    auto& to = static_cast<compact_image&>(*out);
    to.source = from.source;
    to.tracked = from.tracked;
    to.grey_source = from.grey_source;
    to.grey_as_read = from.grey_as_read;
    if (!from.changed.empty()) {
        // Two opposite corners, each turned, bound the turned box.
        for (const auto [x, y] : {place{int(from.changed.x0), int(from.changed.y0)},
                                  place{int(from.changed.x1), int(from.changed.y1)}}) {
            const place v = to_view ? in_view(orientation, x, y, cols, rows) : in_stored(orientation, x, y, cols, rows);
            to.changed.add(v.y, v.x, v.x);
        }
    }
    return out;
}

}  // namespace

ppm_image* ppm_try_image_orient(const ppm_image* image, int orientation, int to_view, pm_status* status) {
    ppm_image* out = nullptr;
    lumarix_try(status, [&] { out = turned(image, orientation, to_view != 0); });
    return out;
}
