// Colour specs: X11 colour names and the CSS names X11 lacks (letter case and
// spaces ignored, "grey" and "gray" alike), "#" with 1 to 4 hex digits a
// component, "rgb:r/g/b" with 1 to 4 hex digits each, "rgbi:r/g/b" with 0.0 to
// 1.0, "rgb(r, g, b)" with 0 to 255 or percentages, and "hsl(h, s%, l%)" (both
// also with blanks for commas). Every component is scaled from its own range to
// maxval, rounding, so "#fff", "rgb:f/ff/fff", "rgb(100% 100% 100%)" and "white"
// are all white. A spec that is none of these ends the run, suggesting the
// nearest colour name when one is close.
//
// After an "@", an alpha: a decimal from 0 to 1 or a percentage, kept exact as
// billionths so that blends of "0.3" come out as the decimal says.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "ppm.h"

namespace {

struct named_colour {
    const char* key;
    std::uint8_t r, g, b;
};

const named_colour colour_table[] = {
#include "colour/colour_table.inc"
};

// Names are never longer than this; longer specs are not names, nor close to one.
constexpr std::size_t longest_name = 40;

// `value` out of 0..range, scaled to 0..maxval with rounding.
pixval scale(std::uint64_t value, std::uint64_t range, pixval maxval) {
    return static_cast<pixval>((value * maxval * 2 + range) / (2 * range));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 to 4 hex digits, scaled from 16^n - 1 to maxval.
std::optional<pixval> hex_component(std::string_view digits, pixval maxval) {
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int h = hex_value(c);
        if (h < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(h);
    }
    return scale(value, (std::uint64_t{1} << (4 * digits.size())) - 1, maxval);
}

std::optional<pixel> from_components(const std::array<std::optional<pixval>, 3>& c) {
    if (!c[0] || !c[1] || !c[2])
        return std::nullopt;
    return pixel{*c[0], *c[1], *c[2]};
}

// "#rgb" ... "#rrrrggggbbbb", after the "#".
std::optional<pixel> parse_hash(std::string_view s, pixval maxval) {
    if (s.empty() || s.size() % 3 != 0 || s.size() > 12)
        return std::nullopt;
    const std::size_t n = s.size() / 3;
    return from_components({hex_component(s.substr(0, n), maxval), hex_component(s.substr(n, n), maxval),
                            hex_component(s.substr(2 * n, n), maxval)});
}

// Splits "a/b/c" into its three parts, or fails.
std::optional<std::array<std::string_view, 3>> split3(std::string_view s) {
    const std::size_t a = s.find('/');
    if (a == std::string_view::npos)
        return std::nullopt;
    const std::size_t b = s.find('/', a + 1);
    if (b == std::string_view::npos || s.find('/', b + 1) != std::string_view::npos)
        return std::nullopt;
    return std::array<std::string_view, 3>{s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
}

// "rgb:r/g/b", after the "rgb:".
std::optional<pixel> parse_rgb(std::string_view s, pixval maxval) {
    const auto parts = split3(s);
    if (!parts)
        return std::nullopt;
    return from_components({hex_component((*parts)[0], maxval), hex_component((*parts)[1], maxval),
                            hex_component((*parts)[2], maxval)});
}

std::optional<pixval> intensity(std::string_view s, pixval maxval) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !(v >= 0.0 && v <= 1.0))
        return std::nullopt;
    return static_cast<pixval>(v * maxval + 0.5);
}

// "rgbi:r/g/b", after the "rgbi:".
std::optional<pixel> parse_rgbi(std::string_view s, pixval maxval) {
    const auto parts = split3(s);
    if (!parts)
        return std::nullopt;
    return from_components(
        {intensity((*parts)[0], maxval), intensity((*parts)[1], maxval), intensity((*parts)[2], maxval)});
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The inside of "rgb(...)" or "hsl(...)", after the "(": three arguments
// separated all by commas or all by blanks, blanks around each, then ")".
std::optional<std::array<std::string_view, 3>> css_arguments(std::string_view s) {
    if (!s.ends_with(')'))
        return std::nullopt;
    s = trim_blanks(s.substr(0, s.size() - 1));
    const bool commas = s.find(',') != std::string_view::npos;
    std::array<std::string_view, 3> parts;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t end =
            commas ? s.find(',') : std::min(s.find(' '), s.find('\t'));
        if ((k < 2) == (end == std::string_view::npos))
            return std::nullopt;
        parts[k] = trim_blanks(s.substr(0, end));
        if (parts[k].empty() || parts[k].find_first_of(" \t") != std::string_view::npos)
            return std::nullopt;
        s = k < 2 ? trim_blanks(s.substr(end + 1)) : std::string_view{};
    }
    return parts;
}

// A decimal number filling the whole of `s`, finite.
std::optional<double> css_number(std::string_view s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "50%": a percentage from 0 to 100, as a fraction.
std::optional<double> css_percent(std::string_view s) {
    if (!s.ends_with('%'))
        return std::nullopt;
    const auto v = css_number(s.substr(0, s.size() - 1));
    if (!v || !(*v >= 0.0 && *v <= 100.0))
        return std::nullopt;
    return *v / 100.0;
}

pixval scale_fraction(double f, pixval maxval) {
    return static_cast<pixval>(std::clamp(f, 0.0, 1.0) * maxval + 0.5);
}

// "rgb(r, g, b)" or "rgb(r g b)", after the "rgb(": whole numbers from 0 to 255,
// or percentages, all three alike.
std::optional<pixel> parse_css_rgb(std::string_view s, pixval maxval) {
    const auto args = css_arguments(s);
    if (!args)
        return std::nullopt;
    const bool percent = (*args)[0].ends_with('%');
    std::array<std::optional<pixval>, 3> c;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view a = (*args)[k];
        if (percent) {
            if (const auto f = css_percent(a))
                c[k] = scale_fraction(*f, maxval);
            continue;
        }
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
        if (ec == std::errc{} && end == a.data() + a.size() && value <= 255)
            c[k] = scale(value, 255, maxval);
    }
    return from_components(c);
}

// "hsl(h, s%, l%)" or "hsl(h s% l%)", after the "hsl(": the hue in degrees (any
// number, "deg" allowed), saturation and lightness as percentages.
std::optional<pixel> parse_css_hsl(std::string_view s, pixval maxval) {
    const auto args = css_arguments(s);
    if (!args)
        return std::nullopt;
    std::string_view hue_text = (*args)[0];
    if (hue_text.ends_with("deg"))
        hue_text.remove_suffix(3);
    const auto hue = css_number(hue_text);
    const auto sat = css_percent((*args)[1]);
    const auto light = css_percent((*args)[2]);
    if (!hue || !sat || !light)
        return std::nullopt;
    double h = std::fmod(*hue, 360.0);
    if (h < 0)
        h += 360.0;
    // Each channel follows the hue around the circle in twelve 30-degree steps.
    const double a = *sat * std::min(*light, 1.0 - *light);
    const auto channel = [&](double n) {
        const double k = std::fmod(n + h / 30.0, 12.0);
        return *light - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return pixel{scale_fraction(channel(0), maxval), scale_fraction(channel(8), maxval),
                 scale_fraction(channel(4), maxval)};
}

// A name as the table keys it: lower case, no spaces, "grey" as "gray".
std::string name_key(std::string_view name) {
    std::string key;
    for (char c : name)
        if (!is_blank(c))
            key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::size_t at = key.find("grey"); at != std::string::npos; at = key.find("grey", at))
        key[at + 2] = 'a';
    return key;
}

const named_colour* find_name(const std::string& key) {
    const auto end = std::end(colour_table);
    const auto it = std::lower_bound(std::begin(colour_table), end, key,
                                     [](const named_colour& c, const std::string& k) { return c.key < k; });
    return it != end && key == it->key ? &*it : nullptr;
}

// The colour name nearest to `key` when it is close enough to be a likely typo,
// among the table's names and `more`.
const char* nearest_name(const std::string& key, std::initializer_list<const char*> more = {}) {
    if (key.empty() || key.size() > longest_name)
        return nullptr;
    std::vector<const char*> names(more);
    for (const named_colour& c : colour_table)
        names.push_back(c.key);
    return pm_nearest_word(key.c_str(), names.data(), names.size());
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

[[noreturn]] void unknown_colour(std::string_view spec, const char* suggestion) {
    // The colour spec is shown printable and shortened, whatever bytes it holds.
    char shown[68];
    pm_printable(shown, sizeof shown, spec.data(), spec.size());
    if (suggestion != nullptr)
        lumarix_fail("unknown colour '%s' (did you mean '%s'?)", shown, suggestion);
    lumarix_fail("unknown colour '%s'", shown);
}

// A colour, or nothing when the colour spec is none of the forms; then `key` holds a
// name-like spec's table key, for suggestions, and is empty otherwise.
std::optional<pixel> parse_spec(std::string_view s, pixval maxval, std::string& key) {
    if (s.starts_with('#'))
        return parse_hash(s.substr(1), maxval);
    if (starts_with_nocase(s, "rgb:"))
        return parse_rgb(s.substr(4), maxval);
    if (starts_with_nocase(s, "rgbi:"))
        return parse_rgbi(s.substr(5), maxval);
    if (starts_with_nocase(s, "rgb("))
        return parse_css_rgb(s.substr(4), maxval);
    if (starts_with_nocase(s, "hsl("))
        return parse_css_hsl(s.substr(4), maxval);
    // Names are short: a longer spec is not one, and is not looked at further.
    if (s.size() > 4 * longest_name)
        return std::nullopt;
    key = name_key(s);
    if (key.size() > longest_name)
        return std::nullopt;
    if (const named_colour* c = find_name(key))
        return pixel{scale(c->r, 255, maxval), scale(c->g, 255, maxval), scale(c->b, 255, maxval)};
    return std::nullopt;
}

void check_maxval(pixval maxval) {
    if (maxval == 0 || maxval > 65535)
        lumarix_fail("cannot scale a colour to maxval %u", maxval);
}

pixel parse_colour(const char* spec, pixval maxval) {
    check_maxval(maxval);
    std::string key;
    if (const auto colour = parse_spec(spec, maxval, key))
        return *colour;
    unknown_colour(spec, nearest_name(key));
}

// 0 for a spec that is exactly "none" or "transparent", else 1 and the colour.
// Other spellings of those words are colour specs that name nothing, and the
// failure suggests the word.
int parse_colour_or_none(const char* spec, pixval maxval, pixel* colour) {
    const std::string_view s = spec;
    if (s == "none" || s == "transparent")
        return 0;
    check_maxval(maxval);
    std::string key;
    if (const auto c = parse_spec(s, maxval, key)) {
        *colour = *c;
        return 1;
    }
    unknown_colour(s, nearest_name(key, {"transparent", "none"}));
}

// Alphas are kept in billionths: nine decimal places, seven of a percentage.
constexpr std::uint32_t alpha_unit = 1000000000;

// "0.25", ".25", "1", "25%", "12.5%": the alpha in billionths, rounded half up
// at the last place kept; nothing when it is not such a number or above whole.
std::optional<std::uint32_t> parse_alpha(std::string_view s) {
    const bool percent = s.ends_with('%');
    if (percent)
        s.remove_suffix(1);
    int places = percent ? 7 : 9;  // decimal places still to take
    std::uint64_t value = 0;
    bool digits = false, point = false, round_up = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        digits = true;
        if (!point || places > 0) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 100 * std::uint64_t{alpha_unit})
                return std::nullopt;
            places -= point ? 1 : 0;
        } else if (places == 0) {
            round_up = c >= '5';  // the first digit past the last place kept
            places = -1;
        }
    }
    if (!digits)
        return std::nullopt;
    for (; places > 0; --places)
        value *= 10;
    value += round_up ? 1 : 0;
    if (value > alpha_unit)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Splits "colour@alpha" at its last "@"; without one the alpha is whole.
