// Writing PPM: binary (P6) or plain (P3), with the image's own maxval. Binary
// samples are one byte up to maxval 255 and two big-endian bytes above. Rows of
// pixel are narrowed into one reused buffer, many rows a write; a compact
// image already holds the bytes of a binary raster and goes out in one write.
// Plain rows are decimal samples in lines of at most 70 characters. A write that fails (full
// disk, closed pipe) is a failure of the call: it must never claim a whole image.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/failure.h"
#include "image/image_memory.h"
#include "pnm/pnm_convert.h"
#include "ppm.h"


namespace {

// Rows are narrowed and written this many bytes at a time at most, so that the
// buffer stays small beside the image whatever its width.
constexpr std::size_t write_chunk = 128 * 1024;

[[noreturn]] void write_failed() { lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO)); }

void write_bytes(FILE* file, const void* data, std::size_t len) {
    if (std::fwrite(data, 1, len, file) != len)
        write_failed();
}

// Whole rows are gathered into one buffer of about write_chunk bytes and
// written at once; a row longer than that goes out in pieces.
void write_raw(FILE* file, pixel** pixels, std::size_t cols, std::size_t rows, pixval maxval) {
    const std::size_t pixel_bytes = maxval > 255 ? 6 : 3;
    const std::size_t row_out = lumarix_mul(cols, pixel_bytes);
    const std::size_t piece = std::min(cols, write_chunk / pixel_bytes);  // pixels
    const std::size_t rows_at_once = cols <= piece ? std::min(rows, write_chunk / row_out) : 1;
    const std::size_t buffer_len = std::max(piece * pixel_bytes, rows_at_once * row_out);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[buffer_len]);
    if (!buffer)
        lumarix_fail("out of memory");
    const pnm::narrower narrow = pnm::pick_narrower(pixel_bytes == 6);
    std::size_t used = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        const pixel* row = pixels[y];
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            if (used + n * pixel_bytes > buffer_len) {
                write_bytes(file, buffer.get(), used);
                used = 0;
            }
            narrow(row + x, buffer.get() + used, n, maxval);
            used += n * pixel_bytes;
        }
    }
    write_bytes(file, buffer.get(), used);
}

// Plain rows from `sample(y, i)`, the i-th sample of row y.
template <class Sample>
void write_plain(FILE* file, std::size_t cols, std::size_t rows, pixval maxval, Sample sample) {
    std::string line;
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t i = 0; i < 3 * cols; ++i) {
            char digits[16];
            const int len = std::snprintf(digits, sizeof digits, "%u", std::min(sample(y, i), maxval));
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

void write_header(FILE* file, int cols, int rows, pixval maxval, int plain) {
    if (std::fprintf(file, "%s\n%d %d\n%u\n", plain ? "P3" : "P6", cols, rows, maxval) < 0)
        write_failed();
}

void finish(FILE* file) {
    if (std::fflush(file) != 0 || std::ferror(file))
        write_failed();
}

void write_image(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain) {
    errno = 0;
    check_size(cols, rows, maxval);
    write_header(file, cols, rows, maxval, plain);
    if (plain)
        write_plain(file, static_cast<std::size_t>(cols), static_cast<std::size_t>(rows), maxval,
                    [&](std::size_t y, std::size_t i) {
                        const pixel& p = pixels[y][i / 3];
                        return i % 3 == 0 ? p.r : i % 3 == 1 ? p.g : p.b;
                    });
    else
        write_raw(file, pixels, static_cast<std::size_t>(cols), static_cast<std::size_t>(rows), maxval);
    finish(file);
}

// The samples of a compact image from `at` on, `count` of them, clamped to
// maxval a buffer at a time: only for an image whose samples were changed
// past maxval by hand, since neither reading nor drawing stores such a sample.
void write_clamped(FILE* file, const unsigned char* at, std::size_t count, int sample_bytes, pixval maxval) {
    unsigned char buffer[write_chunk];
    const std::size_t per_buffer = write_chunk / static_cast<std::size_t>(sample_bytes);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(per_buffer, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            const pixval v = load_sample(at + (done + i) * sample_bytes, sample_bytes);
            store_sample(buffer + i * sample_bytes, std::min(v, maxval), sample_bytes);
        }
        write_bytes(file, buffer, n * sample_bytes);
        done += n;
    }
}

void write_compact(FILE* file, const ppm_image* image, int plain) {
    errno = 0;
    if (image == nullptr)
        lumarix_fail("cannot write an image that is not there");
    const int sb = image->sample_bytes;
    check_size(image->cols, image->rows, image->maxval);
    if (sb != (image->maxval > 255 ? 2 : 1))
        lumarix_fail("cannot write an image of %d-byte samples with maxval %u", sb, image->maxval);
    const auto cols = static_cast<std::size_t>(image->cols), rows = static_cast<std::size_t>(image->rows);
    write_header(file, image->cols, image->rows, image->maxval, plain);
    if (plain) {
        write_plain(file, cols, rows, image->maxval, [&](std::size_t y, std::size_t i) {
            return load_sample(image->data + y * image->stride + i * sb, sb);
        });
    } else {
        const std::size_t row = lumarix_mul(cols, 3 * static_cast<std::size_t>(sb));
        const bool in_range =
            image->maxval == (sb == 1 ? 255u : 65535u) ||
            (image->stride == row && pnm::largest_sample(image->data, rows * row / sb, sb) <= image->maxval);
        for (std::size_t y = 0; y < rows; ++y) {
            const unsigned char* at = image->data + y * image->stride;
            if (!in_range) {
                write_clamped(file, at, 3 * cols, sb, image->maxval);
            } else if (image->stride == row) {  // the rows are one block: one write
                write_bytes(file, at, rows * row);
                break;
            } else {
                write_bytes(file, at, row);
            }
        }
    }
    finish(file);
}

}  // namespace

int ppm_try_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain,
                     pm_status* status) {
    return lumarix_try(status, [&] { write_image(file, pixels, cols, rows, maxval, plain); });
}

void ppm_writeppm(FILE* file, pixel** pixels, int cols, int rows, pixval maxval, int plain) {
    lumarix_or_exit([&] { write_image(file, pixels, cols, rows, maxval, plain); });
}

int ppm_try_writeimage(FILE* file, const ppm_image* image, int plain, pm_status* status) {
    return lumarix_try(status, [&] { write_compact(file, image, plain); });
}

void ppm_writeimage(FILE* file, const ppm_image* image, int plain) {
    lumarix_or_exit([&] { write_compact(file, image, plain); });
}
