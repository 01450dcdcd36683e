// EXIF fields from an arbitrary block (the input, as a codec would keep it
// after "Exif\0\0"): every known field reads as present or absent, never as a
// failure, with its text within the buffer; a small buffer gets the same text
// cut at a character's start; and reading twice gives the same answer.

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "ppmfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int i = 0; ppm_exif_field_name(i) != nullptr; ++i) {
        const char* name = ppm_exif_field_name(i);
        char whole[4096], cut[7];
        pm_status status;
        const int found = ppm_try_exif_field(data, size, name, whole, sizeof whole, &status);
        FUZZ_CHECK((found == 0 || found == 1) && !status.failed);
        const std::size_t len = std::strlen(whole);
        FUZZ_CHECK(len < sizeof whole && (found == 1) == (len > 0));
        FUZZ_CHECK(ppm_try_exif_field(data, size, name, cut, sizeof cut, &status) == found);
        const std::size_t short_len = std::strlen(cut);
        FUZZ_CHECK(std::strncmp(cut, whole, short_len) == 0);
        // Cut at a character's start: at most a 4-byte character's room lost.
        FUZZ_CHECK(short_len == len || short_len + 4 > sizeof cut - 1);
    }
    return 0;
}
