// JPEG through libjpeg-turbo's TurboJPEG API. Reading: the header is checked
// against our limits first, then the whole image is decoded at once (the API
// has no row-at-a-time form) with the library's accurate defaults, straight
// into the image. Grey images are promoted to RGB; CMYK and YCCK ones are
// decoded to CMYK and converted as Adobe's inverted CMYK, which is what such
// files hold. The EXIF orientation is not applied: rows are as stored. A file
// that ends before its image does is an error, not a grey tail; the other
// warnings of a damaged but complete stream are let pass, as other tools do.
// Progressive files are limited in scans, so that a hostile one cannot run for
// minutes. Writing: baseline, 8-bit; below quality 90 the colour is subsampled
// 2x2, from 90 up it is kept whole, as coloured text needs.

#include <turbojpeg.h>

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

// libjpeg's two warnings of a stream that stops short ("Premature end of JPEG
// file", "Corrupt JPEG data: premature end of data segment").
bool truncated(tjhandle handle) { return std::strstr(tjGetErrorStr2(handle), "remature end") != nullptr; }

// Whether a decoder that reported trouble only warned, so that every row was
// written. Its error code cannot tell: a fatal error after a warning is
// reported as a warning. The last message can: these are libjpeg's warnings
// of a damaged but complete stream; any other message ended the decoding.
bool only_warned(tjhandle handle) {
    static const char* const warnings[] = {
        "Corrupt JPEG data: ",
        "Inconsistent progression sequence",
        "Invalid SOS parameters for sequential JPEG",
        "Unknown Adobe color transform code",
        "Warning: unknown JFIF revision number",
    };
    if (tjGetErrorCode(handle) != TJERR_WARNING || truncated(handle))
        return false;
    const char* message = tjGetErrorStr2(handle);
    for (const char* warning : warnings)
        if (std::strncmp(message, warning, std::strlen(warning)) == 0)
            return true;
    return false;
}

[[noreturn]] void failed(tjhandle handle) {
    if (truncated(handle))
        lumarix_fail("premature end of file");
    lumarix_fail("bad JPEG file: %s", tjGetErrorStr2(handle));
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
    const jpeg_handle handle = new_handle(tjInitDecompress());
    // The API takes an unsigned long length and a non-const buffer it only reads.
    auto* bytes = const_cast<unsigned char*>(data);
    const auto size = static_cast<unsigned long>(len);
    int width = 0, height = 0, subsampling, colourspace;
    if (tjDecompressHeader3(handle.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0)
        failed(handle.get());
    // A stream that ends in its header is read to a stop with a warning only.
    if (width <= 0 || height <= 0) {
        if (truncated(handle.get()))
            lumarix_fail("premature end of file");
        lumarix_fail("bad JPEG file: no image size");
    }
    start_decoded(out, info, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), false, len);
    info.alpha_dropped = 0;
    const auto cols = static_cast<std::size_t>(width), rows = static_cast<std::size_t>(height);

    // RGB straight into the image; CMYK through a buffer of its own.
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    std::size_t pitch = lumarix_mul(cols, 4);
    std::unique_ptr<unsigned char[]> four;
    unsigned char* into =
        cmyk ? (four = std::unique_ptr<unsigned char[]>(new unsigned char[lumarix_mul(pitch, rows)])).get()
             : out.whole_out(&pitch);
    if (tjDecompress2(handle.get(), bytes, size, into, width, static_cast<int>(pitch), height,
                      cmyk ? TJPF_CMYK : TJPF_RGB, TJFLAG_LIMITSCANS) != 0 &&
        !only_warned(handle.get()))
        failed(handle.get());
    if (!cmyk) {
        out.whole_done();
        return;
    }
    for (std::size_t y = 0; y < rows; ++y) {
        cmyk_to_rgb(into + y * pitch, out.row_out(y), cols);
        out.row_done(y);
    }
}

void encode_jpeg(const image_view& image, int quality, encoded_file& out) {
    const jpeg_handle handle = new_handle(tjInitCompress());
    if (image.cols > 65535 || image.rows_count > 65535)
        lumarix_fail("too large for JPEG: %zu x %zu pixels (at most 65535 a side)", image.cols, image.rows_count);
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
