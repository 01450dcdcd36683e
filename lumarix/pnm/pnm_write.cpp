// Writing PPM: binary (P6) or plain (P3), with the image's own maxval, from
// an image of either form (image/image_view.h). Binary samples are one byte up
// to maxval 255 and two big-endian bytes above. A compact image already holds
// the bytes of a binary raster and goes out in one write; rows of pixel are
// narrowed into one reused buffer, many rows a write (as is a compact image
// whose samples were set past maxval by hand, clamped on the way). Plain rows
// are decimal samples in lines of at most 70 characters. A write that fails
// (full disk, closed pipe) is a failure of the call: it must never claim a
// whole image.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/failure.h"
#include "image/image_memory.h"
#include "image/planar.h"
#include "image/image_view.h"
#include "pnm/pnm.h"
#include "ppm.h"

namespace {

// Rows are gathered and written this many bytes at a time at most, so that
// the buffer stays small beside the image whatever its width.
constexpr std::size_t write_chunk = 128 * 1024;

[[noreturn]] void write_failed() { lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO)); }

void write_bytes(FILE* file, const void* data, std::size_t len) {
    if (std::fwrite(data, 1, len, file) != len)
        write_failed();
}

// A raster the image already holds goes out in one write. Otherwise whole
// rows are gathered into one buffer of about write_chunk bytes and written at
// once; a row longer than that goes out in pieces.
void write_raw(FILE* file, const image_view& image) {
    const bool in_range = view_in_range(image);
    const std::size_t cols = image.cols, rows = image.rows_count;
    const std::size_t pixel_bytes = image.maxval > 255 ? 6 : 3;
    const std::size_t row_out = lumarix_mul(cols, pixel_bytes);
    if (const unsigned char* block = raw_block(image, in_range)) {
        write_bytes(file, block, rows * row_out);
        return;
    }
    const std::size_t piece = std::min(cols, write_chunk / pixel_bytes);  // pixels
    const std::size_t rows_at_once = cols <= piece ? std::min(rows, write_chunk / row_out) : 1;
    const std::size_t buffer_len = std::max(piece * pixel_bytes, rows_at_once * row_out);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[buffer_len]);
    if (!buffer)
        lumarix_fail("out of memory");
    std::size_t used = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            if (used + n * pixel_bytes > buffer_len) {
                write_bytes(file, buffer.get(), used);
                used = 0;
            }
            copy_raw(image, y, x, n, in_range, buffer.get() + used);
            used += n * pixel_bytes;
        }
    }
    write_bytes(file, buffer.get(), used);
}

void write_plain(FILE* file, const image_view& image) {
    std::string line;
    for (std::size_t y = 0; y < image.rows_count; ++y) {
        for (std::size_t i = 0; i < 3 * image.cols; ++i) {
            char digits[16];
            const int len = std::snprintf(digits, sizeof digits, "%u", std::min(view_sample(image, y, i), image.maxval));
            if (!line.empty() && line.size() + 1 + len > 70) {
                line += '\n';
                write_bytes(file, line.data(), line.size());
                line.clear();
            }
            if (!line.empty())
                line += ' ';
            line.append(digits, static_cast<std::size_t>(len));
        }
        line += '\n';
        write_bytes(file, line.data(), line.size());
        line.clear();
    }
}

void check_size(int cols, int rows, pixval maxval) {
    if (cols <= 0 || rows <= 0 || maxval == 0 || maxval > 65535)
        lumarix_fail("cannot write an image of %d x %d pixels with maxval %u", cols, rows, maxval);
}

image_view checked_image(const ppm_image* image) {
    if (image == nullptr)
        lumarix_fail("cannot write an image that is not there");
    check_size(image->cols, image->rows, image->maxval);
    if (image->sample_bytes != (image->maxval > 255 ? 2 : 1))
        lumarix_fail("cannot write an image of %d-byte samples with maxval %u", image->sample_bytes, image->maxval);
    return view_of_image(*image);
}

void write_checked(FILE* file, const image_view& image, int plain) {
    if (std::fprintf(file, "%s\n%zu %zu\n%u\n", plain ? "P3" : "P6", image.cols, image.rows_count, image.maxval) < 0)
        write_failed();
    if (plain)
        write_plain(file, image);
    else
        write_raw(file, image);
    if (std::fflush(file) != 0 || std::ferror(file))
        write_failed();
}

void write_rows(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain) {
    errno = 0;
    check_size(cols, rows, maxval);
    write_checked(file, view_of_rows(pixels, cols, rows, maxval), plain);
}

void write_image(FILE* file, const ppm_image* image, int plain) {
    errno = 0;
    // A video frame goes back into its stream, in its own planes.
    if (planar_frame* frame = image != nullptr ? planar_of(*image) : nullptr) {
        planar_flush(*frame);
        frame->write(file, *frame);
        return;
    }
    write_checked(file, checked_image(image), plain);
}

}  // namespace

void pnm_write(FILE* file, const image_view& image, bool plain) {
    errno = 0;
    write_checked(file, image, plain);
}

int ppm_try_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain,
                     pm_status* status) {
    return lumarix_try(status, [&] { write_rows(file, pixels, cols, rows, maxval, plain); });
}

void ppm_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain) {
    lumarix_or_exit([&] { write_rows(file, pixels, cols, rows, maxval, plain); });
}

int ppm_try_writeimage(FILE* file, const ppm_image* image, int plain, pm_status* status) {
    return lumarix_try(status, [&] { write_image(file, image, plain); });
}

void ppm_writeimage(FILE* file, const ppm_image* image, int plain) {
    lumarix_or_exit([&] { write_image(file, image, plain); });
}
