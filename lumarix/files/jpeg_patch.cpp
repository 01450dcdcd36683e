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
// - Streaming: a baseline file of one scan without restart markers is
//   entropy-decoded MCU by MCU with its own Huffman tables (a small decoder
//   of ours, bounded by the scan's bytes, refusing what libjpeg would not
//   decode cleanly); its coded bytes are kept to the bit where the first
//   changed MCU starts, and from there the MCUs are coded again with the
//   same tables (declined when they lack a code it needs) up to the one
//   after the last changed MCU; the file's bits follow, shifted. The MCUs
//   only copied are passed over, their codes read but no coefficients
//   made. It holds one MCU of blocks, never the whole image's.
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
#include <iterator>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
    // A file with anything amiss (junk before a marker, a table longer than
    // its codes) is no file to copy from: it is encoded whole.
    return w.jump.mgr.num_warnings == 0;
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

// The encoder made ready for a new file in memory with the parameters of
// `from`, whatever it was doing; libjpeg may jump out (the caller's setjmp).
void restart_encoder(patch_work& w, j_decompress_ptr from) {
    jpeg_abort_compress(&w.encoder);
    std::free(w.out);
    w.out = nullptr;
    w.out_len = 0;
    jpeg_mem_dest(&w.encoder, &w.out, &w.out_len);
    jpeg_copy_critical_parameters(from, &w.encoder);
}

// ---- The coefficient way ----

bool read_source_coefficients(patch_work& w, jvirt_barray_ptr*& coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    coefs = jpeg_read_coefficients(&w.source);
    return w.jump.mgr.num_warnings == 0;
}

bool write_coefficients(patch_work& w, jvirt_barray_ptr* coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_compress_struct& e = w.encoder;
    // The encoder may have been left in the middle of a declined splice.
    restart_encoder(w, &w.source);
    if (w.source.progressive_mode)
        jpeg_simple_progression(&e);
    e.restart_in_rows = 1;
    jpeg_write_coefficients(&e, coefs);
    jpeg_finish_compress(&e);
    jpeg_finish_decompress(&w.source);
    return true;
}

// Whether every coefficient of the file is one an encoder of 8-bit samples
// can code: a DC within 1024 (so that differences stay within the DC tables'
// 11 bits) and an AC within 10 bits. A damaged file decodes past them, and
// libjpeg's encoder would write such a value with no code at all.
bool codable(patch_work& w, jvirt_barray_ptr* coefs) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    jpeg_decompress_struct& d = w.source;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
            JBLOCKROW row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), coefs[c], y, 1, FALSE)[0];
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
                if (row[x][0] < -1024 || row[x][0] > 1024)
                    return false;
                for (int k = 1; k < DCTSIZE2; ++k)
                    if (row[x][k] < -1023 || row[x][k] > 1023)
                        return false;
            }
        }
    }
    return true;
}

