// WebP through libwebp. Reading: the features are checked against our limits
// first, then the image is decoded at once (lossy or lossless) straight into
// the image, alpha dropped. Of an animation the first frame is read, as
// composed on the canvas (transparent black where it leaves the canvas
// empty), straight into the image too; the frames after it come from the
// animation decoder, which keeps the canvas and the one before it (8 bytes a
// pixel), one at a time. Writing: lossy at the quality asked for, 8-bit, with
// the sharper RGB to YUV conversion; an animation through the animation
// encoder, each frame with its duration, the loop count in the file.
// Metadata: the EXIF, ICCP and "XMP " chunks, read through the demuxer and
// added to what the encoder made by the muxer.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"
#include "files/file_formats.h"

namespace {

struct free_picture {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
using picture_ptr = std::unique_ptr<WebPPicture, free_picture>;

// The image's rows into `picture`, whose size is set; the guard returned
// frees what the import allocated.
picture_ptr import_rgb(WebPPicture& picture, const image_view& image) {
    picture_ptr guard(&picture);
    std::unique_ptr<unsigned char[]> scratch;
    std::size_t pitch;
    const unsigned char* whole = packed_image(image, scratch, pitch);
    if (!WebPPictureImportRGB(&picture, whole, static_cast<int>(pitch)))
        throw std::bad_alloc();
    return guard;
}

const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw std::bad_alloc();
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature this decoder does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "premature end of file";
    // The rest (a bitstream error, an invalid parameter, a decoder that
    // stopped for more data) mean the same to a user.
    default: return "damaged data the decoder cannot read";
    }
}

// A file shorter than its RIFF header says is cut short, whatever the
// decoder made of the bytes it had.
bool cut_short(const unsigned char* data, std::size_t len) {
    if (len < 8)
        return true;
    const std::uint64_t riff = data[4] | data[5] << 8 | data[6] << 16 | std::uint64_t{data[7]} << 24;
    return riff + 8 > len;
}

[[noreturn]] void failed(VP8StatusCode status, const unsigned char* data, std::size_t len) {
    if (status == VP8_STATUS_NOT_ENOUGH_DATA || cut_short(data, len))
        lumarix_fail("premature end of file");
    lumarix_fail("bad WebP file: %s", status_text(status));
}

// Decodes the WebP data at `data` as RGB into `into`, rows `pitch` bytes
// apart, `rows` of them.
VP8StatusCode decode_rgb(const unsigned char* data, std::size_t len, unsigned char* into, std::size_t pitch,
                         std::size_t rows) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        lumarix_fail("bad WebP file: the library's version does not match");
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = into;
    config.output.u.RGBA.stride = static_cast<int>(pitch);
    config.output.u.RGBA.size = pitch * rows;
    const VP8StatusCode decoded = WebPDecode(data, len, &config);
    WebPFreeDecBuffer(&config.output);
    return decoded;
}

// The first frame of an animation, as composed on its empty canvas: the
// frame's pixels where it stands, black elsewhere (the canvas's transparent
// black, alpha dropped). Decoded straight into the image, so no canvas of
// the decoder's own is made.
void decode_first_frame(const unsigned char* data, std::size_t len, image_sink& out, std::size_t cols,
                        std::size_t rows) {
    if (cut_short(data, len))
        lumarix_fail("premature end of file");
    const WebPData webp{data, len};
    struct free_demux {
        void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
    };
    const std::unique_ptr<WebPDemuxer, free_demux> demux(WebPDemux(&webp));
    WebPIterator frame;
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &frame))
        lumarix_fail("bad WebP file: the animation's first frame cannot be decoded");
    struct release_frame {
        WebPIterator* frame;
        ~release_frame() { WebPDemuxReleaseIterator(frame); }
    } const release{&frame};
    if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != cols ||
        WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != rows || frame.x_offset < 0 || frame.y_offset < 0 ||
        static_cast<std::size_t>(frame.x_offset + frame.width) > cols ||
        static_cast<std::size_t>(frame.y_offset + frame.height) > rows)
        lumarix_fail("bad WebP file: the animation's first frame cannot be decoded");
    std::size_t pitch;
    unsigned char* whole = out.whole_out(&pitch);
    std::memset(whole, 0, pitch * rows);
    unsigned char* at = whole + static_cast<std::size_t>(frame.y_offset) * pitch +
                        static_cast<std::size_t>(frame.x_offset) * 3;
    const VP8StatusCode decoded =
        decode_rgb(frame.fragment.bytes, frame.fragment.size, at, pitch, static_cast<std::size_t>(frame.height));
    if (decoded == VP8_STATUS_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (decoded != VP8_STATUS_OK)
        lumarix_fail("bad WebP file: the animation's first frame cannot be decoded");
    out.whole_done();
}

