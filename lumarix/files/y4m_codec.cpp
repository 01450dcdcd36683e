// YUV4MPEG2 streams, as video tools pipe raw frames: a header line
// "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED", then
// frames, each a line "FRAME" (with parameters of its own, kept) and the
// planes: luma, then Cb and Cr. We read 8-bit 4:2:0 (every siting: 420jpeg,
// 420mpeg2, 420paldv, 420), 4:2:2, 4:4:4 and mono; the colour range comes from
// XCOLORRANGE, limited when it is absent. Every other tag is kept as written.
//
// A frame is read into a planar frame (image/planar.h), one frame's memory
// reused for the next, and written back as read: the first frame of a stream
// carries the stream's header, byte for byte. Read into rows of pixel, a frame
// is converted to RGB. The header is remembered for its stream (by FILE), so
// that the next read of the stream takes the next frame.
//
// Limits: header and frame lines up to 4096 bytes (real ones are well under a
// hundred); a frame of at most 2^27 pixels, the size any image may have
// without a file to vouch for it, its memory grown as its bytes arrive.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "files/codec.h"
#include "files/file_formats.h"
#include "image/image_memory.h"
#include "image/image_sink.h"
#include "image/planar.h"
#include "ppmfile.h"

namespace {

constexpr std::size_t longest_line = 4096;

// What a stream's header says, and the header itself.
struct y4m_header {
    int cols = 0, rows = 0;
    int shift_x = 1, shift_y = 1;
    bool grey = false, full_range = false;
    std::uint64_t rate_num = 0, rate_den = 0;
    std::string text;  // the whole line, its newline included
};

std::mutex streams_lock;
std::vector<std::pair<FILE*, std::shared_ptr<const y4m_header>>> streams;

std::shared_ptr<const y4m_header> header_of(FILE* file) {
    std::lock_guard<std::mutex> hold(streams_lock);
    for (const auto& s : streams)
        if (s.first == file)
            return s.second;
    return nullptr;
}

void remember(FILE* file, std::shared_ptr<const y4m_header> header) {
    std::lock_guard<std::mutex> hold(streams_lock);
    streams.erase(std::remove_if(streams.begin(), streams.end(), [&](const auto& s) { return s.first == file; }),
                  streams.end());
    if (header)
        streams.emplace_back(file, std::move(header));
}

[[noreturn]] void fail_read(FILE* file) {
    if (std::ferror(file))
        lumarix_fail("read error: %s", std::strerror(errno != 0 ? errno : EIO));
    lumarix_fail("premature end of file");
}

// A line up to its newline (kept), at most longest_line bytes.
std::string read_line(FILE* file, const char* what) {
    std::string line;
    for (;;) {
        const int c = getc(file);
        if (c == EOF)
            fail_read(file);
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            return line;
        if (line.size() >= longest_line)
            lumarix_fail("YUV4MPEG2 %s line longer than %zu bytes", what, longest_line);
    }
}

bool read_number(std::string_view text, std::uint64_t* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "n:d", both above 0 and below 2^32.
bool read_ratio(std::string_view text, std::uint64_t* num, std::uint64_t* den) {
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos && read_number(text.substr(0, colon), num) &&
           read_number(text.substr(colon + 1), den) && *num > 0 && *den > 0 && *num <= UINT32_MAX &&
           *den <= UINT32_MAX;
}

std::shared_ptr<const y4m_header> parse_header(std::string text) {
    auto h = std::make_shared<y4m_header>();
    std::string_view rest(text);
    rest.remove_prefix(std::strlen("YUV4MPEG2"));
    rest.remove_suffix(1);
    std::uint64_t w = 0, hgt = 0;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the blank before each tag
        const std::string_view tag = rest.substr(0, rest.find(' '));
        rest.remove_prefix(tag.size());
        if (tag.empty())
            continue;
        const std::string_view value = tag.substr(1);
        switch (tag[0]) {
        case 'W':
            if (!read_number(value, &w))
                lumarix_fail("YUV4MPEG2 header: bad width '%.*s'", static_cast<int>(value.size()), value.data());
            break;
        case 'H':
            if (!read_number(value, &hgt))
                lumarix_fail("YUV4MPEG2 header: bad height '%.*s'", static_cast<int>(value.size()), value.data());
            break;
        case 'F':
            // An unusable rate is no rate: the frames are still frames.
            if (!read_ratio(value, &h->rate_num, &h->rate_den))
                h->rate_num = h->rate_den = 0;
            break;
        case 'C':
            if (value == "420jpeg" || value == "420mpeg2" || value == "420paldv" || value == "420") {
                h->shift_x = h->shift_y = 1;
            } else if (value == "422") {
                h->shift_x = 1, h->shift_y = 0;
            } else if (value == "444") {
                h->shift_x = h->shift_y = 0;
            } else if (value == "mono") {
                h->grey = true;
            } else {
                lumarix_fail("YUV4MPEG2 colour space '%.*s' is not read (8-bit 420, 422, 444 and mono are)",
                             static_cast<int>(value.size()), value.data());
            }
            break;
        case 'X':
            if (value == "COLORRANGE=FULL")
                h->full_range = true;
            else if (value == "COLORRANGE=LIMITED")
                h->full_range = false;
            break;
        default: break;  // interlacing, aspect and the rest: kept as written
        }
    }
    if (w == 0 || hgt == 0)
        lumarix_fail("YUV4MPEG2 header without a width and a height above 0");
    if (w > 0x7fffffff || hgt > 0x7fffffff || w * hgt > large_image_pixels)
        lumarix_fail("image too large: %llu x %llu pixels", static_cast<unsigned long long>(w),
                     static_cast<unsigned long long>(hgt));
    h->cols = static_cast<int>(w);
    h->rows = static_cast<int>(hgt);
    h->text = std::move(text);
    return h;
}

// The header, its first byte already seen to be 'Y'.
std::shared_ptr<const y4m_header> read_header(FILE* file, const std::string& name) {
    static constexpr std::string_view magic = "YUV4MPEG2 ";
    unsigned char first[magic.size()];
    std::size_t got = 0;
    while (got < magic.size()) {
        const int c = getc(file);
        if (c == EOF)
            break;
        first[got++] = static_cast<unsigned char>(c);
        if (c != static_cast<unsigned char>(magic[got - 1]))
            break;
    }
    if (got < magic.size() || std::memcmp(first, magic.data(), magic.size()) != 0) {
        if (std::ferror(file))
            fail_read(file);
        fail_unreadable(first, got, name);
    }
    return parse_header(std::string(magic) + read_line(file, "header"));
}

void write_frame(FILE* file, const planar_frame& f) {
    errno = 0;
    bool ok = !f.first_of_stream || std::fwrite(f.header.data(), 1, f.header.size(), file) == f.header.size();
    ok = ok && std::fwrite("FRAME", 1, 5, file) == 5 &&
         std::fwrite(f.frame_words.data(), 1, f.frame_words.size(), file) == f.frame_words.size() &&
         std::fwrite(f.bytes.data(), 1, f.frame_bytes(), file) == f.frame_bytes();
    if (!ok || std::fflush(file) != 0 || std::ferror(file))
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

// The next frame of the stream into `f`, shaped by the header.
void read_frame(FILE* file, const y4m_header& h, bool first, planar_frame& f) {
    const std::string line = read_line(file, "frame");
    if (line.compare(0, 5, "FRAME") != 0 || (line[5] != ' ' && line[5] != '\n'))
        lumarix_fail("YUV4MPEG2 frame does not begin with FRAME");
    f.cols = h.cols;
    f.rows = h.rows;
    f.shift_x = h.shift_x;
    f.shift_y = h.shift_y;
    f.grey = h.grey;
    f.full_range = h.full_range;
    f.rate_num = h.rate_num;
    f.rate_den = h.rate_den;
    f.header = h.text;
    f.frame_words = line.substr(5);
    f.first_of_stream = first;
    f.write = write_frame;
    planar_discard(f);
    // Storage follows the bytes that arrive, so that a header cannot claim
    // memory that no frame fills.
    const std::size_t total = f.frame_bytes();
    std::size_t done = 0;
    while (done < total) {
        const std::size_t want = std::min(total - done, std::max<std::size_t>(done, 1 << 20));
        if (f.bytes.size() < done + want)
            f.bytes.resize(done + want);
        const std::size_t got = std::fread(f.bytes.data() + done, 1, want, file);
        done += got;
        if (got < want)
            fail_read(file);
    }
}

// A frame in the compact form: the slot's previous frame reused.
void frame_into_slot(FILE* file, const y4m_header& h, bool first, ppm_image** slot) {
    auto* image = static_cast<compact_image*>(*slot);
    if (image != nullptr && image->planar == nullptr) {
        compact_free(image);
        *slot = image = nullptr;
    }
    std::unique_ptr<compact_image, void (*)(compact_image*)> fresh(nullptr, compact_free);
    if (image == nullptr) {
        fresh.reset(compact_new());
        image = fresh.get();
        image->planar = new planar_frame;
    }
    read_frame(file, h, first, *image->planar);
    image->cols = h.cols;
    image->rows = h.rows;
    image->maxval = 255;
    image->sample_bytes = 1;
    image->stride = 0;
    if (fresh)
        *slot = fresh.release();
}

// A frame in the rows form: converted to RGB.
void frame_into_rows(FILE* file, const y4m_header& h, bool first, image_sink& sink) {
    planar_frame f;
    read_frame(file, h, first, f);
    sink.start_image(static_cast<std::uint32_t>(f.cols), static_cast<std::uint32_t>(f.rows), 255, rgb_layout(false),
                     static_cast<std::size_t>(f.rows));
    std::vector<unsigned char> row(static_cast<std::size_t>(f.cols) * 3);
    for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.cols; ++x) {
            const pixel p = planar_get(f, x, y);
            row[3 * static_cast<std::size_t>(x)] = static_cast<unsigned char>(p.r);
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<unsigned char>(p.g);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<unsigned char>(p.b);
        }
        sink.rows_begin(static_cast<std::size_t>(y), 1);
        sink.put(static_cast<std::size_t>(y), 0, static_cast<std::size_t>(f.cols), row.data());
    }
    sink.finish();
}

}  // namespace

bool read_y4m_frame(FILE* file, int first_byte, image_sink& sink, ppm_read_info* info, const std::string& name) {
    std::shared_ptr<const y4m_header> header;
    bool first = false;
    if (first_byte == 'Y') {
        header = read_header(file, name);
        first = true;
        remember(file, header);
    } else if (first_byte == 'F') {
        header = header_of(file);
    }
    if (!header) {
        remember(file, nullptr);
        return false;
    }
    if (sink.compact_form())
        frame_into_slot(file, *header, first, sink.slot());
    else
        frame_into_rows(file, *header, first, sink);
    if (info != nullptr)
        *info = ppm_read_info{PPM_FORMAT_Y4M, 255, 0};
    return true;
}

int ppm_image_frame_rate(const ppm_image* image, unsigned long* num, unsigned long* den) {
    const planar_frame* f = image != nullptr ? planar_of(*image) : nullptr;
    if (f == nullptr || f->rate_num == 0)
        return 0;
    *num = static_cast<unsigned long>(f->rate_num);
    *den = static_cast<unsigned long>(f->rate_den);
    return 1;
}
