// JPEG: read through libjpeg's own API, written through libjpeg-turbo's
// TurboJPEG. Reading: the header is checked against our limits first, then the
// image is decoded with the library's accurate defaults, straight into the
// image. Grey images are promoted to RGB; CMYK and YCCK ones are decoded to
// CMYK and converted as Adobe's inverted CMYK, which is what such files hold.
// The EXIF orientation is not applied: rows are as stored. Every warning of
// the decoder is judged where it is raised (TurboJPEG keeps only the first, so
// an early harmless one hid a later lost tail): one that means lost or corrupt
// image data refuses the file (a file that ends before its image does, as
// "premature end of file"); one about the header alone is let pass, as other
// tools do. Progressive files are limited in scans, so that a hostile one
// cannot run for minutes. Writing: baseline, 8-bit; below quality 90 the
// colour is subsampled 2x2, from 90 up it is kept whole, as coloured text
// needs.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"
#include "image/image_memory.h"

namespace {

struct destroy_handle {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using jpeg_handle = std::unique_ptr<void, destroy_handle>;

jpeg_handle new_handle(tjhandle handle) {
    if (handle == nullptr)
        throw std::bad_alloc();
    return jpeg_handle(handle);
}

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

}  // namespace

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

void encode_jpeg(const image_view& image, int quality, encoded_file& out) {
    const jpeg_handle handle = new_handle(tjInitCompress());
    // libjpeg's own limit (JPEG_MAX_DIMENSION), below the format's 65535.
    if (image.cols > 65500 || image.rows_count > 65500)
        lumarix_fail("too large for JPEG: %zu x %zu pixels (at most 65500 a side)", image.cols, image.rows_count);
    std::unique_ptr<unsigned char[]> scratch;
    std::size_t pitch;
    const unsigned char* whole = packed_image(image, scratch, pitch);
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    // Into a block of the largest size the library may need, as an image's
    // block is made: mapped lazily, in large pages, so only what is written
    // costs anything.
    const unsigned long room = tjBufSize(static_cast<int>(image.cols), static_cast<int>(image.rows_count), subsampling);
    if (room == static_cast<unsigned long>(-1))
        lumarix_fail("cannot encode JPEG: %s", tjGetErrorStr2(handle.get()));
    compact_image* block = compact_new();
    out.owner = block;
    out.release = [](void* p) { compact_free(static_cast<compact_image*>(p)); };
    compact_grow(block, room, room);
    unsigned char* jpeg = block->data;
    unsigned long len = room;
    if (tjCompress2(handle.get(), whole, static_cast<int>(image.cols), static_cast<int>(pitch),
                    static_cast<int>(image.rows_count), TJPF_RGB, &jpeg, &len, subsampling, quality,
                    TJFLAG_NOREALLOC) != 0)
        lumarix_fail("cannot encode JPEG: %s", tjGetErrorStr2(handle.get()));
    out.data = jpeg;
    out.len = len;
}