// The encoded image with the metadata's chunks, made by the muxer.
void add_chunks(encoded_file& out, const file_metadata& meta) {
    if (meta.exif.empty() && meta.icc.empty() && meta.xmp.empty())
        return;
    struct free_mux {
        void operator()(WebPMux* m) const { WebPMuxDelete(m); }
    };
    const WebPData image{out.data, out.len};
    const std::unique_ptr<WebPMux, free_mux> mux(WebPMuxCreate(&image, 0));
    if (!mux)
        throw std::bad_alloc();
    const std::string xmp = xmp_merged(meta);
    for (auto [fourcc, block] : {std::pair{"EXIF", &meta.exif}, {"ICCP", &meta.icc}, {"XMP ", &xmp}}) {
        const WebPData chunk{reinterpret_cast<const std::uint8_t*>(block->data()), block->size()};
        if (!block->empty() && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
            throw std::bad_alloc();
    }
    WebPData whole;
    WebPDataInit(&whole);
    if (WebPMuxAssemble(mux.get(), &whole) != WEBP_MUX_OK)
        lumarix_fail("cannot encode WebP: its metadata cannot be added");
    // The muxer copied the image: the encoder's bytes go.
    out.release(out.owner);
    out.data = const_cast<std::uint8_t*>(whole.bytes);
    out.owner = out.data;
    out.len = whole.size;
}

}  // namespace

void read_webp_metadata(const unsigned char* data, std::size_t len, file_metadata& meta) {
    const WebPData webp{data, len};
    struct free_demux {
        void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
    };
    const std::unique_ptr<WebPDemuxer, free_demux> demux(WebPDemux(&webp));
    if (!demux)
        return;
    for (auto [fourcc, block, name] : {std::tuple{"EXIF", &meta.exif, "EXIF"}, {"ICCP", &meta.icc, "ICC profile"},
                                       {"XMP ", &meta.xmp, "XMP"}}) {
        WebPChunkIterator chunk;
        if (!WebPDemuxGetChunk(demux.get(), fourcc, 1, &chunk))
            continue;
        if (std::strcmp(fourcc, "EXIF") != 0 || is_tiff(chunk.chunk.bytes, chunk.chunk.size))
            metadata_take(meta, *block, chunk.chunk.bytes, chunk.chunk.size, name);
        else
            metadata_dropped(meta, name);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

void decode_webp(const unsigned char* data, std::size_t len, image_sink& out, ppm_read_info& info) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, len, &features);
    if (status != VP8_STATUS_OK)
        failed(status, data, len);
    if (features.width <= 0 || features.height <= 0)
        lumarix_fail("bad WebP file: no image size");
    // Besides the image, libwebp holds the whole of a lossless image as
    // 32-bit pixels, and the alpha plane of a lossy one; a frame of an
    // animation may be either.
    const std::uint64_t pixels = std::uint64_t(features.width) * std::uint64_t(features.height);
    const std::uint64_t own = features.format == 2 || features.has_animation ? pixels * 4
                              : features.has_alpha                          ? pixels
                                                                            : 0;
    start_decoded(out, info, static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height), false, len, own);
    const auto cols = static_cast<std::size_t>(features.width), rows = static_cast<std::size_t>(features.height);
    info.alpha_dropped = features.has_alpha ? 1 : 0;
    if (features.has_animation) {
        decode_first_frame(data, len, out, cols, rows);
        return;
    }
    std::size_t pitch;
    unsigned char* whole = out.whole_out(&pitch);
    const VP8StatusCode decoded = decode_rgb(data, len, whole, pitch, rows);
    if (decoded != VP8_STATUS_OK)
        failed(decoded, data, len);
    out.whole_done();
}

