// Wrapping a label's text to a width.
#pragma once

#include <string>
#include <vector>

#include "ppmd.h"

// `text` broken at spaces into lines at most `width` pixels wide as `style`
// draws them at `size`, greedily; a word wider than that stands on a line of
// its own. A width of 0 or less, or size 0, leaves the text whole.
std::vector<std::string> wrap_label(const char* text, long long width, int size, const ppmd_text_style& style);
