// Labels from a text file: each line is one label, read into a 512-byte buffer,
// so a line of 511 bytes or more comes out in 511-byte pieces. The lines are
// read in full first: under a gravity they are one block, measured together.

#include <cstdio>
#include <cstring>
#include <memory>

#include "label.h"
#include "labelfile.h"

std::vector<std::string> read_label_lines(FILE* file) {
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Trailing control characters go (line feed, carriage return, tabs);
        // spaces, DEL and bytes 128-255 stay.
        std::size_t len = std::strlen(line);
        while (len > 0 && static_cast<unsigned char>(line[len - 1]) < 32)
            line[--len] = '\0';
        lines.emplace_back(line);
    }
    return lines;
}

void draw_label_file(const label_target& t, const char* name, std::vector<std::string>* keep) {
    std::vector<std::string> lines;
    {
        // Closed after the last line, or when a failure handler that throws
        // cuts the reading short.
        const std::unique_ptr<FILE, decltype(&pm_close)> guard(pm_openr(name), pm_close);
        lines = read_label_lines(guard.get());
    }
    draw_file_lines(t, lines);
    if (keep != nullptr)
        keep->insert(keep->end(), lines.begin(), lines.end());
}

void draw_file_lines(const label_target& t, const std::vector<std::string>& lines) {
    if (t.pen->gravity != PPMD_GRAVITY_NONE) {
        draw_lines(t, lines);
        return;
    }
    for (const std::string& line : lines)
        draw_label(t, line.c_str());
}
