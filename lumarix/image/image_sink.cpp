// The image sink (image_sink.h): one reader's rows stored in either form.

#include "image/image_sink.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/failure.h"

namespace {

// A straight read asks the block for at least this many more bytes, and then
// fills all the block holds: what was made up front, or a doubling.
constexpr std::size_t straight_piece = 128 * 1024;

}  // namespace

// Leaves slot_ null, so start_image takes the rows path and compact_form() is false.
image_sink::image_sink(pixel*** pixels, int* cols, int* rows, pixval* maxval)
    : pixels_(pixels), cols_out_(cols), rows_out_(rows), maxval_out_(maxval) {}

image_sink::image_sink(ppm_image** slot) : slot_(slot) {}

image_sink::~image_sink() = default;

// Must run before any other call for this image. Any kind but rgb and rgb_alpha counts as grey,
// and that is kept on the image by finish().
void image_sink::start_image(std::uint32_t cols, std::uint32_t rows, pixval maxval, raster_layout in,
                       std::size_t fit_rows) {
    in_ = in;
    grey_ = in.kind != raster_kind::rgb && in.kind != raster_kind::rgb_alpha;
    cols_ = cols;
    rows_ = rows;
    maxval_ = maxval;
    if (slot_ == nullptr) {
        widen_ = pick_widener(in);
        row_bytes_ = lumarix_mul(cols_, sizeof(pixel));
        // Same size as the caller's previous rows: put() writes straight into them, and no row is
        // reserved or started.
        if (*pixels_ != nullptr && cols == static_cast<std::uint32_t>(*cols_out_) &&
            rows == static_cast<std::uint32_t>(*rows_out_)) {
            grow_.rows = *pixels_;
            grow_.reused = true;
            return;
        }
        // A previous image of another size is released before anything new is made, so only one
        // image's memory is held at a time.
        if (*pixels_ != nullptr)
            pm_freearray(*pixels_, *rows_out_);
        *pixels_ = nullptr;
        reserve_up_front(grow_, fit_rows, row_bytes_, rows_);
        return;
    }
    pack_ = pick_packer(in);
    const int sample_bytes = maxval > 255 ? 2 : 1;
    // For example, 100 columns at maxval 1000 take 2 bytes a sample, so 100 × 3 × 2 = 600 bytes a
    // row.
    row_bytes_ = lumarix_mul(cols_, 3 * static_cast<std::size_t>(sample_bytes));
    // A claim past any address space cannot arrive either: the input ends
    // first, and that is what it is told it did.
    if (__builtin_mul_overflow(row_bytes_, rows_, &total_))
        total_ = SIZE_MAX;
    image_ = static_cast<compact_image*>(*slot_);
    // The previous block is kept only if it already holds every sample; a saturated total_ never
    // fits. A new image stays owned by fresh_ until finish().
    if (image_ == nullptr || image_->capacity < total_) {
        compact_free(image_);
        *slot_ = nullptr;
        fresh_.reset(compact_new());
        image_ = fresh_.get();
        if (fit_rows != 0)
            compact_grow(image_, fit_rows * row_bytes_, total_);
    }
}

void image_sink::rows_begin(std::size_t y, std::size_t count) {
    if (image_ != nullptr) {
        // Grows the block through row y + count - 1: with y = 2, count = 3 and 600-byte rows, 3000
        // bytes.
        compact_grow(image_, (y + count) * row_bytes_, total_);
        return;
    }
    // Reused rows already exist, so there is nothing to start.
    if (grow_.reused)
        return;
    reserve_rows(grow_, y + count, rows_);
    for (std::size_t k = 0; k < count; ++k)
        start_row(grow_, y + k, row_bytes_);
}

void image_sink::row_begin(std::size_t y) {
    if (image_ == nullptr && !grow_.reused) {
        reserve_rows(grow_, y + 1, rows_);
        start_row(grow_, y, row_bytes_);
    }
}

pixval image_sink::put(std::size_t y, std::size_t x, std::size_t n, const unsigned char* in) {
    if (image_ == nullptr) {
        // extend_row grows only a wide row, here to cover pixels up to x + n; a narrow row comes
        // back as it is.
        pixel* row = grow_.reused ? grow_.rows[y] : extend_row(grow_, y, (x + n) * sizeof(pixel), row_bytes_);
        return widen_(in, row + x, n);
    }
    const std::size_t pixel_bytes = maxval_ > 255 ? 6 : 3;
    // Grows the block to the end of this piece: with y = 1, x = 10, n = 5, 600-byte rows and
    // 6-byte pixels, 600 + 90 = 690 bytes.
    compact_grow(image_, y * row_bytes_ + (x + n) * pixel_bytes, total_);
    unsigned char* out = image_->data + y * row_bytes_ + x * pixel_bytes;
    if (pack_ != nullptr)
        return pack_(in, out, n);
    // With no packer, the input bytes are already in the block's layout, so they are copied and
    // then scanned for the largest sample.
    std::memcpy(out, in, n * pixel_bytes);
    return largest_sample(out, 3 * n, maxval_ > 255 ? 2 : 1);
}

unsigned char* image_sink::straight_room(std::size_t done, std::size_t* n) {
    compact_grow(image_, std::min(total_, done + straight_piece), total_);
    *n = std::min(total_, image_->capacity) - done;
    return image_->data + done;
}

unsigned char* image_sink::row_out(std::size_t y) {
    if (straight()) {
        rows_begin(y, 1);
        return image_->data + y * row_bytes_;
    }
    // One row of scratch in the input layout, made once and reused for every row.
    if (!scratch_)
        scratch_.reset(new unsigned char[in_.bytes_of(cols_)]);
    return scratch_.get();
}

void image_sink::row_done(std::size_t y) {
    if (straight())
        return;
    // Rows are started in order, and row_done hands them over one by one.
    row_begin(y);
    put(y, 0, cols_, scratch_.get());
}

unsigned char* image_sink::whole_out(std::size_t* pitch) {
    if (straight()) {
        rows_begin(0, rows_);
        *pitch = row_bytes_;
        return image_->data;
    }
    *pitch = in_.bytes_of(cols_);
    // Left uninitialised: the decoder writes every byte, and pages nobody
    // writes cost nothing.
    scratch_.reset(new unsigned char[lumarix_mul(*pitch, rows_)]);
    return scratch_.get();
}

void image_sink::whole_done() {
    if (straight())
        return;
    const std::size_t pitch = in_.bytes_of(cols_);
    // Rows are started in order from row 0, as growing_image needs.
    for (std::size_t y = 0; y < rows_; ++y) {
        row_begin(y);
        put(y, 0, cols_, scratch_.get() + y * pitch);
    }
    scratch_.reset();
}

void image_sink::finish() {
    if (image_ == nullptr) {
        *cols_out_ = static_cast<int>(cols_);
        *rows_out_ = static_cast<int>(rows_);
        *maxval_out_ = maxval_;
        if (!grow_.reused)
            *pixels_ = grow_.take();
        return;
    }
    image_->cols = static_cast<int>(cols_);
    image_->rows = static_cast<int>(rows_);
    image_->maxval = maxval_;
    image_->sample_bytes = maxval_ > 255 ? 2 : 1;
    image_->stride = row_bytes_;
    // Setting grey_as_read lets all_grey look only at the box of changes once the image is
    // tracked.
    image_->grey_source = image_->grey_as_read = grey_;
    // The caller's slot sees a new image only here. An unwind before this lets fresh_ release it,
    // and the slot stays null.
    if (fresh_)
        *slot_ = fresh_.release();
}
