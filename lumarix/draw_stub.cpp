// PLACEHOLDER drawing: replaced by line.cpp, fill.cpp and text.cpp.
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>
#include "ppmd.h"
struct ppmd_fill_object { std::vector<int> xs, ys; };
void ppmd_line(pixel** p, int cols, int rows, pixval m, int x0, int y0, int x1, int y1, ppmd_drawproc* proc, const void* cd) {
    // When `proc` is ppmd_fill_drawproc, nothing is drawn: the segment's two end points are
    // appended to the fill object passed as client data, so xs and ys stay in step, two entries
    // per segment.
    if (proc == ppmd_fill_drawproc) { auto* f = (ppmd_fill_object*)cd; f->xs.push_back(x0); f->ys.push_back(y0); f->xs.push_back(x1); f->ys.push_back(y1); return; }
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        // Points i = 0..n run along the longer axis, each coordinate interpolated with truncating
        // division; from (0,0) to (4,2), n = 4 and i = 1 gives (1,0), i = 2 gives (2,1).
        int x = n ? x0 + (x1 - x0) * i / n : x0, y = n ? y0 + (y1 - y0) * i / n : y0;
        if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
        // Without a `proc`, `cd` is read as the colour to store.
        if (proc) proc(p, cols, rows, m, x, y, cd); else p[y][x] = *(const pixel*)cd;
    }
}
ppmd_fill_object* ppmd_fill_init() { return new ppmd_fill_object; }
void ppmd_fill_drawproc(pixel**, int, int, pixval, int, int, const void*) {}
void ppmd_fill(pixel** p, int cols, int rows, pixval, ppmd_fill_object* f, ppmd_drawproc*, const void* cd) {
    // Fills the box bounding every recorded end point, clamped to the image, with the pixel at
    // `cd`.
    int x0 = *std::min_element(f->xs.begin(), f->xs.end()), x1 = *std::max_element(f->xs.begin(), f->xs.end());
    int y0 = *std::min_element(f->ys.begin(), f->ys.end()), y1 = *std::max_element(f->ys.begin(), f->ys.end());
    for (int y = std::max(0, y0); y <= std::min(rows - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(cols - 1, x1); ++x) p[y][x] = *(const pixel*)cd;
}
void ppmd_fill_destroy(ppmd_fill_object* f) { delete f; }
void ppmd_text(pixel** p, int cols, int rows, pixval m, int x, int y, int h, int, const char* t, ppmd_drawproc* proc, const void* cd) {
    int n = (int)std::strlen(t);
    // Text of n characters becomes one line from (x, y) to (x + n*h, y - h).
    if (n && h) ppmd_line(p, cols, rows, m, x, y, x + n * h, y - h, proc, cd);
}
void ppmd_text_box(int h, int, const char* t, int* l, int* tp, int* r, int* b) {
    int n = (int)std::strlen(t);
    *l = 0; *tp = n ? -h - 2 : 0; *r = n * h; *b = n ? h / 3 : 0;
}
