// The PNG, JPEG, WebP and GIF decoders on arbitrary bytes. Each target puts its
// format's signature on the front of the input, so that every mutation reaches
// its decoder, and skips images declaring more than a few million pixels (the
// decoders' own header readers say), so that a run stays within the memory and
// time limits; the library's own refusal of larger sizes is tested elsewhere.
// A decoded image must be sane, read the same from a stream and from memory
// and as each of two copies in one stream, and survive a PNG round trip
// exactly; its metadata must be read within bounds.
#pragma once

#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"
#include "lumarix.h"

constexpr std::uint64_t fuzz_max_pixels = std::uint64_t{1} << 22;

enum class coded { png, jpeg, webp, gif };

// Whether the decoders' header readers find a size past fuzz_max_pixels; a
// header they cannot read is left to the library to refuse.
inline bool coded_too_large(const std::uint8_t* data, std::size_t size) {
    std::uint64_t w = 0, h = 0;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_ihdr ihdr;
        if (ctx != nullptr && spng_set_png_buffer(ctx, data, size) == 0 && spng_get_ihdr(ctx, &ihdr) == 0) {
            w = ihdr.width;
            h = ihdr.height;
        }
        spng_ctx_free(ctx);
    } else if (size >= 3 && std::memcmp(data, "\xff\xd8\xff", 3) == 0) {
        tjhandle tj = tjInitDecompress();
        int iw = 0, ih = 0, sub, cs;
        if (tj != nullptr &&
            tjDecompressHeader3(tj, const_cast<std::uint8_t*>(data), static_cast<unsigned long>(size), &iw, &ih, &sub,
                                &cs) == 0 &&
            iw > 0 && ih > 0) {
            w = static_cast<std::uint64_t>(iw);
            h = static_cast<std::uint64_t>(ih);
        }
        if (tj != nullptr)
            tjDestroy(tj);
    } else if (size >= 10 && std::memcmp(data, "GIF", 3) == 0) {
        // The canvas; a frame larger than it is bounded by the library.
        w = data[6] | data[7] << 8;
        h = data[8] | data[9] << 8;
    } else {
        int iw = 0, ih = 0;
        if (WebPGetInfo(data, size, &iw, &ih) && iw > 0 && ih > 0) {
            w = static_cast<std::uint64_t>(iw);
            h = static_cast<std::uint64_t>(ih);
        }
    }
    return w * h > fuzz_max_pixels;
}

inline void check_image(pixel** pixels, int cols, int rows, pixval maxval) {
    FUZZ_CHECK(pixels != nullptr && cols > 0 && rows > 0);
    FUZZ_CHECK(maxval == 255 || maxval == 65535);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            FUZZ_CHECK(pixels[y][x].r <= maxval && pixels[y][x].g <= maxval && pixels[y][x].b <= maxval);
}

