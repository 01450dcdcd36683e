// EXIF fields as text: the block a codec keeps (metadata.h) is a TIFF
// structure, a header naming the byte order ("II" little, "MM" big endian)
// and the offset of the first directory (IFD0); a directory is a count and
// 12-byte entries (tag, type, count, value or the offset of a value longer
// than 4 bytes). IFD0 holds the camera and the owner, points to the Exif
// directory (exposure, dates, lens) and to the GPS one; only those three are
// read, and nothing follows a directory's link to the next (the thumbnail).
//
// The block comes from any file, so every read is bounded: each offset and
// length is checked against the block before a byte is read, a directory's
// entries must fit in it, a count is capped by the bytes it would cover, and
// a sub-directory that points back at IFD0 is refused, so no loop can form.
// A field the block lacks, or holds malformed, is simply absent.
//
// Values are written as photographers read them: ExposureTime 1/250 (or 0.5,
// 2 at a quarter of a second and above), FNumber f/2.8, FocalLength 35 mm,
// dates 2023-07-14 18:32:05, GPS positions 48°51'30.1"N, altitudes 35 m
// (negative below sea level). Numbers are formed in integers, never through
// the locale's printf.

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/utf8.h"
#include "ppmfile.h"

namespace {

// The three directories read.
enum class dir { ifd0, exif, gps };

enum class kind {
    text,      // ASCII, trailing spaces dropped
    date,      // "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DD HH:MM:SS"
    integer,   // the first of a count of integers
    exposure,  // seconds: 1/250, 0.5, 2
    fnumber,   // f/2.8
    length,    // 35 mm
    bias,      // +0.7 EV
    position,  // degrees, minutes, seconds and the hemisphere in the tag before
    altitude,  // metres, below sea level when the tag before says so
};

struct field {
    const char* name;
    dir where;
    std::uint16_t tag;
    kind how;
};

// Names as exiftool gives them, then the EXIF standard's own where it differs.
const field fields[] = {
    {"DateTimeOriginal", dir::exif, 0x9003, kind::date},
    {"CreateDate", dir::exif, 0x9004, kind::date},
    {"ModifyDate", dir::ifd0, 0x0132, kind::date},
    {"OffsetTime", dir::exif, 0x9010, kind::text},
    {"OffsetTimeOriginal", dir::exif, 0x9011, kind::text},
    {"OffsetTimeDigitized", dir::exif, 0x9012, kind::text},
    {"SubSecTime", dir::exif, 0x9290, kind::text},
    {"SubSecTimeOriginal", dir::exif, 0x9291, kind::text},
    {"SubSecTimeDigitized", dir::exif, 0x9292, kind::text},
    {"Make", dir::ifd0, 0x010F, kind::text},
    {"Model", dir::ifd0, 0x0110, kind::text},
    {"LensMake", dir::exif, 0xA433, kind::text},
    {"LensModel", dir::exif, 0xA434, kind::text},
    {"Software", dir::ifd0, 0x0131, kind::text},
    {"Artist", dir::ifd0, 0x013B, kind::text},
    {"Copyright", dir::ifd0, 0x8298, kind::text},
    {"ImageDescription", dir::ifd0, 0x010E, kind::text},
    {"Orientation", dir::ifd0, 0x0112, kind::integer},
    {"ExposureTime", dir::exif, 0x829A, kind::exposure},
    {"FNumber", dir::exif, 0x829D, kind::fnumber},
    {"ISO", dir::exif, 0x8827, kind::integer},
    {"ExposureCompensation", dir::exif, 0x9204, kind::bias},
    {"FocalLength", dir::exif, 0x920A, kind::length},
    {"FocalLengthIn35mmFormat", dir::exif, 0xA405, kind::length},
    {"GPSLatitude", dir::gps, 0x0002, kind::position},
    {"GPSLongitude", dir::gps, 0x0004, kind::position},
    {"GPSAltitude", dir::gps, 0x0006, kind::altitude},
    {"DateTime", dir::ifd0, 0x0132, kind::date},
    {"DateTimeDigitized", dir::exif, 0x9004, kind::date},
    {"ISOSpeedRatings", dir::exif, 0x8827, kind::integer},
    {"PhotographicSensitivity", dir::exif, 0x8827, kind::integer},
    {"ExposureBiasValue", dir::exif, 0x9204, kind::bias},
};

constexpr int field_count = sizeof fields / sizeof fields[0];

// A directory holds no more entries than this; real ones hold a few dozen.
constexpr unsigned entries_max = 1000;

// The block, read only through these bounded accessors.
struct tiff {
    const unsigned char* p;
    std::size_t n;
    bool big;
};

bool get16(const tiff& t, std::size_t at, std::uint32_t& v) {
    if (at > t.n || t.n - at < 2)
        return false;
    v = t.big ? (t.p[at] << 8 | t.p[at + 1]) : (t.p[at + 1] << 8 | t.p[at]);
    return true;
}

bool get32(const tiff& t, std::size_t at, std::uint32_t& v) {
    std::uint32_t hi = 0, lo = 0;
    if (!get16(t, at, t.big ? hi : lo) || !get16(t, at + 2, t.big ? lo : hi))
        return false;
    v = hi << 16 | lo;
    return true;
}

// An entry's value: its type, count and where its bytes start, all of them
// inside the block.
struct value {
    std::uint32_t type = 0, count = 0;
    std::size_t at = 0;
};

std::size_t type_size(std::uint32_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;          // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

// The entry of `tag` in the directory at `ifd`, or false.
bool find(const tiff& t, std::uint32_t ifd, std::uint32_t tag, value& out) {
    std::uint32_t count = 0;
    if (!get16(t, ifd, count) || count > entries_max || (t.n - ifd - 2) / 12 < count)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + std::size_t{12} * i;
        std::uint32_t id = 0, type = 0, n = 0;
        get16(t, e, id);
        if (id != tag)
            continue;
        get16(t, e + 2, type);
        get32(t, e + 4, n);
        const std::size_t size = type_size(type);
        if (size == 0 || n == 0 || n > t.n / size)
            return false;
        std::size_t at = e + 8;
        if (size * n > 4) {
            std::uint32_t offset = 0;
            get32(t, e + 8, offset);
            if (offset > t.n || t.n - offset < size * n)
                return false;
            at = offset;
        }
        out = {type, n, at};
        return true;
    }
    return false;
}

// The directory a field lives in: IFD0, or the one IFD0's pointer names,
// refused when it lies in the header or on IFD0 itself (a loop).
bool directory(const tiff& t, dir which, std::uint32_t& ifd) {
    std::uint32_t ifd0 = 0;
    if (!get32(t, 4, ifd0) || ifd0 < 8)
        return false;
    if (which == dir::ifd0) {
        ifd = ifd0;
        return true;
    }
    value pointer;
    if (!find(t, ifd0, which == dir::exif ? 0x8769 : 0x8825, pointer) || (pointer.type != 4 && pointer.type != 13))
        return false;
    get32(t, pointer.at, ifd);
    return ifd >= 8 && ifd != ifd0;
}

bool integer_at(const tiff& t, const value& v, std::uint32_t i, std::int64_t& out) {
    if (i >= v.count)
        return false;
    std::uint32_t u = 0;
    switch (v.type) {
    case 1: out = t.p[v.at + i]; return true;
    case 6: out = static_cast<signed char>(t.p[v.at + i]); return true;
    case 3: get16(t, v.at + 2 * i, u); out = u; return true;
    case 8: get16(t, v.at + 2 * i, u); out = static_cast<std::int16_t>(u); return true;
    case 4: get32(t, v.at + 4 * i, u); out = u; return true;
    case 9: get32(t, v.at + 4 * i, u); out = static_cast<std::int32_t>(u); return true;
    default: return false;
    }
}

// The `i`-th rational as a non-negative numerator and a denominator with the
// sign apart; 0/0 and any zero denominator are "unknown", so false.
struct ratio {
    std::uint64_t num, den;
    bool negative;
};

bool ratio_at(const tiff& t, const value& v, std::uint32_t i, ratio& out) {
    if ((v.type != 5 && v.type != 10) || i >= v.count)
        return false;
    std::uint32_t a = 0, b = 0;
    get32(t, v.at + 8 * i, a);
    get32(t, v.at + 8 * i + 4, b);
    if (v.type == 5) {
        out = {a, b, false};
    } else {
        const std::int64_t sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
        out = {static_cast<std::uint64_t>(sa < 0 ? -sa : sa), static_cast<std::uint64_t>(sb < 0 ? -sb : sb),
               (sa < 0) != (sb < 0)};
    }
    return out.den != 0;
}

// num/den rounded to `places` decimals (0 to 2), trailing zeros dropped.
std::string decimal(std::uint64_t num, std::uint64_t den, int places) {
    const std::uint64_t scale = places == 0 ? 1 : places == 1 ? 10 : 100;
    const std::uint64_t r = (num * scale + den / 2) / den;  // num < 2^32: no overflow
    std::string s = std::to_string(r / scale);
    std::string frac = std::to_string(r % scale + scale).substr(1);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    return frac.empty() ? s : s + "." + frac;
}

// ASCII (or undefined bytes) up to the first NUL, without trailing spaces.
std::string text_of(const tiff& t, const value& v) {
    if (v.type != 2 && v.type != 7 && v.type != 1)
        return "";
    const char* s = reinterpret_cast<const char*>(t.p + v.at);
    std::size_t len = 0;
    while (len < v.count && s[len] != '\0')
        ++len;
    while (len > 0 && s[len - 1] == ' ')
        --len;
    return std::string(s, len);
}

std::string date_of(std::string s) {
    static const char shape[] = "dddd:dd:dd dd:dd:dd";
    // The standard's "unknown": spaces between the colons.
    if (s.find_first_not_of(" :") == std::string::npos)
        return "";
    if (s.size() != sizeof shape - 1)
        return s;
    bool zero = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i])
            return s;
        zero = zero && (shape[i] != 'd' || s[i] == '0');
    }
    // Cameras without a set clock write zeros: no date.
    if (zero)
        return "";
    s[4] = s[7] = '-';
    return s;
}