bool patch_coefficients(patch_work& w, const mcu_grid& g, const mcu_box& b, jvirt_barray_ptr* region) {
    jvirt_barray_ptr* coefs = nullptr;
    if (!read_source_coefficients(w, coefs) || !codable(w, coefs))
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
        if (data[at] != 0xff) {
            const void* ff = std::memchr(data + at, 0xff, len - at);
            at = ff == nullptr ? len : static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - data);
            continue;
        }
        if (data[at + 1] == 0) {
            at += 2;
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
    restart_encoder(w, &w.piece);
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

// The start of the patched file: the source's segments to its scan's
// header, less the metadata (the writer adds the metadata it is given).
void write_head(const unsigned char* data, const std::vector<segment>& head, std::string& out) {
    out.assign("\xff\xd8", 2);
    for (const segment& s : head)
        if (!is_metadata(s.marker))
            out.append(reinterpret_cast<const char*>(data) + s.at, s.end - s.at);
}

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
    write_head(data, head, out);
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

// ---- The streaming way ----

// The bits a Huffman code is looked up by at once; longer codes are found
// length by length.
constexpr int lookahead = 11;

// A Huffman table of the scan, to decode (a look-ahead, then code by
// code length, as the tables are canonical) and to encode (by symbol).
struct huffman {
    std::array<std::uint16_t, 1 << lookahead> fast{};  // length << 8 | symbol; 0: a longer code
    std::array<std::int32_t, 18> maxcode{};  // the largest code of each length, -1 for none
    std::array<std::int32_t, 17> offset{};   // a code of each length less its symbol's index
    std::array<std::uint8_t, 256> values{};
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> size{};  // 0: the table has no code for the symbol
    // For passing over an AC coefficient, its code and its value's bits at
    // once: (code + value bits) << 8 | ZRL << 7 | positions it moves on
    // (0: end of block); 0 for the slow way (longer, or nothing to take).
    std::array<std::uint16_t, 1 << lookahead> pass{};
};

// The look-ahead's entries for passing over AC coefficients whose code and
// value fit in it; what does not (or would be refused) takes the slow way.
void make_pass(huffman& h) {
    for (unsigned bits = 0; bits < h.pass.size(); ++bits) {
        const unsigned fast = h.fast[bits];
        if (fast == 0)
            continue;
        const int len = static_cast<int>(fast >> 8), symbol = static_cast<int>(fast & 0xff);
        const int run = symbol >> 4, size = symbol & 15;
        if (size > 10 || len + size > lookahead)
            continue;
        const int step = size != 0 ? run + 1 : run == 15 ? 16 : 0;
        h.pass[bits] = static_cast<std::uint16_t>((len + size) << 8 | (size == 0 && run == 15) << 7 | step);
    }
}

// False for a table libjpeg would refuse too: codes past their length,
// a symbol twice, a DC size past 15.
bool make_huffman(const JHUFF_TBL* t, bool dc, huffman& h) {
    if (t == nullptr)
        return false;
    int count = 0;
    for (int len = 1; len <= 16; ++len)
        count += t->bits[len];
    if (count > 256)
        return false;
    int code = 0, k = 0;
    h.maxcode.fill(-1);
    for (int len = 1; len <= 16; ++len) {
        h.offset[len] = k - code;
        for (int i = 0; i < t->bits[len]; ++i, ++k, ++code) {
            const int symbol = t->huffval[k];
            if (code >= 1 << len || h.size[symbol] != 0 || (dc && symbol > 15))
                return false;
            h.values[k] = static_cast<std::uint8_t>(symbol);
            h.code[symbol] = static_cast<std::uint16_t>(code);
            h.size[symbol] = static_cast<std::uint8_t>(len);
            if (len <= lookahead)
                for (int low = 0; low < 1 << (lookahead - len); ++low)
                    h.fast[(code << (lookahead - len)) | low] = static_cast<std::uint16_t>(len << 8 | symbol);
        }
        if (t->bits[len] != 0)
            h.maxcode[len] = code - 1;
        code <<= 1;
    }
    return true;
}

// The scan's bits, unstuffed; past the end of its bytes come zeros, counted
// so that a scan that runs short is told apart.
struct bit_reader {
    const unsigned char* data;
    std::size_t at, end;
    std::uint64_t buffer = 0;
    int bits = 0;           // bits held in the low end of the buffer
    std::uint64_t fed = 0;  // bytes put into the buffer
    std::uint64_t real = 0; // of which from the scan
};

inline void refill(bit_reader& r) {
    // Whole bytes at once while none of them is 0xff, as most are.
    if (r.end - r.at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, r.data + r.at, 8);
        const std::uint64_t ones = 0x0101010101010101u, inverse = ~word;
        if (((inverse - ones) & ~inverse & ones << 7) == 0) {
            const int take = (63 - r.bits) / 8;
            word = __builtin_bswap64(word);
            r.buffer = r.buffer << (8 * take) | word >> (64 - 8 * take);
            r.bits += 8 * take;
            r.at += static_cast<std::size_t>(take);
            r.fed += static_cast<std::uint64_t>(take);
            r.real += static_cast<std::uint64_t>(take);
            return;
        }
    }
    while (r.bits <= 56) {
        unsigned byte = 0;
        if (r.at < r.end) {
            byte = r.data[r.at];
            if (byte != 0xff) {
                ++r.at;
                ++r.real;
            } else if (r.at + 1 < r.end && r.data[r.at + 1] == 0) {
                r.at += 2;
                ++r.real;
            } else {
                byte = 0;  // fill bytes before the marker that ends the scan
                r.at = r.end;
            }
        }
        r.buffer = r.buffer << 8 | byte;
        r.bits += 8;
        ++r.fed;
    }
}

inline unsigned peek(const bit_reader& r, int n) {
    return static_cast<unsigned>(r.buffer >> (r.bits - n)) & ((1u << n) - 1);
}

// A symbol, or -1 for a code the table lacks. The buffer holds at least 32
// bits (refilled), enough for a code and its value's bits.
inline int decode_symbol(bit_reader& r, const huffman& h) {
    const unsigned fast = h.fast[peek(r, lookahead)];
    if (fast != 0) {
        r.bits -= static_cast<int>(fast >> 8);
        return static_cast<int>(fast & 0xff);
    }
    for (int len = lookahead + 1; len <= 16; ++len) {
        const int code = static_cast<int>(peek(r, len));
        if (code <= h.maxcode[len]) {
            r.bits -= len;
            return h.values[h.offset[len] + code];
        }
    }
    return -1;
}