// To the end its RIFF header gives (a chunk of odd length is padded).
void frame_webp(coded_input& in) {
    if (!in.fill(12))
        return;
    const unsigned char* riff = in.block->data + 4;
    const std::uint64_t size = riff[0] | riff[1] << 8 | riff[2] << 16 | std::uint64_t{riff[3]} << 24;
    in.fill(8 + size + (size & 1));
}

void encode_webp(const image_view& image, int quality, const file_metadata& meta, encoded_file& out) {
    if (image.cols > WEBP_MAX_DIMENSION || image.rows_count > WEBP_MAX_DIMENSION)
        lumarix_fail("too large for WebP: %zu x %zu pixels (at most %d a side)", image.cols, image.rows_count,
                     WEBP_MAX_DIMENSION);
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        lumarix_fail("cannot encode WebP: the library's version does not match");
    config.quality = static_cast<float>(quality);
    // Colour edges (coloured text on a photo) stay sharp through the 2x2
    // colour subsampling that lossy WebP always makes.
    config.use_sharp_yuv = 1;
    picture.use_argb = 1;  // converted to YUV by the encoder, as config asks
    picture.width = static_cast<int>(image.cols);
    picture.height = static_cast<int>(image.rows_count);
    const picture_ptr picture_guard = import_rgb(picture, image);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
        WebPMemoryWriterClear(&writer);
        if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        lumarix_fail("cannot encode WebP: error %d", static_cast<int>(picture.error_code));
    }
    out.data = writer.mem;
    out.owner = writer.mem;
    out.len = writer.size;
    out.release = WebPFree;
    add_chunks(out, meta);
}

bool read_webp_animation(const unsigned char* data, std::size_t len, animation_info& info) {
    const WebPData webp{data, len};
    struct free_demux {
        void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
    };
    const std::unique_ptr<WebPDemuxer, free_demux> demux(WebPDemux(&webp));
    if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) == 0)
        return false;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        return false;
    info.first_duration = frame.duration;
    WebPDemuxReleaseIterator(&frame);
    info.frames = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    info.loop_count = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT));
    info.cols = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    info.rows = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    return info.frames >= 1;
}

namespace {

struct webp_frames {
    WebPAnimDecoder* decoder = nullptr;
    int shown_until = 0;  // the end of the last frame read, in milliseconds
    bool alpha = false;
};

void release_webp_frames(void* state) {
    auto* f = static_cast<webp_frames*>(state);
    WebPAnimDecoderDelete(f->decoder);
    delete f;
}

[[noreturn]] void frame_failed(const animation_frames& a) {
    lumarix_fail("bad WebP file: the animation's frame %d cannot be decoded", a.next + 1);
}

}  // namespace

