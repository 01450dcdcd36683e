// Reading portable-anymap images into rows of pixel, from a stream or from
// memory: the formats are parsed by pnm_format.h, the raster converted by
// pnm_convert.h, and the rows kept by image_memory.h. A PNG, JPEG or WebP file
// is handed to its decoder (image_file.h) before any of this.
//
// Memory grows with the data actually read, never with what a header claims.
// When the bytes left are known (a regular file, a buffer), they bound the rows
// that can still arrive (at the format's densest encoding), and storage for
// that many rows, at most the header's claim, is made up front. (Mapping a
// regular file and reading it in place was measured slower than reading it in
// chunks, and keeps the file's pages resident: files go through stdio.) The
// next image of a stream, if it has the same size, is read into the previous
// image's rows: frame after frame, no fresh memory is touched.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "files/image_file.h"
#include "image/image_memory.h"
#include "pnm/pnm_convert.h"
#include "pnm/pnm_format.h"
#include "ppm.h"

namespace {

using namespace pnm;

// Row y of `rows` begins: storage for it is made, unless the image is reused.
void begin_row(growing_image& image, std::size_t y, std::size_t rows, std::size_t row_bytes) {
    if (image.reused)
        return;
    reserve_rows(image, y + 1, rows);
    start_row(image, y, row_bytes);
}

// Row y, able to take `bytes` of its `row_bytes`.
pixel* row_for(growing_image& image, std::size_t y, std::size_t bytes, std::size_t row_bytes) {
    return image.reused ? image.rows[y] : extend_row(image, y, bytes, row_bytes);
}

// Raw rasters: several rows a read where rows are short, pieces of a row where
// rows are long. Bytes in memory are widened where they lie.
template <class Source>
void read_raw(Source& in, const header& h, growing_image& image) {
    const widener widen_piece = pick_widener(h);
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = lumarix_mul(cols, sizeof(pixel));
    const std::size_t bytes_per_pixel = h.depth * (h.maxval > 255 ? 2 : 1);
    const std::size_t raw_row = h.kind == sample_kind::bit ? (cols + 7) / 8 : lumarix_mul(cols, bytes_per_pixel);
    // Pixels a piece of a long row holds; a multiple of 8 keeps PBM pieces whole bytes.
    const std::size_t piece = h.kind == sample_kind::bit ? read_chunk * 8 : read_chunk / bytes_per_pixel / 8 * 8;
    const bool whole_rows = raw_row <= read_chunk && row_bytes <= lumarix_wide_row;
    const std::size_t buffer_len = whole_rows ? std::min(rows, read_chunk / raw_row) * raw_row : read_chunk;
    std::unique_ptr<unsigned char[]> buffer;
    if (!Source::in_place)
        buffer.reset(new unsigned char[buffer_len]);

    std::size_t y = 0;
    while (y < rows) {
        if (whole_rows) {
            const std::size_t count = std::min(rows - y, read_chunk / raw_row);
            if (!image.reused) {
                reserve_rows(image, y + count, rows);
                for (std::size_t k = 0; k < count; ++k)
                    start_row(image, y + k, row_bytes);
            }
            const unsigned char* bytes = in.take(buffer.get(), count * raw_row);
            for (std::size_t k = 0; k < count; ++k)
                if (widen_piece(bytes + k * raw_row, image.rows[y + k], cols) > h.maxval)
                    above_maxval();
            y += count;
            continue;
        }
        begin_row(image, y, rows, row_bytes);
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            pixel* row = row_for(image, y, (x + n) * sizeof(pixel), row_bytes);
            const std::size_t len = h.kind == sample_kind::bit ? (n + 7) / 8 : n * bytes_per_pixel;
            if (widen_piece(in.take(buffer.get(), len), row + x, n) > h.maxval)
                above_maxval();
        }
        ++y;
    }
}

template <class Source>
void read_plain(Source& in, const header& h, growing_image& image) {
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t row_bytes = lumarix_mul(cols, sizeof(pixel));
    for (std::size_t y = 0; y < rows; ++y) {
        begin_row(image, y, rows, row_bytes);
        for (std::size_t x0 = 0; x0 < cols; x0 += plain_chunk) {
            const std::size_t end = std::min(cols, x0 + plain_chunk);
            pixel* row = row_for(image, y, end * sizeof(pixel), row_bytes);
            for (std::size_t x = x0; x < end; ++x) {
                if (h.kind == sample_kind::bit) {
                    const pixval v = plain_bit(in);
                    row[x] = {v, v, v};
                } else if (h.kind == sample_kind::grey) {
                    const pixval v = plain_sample(in, h.maxval);
                    row[x] = {v, v, v};
                } else {
                    const pixval r = plain_sample(in, h.maxval);
                    const pixval g = plain_sample(in, h.maxval);
                    row[x] = {r, g, plain_sample(in, h.maxval)};
                }
            }
        }
    }
}

