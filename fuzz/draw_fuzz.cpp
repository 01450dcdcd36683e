// The drawing primitives with arbitrary 32-bit coordinates, sizes, angles and
// texts on a small image inside a frame of guard pixels. Every point handed to a
// drawing procedure must lie inside the image, the frame must stay untouched,
// and the text's ink (outline and blended edges included) must lie inside its
// measured box: at angle 0 always, at any angle for styled text. A text
// anchored to the image by a gravity has its box where the anchor says, and
// inside the image whenever it fits.

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "input.h"
#include "ppmd.h"

namespace {

constexpr int guard = 4;
constexpr pixel guard_colour{1234, 5678, 9012};  // beyond maxval: never drawn
constexpr pixel ink{255, 0, 0};
constexpr pixval maxval = 255;

struct canvas {
    int cols = 0, rows = 0;
    std::vector<pixel> store;  // (rows + 2 guard) x (cols + 2 guard)
    std::vector<pixel*> row_ptrs;
};

// What the checking procedure knows: the canvas, and the box that every point
// must fall into (the whole image unless a text box is being checked).
struct proc_data {
    const canvas* c;
    long long left, top, right, bottom;
};

void checking_proc(pixel** pixels, int cols, int rows, pixval mv, int x, int y, const void* cd) {
    const proc_data& d = *static_cast<const proc_data*>(cd);
    FUZZ_CHECK(pixels == d.c->row_ptrs.data() && cols == d.c->cols && rows == d.c->rows);
    FUZZ_CHECK(mv == maxval);
    FUZZ_CHECK(x >= 0 && x < cols && y >= 0 && y < rows);
    FUZZ_CHECK(x >= d.left && x <= d.right && y >= d.top && y <= d.bottom);
    pixels[y][x] = ink;
}

canvas make_canvas(int cols, int rows) {
    canvas c;
    c.cols = cols;
    c.rows = rows;
    const int stride = cols + 2 * guard;
    c.store.assign(static_cast<std::size_t>(stride) * (rows + 2 * guard), guard_colour);
    for (int y = 0; y < rows; ++y) {
        pixel* row = &c.store[static_cast<std::size_t>(y + guard) * stride + guard];
        for (int x = 0; x < cols; ++x)
            row[x] = pixel{0, 0, 0};
        c.row_ptrs.push_back(row);
    }
    return c;
}

void check_frame(const canvas& c) {
    const int stride = c.cols + 2 * guard;
    for (int y = 0; y < c.rows + 2 * guard; ++y)
        for (int x = 0; x < stride; ++x) {
            const bool inside = x >= guard && x < guard + c.cols && y >= guard && y < guard + c.rows;
            const pixel& p = c.store[static_cast<std::size_t>(y) * stride + x];
            if (inside)
                FUZZ_CHECK(p.r <= maxval && p.g <= maxval && p.b <= maxval);
            else
                FUZZ_CHECK(p.r == guard_colour.r && p.g == guard_colour.g && p.b == guard_colour.b);
        }
}

// A pen from the input: weight (automatic, or now and then enormous), outline
// width (negative: automatic), blending, and now and then see-through layers.
ppmd_text_style take_style(fuzz_input& in) {
    ppmd_text_style st = ppmd_text_style_default();
    const std::uint8_t w = take_u8(in);
    st.weight = w == 0xff ? take_coord(in) : w % 25 - 1;
    st.outline = static_cast<std::int8_t>(take_u8(in)) % 9;
    st.outline_colour = pixel{0, 0, 200};
    const std::uint8_t paint = take_u8(in);
    st.antialias = paint & 1;
    if (paint & 0x80) {
        st.alpha = ppm_alpha{(paint >> 1) & 0x3fu, 63};
        st.outline_alpha = ppm_alpha{(paint >> 2) & 0x1fu, 31};
    }
    return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input in{data, size};
    canvas c = make_canvas(1 + take_u8(in) % 24, 1 + take_u8(in) % 24);
    pixel** px = c.row_ptrs.data();
    const proc_data anywhere{&c, 0, 0, c.cols - 1LL, c.rows - 1LL};

    for (int op = 0; op < 12 && in.size > 0; ++op) {
        const std::uint8_t kind = take_u8(in);
        // Half the time the library sets pixels itself; the frame catches strays.
        ppmd_drawproc* proc = kind & 0x80 ? nullptr : checking_proc;
        const void* cd = proc ? static_cast<const void*>(&anywhere) : &ink;
        switch (kind % 4) {
        case 0: {
            const int x0 = take_coord(in), y0 = take_coord(in);
            const int x1 = take_coord(in), y1 = take_coord(in);
            ppmd_line(px, c.cols, c.rows, maxval, x0, y0, x1, y1, proc, cd);
            break;
        }
        case 1: {
            const int corners = 1 + take_u8(in) % 6;
            std::vector<int> xs, ys;
            for (int i = 0; i < corners; ++i) {
                xs.push_back(take_coord(in));
                ys.push_back(take_coord(in));
            }
            ppmd_fill_object* fill = ppmd_fill_init();
            for (int i = 0; i < corners; ++i) {
                const int j = (i + 1) % corners;
                ppmd_line(px, c.cols, c.rows, maxval, xs[i], ys[i], xs[j], ys[j], ppmd_fill_drawproc,
                          fill);
            }
            ppmd_fill(px, c.cols, c.rows, maxval, fill, proc, cd);
            ppmd_fill_destroy(fill);
            break;
        }
        case 2: {
            const int x = take_coord(in), y = take_coord(in);
            const int height = take_coord(in), angle = take_coord(in);
            const std::string text = take_string(in, 64);
            if (kind & 0x40) {
                const ppmd_text_style st = take_style(in);
                ppmd_text_styled(px, c.cols, c.rows, maxval, x, y, height, angle, text.c_str(), &st,
                                 proc, cd);
            } else {
                ppmd_text(px, c.cols, c.rows, maxval, x, y, height, angle, text.c_str(), proc, cd);
            }
            break;
        }
        case 3: {
            // At angle 0 the measured box encloses the ink.
            const int x = static_cast<std::int8_t>(take_u8(in));
            const int y = static_cast<std::int8_t>(take_u8(in));
            const int height = take_coord(in);
            const std::string text = take_string(in, 64);
            int left, top, right, bottom;
            ppmd_text_box(height, 0, text.c_str(), &left, &top, &right, &bottom);
            FUZZ_CHECK(left <= right && top <= bottom);
            const proc_data boxed{&c, x + static_cast<long long>(left), y + static_cast<long long>(top),
                                  x + static_cast<long long>(right), y + static_cast<long long>(bottom)};
            ppmd_text(px, c.cols, c.rows, maxval, x, y, height, 0, text.c_str(), checking_proc, &boxed);
            if (kind & 0x40) {
                // A styled pen at any angle, drawn directly on a clean canvas:
                // whatever changed lies in the box measured with that pen.
                const ppmd_text_style st = take_style(in);
                const int angle = take_coord(in);
                ppmd_text_box_styled(height, angle, text.c_str(), &st, &left, &top, &right, &bottom);
                FUZZ_CHECK(left <= right && top <= bottom);
                canvas clean = make_canvas(c.cols, c.rows);
                ppmd_text_styled(clean.row_ptrs.data(), c.cols, c.rows, maxval, x, y, height, angle,
                                 text.c_str(), &st, nullptr, &ink);
                check_frame(clean);
                for (int row = 0; row < c.rows; ++row)
                    for (int col = 0; col < c.cols; ++col) {
                        const pixel& p = clean.row_ptrs[row][col];
                        if (p.r != 0 || p.g != 0 || p.b != 0)
                            FUZZ_CHECK(col >= x + static_cast<long long>(left) &&
                                       col <= x + static_cast<long long>(right) &&
                                       row >= y + static_cast<long long>(top) &&
                                       row <= y + static_cast<long long>(bottom));
                    }
            }
            if (kind & 0x20) {
                const int gravity = take_u8(in) % 10;
                const int dx = static_cast<std::int8_t>(take_u8(in)) % 8;
                const int dy = static_cast<std::int8_t>(take_u8(in)) % 8;
                const int angle = take_coord(in);
                int ox, oy, anchored_left, anchored_top;
                ppmd_text_anchor(c.cols, c.rows, gravity, dx, dy, height, angle, text.c_str(), nullptr, &ox,
                                 &oy);
                ppmd_text_box(height, angle, text.c_str(), &left, &top, &right, &bottom);
                const long long w = static_cast<long long>(right) - left + 1;
                const long long h = static_cast<long long>(bottom) - top + 1;
                if (gravity == PPMD_GRAVITY_NONE || w > INT32_MAX || h > INT32_MAX)
                    break;
                ppmd_anchor(c.cols, c.rows, gravity, dx, dy, static_cast<int>(w), static_cast<int>(h),
                            &anchored_left, &anchored_top);
                const long long box_left = static_cast<long long>(ox) + left;
                const long long box_top = static_cast<long long>(oy) + top;
                // Where nothing saturated, the box is where the anchor puts it.
                const auto inner = [](int v) { return v != INT32_MIN && v != INT32_MAX; };
                if (inner(ox) && inner(oy) && inner(anchored_left) && inner(anchored_top))
                    FUZZ_CHECK(box_left == anchored_left && box_top == anchored_top);
                // Anchored to an edge, a box that fits with its offset is inside.
                const bool across_middle = (gravity - 1) % 3 == 1, down_middle = (gravity - 1) / 3 == 1;
                if (!across_middle && dx >= 0 && w + dx <= c.cols)
                    FUZZ_CHECK(box_left >= 0 && box_left + w <= c.cols);
                if (!down_middle && dy >= 0 && h + dy <= c.rows)
                    FUZZ_CHECK(box_top >= 0 && box_top + h <= c.rows);
            }
            break;
        }
        }
    }
    check_frame(c);
    return 0;
}
