// JPEG written by patching the file it was read from, so that a caption costs
// nothing of the photo outside it. A JPEG stores 8x8 blocks of quantised
// coefficients in MCUs (one block of grey, or a few of each colour
// component); only the whole MCUs the image's box of changes touches are
// encoded again, from the drawn pixels, with the file's own components,
// sampling and quantisation tables, and every other block keeps its
// coefficients as they are. Two ways, the cheaper first:
// - Splicing: a single-scan file with restart markers codes each restart
//   interval on its own (the DC predictions start again at each), so an
//   interval no change touches is copied byte for byte; a touched one is
//   read alone as a small image of its MCUs in a row, its changed MCUs are
//   replaced, and it is coded again with the file's own Huffman tables
//   (declined, for the next way, when those tables lack a code it needs).
// - Coefficients: the whole file's coefficients are read (no inverse
//   transform), the changed MCUs replaced, and the whole written again, in
//   the file's mode (progressive stays progressive), with a restart marker
//   an MCU row.
// The new blocks come from encoding the changed MCUs' pixels as a JPEG of
// their own with the file's parameters and reading back its coefficients, so
// that they are what a full encode at the file's quality would give them.
// The file's metadata segments are replaced by those the writer is given,
// as any JPEG we write. Whatever this code cannot patch (another size or
// sample depth, RGB or CMYK files, arithmetic coding, colour drawn on grey)
// is declined, and the image is encoded whole.

#include "files/jpeg_p.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/image_memory.h"

namespace {

// A box of whole MCUs, in pixels (clipped to the image) and in MCUs.
struct mcu_box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;       // pixels, end exclusive
    int mx0 = 0, my0 = 0, mx1 = 0, my1 = 0;   // MCUs, end exclusive
    bool empty() const { return mx1 <= mx0; }
};

// The MCU layout of a file: its size in pixels, and the blocks of each
// component in one MCU (one block for a file of one component, whatever its
// sampling factors say).
struct mcu_grid {
    int width = 8, height = 8;
    int per_row = 0, rows = 0;
    bool single = false;
    int h(const jpeg_component_info& c) const { return single ? 1 : c.h_samp_factor; }
    int v(const jpeg_component_info& c) const { return single ? 1 : c.v_samp_factor; }
};

mcu_grid grid_of(const jpeg_decompress_struct& d) {
    mcu_grid g;
    g.single = d.num_components == 1;
    if (!g.single) {
        g.width = 8 * d.max_h_samp_factor;
        g.height = 8 * d.max_v_samp_factor;
    }
    g.per_row = static_cast<int>((d.image_width + g.width - 1) / g.width);
    g.rows = static_cast<int>((d.image_height + g.height - 1) / g.height);
    return g;
}

mcu_box box_of(const changed_box& changed, const mcu_grid& g, int cols, int rows) {
    mcu_box b;
    if (changed.empty())
        return b;
    b.mx0 = static_cast<int>(changed.x0 / g.width);
    b.my0 = static_cast<int>(changed.y0 / g.height);
    b.mx1 = static_cast<int>(changed.x1 / g.width) + 1;
    b.my1 = static_cast<int>(changed.y1 / g.height) + 1;
    b.x0 = b.mx0 * g.width;
    b.y0 = b.my0 * g.height;
    b.x1 = std::min(cols, b.mx1 * g.width);
    b.y1 = std::min(rows, b.my1 * g.height);
    return b;
}

// The libjpeg objects of one patch, destroyed on the way out whatever
// happened; a compressor's memory destination is malloc'd by libjpeg.
struct patch_work {
    jpeg_jump jump;
    jpeg_decompress_struct source{}, region{}, piece{};
    jpeg_compress_struct encoder{};
    bool made[4] = {};
    unsigned char* region_bytes = nullptr;
    unsigned long region_len = 0;
    unsigned char* out = nullptr;
    unsigned long out_len = 0;
    std::vector<unsigned char> grey_row;
    ~patch_work() {
        if (made[0])
            jpeg_destroy_decompress(&source);
        if (made[1])
            jpeg_destroy_decompress(&region);
        if (made[2])
            jpeg_destroy_decompress(&piece);
        if (made[3])
            jpeg_destroy_compress(&encoder);
        std::free(region_bytes);
        std::free(out);
    }
};

