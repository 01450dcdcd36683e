// GIF through giflib, colours for it chosen by libimagequant. A GIF is a
// screen (the canvas) and images drawn on it one after the other, each with
// its own colour table or the global one, a delay, a transparent index and
// what to do with its rectangle before the next (leave it, clear it, put back
// what was under it); a NETSCAPE2.0 block gives the loop count (none: shown
// once). Reading: the blocks are walked first, without decoding, for the
// frame count, the loop count and the file's end in a stream; frames are then
// decoded a record at a time onto an RGB canvas (transparent black where
// nothing was drawn, alpha dropped), with a second canvas for "put back",
// so that an animation costs two canvases whatever its length. Writing: each
// frame quantised on its own to at most 256 colours with dithering (so that a
// caption's anti-aliasing survives), written whole as it comes.

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"

namespace {

// What a walk over the blocks found.
struct gif_blocks {
    std::size_t end = 0;  // the byte after the trailer, or where the walk stopped
    int frames = 0;
    int loop_count = 1;
    int first_delay = 0;  // centiseconds
    std::uint32_t cols = 0, rows = 0;
};

// Walks the blocks through `byte(i)` (-1 past the end), skipping every data
// sub-block: a cut or damaged file ends the walk where it stops.
template <class Byte>
gif_blocks walk_gif(Byte&& byte) {
    gif_blocks g;
    const auto word = [&](std::size_t i) { return byte(i) < 0 || byte(i + 1) < 0 ? -1 : byte(i) | byte(i + 1) << 8; };
    const auto sub_blocks = [&](std::size_t pos) {
        for (int n; (n = byte(pos)) > 0;)
            pos += static_cast<std::size_t>(n) + 1;
        return pos + 1;
    };
    const int packed = byte(10);
    if (packed < 0 || word(6) < 0 || word(8) < 0)
        return g;
    g.cols = static_cast<std::uint32_t>(word(6));
    g.rows = static_cast<std::uint32_t>(word(8));
    std::size_t pos = 13 + (packed & 0x80 ? 3u << ((packed & 7) + 1) : 0);
    bool delay_seen = false;
    for (;;) {
        const int c = byte(pos);
        if (c == 0x3B) {
            g.end = pos + 1;
            return g;
        }
        if (c == 0x21) {
            const int label = byte(pos + 1);
            pos += 2;
            if (label == 0xF9 && g.frames == 0 && !delay_seen && byte(pos) == 4 && word(pos + 2) >= 0) {
                g.first_delay = word(pos + 2);
                delay_seen = true;
            }
            if (label == 0xFF && byte(pos) == 11) {
                char id[11];
                for (std::size_t i = 0; i < 11; ++i)
                    id[i] = static_cast<char>(byte(pos + 1 + i));
                if ((std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0) &&
                    byte(pos + 12) == 3 && byte(pos + 13) == 1 && word(pos + 14) >= 0)
                    g.loop_count = word(pos + 14);
            }
            pos = sub_blocks(pos);
        } else if (c == 0x2C) {
            const int local = byte(pos + 9);
            if (local < 0)
                break;
            pos += 10 + (local & 0x80 ? 3u << ((local & 7) + 1) : 0) + 1;
            pos = sub_blocks(pos);
            ++g.frames;
        } else {
            break;
        }
    }
    g.end = pos;
    return g;
}

gif_blocks walk_memory(const unsigned char* data, std::size_t len) {
    return walk_gif([&](std::size_t i) { return i < len ? int{data[i]} : -1; });
}

const char* gif_reason(int error) {
    switch (error) {
    case D_GIF_ERR_NOT_ENOUGH_MEM:
    case E_GIF_ERR_NOT_ENOUGH_MEM: throw std::bad_alloc();
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON: return "premature end of file";
    default: return GifErrorString(error) != nullptr ? GifErrorString(error) : "damaged data the decoder cannot read";
    }
}

// The file's bytes, read by giflib through this.
struct memory_reader {
    const unsigned char* data;
    std::size_t len, at = 0;
};

int read_memory(GifFileType* gif, GifByteType* into, int want) {
    auto* in = static_cast<memory_reader*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(want), in->len - in->at);
    std::memcpy(into, in->data + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// A GIF being decoded frame after frame onto its canvas.
struct gif_frames {
    memory_reader in;
    GifFileType* gif = nullptr;
    std::size_t cols = 0, rows = 0;
    std::vector<unsigned char> canvas, saved, line;
    // What the last frame asked to be done with its rectangle.
    int disposal = DISPOSAL_UNSPECIFIED;
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ~gif_frames() {
        if (gif != nullptr)
            DGifCloseFile(gif, nullptr);
    }
};

void release_gif_frames(void* state) { delete static_cast<gif_frames*>(state); }

[[noreturn]] void gif_failed(const gif_frames& f) {
    lumarix_fail("bad GIF file: %s", gif_reason(f.gif != nullptr ? f.gif->Error : D_GIF_ERR_READ_FAILED));
}

gif_frames* open_frames(const unsigned char* data, std::size_t len, const gif_blocks& blocks) {
    auto f = std::make_unique<gif_frames>();
    f->in = {data, len};
    int error = 0;
    f->gif = DGifOpen(&f->in, read_memory, &error);
    if (f->gif == nullptr)
        lumarix_fail("bad GIF file: %s", gif_reason(error));
    f->cols = blocks.cols;
    f->rows = blocks.rows;
    f->canvas.assign(lumarix_mul(lumarix_mul(f->cols, f->rows), 3), 0);
    return f.release();
}

// The next image record onto the canvas, the last frame's rectangle disposed
// of first; returns the frame's delay in centiseconds.
int next_gif_frame(gif_frames& f, std::size_t input_len, bool* transparent) {
    if (f.disposal == DISPOSE_BACKGROUND || (f.disposal == DISPOSE_PREVIOUS && !f.saved.empty()))
        for (std::size_t y = f.y0; y < f.y1; ++y) {
            const std::size_t at = (y * f.cols + f.x0) * 3, n = (f.x1 - f.x0) * 3;
            if (f.disposal == DISPOSE_BACKGROUND)
                std::memset(&f.canvas[at], 0, n);
            else
                std::memcpy(&f.canvas[at], &f.saved[at], n);
        }
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(f.gif, &type) == GIF_ERROR)
            gif_failed(f);
        if (type == TERMINATE_RECORD_TYPE)
            lumarix_fail("bad GIF file: premature end of file");
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block;
            if (DGifGetExtension(f.gif, &code, &block) == GIF_ERROR)
                gif_failed(f);
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &gcb);
            while (block != nullptr)
                if (DGifGetExtensionNext(f.gif, &block) == GIF_ERROR)
                    gif_failed(f);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(f.gif) == GIF_ERROR)
            gif_failed(f);
        break;
    }
    const GifImageDesc& d = f.gif->Image;
    const ColorMapObject* colours = d.ColorMap != nullptr ? d.ColorMap : f.gif->SColorMap;
    if (colours == nullptr)
        lumarix_fail("bad GIF file: an image without a colour table");
    const auto width = static_cast<std::size_t>(d.Width), height = static_cast<std::size_t>(d.Height);
    // Every row of a frame is decoded, inside the canvas or not: a frame may
    // not be vastly larger than its bytes could make.
    const std::uint64_t frame_pixels = std::uint64_t{width} * height;
    if (frame_pixels > large_image_pixels && frame_pixels / max_expansion > input_len)
        lumarix_fail("image too large: a frame of %zu x %zu pixels", width, height);
    f.x0 = std::min(static_cast<std::size_t>(d.Left), f.cols);
    f.y0 = std::min(static_cast<std::size_t>(d.Top), f.rows);
    f.x1 = std::min(f.x0 + width, f.cols);
    f.y1 = std::min(f.y0 + height, f.rows);
    f.disposal = gcb.DisposalMode;
    if (f.disposal == DISPOSE_PREVIOUS) {
        if (f.saved.empty())
            f.saved.resize(f.canvas.size());
        for (std::size_t y = f.y0; y < f.y1; ++y)
            std::memcpy(&f.saved[(y * f.cols + f.x0) * 3], &f.canvas[(y * f.cols + f.x0) * 3], (f.x1 - f.x0) * 3);
    }
    *transparent = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
    f.line.resize(std::max<std::size_t>(width, 1));
    // Interlaced rows arrive every 8th from 0, every 8th from 4, every 4th
    // from 2, then every 2nd from 1.
    static constexpr std::size_t pass_start[] = {0, 4, 2, 1}, pass_step[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int p = 0; p < passes; ++p)
        for (std::size_t r = d.Interlace ? pass_start[p] : 0; r < height; r += d.Interlace ? pass_step[p] : 1) {
            if (width > 0 && DGifGetLine(f.gif, f.line.data(), static_cast<int>(width)) == GIF_ERROR)
                gif_failed(f);
            const std::size_t y = static_cast<std::size_t>(d.Top) + r;
            if (y >= f.rows)
                continue;
            for (std::size_t x = f.x0; x < f.x1; ++x) {
                const int index = f.line[x - static_cast<std::size_t>(d.Left)];
                if (index == gcb.TransparentColor || index >= colours->ColorCount)
                    continue;
                const GifColorType& c = colours->Colors[index];
                unsigned char* to = &f.canvas[(y * f.cols + x) * 3];
                to[0] = c.Red;
                to[1] = c.Green;
                to[2] = c.Blue;
            }
        }
    // giflib keeps a description of every image it has read: only ours lasts.
    GifFreeSavedImages(f.gif);
    f.gif->ImageCount = 0;
    return gcb.DelayTime;
}

