// WebP through libwebp. Reading: the features are checked against our limits
// first, then the image is decoded at once (lossy or lossless) straight into
// the image, alpha dropped. Of an animation the first frame is
// read, as composed on the canvas (transparent black where it leaves the
// canvas empty). Writing: lossy at the quality asked for, 8-bit, with the
// sharper RGB to YUV conversion. Metadata: the EXIF, ICCP and "XMP " chunks,
// read through the demuxer and added to what the encoder made by the muxer.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"

namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw std::bad_alloc();
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "premature end of file";
    default: return "undecodable";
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

void decode_first_frame(const unsigned char* data, std::size_t len, image_sink& out, std::size_t cols,
                        std::size_t rows) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        lumarix_fail("bad WebP file: the library's version does not match");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData webp{data, len};
    struct free_decoder {
        void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
    };
    const std::unique_ptr<WebPAnimDecoder, free_decoder> decoder(WebPAnimDecoderNew(&webp, &options));
    WebPAnimInfo anim;
    std::uint8_t* canvas = nullptr;
    int timestamp;
    if (cut_short(data, len))
        lumarix_fail("premature end of file");
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &anim) || anim.canvas_width != cols ||
        anim.canvas_height != rows || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        lumarix_fail("bad WebP file: the animation's first frame cannot be decoded");
    // RGBA to RGB, a row at a time; the canvas belongs to the decoder.
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = canvas + y * cols * 4;
        unsigned char* rgb = out.row_out(y);
        for (std::size_t x = 0; x < cols; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[3 * x + c] = row[4 * x + c];
        out.row_done(y);
    }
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
    for (auto [fourcc, block] : {std::pair{"EXIF", &meta.exif}, {"ICCP", &meta.icc}, {"XMP ", &meta.xmp}}) {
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
    start_decoded(out, info, static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height), false, len);
    const auto cols = static_cast<std::size_t>(features.width), rows = static_cast<std::size_t>(features.height);
    info.alpha_dropped = features.has_alpha ? 1 : 0;
    if (features.has_animation) {
        decode_first_frame(data, len, out, cols, rows);
        return;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        lumarix_fail("bad WebP file: the library's version does not match");
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    std::size_t pitch;
    config.output.u.RGBA.rgba = out.whole_out(&pitch);
    config.output.u.RGBA.stride = static_cast<int>(pitch);
    config.output.u.RGBA.size = pitch * rows;
    const VP8StatusCode decoded = WebPDecode(data, len, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK)
        failed(decoded, data, len);
    out.whole_done();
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
    struct free_picture {
        void operator()(WebPPicture* p) const { WebPPictureFree(p); }
    };
    const std::unique_ptr<WebPPicture, free_picture> picture_guard(&picture);
    {
        std::unique_ptr<unsigned char[]> scratch;
        std::size_t pitch;
        const unsigned char* whole = packed_image(image, scratch, pitch);
        if (!WebPPictureImportRGB(&picture, whole, static_cast<int>(pitch)))
            throw std::bad_alloc();
    }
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
