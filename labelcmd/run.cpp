// The command line and the run: library start-up, the choice of input, reading
// the image, the options from left to right, the leftover check and the write.
// With "-images all" the run repeats for every image of the input: the options
// are walked once into a list of steps, then replayed on each image, so every
// image is labelled exactly as a run of its own would label it.

#include "run.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "[-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
    "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
    "        [-text \"<text string>\"] [-file <filename>]\n"
    "        [ppmfile]\n";

// A usage error: what was wrong, the usage, and where every option is listed.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void usage_error(const char* format, ...) {
    char reason[1024], usage[sizeof usage_text + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    std::snprintf(usage, sizeof usage, "%s(all options: %s --help)\n", usage_text, pm_progname());
    pm_usage_error(usage, "%s", reason);
}

int next_arg;
FILE* input = nullptr;  // the image's stream, open until the (last) image has been read
// Each "-font" step's font, opened on the first image and kept for the others.
std::vector<ppmd_font*> fonts;

// A command-line value as a message may show it: printable and not too long.
std::string shown(const char* text) {
    char out[68];
    return pm_printable(out, sizeof out, text, std::strlen(text));
}

// The start of a number: past leading white space and an optional sign.
const unsigned char* after_sign(const char* value, bool* negative) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (std::isspace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    return p;
}

