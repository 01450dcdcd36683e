// JPEG: read and written through libjpeg's own API. Reading: the header is checked against our limits first,
// then the image is decoded with the library's accurate defaults, straight into the image. Grey images are
// promoted to RGB; CMYK and YCCK ones are decoded to CMYK and converted as Adobe's inverted CMYK, which is what
// such files hold. The EXIF orientation is not applied: rows are as stored. Every warning of the decoder is
// judged where it is raised (TurboJPEG keeps only the first, so an early harmless one hid a later lost tail):
// one that means lost or corrupt image data refuses the file (a file that ends before its image does, as
// "premature end of file"); one about the header alone is let pass, as other tools do. Progressive files are
// limited in scans, so that a hostile one cannot run for minutes. Writing: baseline, 8-bit; below quality 90 the
// colour is subsampled 2x2, from 90 up it is kept whole, as coloured text needs (a view marked grey is written
// as one grey component, at the same quality); a restart marker ends each row
// of MCUs (a few bytes a row), so that a later caption on the file can copy every other row's bytes as they are
// (jpeg_patch.cpp, which writes a JPEG read from a file by patching it). Metadata (read_jpeg_metadata, and the
// encoder's segments): EXIF and XMP in APP1, extended XMP over several APP1 segments, the ICC profile over as
// many APP2 segments as it needs, Photoshop resources (IPTC) in APP13.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"
#include "files/jpeg_p.h"
#include "image/image_memory.h"

