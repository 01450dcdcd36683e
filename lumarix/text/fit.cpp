// Fitting a text to a box: the largest size whose measured box is at most a
// width by a height. Sizes are whole pixels; the search measures each size it
// tries and nothing else, so the same measure gives the same size on every
// run.
//
// A box need not grow with every size step (a wrapped block may lose a line
// as it grows), so the search never assumes it does: it keeps a size that
// fits below a size that does not and halves the gap between them, ending
// with a size that fits next to one that does not.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/failure.h"
#include "ppmd.h"

namespace {

using i64 = std::int64_t;

struct fit_request {
    int width, height;
    ppmd_fit_measure* measure;
    void* data;
};

// The box at `size`, a measuring failure raised as the library's own.
bool fits(const fit_request& r, int size, int* box_width, int* box_height) {
    pm_status status{};
    *box_width = *box_height = 0;
    if (r.measure(size, r.data, box_width, box_height, &status) != 0)
        lumarix_fail("%s", status.failed ? status.message : "measuring failed");
    return *box_width <= r.width && *box_height <= r.height;
}

int fit_size(int width, int height, int smallest, int largest, ppmd_fit_measure* measure, void* data) {
    if (measure == nullptr || smallest < 1 || largest < smallest)
        lumarix_fail("fit: needs a measure and sizes from 1 up (%d to %d)", smallest, largest);
    const fit_request r{width, height, measure, data};
    int w, h;
    if (!fits(r, smallest, &w, &h))
        lumarix_fail("nothing fits %dx%d: at size %d the box is %dx%d", width, height, smallest, w, h);
    // Doubling finds a size that does not fit (or the largest fits), then
    // halving closes the gap, keeping `low` fitting and `high` not.
    int low = smallest;
    i64 high = i64{largest} + 1;
    while (low < largest) {
        const int next = static_cast<int>(std::min<i64>(i64{low} * 2, largest));
        if (!fits(r, next, &w, &h)) {
            high = next;
            break;
        }
        low = next;
    }
    while (high - low > 1) {
        const int middle = static_cast<int>(low + (high - low) / 2);
        if (fits(r, middle, &w, &h))
            low = middle;
        else
            high = middle;
    }
    return low;
}

// The upright pixels a one-line text covers at `size` turned by `angle`, as
// its box is turned with it from a pen at the origin.
struct text_request {
    int angle;
    const char* text;
    const ppmd_text_style* style;
};

int text_box(int size, void* data, int* width, int* height, pm_status* status) {
    const text_request& r = *static_cast<const text_request*>(data);
    ppmd_text_metrics m;
    if (ppmd_try_text_measure(size, 0, r.text, r.style, &m, status) != 0)
        return -1;
    ppmd_frame_box box{static_cast<double>(m.left), static_cast<double>(m.bottom),
                       static_cast<double>(i64{m.right} - m.left), static_cast<double>(i64{m.bottom} - m.top)};
    if (ppmd_try_text_frame_box(size, r.angle, r.text, r.style, &box, status) != 0)
        return -1;
    ppmd_corners p;
    ppmd_frame_box_turn(&box, r.angle, 0, 0, &p);
    *width = static_cast<int>(std::min<i64>(i64{p.right} - p.left + 1, INT_MAX));
    *height = static_cast<int>(std::min<i64>(i64{p.bottom} - p.top + 1, INT_MAX));
    return 0;
}

// No size past the box's width plus its height fits: a text's box is at least
// its size tall, and turned it still spans that much across and down together.
int largest_for(int width, int height) {
    return static_cast<int>(std::clamp<i64>(i64{width} + height + 1, 1, INT_MAX));
}

}  // namespace

int ppmd_try_fit_size(int width, int height, int smallest, int largest, ppmd_fit_measure* measure, void* data,
                      int* size, pm_status* status) {
    *size = 0;
    return lumarix_try(status, [&] { *size = fit_size(width, height, smallest, largest, measure, data); });
}

int ppmd_try_text_fit(int width, int height, int angle, const char* text, const ppmd_text_style* style, int* size,
                      pm_status* status) {
    *size = 0;
    text_request r{angle, text != nullptr ? text : "", style};
    return lumarix_try(status, [&] {
        *size = fit_size(width, height, 1, largest_for(width, height), text_box, &r);
    });
}

int ppmd_text_fit(int width, int height, int angle, const char* text, const ppmd_text_style* style) {
    text_request r{angle, text != nullptr ? text : "", style};
    return lumarix_or_exit([&] { return fit_size(width, height, 1, largest_for(width, height), text_box, &r); });
}