int read_webp_frame(animation_frames& a, image_sink& out, ppm_read_info& info) {
    const unsigned char* data = a.block->data;
    auto* f = static_cast<webp_frames*>(a.decoder);
    if (f == nullptr) {
        f = new webp_frames;
        a.decoder = f;
        a.release = release_webp_frames;
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            lumarix_fail("bad WebP file: the library's version does not match");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData webp{data, a.len};
        f->decoder = WebPAnimDecoderNew(&webp, &options);
        if (f->decoder == nullptr)
            frame_failed(a);
        f->alpha = (WebPDemuxGetI(WebPAnimDecoderGetDemuxer(f->decoder), WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
        // The decoder starts at the first frame, which was read as a still.
        std::uint8_t* canvas;
        if (!WebPAnimDecoderGetNext(f->decoder, &canvas, &f->shown_until))
            frame_failed(a);
    }
    WebPAnimInfo anim;
    std::uint8_t* canvas;
    int until = 0;
    if (!WebPAnimDecoderGetInfo(f->decoder, &anim) || !WebPAnimDecoderGetNext(f->decoder, &canvas, &until))
        frame_failed(a);
    const std::uint64_t pixels = std::uint64_t{anim.canvas_width} * anim.canvas_height;
    start_decoded(out, info, anim.canvas_width, anim.canvas_height, false, a.len, pixels * 8);
    info.alpha_dropped = f->alpha ? 1 : 0;
    std::size_t pitch;
    unsigned char* whole = out.whole_out(&pitch);
    for (std::size_t y = 0; y < anim.canvas_height; ++y) {
        const std::uint8_t* from = canvas + y * anim.canvas_width * 4;
        unsigned char* to = whole + y * pitch;
        for (std::size_t x = 0; x < anim.canvas_width; ++x, from += 4, to += 3)
            std::memcpy(to, from, 3);
    }
    out.whole_done();
    const int duration = until - f->shown_until;
    f->shown_until = until;
    return duration;
}

namespace {

struct webp_animation {
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config;
    int cols = 0, rows = 0;
    int at = 0;  // the next frame's start, in milliseconds
};

}  // namespace

void release_webp_animation(void* state) {
    auto* w = static_cast<webp_animation*>(state);
    WebPAnimEncoderDelete(w->encoder);
    delete w;
}

void* begin_webp_animation(std::size_t cols, std::size_t rows, int loop_count, int quality, FILE*) {
    if (cols > WEBP_MAX_DIMENSION || rows > WEBP_MAX_DIMENSION)
        lumarix_fail("too large for WebP: %zu x %zu pixels (at most %d a side)", cols, rows, WEBP_MAX_DIMENSION);
    auto w = std::make_unique<webp_animation>();
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&w->config))
        lumarix_fail("cannot encode WebP: the library's version does not match");
    options.anim_params.loop_count = loop_count;
    // Frames that do not change stay lossy as asked, never turned lossless.
    options.allow_mixed = 0;
    w->config.quality = static_cast<float>(quality);
    w->config.use_sharp_yuv = 1;
    w->cols = static_cast<int>(cols);
    w->rows = static_cast<int>(rows);
    w->encoder = WebPAnimEncoderNew(w->cols, w->rows, &options);
    if (w->encoder == nullptr)
        throw std::bad_alloc();
    return w.release();
}

void add_webp_frame(void* state, const image_view& image, int duration_ms) {
    auto* w = static_cast<webp_animation*>(state);
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        lumarix_fail("cannot encode WebP: the library's version does not match");
    picture.use_argb = 1;
    picture.width = w->cols;
    picture.height = w->rows;
    const picture_ptr picture_guard = import_rgb(picture, image);
    if (!WebPAnimEncoderAdd(w->encoder, &picture, w->at, &w->config)) {
        if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        lumarix_fail("cannot encode WebP: %s", WebPAnimEncoderGetError(w->encoder));
    }
    w->at += duration_ms;
}

void end_webp_animation(void* state, encoded_file& out) {
    auto* w = static_cast<webp_animation*>(state);
    // A last frame without a picture gives the one before it its duration.
    if (!WebPAnimEncoderAdd(w->encoder, nullptr, w->at, nullptr))
        lumarix_fail("cannot encode WebP: %s", WebPAnimEncoderGetError(w->encoder));
    WebPData whole;
    WebPDataInit(&whole);
    if (!WebPAnimEncoderAssemble(w->encoder, &whole))
        lumarix_fail("cannot encode WebP: %s", WebPAnimEncoderGetError(w->encoder));
    out.data = const_cast<std::uint8_t*>(whole.bytes);
    out.owner = out.data;
    out.len = whole.size;
    out.release = WebPFree;
}


