// The colour parser on arbitrary strings at every maxval (the first two bytes
// pick it): a spec is either refused through the failure path or gives
// components within maxval, the same on every call and in both entry points;
// with an "@alpha", the alpha is a fraction within 0..1 and the colour is
// the one the part before the "@" names.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "input.h"
#include "ppmd.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    pm_set_exit_handler(pm_throwing_handler);
    return 0;
}

namespace {

void check_alpha(const std::string& spec, pixval maxval) {
    pixel p{};
    ppm_alpha a{};
    pm_status status;
    if (ppm_try_parsecolor_alpha(spec.c_str(), maxval, &p, &a, &status) != 0) {
        FUZZ_CHECK(status.failed && status.message[0] != '\0');
        return;
    }
    FUZZ_CHECK(p.r <= maxval && p.g <= maxval && p.b <= maxval);
    const std::size_t at = spec.rfind('@');
    pixel named{};
    FUZZ_CHECK(ppm_try_parsecolor(spec.substr(0, at).c_str(), maxval, &named, nullptr) == 0);
    FUZZ_CHECK(named.r == p.r && named.g == p.g && named.b == p.b);
    if (at == std::string::npos) {
        FUZZ_CHECK(a.den == 0);
        return;
    }
    FUZZ_CHECK(a.den == 1000000000 && a.num <= a.den);
    // A blend with it stays between the two colours.
    const pixel bg{maxval / 3, maxval, 0};
    const pixel mixed = ppmd_blend(bg, p, 1.0, a);
    FUZZ_CHECK(std::min(bg.r, p.r) <= mixed.r && mixed.r <= std::max(bg.r, p.r));
    FUZZ_CHECK(std::min(bg.g, p.g) <= mixed.g && mixed.g <= std::max(bg.g, p.g));
    FUZZ_CHECK(std::min(bg.b, p.b) <= mixed.b && mixed.b <= std::max(bg.b, p.b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input in{data, size};
    const pixval high = take_u8(in), low = take_u8(in);
    const pixval maxval = (high << 8 | low) == 0 ? 1 : (high << 8 | low);
    const std::string spec = take_string(in, 4096);
    check_alpha(spec, maxval);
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
