// One byte string read as a sequence of drawing calls, made on an image of
// rows of pixel and on a compact image of the same size and maxval: lines
// with and without a drawing procedure (the library's blending one too),
// polygon fills, and plain and styled text at any size, angle, weight,
// outline, blending and alpha, near the image and far off it. Both start from the same random samples; afterwards every
// sample must be equal, and both writers must give the same bytes. Used by
// the differential test (random byte strings) and by the fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "ppmd.h"

namespace both_forms {

struct images {
    int cols = 0, rows = 0;
    pixval maxval = 0;
    pixel** px = nullptr;
    ppm_image* im = nullptr;
    images() = default;
    images(const images&) = delete;
    images& operator=(const images&) = delete;
    ~images() {
        pm_freearray(px, rows);
        ppm_image_free(im);
    }
};

// A colour from the input, at most maxval (as every colour spec gives).
inline pixel take_colour(fuzz_input& in, pixval maxval) {
    auto one = [&] { return static_cast<pixval>(take_u32(in) % (maxval + 1)); };
    const pixval r = one(), g = one();
    return {r, g, one()};
}

// The procedures of both forms do the same: a colour from the point and the
// pixel already there, so that the order and the count of points matter.
inline pixel proc_colour(pixel old, int x, int y, pixval maxval) {
    return {(old.g + static_cast<pixval>(x)) % (maxval + 1), (old.b + static_cast<pixval>(y)) % (maxval + 1),
            (old.r + 1) % (maxval + 1)};
}

inline void rows_proc(pixel** pixels, int, int, pixval maxval, int x, int y, const void*) {
    pixels[y][x] = proc_colour(pixels[y][x], x, y, maxval);
}

inline void image_proc(ppm_image* image, int x, int y, const void*) {
    ppm_image_setpixel(image, x, y, proc_colour(ppm_image_getpixel(image, x, y), x, y, image->maxval));
}

// A coordinate: mostly near the image, sometimes anywhere in 32 bits.
inline int coord(fuzz_input& in, int size) {
    const std::uint8_t kind = take_u8(in);
    if (kind % 8 == 7)
        return take_coord(in);
    return static_cast<int>(take_u8(in) % (size + 40)) - 20;
}

// An alpha from the input: whole (den 0) or a fraction up to one.
inline ppm_alpha take_alpha(fuzz_input& in) {
    const std::uint32_t den = take_u8(in) % 8 == 0 ? 0 : 1 + take_u8(in);
    return ppm_alpha{den == 0 ? 0 : take_u8(in) % (den + 1), den};
}

inline const char* const texts[] = {"A", "Hello, World", "gjpqy {[|]}", "WWW MMM", "\xce\xa9\xd0\x96 \xc3\xa9", "1\t2", "."};

// Runs the calls; returns an empty string when both forms agree, else what differed.
inline std::string run(const std::uint8_t* data, std::size_t size) {
    fuzz_input in{data, size};
    images a;
    const pixval maxvals[] = {255, 65535, 1000, 100, 1, 256};
    a.maxval = maxvals[take_u8(in) % 6];
    a.cols = 1 + take_u8(in) % 64;
    a.rows = 1 + take_u8(in) % 64;
    a.px = ppm_allocarray(a.cols, a.rows);
    a.im = ppm_image_new(a.cols, a.rows, a.maxval);
    std::uint32_t seed = take_u32(in);
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            pixel p;
            for (pixval* s : {&p.r, &p.g, &p.b}) {
                seed = seed * 1103515245u + 12345u;
                *s = (seed >> 8) % (a.maxval + 1);
            }
            a.px[y][x] = p;
            ppm_image_setpixel(a.im, x, y, p);
        }