inline int receive(bit_reader& r, int s) {
    if (s == 0)
        return 0;
    const int v = static_cast<int>(peek(r, s));
    r.bits -= s;
    return v < 1 << (s - 1) ? v - (1 << s) + 1 : v;
}

// Decodes one block in natural order, as libjpeg would; false for what no
// encoder of 8-bit samples writes (sizes past 11 bits of DC or 10 of AC,
// runs past the block's end, DC past 2047), which the coefficient way takes.
bool decode_block(bit_reader& reader, const huffman& dc, const huffman& ac, int& previous, JCOEF* block) {
    bit_reader r = reader;  // in registers while the block is decoded
    std::fill(block, block + DCTSIZE2, JCOEF{0});
    if (r.bits < 32)
        refill(r);
    const int s = decode_symbol(r, dc);
    if (s < 0 || s > 11)
        return false;
    previous += receive(r, s);
    if (previous < -2047 || previous > 2047)
        return false;
    block[0] = static_cast<JCOEF>(previous);
    for (int k = 1; k < DCTSIZE2; ++k) {
        if (r.bits < 32)
            refill(r);
        const int symbol = decode_symbol(r, ac);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break;
            k += 15;
            continue;
        }
        k += run;
        if (k >= DCTSIZE2 || size > 10)
            return false;
        block[zigzag[k]] = static_cast<JCOEF>(receive(r, size));
    }
    reader = r;
    return true;
}

// Passes over one block as decode_block reads it (the same bits used, the
// same refusals, the same DC prediction) without building its coefficients:
// the blocks that are only copied need no more than where they end.
bool pass_block(bit_reader& reader, const huffman& dc, const huffman& ac, int& previous) {
    bit_reader r = reader;
    if (r.bits < 32)
        refill(r);
    const int s = decode_symbol(r, dc);
    if (s < 0 || s > 11)
        return false;
    previous += receive(r, s);
    if (previous < -2047 || previous > 2047)
        return false;
    for (int k = 1; k < DCTSIZE2;) {
        if (r.bits < 32)
            refill(r);
        const unsigned pass = ac.pass[peek(r, lookahead)];
        if (pass != 0) {
            r.bits -= static_cast<int>(pass >> 8);
            const int step = static_cast<int>(pass & 0x7f);
            if (step == 0)
                break;
            k += step;
            // A coefficient past the block's end (a run of zeros may end it).
            if (k > DCTSIZE2 && (pass & 0x80) == 0)
                return false;
            continue;
        }
        const int symbol = decode_symbol(r, ac);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break;
            k += 16;
            continue;
        }
        k += run;
        if (k >= DCTSIZE2 || size > 10)
            return false;
        r.bits -= size;
        ++k;
    }
    reader = r;
    return true;
}

// Bits into stuffed bytes.
struct bit_writer {
    std::string& out;
    std::uint64_t held = 0;
    int bits = 0;
};

inline void put(bit_writer& w, unsigned code, int size) {
    w.held = w.held << size | (code & ((1u << size) - 1));
    w.bits += size;
    while (w.bits >= 8) {
        w.bits -= 8;
        const auto byte = static_cast<unsigned char>(w.held >> w.bits);
        w.out.push_back(static_cast<char>(byte));
        if (byte == 0xff)
            w.out.push_back('\0');
    }
}

// Codes one block with the file's tables; false when they lack a code it needs.
bool encode_block(bit_writer& w, const huffman& dc, const huffman& ac, int& previous, const JCOEF* block) {
    const int diff = block[0] - previous;
    previous = block[0];
    int s = bit_length(diff);
    if (s > 11 || dc.size[s] == 0)
        return false;
    put(w, dc.code[s], dc.size[s]);
    if (s != 0)
        put(w, static_cast<unsigned>(diff < 0 ? diff - 1 : diff), s);
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        const int value = block[zigzag[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) {
            if (ac.size[0xf0] == 0)
                return false;
            put(w, ac.code[0xf0], ac.size[0xf0]);
        }
        s = bit_length(value);
        const int symbol = run << 4 | s;
        if (s > 10 || ac.size[symbol] == 0)
            return false;
        put(w, ac.code[symbol], ac.size[symbol]);
        put(w, static_cast<unsigned>(value < 0 ? value - 1 : value), s);
        run = 0;
    }
    if (run > 0) {
        if (ac.size[0] == 0)
            return false;
        put(w, ac.code[0], ac.size[0]);
    }
    return true;
}