// The whole-image patches' libjpeg calls; each returns false when libjpeg
// stopped (the reason in work.jump), and holds nothing to destroy itself.

bool make_objects(patch_work& w) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    for (jpeg_decompress_struct* d : {&w.source, &w.region, &w.piece}) {
        d->err = jpeg_jump_errors(w.jump);
        jpeg_create_decompress(d);
        w.made[d == &w.source ? 0 : d == &w.region ? 1 : 2] = true;
    }
    w.encoder.err = &w.jump.mgr;
    jpeg_create_compress(&w.encoder);
    w.made[3] = true;
    return true;
}

bool read_source_header(patch_work& w, const coded_source& src) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_mem_src(&w.source, src.block->data, static_cast<unsigned long>(src.len));
    jpeg_read_header(&w.source, TRUE);
    return true;
}

// The box's pixels encoded with the file's parameters, then read back as
// coefficients (into w.region). Grey files get the grey of the pixels.
bool encode_region(patch_work& w, const ppm_image& image, const mcu_box& b, jvirt_barray_ptr*& coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_compress_struct& e = w.encoder;
    const bool grey = w.source.num_components == 1;
    jpeg_mem_dest(&e, &w.region_bytes, &w.region_len);
    jpeg_copy_critical_parameters(&w.source, &e);
    e.image_width = static_cast<JDIMENSION>(b.x1 - b.x0);
    e.image_height = static_cast<JDIMENSION>(b.y1 - b.y0);
    e.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGB;
    e.input_components = grey ? 1 : 3;
    e.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&e, TRUE);
    while (e.next_scanline < e.image_height) {
        unsigned char* row = image.data + (b.y0 + e.next_scanline) * image.stride + std::size_t{3} * b.x0;
        if (grey)
            for (std::size_t x = 0; x < w.grey_row.size(); ++x)
                w.grey_row[x] = row[3 * x];
        JSAMPROW rows[1] = {grey ? w.grey_row.data() : row};
        jpeg_write_scanlines(&e, rows, 1);
    }
    jpeg_finish_compress(&e);
    jpeg_abort_compress(&e);
    jpeg_mem_src(&w.region, w.region_bytes, w.region_len);
    jpeg_read_header(&w.region, TRUE);
    coefs = jpeg_read_coefficients(&w.region);
    return true;
}

// `n` blocks rounded up to whole MCUs' worth of `factor`, as libjpeg's
// coefficient arrays hold them.
JDIMENSION padded(JDIMENSION n, int factor) { return (n + factor - 1) / factor * factor; }

// Copies the region's blocks of MCU (mx, my) of the box (counted from the
// box's corner) to MCU `at` of row `row` in `into`'s arrays.
bool copy_mcu(patch_work& w, const mcu_grid& g, jvirt_barray_ptr* region, int mx, int my, j_decompress_ptr into,
              jvirt_barray_ptr* to, int at, int row) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    for (int c = 0; c < into->num_components; ++c) {
        const jpeg_component_info& comp = into->comp_info[c];
        const int h = g.h(comp), v = g.v(comp);
        const jpeg_component_info& from = w.region.comp_info[c];
        for (int dy = 0; dy < v; ++dy) {
            const JDIMENSION fy = static_cast<JDIMENSION>(my * v + dy), ty = static_cast<JDIMENSION>(row * v + dy);
            if (fy >= padded(from.height_in_blocks, v) || ty >= padded(comp.height_in_blocks, v))
                continue;
            JBLOCKROW f = w.region.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&w.region), region[c], fy, 1,
                                                           FALSE)[0];
            JBLOCKROW t = into->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(into), to[c], ty, 1, TRUE)[0];
            for (int dx = 0; dx < h; ++dx) {
                const JDIMENSION fx = static_cast<JDIMENSION>(mx * h + dx), tx = static_cast<JDIMENSION>(at * h + dx);
                if (fx < padded(from.width_in_blocks, h) && tx < padded(comp.width_in_blocks, h))
                    std::memcpy(t[tx], f[fx], sizeof(JBLOCK));
            }
        }
    }
    return true;
}

// ---- The coefficient way ----

bool read_source_coefficients(patch_work& w, jvirt_barray_ptr*& coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    coefs = jpeg_read_coefficients(&w.source);
    return true;
}

