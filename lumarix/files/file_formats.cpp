// The image file formats (file_formats.h): one row each. The codecs are the
// *_codec.cpp files beside this one; PPM is written by the PNM layer and read
// whenever no other format's first bytes match, so that a PNM reader's own
// messages explain a broken PNM file.

#include "files/file_formats.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "files/codec_module.h"
#include "pnm/pnm.h"
#include "ppmfile.h"

namespace {

// The animation writers, through the codecs' calls (codec_module.h).
const animation_writer webp_writer = {begin_webp_animation, add_webp_frame, end_webp_animation,
                                      release_webp_animation};
const animation_writer gif_writer = {begin_gif, add_gif_frame, end_gif, release_gif_writer};

// PNM has no place for metadata.
void encode_ppm(const image_view& image, int, const file_metadata&, FILE* out) { pnm_write(out, image, false); }

using namespace std::string_view_literals;

// Row order matters: sniff and format_by_ending return the first row that matches, and ending_list
// gives the endings in this order. Fields go by position in file_format, and missing trailing
// fields keep their defaults. PPM has no signature, so sniff never returns it; Y4M has no ending,
// so no file name selects it. Only PNG and JPEG set writes_grey.
const file_format formats[] = {
    {PPM_FORMAT_PNG, "PNG", {"\x89PNG\r\n\x1a\n"sv}, {".png"}, decode_png, encode_png, nullptr, nullptr,
     read_png_metadata, frame_png, nullptr, nullptr, nullptr, nullptr, true},
    {PPM_FORMAT_JPEG, "JPEG", {"\xff\xd8\xff"sv}, {".jpg", ".jpeg"}, decode_jpeg, nullptr, encode_jpeg, nullptr,
     read_jpeg_metadata, frame_jpeg, patch_jpeg, nullptr, nullptr, nullptr, true},
    {PPM_FORMAT_WEBP, "WebP", {"RIFF????WEBP"sv}, {".webp"}, decode_webp, nullptr, encode_webp, nullptr,
     read_webp_metadata, frame_webp, nullptr, read_webp_animation, read_webp_frame, &webp_writer},
    {PPM_FORMAT_GIF, "GIF", {"GIF87a"sv, "GIF89a"sv}, {".gif"}, decode_gif, encode_gif, nullptr, nullptr, nullptr,
     frame_gif, nullptr, read_gif_animation, read_gif_frame, &gif_writer},
    {PPM_FORMAT_PPM, "PPM", {}, {".ppm", ".pnm"}, nullptr, encode_ppm, nullptr, nullptr, nullptr},
    // Read from a stream a frame at a time (read_y4m_frame), never whole.
    {PPM_FORMAT_Y4M, "YUV4MPEG2", {"YUV4MPEG2 "sv}, {}, nullptr, nullptr, nullptr, nullptr},
    // Formats we only name, so that a message can say what a file is.
    {0, "TIFF", {"II*\0"sv, "MM\0*"sv}, {}, nullptr, nullptr, nullptr, "tif", nullptr},
    {0, "BMP", {"BM"sv}, {}, nullptr, nullptr, nullptr, "bmp", nullptr},
    {0, "gzip", {"\x1f\x8b"sv}, {}, nullptr, nullptr, nullptr, "gz", nullptr},
};

bool starts_with(const unsigned char* data, std::size_t len, std::string_view signature) {
    if (signature.empty() || len < signature.size())
        return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (signature[i] != '?' && static_cast<unsigned char>(signature[i]) != data[i])
            return false;
    return true;
}

// The name must be strictly longer than the ending, so ".png" alone matches nothing. Only the name
// is lowered, so endings must be written in lower case.
bool ends_with_nocase(std::string_view name, std::string_view end) {
    if (name.size() <= end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

}  // namespace

// The first matching row wins; a null result sends the caller to the PNM reader.
const file_format* sniff(const unsigned char* data, std::size_t len) {
    for (const file_format& f : formats)
        for (std::string_view s : f.signatures)
            if (starts_with(data, len, s))
                return &f;
    return nullptr;
}

// This counts only rows with a decoder, so a stream beginning like TIFF, BMP or gzip is not taken
// as coded here.
bool may_be_coded(int first_byte) {
    for (const file_format& f : formats)
        for (std::string_view s : f.signatures)
            if (f.decode != nullptr && !s.empty() && static_cast<unsigned char>(s[0]) == first_byte)
                return true;
    return false;
}

const file_format* format_by_ending(std::string_view name) {
    for (const file_format& f : formats)
        for (const char* e : f.endings)
            if (e != nullptr && ends_with_nocase(name, e) && name[name.size() - std::strlen(e) - 1] != '/')
                return &f;
    return nullptr;
}

const file_format* format_for_standard_output(std::string_view name) {
    // For example, "PNG:-" gives the word "PNG"; its size plus one equals strlen(".png"), and
    // "-.PNG" ends in ".png" without regard to case. The "-" prefix exists because
    // ends_with_nocase needs the name to be longer than the ending.
    if (!name.ends_with(":-"))
        return nullptr;
    const std::string_view word = name.substr(0, name.size() - 2);
    for (const file_format& f : formats)
        for (const char* e : f.endings)
            if (e != nullptr && word.size() + 1 == std::strlen(e) && ends_with_nocase("-." + std::string(word), e))
                return &f;
    return nullptr;
}

const file_format* format_by_id(int id) {
    // Id 0 never matches, so the rows that only name a format are never returned.
    for (const file_format& f : formats)
        if (id != 0 && f.id == id)
            return &f;
    return nullptr;
}

namespace {

// "a, b, c or d".
template <class Each>
std::string listed(Each&& each) {
    std::vector<std::string> items;
    each([&](const char* item) { items.emplace_back(item); });
    std::string text;
    // With three items, the separators are "", ", " and " or ", giving "a, b or c". One item
    // stands alone, and no items give an empty string.
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

}  // namespace

std::string ending_list(bool for_standard_output) {
    return listed([&](auto add) {
        for (const file_format& f : formats)
            for (const char* e : f.endings)
                if (e != nullptr)
                    add(for_standard_output ? (std::string(e + 1) + ":-").c_str() : e);
    });
}

void fail_unreadable(const unsigned char* bytes, std::size_t len, const std::string& name) {
    // Only rows with example_ending, the ones that are named but not read, are checked here.
    for (const file_format& f : formats) {
        if (f.example_ending == nullptr || (!starts_with(bytes, len, f.signatures[0]) && !starts_with(bytes, len, f.signatures[1])))
            continue;
        const std::size_t slash = name.rfind('/');
        const std::size_t dot = name.rfind('.');
        // The stem drops the extension only when the dot comes after the last slash's next
        // character. So "scan.tif" gives "scan", while ".hidden" and "dir/.hidden" stay whole.
        const std::string stem =
            dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1) ? name.substr(0, dot)
                                                                                                     : name;
        // A name too long to show whole gets the example with a made-up name.
        const bool unnamed = name.empty() || lumarix_short_name(name) != name;
        // For example, "scan.tif" gives "convert scan.tif scan.ppm", and standard input gives
        // "convert - ppm:-".
        const std::string example = name == "standard input" ? "convert - ppm:-"
                                    : unnamed               ? std::string("convert image.") + f.example_ending + " image.ppm"
                                                            : "convert " + name + " " + stem + ".ppm";
        // A gzip file gets a decompression hint instead of a convert example.
        if (std::strcmp(f.name, "gzip") == 0)
            lumarix_fail("not a PNM image (it looks gzip-compressed; decompress it first, e.g. gzip -dc %s)",
                         unnamed || name == "standard input" ? "image.gz" : name.c_str());
        lumarix_fail("not a PNM image (it looks like %s; convert it first, e.g. %s)", f.name, example.c_str());
    }
    // This lists the PNM kinds and then every row with a decoder: "PPM, PGM, PBM, PAM, PNG, JPEG,
    // WebP or GIF".
    const std::string read = listed([](auto add) {
        for (const char* pnm : {"PPM", "PGM", "PBM", "PAM"})
            add(pnm);
        for (const file_format& f : formats)
            if (f.decode != nullptr)
                add(f.name);
    });
    lumarix_fail("bad magic number: not a %s image", read.c_str());
}
