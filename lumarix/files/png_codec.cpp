// PNG through libspng. Reading: the header is checked against our limits
// first, then rows are decoded one at a time into the image (an interlaced
// file, whose rows arrive in seven passes, all at once). Bit depths
// below 8, grey and palette images come out as 8-bit RGB, 16-bit ones as
// 16-bit RGB; alpha (an alpha channel or a tRNS chunk) is dropped, gamma and
// colour chunks are not applied: the samples are the file's. A bad checksum
// of a critical chunk is an error, and a file is whole only to the last byte
// of its IEND chunk. Writing: 8-bit RGB, or 16-bit when the image's maxval is
// above 255 (grey, colour type 0, for a view marked grey), streamed to the
// file as it is made. Metadata: eXIf (EXIF),
// iCCP (the ICC profile, compressed), the iTXt chunk XMP is kept in and the
// text chunk tools keep IPTC in (as a "raw profile" of hex digits), found
// anywhere in the file (tools add them after the image data too) and written
// before the image data.

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// A compressed block (zlib) inflated, or false when it is malformed or would
// be larger than metadata blocks may be.
bool inflated(const unsigned char* data, std::size_t len, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(len, UINT_MAX));
    int err = Z_OK;
    out.clear();
    while (err == Z_OK) {
        if (out.size() >= metadata_block_max)
            break;
        const std::size_t have = out.size();
        out.resize(std::min(metadata_block_max, std::max<std::size_t>(4096, 2 * have)));
        z.next_out = reinterpret_cast<unsigned char*>(out.data() + have);
        z.avail_out = static_cast<uInt>(out.size() - have);
        err = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    return err == Z_STREAM_END && z.avail_in == 0;
}

// The text after a chunk's keyword and its terminating zero, or null.
const unsigned char* after_keyword(const unsigned char* p, std::size_t n, std::string_view keyword) {
    if (n <= keyword.size() || std::memcmp(p, keyword.data(), keyword.size()) != 0 || p[keyword.size()] != 0)
        return nullptr;
    return p + keyword.size() + 1;
}

// The XMP of an iTXt chunk: keyword, compression flag and method, language
// and translated keyword (each ended by a zero), then the text.
void take_xmp(const unsigned char* p, std::size_t n, file_metadata& meta) {
    const unsigned char* at = after_keyword(p, n, "XML:com.adobe.xmp");
    if (at == nullptr)
        return;
    const unsigned char* end = p + n;
    bool ok = end - at >= 2;
    const bool compressed = ok && at[0] != 0;
    ok = ok && (at[0] == 0 || at[1] == 0);
    at += 2;
    for (int field = 0; ok && field < 2; ++field) {
        const void* zero = at < end ? std::memchr(at, 0, static_cast<std::size_t>(end - at)) : nullptr;
        ok = zero != nullptr;
        if (ok)
            at = static_cast<const unsigned char*>(zero) + 1;
    }
    std::string text;
    if (ok && compressed)
        ok = inflated(at, static_cast<std::size_t>(end - at), text);
    if (!ok) {
        metadata_dropped(meta, "XMP");
        return;
    }
    if (compressed)
        meta.xmp = std::move(text);
    else
        metadata_take(meta, meta.xmp, at, static_cast<std::size_t>(end - at), "XMP");
}

// The keyword under which tools keep Photoshop resources (IPTC) in a text
// chunk, as "\nIPTC profile\n      LENGTH\nHEX DIGITS\n", often compressed.
constexpr std::string_view raw_iptc = "Raw profile type iptc";

// The resources of a raw profile's text, or false when it is malformed.
bool raw_profile(std::string_view text, std::string& out) {
    std::size_t at = 0;
    for (int line = 0; line < 2 && at != std::string_view::npos; ++line)
        at = text.find('\n', at + 1);
    if (at == std::string_view::npos || text.empty() || text[0] != '\n')
        return false;
    const std::size_t start = text.find_first_not_of(' ', text.find('\n', 1) + 1);
    std::size_t length = 0;
    for (std::size_t i = start; i < at; ++i) {
        if (text[i] < '0' || text[i] > '9' || length > metadata_block_max)
            return false;
        length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    out.clear();
    int high = -1;
    for (std::size_t i = at + 1; i < text.size() && out.size() < length; ++i) {
        const char c = text[i];
        if (c == '\n' || c == ' ')
            continue;
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out.size() == length && out.compare(0, 4, "8BIM") == 0;
}

// The IPTC of a tEXt chunk (keyword, its zero, the text) or a zTXt chunk
// (keyword, its zero, the method, 0, the compressed text).
void take_iptc(const unsigned char* p, std::size_t n, bool compressed, file_metadata& meta) {
    const unsigned char* at = after_keyword(p, n, raw_iptc);
    if (at == nullptr)
        return;
    std::string text;
    bool ok = true;
    if (compressed)
        ok = at != p + n && *at == 0 && inflated(at + 1, static_cast<std::size_t>(p + n - at - 1), text);
    else
        text.assign(reinterpret_cast<const char*>(at), static_cast<std::size_t>(p + n - at));
    if (!ok || !raw_profile(text, meta.iptc)) {
        meta.iptc.clear();
        metadata_dropped(meta, "IPTC");
    }
}

// The raw profile's text of Photoshop resources.
std::string raw_profile_text(const std::string& resources) {
    char head[40];
    std::snprintf(head, sizeof head, "\nIPTC profile\n%8zu\n", resources.size());
    std::string text = head;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto b = static_cast<unsigned char>(resources[i]);
        text += {digits[b >> 4], digits[b & 15]};
        if (i % 36 == 35 || i + 1 == resources.size())
            text += '\n';
    }
    return text;
}

// The metadata's chunks, which libspng writes before the image data; it
// compresses the profile itself. libspng keeps pointers, not copies: `xmp`
// and `iptc` hold the packet and the raw profile's text until the file is made.
void set_metadata(spng_ctx* ctx, const file_metadata& meta, std::string& xmp, std::string& iptc) {
    if (!meta.exif.empty()) {
        spng_exif exif{meta.exif.size(), const_cast<char*>(meta.exif.data())};
        check(spng_set_exif(ctx, &exif));
    }
    if (!meta.icc.empty()) {
        spng_iccp iccp{};
        std::strcpy(iccp.profile_name, "ICC profile");
        iccp.profile_len = meta.icc.size();
        iccp.profile = const_cast<char*>(meta.icc.data());
        check(spng_set_iccp(ctx, &iccp));
    }
    spng_text texts[2]{};
    std::uint32_t count = 0;
    static char none[] = "";
    xmp = xmp_merged(meta);
    if (!xmp.empty()) {
        spng_text& text = texts[count++];
        std::strcpy(text.keyword, "XML:com.adobe.xmp");
        text.type = SPNG_ITXT;
        text.length = xmp.size();
        text.text = xmp.data();
        text.language_tag = none;
        text.translated_keyword = none;
    }
    iptc = meta.iptc.empty() ? std::string() : raw_profile_text(meta.iptc);
    if (!iptc.empty()) {
        spng_text& text = texts[count++];
        std::memcpy(text.keyword, raw_iptc.data(), raw_iptc.size());
        // As tEXt: libspng 0.7 writes zTXt text it cannot have compressed.
        text.type = SPNG_TEXT;
        text.length = iptc.size();
        text.text = const_cast<char*>(iptc.data());
    }
    if (count != 0)
        check(spng_set_text(ctx, texts, count));
}

}  // namespace

