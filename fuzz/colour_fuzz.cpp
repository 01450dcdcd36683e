// The colour parser on arbitrary strings at every maxval (the first two bytes
// pick it): a spec is either refused through the failure path or gives
// components within maxval, the same on every call and in both entry points.

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "input.h"
#include "ppm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    pm_set_exit_handler(pm_throwing_handler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input in{data, size};
    const pixval high = take_u8(in), low = take_u8(in);
    const pixval maxval = (high << 8 | low) == 0 ? 1 : (high << 8 | low);
    const std::string spec = take_string(in, 4096);
    pixel p;
    try {
        p = ppm_parsecolor(spec.c_str(), maxval);
    } catch (const pm_failure& e) {
        FUZZ_CHECK(e.status == 1);
        FUZZ_CHECK(std::strncmp(e.text.c_str(), "labelcmd: ", 10) == 0);
        return 0;
    }
    FUZZ_CHECK(p.r <= maxval && p.g <= maxval && p.b <= maxval);
    const pixel again = ppm_parsecolor(spec.c_str(), maxval);
    FUZZ_CHECK(again.r == p.r && again.g == p.g && again.b == p.b);
    // Where "none" may stand, a colour reads the same.
    pixel or_none{};
    FUZZ_CHECK(ppm_parsecolor_or_none(spec.c_str(), maxval, &or_none) == 1);
    FUZZ_CHECK(or_none.r == p.r && or_none.g == p.g && or_none.b == p.b);
    return 0;
}