// One MCU's blocks in the order the scan codes them.
struct mcu_blocks {
    int count = 0;
    std::array<int, D_MAX_BLOCKS_IN_MCU> component{};  // index into the scan's components
    std::array<JBLOCK, D_MAX_BLOCKS_IN_MCU> block{};
};

// The region's blocks of MCU (mx, my) of the box over `m`'s, where the
// region has them.
bool region_mcu(patch_work& w, const mcu_grid& g, jvirt_barray_ptr* region, int mx, int my, mcu_blocks& m) {
    if (setjmp(w.jump.stop) != 0)
        return false;
    int n = 0;
    for (int i = 0; i < w.source.comps_in_scan; ++i) {
        const jpeg_component_info& comp = *w.source.cur_comp_info[i];
        const jpeg_component_info& from = w.region.comp_info[comp.component_index];
        const int h = g.h(comp), v = g.v(comp);
        for (int dy = 0; dy < v; ++dy) {
            const auto fy = static_cast<JDIMENSION>(my * v + dy);
            JBLOCKROW f = fy < padded(from.height_in_blocks, v)
                              ? w.region.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&w.region),
                                                                 region[comp.component_index], fy, 1, FALSE)[0]
                              : nullptr;
            for (int dx = 0; dx < h; ++dx, ++n) {
                const auto fx = static_cast<JDIMENSION>(mx * h + dx);
                if (f != nullptr && fx < padded(from.width_in_blocks, h))
                    std::memcpy(m.block[n], f[fx], sizeof(JBLOCK));
            }
        }
    }
    return true;
}

// The bits of the scan a reader has used.
inline std::uint64_t bits_used(const bit_reader& r) { return r.fed * 8 - static_cast<std::uint64_t>(r.bits); }

// Where, in the stuffed bytes of a scan from `start`, its unstuffed byte
// `n` is (a 0xff is coded as 0xff 0x00).
std::size_t byte_at(const unsigned char* data, std::size_t start, std::uint64_t n) {
    std::size_t at = start;
    while (n > 0) {
        if (data[at] == 0xff) {
            at += 2;
            --n;
            continue;
        }
        const void* ff = std::memchr(data + at, 0xff, n);
        const std::size_t plain = ff == nullptr ? n : static_cast<const unsigned char*>(ff) - (data + at);
        at += plain;
        n -= plain;
    }
    return at;
}

