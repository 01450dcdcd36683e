// Reading portable-anymap images into compact images (ppm_image), from a
// stream or from memory: the formats are parsed by pnm_format.h, the raster
// converted by pnm_convert.h, and the block kept by image_memory.h.
//
// A raster that already holds RGB samples without alpha (P6, PAM RGB) is read
// straight into the image's block, in as few reads as the bytes allow, and only
// scanned for samples above maxval when maxval is below the samples' range.
// Everything else is converted a piece at a time. Memory grows with the data
// actually read: storage is made up front only for what the bytes left (a
// regular file, a buffer) can still hold, and otherwise doubles as bytes
// arrive. The next image of a stream is read into the previous image's block
// when it fits there.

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

// What a compact image of a header takes.
struct layout {
    int sample_bytes;
    std::size_t row_bytes, total;
};

layout layout_of(const header& h) {
    const int sb = h.maxval > 255 ? 2 : 1;
    const std::size_t row = lumarix_mul(h.cols, 3 * static_cast<std::size_t>(sb));
    // A claim past any address space cannot arrive either: the input ends
    // first, and that is what it is told it did.
    std::size_t total;
    if (__builtin_mul_overflow(row, std::size_t{h.rows}, &total))
        total = SIZE_MAX;
    return {sb, row, total};
}

// The raster's bytes are the image's: read in pieces as large as the block,
// which doubles while they arrive when their number is not known up front.
template <class Source>
void read_straight(Source& in, const header& h, const layout& l, compact_image* image) {
    std::size_t done = 0;
    while (done < l.total) {
        compact_grow(image, std::min(l.total, done + read_chunk), l.total);
        const std::size_t n = std::min(l.total, image->capacity) - done;
        in.read_into(image->data + done, n);
        done += n;
    }
    const pixval range = l.sample_bytes == 1 ? 255 : 65535;
    if (h.maxval < range && largest_sample(image->data, l.total / l.sample_bytes, l.sample_bytes) > h.maxval)
        above_maxval();
}

// Raw rasters to convert: several rows a read where rows are short, pieces of
// a row where rows are long. Bytes in memory are converted where they lie.
template <class Source>
void read_converted(Source& in, const header& h, const layout& l, compact_image* image) {
    const packer pack = pick_packer(h);
    const std::size_t cols = h.cols, rows = h.rows;
    const std::size_t out_pixel = 3 * static_cast<std::size_t>(l.sample_bytes);
    const bool bits = h.kind == sample_kind::bit;
    const std::size_t in_pixel = h.depth * static_cast<std::size_t>(l.sample_bytes);
    const std::size_t raw_row = bits ? (cols + 7) / 8 : lumarix_mul(cols, in_pixel);
    // Pixels a piece of a long row holds; a multiple of 8 keeps PBM pieces whole bytes.
    const std::size_t piece = bits ? read_chunk * 8 : read_chunk / in_pixel / 8 * 8;
    const bool whole_rows = raw_row <= read_chunk;
    std::unique_ptr<unsigned char[]> buffer;
    if (!Source::in_place)
        buffer.reset(new unsigned char[whole_rows ? std::min(rows, read_chunk / raw_row) * raw_row : read_chunk]);
    for (std::size_t y = 0; y < rows;) {
        if (whole_rows) {
            const std::size_t count = std::min(rows - y, read_chunk / raw_row);
            compact_grow(image, (y + count) * l.row_bytes, l.total);
            const unsigned char* bytes = in.take(buffer.get(), count * raw_row);
            for (std::size_t k = 0; k < count; ++k)
                if (pack(bytes + k * raw_row, image->data + (y + k) * l.row_bytes, cols) > h.maxval)
                    above_maxval();
            y += count;
            continue;
        }
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            compact_grow(image, y * l.row_bytes + (x + n) * out_pixel, l.total);
            const std::size_t len = bits ? (n + 7) / 8 : n * in_pixel;
            if (pack(in.take(buffer.get(), len), image->data + y * l.row_bytes + x * out_pixel, n) > h.maxval)
                above_maxval();
        }
        ++y;
    }
}