void read_png_metadata(const unsigned char* data, std::size_t len, file_metadata& meta) {
    bool exif_seen = false, icc_seen = false;
    for (std::size_t at = 8; len - at >= 12;) {
        const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                   std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length > len - at - 12)
            break;
        const unsigned char* type = data + at + 4;
        const unsigned char* p = type + 4;
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        const bool exif = std::memcmp(type, "eXIf", 4) == 0 && !exif_seen;
        const bool icc = std::memcmp(type, "iCCP", 4) == 0 && !icc_seen;
        const bool xmp = std::memcmp(type, "iTXt", 4) == 0 && meta.xmp.empty();
        const bool iptc =
            (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "tEXt", 4) == 0) && meta.iptc.empty();
        if (!exif && !icc && !xmp && !iptc)
            continue;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            std::size_t{p[length]} << 24 | std::size_t{p[length + 1]} << 16 | std::size_t{p[length + 2]} << 8 |
            p[length + 3]);
        const bool sound = crc32(0, type, static_cast<uInt>(length + 4)) == crc;
        if (exif) {
            exif_seen = true;
            if (sound && is_tiff(p, length))
                metadata_take(meta, meta.exif, p, length, "EXIF");
            else
                metadata_dropped(meta, "EXIF");
        } else if (icc) {
            // A name of 1 to 79 bytes, its zero, the method (0: zlib), the profile.
            icc_seen = true;
            const void* zero = std::memchr(p, 0, std::min<std::size_t>(length, 80));
            const auto* body = static_cast<const unsigned char*>(zero);
            if (!sound || body == nullptr || body == p || body + 2 > p + length || body[1] != 0 ||
                !inflated(body + 2, static_cast<std::size_t>(p + length - body - 2), meta.icc)) {
                meta.icc.clear();
                metadata_dropped(meta, "ICC profile");
            }
        } else if (sound && xmp) {
            take_xmp(p, length, meta);
        } else if (sound) {
            take_iptc(p, length, type[0] == 'z', meta);
        }
    }
}

void decode_png(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info) {
    png_context ctx = new_context(0);
    check(spng_set_png_buffer(ctx.get(), data, len));
    spng_ihdr ihdr;
    check(spng_get_ihdr(ctx.get(), &ihdr));
    const bool wide = ihdr.bit_depth == 16;
    // An interlaced 16-bit file is decoded whole into RGBA first (below).
    const std::uint64_t own = wide && ihdr.interlace_method != 0 ? std::uint64_t{ihdr.width} * ihdr.height * 8 : 0;
    start_decoded(out, info, ihdr.width, ihdr.height, wide, len, own);
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA)
        out.source_grey();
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

void encode_png(const image_view& image, int, const file_metadata& meta, FILE* out) {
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
    ihdr.color_type = image.grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx.get(), &ihdr));
    std::string xmp_text, iptc_text;
    set_metadata(ctx.get(), meta, xmp_text, iptc_text);
    // Rows as the file stores them: 16-bit samples big-endian, as packed;
    // a grey row takes the first sample of each packed pixel.
    checked(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    const std::size_t sample = wide ? 2 : 1;
    const std::size_t row_bytes = image.cols * 3 * sample;
    std::vector<unsigned char> scratch(packed_in_place(image, wide) ? 0 : row_bytes);
    std::vector<unsigned char> grey(image.grey ? image.cols * sample : 0);
    for (std::size_t y = 0; y < image.rows_count; ++y) {
        const unsigned char* row = packed_row(image, y, wide, scratch.data());
        if (image.grey)
            for (std::size_t x = 0; x < image.cols; ++x)
                std::memcpy(&grey[x * sample], row + 3 * sample * x, sample);
        const int err = image.grey ? spng_encode_row(ctx.get(), grey.data(), grey.size())
                                   : spng_encode_row(ctx.get(), row, row_bytes);
        if (err != 0 && !(err == SPNG_EOI && y + 1 == image.rows_count))
            checked(err);
    }
}
