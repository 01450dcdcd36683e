// PNG through libspng. Reading: the header is checked against our limits
// first, then rows are decoded one at a time into the image (an interlaced
// file, whose rows arrive in seven passes, all at once). Bit depths
// below 8, grey and palette images come out as 8-bit RGB, 16-bit ones as
// 16-bit RGB; alpha (an alpha channel or a tRNS chunk) is dropped, gamma and
// colour chunks are not applied: the samples are the file's. A bad checksum
// of a critical chunk is an error, and a file is whole only to the last byte
// of its IEND chunk. Writing: 8-bit RGB, or 16-bit when the image's maxval is
// above 255, streamed to the file as it is made.

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"

namespace {

struct free_ctx {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using png_context = std::unique_ptr<spng_ctx, free_ctx>;

png_context new_context(int flags) {
    png_context ctx(spng_ctx_new(flags));
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

// libspng's texts name a file's faults well ("invalid chunk checksum"), but
// some speak of its own interface ("source PNG not set"), which tells a user
// nothing: damaged data can end in those states too.
const char* png_reason(int err) {
    if (err == SPNG_EUSER_WIDTH || err == SPNG_EUSER_HEIGHT)
        return "image too large";
    if (err == SPNG_EINVAL || err == SPNG_EOVERFLOW || (err >= SPNG_EBUFSIZ && err != SPNG_ENOPLTE &&
                                                        err != SPNG_ECHUNK_LIMITS && err != SPNG_ECHUNK_STDLEN))
        return "damaged data the decoder cannot read";
    return spng_strerror(err);
}

void check(int err) {
    if (err == SPNG_IO_EOF || err == SPNG_EOF || err == SPNG_EIDAT_TOO_SHORT)
        lumarix_fail("premature end of file");
    if (err == SPNG_EMEM)
        throw std::bad_alloc();
    if (err != 0)
        lumarix_fail("bad PNG file: %s", png_reason(err));
}

// 16-bit RGBA in the host's order, alpha dropped, to 16-bit RGB big-endian.
void rgba16_to_rgb16(const unsigned char* in, unsigned char* out, std::size_t cols) {
    for (std::size_t x = 0; x < cols; ++x) {
        for (int k = 0; k < 3; ++k) {
            std::uint16_t v;
            std::memcpy(&v, in + 8 * x + 2 * k, 2);
            out[6 * x + 2 * k] = static_cast<unsigned char>(v >> 8);
            out[6 * x + 2 * k + 1] = static_cast<unsigned char>(v);
        }
    }
}

// The filter to use for the whole image, "left" or "up": whichever breaks a
// sample of its rows (every eighth) into fewer runs of equal bytes, since
// the rows are compressed as runs. Choosing once costs a fraction of having
// the library choose for each row, and picks the smaller file on photos
// (left), text pages, patterns and gradients down the image (up), and
// screenshots (left).
int chosen_filter(const image_view& image, bool wide) {
    const std::size_t bytes = image.cols * (wide ? 6 : 3);
    const std::size_t step = wide ? 6 : 3;
    std::vector<unsigned char> scratch(2 * bytes);
    std::uint64_t left_runs = 0, up_runs = 0;
    for (std::size_t y = 1; y < image.rows_count; y += 8) {
        const unsigned char* above = packed_row(image, y - 1, wide, scratch.data());
        const unsigned char* row = packed_row(image, y, wide, scratch.data() + bytes);
        unsigned last_left = 256, last_up = 256;
        for (std::size_t i = 0; i < bytes; ++i) {
            const unsigned left = (row[i] - (i >= step ? row[i - step] : 0u)) & 0xffu;
            const unsigned up = (row[i] - above[i]) & 0xffu;
            left_runs += left != last_left;
            up_runs += up != last_up;
            last_left = left;
            last_up = up;
        }
    }
    return up_runs < left_runs ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_SUB;
}

// libspng ends at the IEND chunk's type and never reads its checksum, so a
// file cut inside that checksum would pass for whole: the chunks (already
// read and checked by libspng up to there) are walked to IEND's last byte.
// IEND holds no data (libspng refuses one that does), so its checksum is fixed.
void check_whole_end(const unsigned char* data, std::size_t len) {
    for (std::size_t at = 8; len - at >= 8;) {
        const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                   std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length > len - at - 8 || len - at - 8 - length < 4)
            break;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            if (std::memcmp(data + at + 8 + length, "\xae\x42\x60\x82", 4) != 0)
                lumarix_fail("bad PNG file: %s", spng_strerror(SPNG_ECHUNK_CRC));
            return;
        }
        at += 12 + length;
    }
    lumarix_fail("premature end of file");
}

}  // namespace

