// Numbers on the command line. Integers are read as "%d" reads them (leading
// white space, a sign, digits, anything after ignored) but saturate at the
// ends of the 32-bit range instead of overflowing; shares and frame rates are
// decimal and kept exact as integers, never as binary fractions.

#include "numbers.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string_view>

#include "usage.h"

namespace {

// The start of a number: past leading white space and an optional sign.
const unsigned char* after_sign(const char* value, bool* negative) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (std::isspace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    return p;
}

int saturated(bool negative, std::int64_t magnitude) {
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

int parse_int(const char* keyword, const char* value) {
    bool negative = false;
    const unsigned char* p = after_sign(value, &negative);
    if (!std::isdigit(*p))
        usage_error("%s: '%s' is not a number", keyword, shown(value).c_str());
    std::int64_t magnitude = 0;
    for (; std::isdigit(*p); ++p)
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (*p - '0');
    return saturated(negative, magnitude);
}

int parse_share(const char* keyword, const char* value, int extent) {
    bool negative = false;
    const unsigned char* p = after_sign(value, &negative);
    // The value is mantissa / 10^decimals percent; at most six decimals keep the
    // products below within 64 bits.
    constexpr int max_decimals = 6;
    std::int64_t mantissa = 0, scale = 100;
    bool digits = false, point = false, huge = false;
    int decimals = 0;
    for (;; ++p) {
        if (std::isdigit(*p)) {
            digits = true;
            if (point && ++decimals > max_decimals)
                usage_error("%s: '%s' has more than %d decimals", keyword, shown(value).c_str(), max_decimals);
            if (mantissa > INT64_C(1) << 40)
                huge = true;
            else
                mantissa = mantissa * 10 + (*p - '0');
            if (point)
                scale *= 10;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (*p == '%')
        ++p;
    if (!digits || *p != '\0')
        usage_error("%s: '%s' is not a percentage", keyword, shown(value).c_str());
    // mantissa * extent / scale = q * extent + r * extent / scale, r < scale.
    const std::int64_t q = mantissa / scale, r = mantissa % scale;
    const std::int64_t part = r * extent, whole = part / scale, rest = part % scale;
    std::int64_t magnitude = whole + (2 * rest >= scale ? 1 : 0);
    if (huge || q > INT_MAX)
        magnitude = INT64_C(1) << 32;
    else
        magnitude += q * extent;
    return saturated(negative, magnitude);
}

int parse_length(const char* keyword, const char* value, int extent, bool percent) {
    return percent ? parse_share(keyword, value, extent) : parse_int(keyword, value);
}

int parse_pixels(const char* keyword, const char* value, int extent, bool percent) {
    const int v = parse_length(keyword, value, extent, percent);
    if (v < 0)
        bare_usage_error("%s: '%s' is below 0", keyword, shown(value).c_str());
    return v;
}

bool parse_switch(const char* keyword, const char* value) {
    if (strcasecmp(value, "on") == 0)
        return true;
    if (strcasecmp(value, "off") != 0)
        usage_error("%s: '%s' is neither on nor off", keyword, shown(value).c_str());
    return false;
}

// Digits with at most six after a decimal point.
void parse_rate(const char* value, std::uint64_t* rate_num, std::uint64_t* rate_den) {
    std::uint64_t num = 0, den = 1;
    bool point = false, digits = false;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(*p)) && den < 1000000 &&
                   num <= UINT64_C(1000000000000)) {
            num = num * 10 + static_cast<unsigned>(*p - '0');
            digits = true;
            if (point)
                den *= 10;
        } else {
            usage_error("-rate: '%s' is not a frame rate", shown(value).c_str());
        }
    }
    if (!digits || num == 0 || num > UINT64_C(1000000) * den)
        usage_error("-rate: '%s' is not a frame rate above 0 and up to 1000000", shown(value).c_str());
    *rate_num = num;
    *rate_den = den;
}

std::size_t colour_length(const char* value) {
    const std::string_view v(value);
    const std::size_t close = v.rfind(')');
    return std::min(v.find(',', close == std::string_view::npos ? 0 : close), v.size());
}