bool write_coefficients(patch_work& w, jvirt_barray_ptr* coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_compress_struct& e = w.encoder;
    // The encoder may have been left in the middle of a declined splice.
    jpeg_abort_compress(&e);
    std::free(w.out);
    w.out = nullptr;
    w.out_len = 0;
    jpeg_mem_dest(&e, &w.out, &w.out_len);
    jpeg_copy_critical_parameters(&w.source, &e);
    if (w.source.progressive_mode)
        jpeg_simple_progression(&e);
    e.restart_in_rows = 1;
    jpeg_write_coefficients(&e, coefs);
    jpeg_finish_compress(&e);
    jpeg_finish_decompress(&w.source);
    return true;
}

bool patch_coefficients(patch_work& w, const mcu_grid& g, const mcu_box& b, jvirt_barray_ptr* region) {
    jvirt_barray_ptr* coefs = nullptr;
    if (!read_source_coefficients(w, coefs))
        return false;
    for (int my = b.my0; my < b.my1; ++my)
        for (int mx = b.mx0; mx < b.mx1; ++mx)
            if (!copy_mcu(w, g, region, mx - b.mx0, my - b.my0, &w.source, coefs, mx, my))
                return false;
    return write_coefficients(w, coefs);
}

// ---- The splicing way ----

// Where a segment of the file's bytes starts and ends, and its marker.
struct segment {
    std::size_t at, end;
    int marker;
};

// The segments before the first scan, and the scan's own header; false
// when the bytes end first.
bool header_segments(const unsigned char* data, std::size_t len, std::vector<segment>& out) {
    for (std::size_t at = 2; len - at >= 4;) {
        if (data[at] != 0xff)
            return false;
        const int marker = data[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        const std::size_t end = at + 2 + (std::size_t{data[at + 2]} << 8 | data[at + 3]);
        if (end > len)
            return false;
        out.push_back({at, end, marker});
        if (marker == 0xda)
            return true;
        at = end;
    }
    return false;
}

// The coded data of the scan from `at`: each restart interval's bytes, to
// the marker that ends it. Returns where the scan's last marker is.
std::size_t intervals(const unsigned char* data, std::size_t len, std::size_t at, std::vector<segment>& out) {
    std::size_t start = at;
    while (at + 1 < len) {
        if (data[at] != 0xff || data[at + 1] == 0) {
            at += data[at] == 0xff ? 2 : 1;
            continue;
        }
        const int next = data[at + 1];
        if (next == 0xff) {
            ++at;
            continue;
        }
        out.push_back({start, at, next});
        if (next < 0xd0 || next > 0xd7)
            return at;
        at += 2;
        start = at;
    }
    return len;
}

// The symbols a table holds.
std::array<bool, 256> symbols_of(const JHUFF_TBL* t) {
    std::array<bool, 256> has{};
    if (t == nullptr)
        return has;
    int count = 0;
    for (int i = 1; i <= 16; ++i)
        count += t->bits[i];
    for (int i = 0; i < count && i < 256; ++i)
        has[t->huffval[i]] = true;
    return has;
}

int bit_length(int v) {
    v = v < 0 ? -v : v;
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The order coefficients are coded in (zigzag), as natural indexes.
constexpr int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Whether the file's Huffman tables have a code for every symbol the
// piece's blocks need, in the order they are coded.
bool tables_cover(patch_work& w, const mcu_grid& g, jvirt_barray_ptr* coefs, int mcus) {
    jpeg_decompress_struct& d = w.piece;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        const std::array<bool, 256> dc = symbols_of(d.dc_huff_tbl_ptrs[comp.dc_tbl_no]);
        const std::array<bool, 256> ac = symbols_of(d.ac_huff_tbl_ptrs[comp.ac_tbl_no]);
        const int h = g.h(comp), v = g.v(comp);
        int previous = 0;
        for (int m = 0; m < mcus; ++m)
            for (int dy = 0; dy < v; ++dy) {
                JBLOCKROW row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), coefs[c],
                                                          static_cast<JDIMENSION>(dy), 1, FALSE)[0];
                for (int dx = 0; dx < h; ++dx) {
                    const JCOEF* block = row[m * h + dx];
                    if (!dc[bit_length(block[0] - previous)])
                        return false;
                    previous = block[0];
                    int run = 0;
                    for (int k = 1; k < 64; ++k) {
                        const int value = block[zigzag[k]];
                        if (value == 0) {
                            ++run;
                            continue;
                        }
                        if (run > 15 && !ac[0xf0])
                            return false;
                        run &= 15;
                        if (!ac[run << 4 | bit_length(value)])
                            return false;
                        run = 0;
                    }
                    if (run > 0 && !ac[0])
                        return false;
                }
            }
    }
    return true;
}

