// Metadata blocks (metadata.h): the bounds every codec's reader keeps, and the
// public form of the blocks (ppmfile.h), copied to and from ours at the
// boundary so that a failure half way leaves the caller's blocks whole.

#include "files/metadata.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/failure.h"
#include "files/file_formats.h"
#include "ppmfile.h"

// Notes `what` only if it is not already a whole entry. An entry starts the string or follows a
// space, and ends the string or is followed by a comma. With "EXIF, ICC profile", "EXIF" is found
// and nothing changes. "ICC" is followed by a space, so it is appended, giving "EXIF, ICC profile,
// ICC".
void metadata_dropped(file_metadata& meta, const char* what) {
    const std::string name = what;
    // After each partial match the search goes on past it, so a later whole entry can still be
    // found.
    for (std::size_t at = 0; (at = meta.dropped.find(name, at)) != std::string::npos; at += name.size())
        if ((at == 0 || meta.dropped[at - 1] == ' ') &&
            (at + name.size() == meta.dropped.size() || meta.dropped[at + name.size()] == ','))
            return;
    meta.dropped += (meta.dropped.empty() ? "" : ", ") + name;
}

bool metadata_take(file_metadata& meta, std::string& block, const unsigned char* bytes, std::size_t len,
                   const char* what) {
    // Over the cap, `block` is left untouched and only the name is noted.
    if (len > metadata_block_max) {
        metadata_dropped(meta, what);
        return false;
    }
    block.assign(reinterpret_cast<const char*>(bytes), len);
    return true;
}

bool is_tiff(const unsigned char* bytes, std::size_t len) {
    // Only four bytes are compared, but eight are required so that the first IFD's offset at bytes
    // 4 to 7 can be read, as orientation_at does.
    return len >= 8 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0);
}

// The extended packet's descriptions go before the main packet's end of RDF;
// the note naming the extension's GUID, an attribute or an element, is
// removed so that no reader looks for a part that is not there.
std::string xmp_merged(const file_metadata& meta) {
    // The first 32 bytes of the extended packet are its GUID, so with nothing after them there is
    // nothing to merge.
    constexpr std::size_t guid_digits = 32;
    if (meta.xmp_extended.size() <= guid_digits)
        return meta.xmp;
    const std::string_view ext = std::string_view(meta.xmp_extended).substr(guid_digits);
    const std::size_t open = ext.find("<rdf:RDF");
    // `body` is the '>' that ends the extension's rdf:RDF start tag. What lies between it and the
    // last "</rdf:RDF>" is the part that is moved.
    const std::size_t body = open == std::string_view::npos ? open : ext.find('>', open);
    const std::size_t close = ext.rfind("</rdf:RDF>");
    const std::size_t end = meta.xmp.rfind("</rdf:RDF>");
    if (body == std::string_view::npos || close == std::string_view::npos || close < body ||
        end == std::string::npos)
        return meta.xmp;
    // Main "<x><rdf:RDF>A</rdf:RDF></x>" with extension GUID+"<rdf:RDF ...>B</rdf:RDF>" gives
    // "<x><rdf:RDF>AB</rdf:RDF></x>".
    std::string merged = meta.xmp.substr(0, end);
    merged.append(ext.substr(body + 1, close - body - 1));
    merged.append(meta.xmp, end, std::string::npos);
    const std::string note = "xmpNote:HasExtendedXMP";
    const std::size_t at = merged.find(note);
    // Only a note before `end` is removed, that is one in the main packet's text, not in the
    // copied descriptions.
    if (at == std::string::npos || at >= end)
        return merged;
    // Element form: the text from '<' to the end of the closing tag is erased. That tag is
    // note.size() + 3 bytes long, for "</" and ">".
    if (at > 0 && merged[at - 1] == '<') {
        const std::size_t stop = merged.find("</" + note + ">", at);
        if (stop != std::string::npos)
            merged.erase(at - 1, stop + note.size() + 3 - (at - 1));
    } else if (at > 0 && std::isspace(static_cast<unsigned char>(merged[at - 1]))) {
        const std::size_t eq = at + note.size();
        const char quote = eq + 1 < merged.size() && merged[eq] == '=' ? merged[eq + 1] : 0;
        const std::size_t stop = quote == '"' || quote == '\'' ? merged.find(quote, eq + 2) : std::string::npos;
        if (stop != std::string::npos)
            merged.erase(at - 1, stop + 1 - (at - 1));
    }
    return merged;
}

