// The outline engine's stand-ins in the library (outline_module.h). Opening a
// font loads the module, except for "builtin", the stroke font, which needs
// none; the engine's calls come with a font the module opened, so it is
// loaded by then. Where the module is missing, opening a font fails, saying so.

#include <cstring>

#include "text/outline_module.h"

namespace {

const module_found& found() {
    static const module_found found =
        module_load(LUMARIX_OUTLINE_MODULE, LUMARIX_OUTLINE_ENTRY, outline_layout());
    return found;
}

const outline_calls& outline() {
    if (found().table == nullptr)
        lumarix_fail("outline font support is not installed (%s)", found().why);
    return *static_cast<const outline_calls*>(found().table);
}

// The module's table for opening a font named `name` (null: nothing to show),
// or null with why it did not load in `status`.
const outline_calls* for_opening(const char* name, ppmd_font** font, pm_status* status) {
    *font = nullptr;
    if (found().table != nullptr)
        return static_cast<const outline_calls*>(found().table);
    char shown[96];
    if (name != nullptr)
        name = pm_printable(shown, sizeof shown, name, std::strlen(name));
    lumarix_try(status, [&] {
        lumarix_fail("%s%soutline font support is not installed (%s)", name ? name : "", name ? ": " : "",
                     found().why);
    });
    return nullptr;
}

}  // namespace

#define LUMARIX_EXPAND(...) __VA_ARGS__
#define LUMARIX_OUTLINE_STAND_IN(name, result, parameters, arguments) \
    result name parameters { return (result)module_call(outline().name, LUMARIX_EXPAND arguments); }
LUMARIX_OUTLINE_CALLS(LUMARIX_OUTLINE_STAND_IN)

int ppmd_font_support(void) { return found().table != nullptr; }

int ppmd_try_font_open(const char* spec, ppmd_font** font, pm_status* status) {
    if (spec != nullptr && std::strcmp(spec, "builtin") == 0) {
        *font = nullptr;
        lumarix_set_status(status, nullptr);
        return 0;
    }
    const outline_calls* calls = for_opening(spec, font, status);
    return calls ? module_call(calls->ppmd_try_font_open, spec, font, status) : -1;
}

int ppmd_try_font_open_memory(const void* data, size_t len, int index, ppmd_font** font, pm_status* status) {
    const outline_calls* calls = for_opening("font data", font, status);
    return calls ? module_call(calls->ppmd_try_font_open_memory, data, len, index, font, status) : -1;
}

// Stroke-font text asking for colour emoji loads the module for them;
// without the module the stroke font's boxes stand for them.
const ppmd_font* outline_emoji_stand_in(void) {
    if (found().table == nullptr)
        return nullptr;
    return module_call(static_cast<const outline_calls*>(found().table)->outline_emoji_stand_in);
}

// A font that is not null was opened through the module.
void ppmd_font_close(ppmd_font* font) {
    if (font != nullptr)
        module_call(outline().ppmd_font_close, font);
}