// The canvas as the image read.
void put_canvas(const gif_frames& f, image_sink& out, ppm_read_info& info, std::size_t len) {
    // Besides the image: the canvas, the one put back, a frame's row.
    start_decoded(out, info, static_cast<std::uint32_t>(f.cols), static_cast<std::uint32_t>(f.rows), false, len,
                  std::uint64_t{f.cols} * f.rows * 6 + 65536);
    std::size_t pitch;
    unsigned char* whole = out.whole_out(&pitch);
    for (std::size_t y = 0; y < f.rows; ++y)
        std::memcpy(whole + y * pitch, &f.canvas[y * f.cols * 3], f.cols * 3);
    out.whole_done();
}

// The canvas's size, checked as start_decoded checks an image's before the
// canvases are made.
void check_canvas(const gif_blocks& g, std::size_t len) {
    if (g.cols == 0 || g.rows == 0)
        lumarix_fail("image of %u x %u pixels: nothing to read", g.cols, g.rows);
    const std::uint64_t pixels = std::uint64_t{g.cols} * g.rows;
    if (pixels > large_image_pixels && pixels * 3 / max_expansion > len)
        lumarix_fail("image too large: %u x %u pixels declared by %zu bytes", g.cols, g.rows, len);
}

}  // namespace

void decode_gif(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info) {
    // The signature and the screen's description at least.
    if (len < 13)
        lumarix_fail("premature end of file");
    const gif_blocks g = walk_memory(data, len);
    check_canvas(g, len);
    const std::unique_ptr<gif_frames> f(open_frames(data, len, g));
    bool transparent = false;
    next_gif_frame(*f, len, &transparent);
    put_canvas(*f, out, info, len);
    info.alpha_dropped = transparent ? 1 : 0;
}

