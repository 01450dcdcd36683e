// EXIF fields from blocks built here byte by byte, in both byte orders: each
// kind of value as photographers read it, the values that mean "unknown", and
// hostile directories (offsets past the end, loops, huge counts, every
// truncation of a good block) that must read as absent, never out of bounds.
// Files written by exiftool are the command's test (tests/labelcmd/exif).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ppmfile.h"

namespace {

struct entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<unsigned char> bytes;  // the value, in the block's byte order
};

struct block_writer {
    bool big;
    std::vector<unsigned char> out;
    void u16(std::size_t at, std::uint32_t v) {
        out[at + (big ? 0 : 1)] = static_cast<unsigned char>(v >> 8);
        out[at + (big ? 1 : 0)] = static_cast<unsigned char>(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        u16(at + (big ? 0 : 2), v >> 16);
        u16(at + (big ? 2 : 0), v & 0xFFFF);
    }
};

std::vector<unsigned char> pack16(bool big, std::initializer_list<std::uint32_t> values) {
    block_writer w{big, std::vector<unsigned char>(2 * values.size())};
    std::size_t at = 0;
    for (std::uint32_t v : values)
        w.u16(at, v), at += 2;
    return w.out;
}

std::vector<unsigned char> pack32(bool big, std::initializer_list<std::uint32_t> values) {
    block_writer w{big, std::vector<unsigned char>(4 * values.size())};
    std::size_t at = 0;
    for (std::uint32_t v : values)
        w.u32(at, v), at += 4;
    return w.out;
}

entry ascii(std::uint16_t tag, const std::string& s, bool nul = true) {
    std::vector<unsigned char> b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(b.size()), b};
}

entry rationals(bool big, std::uint16_t tag, std::initializer_list<std::uint32_t> pairs, std::uint16_t type = 5) {
    return {tag, type, static_cast<std::uint32_t>(pairs.size() / 2), pack32(big, pairs)};
}

entry short_value(bool big, std::uint16_t tag, std::uint32_t v) { return {tag, 3, 1, pack16(big, {v})}; }

