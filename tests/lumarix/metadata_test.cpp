// Metadata blocks: put together from their pieces, left out when malformed
// (named once in `dropped`), bounded, and carried through a write and a read
// in every format that holds them. The round trips against another tool's
// reading are tests/labelcmd/metadata.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

// Returns the four bytes of v in big-endian order, highest first; for example, 6 gives the bytes
// 00 00 00 06.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A small image encoded in a format, as the library writes it.
std::string encoded(int format) {
    // Both rows point at the same four pixels, so the image is 4 by 2 with identical rows.
    pixel row[4] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    pixel* rows[2] = {row, row};
    unsigned char* data = nullptr;
    size_t len = 0;
    // The encoder allocates the buffer; its bytes are copied into the string and the buffer is
    // released with std::free.
    EXPECT_EQ(ppm_try_encode(format, rows, 4, 2, 255, 0, &data, &len, nullptr), 0);
    std::string bytes(reinterpret_cast<char*>(data), len);
    std::free(data);
    return bytes;
}

// A JPEG with these segments (marker, bytes) after its start.
std::string jpeg_with(const std::vector<std::pair<int, std::string>>& segments) {
    // Each segment is 0xff, its marker byte, a two-byte big-endian length and the body. The length
    // counts its own two bytes, hence the +2: a 10-byte body gives 12, and be32(12).substr(2)
    // keeps the low two bytes 00 0c. The segments are inserted at offset 2, right after the JPEG
    // start marker.
    std::string file = encoded(PPM_FORMAT_JPEG), added;
    for (const auto& [marker, body] : segments)
        added += std::string{'\xff', static_cast<char>(marker)} + be32(static_cast<std::uint32_t>(body.size() + 2)).substr(2) + body;
    return file.insert(2, added);
}

// A PNG with these chunks (type, bytes) after its header chunk.
std::string png_with(const std::vector<std::pair<std::string, std::string>>& chunks, bool good_crc = true) {
    // Offset 33 is the 8-byte PNG signature plus the 25-byte header chunk (4 length, 4 type, 13
    // data, 4 CRC), so the added chunks follow it. Each CRC covers the type and the body, not the
    // length. When good_crc is false, the lowest bit is flipped so the checksum fails.
    std::string file = encoded(PPM_FORMAT_PNG), added;
    for (const auto& [type, body] : chunks) {
        const std::string typed = type + body;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        added += be32(static_cast<std::uint32_t>(body.size())) + typed + be32(good_crc ? crc : crc ^ 1);
    }
    return file.insert(33, added);
}

std::string compressed(const std::string& text) {
    // compressBound gives the worst-case size. compress2 at level 9 writes the actual size back
    // into len, and resize trims the string to it.
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(len);
    return out;
}

std::string icc(int seq, int count, const std::string& body) {
    // The 12-byte prefix includes its terminating NUL, which a plain literal would cut off. It is
    // followed by a sequence byte and a count byte. The cases treat sequences as numbered from 1
    // and drop a profile whose segment is numbered 0.
    return std::string("ICC_PROFILE\0", 12) + static_cast<char>(seq) + static_cast<char>(count) + body;
}

std::string xmp_piece(std::uint32_t whole, std::uint32_t offset, const std::string& body) {
    // The 35-byte prefix includes its NUL. Then come 32 bytes that a kept extended block starts
    // with, the whole length, this piece's offset and the body. The pieces (6, 3, "def") and (6,
    // 0, "abc") assemble to the 32 bytes followed by "abcdef".
    return std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'A') + be32(whole) + be32(offset) +
           body;
}

// The explicit length of 14 keeps the embedded NULs. The cases accept this structure as EXIF,
// while a body of 'X' bytes is dropped.
const std::string tiff("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);

std::string block(const unsigned char* bytes, size_t len) {
    // A null pointer becomes an empty string, so an absent block compares equal to an expected "".
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), len);
}

struct metadata_case {
    const char* name;
    std::string file;
    std::string icc, exif, xmp_extended, iptc;  // what is kept
    // Names of the left-out blocks, comma-separated as in "EXIF, ICC profile", or empty when
    // nothing was dropped.
    std::string dropped;
};