bool read_gif_animation(const unsigned char* data, std::size_t len, animation_info& info) {
    const gif_blocks g = walk_memory(data, len);
    info.frames = std::max(g.frames, 1);
    info.loop_count = g.loop_count;
    info.first_duration = g.first_delay * 10;
    info.cols = g.cols;
    info.rows = g.rows;
    return g.frames > 1;
}

int read_gif_frame(animation_frames& a, image_sink& out, ppm_read_info& info) {
    auto* f = static_cast<gif_frames*>(a.decoder);
    bool transparent = false;
    if (f == nullptr) {
        const gif_blocks g = walk_memory(a.block->data, a.len);
        f = open_frames(a.block->data, a.len, g);
        a.decoder = f;
        a.release = release_gif_frames;
        // The first frame was read as a still: the canvas is made again.
        next_gif_frame(*f, a.len, &transparent);
    }
    const int delay = next_gif_frame(*f, a.len, &transparent);
    put_canvas(*f, out, info, a.len);
    info.alpha_dropped = transparent ? 1 : 0;
    return delay * 10;
}

// To the trailer, as the blocks lead to it.
void frame_gif(coded_input& in) { walk_gif([&](std::size_t i) { return in.byte(i); }); }

namespace {

// ---- Writing ----

struct gif_writer {
    GifFileType* gif = nullptr;
    FILE* out = nullptr;
    std::size_t cols = 0, rows = 0;
    int quality = 90;
    std::vector<unsigned char> rgba, indices;
    ~gif_writer() {
        if (gif != nullptr)
            EGifCloseFile(gif, nullptr);
    }
};

int write_out(GifFileType* gif, const GifByteType* data, int len) {
    auto* w = static_cast<gif_writer*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(len), w->out));
}

[[noreturn]] void write_failed(const gif_writer& w) {
    if (std::ferror(w.out))
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
    lumarix_fail("cannot encode GIF: %s", gif_reason(w.gif->Error));
}

}  // namespace

void release_gif_writer(void* state) { delete static_cast<gif_writer*>(state); }