// Reads an interval's bytes, framed as an image of its MCUs in a row.
bool read_piece(patch_work& w, const std::string& file, jvirt_barray_ptr*& coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_abort_decompress(&w.piece);
    jpeg_mem_src(&w.piece, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&w.piece, TRUE);
    coefs = jpeg_read_coefficients(&w.piece);
    return true;
}

// Codes the piece's coefficients again with the file's own Huffman tables.
bool code_piece(patch_work& w, jvirt_barray_ptr* coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_compress_struct& e = w.encoder;
    jpeg_abort_compress(&e);
    std::free(w.out);
    w.out = nullptr;
    w.out_len = 0;
    jpeg_mem_dest(&e, &w.out, &w.out_len);
    jpeg_copy_critical_parameters(&w.piece, &e);
    e.write_JFIF_header = FALSE;
    e.optimize_coding = FALSE;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        for (auto [from, to] : {std::pair{w.piece.dc_huff_tbl_ptrs[i], &e.dc_huff_tbl_ptrs[i]},
                                std::pair{w.piece.ac_huff_tbl_ptrs[i], &e.ac_huff_tbl_ptrs[i]}}) {
            if (from == nullptr)
                continue;
            if (*to == nullptr)
                *to = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&e));
            std::memcpy((*to)->bits, from->bits, sizeof from->bits);
            std::memcpy((*to)->huffval, from->huffval, sizeof from->huffval);
        }
    }
    for (int c = 0; c < e.num_components; ++c) {
        e.comp_info[c].dc_tbl_no = w.piece.comp_info[c].dc_tbl_no;
        e.comp_info[c].ac_tbl_no = w.piece.comp_info[c].ac_tbl_no;
    }
    jpeg_write_coefficients(&e, coefs);
    jpeg_finish_compress(&e);
    return true;
}

// The coded data of the piece's scan (between its header and its end).
bool scan_data(const unsigned char* data, std::size_t len, std::string& out) {
    std::vector<segment> head;
    if (!header_segments(data, len, head) || len < head.back().end + 2)
        return false;
    out.assign(reinterpret_cast<const char*>(data) + head.back().end, len - 2 - head.back().end);
    return data[len - 2] == 0xff && data[len - 1] == 0xd9;
}

bool is_metadata(int marker) { return (marker >= 0xe1 && marker <= 0xef && marker != 0xee) || marker == 0xfe; }