TEST(Metadata, BlocksArePutTogetherOrLeftOutAsMalformed) {
    // The raw IPTC case expects its hex text to yield these same 14 bytes, and the two-segment
    // Photoshop case splits them after byte 5.
    const std::string photoshop("8BIM\x04\x04\0\0\0\0\0\x01x\0", 14);
    const metadata_case cases[] = {
        {"profile in two segments, out of order", jpeg_with({{0xe2, icc(2, 2, "world")}, {0xe2, icc(1, 2, "hello ")}}),
         "hello world", "", "", "", ""},
        {"profile with a segment missing", jpeg_with({{0xe2, icc(1, 2, "hello")}}), "", "", "", "", "ICC profile"},
        {"profile segment repeated", jpeg_with({{0xe2, icc(1, 1, "a")}, {0xe2, icc(1, 1, "b")}}), "", "", "", "",
         "ICC profile"},
        {"profile counts disagree", jpeg_with({{0xe2, icc(1, 2, "a")}, {0xe2, icc(2, 3, "b")}}), "", "", "", "",
         "ICC profile"},
        {"profile segment numbered 0", jpeg_with({{0xe2, icc(0, 1, "a")}}), "", "", "", "", "ICC profile"},
        {"EXIF that is a TIFF structure", jpeg_with({{0xe1, std::string("Exif\0\0", 6) + tiff}}), "", tiff, "", "",
         ""},
        {"EXIF that is no TIFF structure, and a bad profile",
         jpeg_with({{0xe1, std::string("Exif\0\0XXXXXXXX", 14)}, {0xe2, icc(2, 1, "a")}}), "", "", "", "",
         "EXIF, ICC profile"},
        {"extended XMP in two pieces",
         jpeg_with({{0xe1, xmp_piece(6, 3, "def")}, {0xe1, xmp_piece(6, 0, "abc")}}), "", "",
         std::string(32, 'A') + "abcdef", "", ""},
        {"extended XMP past its length", jpeg_with({{0xe1, xmp_piece(6, 4, "def")}}), "", "", "", "",
         "extended XMP"},
        {"extended XMP with a piece missing", jpeg_with({{0xe1, xmp_piece(6, 0, "abc")}}), "", "", "", "",
         "extended XMP"},
        {"extended XMP longer than any block", jpeg_with({{0xe1, xmp_piece(0xffffffffu, 0, "abc")}}), "", "", "", "",
         "extended XMP"},
        {"Photoshop resources over two segments",
         jpeg_with({{0xed, std::string("Photoshop 3.0\0", 14) + photoshop.substr(0, 5)},
                    {0xed, std::string("Photoshop 3.0\0", 14) + photoshop.substr(5)}}),
         "", "", "", photoshop, ""},
        {"PNG profile", png_with({{"iCCP", std::string("p\0\0", 3) + compressed("a profile")}}), "a profile", "", "",
         "", ""},
        {"PNG profile inflating past the cap",
         png_with({{"iCCP", std::string("p\0\0", 3) + compressed(std::string(17 << 20, '\0'))}}), "", "", "", "",
         "ICC profile"},
        {"PNG profile without a name", png_with({{"iCCP", std::string("\0\0", 2) + compressed("x")}}), "", "", "",
         "", "ICC profile"},
        {"PNG EXIF after the image data too", png_with({{"eXIf", tiff}}), "", tiff, "", "", ""},
        {"PNG EXIF with a bad checksum", png_with({{"eXIf", tiff}}, false), "", "", "", "", "EXIF"},
        {"PNG raw IPTC profile",
         png_with({{"tEXt", std::string("Raw profile type iptc\0\nIPTC profile\n      14\n", 45) +
                                "3842494d040400000000\n000178 00\n"}}),
         "", "", "", photoshop, ""},
        {"PNG raw IPTC profile that lies about its length",
         png_with({{"tEXt", std::string("Raw profile type iptc\0\nIPTC profile\n     900\n3842494d\n", 54)}}), "",
         "", "", "", "IPTC"},
    };
    for (const metadata_case& c : cases) {
        ppm_metadata meta;
        pm_status status{};
        // Reading must succeed even when blocks are malformed, because a bad block is only left
        // out and named in dropped.
        ASSERT_EQ(ppm_try_readmetadata_memory(c.file.data(), c.file.size(), &meta, &status), 0) << c.name;
        EXPECT_EQ(block(meta.icc, meta.icc_len), c.icc) << c.name;
        EXPECT_EQ(block(meta.exif, meta.exif_len), c.exif) << c.name;
        EXPECT_EQ(block(meta.xmp_extended, meta.xmp_extended_len), c.xmp_extended) << c.name;
        EXPECT_EQ(block(meta.iptc, meta.iptc_len), c.iptc) << c.name;
        EXPECT_STREQ(meta.dropped, c.dropped.c_str()) << c.name;
        // Frees the blocks the reader allocated, once per case.
        ppm_metadata_free(&meta);
    }
}