    for (int call = 0; call < 24 && in.size > 0; ++call) {
        const std::uint8_t op = take_u8(in);
        const bool with_proc = op & 8;
        const pixel colour = take_colour(in, a.maxval);
        // Lines and fills through the blending procedures, laying a paint over the image.
        const bool blended = (op & 16) && op % 4 < 2;
        const ppmd_paint paint{colour, take_alpha(in)};
        ppmd_drawproc* const row_proc = blended ? ppmd_blend_drawproc : with_proc ? rows_proc : nullptr;
        ppmd_image_drawproc* const compact_proc = blended ? ppmd_image_blend_drawproc : with_proc ? image_proc : nullptr;
        const void* const data = blended ? static_cast<const void*>(&paint) : &colour;
        switch (op % 4) {
        case 0: {
            const int x0 = coord(in, a.cols), y0 = coord(in, a.rows), x1 = coord(in, a.cols), y1 = coord(in, a.rows);
            ppmd_line(a.px, a.cols, a.rows, a.maxval, x0, y0, x1, y1, row_proc, data);
            ppmd_image_line(a.im, x0, y0, x1, y1, compact_proc, data);
            break;
        }
        case 1: {
            const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> f1(ppmd_fill_init(), ppmd_fill_destroy);
            const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> f2(ppmd_fill_init(), ppmd_fill_destroy);
            const int corners = 3 + take_u8(in) % 4;
            std::vector<int> xs, ys;
            for (int k = 0; k < corners; ++k) {
                xs.push_back(coord(in, a.cols));
                ys.push_back(coord(in, a.rows));
            }
            for (int k = 0; k < corners; ++k) {
                const int j = (k + 1) % corners;
                ppmd_line(a.px, a.cols, a.rows, a.maxval, xs[k], ys[k], xs[j], ys[j], ppmd_fill_drawproc, f1.get());
                ppmd_image_line(a.im, xs[k], ys[k], xs[j], ys[j], ppmd_image_fill_drawproc, f2.get());
            }
            ppmd_fill(a.px, a.cols, a.rows, a.maxval, f1.get(), row_proc, data);
            ppmd_image_fill(a.im, f2.get(), compact_proc, data);
            break;
        }
        default: {
            const int x = coord(in, a.cols), y = coord(in, a.rows);
            const std::uint8_t sz = take_u8(in);
            const int height = sz % 16 == 15 ? take_coord(in) : static_cast<int>(sz % 90) - 10;
            const int angle = take_u8(in) % 3 == 0 ? take_coord(in) : take_u8(in) * 3;
            const char* text = texts[take_u8(in) % (sizeof texts / sizeof texts[0])];
            if (op % 4 == 2) {
                ppmd_text(a.px, a.cols, a.rows, a.maxval, x, y, height, angle, text, with_proc ? rows_proc : nullptr,
                          &colour);
                ppmd_image_text(a.im, x, y, height, angle, text, with_proc ? image_proc : nullptr, &colour);
                break;
            }
            ppmd_text_style style = ppmd_text_style_default();
            style.weight = static_cast<int>(take_u8(in) % 9) - 1;
            style.outline = static_cast<int>(take_u8(in) % 5) - 1;
            style.outline_colour = take_colour(in, a.maxval);
            style.antialias = take_u8(in) & 1;
            style.alpha = take_alpha(in);
            style.outline_alpha = take_alpha(in);
            ppmd_text_styled(a.px, a.cols, a.rows, a.maxval, x, y, height, angle, text, &style,
                             with_proc ? rows_proc : nullptr, &colour);
            ppmd_image_text_styled(a.im, x, y, height, angle, text, &style, with_proc ? image_proc : nullptr,
                                   &colour);
        }
        }
        for (int y = 0; y < a.rows; ++y)
            for (int x = 0; x < a.cols; ++x) {
                const pixel p = a.px[y][x], q = ppm_image_getpixel(a.im, x, y);
                if (p.r != q.r || p.g != q.g || p.b != q.b)
                    return "call " + std::to_string(call) + " (op " + std::to_string(op) + ", maxval " +
                           std::to_string(a.maxval) + "): pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") differs";
            }
    }

    // Both writers, binary and plain, give the same bytes.
    for (int plain = 0; plain <= 1; ++plain) {
        char *rows_out = nullptr, *image_out = nullptr;
        std::size_t rows_len = 0, image_len = 0;
        FILE* f = open_memstream(&rows_out, &rows_len);
        ppm_writeppm(f, a.px, a.cols, a.rows, a.maxval, plain);
        std::fclose(f);
        f = open_memstream(&image_out, &image_len);
        ppm_writeimage(f, a.im, plain);
        std::fclose(f);
        const bool same = std::string(rows_out, rows_len) == std::string(image_out, image_len);
        std::free(rows_out);
        std::free(image_out);
        if (!same)
            return plain ? "plain output differs" : "binary output differs";
    }
    return "";
}

}  // namespace both_forms
