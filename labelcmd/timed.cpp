// Timed labels (timed.h). Times are kept in nanoseconds; a frame's time is
// n * den / num seconds, compared exactly in 128 bits, so that a window edge
// at a frame's time includes that frame whatever the rate.

#include "timed.h"

#include <cstring>
#include <string>

#include "usage.h"

namespace {

// Times past this are refused: a 64-bit count of nanoseconds holds it with room.
constexpr std::int64_t longest_seconds = 1000000000;  // about 31 years

// "S[.f]", "M:S[.f]" or "H:M:S[.f]" up to `end`, at most nine decimals; false
// for anything else. Minutes and seconds after a colon are below 60.
bool parse_time(const char* p, const char* end, std::int64_t* ns) {
    std::int64_t whole = 0, field = 0;
    int fields = 0, digits = 0;
    std::int64_t fraction = 0, scale = 1000000000;
    bool point = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (point) {
                if (scale == 1)
                    return false;
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                if (field > longest_seconds)
                    return false;
                field = field * 10 + (c - '0');
            }
            ++digits;
        } else if (c == ':' && !point && digits > 0 && fields < 2) {
            if (fields > 0 && field >= 60)
                return false;
            whole = whole * 60 + field;
            field = 0;
            digits = 0;
            ++fields;
        } else if (c == '.' && !point && digits > 0) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0 || (fields > 0 && field >= 60))
        return false;
    whole = whole * 60 + field;
    if (whole > longest_seconds)
        return false;
    *ns = whole * 1000000000 + fraction;
    return true;
}

}  // namespace

void set_between(settings& s, const char* value) {
    if (std::strcmp(value, "all") == 0) {
        s.timed = false;
        return;
    }
    const char* comma = std::strchr(value, ',');
    std::int64_t from = 0, to = 0;
    if (comma == nullptr || !parse_time(value, comma, &from) || !parse_time(comma + 1, comma + std::strlen(comma), &to))
        usage_error("-between: '%s' is not FROM,TO (seconds or HH:MM:SS.fff) or all", shown(value).c_str());
    if (to <= from)
        usage_error("-between: '%s' ends where or before it starts", shown(value).c_str());
    s.timed = true;
    s.from_ns = from;
    s.to_ns = to;
}

bool frame_between(const frame_clock& clock, std::int64_t from_ns, std::int64_t to_ns) {
    // from <= n * den / num < to, in nanoseconds, multiplied out by num.
    __extension__ typedef unsigned __int128 u128;
    if (clock.own_times) {
        const u128 ns = static_cast<u128>(clock.time_ms) * 1000000u;
        return static_cast<u128>(from_ns) <= ns && ns < static_cast<u128>(to_ns);
    }
    const u128 at = static_cast<u128>(clock.image_number) * clock.rate_den * 1000000000u;
    return static_cast<u128>(from_ns) * clock.rate_num <= at && at < static_cast<u128>(to_ns) * clock.rate_num;
}

bool shown_now(const settings& s, const frame_clock& clock) { return !s.timed || frame_between(clock, s.from_ns, s.to_ns); }