template <class Source>
void read_plain(Source& in, const header& h, const layout& l, compact_image* image) {
    const std::size_t cols = h.cols, rows = h.rows;
    const int sb = l.sample_bytes;
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x0 = 0; x0 < cols; x0 += plain_chunk) {
            const std::size_t end = std::min(cols, x0 + plain_chunk);
            compact_grow(image, y * l.row_bytes + end * 3 * sb, l.total);
            unsigned char* out = image->data + y * l.row_bytes + x0 * 3 * sb;
            for (std::size_t x = x0; x < end; ++x, out += 3 * sb) {
                if (h.kind == sample_kind::colour) {
                    for (int k = 0; k < 3; ++k)
                        store_sample(out + k * sb, plain_sample(in, h.maxval), sb);
                    continue;
                }
                const pixval v = h.kind == sample_kind::bit ? plain_bit(in) : plain_sample(in, h.maxval);
                for (int k = 0; k < 3; ++k)
                    store_sample(out + k * sb, v, sb);
            }
        }
    }
}

using image_owner = std::unique_ptr<compact_image, decltype(&compact_free)>;

// Reads one image into *slot: into the previous image's block when it is there
// and large enough; otherwise the previous image (if any) is released first,
// so that one image's memory is held at a time. The fields change only once
// the whole image has been read.
template <class Source>
void read_image(Source& in, const std::string& name, ppm_image** slot, ppm_read_info* info) {
    const header h = read_header(in, name);
    const layout l = layout_of(h);
    auto* image = static_cast<compact_image*>(*slot);
    image_owner fresh(nullptr, compact_free);
    if (image == nullptr || image->capacity < l.total) {
        compact_free(image);
        *slot = nullptr;
        fresh.reset(compact_new());
        image = fresh.get();
        if (const std::size_t fit = rows_that_fit(in.bytes_left(), h))
            compact_grow(image, fit * l.row_bytes, l.total);
    }
    if (h.plain)
        read_plain(in, h, l, image);
    else if (pick_packer(h) == nullptr)
        read_straight(in, h, l, image);
    else
        read_converted(in, h, l, image);
    image->cols = static_cast<int>(h.cols);
    image->rows = static_cast<int>(h.rows);
    image->maxval = h.maxval;
    image->sample_bytes = l.sample_bytes;
    image->stride = l.row_bytes;
    if (info != nullptr)
        *info = ppm_read_info{h.format, h.maxval, h.alpha ? 1 : 0};
    if (fresh)
        *slot = fresh.release();
}

void read_stream(FILE* file, ppm_image** slot, ppm_read_info* info) {
    const std::string name = lumarix_stream_name(file);
    named(file, name, [&] {
        errno = 0;
        if (may_be_coded(file)) {
            // Read whole; what is neither of those formats is named by the PNM reader.
            const file_bytes bytes = read_to_end(file);
            if (!decode_coded_image(bytes.data(), bytes.size, slot, info)) {
                memory_source in{bytes.data(), bytes.data() + bytes.size};
                read_image(in, name, slot, info);
            }
            return;
        }
        stream_source in{file};
        read_image(in, name, slot, info);
    });
    lumarix_stream_counted(file);
}

ppm_image* read_stream(FILE* file, ppm_read_info* info) {
    ppm_image* image = nullptr;
    read_stream(file, &image, info);
    return image;
}

ppm_image* read_memory(const void* data, std::size_t len, ppm_read_info* info) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    memory_source in{bytes, bytes + (bytes ? len : 0)};
    ppm_image* image = nullptr;
    if (decode_coded_image(in.at, static_cast<std::size_t>(in.end - in.at), &image, info))
        return image;
    read_image(in, std::string(), &image, info);
    return image;
}

}  // namespace

ppm_image* ppm_try_readimage(FILE* file, ppm_read_info* info, pm_status* status) {
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = read_stream(file, info); });
    return image;
}

ppm_image* ppm_readimage(FILE* file) {
    return lumarix_or_exit([&] { return read_stream(file, nullptr); });
}

ppm_image* ppm_try_readimage_memory(const void* data, size_t len, ppm_read_info* info, pm_status* status) {
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = read_memory(data, len, info); });
    return image;
}

int ppm_try_readimage_into(FILE* file, ppm_image** image, ppm_read_info* info, pm_status* status) {
    return lumarix_try(status, [&] { read_stream(file, image, info); });
}

void ppm_readimage_into(FILE* file, ppm_image** image) {
    lumarix_or_exit([&] { read_stream(file, image, nullptr); });
}
