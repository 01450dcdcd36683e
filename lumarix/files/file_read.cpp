// Reading an image, of any format we read, into either form: the first bytes
// pick the format (file_formats.cpp), and its decoder, or the PNM reader when
// none matches, writes the rows through an image sink. A stream whose first
// byte may begin a coded file is read into a block of large pages as a
// compact image's is (decoders need the whole file, and large files then cost
// few page faults): one file to its own end, as its format's framer finds it,
// so that a stream of them (a video's frames through a pipe) is read one
// image at a time, in one image's memory; a format without a framer is read
// to the stream's end. Anything else is read by the PNM reader straight from
// the stream. Input that is neither is named by what it looks like. Asked
// for, a coded file's metadata is read from the same bytes once its image is.
// A compact image read from a format that can be written by patching its file
// keeps the file's bytes (image_memory.h's coded_source), so that a later
// write can copy what drawing left unchanged.
// Of an animation the first frame is read as a still image is; read from a
// stream, the file's bytes are then held for the stream (lumarix_hold_frames)
// and the next reads take its frames one at a time, until the last. Each
// frame of a compact image carries its duration and the loop count.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/failure.h"
#include "base/reading.h"
#include "files/codec.h"
#include "files/file_formats.h"
#include "files/metadata.h"
#include "image/image_memory.h"
#include "image/image_sink.h"
#include "pnm/pnm.h"
#include "ppm.h"
#include "ppmfile.h"

