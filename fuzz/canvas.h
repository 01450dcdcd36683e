// A small image inside a frame of guard pixels for the drawing harnesses: a
// procedure that checks every point it gets against a box, the frame's check,
// and a pen taken from the input.
#pragma once

#include <cstdint>
#include <vector>

#include "check.h"
#include "input.h"
#include "ppmd.h"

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

inline void checking_proc(pixel** pixels, int cols, int rows, pixval mv, int x, int y, const void* cd) {
    const proc_data& d = *static_cast<const proc_data*>(cd);
    FUZZ_CHECK(pixels == d.c->row_ptrs.data() && cols == d.c->cols && rows == d.c->rows);
    FUZZ_CHECK(mv == maxval);
    FUZZ_CHECK(x >= 0 && x < cols && y >= 0 && y < rows);
    FUZZ_CHECK(x >= d.left && x <= d.right && y >= d.top && y <= d.bottom);
    pixels[y][x] = ink;
}

inline canvas make_canvas(int cols, int rows) {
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

inline void check_frame(const canvas& c) {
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
// width (now and then enormous; negative: automatic), blending, and now and
// then see-through layers.
inline ppmd_text_style take_style(fuzz_input& in) {
    ppmd_text_style st = ppmd_text_style_default();
    const std::uint8_t w = take_u8(in);
    st.weight = w == 0xff ? take_coord(in) : w % 25 - 1;
    const std::uint8_t o = take_u8(in);
    st.outline = o == 0x7f ? take_coord(in) : static_cast<std::int8_t>(o) % 9;
    st.outline_colour = pixel{0, 0, 200};
    const std::uint8_t paint = take_u8(in);
    st.antialias = paint & 1;
    if (paint & 0x80) {
        st.alpha = ppm_alpha{(paint >> 1) & 0x3fu, 63};
        st.outline_alpha = ppm_alpha{(paint >> 2) & 0x1fu, 31};
    }
    return st;
}

