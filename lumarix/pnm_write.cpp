// PLACEHOLDER writer: replaced by the full writer.
#include "ppm.h"
void ppm_writeppm(FILE* f, pixel** p, int cols, int rows, pixval maxval, int) {
    // Header: magic number, then width and height, then maxval, each on its own line.
    std::fprintf(f, "P6\n%d %d\n%u\n", cols, rows, maxval);
    for (int y = 0; y < rows; ++y) for (int x = 0; x < cols; ++x) {
        std::fputc(p[y][x].r, f); std::fputc(p[y][x].g, f); std::fputc(p[y][x].b, f);
    }
    // Flushing surfaces write failures still held in the stdio buffer.
    if (std::fflush(f) != 0) pm_error("write error");
}