namespace {

// A decoder and what stopped it. libjpeg reports errors and warnings through
// calls that must not return into it on failure; they jump back to the call
// into libjpeg, which is made by a function with nothing to destroy, and the
// reason is raised from there as our failure.
struct jpeg_reader {
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    std::jmp_buf stop;
    bool short_file;
    char reason[JMSG_LENGTH_MAX];
};

// Most scans a progressive file may have.
constexpr int most_scans = 500;
// Most work (scans x blocks of the frame) a file may ask for whatever its
// length: the largest image, three full components, through 16 scans (libjpeg
// writes 10). Beyond it, max_expansion blocks of work a byte of the file.
constexpr std::uint64_t most_scan_work = large_image_pixels / 64 * 3 * 16;

jpeg_reader& reader_of(j_common_ptr decoder) {
    return *reinterpret_cast<jpeg_reader*>(reinterpret_cast<char*>(decoder) - offsetof(jpeg_reader, decoder));
}

[[noreturn]] void stop_reading(j_common_ptr decoder, bool short_file) {
    jpeg_reader& reader = reader_of(decoder);
    reader.short_file = short_file;
    decoder->err->format_message(decoder, reader.reason);
    std::longjmp(reader.stop, 1);
}

void error_exit(j_common_ptr decoder) { stop_reading(decoder, false); }

// libjpeg's warnings (its JWRN_ codes), judged one by one wherever they stand.
// Refused, as lost or corrupt image data: the file or a segment ending early
// (JWRN_JPEG_EOF, JWRN_HIT_MARKER), bad Huffman or arithmetic codes
// (JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE), a lost restart marker
// (JWRN_MUST_RESYNC), and any code this list does not name. Let pass, as the
// pixels stay whole: bytes between segments (JWRN_EXTRANEOUS_DATA), an unknown
// JFIF version (JWRN_JFIF_MAJOR), Adobe colour transform (JWRN_ADOBE_XFORM) or
// ICC marker (JWRN_BOGUS_ICC), odd scan parameters in a sequential file
// (JWRN_NOT_SEQUENTIAL) and an odd progression (JWRN_BOGUS_PROGRESSION), which
// libjpeg decodes all the same. Trace messages (levels 0 and up) are not
// warnings.
void emit_message(j_common_ptr decoder, int level) {
    if (level >= 0)
        return;
    switch (decoder->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return;
    case JWRN_JPEG_EOF:
        stop_reading(decoder, true);
    default:
        stop_reading(decoder, false);
    }
}

// Called at each pass; stops a progressive file at its 501st scan.
void count_scans(j_common_ptr decoder) {
    auto* d = reinterpret_cast<j_decompress_ptr>(decoder);
    if (d->input_scan_number > most_scans) {
        jpeg_reader& reader = reader_of(decoder);
        reader.short_file = false;
        std::snprintf(reader.reason, sizeof reader.reason, "Progressive JPEG image has more than %d scans",
                      most_scans);
        std::longjmp(reader.stop, 1);
    }
}

// Reads the header of the file at `data`: false when libjpeg stopped.
bool read_header(jpeg_reader& reader, const unsigned char* data, std::size_t len) {
    if (setjmp(reader.stop) != 0)
        return false;
    jpeg_mem_src(&reader.decoder, data, static_cast<unsigned long>(len));
    jpeg_read_header(&reader.decoder, TRUE);
    return true;
}

// Decodes every row into `into`, `pitch` bytes apart, as RGB or CMYK: false
// when libjpeg stopped.
bool read_rows(jpeg_reader& reader, unsigned char* into, std::size_t pitch, bool cmyk) {
    if (setjmp(reader.stop) != 0)
        return false;
    j_decompress_ptr d = &reader.decoder;
    d->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    jpeg_start_decompress(d);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = into + d->output_scanline * pitch;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return true;
}

// Walks a JPEG's markers from `at` (past SOI): segments are skipped by their
// lengths, a scan's coded data to the next marker that is neither a stuffed
// byte nor a restart. `byte(i)` is the file's byte i, or -1 past its end;
// `scan()` is called at each SOS and returns false to stop. Returns the
// offset just past EOI, or where the bytes or the walk ended.
template <class Byte, class Scan>
std::size_t walk_markers(Byte&& byte, Scan&& scan) {
    std::size_t at = 2;
    for (;;) {
        const int b = byte(at);
        if (b < 0)
            return at;
        if (b != 0xff) {
            ++at;  // bytes between segments, which libjpeg skips too
            continue;
        }
        const int marker = byte(at + 1);
        if (marker < 0)
            return at + 1;
        if (marker == 0xff) {  // fill
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xd9)  // EOI
            return at;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8) || marker == 0x00)
            continue;
        const int high = byte(at), low = byte(at + 1);
        if (high < 0 || low < 0)
            return at;
        at += static_cast<std::size_t>(high << 8 | low);
        if (marker != 0xda)
            continue;
        if (!scan())
            return at;
        // Coded data: 0xff is followed by 0 (a stuffed byte) or a restart inside it.
        for (;;) {
            const int c = byte(at);
            if (c < 0)
                return at;
            if (c != 0xff) {
                ++at;
                continue;
            }
            const int next = byte(at + 1);
            if (next < 0)
                return at + 1;
            if (next != 0 && !(next >= 0xd0 && next <= 0xd7))
                break;
            at += 2;
        }
    }
}

// The scans of the file, counted in its bytes (to one past the most allowed):
// cheap, and done before any decoding.
int count_sos(const unsigned char* data, std::size_t len) {
    int scans = 0;
    walk_markers([&](std::size_t i) { return i < len ? int{data[i]} : -1; }, [&] { return ++scans <= most_scans; });
    return scans;
}

// The blocks of the frame, each component's padded as libjpeg stores them.
std::uint64_t frame_blocks(const jpeg_decompress_struct& d) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        const std::uint64_t w = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor;
        const std::uint64_t h = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor;
        blocks += w * comp.h_samp_factor * h * comp.v_samp_factor;
    }
    return blocks;
}

// Refuses a file whose scans would cost more work than its length allows,
// before any of it is done.
void check_scans(const jpeg_decompress_struct& d, const unsigned char* data, std::size_t len) {
    const int scans = count_sos(data, len);
    if (scans > most_scans)
        lumarix_fail("bad JPEG file: Progressive JPEG image has more than %d scans", most_scans);
    const std::uint64_t work = frame_blocks(d) * static_cast<std::uint64_t>(scans);
    if (work > most_scan_work && work / max_expansion > len)
        lumarix_fail("image too large: %u x %u pixels in %d scans, declared by %zu bytes", d.image_width,
                     d.image_height, scans, len);
}

