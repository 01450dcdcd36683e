// Reading portable-anymap images, from a stream or from memory, into either
// form of image: the formats are parsed by pnm_format.h and the rows handed
// to an image sink (image/image_sink.h), which widens them into rows of pixel
// or packs them into a compact image.
//
// Memory grows with the data actually read, never with what a header claims.
// When the bytes left are known (a regular file, a buffer), they bound the rows
// that can still arrive (at the format's densest encoding), and storage for
// that many rows, at most the header's claim, is made up front. (Mapping a
// regular file and reading it in place was measured slower than reading it in
// chunks, and keeps the file's pages resident: files go through stdio.) A
// raster that already holds a compact image's bytes (P6, PAM RGB) is read
// straight into its block, in as few reads as the bytes allow, and only
// scanned for samples above maxval when maxval is below the samples' range;
// everything else is converted a piece at a time, bytes in memory where they
// lie. The next image of a stream is read into the previous image's storage
// where it fits (the sink decides).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/failure.h"
#include "base/reading.h"
#include "image/image_sink.h"
#include "pnm/pnm.h"
#include "pnm/pnm_format.h"
#include "ppm.h"

namespace {

using namespace pnm;

// The raster's bytes are the image's: read in pieces as large as the block,
// which doubles while they arrive when their number is not known up front.
template <class Source>
void read_straight(Source& in, const header& h, image_sink& sink) {
    const std::size_t total = sink.raster_bytes();
    for (std::size_t done = 0; done < total;) {
        std::size_t n;
        unsigned char* room = sink.straight_room(done, &n);
        in.read_into(room, n);
        done += n;
    }
    const int sample_bytes = h.maxval > 255 ? 2 : 1;
    const pixval range = sample_bytes == 1 ? 255 : 65535;
    if (h.maxval < range && largest_sample(sink.straight_data(), total / sample_bytes, sample_bytes) > h.maxval)
        above_maxval();
}

// Raw rasters to convert: several rows a read where rows are short, pieces of
// a row where rows are long. Bytes in memory are converted where they lie.
template <class Source>
void read_raw(Source& in, const header& h, const raster_layout& raw, image_sink& sink) {
    const std::size_t cols = h.cols, rows = h.rows;
    const bool bits = raw.kind == raster_kind::bits;
    const std::size_t raw_row = bits ? raw.bytes_of(cols) : lumarix_mul(cols, raw.bytes_of(1));
    // Pixels a piece of a long row holds; a multiple of 8 keeps PBM pieces whole bytes.
    const std::size_t piece = bits ? read_chunk * 8 : read_chunk / raw.bytes_of(1) / 8 * 8;
    // Rows of pixel too wide for a block grow piece by piece.
    const bool whole_rows = raw_row <= read_chunk && (sink.compact_form() || lumarix_mul(cols, sizeof(pixel)) <= lumarix_wide_row);
    std::unique_ptr<unsigned char[]> buffer;
    if (!Source::in_place)
        buffer.reset(new unsigned char[whole_rows ? std::min(rows, read_chunk / raw_row) * raw_row : read_chunk]);
    for (std::size_t y = 0; y < rows;) {
        if (whole_rows) {
            const std::size_t count = std::min(rows - y, read_chunk / raw_row);
            sink.rows_begin(y, count);
            const unsigned char* bytes = in.take(buffer.get(), count * raw_row);
            for (std::size_t k = 0; k < count; ++k)
                if (sink.put(y + k, 0, cols, bytes + k * raw_row) > h.maxval)
                    above_maxval();
            y += count;
            continue;
        }
        sink.row_begin(y);
        for (std::size_t x = 0; x < cols; x += piece) {
            const std::size_t n = std::min(piece, cols - x);
            if (sink.put(y, x, n, in.take(buffer.get(), raw.bytes_of(n))) > h.maxval)
                above_maxval();
        }
        ++y;
    }
}

// Plain rasters: the samples parsed a chunk at a time into the raw layout
// (PBM as grey samples, 0 black and 1 white) and handed on as such.
template <class Source>
void read_plain(Source& in, const header& h, const raster_layout& raw, image_sink& sink) {
    const std::size_t cols = h.cols, rows = h.rows;
    const int depth = raw.depth(), sb = raw.sample_bytes;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[raw.bytes_of(std::min(cols, plain_chunk))]);
    for (std::size_t y = 0; y < rows; ++y) {
        sink.row_begin(y);
        for (std::size_t x0 = 0; x0 < cols; x0 += plain_chunk) {
            const std::size_t n = std::min(cols - x0, plain_chunk);
            unsigned char* out = chunk.get();
            for (std::size_t i = 0; i < n * depth; ++i, out += sb)
                store_sample(out, h.kind == sample_kind::bit ? plain_bit(in) : plain_sample(in, h.maxval), sb);
            sink.put(y, x0, n, chunk.get());
        }
    }
}

template <class Source>
void read_image(Source& in, image_sink& sink, ppm_read_info* info) {
    const header h = read_header(in);
    raster_layout raw = raw_layout(h);
    if (h.plain && raw.kind == raster_kind::bits)
        raw = {raster_kind::grey, 1};
    sink.start_image(h.cols, h.rows, h.maxval, raw, rows_that_fit(in.bytes_left(), h));
    if (h.plain)
        read_plain(in, h, raw, sink);
    else if (sink.straight())
        read_straight(in, h, sink);
    else
        read_raw(in, h, raw, sink);
    if (info != nullptr)
        *info = ppm_read_info{h.format, h.maxval, h.alpha ? 1 : 0};
    sink.finish();
}

int next_image(FILE* file) {
    int more = 0;
    // An animation's frames still to come are the next image.
    if (lumarix_held_frames(file) != nullptr)
        return 1;
    lumarix_named_read(file, lumarix_stream_name(file), [&] {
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

void pnm_read_stream(FILE* file, image_sink& sink, ppm_read_info* info) {
    stream_source in{file};
    read_image(in, sink, info);
}

void pnm_read_memory(const unsigned char* data, std::size_t len, image_sink& sink, ppm_read_info* info) {
    memory_source in{data, data + (data ? len : 0)};
    read_image(in, sink, info);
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