std::string_view split_alpha(std::string_view spec, ppm_alpha* alpha) {
    const std::size_t at = spec.rfind('@');
    *alpha = ppm_alpha{0, 0};
    if (at == std::string_view::npos)
        return spec;
    const auto a = parse_alpha(spec.substr(at + 1));
    if (!a) {
        char shown_alpha[40], shown_spec[68];
        const std::string_view text = spec.substr(at + 1);
        pm_printable(shown_alpha, sizeof shown_alpha, text.data(), text.size());
        pm_printable(shown_spec, sizeof shown_spec, spec.data(), spec.size());
        lumarix_fail("bad alpha '%s' in colour '%s': give a number from 0 to 1 or a percentage",
                     shown_alpha, shown_spec);
    }
    *alpha = ppm_alpha{*a, alpha_unit};
    return spec.substr(0, at);
}

// "none" or "transparent" with an optional alpha is no colour (0); anything
// else is a colour with its alpha (1), both stored only then.
int parse_colour_alpha_or_none(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha) {
    ppm_alpha a;
    const std::string name(split_alpha(spec, &a));
    const int some = parse_colour_or_none(name.c_str(), maxval, colour);
    if (some)
        *alpha = a;
    return some;
}

}  // namespace

int ppm_try_parsecolor_alpha(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha,
                             pm_status* status) {
    return lumarix_try(status, [&] {
        ppm_alpha a;
        const std::string name(split_alpha(spec, &a));
        *colour = parse_colour(name.c_str(), maxval);
        *alpha = a;
    });
}

