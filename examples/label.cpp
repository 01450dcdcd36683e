// Labels an image through the installed Lumarix library, from C++:
//
//     label_cpp TEXT < IN.ppm > OUT.ppm
//
// The image is read into memory first (a program that embeds the library often
// has the bytes already) and decoded from there. The text is drawn white,
// turned by 30 degrees, over a black box that holds it.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include <lumarix/lumarix.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: label_cpp TEXT < IN.ppm > OUT.ppm\n";
        return 2;
    }
    const char* text = argv[1];
    const std::vector<char> bytes{std::istreambuf_iterator<char>(std::cin), {}};

    pm_status status;
    ppm_read_info info;
    int cols = 0, rows = 0;
    pixval maxval = 0;
    pixel** read = ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &maxval, &info, &status);
    if (!read) {
        std::cerr << "label_cpp: " << status.message << '\n';
        return 1;
    }
    // The rows go back to the library however main is left.
    auto release = [rows](pixel** p) { pm_freearray(p, rows); };
    const std::unique_ptr<pixel*, decltype(release)> image(read, release);
    std::cerr << "label_cpp: P" << info.format << ", " << cols << "x" << rows << ", maxval "
              << info.original_maxval << '\n';

    const int height = std::max(rows / 10, 1), angle = 30, x = cols / 8, y = rows * 3 / 4;
    const pixel white{maxval, maxval, maxval}, black{0, 0, 0};

    // The box is relative to the text's origin, y down, edges inclusive; the
    // pixels are plain rows, so it is filled here, clipped to the image.
    int left, top, right, bottom;
    ppmd_text_box(height, angle, text, &left, &top, &right, &bottom);
    for (int row = std::max(y + top, 0); row <= std::min(y + bottom, rows - 1); ++row)
        for (int col = std::max(x + left, 0); col <= std::min(x + right, cols - 1); ++col)
            image.get()[row][col] = black;
    ppmd_text(image.get(), cols, rows, maxval, x, y, height, angle, text, nullptr, &white);

    if (ppm_try_writeppm(stdout, image.get(), cols, rows, maxval, 0, &status) != 0) {
        std::cerr << "label_cpp: " << status.message << '\n';
        return 1;
    }
    return 0;
}