// "48°51'30.1"N": the three rationals (degrees, minutes, seconds) summed in
// tenths of an arc second, so fractional degrees or minutes read the same.
std::string position_of(const tiff& t, const value& v, std::uint32_t gps, std::uint16_t ref_tag) {
    ratio d, m, s;
    if (!ratio_at(t, v, 0, d) || !ratio_at(t, v, 1, m) || !ratio_at(t, v, 2, s))
        return "";
    // num < 2^32 and per <= 36000: the product fits.
    auto tenths = [](const ratio& r, std::uint64_t per) { return (r.num * per + r.den / 2) / r.den; };
    const std::uint64_t all = tenths(d, 36000) + tenths(m, 600) + tenths(s, 10);
    std::string text = std::to_string(all / 36000) + "\xC2\xB0" + std::to_string(all / 600 % 60) + "'" +
                       decimal(all % 600, 10, 1) + "\"";
    value ref;
    if (find(t, gps, ref_tag, ref)) {
        const std::string r = text_of(t, ref);
        if (r == "N" || r == "S" || r == "E" || r == "W")
            text += r;
    }
    return text;
}

std::string format(const tiff& t, const field& f, std::uint32_t ifd, const value& v) {
    std::int64_t i;
    ratio r;
    switch (f.how) {
    case kind::text: return text_of(t, v);
    case kind::date: return date_of(text_of(t, v));
    case kind::integer: return integer_at(t, v, 0, i) ? std::to_string(i) : "";
    case kind::exposure:
        if (!ratio_at(t, v, 0, r) || r.negative)
            return "";
        if (r.num == 0)
            return "0";
        return r.num * 4 <= r.den ? std::string("1/") + decimal(r.den, r.num, 0) : decimal(r.num, r.den, 1);
    case kind::fnumber:
        return ratio_at(t, v, 0, r) && r.num != 0 && !r.negative ? std::string("f/") + decimal(r.num, r.den, 1) : "";
    case kind::length:
        if (ratio_at(t, v, 0, r))
            return r.num != 0 && !r.negative ? decimal(r.num, r.den, 1) + " mm" : "";
        return integer_at(t, v, 0, i) && i > 0 ? std::to_string(i) + " mm" : "";
    case kind::bias:
        if (!ratio_at(t, v, 0, r))
            return "";
        if (decimal(r.num, r.den, 1) == "0")
            return "0 EV";
        return std::string(r.negative ? "-" : "+") + decimal(r.num, r.den, 1) + " EV";
    case kind::position: return position_of(t, v, ifd, f.tag - 1);
    case kind::altitude: {
        if (!ratio_at(t, v, 0, r))
            return "";
        value ref;
        const bool below = find(t, ifd, f.tag - 1, ref) && integer_at(t, ref, 0, i) && i == 1;
        const std::string m = decimal(r.num, r.den, 1);
        return std::string(below && m != "0" ? "-" : "") + m + " m";
    }
    }
    return "";
}