void decode_png(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info) {
    png_context ctx = new_context(0);
    check(spng_set_png_buffer(ctx.get(), data, len));
    spng_ihdr ihdr;
    check(spng_get_ihdr(ctx.get(), &ihdr));
    const bool wide = ihdr.bit_depth == 16;
    // An interlaced 16-bit file is decoded whole into RGBA first (below).
    const std::uint64_t own = wide && ihdr.interlace_method != 0 ? std::uint64_t{ihdr.width} * ihdr.height * 8 : 0;
    start_decoded(out, info, ihdr.width, ihdr.height, wide, len, own);
    const std::size_t cols = ihdr.width, rows = ihdr.height;
    // Asked once the chunks before the image have been read (and checked).
    auto note_alpha = [&] {
        spng_trns trns;
        info.alpha_dropped = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                             ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                             spng_get_trns(ctx.get(), &trns) == 0;
    };

    // 8-bit rows come out in our layout; 16-bit ones in the host's order, with
    // alpha, to be turned (libspng has no big-endian RGB form but the file's own).
    const int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGB8;
    const std::size_t decoded_bytes = cols * (wide ? 8 : 3);
    if (ihdr.interlace_method != 0) {
        std::size_t size;
        check(spng_decoded_image_size(ctx.get(), fmt, &size));
        std::unique_ptr<unsigned char[]> whole;
        std::size_t pitch;
        unsigned char* into = wide ? (whole = std::unique_ptr<unsigned char[]>(new unsigned char[size])).get()
                                   : out.whole_out(&pitch);
        check(spng_decode_image(ctx.get(), into, size, fmt, 0));
        // The chunks after the image first: asked for tRNS, libspng would
        // read them itself, and a file cut there would fail with no reason.
        check(spng_decode_chunks(ctx.get()));
        check_whole_end(data, len);
        note_alpha();
        if (!wide) {
            out.whole_done();
            return;
        }
        for (std::size_t y = 0; y < rows; ++y) {
            rgba16_to_rgb16(into + y * decoded_bytes, out.row_out(y), cols);
            out.row_done(y);
        }
        return;
    }
    check(spng_decode_image(ctx.get(), nullptr, 0, fmt, SPNG_DECODE_PROGRESSIVE));
    note_alpha();
    std::vector<unsigned char> rgba(wide ? decoded_bytes : 0);
    for (std::size_t y = 0; y < rows; ++y) {
        unsigned char* row = wide ? rgba.data() : out.row_out(y);
        const int err = spng_decode_row(ctx.get(), row, decoded_bytes);
        if (err != 0 && !(err == SPNG_EOI && y + 1 == rows))
            check(err);
        if (wide)
            rgba16_to_rgb16(row, out.row_out(y), cols);
        out.row_done(y);
    }
    // The chunks after the image, so that a file cut short there, or with a
    // bad checksum at its end, is not taken for a whole one.
    check(spng_decode_chunks(ctx.get()));
    check_whole_end(data, len);
}

// Chunk by chunk, by their lengths, to the end of IEND's checksum.
void frame_png(coded_input& in) {
    for (std::size_t at = 8; in.fill(at + 8);) {
        const unsigned char* chunk = in.block->data + at;
        const std::size_t length = std::size_t{chunk[0]} << 24 | std::size_t{chunk[1]} << 16 |
                                   std::size_t{chunk[2]} << 8 | chunk[3];
        const bool end = std::memcmp(chunk + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (!in.fill(at) || end)
            return;
    }
}

void encode_png(const image_view& image, int, FILE* out) {
    const bool wide = image.maxval > 255;
    png_context ctx = new_context(SPNG_CTX_ENCODER);
    // Chunks go to the file as they are made: no copy of the whole file in memory.
    struct sink {
        FILE* file;
        int error = 0;
    } to{out};
    check(spng_set_png_stream(
        ctx.get(),
        [](spng_ctx*, void* user, void* data, std::size_t len) {
            auto* s = static_cast<sink*>(user);
            errno = 0;
            if (std::fwrite(data, 1, len, s->file) == len)
                return 0;
            s->error = errno != 0 ? errno : EIO;
            return static_cast<int>(SPNG_IO_ERROR);
        },
        &to));
    auto checked = [&](int err) {
        if (err != 0 && to.error != 0)
            lumarix_fail("write error: %s", std::strerror(to.error));
        check(err);
    };
    // Fast settings: one filter for the whole image, then compressed as runs
    // only. On a 3840x2160 photo-like image this takes under half the time of
    // zlib's quickest level with the "left" filter, and makes a smaller file
    // (12.6 MB against 14.5); on screenshots, text pages and repeating
    // patterns the files are smaller too (filtered rows of such images are
    // mostly runs). Letting the library choose a filter for each row costs
    // half as much again, for files no smaller on these images.
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1));
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE));
    check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, chosen_filter(image, wide)));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.cols);
    ihdr.height = static_cast<std::uint32_t>(image.rows_count);
    ihdr.bit_depth = wide ? 16 : 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx.get(), &ihdr));
    // Rows as the file stores them: 16-bit samples big-endian, as packed.
    checked(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    const std::size_t row_bytes = image.cols * (wide ? 6 : 3);
    std::vector<unsigned char> scratch(packed_in_place(image, wide) ? 0 : row_bytes);
    for (std::size_t y = 0; y < image.rows_count; ++y) {
        const int err = spng_encode_row(ctx.get(), packed_row(image, y, wide, scratch.data()), row_bytes);
        if (err != 0 && !(err == SPNG_EOI && y + 1 == image.rows_count))
            checked(err);
    }
}
