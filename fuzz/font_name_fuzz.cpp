// Font names as the command line gives them (families, style words, hyphens,
// fontconfig patterns, PostScript names, typos) through the resolution that
// ppmd_try_font_open and ppmd_try_font_find share. Each name either finds a
// face, described with a family and the file it comes from, or fails with a
// reason and nothing filled in; finding and opening agree. Names of files
// (with a '/') are left out: the file path is font_fuzz's.
//
// Input: the name, to its first zero byte.

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "ppmd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    if (name.size() > 200 || name.find('/') != std::string::npos)
        return 0;
    ppmd_font_info info;
    pm_status status;
    const int found = ppmd_try_font_find(name.c_str(), &info, &status);
    FUZZ_CHECK(found == 0 || found == -1);
    if (found == 0) {
        FUZZ_CHECK(info.family[0] != '\0');
        FUZZ_CHECK((info.file[0] == '\0') == (name == "builtin"));
        FUZZ_CHECK(info.substitute == 0 || info.substitute == 1);
    } else {
        FUZZ_CHECK(status.failed && status.message[0] != '\0');
        FUZZ_CHECK(info.family[0] == '\0' && info.file[0] == '\0' && info.substitute == 0);
    }
    ppmd_font* font = nullptr;
    FUZZ_CHECK(ppmd_try_font_open(name.c_str(), &font, nullptr) == found);
    ppmd_font_info again;
    ppmd_font_describe(font, &again);
    if (found == 0)
        FUZZ_CHECK(std::strcmp(again.family, info.family) == 0 && std::strcmp(again.file, info.file) == 0 &&
                   again.substitute == info.substitute);
    ppmd_font_close(font);
    return 0;
}