void ppm_parsecolor_alpha(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha) {
    lumarix_or_exit([&] {
        ppm_alpha a;
        const std::string name(split_alpha(spec, &a));
        *colour = parse_colour(name.c_str(), maxval);
        *alpha = a;
    });
}

int ppm_try_parsecolor_alpha_or_none(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha,
                                     pm_status* status) {
    int some = 0;
    if (lumarix_try(status, [&] { some = parse_colour_alpha_or_none(spec, maxval, colour, alpha); }) != 0)
        return -1;
    return some;
}

int ppm_parsecolor_alpha_or_none(const char* spec, pixval maxval, pixel* colour, ppm_alpha* alpha) {
    return lumarix_or_exit([&] { return parse_colour_alpha_or_none(spec, maxval, colour, alpha); });
}

int ppm_try_parsecolor(const char* spec, pixval maxval, pixel* colour, pm_status* status) {
    return lumarix_try(status, [&] { *colour = parse_colour(spec, maxval); });
}

pixel ppm_parsecolor(const char* spec, pixval maxval) {
    return lumarix_or_exit([&] { return parse_colour(spec, maxval); });
}

int ppm_parsecolor_or_none(const char* spec, pixval maxval, pixel* colour) {
    return lumarix_or_exit([&] { return parse_colour_or_none(spec, maxval, colour); });
}

int ppm_try_parsecolor_or_none(const char* spec, pixval maxval, pixel* colour, pm_status* status) {
    int some = 0;
    if (lumarix_try(status, [&] { some = parse_colour_or_none(spec, maxval, colour); }) != 0)
        return -1;
    return some;
}