const field* field_named(const char* name) {
    for (const field& f : fields)
        if (strcasecmp(name, f.name) == 0)
            return &f;
    return nullptr;
}

// The field's text, empty when the block lacks it.
std::string field_text(const unsigned char* exif, std::size_t len, const field& f) {
    if (exif == nullptr || len < 8 || (std::memcmp(exif, "II*\0", 4) != 0 && std::memcmp(exif, "MM\0*", 4) != 0))
        return "";
    const tiff t{exif, len, exif[0] == 'M'};
    std::uint32_t ifd = 0;
    value v;
    if (!directory(t, f.where, ifd) || !find(t, ifd, f.tag, v))
        return "";
    return format(t, f, ifd, v);
}

// Cut to fit `size` bytes with its NUL, never inside a character as the text
// is drawn: a well-formed UTF-8 sequence, or a stray byte standing alone.
void copy_out(const std::string& s, char* text, std::size_t size) {
    std::size_t n = s.size();
    if (n >= size) {
        // The text is longer than the room, so every step starts inside it.
        std::size_t at = 0, next = 0;
        for (;;) {
            utf8_next(s, next);
            if (next > size - 1)
                break;
            at = next;
        }
        n = at;
    }
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}

// The field's text into `text`: 1, or 0 when the block lacks it; an unknown
// name fails.
int exif_field(const void* exif, std::size_t len, const char* name, char* text, std::size_t size) {
    const field* f = field_named(name);
    if (f == nullptr)
        lumarix_fail("unknown EXIF field '%s'", name);
    if (size == 0)
        lumarix_fail("EXIF field '%s': no room for its text", name);
    const std::string s = field_text(static_cast<const unsigned char*>(exif), len, *f);
    copy_out(s, text, size);
    return s.empty() ? 0 : 1;
}

}  // namespace

int ppm_try_exif_field(const void* exif, size_t len, const char* name, char* text, size_t size,
                       pm_status* status) {
    int found = 0;
    if (size > 0)
        text[0] = '\0';
    return lumarix_try(status, [&] { found = exif_field(exif, len, name, text, size); }) != 0 ? -1 : found;
}

int ppm_exif_field(const void* exif, size_t len, const char* name, char* text, size_t size) {
    if (size > 0)
        text[0] = '\0';
    return lumarix_or_exit([&] { return exif_field(exif, len, name, text, size); });
}

const char* ppm_exif_field_name(int index) { return index >= 0 && index < field_count ? fields[index].name : nullptr; }
