// The clock of "-frametext": "%n" is the image's number, "%t" its time at the
// frame rate, "%{FORMAT}" the wall clock (frame 0 at "-start", or now) through
// strftime in the local time zone; braces without a '%' hold a field of the
// photo instead (fields.cpp). Times are kept in whole seconds and
// nanoseconds, and image times in exact integer steps, never in binary
// fractions, so no frame's label drifts.

#include "clock.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fields.h"
#include "pm.h"
#include "usage.h"

namespace {

// "%t": the image's time at the frame rate, HH:MM:SS.mmm, milliseconds rounded
// down, in exact integer steps (n * 1000 * den / num without overflow).
std::string frame_time(const frame_clock& clock) {
    const std::uint64_t n = clock.image_number;
    const std::uint64_t q = n / clock.rate_num, t = n % clock.rate_num * clock.rate_den;
    const std::uint64_t ms = clock.own_times ? clock.time_ms
                                             : q * 1000 * clock.rate_den + t / clock.rate_num * 1000 +
                                                   t % clock.rate_num * 1000 / clock.rate_num;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// Steps past the character at `p` when it is one of `any`; the end of the
// value is never one, so a short value cannot lead past its terminator.
bool take_char(const char*& p, const char* any) {
    if (*p == '\0' || std::strchr(any, *p) == nullptr)
        return false;
    ++p;
    return true;
}

// Digits at `p` read as a number of exactly `n` digits, or -1.
int fixed_digits(const char*& p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// The instant a local time names: of the two readings of the hour repeated
// when clocks go back, the earlier; a time skipped when they go forward has none.
bool local_instant(const std::tm& fields, std::int64_t* out) {
    bool found = false;
    for (int dst : {1, 0}) {
        std::tm tm = fields;
        tm.tm_isdst = dst;
        // A failed mktime's -1 reads back as another time, and is passed over.
        const std::time_t t = std::mktime(&tm);
        std::tm back{};
        if (localtime_r(&t, &back) == nullptr)
            continue;
        if (back.tm_year != fields.tm_year || back.tm_mon != fields.tm_mon || back.tm_mday != fields.tm_mday ||
            back.tm_hour != fields.tm_hour || back.tm_min != fields.tm_min || back.tm_sec != fields.tm_sec)
            continue;
        if (!found || t < *out)
            *out = t;
        found = true;
    }
    return found;
}

// "%{FORMAT}": the frame's time, -start plus the image number over the frame
// rate (or now), formatted by strftime in the local time zone. The sum is
// formed in whole seconds and nanoseconds, so calendar and clock changes come
// from the time zone's own rules.
std::string wall_clock(const std::string& format, const frame_clock& clock) {
    std::int64_t sec, nsec;
    if (clock.start_given) {
        // image_number * rate_den / rate_num seconds, rounded down to a nanosecond.
        __extension__ typedef unsigned __int128 u128;
        const u128 at = clock.own_times ? static_cast<u128>(clock.time_ms) * 1000000u
                                        : static_cast<u128>(clock.image_number) * clock.rate_den * 1000000000u /
                                              clock.rate_num;
        const u128 ns = at + static_cast<u128>(clock.start_nsec);
        sec = clock.start_sec + static_cast<std::int64_t>(ns / 1000000000u);
        nsec = static_cast<std::int64_t>(ns % 1000000000u);
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        sec = now.tv_sec;
        nsec = now.tv_nsec;
    }
    static_cast<void>(nsec);
    const std::time_t t = static_cast<std::time_t>(sec);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        pm_error("-frametext: the frame's time is beyond the calendar");
    if (format.empty())
        return "";
    // strftime gives 0 both for a result too long and for an empty one: a
    // character after the format tells them apart, and is dropped again.
    const std::string marked = format + "|";
    const std::size_t cap = 64 * format.size() + 4096;
    for (std::size_t size = 256;; size *= 4) {
        size = std::min(size, cap);
        std::string out(size, '\0');
        const std::size_t n = std::strftime(out.data(), size, marked.c_str(), &tm);
        if (n > 0) {
            out.resize(n - 1);
            return out;
        }
        if (size == cap)
            break;
    }
    // Drawn empty, the caption would fail silently.
    pm_error("-frametext: '%%{%s}' makes a time longer than %zu bytes", shown(format.c_str()).c_str(), cap - 2);
}

}  // namespace

// Each field is checked, and a local time that the clocks skip is refused.
std::string start_time(const char* value, frame_clock* clock) {
    const char* p = value;
    std::tm tm{};
    const int year = fixed_digits(p, 4);
    const bool dash1 = take_char(p, "-");
    const int month = fixed_digits(p, 2);
    const bool dash2 = take_char(p, "-");
    const int day = fixed_digits(p, 2);
    const bool t = take_char(p, "Tt ");
    const int hour = fixed_digits(p, 2);
    const bool colon1 = take_char(p, ":");
    const int minute = fixed_digits(p, 2);
    const bool colon2 = take_char(p, ":");
    const int second = fixed_digits(p, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !dash1 || !dash2 ||
        !t || !colon1 || !colon2)
        return "is not a date and time like 2024-02-29T23:59:30";
    std::int64_t nsec = 0;
    if (*p == '.') {
        ++p;
        int places = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++places)
            if (places < 9)
                nsec = nsec * 10 + (*p - '0');
        if (places == 0)
            return "has no digits after its decimal point";
        for (; places < 9; ++places)
            nsec *= 10;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return "is not a date and time that exists";
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::int64_t sec = 0;
    if (*p == '\0') {
        if (!local_instant(tm, &sec))
            return "does not exist in the local time zone (the clocks skip it)";
    } else {
        std::int64_t offset = 0;
        if ((*p == 'Z' || *p == 'z') && p[1] == '\0') {
            ++p;
        } else if (*p == '+' || *p == '-') {
            const int sign = *p++ == '-' ? -1 : 1;
            const int oh = fixed_digits(p, 2);
            const bool colon = take_char(p, ":");
            const int om = fixed_digits(p, 2);
            if (oh < 0 || om < 0 || !colon || oh > 23 || om > 59 || p[0] != '\0')
                return "has an offset that is not +hh:mm or -hh:mm";
            offset = sign * (oh * 3600 + om * 60);
        } else {
            return "ends in something other than Z or an offset +hh:mm";
        }
        sec = static_cast<std::int64_t>(timegm(&tm)) - offset;
    }
    clock->start_given = true;
    clock->start_sec = sec;
    clock->start_nsec = nsec;
    return "";
}

void parse_start(const char* value, frame_clock* clock) {
    const std::string why = start_time(value, clock);
    if (!why.empty())
        bare_usage_error("-start: '%s' %s", shown(value).c_str(), why.c_str());
}

// A "-frametext" template with "%n", "%t", "%{FORMAT}", the photo's fields and
// "%%" replaced; any other "%" sequence ends the run, naming it.
std::string frame_text(const char* tmpl, const frame_clock& clock, const image_data& image) {
    const std::string quoted = shown(tmpl);
    std::string text;
    for (const char* p = tmpl; *p != '\0'; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(p[1]);
        if (c == '{') {
            const char* end = std::strchr(p + 2, '}');
            if (end == nullptr)
                bare_usage_error("-frametext: '%s' has no closing '}'", shown(p).c_str());
            const std::string body(p + 2, end);
            text += is_field(body) ? field_text(body, image) : wall_clock(body, clock);
            p = end;
            continue;
        }
        if (c == 'n') {
            text += std::to_string(clock.image_number);
        } else if (c == 't') {
            text += frame_time(clock);
        } else if (c == '%') {
            text += '%';
        } else if (c == '\0') {
            pm_error("-frametext: '%%' at the end of '%s': use %%n, %%t, %%{...} or %%%%", quoted.c_str());
        } else if (c >= 32 && c < 127) {
            pm_error("-frametext: unknown sequence '%%%c' in '%s': use %%n, %%t, %%{...} or %%%%", c, quoted.c_str());
        } else {
            pm_error("-frametext: unknown sequence '%%\\x%02x' in '%s': use %%n, %%t, %%{...} or %%%%", c,
                     quoted.c_str());
        }
        ++p;
    }
    return text;
}