// Written and read back: every block a format holds comes back byte for byte,
// a profile too large for one JPEG segment included; PPM keeps none.
TEST(Metadata, BlocksComeBackFromEveryFormatThatHoldsThem) {
    // At 150000 bytes, the profile is more than one JPEG segment's two-byte length field can hold.
    // The i * 7 % 251 pattern makes any lost, repeated or reordered chunk show up in the
    // comparison.
    std::string profile(150000, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i * 7 % 251);
    std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", extended = std::string(32, 'B') + "<rdf/>";
    std::string iptc("8BIM\x04\x04\0\0\0\0\0\x01x\0", 14);
    std::string exif = tiff;
    // Every pointer borrows a local string's buffer, and meta is never passed to
    // ppm_metadata_free.
    ppm_metadata meta{};
    meta.exif = reinterpret_cast<unsigned char*>(exif.data());
    meta.exif_len = exif.size();
    meta.xmp = reinterpret_cast<unsigned char*>(xmp.data());
    meta.xmp_len = xmp.size();
    meta.xmp_extended = reinterpret_cast<unsigned char*>(extended.data());
    meta.xmp_extended_len = extended.size();
    meta.icc = reinterpret_cast<unsigned char*>(profile.data());
    meta.icc_len = profile.size();
    meta.iptc = reinterpret_cast<unsigned char*>(iptc.data());
    meta.iptc_len = iptc.size();
    // The pixel contents do not matter here; only the metadata is compared.
    ppm_image* image = ppm_image_new(3, 2, 255);
    struct expected {
        const char* name;
        bool extended, iptc;
    };
    // The table records which optional blocks each format carries back: JPEG holds both extended
    // XMP and IPTC, PNG only IPTC, and WebP neither. PPM is handled separately and keeps none.
    for (const expected& e : {expected{"out.jpg", true, true}, {"out.png", false, true}, {"out.webp", false, false},
                              {"out.ppm", false, false}}) {
        // The four writes differ only in the file name's suffix.
        const std::string path = temp_path(std::string("-") + e.name);
        pm_status status{};
        ASSERT_EQ(ppm_try_writeimagefile_metadata(path.c_str(), image, 0, &meta, &status), 0) << status.message;
        const std::string bytes = read_file(path);
        // The file is removed before the checks, so a failing assertion does not leave it behind.
        std::remove(path.c_str());
        ppm_metadata back;
        ASSERT_EQ(ppm_try_readmetadata_memory(bytes.data(), bytes.size(), &back, nullptr), 0);
        // For PPM, even the profile, EXIF and XMP come back empty.
        const bool ppm = std::strcmp(e.name, "out.ppm") == 0;
        EXPECT_EQ(block(back.icc, back.icc_len), ppm ? "" : profile) << e.name;
        EXPECT_EQ(block(back.exif, back.exif_len), ppm ? "" : exif) << e.name;
        EXPECT_EQ(block(back.xmp, back.xmp_len), ppm ? "" : xmp) << e.name;
        EXPECT_EQ(block(back.xmp_extended, back.xmp_extended_len), e.extended ? extended : "") << e.name;
        EXPECT_EQ(block(back.iptc, back.iptc_len), e.iptc ? iptc : "") << e.name;
        EXPECT_STREQ(back.dropped, "") << e.name;
        // Kept as chosen: the profile alone.
        ppm_metadata_keep(&back, PPM_METADATA_ICC);
        EXPECT_TRUE(back.exif == nullptr && back.xmp == nullptr && back.xmp_extended == nullptr && back.iptc == nullptr);
        ppm_metadata_free(&back);
        // After freeing, the struct's pointers are null, so the same check holds for the profile
        // too.
        EXPECT_EQ(back.icc, nullptr);
    }
    ppm_image_free(image);
}

}  // namespace