// The patched scan, MCU by MCU: decoded with the file's tables, its coded
// bytes kept to the bit where the first changed MCU starts, then coded again
// from there (the DC predictions run on through the new blocks). False, for
// the coefficient way, for what it does not take: progressive or several
// scans, restart markers (spliced, or else the coefficient way), a scan that
// does not decode cleanly, tables that lack a code the new blocks need.
bool stream(patch_work& w, const coded_source& src, const mcu_grid& g, const mcu_box& b, jvirt_barray_ptr* region,
            std::string& out) {
    const jpeg_decompress_struct& d = w.source;
    const unsigned char* data = src.block->data;
    const std::size_t len = src.len;
    std::vector<segment> head, parts;
    if (d.progressive_mode || d.arith_code || d.restart_interval != 0 || d.comps_in_scan != d.num_components ||
        d.Ss != 0 || d.Se != DCTSIZE2 - 1 || d.Ah != 0 || d.Al != 0 || !header_segments(data, len, head))
        return false;
    const std::size_t start = head.back().end;
    const std::size_t end = intervals(data, len, start, parts);
    if (end + 2 > len || parts.size() != 1 || data[end + 1] != 0xd9)
        return false;
    std::array<huffman, NUM_HUFF_TBLS> dc, ac;
    std::array<bool, NUM_HUFF_TBLS> made_dc{}, made_ac{};
    mcu_blocks m;
    for (int i = 0; i < d.comps_in_scan; ++i) {
        const jpeg_component_info& comp = *d.cur_comp_info[i];
        const int t = comp.dc_tbl_no, a = comp.ac_tbl_no;
        if (t < 0 || t >= NUM_HUFF_TBLS || a < 0 || a >= NUM_HUFF_TBLS)
            return false;
        if (!made_dc[t] && !(made_dc[t] = make_huffman(d.dc_huff_tbl_ptrs[t], true, dc[t])))
            return false;
        if (!made_ac[a]) {
            if (!make_huffman(d.ac_huff_tbl_ptrs[a], false, ac[a]))
                return false;
            make_pass(ac[a]);
            made_ac[a] = true;
        }
        for (int k = 0; k < g.h(comp) * g.v(comp); ++k) {
            if (m.count == D_MAX_BLOCKS_IN_MCU)
                return false;
            m.component[m.count++] = i;
        }
    }
    write_head(data, head, out);
    const long total = static_cast<long>(g.per_row) * g.rows;
    if (b.empty()) {
        out.append(reinterpret_cast<const char*>(data) + start, end + 2 - start);
        return true;
    }
    const long first = static_cast<long>(b.my0) * g.per_row + b.mx0;
    bit_reader r{data, start, end};
    bit_writer coder{out};
    std::array<int, MAX_COMPS_IN_SCAN> from{}, to{};
    // Past the MCU after the last changed one, the DC predictions are the
    // file's again: its coded bits are copied from there (still decoded, to
    // know where they end), shifted to where the coding has come.
    const long last = static_cast<long>(b.my1 - 1) * g.per_row + b.mx1 - 1;
    std::uint64_t kept = 0;  // the bit the copy starts at
    for (long n = 0; n < total; ++n) {
        if (n == first) {
            // The coded bytes so far, and the bits of the next byte that are theirs.
            const std::uint64_t used = bits_used(r);
            if (used > r.real * 8)
                return false;
            const std::size_t at = byte_at(data, start, used / 8);
            out.append(reinterpret_cast<const char*>(data) + start, at - start);
            coder.bits = static_cast<int>(used % 8);
            coder.held = coder.bits == 0 ? 0 : data[at] >> (8 - coder.bits);
            to = from;
        }
        if (n == last + 2)
            kept = bits_used(r);
        if (n < first || n > last + 1) {
            for (int k = 0; k < m.count; ++k) {
                const int c = m.component[k];
                const jpeg_component_info& comp = *d.cur_comp_info[c];
                if (!pass_block(r, dc[comp.dc_tbl_no], ac[comp.ac_tbl_no], from[c]))
                    return false;
            }
            continue;
        }
        for (int k = 0; k < m.count; ++k) {
            const int c = m.component[k];
            const jpeg_component_info& comp = *d.cur_comp_info[c];
            if (!decode_block(r, dc[comp.dc_tbl_no], ac[comp.ac_tbl_no], from[c], m.block[k]))
                return false;
        }
        const int mx = static_cast<int>(n % g.per_row), my = static_cast<int>(n / g.per_row);
        if (mx >= b.mx0 && mx < b.mx1 && my >= b.my0 && my < b.my1 &&
            !region_mcu(w, g, region, mx - b.mx0, my - b.my0, m))
            return false;
        for (int k = 0; k < m.count; ++k) {
            const int c = m.component[k];
            const jpeg_component_info& comp = *d.cur_comp_info[c];
            if (!encode_block(coder, dc[comp.dc_tbl_no], ac[comp.ac_tbl_no], to[c], m.block[k]))
                return false;
        }
    }
    const std::uint64_t used = bits_used(r);
    if (used > r.real * 8)
        return false;
    if (last + 2 < total) {
        bit_reader copy{data, byte_at(data, start, kept / 8), end};
        refill(copy);
        copy.bits -= static_cast<int>(kept % 8);
        for (std::uint64_t left = used - kept; left > 0;) {
            if (copy.bits < 32)
                refill(copy);
            const int n = static_cast<int>(std::min<std::uint64_t>(left, 16));
            put(coder, peek(copy, n), n);
            copy.bits -= n;
            left -= static_cast<std::uint64_t>(n);
        }
    }
    // The last byte filled with ones, then the end of the image.
    if (coder.bits > 0)
        put(coder, 0x7f, 8 - coder.bits);
    out += "\xff\xd9";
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
    // A quantisation table with a zero entry decodes, but no encoder can divide
    // by it: such a file is encoded whole.
    for (int c = 0; c < d.num_components; ++c) {
        const int t = d.comp_info[c].quant_tbl_no;
        const JQUANT_TBL* q = t >= 0 && t < NUM_QUANT_TBLS ? d.quant_tbl_ptrs[t] : nullptr;
        if (q == nullptr || std::find(std::begin(q->quantval), std::end(q->quantval), 0) != std::end(q->quantval))
            return false;
    }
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
    // Room for the file and a caption coded a little longer, so that the
    // bytes are not copied as they grow.
    auto patched = std::make_unique<std::string>();
    patched->reserve(src.len + src.len / 8 + 4096);
    if (splice(w, src, g, b, region, *patched) || stream(w, src, g, b, region, *patched)) {
        out.data = reinterpret_cast<unsigned char*>(patched->data());
        out.len = patched->size();
        out.owner = patched.release();
        out.release = [](void* owner) { delete static_cast<std::string*>(owner); };
    } else {
        patched.reset();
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
