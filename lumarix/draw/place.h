// Internal to the library: the anchoring arithmetic of ppmd_anchor in 64 bits,
// before the results saturate to int, for placement that anchors boxes wider
// than an int (a turned text's box, a block of lines).
#pragma once

#include <cstdint>

// Nonzero for the gravities ppmd_anchor moves a box by (any but none).
bool gravity_known(int gravity);

// The top-left pixel of a box `width` by `height` anchored in `cols` by
// `rows` by a known gravity, `dx` and `dy` in from the anchored edges.
void anchor_box(int cols, int rows, int gravity, std::int64_t dx, std::int64_t dy, std::int64_t width,
                std::int64_t height, std::int64_t* left, std::int64_t* top);