// What "%d" accepts (white space, a sign, digits, anything after ignored), but
// saturating at the ends of the 32-bit range instead of overflowing.
int parse_int(const char* keyword, const char* value) {
    bool negative = false;
    const unsigned char* p = after_sign(value, &negative);
    if (!std::isdigit(*p))
        usage_error("%s: '%s' is not a number", keyword, shown(value).c_str());
    std::int64_t magnitude = 0;
    for (; std::isdigit(*p); ++p)
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (*p - '0');
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

enum class option {
    angle, background, color, colour, file, size, text, u, x, y,
    images, frametext, rate,
    weight, outline, antialias,
    gravity, units, measure,
    padding, wrap, start,
    output, quality,
    font,
};

// An option: its keyword, what it does, and for --help the name of its value
// and a few words on it.
struct keyword {
    const char* name;
    option which;
    const char* value = nullptr;
    const char* help = nullptr;
};

// Tested in this order: with abbreviations, the first match wins.
const keyword keywords[] = {
    {"-angle", option::angle, "<degrees>", "turn the labels that follow, counter-clockwise"},
    {"-background", option::background, "<colour>", "box behind each label; transparent or none: no box"},
    {"-color", option::color, "<colour>", "text colour (default white); @0.5 or @50%: see-through"},
    {"-colour", option::colour, "<colour>", "the same as -color"},
    {"-file", option::file, "<filename>", "each line of a file as a label (- is standard input)"},
    {"-size", option::size, "<size>", "text height in pixels (default 12)"},
    {"-text", option::text, "<text>", "draw a label at the pen, then move the pen one line on"},
    {"-u", option::u, nullptr, "print the usage and stop"},
    {"-x", option::x, "<x>", "pen: baseline's left end (default 0); -gravity: inset"},
    {"-y", option::y, "<y>", "pen: baseline (default: half height); -gravity: inset"},
    {"-images", option::images, "first|all", "label the first image of the input, or every one"},
    {"-frametext", option::frametext, "<text>", "a label with %n (number), %t (time), %{clock}, %%"},
    {"-rate", option::rate, "<fps>", "frames a second for %t (default 25)"},
    {"-weight", option::weight, "<pixels>|auto", "stroke weight (default 1); auto or 0: follows -size"},
    {"-outline", option::outline, "<colour>", "a halo around the strokes; none (default): no halo"},
    {"-antialias", option::antialias, "on|off", "on: blend the strokes' edges into the image"},
    {"-gravity", option::gravity, "<anchor>", "anchor labels: northwest ... southeast, center; none"},
    {"-units", option::units, "pixels|percent", "percent: -x, -y and -size as shares of the image"},
    {"-measure", option::measure, "on|off", "on: print each label's box in place of the image"},
    {"-padding", option::padding, "<pixels>", "room around the text inside its box (default 0)"},
    {"-wrap", option::wrap, "<pixels>", "wrap lines at spaces to this width; 0 (default): never"},
    {"-start", option::start, "<date>T<time>", "-frametext %{...} clock of frame 0 (default: now)"},
    {"-output", option::output, "<file>", "write to a file, .png .jpg .jpeg .webp .ppm or .pnm"},
    {"-quality", option::quality, "<1-100>", "JPEG and WebP quality (default 90)"},
    {"-font", option::font, "<font>", "builtin (default), a font file or an installed font"},
};

const char* keyword_name(option o) {
    for (const keyword& k : keywords)
        if (k.which == o)
            return k.name;
    return "?";
}

// "auto", or 0 for short, is the weight that grows with the size; a negative
// one means nothing.
void set_weight(const char* value) {
    if (std::strcmp(value, "auto") == 0) {
        label_settings.weight = PPMD_WEIGHT_AUTO;
        return;
    }
    const int w = parse_int("-weight", value);
    if (w < 0)
        usage_error("-weight: '%s' is below 0", shown(value).c_str());
    label_settings.weight = w == 0 ? PPMD_WEIGHT_AUTO : w;
}

// "none" (any case, as for -background) for no outline.
void set_outline(const char* value) {
    settings& s = label_settings;
    s.outlined = ppm_parsecolor_alpha_or_none(value, image.maxval, &s.outline_colour, &s.outline_alpha) != 0;
}

// The library tells the font's kind from the value; the first image opens it.
void set_font(const char* value, std::size_t index) {
    if (fonts.size() <= index)
        fonts.resize(index + 1, nullptr);
    if (fonts[index] == nullptr) {
        pm_status status;
        if (ppmd_font_try_open(value, &fonts[index], &status) != 0)
            pm_error("-font: %s", status.message);
    }
    label_settings.font = fonts[index];
}

bool takes_value(option o) { return o != option::u; }

// "-units percent": a decimal number of hundredths of `extent` (the image's
// width or height), as "2.5" or "-10" with an optional "%", resolved to whole
// pixels with halves away from zero, exactly, and saturated to int.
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
                usage_error("%s: '%s' has more than %d decimals", keyword,
                               shown(value).c_str(), max_decimals);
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
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A pen offset or size: pixels, or under "-units percent" a share of `extent`.
int parse_length(option o, const char* value, int extent) {
    const char* keyword = keyword_name(o);
    return label_settings.percent ? parse_share(keyword, value, extent) : parse_int(keyword, value);
}

// A width or a distance, 0 or more: pixels, or under "-units percent" a share
// of `extent`.
int parse_pixels(option o, const char* value, int extent) {
    const int v = parse_length(o, value, extent);
    if (v < 0)
        pm_usage_error(usage_text, "%s: '%s' is below 0", keyword_name(o), shown(value).c_str());
    return v;
}

void set_gravity(const char* value) {
    const int g = ppmd_gravity_from_name(value);
    if (g < 0)
        usage_error("-gravity: '%s' is none of none, northwest, north, northeast, west, center, "
                    "east, southwest, south, southeast",
                    shown(value).c_str());
    settings& s = label_settings;
    s.gravity = g;
    // Offsets start at the anchored edges; without a gravity the pen is back at its defaults.
    s.x = 0;
    s.y = g == PPMD_GRAVITY_NONE ? image.height / 2 : 0;
}

// "on" or "off" in any letter case, as "-antialias" and "-measure" take it.
bool parse_switch(const char* keyword, const char* value) {
    if (strcasecmp(value, "on") == 0)
        return true;
    if (strcasecmp(value, "off") != 0)
        usage_error("%s: '%s' is neither on nor off", keyword, shown(value).c_str());
    return false;
}

// One option as the command line gave it. A usage error found while walking
// the arguments is a "-u" step at the place where the walk stopped, so that it
// ends the run at the same point in the replay as it would have done at once.
struct step {
    option which;
    const char* value;
    std::string usage_error;  // for a "-u" step: what was wrong, if anything
};

std::vector<step> steps;
// With "-images all": each "-file" step's labels, read on the first image.
std::vector<std::vector<std::string>> kept_labels;

bool all_images = false;

// The file the image goes to (null: standard output, as PPM) and its quality.
const char* output_name = nullptr;
int output_quality = 0;
bool writes_file = false;  // an "-output" option is given: standard output stays unused

// The name's ending must be one the library writes.
void set_output(const char* value) {
    pm_status status;
    if (ppm_file_format(value, &status) < 0)
        pm_usage_error(usage_text, "-output: %s", status.message);
    if (all_images)
        pm_usage_error(usage_text, "-output writes one image; with -images all they go to standard output");
    output_name = value;
}

void set_quality(const char* value) {
    const int q = parse_int("-quality", value);
    if (q < 1 || q > 100)
        pm_usage_error(usage_text, "-quality: '%s' is not from 1 to 100", shown(value).c_str());
    output_quality = q;
}

// The image's number in the stream (0 for the first) and the frame rate of
// "%t", as frames per second = rate_num / rate_den.
std::uint64_t image_number = 0;
std::uint64_t rate_num = 25, rate_den = 1;

// A frame rate: digits with at most six after a decimal point, above 0 and at
// most a million frames a second, kept exact as a fraction.
void set_rate(const char* value) {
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
        usage_error("-rate: '%s' is not a frame rate above 0 and up to 1000000",
                       shown(value).c_str());
    rate_num = num;
    rate_den = den;
}

// "%t": the image's time at the frame rate, HH:MM:SS.mmm, milliseconds rounded
// down, in exact integer steps (n * 1000 * den / num without overflow).
std::string frame_time() {
    const std::uint64_t n = image_number;
    const std::uint64_t q = n / rate_num, t = n % rate_num * rate_den;
    const std::uint64_t ms = q * 1000 * rate_den + t / rate_num * 1000 + t % rate_num * 1000 / rate_num;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// The wall clock of "%{...}": frame 0's time as seconds since the epoch and
// nanoseconds, from "-start"; without it each frame takes the time it is
// labelled at.
bool start_given = false;
std::int64_t start_sec = 0;
std::int64_t start_nsec = 0;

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

// "-start YYYY-MM-DDTHH:MM:SS[.fff]", local time, or UTC with "Z", or at an
// offset "+hh:mm" or "-hh:mm" from it.
void set_start(const char* value) {
    auto bad = [&](const char* why) {
        pm_usage_error(usage_text, "-start: '%s' %s", shown(value).c_str(), why);
    };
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
        bad("is not a date and time like 2024-02-29T23:59:30");
    std::int64_t nsec = 0;
    if (*p == '.') {
        ++p;
        int places = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++places)
            if (places < 9)
                nsec = nsec * 10 + (*p - '0');
        if (places == 0)
            bad("has no digits after its decimal point");
        for (; places < 9; ++places)
            nsec *= 10;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        bad("is not a date and time that exists");
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::int64_t sec = 0;
    if (*p == '\0') {
        if (!local_instant(tm, &sec))
            bad("does not exist in the local time zone (the clocks skip it)");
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
                bad("has an offset that is not +hh:mm or -hh:mm");
            offset = sign * (oh * 3600 + om * 60);
        } else {
            bad("ends in something other than Z or an offset +hh:mm");
        }
        sec = static_cast<std::int64_t>(timegm(&tm)) - offset;
    }
    start_given = true;
    start_sec = sec;
    start_nsec = nsec;
}

// "%{FORMAT}": the frame's time, -start plus the image number over the frame
// rate (or now), formatted by strftime in the local time zone. The sum is
// formed in whole seconds and nanoseconds, so calendar and clock changes come
// from the time zone's own rules.
std::string wall_clock(const std::string& format) {
    std::int64_t sec, nsec;
    if (start_given) {
        // image_number * rate_den / rate_num seconds, rounded down to a nanosecond.
        __extension__ typedef unsigned __int128 u128;
        const u128 ns = static_cast<u128>(image_number) * rate_den * 1000000000u / rate_num +
                        static_cast<u128>(start_nsec);
        sec = start_sec + static_cast<std::int64_t>(ns / 1000000000u);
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
    // strftime gives 0 both for a result too long and for an empty one.
    for (std::size_t size = 256; size <= 64 * format.size() + 4096; size *= 4) {
        std::string out(size, '\0');
        const std::size_t n = std::strftime(out.data(), size, format.c_str(), &tm);
        if (n > 0) {
            out.resize(n);
            return out;
        }
    }
    return "";
}

// A "-frametext" template with "%n", "%t", "%{FORMAT}" and "%%" replaced; any
// other "%" sequence ends the run, naming it.
std::string frame_text(const char* tmpl) {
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
                pm_usage_error(usage_text, "-frametext: '%s' has no closing '}'", shown(p).c_str());
            text += wall_clock(std::string(p + 2, end));
            p = end;
            continue;
        }
        if (c == 'n') {
            text += std::to_string(image_number);
        } else if (c == 't') {
            text += frame_time();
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

void do_option(const step& st, std::size_t index) {
    const option o = st.which;
    const char* value = st.value;
    switch (o) {
    case option::angle: label_settings.angle = parse_int(keyword_name(o), value); break;
    case option::background:
        label_settings.transparent = !ppm_parsecolor_alpha_or_none(
            value, image.maxval, &label_settings.background, &label_settings.background_alpha);
        break;
    case option::color:
    case option::colour:
        ppm_parsecolor_alpha(value, image.maxval, &label_settings.colour, &label_settings.colour_alpha);
        break;
    case option::file:
        if (!all_images) {
            draw_label_file(value);
        } else if (image_number == 0) {
            if (input == stdin && std::strcmp(value, "-") == 0)
                pm_error("-file -: standard input carries the images; give them as a file");
            draw_label_file(value, &kept_labels[index]);
        } else {
            draw_file_lines(kept_labels[index]);
        }
        break;
    case option::size: label_settings.size = parse_length(o, value, image.height); break;
    case option::text: draw_text(value); break;
    case option::u:
        if (!st.usage_error.empty())
            usage_error("%s", st.usage_error.c_str());
        pm_usage(usage_text);
    case option::x: label_settings.x = parse_length(o, value, image.width); break;
    case option::y: label_settings.y = parse_length(o, value, image.height); break;
    case option::images:
        if (strcasecmp(value, "all") != 0 && strcasecmp(value, "first") != 0)
            usage_error("-images: '%s' is neither first nor all", shown(value).c_str());
        break;
    case option::frametext: draw_text(frame_text(value).c_str()); break;
    case option::rate: set_rate(value); break;
    case option::weight: set_weight(value); break;
    case option::outline: set_outline(value); break;
    case option::antialias: label_settings.antialias = parse_switch(keyword_name(o), value); break;
    case option::gravity: set_gravity(value); break;
    case option::units:
        if (std::strcmp(value, "pixels") != 0 && std::strcmp(value, "percent") != 0)
            usage_error("-units: '%s' is neither pixels nor percent", shown(value).c_str());
        label_settings.percent = value[1] == 'e';
        break;
    case option::measure: parse_switch(keyword_name(o), value); break;
    case option::padding: label_settings.padding = parse_pixels(o, value, image.height); break;
    case option::wrap: label_settings.wrap = parse_pixels(o, value, image.width); break;
    case option::start: set_start(value); break;
    case option::output: set_output(value); break;
    case option::quality: set_quality(value); break;
    case option::font: set_font(value, index); break;
    }
}

// Formats a usage error's reason, as pm_usage_error will show it.
std::string reason(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string reason(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Options of other labelling tools (ImageMagick, ffmpeg's drawtext, Pillow's
// habits), with what does their job here. Looked up only for an argument that
// selects none of our keywords, so an option of ours by the same name always
// wins over its entry here.
struct habit {
    const char* foreign;
    const char* hint;
};
const habit habits[] = {
    {"-fill", "did you mean '-color'?"},
    {"-fontcolor", "did you mean '-color'?"},
    {"-pointsize", "did you mean '-size'?"},
    {"-fontsize", "did you mean '-size'?"},
    {"-undercolor", "did you mean '-background'?"},
    {"-boxcolor", "did you mean '-background'?"},
    {"-box", "did you mean '-background'?"},
    {"-stroke", "did you mean '-outline'?"},
    {"-bordercolor", "did you mean '-outline'?"},
    {"-borderw", "did you mean '-outline'?"},
    {"-strokewidth", "did you mean '-weight'?"},
    {"-annotate", "did you mean '-text'?"},
    {"-draw", "did you mean '-text'?"},
    {"-label", "did you mean '-text'?"},
    {"-caption", "did you mean '-text'?"},
    {"-textfile", "did you mean '-file'?"},
    {"-rotate", "did you mean '-angle'?"},
    {"-framerate", "did you mean '-rate'?"},
    {"-gravity", "did you mean '-x' and '-y'? they place the start of the label's baseline"},
    {"-geometry", "did you mean '-x' and '-y'? they place the start of the label's baseline"},
    {"-font", "labels are drawn in one built-in stroke font"},
    {"-fontfile", "labels are drawn in one built-in stroke font"},
    {"-family", "labels are drawn in one built-in stroke font"},
    {"-h", "for help: labelcmd --help"},
    {"-help", "for help: labelcmd --help"},
    {"-?", "for help: labelcmd --help"},
};

// An argument that selects no keyword: say so, with our option for the same
// job when it is another tool's, or the nearest keyword when it looks like a
// typo of one.
std::string unknown_option(const char* arg) {
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0)
        return reason("%s works only as the only argument", arg);
    const char* word = arg + (arg[1] == '-' ? 1 : 0);  // "--fill" as "-fill"
    for (const habit& h : habits)
        if (strcasecmp(word, h.foreign) == 0)
            return reason("unknown option '%s' (%s)", shown(arg).c_str(), h.hint);
    // Compared without the dash: a one-letter word is close to every other.
    const char* body = arg + (arg[1] == '-' ? 2 : 1);
    const char* suggestion = nullptr;
    if (std::strlen(body) >= 2) {
        std::vector<const char*> names;
        for (const keyword& k : keywords)
            names.push_back(k.name + 1);
        suggestion = pm_nearest_word(body, names.data(), names.size());
    }
    if (suggestion != nullptr)
        return reason("unknown option '%s' (did you mean '-%s'?)", shown(arg).c_str(), suggestion);
    return reason("unknown option '%s'", shown(arg).c_str());
}

// An argument the option loop could not use.
std::string left_over(int argc, char** argv, bool named_input) {
    const char* arg = argv[next_arg];
    if (arg[0] == '-')
        return "a lone '-' means standard input only as the last argument";
    if (next_arg == argc - 1 && !named_input)
        return reason("'%s' was not taken as the image's file name, because the argument before it "
                      "begins with '-' (so the image came from standard input); give the image with "
                      "'<', or put an option whose value does not begin with '-' just before the name",
                      shown(arg).c_str());
    return reason("unexpected argument '%s': it is no option's value, and only the last argument "
                  "names the image",
                  shown(arg).c_str());
}

// Walks the arguments once, before any image is read, into `steps`; nothing
// fails here. Tells from the "-images" steps whether the run takes every image.
void read_options(int n, char** argv, int argc, bool named_input) {
    steps.clear();
    all_images = false;
    writes_file = false;
    measuring.on = false;
    next_arg = 1;
    while (next_arg < n && argv[next_arg][0] == '-' && argv[next_arg][1] != '\0') {
        const char* arg = argv[next_arg];
        const keyword* match = nullptr;
        for (const keyword& k : keywords)
            if (pm_keymatch(arg, k.name, 1)) {
                match = &k;
                break;
            }
        if (match == nullptr) {
            steps.push_back({option::u, nullptr, unknown_option(arg)});
            return;
        }
        if (!takes_value(match->which)) {
            steps.push_back({option::u, nullptr, ""});
            return;
        }
        if (++next_arg == n) {
            steps.push_back({option::u, nullptr, reason("%s needs a value", match->name)});
            return;
        }
        steps.push_back({match->which, argv[next_arg], ""});
        if (match->which == option::images)
            all_images = strcasecmp(argv[next_arg], "all") == 0;
        if (match->which == option::output)
            writes_file = true;
        if (match->which == option::measure)
            measuring.on = strcasecmp(argv[next_arg], "on") == 0;
        ++next_arg;
    }
    if (next_arg != n)
        steps.push_back({option::u, nullptr, left_over(argc, argv, named_input)});
}

// "--help": the usage, a line per option of the table, and where to read more.
[[noreturn]] void print_help() {
    errno = 0;
    std::printf("usage: %s %s\n", pm_progname(), usage_text);
    std::printf("Draws text labels into a PPM, PGM, PBM, PAM, PNG, JPEG or WebP image read from\n"
                "ppmfile (the last argument) or standard input, and writes it to standard\n"
                "output as PPM, or to the file -output names, in the format of its ending.\n"
                "Options act from left to right, and may be abbreviated.\n\n");
    for (const keyword& k : keywords) {
        std::string left = k.name;
        if (takes_value(k.which))
            left += std::string(" ") + (k.value ? k.value : "<value>");
        std::printf("  %-22s %s\n", left.c_str(), k.help ? k.help : "");
    }
    std::printf("  %-22s %s\n  %-22s %s\n\n", "--help", "print this help (only argument)", "--version",
                "print the version (only argument)");
    std::printf("Strokes are one-pixel lines unless -weight says otherwise. Bold text whose\n"
                "weight follows the size, with a halo that reads on any photo:\n"
                "  %s -size 40 -weight auto -outline black -text Hello in.ppm > out.ppm\n\n",
                pm_progname());
    std::printf("The last argument is the image's file name unless the one before it begins\n"
                "with '-'; then the image comes from standard input.\n"
                "See 'man labelcmd' for the details.\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("write error: %s", std::strerror(errno != 0 ? errno : EIO));
    pm_exit(0, "");
}

// Standard input as the image's source must not be a terminal: the run would
// wait for an image nobody is going to type. Say why no file name was taken.
void refuse_terminal_input(int argc, char** argv) {
    if (!isatty(STDIN_FILENO))
        return;
    const char* last = argv[argc - 1];
    // "-text hi": the last argument is an option's value, not a file name.
    if (!steps.empty() && steps.back().value == last)
        pm_error("the image would come from standard input, which is a terminal ('%s' is the value "
                 "of %s); give the image with '< in.ppm', or name its file as the last argument",
                 shown(last).c_str(), keyword_name(steps.back().which));
    if (argc >= 3 && last[0] != '-')
        pm_error("the image would come from standard input, which is a terminal: '%s' is not taken "
                 "as its file name because the argument before it begins with '-'; give the image "
                 "with '< %s', or put an option whose value does not begin with '-' just before the "
                 "name",
                 shown(last).c_str(), shown(last).c_str());
    pm_error("the image would come from standard input, which is a terminal; name the image file "
             "as the last argument, or give it with '<' or through a pipe");
}

// The image's file. A lone "-h", "-help" or "--h" is a file name too, but when
// there is no such file the user most likely wanted help: say where it is.
FILE* open_input(int argc, const char* name) {
    const bool help_like = argc == 2 && (std::strcmp(name, "-h") == 0 || std::strcmp(name, "-help") == 0 ||
                                         std::strcmp(name, "--h") == 0 || std::strcmp(name, "-?") == 0);
    struct stat st;
    if (!help_like || stat(name, &st) == 0)
        return pm_openr(name);
    pm_error("%s: %s (for help: %s --help)", name, std::strerror(errno), pm_progname());
}

// The options, left to right, on the image just read, from its own defaults.
void label_image() {
    label_settings = settings{};
    label_settings.y = image.height / 2;
    label_settings.colour = pixel{image.maxval, image.maxval, image.maxval};
    rate_num = 25;
    rate_den = 1;
    start_given = false;
    measuring.image = image_number;
    measuring.label = 0;
    measuring.lines.clear();
    for (std::size_t i = 0; i < steps.size(); ++i)
        do_option(steps[i], i);
}

// The size and maxval of the image just read, for the options.
void take_size() {
    image.width = image.samples->cols;
    image.height = image.samples->rows;
    image.maxval = image.samples->maxval;
}

// The image, or under "-measure on" its labels' boxes; either only once every
// option has run on it, so that a failure leaves nothing of the image behind.
void write_result() {
    if (output_name != nullptr)
        ppm_writeimagefile(output_name, image.samples, output_quality);
    if (!measuring.on) {
        if (output_name == nullptr)
            ppm_writeimage(stdout, image.samples, 0);
        return;
    }
    errno = 0;
    std::fwrite(measuring.lines.data(), 1, measuring.lines.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

// The next image of a stream, or false at its end. The library's messages
// name the input and the image.
bool read_next_image() {
    if (!ppm_nextimage(input))
        return false;
    ++image_number;
    ppm_readimage_into(input, &image.samples);
    take_size();
    return true;
}

}  // namespace

void labelcmd_cleanup() {
    // A failed read leaves its file open; standard input stays as it is.
    if (input != nullptr && input != stdin)
        pm_close(input);
    input = nullptr;
    ppm_image_free(image.samples);
    image = image_data{};
    steps.clear();
    kept_labels.clear();
    for (ppmd_font* f : fonts)
        ppmd_font_close(f);
    fonts.clear();
    image_number = 0;
    output_name = nullptr;
    output_quality = 0;
    measuring = measure_state{};
}

int labelcmd_run(int argc, char** argv) {
    labelcmd_cleanup();
    // Help goes to standard output even at a terminal, so before start-up.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        pm_init(argv[0]);
        print_help();
    }
    labelcmd_start(&argc, argv);

    // A single argument is always the input; otherwise the last one is, unless
    // the one before it is an option that would take it as its value.
    int n = argc;
    const bool named_input = n == 2 || (n >= 3 && argv[n - 2][0] != '-');
    if (named_input)
        --n;
    read_options(n, argv, argc, named_input);
    // Measurements are lines of text, for a terminal as well as a pipe; with
    // -output the image goes to its file.
    if (!measuring.on && !writes_file)
        refuse_terminal_output();
    input = named_input ? open_input(argc, argv[argc - 1]) : stdin;
    if (input == stdin)
        refuse_terminal_input(argc, argv);
    kept_labels.assign(steps.size(), {});
    image.samples = ppm_readimage(input);
    take_size();
    if (!all_images) {
        pm_close(input);
        input = nullptr;
    }

    // Each image is written (and flushed) before the next is read, so that a
    // live pipe keeps moving.
    do {
        label_image();
        write_result();
    } while (all_images && read_next_image());
    if (input != nullptr) {
        pm_close(input);
        input = nullptr;
    }
    labelcmd_cleanup();
    return 0;
}