namespace {

constexpr std::size_t read_chunk = 256 * 1024;

using block_ptr = std::unique_ptr<compact_image, void (*)(compact_image*)>;

// The first size of a block for a stream's bytes: the rest of a regular file
// and one byte more, so that its end is found without growing; else a chunk.
std::size_t first_room(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        return static_cast<std::size_t>(st.st_size) + 1;
    return read_chunk;
}

void check_read(FILE* file) {
    if (std::ferror(file))
        lumarix_fail("read error: %s", std::strerror(errno != 0 ? errno : EIO));
}

// The rest of the stream, read to its end, after the bytes `in` holds.
void read_to_end(coded_input& in) {
    for (;;) {
        if (in.size == in.block->capacity)
            compact_grow(in.block, in.size == 0 ? in.room : lumarix_mul(in.size, 2), SIZE_MAX);
        const std::size_t want = in.block->capacity - in.size;
        const std::size_t got = std::fread(in.block->data + in.size, 1, want, in.file);
        in.size += got;
        if (got < want)
            break;
    }
    check_read(in.file);
}

// The frame's duration and loop count on a compact image just read; -1 for
// an image that is no frame of an animation.
void mark_frame(image_sink& sink, int duration, int loop_count) {
    if (!sink.compact_form() || *sink.slot() == nullptr)
        return;
    auto* image = static_cast<compact_image*>(*sink.slot());
    image->frame_duration = duration;
    image->loop_count = loop_count;
}

// A whole file in memory: decoded by its format, else read as PNM. An
// animation's frame count and timing go to `anim`, when asked for.
void read_bytes(const unsigned char* data, std::size_t len, image_sink& sink, ppm_read_info* info,
                file_metadata* meta = nullptr, animation_info* anim = nullptr) {
    const file_format* format = data != nullptr ? sniff(data, len) : nullptr;
    if (format == nullptr || format->decode == nullptr) {
        pnm_read_memory(data, len, sink, info);
        mark_frame(sink, -1, 0);
        return;
    }
    ppm_read_info found{};
    found.format = format->id;
    format->decode(data, len, sink, found);
    sink.finish();
    animation_info timing;
    const bool animated = format->animation != nullptr && format->animation(data, len, timing);
    mark_frame(sink, animated ? timing.first_duration : -1, timing.loop_count);
    if (anim != nullptr)
        *anim = animated ? timing : animation_info{};
    if (meta != nullptr && format->read_metadata != nullptr)
        format->read_metadata(data, len, *meta);
    if (info != nullptr)
        *info = found;
}

// The compact image the sink read into (null for rows): a new image starts
// with no file kept and no changes.
compact_image* compact_of(image_sink& sink) {
    ppm_image** slot = sink.slot();
    return slot != nullptr && *slot != nullptr ? static_cast<compact_image*>(*slot) : nullptr;
}

void forget_source(image_sink& sink) {
    if (compact_image* image = compact_of(sink)) {
        image->source = coded_source{};
        image->changed = changed_box{};
    }
}

void release_frames(void* held) {
    auto* a = static_cast<animation_frames*>(held);
    if (a->decoder != nullptr)
        a->release(a->decoder);
    compact_free(a->block);
    delete a;
}

// The next frame of the animation a stream holds, letting it go after the last.
void read_held_frame(FILE* file, animation_frames& a, image_sink& sink, ppm_read_info* info) {
    ppm_read_info found{};
    found.format = a.format->id;
    int duration;
    try {
        // Every frame costs a canvas's decoding: a small file may not ask for
        // more of them than its bytes could plausibly describe.
        const std::uint64_t cost = lumarix_mul(lumarix_mul(lumarix_mul(a.cols, a.rows), 3), std::size_t(a.count));
        if (a.decoder == nullptr && cost > large_decoding_bytes && cost / max_expansion > a.len)
            lumarix_fail("animation too large: %d frames of %u x %u pixels declared by %zu bytes", a.count, a.cols,
                         a.rows, a.len);
        duration = a.format->next_frame(a, sink, found);
        sink.finish();
    } catch (...) {
        // A damaged frame ends the animation: no read after it finds more.
        lumarix_hold_frames(file, nullptr, nullptr);
        throw;
    }
    mark_frame(sink, duration, a.loop_count);
    if (info != nullptr)
        *info = found;
    if (++a.next >= a.count)
        lumarix_hold_frames(file, nullptr, nullptr);
}

// The rest of an animation, for the next reads of its stream.
void hold_frames(FILE* file, block_ptr& block, std::size_t len, const file_format* format, const animation_info& anim) {
    auto a = std::make_unique<animation_frames>();
    a->len = len;
    a->count = anim.frames;
    a->loop_count = anim.loop_count;
    a->cols = anim.cols;
    a->rows = anim.rows;
    a->format = format;
    a->block = block.release();
    lumarix_hold_frames(file, a.release(), release_frames);
}

// Reads one image of the stream into the sink's slot.
void read_stream(FILE* file, image_sink& sink, ppm_read_info* info, file_metadata* meta = nullptr) {
    const std::string name = lumarix_stream_name(file);
    forget_source(sink);
    lumarix_named_read(file, name, [&] {
        errno = 0;
        try {
            if (auto* held = static_cast<animation_frames*>(lumarix_held_frames(file))) {
                read_held_frame(file, *held, sink, info);
                return;
            }
            const int c = getc(file);
            if (c != EOF)
                ungetc(c, file);
            if (read_y4m_frame(file, c, sink, info, name)) {
                mark_frame(sink, -1, 0);
                return;
            }
            if (c != EOF && may_be_coded(c)) {
                // Enough to sniff, then the file as its format frames it.
                block_ptr block(compact_new(), compact_free);
                coded_input in{file, block.get(), 0, first_room(file)};
                in.fill(12);
                const file_format* format = sniff(block->data, in.size);
                if (format != nullptr && format->frame != nullptr)
                    format->frame(in);
                else
                    read_to_end(in);
                check_read(file);
                animation_info anim;
                read_bytes(block->data, in.size, sink, info, meta, &anim);
                compact_image* image = compact_of(sink);
                if (anim.frames > 1 && format->next_frame != nullptr)
                    hold_frames(file, block, in.size, format, anim);
                else if (image != nullptr && format != nullptr && format->patch != nullptr && image->planar == nullptr)
                    image->source = {std::shared_ptr<compact_image>(block.release(), compact_free), in.size,
                                     format->id};
                return;
            }
            pnm_read_stream(file, sink, info);
            mark_frame(sink, -1, 0);
        } catch (const pnm_not_pnm& e) {
            fail_unreadable(e.bytes, e.len, name);
        }
    });
    lumarix_stream_counted(file);
}

void read_memory(const void* data, std::size_t len, image_sink& sink, ppm_read_info* info) {
    try {
        read_bytes(static_cast<const unsigned char*>(data), len, sink, info);
    } catch (const pnm_not_pnm& e) {
        fail_unreadable(e.bytes, e.len, std::string());
    }
}

// The rows form: a fresh image, or the previous one of a stream.
pixel** new_rows(const void* data, std::size_t len, FILE* file, int* cols, int* rows, pixval* maxval,
                 ppm_read_info* info) {
    pixel** pixels = nullptr;
    image_sink sink(&pixels, cols, rows, maxval);
    if (file != nullptr)
        read_stream(file, sink, info);
    else
        read_memory(data, len, sink, info);
    return pixels;
}

ppm_image* new_image(const void* data, std::size_t len, FILE* file, ppm_read_info* info,
                     file_metadata* meta = nullptr) {
    ppm_image* image = nullptr;
    image_sink sink(&image);
    if (file != nullptr)
        read_stream(file, sink, info, meta);
    else
        read_memory(data, len, sink, info);
    return image;
}

}  // namespace

bool coded_input::fill(std::size_t n) {
    if (n > block->capacity)
        compact_grow(block, std::max(n, size == 0 ? room : lumarix_mul(size, 2)), SIZE_MAX);
    // Single bytes (a JPEG's coded data, searched for its next marker) as
    // cheaply as the stream's buffer allows.
    if (size + 1 == n) {
        const int c = getc_unlocked(file);
        if (c == EOF)
            return false;
        block->data[size++] = static_cast<unsigned char>(c);
    }
    if (size < n)
        size += std::fread(block->data + size, 1, n - size, file);
    return size >= n;
}

