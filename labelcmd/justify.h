// Justified lines: a line's words moved apart so that it grows to a width,
// the spaces between them widened by whole pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ppmd.h"

// A word of a justified line and its pen's distance along the baseline from
// the line's pen.
struct line_piece {
    std::string text;
    std::int64_t offset;
};

// The words of `text` (leading spaces kept with the first) at `size` with
// `style`, `extra` pixels spread over the gaps between them, the first gaps
// taking one more while a remainder lasts. The last word ends where the line
// would end plus `extra`. Empty when the line has fewer than two words.
std::vector<line_piece> justify_line(const char* text, int size, const ppmd_text_style& style, int extra);