// A TIFF block: IFD0 at 8 with pointers to the Exif and GPS directories
// when they have entries, each directory followed by its long values.
std::string block(bool big, std::vector<entry> ifd0, const std::vector<entry>& exif = {},
                  const std::vector<entry>& gps = {}) {
    block_writer w{big, {}};
    w.out = {static_cast<unsigned char>(big ? 'M' : 'I'), static_cast<unsigned char>(big ? 'M' : 'I'), 0, 0, 0, 0,
             0, 0};
    w.u16(2, 42);
    w.u32(4, 8);
    std::vector<std::size_t> pointer_at;
    if (!exif.empty())
        ifd0.push_back({0x8769, 4, 1, pack32(big, {0})});
    if (!gps.empty())
        ifd0.push_back({0x8825, 4, 1, pack32(big, {0})});
    auto write_dir = [&](const std::vector<entry>& entries) {
        const std::size_t start = w.out.size();
        w.out.resize(start + 2 + 12 * entries.size() + 4);
        w.u16(start, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const entry& e = entries[i];
            const std::size_t at = start + 2 + 12 * i;
            w.u16(at, e.tag);
            w.u16(at + 2, e.type);
            w.u32(at + 4, e.count);
            if (e.tag == 0x8769 || e.tag == 0x8825)
                pointer_at.push_back(at + 8);
            if (e.bytes.size() <= 4) {
                std::copy(e.bytes.begin(), e.bytes.end(), w.out.begin() + at + 8);
            } else {
                w.u32(at + 8, static_cast<std::uint32_t>(w.out.size()));
                w.out.insert(w.out.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        return start;
    };
    write_dir(ifd0);
    if (!exif.empty())
        w.u32(pointer_at[0], static_cast<std::uint32_t>(write_dir(exif)));
    if (!gps.empty())
        w.u32(pointer_at[exif.empty() ? 0 : 1], static_cast<std::uint32_t>(write_dir(gps)));
    return std::string(w.out.begin(), w.out.end());
}

// The field's text, or "(absent)".
std::string field(const std::string& b, const char* name) {
    char text[256];
    pm_status status;
    const int r = ppm_try_exif_field(b.data(), b.size(), name, text, sizeof text, &status);
    EXPECT_GE(r, 0) << status.message;
    EXPECT_EQ(r == 0, text[0] == '\0');
    return r == 1 ? text : "(absent)";
}

std::string camera(bool big) {
    return block(big,
                 {ascii(0x010F, "Canon   "), ascii(0x0110, "EOS R6"), short_value(big, 0x0112, 6),
                  ascii(0x013B, "A. Photographer"), ascii(0x8298, std::string("(c) 2023\0editor", 15), false),
                  ascii(0x010E, "Harbour at dusk", false), ascii(0x0132, "2023:07:15 09:00:00")},
                 {rationals(big, 0x829A, {1, 250}), rationals(big, 0x829D, {28, 10}), short_value(big, 0x8827, 400),
                  ascii(0x9003, "2023:07:14 18:32:05"), ascii(0x9004, "0000:00:00 00:00:00"),
                  ascii(0x9011, "+02:00"), ascii(0x9291, "25"), rationals(big, 0x920A, {35, 1}),
                  ascii(0xA434, "RF24-105mm F4 L IS USM"), rationals(big, 0x9204, {static_cast<std::uint32_t>(-2), 3}, 10),
                  short_value(big, 0xA405, 50)},
                 {ascii(0x0001, "N"), rationals(big, 0x0002, {48, 1, 51, 1, 301, 10}), ascii(0x0003, "W"),
                  rationals(big, 0x0004, {2294, 1000, 0, 1, 0, 1}), {0x0005, 1, 1, {1}},
                  rationals(big, 0x0006, {125, 10})});
}

TEST(ExifField, EveryKindReadsAsPhotographersWriteItInBothByteOrders) {
    const std::pair<const char*, const char*> want[] = {
        {"Make", "Canon"},  // trailing padding dropped
        {"Model", "EOS R6"},
        {"Orientation", "6"},
        {"Artist", "A. Photographer"},
        {"Copyright", "(c) 2023"},  // up to the first NUL
        {"ImageDescription", "Harbour at dusk"},  // no NUL at all
        {"ModifyDate", "2023-07-15 09:00:00"},
        {"DateTime", "2023-07-15 09:00:00"},
        {"ExposureTime", "1/250"},
        {"FNumber", "f/2.8"},
        {"ISO", "400"},
        {"iso", "400"},
        {"DateTimeOriginal", "2023-07-14 18:32:05"},
        {"CreateDate", "(absent)"},  // an unset clock's zeros
        {"OffsetTimeOriginal", "+02:00"},
        {"SubSecTimeOriginal", "25"},
        {"FocalLength", "35 mm"},
        {"FocalLengthIn35mmFormat", "50 mm"},
        {"LensModel", "RF24-105mm F4 L IS USM"},
        {"ExposureCompensation", "-0.7 EV"},
        {"GPSLatitude", "48\xC2\xB0" "51'30.1\"N"},
        {"GPSLongitude", "2\xC2\xB0" "17'38.4\"W"},  // fractional degrees
        {"GPSAltitude", "-12.5 m"},  // below sea level
        {"LensMake", "(absent)"},
        {"Software", "(absent)"},
    };
    for (bool big : {false, true}) {
        const std::string b = camera(big);
        for (const auto& [name, text] : want)
            EXPECT_EQ(field(b, name), text) << name << (big ? " big-endian" : " little-endian");
    }
}

TEST(ExifField, RationalsFormatAtTheirEdges) {
    struct exposure_case {
        std::uint32_t num, den;
        const char* field;
        const char* text;
    };
    const exposure_case cases[] = {
        {1, 8000, "ExposureTime", "1/8000"}, {10, 2500, "ExposureTime", "1/250"}, {1, 4, "ExposureTime", "1/4"},
        {1, 3, "ExposureTime", "0.3"},       {1, 2, "ExposureTime", "0.5"},       {30, 1, "ExposureTime", "30"},
        {0, 0, "ExposureTime", "(absent)"},  {5, 0, "ExposureTime", "(absent)"},  {8, 1, "FNumber", "f/8"},
        {14, 10, "FNumber", "f/1.4"},        {0, 0, "FNumber", "(absent)"},       {0, 1, "FNumber", "(absent)"},
        {43, 10, "FocalLength", "4.3 mm"},   {0, 0, "FocalLength", "(absent)"},   {0, 1, "ExposureCompensation", "0 EV"},
        {1, 3, "ExposureCompensation", "+0.3 EV"},
    };
    for (const exposure_case& c : cases) {
        const std::uint16_t tag = std::string(c.field) == "ExposureTime" ? 0x829A
                                  : std::string(c.field) == "FNumber"    ? 0x829D
                                  : std::string(c.field) == "FocalLength" ? 0x920A
                                                                          : 0x9204;
        const std::string b = block(false, {}, {rationals(false, tag, {c.num, c.den}, tag == 0x9204 ? 10 : 5)});
        EXPECT_EQ(field(b, c.field), c.text) << c.num << "/" << c.den;
    }
    // The standard's unknown date, blanks between the colons, and a date in
    // another shape, given as it is.
    EXPECT_EQ(field(block(false, {ascii(0x0132, "    :  :     :  :  ")}), "ModifyDate"), "(absent)");
    EXPECT_EQ(field(block(false, {ascii(0x0132, "2023-07-14")}), "ModifyDate"), "2023-07-14");
    // A GPS position with any 0/0 part is unknown, and so is its altitude.
    const std::string gps = block(true, {}, {},
                                  {rationals(true, 0x0002, {48, 1, 0, 0, 0, 1}), rationals(true, 0x0006, {0, 0})});
    EXPECT_EQ(field(gps, "GPSLatitude"), "(absent)");
    EXPECT_EQ(field(gps, "GPSAltitude"), "(absent)");
}

TEST(ExifField, UnknownNamesFailAndTextIsCutAtACharacter) {
    const std::string b = block(false, {ascii(0x010E, "caf\xC3\xA9 au lait")});
    char text[8];
    pm_status status;
    EXPECT_EQ(ppm_try_exif_field(b.data(), b.size(), "Lens", text, sizeof text, &status), -1);
    EXPECT_STREQ(status.message, "unknown EXIF field 'Lens'");
    EXPECT_EQ(ppm_try_exif_field(b.data(), b.size(), "Make", text, 0, &status), -1);
    // "café" needs 5 bytes: with room for 4 and the NUL the é is left out whole.
    ASSERT_EQ(ppm_try_exif_field(b.data(), b.size(), "ImageDescription", text, 5, &status), 1);
    EXPECT_STREQ(text, "caf");
    EXPECT_EQ(ppm_try_exif_field(nullptr, 0, "Make", text, sizeof text, &status), 0);
    EXPECT_FALSE(status.failed);
    // The names list ends, and every name is known.
    int n = 0;
    for (; ppm_exif_field_name(n) != nullptr; ++n)
        EXPECT_GE(ppm_try_exif_field(b.data(), b.size(), ppm_exif_field_name(n), text, sizeof text, &status), 0);
    EXPECT_GE(n, 15);
    EXPECT_EQ(ppm_exif_field_name(-1), nullptr);
}

TEST(ExifField, HostileDirectoriesReadAsAbsent) {
    const std::string good = camera(false);
    // Every truncation of a good block, and every byte flipped: within bounds
    // (the sanitizer build watches), never a failure.
    char text[64];
    pm_status status;
    for (std::size_t n = 0; n <= good.size(); ++n)
        for (int i = 0; ppm_exif_field_name(i) != nullptr; ++i)
            ASSERT_GE(ppm_try_exif_field(good.data(), n, ppm_exif_field_name(i), text, sizeof text, &status), 0);
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0xFF);
        for (int i = 0; ppm_exif_field_name(i) != nullptr; ++i)
            ASSERT_GE(ppm_try_exif_field(bad.data(), bad.size(), ppm_exif_field_name(i), text, sizeof text, &status),
                      0);
    }

    // A value whose offset points past the end, or whose count wraps its size.
    std::string past = block(false, {ascii(0x010F, "A long make name")});
    past[8 + 2 + 8] = '\xF0';  // the offset's low byte
    EXPECT_EQ(field(past, "Make"), "(absent)");
    std::string huge = block(true, {}, {rationals(true, 0x829A, {1, 250})});
    const std::size_t count_at = huge.size() - 8 - 4 - 12 + 4;  // the Exif directory's one entry
    huge.replace(count_at, 4, "\x20\x00\x00\x01", 4);
    EXPECT_EQ(field(huge, "ExposureTime"), "(absent)");

    // The Exif pointer back at IFD0 is a loop: refused; so is one into the header.
    for (std::uint32_t target : {8u, 0u, 4u, 0xFFFFFFF0u}) {
        std::string loop = block(false, {ascii(0x010F, "Make")}, {rationals(false, 0x829A, {1, 250})});
        block_writer w{false, std::vector<unsigned char>(loop.begin(), loop.end())};
        w.u32(8 + 2 + 12 + 8, target);  // IFD0's second entry: the Exif pointer
        loop.assign(w.out.begin(), w.out.end());
        EXPECT_EQ(field(loop, "ExposureTime"), "(absent)") << target;
        EXPECT_EQ(field(loop, "Make"), "Make");
    }

    // A directory that claims more entries than the block holds.
    std::string many = block(false, {ascii(0x010F, "Make")});
    many[8] = '\xFF';
    many[9] = '\xFF';
    EXPECT_EQ(field(many, "Make"), "(absent)");
    // Not TIFF at all.
    EXPECT_EQ(field(std::string("Exif\0\0II*\0", 10), "Make"), "(absent)");
}

}  // namespace