void read_metadata(const unsigned char* data, std::size_t len, file_metadata& meta) {
    // Null data, an unknown signature or a format without a reader leave `meta` as it was.
    const file_format* format = data != nullptr ? sniff(data, len) : nullptr;
    if (format != nullptr && format->read_metadata != nullptr)
        format->read_metadata(data, len, meta);
}

namespace {

// Ties each of our strings to the public pointer and length it is copied to, and to the flag that
// keeps it. xmp and xmp_extended share PPM_METADATA_XMP, so they are kept or freed together.
struct public_block {
    std::string file_metadata::*ours;
    unsigned char* ppm_metadata::*bytes;
    std::size_t ppm_metadata::*len;
    int which;
};

const public_block blocks[] = {
    {&file_metadata::exif, &ppm_metadata::exif, &ppm_metadata::exif_len, PPM_METADATA_EXIF},
    {&file_metadata::xmp, &ppm_metadata::xmp, &ppm_metadata::xmp_len, PPM_METADATA_XMP},
    {&file_metadata::xmp_extended, &ppm_metadata::xmp_extended, &ppm_metadata::xmp_extended_len, PPM_METADATA_XMP},
    {&file_metadata::icc, &ppm_metadata::icc, &ppm_metadata::icc_len, PPM_METADATA_ICC},
    {&file_metadata::iptc, &ppm_metadata::iptc, &ppm_metadata::iptc_len, PPM_METADATA_IPTC},
};

}  // namespace

void metadata_to_public(const file_metadata& meta, ppm_metadata* out) {
    // The blocks are built in `made` and `out` is written only at the end. On a throw, the blocks
    // already allocated are freed and `out` is left untouched.
    ppm_metadata made{};
    try {
        for (const public_block& b : blocks) {
            const std::string& block = meta.*b.ours;
            // An empty block stays null with length 0, so malloc is never asked for zero bytes.
            if (block.empty())
                continue;
            auto* copy = static_cast<unsigned char*>(std::malloc(block.size()));
            if (copy == nullptr)
                throw std::bad_alloc();
            std::memcpy(copy, block.data(), block.size());
            made.*b.bytes = copy;
            made.*b.len = block.size();
        }
    } catch (...) {
        ppm_metadata_free(&made);
        throw;
    }
    // snprintf cuts `dropped` to the public array's size and always ends it with a zero.
    std::snprintf(made.dropped, sizeof made.dropped, "%s", meta.dropped.c_str());
    *out = made;
}

file_metadata metadata_of_public(const ppm_metadata* meta) {
    file_metadata ours;
    if (meta == nullptr)
        return ours;
    for (const public_block& b : blocks)
        if (meta->*b.bytes != nullptr)
            (ours.*b.ours).assign(reinterpret_cast<const char*>(meta->*b.bytes), meta->*b.len);
    return ours;
}

// `meta` is cleared before anything can fail, so a failure leaves it holding no blocks.
int ppm_try_readmetadata_memory(const void* data, size_t len, ppm_metadata* meta, pm_status* status) {
    *meta = ppm_metadata{};
    return lumarix_try(status, [&] {
        file_metadata ours;
        read_metadata(static_cast<const unsigned char*>(data), len, ours);
        metadata_to_public(ours, meta);
    });
}

// `which` is a mask of PPM_METADATA_ flags, and every block whose flag is absent is freed and
// reset. With PPM_METADATA_EXIF, xmp, xmp_extended, icc and iptc go.
void ppm_metadata_keep(ppm_metadata* meta, int which) {
    for (const public_block& b : blocks)
        if ((which & b.which) == 0) {
            std::free(meta->*b.bytes);
            meta->*b.bytes = nullptr;
            meta->*b.len = 0;
        }
}

