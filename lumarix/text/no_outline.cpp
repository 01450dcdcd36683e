// Fonts in a build without the font libraries: the stroke font ("builtin")
// is all there is, and every other font fails to open, saying why. It stands
// in for text/outline/ behind the engine interface (engine.h).

#include <algorithm>
#include <cstring>

#include "base/failure.h"
#include "text/engine.h"

namespace {

int refuse(const char* spec, const char* name, ppmd_font** font, pm_status* status) {
    *font = nullptr;
    if (spec != nullptr && std::strcmp(spec, "builtin") == 0) {
        lumarix_set_status(status, nullptr);
        return 0;
    }
    char shown[96];
    if (name == nullptr)
        name = spec ? pm_printable(shown, sizeof shown, spec, std::strlen(spec)) : "no font named";
    return lumarix_try(status, [&] { lumarix_fail("%s: this build has no font support", name); });
}

}  // namespace

int ppmd_font_support(void) { return 0; }

int ppmd_try_font_open(const char* spec, ppmd_font** font, pm_status* status) {
    return refuse(spec, nullptr, font, status);
}

int ppmd_try_font_open_memory(const void*, size_t, int, ppmd_font** font, pm_status* status) {
    return refuse(nullptr, "font data", font, status);
}

void ppmd_font_close(ppmd_font*) {}

// No font can be open, so no text reaches these.
void outline_text_draw(const draw_target&, int, int, int, int, const char*, const ppmd_text_style&) {}

void outline_text_box(int, int, const char*, const ppmd_text_style&, int* left, int* top, int* right,
                      int* bottom) {
    *left = *top = *right = *bottom = 0;
}

void outline_text_cut_columns(int, const char*, std::span<const std::size_t> ends, const ppmd_text_style&,
                              int* lefts, int* rights) {
    std::fill_n(lefts, ends.size(), 0);
    std::fill_n(rights, ends.size(), 0);
}

bool outline_text_frame_ink(int, int, const char*, const ppmd_text_style&, text_rect*) { return false; }

void outline_font_describe(const ppmd_font&, ppmd_font_info*) {}

double outline_text_advance(const char*, const ppmd_text_style&) { return 0; }

const ppmd_font* outline_emoji_stand_in(void) { return nullptr; }