[[noreturn]] void failed(const jpeg_reader& reader) {
    if (reader.decoder.err->msg_code == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (reader.short_file)
        lumarix_fail("premature end of file");
    lumarix_fail("bad JPEG file: %s", reader.reason);
}

// Inverted CMYK (255 is no ink) to RGB: red = C * K / 255, rounded.
void cmyk_to_rgb(const unsigned char* in, unsigned char* out, std::size_t cols) {
    for (std::size_t x = 0; x < cols; ++x) {
        const unsigned k = in[4 * x + 3];
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = static_cast<unsigned char>((in[4 * x + c] * k + 127) / 255);
    }
}

void release_block(void* block) { compact_free(static_cast<compact_image*>(block)); }

// ---- Metadata segments ----

// The signatures that begin the segments metadata is kept in.
constexpr std::string_view exif_id{"Exif\0\0", 6};
constexpr std::string_view xmp_id{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view xmp_extension_id{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view icc_id{"ICC_PROFILE\0", 12};
constexpr std::string_view photoshop_id{"Photoshop 3.0\0", 14};
constexpr std::size_t segment_max = 65533;  // a segment's bytes after its length field
constexpr std::size_t guid_len = 32;        // extended XMP's GUID, hex digits

bool begins(const unsigned char* p, std::size_t n, std::string_view id) {
    return n >= id.size() && std::memcmp(p, id.data(), id.size()) == 0;
}

std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Extended XMP arrives in pieces, each with the GUID, the whole length and
// its offset; the pieces of the first GUID seen are put together, and the
// packet is kept only when they cover it exactly.
struct extended_xmp {
    std::string guid, bytes;
    std::size_t covered = 0;
    bool bad = false;
    void add(const unsigned char* p, std::size_t n) {
        if (n < guid_len + 8) {
            bad = true;
            return;
        }
        const std::string id(reinterpret_cast<const char*>(p), guid_len);
        const std::uint32_t whole = big32(p + guid_len), offset = big32(p + guid_len + 4);
        if (guid.empty()) {
            if (whole == 0 || whole > metadata_block_max) {
                bad = true;
                return;
            }
            guid = id;
            bytes.assign(whole, '\0');
        }
        if (id != guid)
            return;
        n -= guid_len + 8;
        if (whole != bytes.size() || offset > bytes.size() || n > bytes.size() - offset) {
            bad = true;
            return;
        }
        std::memcpy(bytes.data() + offset, p + guid_len + 8, n);
        covered += n;
    }
};

// The profile's pieces, numbered from 1 of a count every piece repeats.
struct icc_pieces {
    std::vector<std::string> parts;
    std::size_t total = 0;
    bool bad = false;
    void add(const unsigned char* p, std::size_t n) {
        if (n < 2 || p[0] == 0 || p[0] > p[1] || (!parts.empty() && parts.size() != p[1])) {
            bad = true;
            return;
        }
        parts.resize(p[1]);
        std::string& part = parts[p[0] - 1];
        total += n - 2;
        if (!part.empty() || total > metadata_block_max) {
            bad = true;
            return;
        }
        part.assign(reinterpret_cast<const char*>(p + 2), n - 2);
    }
};

}  // namespace

void read_jpeg_metadata(const unsigned char* data, std::size_t len, file_metadata& meta) {
    extended_xmp extended;
    icc_pieces icc;
    bool exif_seen = false, xmp_seen = false;
    // The segments before the first scan, where metadata is; fill bytes and
    // markers without a length are stepped over.
    for (std::size_t at = 2; len - at >= 4 && data[at] == 0xff;) {
        const unsigned marker = data[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            break;
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || length - 2 > len - at - 4)
            break;
        const unsigned char* p = data + at + 4;
        const std::size_t n = length - 2;
        if (marker == 0xe1 && begins(p, n, exif_id) && !exif_seen) {
            exif_seen = true;
            if (is_tiff(p + exif_id.size(), n - exif_id.size()))
                metadata_take(meta, meta.exif, p + exif_id.size(), n - exif_id.size(), "EXIF");
            else
                metadata_dropped(meta, "EXIF");
        } else if (marker == 0xe1 && begins(p, n, xmp_id) && !xmp_seen) {
            xmp_seen = true;
            metadata_take(meta, meta.xmp, p + xmp_id.size(), n - xmp_id.size(), "XMP");
        } else if (marker == 0xe1 && begins(p, n, xmp_extension_id)) {
            extended.add(p + xmp_extension_id.size(), n - xmp_extension_id.size());
        } else if (marker == 0xe2 && begins(p, n, icc_id)) {
            icc.add(p + icc_id.size(), n - icc_id.size());
        } else if (marker == 0xed && begins(p, n, photoshop_id)) {
            if (meta.iptc.size() + n > metadata_block_max)
                metadata_dropped(meta, "IPTC");
            else
                meta.iptc.append(reinterpret_cast<const char*>(p + photoshop_id.size()), n - photoshop_id.size());
        }
        at += 2 + length;
    }
    if (!extended.guid.empty() && !extended.bad && extended.covered == extended.bytes.size())
        meta.xmp_extended = extended.guid + extended.bytes;
    else if (extended.bad || !extended.guid.empty())
        metadata_dropped(meta, "extended XMP");
    bool whole = !icc.bad;
    for (const std::string& part : icc.parts)
        whole = whole && !part.empty();
    if (whole)
        for (const std::string& part : icc.parts)
            meta.icc += part;
    else
        metadata_dropped(meta, "ICC profile");
}

namespace {

// The segments that carry `meta`, each as a marker, its length and its bytes.
std::string metadata_segments(const file_metadata& meta) {
    std::string out;
    auto segment = [&](unsigned marker, std::string_view id, std::string_view head, std::string_view body) {
        const std::size_t length = 2 + id.size() + head.size() + body.size();
        out += {'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)};
        out.append(id).append(head).append(body);
    };
    // What a segment cannot hold whole is left out: JPEG has no place for it.
    if (!meta.exif.empty() && exif_id.size() + meta.exif.size() <= segment_max)
        segment(0xe1, exif_id, {}, meta.exif);
    if (!meta.xmp.empty() && xmp_id.size() + meta.xmp.size() <= segment_max)
        segment(0xe1, xmp_id, {}, meta.xmp);
    if (meta.xmp_extended.size() > guid_len) {
        const std::string_view guid = std::string_view(meta.xmp_extended).substr(0, guid_len);
        const std::string_view whole = std::string_view(meta.xmp_extended).substr(guid_len);
        const std::size_t piece = segment_max - xmp_extension_id.size() - guid_len - 8;
        for (std::size_t at = 0; at < whole.size(); at += piece) {
            std::string head(guid);
            for (std::size_t v : {whole.size(), at})
                head += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
            segment(0xe1, xmp_extension_id, head, whole.substr(at, piece));
        }
    }
    const std::size_t icc_piece = segment_max - icc_id.size() - 2;
    const std::size_t icc_count = (meta.icc.size() + icc_piece - 1) / icc_piece;
    if (icc_count <= 255)
        for (std::size_t i = 0; i < icc_count; ++i) {
            const char numbers[2] = {static_cast<char>(i + 1), static_cast<char>(icc_count)};
            segment(0xe2, icc_id, {numbers, 2}, std::string_view(meta.icc).substr(i * icc_piece, icc_piece));
        }
    const std::size_t photoshop_piece = segment_max - photoshop_id.size();
    for (std::size_t at = 0; at < meta.iptc.size(); at += photoshop_piece)
        segment(0xed, photoshop_id, {}, std::string_view(meta.iptc).substr(at, photoshop_piece));
    return out;
}

}  // namespace

// In a block of its own.
void add_jpeg_metadata(encoded_file& file, const file_metadata& meta) {
    const std::string segments = metadata_segments(meta);
    if (segments.empty())
        return;
    std::size_t head = 2;
    if (file.len >= 6 && file.data[2] == 0xff && file.data[3] == 0xe0)
        head = std::min(file.len, 4 + (std::size_t{file.data[4]} << 8 | file.data[5]));
    encoded_file spliced;
    compact_image* block = compact_new();
    spliced.owner = block;
    spliced.release = release_block;
    const std::size_t len = file.len + segments.size();
    compact_grow(block, len, len);
    std::memcpy(block->data, file.data, head);
    std::memcpy(block->data + head, segments.data(), segments.size());
    std::memcpy(block->data + head + segments.size(), file.data + head, file.len - head);
    // The unspliced file goes with `spliced`.
    std::swap(file.owner, spliced.owner);
    std::swap(file.release, spliced.release);
    file.data = block->data;
    file.len = len;
}

void decode_jpeg(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info) {
    jpeg_reader reader;
    reader.decoder.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = error_exit;
    reader.errors.emit_message = emit_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = count_scans;
    // Creating the decoder fails only for want of memory, and then by a jump.
    if (setjmp(reader.stop) != 0)
        throw std::bad_alloc();
    jpeg_create_decompress(&reader.decoder);
    struct destroy_decoder {
        jpeg_decompress_struct* decoder;
        ~destroy_decoder() { jpeg_destroy_decompress(decoder); }
    } const destroy{&reader.decoder};
    reader.decoder.progress = &progress;

    if (!read_header(reader, data, len))
        failed(reader);
    // libjpeg itself refuses a header without a size.
    const j_decompress_ptr d = &reader.decoder;
    const auto cols = static_cast<std::size_t>(d->image_width), rows = static_cast<std::size_t>(d->image_height);
    // RGB straight into the image; CMYK through a buffer of its own. A file
    // of several scans is decoded into coefficients for the whole image first
    // (64 two-byte coefficients a block).
    const bool cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
    const std::uint64_t own = (cmyk ? std::uint64_t{cols} * rows * 4 : 0) +
                              (jpeg_has_multiple_scans(d) ? frame_blocks(*d) * 64 * sizeof(JCOEF) : 0);
    start_decoded(out, info, d->image_width, d->image_height, false, len, own);
    if (d->jpeg_color_space == JCS_GRAYSCALE && d->num_components == 1)
        out.source_grey();
    check_scans(*d, data, len);
    info.alpha_dropped = 0;
    std::size_t pitch = lumarix_mul(cols, 4);
    std::unique_ptr<unsigned char[]> four;
    unsigned char* into =
        cmyk ? (four = std::unique_ptr<unsigned char[]>(new unsigned char[lumarix_mul(pitch, rows)])).get()
             : out.whole_out(&pitch);
    if (!read_rows(reader, into, pitch, cmyk))
        failed(reader);
    if (!cmyk) {
        out.whole_done();
        return;
    }
    for (std::size_t y = 0; y < rows; ++y) {
        cmyk_to_rgb(into + y * pitch, out.row_out(y), cols);
        out.row_done(y);
    }
}

void frame_jpeg(coded_input& in) {
    walk_markers([&](std::size_t i) { return in.byte(i); }, [] { return true; });
}

namespace {

// The whole image through libjpeg, as the scanlines it is given: RGB, or
// into `grey` (a row's room) the first sample of each pixel for a grey file.
bool compress_rows(jpeg_compress_struct& c, jpeg_jump& jump, const unsigned char* whole, std::size_t pitch,
                   int quality, bool subsampled, unsigned char* grey, unsigned char** into, unsigned long* len) {
    if (setjmp(jump.stop) != 0)
        return false;
    jpeg_mem_dest(&c, into, len);
    c.in_color_space = grey != nullptr ? JCS_GRAYSCALE : JCS_EXT_RGB;
    c.input_components = grey != nullptr ? 1 : 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_FASTEST;  // the fast transform, as TurboJPEG's default
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = subsampled && grey == nullptr ? 2 : 1;
    c.restart_in_rows = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(whole + c.next_scanline * pitch);
        if (grey != nullptr) {
            for (JDIMENSION x = 0; x < c.image_width; ++x)
                grey[x] = row[3 * x];
            row = grey;
        }
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

jpeg_error_mgr* jpeg_jump_errors(jpeg_jump& jump) {
    jpeg_std_error(&jump.mgr);
    jump.mgr.error_exit = [](j_common_ptr c) {
        auto& j = *reinterpret_cast<jpeg_jump*>(c->err);
        j.out_of_memory = c->err->msg_code == JERR_OUT_OF_MEMORY;
        c->err->format_message(c, j.reason);
        std::longjmp(j.stop, 1);
    };
    // Warnings are counted, as libjpeg's own manager counts them, for a patch
    // that takes only a file read without one.
    jump.mgr.emit_message = [](j_common_ptr c, int level) {
        if (level < 0)
            ++c->err->num_warnings;
    };
    return &jump.mgr;
}

void take_malloced(encoded_file& file, unsigned char* data, unsigned long len) {
    file.owner = data;
    file.release = std::free;
    file.data = data;
    file.len = len;
}

void encode_jpeg(const image_view& image, int quality, const file_metadata& meta, encoded_file& out) {
    // libjpeg's own limit (JPEG_MAX_DIMENSION), below the format's 65535.
    if (image.cols > 65500 || image.rows_count > 65500)
        lumarix_fail("too large for JPEG: %zu x %zu pixels (at most 65500 a side)", image.cols, image.rows_count);
    std::unique_ptr<unsigned char[]> scratch;
    std::size_t pitch;
    const unsigned char* whole = packed_image(image, scratch, pitch);
    const bool subsampled = quality < 90;
    // Into a block of the largest size the encoder may need (a restart
    // marker an MCU row besides), as an image's block is made: mapped lazily,
    // in large pages, so only what is written costs anything.
    const unsigned long room = tjBufSize(static_cast<int>(image.cols), static_cast<int>(image.rows_count),
                                         image.grey ? TJSAMP_GRAY : subsampled ? TJSAMP_420 : TJSAMP_444);
    std::unique_ptr<unsigned char[]> grey(image.grey ? new unsigned char[image.cols] : nullptr);
    if (room == static_cast<unsigned long>(-1))
        lumarix_fail("cannot encode JPEG: %s", tjGetErrorStr2(nullptr));
    compact_image* block = compact_new();
    out.owner = block;
    out.release = release_block;
    compact_grow(block, room + 2 * image.rows_count, room + 2 * image.rows_count);
    unsigned char* jpeg = block->data;
    unsigned long len = room + 2 * image.rows_count;
    jpeg_jump jump;
    jpeg_compress_struct c;
    c.err = jpeg_jump_errors(jump);
    if (setjmp(jump.stop) != 0)
        throw std::bad_alloc();
    jpeg_create_compress(&c);
    c.image_width = static_cast<JDIMENSION>(image.cols);
    c.image_height = static_cast<JDIMENSION>(image.rows_count);
    const bool done = compress_rows(c, jump, whole, pitch, quality, subsampled, grey.get(), &jpeg, &len);
    jpeg_destroy_compress(&c);
    // Past the block's end libjpeg moves the bytes to memory of its own.
    if (jpeg != block->data && jpeg != nullptr) {
        if (!done)
            std::free(jpeg);
        else
            take_malloced(out, jpeg, len);
    }
    if (!done) {
        if (jump.out_of_memory)
            throw std::bad_alloc();
        lumarix_fail("cannot encode JPEG: %s", jump.reason);
    }
    if (jpeg == block->data) {
        out.data = jpeg;
        out.len = len;
    }
    add_jpeg_metadata(out, meta);
}
