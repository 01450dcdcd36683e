// Drawing labels: boxes, texts and the pen's line advance.
#pragma once

#include <string>
#include <vector>

#include "ppmd.h"
#include "state.h"

// The library's pen for the settings.
ppmd_text_style label_style(const settings& s);

// Draws one label at the pen with the target's settings, then moves the pen
// one line on; under a gravity, a block of one line.
void draw_label(const label_target& t, const char* text);

// Draws the lines of one label, each wrapped to the settings' width: at the
// pen one under the other, or under a gravity as one block anchored to the
// image, after which the pen's offset grows by a line a line. Their boxes come
// first, as one layer, then their texts.
void draw_lines(const label_target& t, const std::vector<std::string>& lines);

// Draws a value of "-text" or "-frametext": a line feed starts a new line.
void draw_text(const label_target& t, const char* value);