// Reads one image into *pixels: into the previous image's rows when it is
// there and of the same size; otherwise the previous image (if any) is
// released first, so that one image's memory is held at a time.
template <class Source>
void read_image(Source& in, const std::string& name, pixel*** pixels, int* cols, int* rows,
                pixval* maxval, ppm_read_info* info) {
    const header h = read_header(in, name);
    growing_image image;
    if (*pixels != nullptr && h.cols == static_cast<std::uint32_t>(*cols) &&
        h.rows == static_cast<std::uint32_t>(*rows)) {
        image.rows = *pixels;
        image.reused = true;
    } else {
        pm_freearray(*pixels, *rows);
        *pixels = nullptr;
        reserve_up_front(image, rows_that_fit(in.bytes_left(), h), lumarix_mul(h.cols, sizeof(pixel)), h.rows);
    }
    if (h.plain)
        read_plain(in, h, image);
    else
        read_raw(in, h, image);
    *cols = static_cast<int>(h.cols);
    *rows = static_cast<int>(h.rows);
    *maxval = h.maxval;
    if (info != nullptr)
        *info = ppm_read_info{h.format, h.maxval, h.alpha ? 1 : 0};
    if (!image.reused)
        *pixels = image.take();
}

void read_stream(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval, ppm_read_info* info) {
    const std::string name = lumarix_stream_name(file);
    named(file, name, [&] {
        errno = 0;
        if (may_be_coded(file)) {
            // Read whole; what is neither of those formats is named by the PNM reader.
            const file_bytes bytes = read_to_end(file);
            if (!decode_coded(bytes.data(), bytes.size, pixels, cols, rows, maxval, info)) {
                memory_source in{bytes.data(), bytes.data() + bytes.size};
                read_image(in, name, pixels, cols, rows, maxval, info);
            }
            return;
        }
        stream_source in{file};
        read_image(in, name, pixels, cols, rows, maxval, info);
    });
    lumarix_stream_counted(file);
}

pixel** read_stream(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info) {
    pixel** pixels = nullptr;
    read_stream(file, &pixels, cols, rows, maxval, info);
    return pixels;
}

pixel** read_memory(const void* data, std::size_t len, int* cols, int* rows, pixval* maxval,
                    ppm_read_info* info) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    memory_source in{bytes, bytes + (bytes ? len : 0)};
    pixel** pixels = nullptr;
    if (decode_coded(in.at, static_cast<std::size_t>(in.end - in.at), &pixels, cols, rows, maxval, info))
        return pixels;
    read_image(in, std::string(), &pixels, cols, rows, maxval, info);
    return pixels;
}

int next_image(FILE* file) {
    int more = 0;
    named(file, lumarix_stream_name(file), [&] {
        stream_source in{file};
        errno = 0;
        int c;
        do
            c = in.get();
        while (is_space(c));
        if (c == EOF) {
            if (in.read_failed())
                in.ended();
            return;
        }
        in.unget(c);
        more = 1;
    });
    return more;
}

}  // namespace

pixel** ppm_try_readppm(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info,
                        pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = read_stream(file, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_try_readppm_memory(const void* data, size_t len, int* cols, int* rows, pixval* maxval,
                               ppm_read_info* info, pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = read_memory(data, len, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval) {
    return lumarix_or_exit([&] { return read_stream(file, cols, rows, maxval, nullptr); });
}

int ppm_try_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                         ppm_read_info* info, pm_status* status) {
    return lumarix_try(status, [&] { read_stream(file, pixels, cols, rows, maxval, info); });
}

void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval) {
    lumarix_or_exit([&] { read_stream(file, pixels, cols, rows, maxval, nullptr); });
}

int ppm_try_nextimage(FILE* file, pm_status* status) {
    int more = 0;
    if (lumarix_try(status, [&] { more = next_image(file); }) != 0)
        return -1;
    return more;
}

int ppm_nextimage(FILE* file) {
    return lumarix_or_exit([&] { return next_image(file); });
}
