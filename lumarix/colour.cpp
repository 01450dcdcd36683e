// Colour specs: X11 colour names (letter case and spaces ignored, "grey" and
// "gray" alike), "#" with 1 to 4 hex digits a component, "rgb:r/g/b" with 1 to
// 4 hex digits each, "rgbi:r/g/b" with 0.0 to 1.0, and "rgb(r, g, b)" with 0 to
// 255. Every component is scaled from its own range to maxval, rounding, so
// "#fff", "rgb:f/ff/fff" and "white" are all white. A spec that is none of
// these ends the run, suggesting the nearest colour name when one is close.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "ppm.h"

namespace {

struct named_colour {
    const char* key;
    std::uint8_t r, g, b;
};

const named_colour colour_table[] = {
#include "colour_table.inc"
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

// "rgb(r, g, b)", after the "rgb(": whole numbers 0 to 255, blanks around each.
std::optional<pixel> parse_css(std::string_view s, pixval maxval) {
    std::array<std::optional<pixval>, 3> c;
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        while (i < s.size() && is_blank(s[i]))
            ++i;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
        if (ec != std::errc{} || value > 255)
            return std::nullopt;
        i = static_cast<std::size_t>(end - s.data());
        while (i < s.size() && is_blank(s[i]))
            ++i;
        if (i == s.size() || s[i] != (k < 2 ? ',' : ')'))
            return std::nullopt;
        ++i;
        c[k] = scale(value, 255, maxval);
    }
    if (i != s.size())
        return std::nullopt;
    return from_components(c);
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

// Edit distance with swaps of neighbours counting one; both strings are short.
std::size_t distance(std::string_view a, std::string_view b) {
    std::size_t d[longest_name + 1][longest_name + 1];
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The colour name nearest to `key` when it is close enough to be a likely typo.
const char* nearest_name(const std::string& key) {
    if (key.empty() || key.size() > longest_name)
        return nullptr;
    const std::size_t allowed = key.size() <= 4 ? 1 : key.size() <= 8 ? 2 : 3;
    const char* best = nullptr;
    std::size_t best_distance = allowed + 1;
    for (const named_colour& c : colour_table) {
        const std::string_view name = c.key;
        if (name.size() > longest_name)
            continue;
        const std::size_t gap = name.size() > key.size() ? name.size() - key.size() : key.size() - name.size();
        if (gap >= best_distance)
            continue;
        const std::size_t dist = distance(key, name);
        if (dist < best_distance) {
            best_distance = dist;
            best = c.key;
        }
    }
    return best;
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
    std::string shown;
    for (char c : spec.substr(0, 64))
        shown += (c >= 32 && c < 127) ? c : '?';
    if (spec.size() > 64)
        shown += "...";
    if (suggestion != nullptr)
        lumarix_fail("unknown colour '%s' (did you mean '%s'?)", shown.c_str(), suggestion);
    lumarix_fail("unknown colour '%s'", shown.c_str());
}

}  // namespace

namespace {

pixel parse_colour(const char* spec, pixval maxval) {
    if (maxval == 0 || maxval > 65535)
        lumarix_fail("cannot scale a colour to maxval %u", maxval);
    const std::string_view s = spec;
    std::optional<pixel> colour;
    bool name_like = false;
    if (s.starts_with('#'))
        colour = parse_hash(s.substr(1), maxval);
    else if (starts_with_nocase(s, "rgb:"))
        colour = parse_rgb(s.substr(4), maxval);
    else if (starts_with_nocase(s, "rgbi:"))
        colour = parse_rgbi(s.substr(5), maxval);
    else if (starts_with_nocase(s, "rgb("))
        colour = parse_css(s.substr(4), maxval);
    else
        name_like = true;
    if (colour)
        return *colour;

    // Names are short: a longer spec is not one, and is not looked at further.
    const std::string key = name_like && s.size() <= 4 * longest_name ? name_key(s) : std::string();
    if (name_like && key.size() <= longest_name) {
        if (const named_colour* c = find_name(key))
            return pixel{scale(c->r, 255, maxval), scale(c->g, 255, maxval), scale(c->b, 255, maxval)};
    }
    unknown_colour(s, name_like ? nearest_name(key) : nullptr);
}

}  // namespace

int ppm_try_parsecolor(const char* spec, pixval maxval, pixel* colour, pm_status* status) {
    return lumarix_try(status, [&] { *colour = parse_colour(spec, maxval); });
}

pixel ppm_parsecolor(const char* spec, pixval maxval) {
    return lumarix_or_exit([&] { return parse_colour(spec, maxval); });
}
