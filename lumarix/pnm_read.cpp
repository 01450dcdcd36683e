// PLACEHOLDER reader: raw P6 only, replaced by the full reader.
#include <cstdlib>
#include "ppm.h"

pixel** ppm_allocarray(int cols, int rows) {
    pixel** r = static_cast<pixel**>(std::malloc(sizeof(pixel*) * rows));
    for (int i = 0; i < rows; ++i) r[i] = static_cast<pixel*>(std::malloc(sizeof(pixel) * cols));
    return r;
}
void pm_freearray(pixel** p, int rows) { for (int i = 0; i < rows; ++i) std::free(p[i]); std::free(p); }
pixel** ppm_readppm(FILE* f, int* cols, int* rows, pixval* maxval) {
    unsigned m;
    if (std::fscanf(f, "P6 %d %d %u", cols, rows, &m) != 3) pm_error("bad image");
    std::fgetc(f);
    *maxval = m;
    pixel** p = ppm_allocarray(*cols, *rows);
    for (int y = 0; y < *rows; ++y) for (int x = 0; x < *cols; ++x) {
        p[y][x].r = std::fgetc(f); p[y][x].g = std::fgetc(f); p[y][x].b = std::fgetc(f);
    }
    return p;
}
