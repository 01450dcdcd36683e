// Labels from a text file: each line is one label, read into a 512-byte buffer,
// so a line of 511 bytes or more comes out in 511-byte pieces.

#include <cstdio>
#include <cstring>

#include "run.h"

void draw_label_file(const char* name, std::vector<std::string>* keep) {
    FILE* file = pm_openr(name);
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Trailing control characters go (line feed, carriage return, tabs);
        // spaces, DEL and bytes 128-255 stay.
        std::size_t len = std::strlen(line);
        while (len > 0 && static_cast<unsigned char>(line[len - 1]) < 32)
            line[--len] = '\0';
        draw_label(line);
        if (keep != nullptr)
            keep->emplace_back(line);
    }
    pm_close(file);
}