void start_decoded(image_sink& out, ppm_read_info& info, std::uint32_t cols, std::uint32_t rows, bool wide,
                   std::size_t input_len, std::uint64_t decoder_bytes) {
    if (cols == 0 || rows == 0)
        lumarix_fail("image of %u x %u pixels: nothing to read", cols, rows);
    // The same bounds as a PNM header's: each side below 2^31.
    if (cols > 0x7fffffffu || rows > 0x7fffffffu)
        lumarix_fail("image too large: %u x %u pixels", cols, rows);
    const std::uint64_t pixels = std::uint64_t{cols} * rows;
    const std::size_t raster = lumarix_mul(pixels, wide ? 6 : 3);
    if (pixels > large_image_pixels && raster / max_expansion > input_len)
        lumarix_fail("image too large: %u x %u pixels declared by %zu bytes", cols, rows, input_len);
    const std::uint64_t cost = raster + decoder_bytes;
    if (decoder_bytes > 0 && cost > large_decoding_bytes && cost / max_expansion > input_len)
        lumarix_fail("image too large: %u x %u pixels need %llu MB to decode, declared by %zu bytes", cols, rows,
                     static_cast<unsigned long long>(cost >> 20), input_len);
    info.original_maxval = wide ? 65535 : 255;
    // Every row arrives: storage for all of them is made at once.
    out.start_image(cols, rows, wide ? 65535 : 255, rgb_layout(wide), rows);
}

pixel** ppm_try_readppm(FILE* file, int* cols, int* rows, pixval* maxval, ppm_read_info* info,
                        pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = new_rows(nullptr, 0, file, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_try_readppm_memory(const void* data, size_t len, int* cols, int* rows, pixval* maxval,
                               ppm_read_info* info, pm_status* status) {
    pixel** pixels = nullptr;
    lumarix_try(status, [&] { pixels = new_rows(data, len, nullptr, cols, rows, maxval, info); });
    return pixels;
}

pixel** ppm_readppm(FILE* file, int* cols, int* rows, pixval* maxval) {
    return lumarix_or_exit([&] { return new_rows(nullptr, 0, file, cols, rows, maxval, nullptr); });
}

int ppm_try_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                         ppm_read_info* info, pm_status* status) {
    return lumarix_try(status, [&] {
        image_sink sink(pixels, cols, rows, maxval);
        read_stream(file, sink, info);
    });
}

void ppm_readppm_into(FILE* file, pixel*** pixels, int* cols, int* rows, pixval* maxval) {
    lumarix_or_exit([&] {
        image_sink sink(pixels, cols, rows, maxval);
        read_stream(file, sink, nullptr);
    });
}

ppm_image* ppm_try_readimage(FILE* file, ppm_read_info* info, pm_status* status) {
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = new_image(nullptr, 0, file, info); });
    return image;
}

ppm_image* ppm_readimage(FILE* file) {
    return lumarix_or_exit([&] { return new_image(nullptr, 0, file, nullptr); });
}

ppm_image* ppm_try_readimage_memory(const void* data, size_t len, ppm_read_info* info, pm_status* status) {
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = new_image(data, len, nullptr, info); });
    return image;
}

int ppm_try_readimage_into(FILE* file, ppm_image** image, ppm_read_info* info, pm_status* status) {
    return lumarix_try(status, [&] {
        image_sink sink(image);
        read_stream(file, sink, info);
    });
}

void ppm_readimage_into(FILE* file, ppm_image** image) {
    lumarix_or_exit([&] {
        image_sink sink(image);
        read_stream(file, sink, nullptr);
    });
}

// The metadata is handed out only with the image, so that a failure leaves none.
ppm_image* new_image_metadata(FILE* file, ppm_read_info* info, ppm_metadata* meta) {
    file_metadata ours;
    ppm_image* image = new_image(nullptr, 0, file, info, &ours);
    try {
        metadata_to_public(ours, meta);
    } catch (...) {
        ppm_image_free(image);
        throw;
    }
    return image;
}

ppm_image* ppm_try_readimage_metadata(FILE* file, ppm_read_info* info, ppm_metadata* meta, pm_status* status) {
    *meta = ppm_metadata{};
    ppm_image* image = nullptr;
    lumarix_try(status, [&] { image = new_image_metadata(file, info, meta); });
    return image;
}

ppm_image* ppm_readimage_metadata(FILE* file, ppm_metadata* meta) {
    *meta = ppm_metadata{};
    return lumarix_or_exit([&] { return new_image_metadata(file, nullptr, meta); });
}

int ppm_image_frame_timing(const ppm_image* image, int* duration_ms, int* loop_count) {
    const auto* c = static_cast<const compact_image*>(image);
    if (c == nullptr || c->frame_duration < 0)
        return 0;
    *duration_ms = c->frame_duration;
    *loop_count = c->loop_count;
    return 1;
}