inline int run_coded(coded kind, const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    const char* signature = kind == coded::png    ? "\x89PNG\r\n\x1a\n"
                            : kind == coded::jpeg ? "\xff\xd8\xff"
                            : kind == coded::gif  ? "GIF89a"
                                                  : "RIFF";
    const std::size_t n = std::strlen(signature);
    if (bytes.size() < (kind == coded::webp ? 12 : n))
        bytes.resize(kind == coded::webp ? 12 : n);
    std::memcpy(bytes.data(), signature, n);
    if (kind == coded::webp)
        std::memcpy(bytes.data() + 8, "WEBP", 4);
    if (coded_too_large(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return 0;

    // Metadata is read from any bytes, bounded: blocks within the cap, EXIF
    // only as a TIFF structure, what is left out named.
    ppm_metadata meta;
    FUZZ_CHECK(ppm_try_readmetadata_memory(bytes.data(), bytes.size(), &meta, nullptr) == 0);
    FUZZ_CHECK(meta.exif == nullptr ||
               (meta.exif_len >= 8 && (std::memcmp(meta.exif, "II*", 4) == 0 || std::memcmp(meta.exif, "MM\0*", 4) == 0)));
    for (std::size_t len : {meta.exif_len, meta.xmp_len, meta.xmp_extended_len, meta.icc_len, meta.iptc_len})
        FUZZ_CHECK(len <= (std::size_t{16} << 20));
    FUZZ_CHECK(std::memchr(meta.dropped, 0, sizeof meta.dropped) != nullptr);
    ppm_metadata_free(&meta);

    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    FUZZ_CHECK(f != nullptr);
    int s_cols = 0, s_rows = 0;
    pixval s_maxval = 0;
    pm_status s_status{};
    pixel** streamed = ppm_try_readppm(f, &s_cols, &s_rows, &s_maxval, nullptr, &s_status);
    // A stream reads a coded file to the end its format gives, which may come
    // before the end of the bytes: in memory, the bytes it read must read the
    // same. The whole bytes are read too, for what the decoders make of a tail.
    const long read_to = std::ftell(f);
    FUZZ_CHECK(read_to >= 0 && static_cast<std::size_t>(read_to) <= bytes.size());
    int cols = 0, rows = 0;
    pixval maxval = 0;
    ppm_read_info info{};
    pm_status status{};
    if (static_cast<std::size_t>(read_to) < bytes.size())
        pm_freearray(ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &maxval, nullptr, nullptr),
                     rows);
    pixel** pixels = ppm_try_readppm_memory(bytes.data(), static_cast<std::size_t>(read_to), &cols, &rows, &maxval,
                                            &info, &status);
    const bool whole = streamed != nullptr && ppm_try_nextimage(f, nullptr) == 0;
    // What follows in the stream (an animation's other frames, each the
    // canvas's size, or the bytes after the file) reads as images or fails;
    // up to a few canvases' worth of pixels, so that a run stays in its time.
    std::uint64_t budget = 4 * fuzz_max_pixels;
    for (int i = 0; streamed != nullptr && i < 64 && budget > 0 && ppm_try_nextimage(f, nullptr) == 1; ++i) {
        int n_cols = 0, n_rows = 0;
        pixval n_maxval = 0;
        pixel** next = ppm_try_readppm(f, &n_cols, &n_rows, &n_maxval, nullptr, nullptr);
        if (next == nullptr)
            break;
        check_image(next, n_cols, n_rows, n_maxval);
        pm_freearray(next, n_rows);
        const std::uint64_t read = std::uint64_t(n_cols) * std::uint64_t(n_rows);
        budget = read >= budget ? 0 : budget - read;
    }
    pm_close(f);
    FUZZ_CHECK((pixels == nullptr) == (streamed == nullptr));
    if (pixels == nullptr) {
        FUZZ_CHECK(status.failed && std::strcmp(status.message, s_status.message) == 0);
        return 0;
    }
    check_image(pixels, cols, rows, maxval);
    FUZZ_CHECK(info.format == (kind == coded::png    ? PPM_FORMAT_PNG
                               : kind == coded::jpeg ? PPM_FORMAT_JPEG
                               : kind == coded::gif  ? PPM_FORMAT_GIF
                                                     : PPM_FORMAT_WEBP));
    FUZZ_CHECK(s_cols == cols && s_rows == rows && s_maxval == maxval);
    for (int y = 0; y < rows; ++y)
        FUZZ_CHECK(std::memcmp(pixels[y], streamed[y], sizeof(pixel) * cols) == 0);

    // Read to its own end, the image is a stream's whole first image: two
    // copies one after the other are two equal images, then the end. (Bytes
    // left after the image would be the second image's start: not checked.)
    if (whole) {
        std::vector<char> two(bytes);
        two.insert(two.end(), bytes.begin(), bytes.end());
        f = fmemopen(two.data(), two.size(), "rb");
        FUZZ_CHECK(f != nullptr);
        for (int copy = 0; copy < 2; ++copy) {
            pm_freearray(streamed, s_rows);
            streamed = ppm_try_readppm(f, &s_cols, &s_rows, &s_maxval, nullptr, nullptr);
            FUZZ_CHECK(streamed != nullptr && s_cols == cols && s_rows == rows && s_maxval == maxval);
            for (int y = 0; y < rows; ++y)
                FUZZ_CHECK(std::memcmp(pixels[y], streamed[y], sizeof(pixel) * cols) == 0);
            FUZZ_CHECK(ppm_try_nextimage(f, nullptr) == (copy == 0 ? 1 : 0));
        }
        std::fclose(f);
    }

    unsigned char* png = nullptr;
    size_t len = 0;
    FUZZ_CHECK(ppm_try_encode(PPM_FORMAT_PNG, pixels, cols, rows, maxval, 0, &png, &len, nullptr) == 0);
    int b_cols = 0, b_rows = 0;
    pixval b_maxval = 0;
    pixel** back = ppm_try_readppm_memory(png, len, &b_cols, &b_rows, &b_maxval, nullptr, nullptr);
    std::free(png);
    FUZZ_CHECK(back != nullptr && b_cols == cols && b_rows == rows && b_maxval == maxval);
    for (int y = 0; y < rows; ++y)
        FUZZ_CHECK(std::memcmp(pixels[y], back[y], sizeof(pixel) * cols) == 0);
    pm_freearray(back, b_rows);
    pm_freearray(streamed, s_rows);
    pm_freearray(pixels, rows);
    return 0;
}

