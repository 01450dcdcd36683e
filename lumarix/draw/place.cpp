// Placement: where a box goes when it is anchored to an edge, a corner or the
// centre of an image, with offsets that move it inward from the anchored
// edges. All of it is integer arithmetic in 64 bits, saturated to int at the
// end, so any size and offset gives a defined answer. Placing text, which
// needs its measurement, is the text layer's (text/place.cpp).

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string_view>

#include "draw/place.h"
#include "ppmd.h"

namespace {

using i64 = std::int64_t;

constexpr std::array<std::string_view, 10> gravity_names = {
    "none", "northwest", "north", "northeast", "west", "center", "east", "southwest", "south", "southeast"};

// Which way a gravity pulls along one axis.
enum class pull { start, middle, end };

pull horizontal(int g) {
    switch (g) {
    case PPMD_GRAVITY_NORTHWEST: case PPMD_GRAVITY_WEST: case PPMD_GRAVITY_SOUTHWEST: return pull::start;
    case PPMD_GRAVITY_NORTHEAST: case PPMD_GRAVITY_EAST: case PPMD_GRAVITY_SOUTHEAST: return pull::end;
    default: return pull::middle;
    }
}

pull vertical(int g) {
    switch (g) {
    case PPMD_GRAVITY_NORTHWEST: case PPMD_GRAVITY_NORTH: case PPMD_GRAVITY_NORTHEAST: return pull::start;
    case PPMD_GRAVITY_SOUTHWEST: case PPMD_GRAVITY_SOUTH: case PPMD_GRAVITY_SOUTHEAST: return pull::end;
    default: return pull::middle;
    }
}

i64 floor_half(i64 v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The first pixel of a run of `length` pixels anchored in `extent` pixels.
i64 anchored(pull p, i64 extent, i64 length, i64 offset) {
    switch (p) {
    case pull::start: return offset;
    case pull::end: return extent - 1 - offset - (length - 1);
    case pull::middle: break;
    }
    return floor_half(extent - length) + offset;
}

int saturate(i64 v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

}  // namespace

bool gravity_known(int gravity) { return gravity > PPMD_GRAVITY_NONE && gravity <= PPMD_GRAVITY_SOUTHEAST; }

void anchor_box(int cols, int rows, int gravity, i64 dx, i64 dy, i64 width, i64 height, i64* left,
                i64* top) {
    *left = anchored(horizontal(gravity), cols, width, dx);
    *top = anchored(vertical(gravity), rows, height, dy);
}

int ppmd_gravity_from_name(const char* name) {
    if (name == nullptr)
        return -1;
    std::string_view given(name);
    auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
            return std::tolower(static_cast<unsigned char>(p)) == q;
        });
    };
    if (same(given, "centre"))
        return PPMD_GRAVITY_CENTER;
    for (std::size_t g = 0; g < gravity_names.size(); ++g)
        if (same(given, gravity_names[g]))
            return static_cast<int>(g);
    return -1;
}

const char* ppmd_gravity_name(int gravity) {
    if (gravity < 0 || gravity >= static_cast<int>(gravity_names.size()))
        return nullptr;
    return gravity_names[static_cast<std::size_t>(gravity)].data();
}

void ppmd_anchor(int cols, int rows, int gravity, int dx, int dy, int width, int height, int* left,
                 int* top) {
    if (!gravity_known(gravity)) {
        *left = dx;
        *top = dy;
        return;
    }
    i64 l, t;
    anchor_box(cols, rows, gravity, dx, dy, width, height, &l, &t);
    *left = saturate(l);
    *top = saturate(t);
}
