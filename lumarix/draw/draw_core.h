// Internal to the drawing code: the exact geometry of an integer line, shared
// by line tracing and polygon fill, and the target that points and runs go to
// (pixels themselves are reached only through draw_surface.h).
//
// Coordinates here are 64-bit so that text strokes may reach past the 32-bit
// range; every product of two of them is formed in 128 bits.
#pragma once

#include <cstdint>

#include "draw/draw_surface.h"
#include "ppmd.h"

__extension__ typedef __int128 draw_wide;

// What the library's own drawing procedures mean, recognised once where a
// target is made from the public arguments: the core then follows the mode
// and never looks at which procedure it was given.
enum class draw_mode {
    points,  // each point set to the colour, or handed to the procedure
    blend,   // ppmd_blend_drawproc: the ppmd_paint in `clientdata` laid over whole runs at once
    record,  // ppmd_fill_drawproc: lines recorded whole into the fill object in `clientdata`
};

// Where and how points are drawn: into a surface, each point set to the
// pixel that `clientdata` points to, or handed to a procedure of either form.
struct draw_target {
    draw_surface surface;
    ppmd_drawproc* proc = nullptr;              // the row form's procedure
    ppmd_image_drawproc* image_proc = nullptr;  // the compact form's, called with `image`
    ppm_image* image = nullptr;
    const void* clientdata = nullptr;
    draw_mode mode = draw_mode::points;

    bool has_proc() const { return proc != nullptr || image_proc != nullptr; }
    // Lines given the fill recorder are recorded whole, not drawn.
    bool records_fill() const { return mode == draw_mode::record; }
    const pixel& colour() const { return *static_cast<const pixel*>(clientdata); }
    int cols() const { return surface.cols; }
    int rows() const { return surface.rows; }
};

inline draw_target target_of_rows(pixel** pixels, int cols, int rows, pixval maxval, ppmd_drawproc* proc,
                                  const void* clientdata) {
    draw_target t;
    t.surface = surface_of_rows(pixels, cols, rows, maxval);
    t.proc = proc;
    t.clientdata = clientdata;
    t.mode = proc == ppmd_fill_drawproc ? draw_mode::record : proc == ppmd_blend_drawproc ? draw_mode::blend : draw_mode::points;
    return t;
}

inline draw_target target_of_image(ppm_image* image, ppmd_image_drawproc* proc, const void* clientdata) {
    draw_target t;
    if (image != nullptr)
        t.surface = surface_of_image(*image);
    t.image_proc = proc;
    t.image = image;
    t.clientdata = clientdata;
    t.mode = proc == ppmd_image_fill_drawproc    ? draw_mode::record
             : proc == ppmd_image_blend_drawproc ? draw_mode::blend
                                                 : draw_mode::points;
    return t;
}

// A point inside the target, to its procedure or into its surface.
inline void plot_inside(const draw_target& t, std::int64_t x, std::int64_t y) {
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    if (t.proc)
        t.proc(t.surface.pixels, t.surface.cols, t.surface.rows, t.surface.maxval, xi, yi, t.clientdata);
    else if (t.image_proc) {
        // A procedure of the caller's may change the point by any means.
        if (changed_box* changed = changes_of(*t.image))
            changed->add(y, x, x);
        t.image_proc(t.image, xi, yi, t.clientdata);
    }
    else
        surface_set(t.surface, x, y, t.colour());
}

// The only point write of the line code: points outside the image are dropped.
inline void draw_point(const draw_target& t, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= t.surface.cols || y >= t.surface.rows)
        return;
    plot_inside(t, x, y);
}

// Columns lo..hi of row y, all inside the image: a run of the colour, or each
// point to the procedure.
inline void draw_run(const draw_target& t, std::int64_t y, std::int64_t lo, std::int64_t hi) {
    if (!t.has_proc()) {
        surface_span(t.surface, y, lo, hi, t.colour());
        return;
    }
    // The library's own blending procedure: the run blended at once.
    if (t.mode == draw_mode::blend) {
        const ppmd_paint& paint = *static_cast<const ppmd_paint*>(t.clientdata);
        surface_blend_span(t.surface, y, lo, hi, paint.colour, paint.alpha);
        return;
    }
    for (std::int64_t x = lo; x <= hi; ++x)
        plot_inside(t, x, y);
}

// The largest coordinate magnitude the line geometry takes.
constexpr std::int64_t draw_coord_limit = std::int64_t{1} << 60;

// An integer line put in a standard form: the major axis is x when |dx| >= |dy|,
// else y; the end points are ordered so that the major coordinate grows. Point i
// (0 <= i <= n) lies at major + i and at minor + step * m(i), with
// m(i) = floor((2 * a * i + bias) / (2 * n)): a / n is the slope's magnitude, and
// the bias picks the tie rule, so that where the exact line passes midway
// between two pixels the one with the smaller coordinate (upper or left) is taken.
// That rule does not depend on the direction, so A to B draws what B to A draws.
struct line_geom {
    bool x_major;
    std::int64_t major, minor;  // the first point
    std::int64_t n;             // the major length: n + 1 points
    std::int64_t a;             // the minor length
    int step;                   // -1, 0 or 1 along the minor axis
    std::int64_t bias;
};

// The standard form of the line from (x0, y0) to (x1, y1), each |coordinate|
// at most draw_coord_limit.
line_geom line_setup(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// m(i) of the line.
std::int64_t line_minor_at(const line_geom& g, std::int64_t i);

// The points i in [0, n] whose m(i) lies in [mlo, mhi], as [*ilo, *ihi];
// false when there are none.
bool line_range(const line_geom& g, std::int64_t mlo, std::int64_t mhi, std::int64_t* ilo,
                std::int64_t* ihi);

// The pixels of the line on row y, a run of columns [*lo, *hi] (a run for a
// shallow line, one pixel for a steep one); false when the line misses the row.
bool line_on_row(const line_geom& g, std::int64_t y, std::int64_t* lo, std::int64_t* hi);

// floor(num / den) for den > 0, in 64 bits when the operands allow.
std::int64_t draw_floor_div(draw_wide num, draw_wide den);

// Draws a line (or, given ppmd_fill_drawproc, records it in the fill object)
// with 64-bit end points; ppmd_line is this with 32-bit ones.
void draw_segment(const draw_target& t, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                  std::int64_t y1);

// Fills the polygon recorded in `fill` (null or empty: nothing).
void fill_polygon(const draw_target& t, const ppmd_fill_object* fill);

// Adds the segment from (x0, y0) to (x1, y1) to the fill object's outline.
void fill_record(const void* fill, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1);
