// Internal: the metadata an image file carries besides its pixels, as raw
// blocks that go from one container to another unchanged: the EXIF TIFF
// structure, the XMP packet (and JPEG's extended XMP), the ICC profile and the
// Photoshop resources that hold IPTC. Each codec finds them in its own
// container (a reader) and writes them into what it makes (its encoder); no
// block is interpreted here. Reading is bounded: a block is at most
// metadata_block_max bytes, and one that is malformed or too large is left
// out and named in `dropped`, never trusted.
#pragma once

#include <cstddef>
#include <string>

struct file_metadata {
    std::string exif;          // TIFF bytes, from "II*\0" or "MM\0*"
    std::string xmp;           // the XMP packet, UTF-8
    std::string xmp_extended;  // JPEG's extended XMP, whole; its GUID first (32 hex digits)
    std::string icc;           // the ICC profile
    std::string iptc;          // Photoshop image resources ("8BIM" blocks), IPTC among them
    std::string dropped;       // what was left out as malformed: "EXIF, ICC profile", or empty
    bool empty() const { return exif.empty() && xmp.empty() && xmp_extended.empty() && icc.empty() && iptc.empty(); }
};

// No block of metadata is held above this size: the largest ICC profiles in
// use (device links, large lookup tables) stay well below it, and EXIF and
// XMP are far smaller; a file that claims more is hostile or broken.
constexpr std::size_t metadata_block_max = std::size_t{16} << 20;

// Notes `what` ("EXIF") as left out, once.
void metadata_dropped(file_metadata& meta, const char* what);

// Sets `block` to `bytes` when they are within the cap, else notes `what` as
// left out: false then.
bool metadata_take(file_metadata& meta, std::string& block, const unsigned char* bytes, std::size_t len,
                   const char* what);

// Whether `bytes` begin a TIFF structure, as EXIF is.
bool is_tiff(const unsigned char* bytes, std::size_t len);

// The XMP packet to write where there is no size limit (PNG, WebP): JPEG's
// extended XMP merged back into the main packet, whose note pointing at it
// goes; the main packet alone when either cannot be read as RDF.
std::string xmp_merged(const file_metadata& meta);

// A metadata reader: the blocks of the whole file at `data`, whose signature
// is its format's; any bytes after it may be hostile.
using metadata_reader = void (*)(const unsigned char* data, std::size_t len, file_metadata& meta);

// The metadata of the whole file at `data`, by the format its first bytes
// show; none for PNM.
void read_metadata(const unsigned char* data, std::size_t len, file_metadata& meta);

// The public form (ppmfile.h): ours copied into blocks from malloc, all of
// them or none; and a copy of the caller's (null: none).
struct ppm_metadata;
void metadata_to_public(const file_metadata& meta, ppm_metadata* out);
file_metadata metadata_of_public(const ppm_metadata* meta);