void* begin_gif(std::size_t cols, std::size_t rows, int loop_count, int quality, FILE* out) {
    if (cols > 65535 || rows > 65535)
        lumarix_fail("too large for GIF: %zu x %zu pixels (at most 65535 a side)", cols, rows);
    auto w = std::make_unique<gif_writer>();
    w->out = out;
    w->cols = cols;
    w->rows = rows;
    w->quality = quality;
    int error = 0;
    w->gif = EGifOpen(w.get(), write_out, &error);
    if (w->gif == nullptr)
        lumarix_fail("cannot encode GIF: %s", gif_reason(error));
    EGifSetGifVersion(w->gif, true);
    if (EGifPutScreenDesc(w->gif, static_cast<int>(cols), static_cast<int>(rows), 8, 0, nullptr) == GIF_ERROR)
        write_failed(*w);
    // Shown once is a GIF without the block.
    if (loop_count != 1) {
        const GifByteType loop[3] = {1, static_cast<GifByteType>(loop_count & 0xff),
                                     static_cast<GifByteType>(loop_count >> 8)};
        if (EGifPutExtensionLeader(w->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(w->gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
            EGifPutExtensionBlock(w->gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(w->gif) == GIF_ERROR)
            write_failed(*w);
    }
    return w.release();
}

void add_gif_frame(void* state, const image_view& image, int duration_ms) {
    auto* w = static_cast<gif_writer*>(state);
    const std::size_t pixels = lumarix_mul(w->cols, w->rows);
    w->rgba.resize(lumarix_mul(pixels, 4));
    w->indices.resize(pixels);
    {
        std::unique_ptr<unsigned char[]> scratch;
        std::size_t pitch;
        const unsigned char* whole = packed_image(image, scratch, pitch);
        for (std::size_t y = 0; y < w->rows; ++y)
            for (std::size_t x = 0; x < w->cols; ++x) {
                std::memcpy(&w->rgba[(y * w->cols + x) * 4], whole + y * pitch + x * 3, 3);
                w->rgba[(y * w->cols + x) * 4 + 3] = 255;
            }
    }
    struct free_liq {
        void operator()(liq_attr* a) const { liq_attr_destroy(a); }
        void operator()(liq_image* i) const { liq_image_destroy(i); }
        void operator()(liq_result* r) const { liq_result_destroy(r); }
    };
    const std::unique_ptr<liq_attr, free_liq> attr(liq_attr_create());
    if (!attr)
        throw std::bad_alloc();
    // Quality asks for fewer colours' error the higher it is; the speed is
    // the library's middle, good for photos and for text alike.
    liq_set_speed(attr.get(), 4);
    liq_set_quality(attr.get(), 0, w->quality);
    const std::unique_ptr<liq_image, free_liq> input(
        liq_image_create_rgba(attr.get(), w->rgba.data(), static_cast<int>(w->cols), static_cast<int>(w->rows), 0));
    liq_result* quantised = nullptr;
    if (!input || liq_image_quantize(input.get(), attr.get(), &quantised) != LIQ_OK)
        lumarix_fail("cannot encode GIF: the colours cannot be chosen");
    const std::unique_ptr<liq_result, free_liq> result(quantised);
    liq_set_dithering_level(result.get(), 1.0f);
    if (liq_write_remapped_image(result.get(), input.get(), w->indices.data(), w->indices.size()) != LIQ_OK)
        lumarix_fail("cannot encode GIF: the colours cannot be chosen");
    const liq_palette* palette = liq_get_palette(result.get());
    GifColorType colours[256] = {};
    for (unsigned i = 0; i < palette->count && i < 256; ++i)
        colours[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    int size = 2;
    while (size < static_cast<int>(palette->count))
        size *= 2;
    struct free_map {
        void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
    };
    const std::unique_ptr<ColorMapObject, free_map> map(GifMakeMapObject(size, colours));
    if (!map)
        throw std::bad_alloc();
    // Each frame is whole, so nothing of the one before needs disposing of.
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, (duration_ms + 5) / 10, NO_TRANSPARENT_COLOR};
    GifByteType control[4];
    EGifGCBToExtension(&gcb, control);
    if (EGifPutExtension(w->gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR ||
        EGifPutImageDesc(w->gif, 0, 0, static_cast<int>(w->cols), static_cast<int>(w->rows), false, map.get()) ==
            GIF_ERROR)
        write_failed(*w);
    for (std::size_t y = 0; y < w->rows; ++y)
        if (EGifPutLine(w->gif, &w->indices[y * w->cols], static_cast<int>(w->cols)) == GIF_ERROR)
            write_failed(*w);
}

void end_gif(void* state, encoded_file&) {
    auto* w = static_cast<gif_writer*>(state);
    GifFileType* gif = std::exchange(w->gif, nullptr);
    int error = 0;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        if (std::ferror(w->out))
            lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
        lumarix_fail("cannot encode GIF: %s", gif_reason(error));
    }
}


// A still image is an animation of one frame, shown once.
void encode_gif(const image_view& image, int quality, const file_metadata&, FILE* out) {
    const std::unique_ptr<gif_writer> w(static_cast<gif_writer*>(begin_gif(image.cols, image.rows_count, 1, quality, out)));
    add_gif_frame(w.get(), image, 0);
    encoded_file none;
    end_gif(w.get(), none);
}
