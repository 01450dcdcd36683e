// Labels from a text file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "state.h"

// Draws every line of a text file as a label on `t` ("-" is standard input),
// under a gravity as one block; with `keep`, also appends each line to it, to
// be drawn again later.
void draw_label_file(const label_target& t, const char* name, std::vector<std::string>* keep = nullptr);

// The lines of an open label file, as labels: read into a 512-byte buffer,
// trailing control characters dropped.
std::vector<std::string> read_label_lines(FILE* file);

// Draws again the lines a label file gave, as draw_label_file drew them.
void draw_file_lines(const label_target& t, const std::vector<std::string>& lines);