void ppm_metadata_free(ppm_metadata* meta) {
    if (meta == nullptr)
        return;
    // A mask of 0 frees every block.
    ppm_metadata_keep(meta, 0);
    meta->dropped[0] = '\0';
}

namespace {

// Where IFD0's orientation value (a SHORT) stands in the EXIF TIFF bytes, or
// 0 when there is none. Only IFD0's entries are looked at, each within the
// block: no offset is followed further, so no loop can hold the walk.
std::size_t orientation_at(const unsigned char* tiff, std::size_t len) {
    // is_tiff ensures len >= 8, so u32(4) stays inside the block and len - 2 cannot wrap.
    if (tiff == nullptr || !is_tiff(tiff, len))
        return 0;
    const bool big = tiff[0] == 'M';
    auto u16 = [&](std::size_t at) { return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at]; };
    auto u32 = [&](std::size_t at) {
        // A 32-bit value is built from two 16-bit halves in the file's order. Little-endian bytes
        // 08 00 00 00 give u16(6) = 0 as the high half and u16(4) = 8 as the low, so 8.
        return static_cast<std::size_t>(u16(big ? at : at + 2)) << 16 | static_cast<std::size_t>(u16(big ? at + 2 : at));
    };
    const std::size_t ifd = u32(4);
    if (ifd > len - 2)
        return 0;
    const std::size_t entries = static_cast<std::size_t>(u16(ifd));
    // The walk stops at the declared count or at the number of whole 12-byte entries that fit,
    // whichever is fewer. With len 30 and ifd 8, (30 - 8 - 2) / 12 allows one entry.
    for (std::size_t i = 0; i < entries && (len - ifd - 2) / 12 > i; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        // Tag 0x0112, type 3 (SHORT), count 1. The value is in the first two bytes of the entry's
        // value field. Since at + 8 is at least 18, 0 can mean "none".
        if (u16(at) == 0x0112 && u16(at + 2) == 3 && u32(at + 4) == 1)
            return at + 8;
    }
    return 0;
}

}  // namespace

int ppm_metadata_orientation(const ppm_metadata* meta) {
    if (meta == nullptr)
        return 1;
    const std::size_t at = orientation_at(meta->exif, meta->exif_len);
    if (at == 0)
        return 1;
    const int value = meta->exif[0] == 'M' ? meta->exif[at] << 8 | meta->exif[at + 1]
                                           : meta->exif[at + 1] << 8 | meta->exif[at];
    // A stored value outside 1 to 8 reads as 1, as does a missing one.
    return value >= 1 && value <= 8 ? value : 1;
}

void ppm_metadata_set_orientation(ppm_metadata* meta, int orientation) {
    // Only an existing entry is rewritten, in the caller's EXIF bytes. An orientation outside 1 to
    // 8 changes nothing.
    const std::size_t at = meta == nullptr ? 0 : orientation_at(meta->exif, meta->exif_len);
    if (at == 0 || orientation < 1 || orientation > 8)
        return;
    const bool big = meta->exif[0] == 'M';
    // The high byte is zeroed and the value goes in the low byte, whose place depends on the byte
    // order.
    meta->exif[at + (big ? 0 : 1)] = 0;
    meta->exif[at + (big ? 1 : 0)] = static_cast<unsigned char>(orientation);
}

int ppm_file_holds_metadata(const char* name) {
    // "png:-" and the like name standard output in a format that holds them too.
    const file_format* format = name == nullptr ? nullptr : format_for_standard_output(name);
    if (format == nullptr && name != nullptr)
        format = format_by_ending(name);
    if (format == nullptr || format->read_metadata == nullptr)
        return 0;
    // WebP gets EXIF, XMP and ICC but not IPTC. Every other format with a reader gets all of them,
    // and a format without a reader gets 0.
    return format->id == PPM_FORMAT_WEBP ? PPM_METADATA_EXIF | PPM_METADATA_XMP | PPM_METADATA_ICC
                                         : PPM_METADATA_ALL;
}