// The patched file by splicing; false (nothing spent but time) when it
// does not apply, for the coefficient way.
bool splice(patch_work& w, const coded_source& src, const mcu_grid& g, const mcu_box& b, jvirt_barray_ptr* region,
            std::string& out) {
    const jpeg_decompress_struct& d = w.source;
    const unsigned char* data = src.block->data;
    const std::size_t len = src.len;
    std::vector<segment> head, parts;
    if (d.progressive_mode || d.arith_code || d.restart_interval == 0 || d.comps_in_scan != d.num_components ||
        !header_segments(data, len, head))
        return false;
    const std::size_t last = intervals(data, len, head.back().end, parts);
    const long total = static_cast<long>(g.per_row) * g.rows;
    const long every = static_cast<long>(d.restart_interval);
    if (last + 2 > len || data[last + 1] != 0xd9 || static_cast<long>(parts.size()) != (total + every - 1) / every)
        return false;
    // The intervals the box touches.
    std::vector<bool> touched(parts.size());
    for (int my = b.my0; my < b.my1; ++my)
        for (long k = (my * long{g.per_row} + b.mx0) / every; k <= (my * long{g.per_row} + b.mx1 - 1) / every; ++k)
            touched[k] = true;
    // A piece's own header: the file's, its frame of the piece's size and no restarts.
    std::string frame = "\xff\xd8";
    std::size_t at = std::string::npos;  // where the frame header starts
    for (const segment& s : head) {
        if (s.marker == 0xc0 || s.marker == 0xc1)
            at = frame.size();
        if (s.marker != 0xdd && !is_metadata(s.marker) && s.marker != 0xe0)
            frame.append(reinterpret_cast<const char*>(data) + s.at, s.end - s.at);
    }
    if (at == std::string::npos || frame.size() < at + 9)
        return false;
    out.assign("\xff\xd8", 2);
    for (const segment& s : head)
        if (!is_metadata(s.marker))
            out.append(reinterpret_cast<const char*>(data) + s.at, s.end - s.at);
    std::string piece, coded;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!touched[k]) {
            out.append(reinterpret_cast<const char*>(data) + parts[k].at, parts[k].end - parts[k].at);
        } else {
            const long first = static_cast<long>(k) * every;
            const int mcus = static_cast<int>(std::min(every, total - first));
            const int width = mcus * g.width;
            piece = frame;
            piece[at + 5] = static_cast<char>(g.height >> 8);
            piece[at + 6] = static_cast<char>(g.height);
            piece[at + 7] = static_cast<char>(width >> 8);
            piece[at + 8] = static_cast<char>(width);
            piece.append(reinterpret_cast<const char*>(data) + parts[k].at, parts[k].end - parts[k].at);
            piece += "\xff\xd9";
            jvirt_barray_ptr* coefs = nullptr;
            if (width > 65500 || !read_piece(w, piece, coefs))
                return false;
            for (int m = 0; m < mcus; ++m) {
                const long n = first + m;
                const int mx = static_cast<int>(n % g.per_row), my = static_cast<int>(n / g.per_row);
                if (mx >= b.mx0 && mx < b.mx1 && my >= b.my0 && my < b.my1 &&
                    !copy_mcu(w, g, region, mx - b.mx0, my - b.my0, &w.piece, coefs, m, 0))
                    return false;
            }
            if (!tables_cover(w, g, coefs, mcus) || !code_piece(w, coefs) || !scan_data(w.out, w.out_len, coded))
                return false;
            out += coded;
        }
        // The restart marker that ended the interval, or the end of the image.
        out.append(reinterpret_cast<const char*>(data) + parts[k].end, 2);
    }
    return true;
}

}  // namespace

bool patch_jpeg(const compact_image& image, const file_metadata& meta, encoded_file& out) {
    const coded_source& src = image.source;
    if (src.block == nullptr || image.data == nullptr || image.sample_bytes != 1 || image.maxval != 255)
        return false;
    patch_work w;
    if (!make_objects(w) || !read_source_header(w, src))
        return false;
    const jpeg_decompress_struct& d = w.source;
    const bool grey = d.jpeg_color_space == JCS_GRAYSCALE && d.num_components == 1;
    if (!(grey || (d.jpeg_color_space == JCS_YCbCr && d.num_components == 3)) || d.arith_code ||
        d.data_precision != 8 || static_cast<int>(d.image_width) != image.cols ||
        static_cast<int>(d.image_height) != image.rows)
        return false;
    const mcu_grid g = grid_of(d);
    const mcu_box b = box_of(image.changed, g, image.cols, image.rows);
    jvirt_barray_ptr* region = nullptr;
    if (!b.empty()) {
        if (grey) {
            // Colour drawn on a grey photo needs a colour file.
            for (int y = b.y0; y < b.y1; ++y) {
                const unsigned char* p = image.data + y * image.stride + std::size_t{3} * b.x0;
                for (int x = b.x0; x < b.x1; ++x, p += 3)
                    if (p[0] != p[1] || p[0] != p[2])
                        return false;
            }
            w.grey_row.resize(static_cast<std::size_t>(b.x1 - b.x0));
        }
        if (!encode_region(w, image, b, region))
            return false;
    }
    std::string spliced;
    if (splice(w, src, g, b, region, spliced)) {
        out.len = spliced.size();
        auto* bytes = static_cast<unsigned char*>(std::malloc(out.len));
        if (bytes == nullptr)
            throw std::bad_alloc();
        std::memcpy(bytes, spliced.data(), out.len);
        take_malloced(out, bytes, out.len);
    } else {
        if (!patch_coefficients(w, g, b, region)) {
            if (w.jump.out_of_memory)
                throw std::bad_alloc();
            return false;
        }
        take_malloced(out, w.out, w.out_len);
        w.out = nullptr;
    }
    add_jpeg_metadata(out, meta);
    return true;
}
