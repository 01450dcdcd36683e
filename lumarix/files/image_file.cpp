// Image files in the formats that libraries decode for us: recognising a PNG,
// JPEG or WebP file on the way in (the PNM reader asks first), encoding by a
// file name's ending on the way out, and writing a file so that it is either
// whole or not there: a temporary file beside the target, flushed to the disk,
// then renamed over it. The decoders and encoders are in the *_codec.cpp files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "files/image_codecs.h"
#include "files/image_file.h"
#include "pnm/pnm_convert.h"
#include "ppmfile.h"

namespace {

// ---- Reading ----

constexpr std::size_t read_chunk = 256 * 1024;

// ---- Choosing and encoding a format ----

struct ending {
    // The ending as written in lower case; a file name's ending is lowered before it is compared
    // with it.
    const char* text;
    // One of the PPM_FORMAT_ values, the format written for a name with this ending.
    int format;
};
// Tried in order by format_of; no ending here is the tail of another, so the order does not change
// which one matches.
const ending endings[] = {
    {".png", PPM_FORMAT_PNG},   {".jpg", PPM_FORMAT_JPEG}, {".jpeg", PPM_FORMAT_JPEG},
    {".webp", PPM_FORMAT_WEBP}, {".ppm", PPM_FORMAT_PPM},  {".pnm", PPM_FORMAT_PPM},
};

// Only the name is lowered, so `end` must be lower case. The name must be longer than the ending:
// ".png" alone has no base and matches nothing. Example: "Photo.PNG" lowers its last four bytes to
// ".png" and matches.
bool ends_with_nocase(const std::string& name, const char* end) {
    const std::size_t n = std::strlen(end);
    if (name.size() <= n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != end[i])
            return false;
    return true;
}

int format_of(const char* name) {
    // A null name is taken as empty, which matches no ending and so fails below.
    const std::string text = name ? name : "";
    for (const ending& e : endings)
        if (ends_with_nocase(text, e.text) && text[text.size() - std::strlen(e.text) - 1] != '/')
            return e.format;
    char shown[96];
    // The name is shown through pm_printable, cut to what 96 bytes hold.
    pm_printable(shown, sizeof shown, text.data(), text.size());
    lumarix_fail("%s: unknown image file ending (use .png, .jpg, .jpeg, .webp, .ppm or .pnm)", shown);
}

int checked_quality(int quality) {
    // Zero asks for the default quality; every other value must be 1 to 100, negative ones
    // included.
    if (quality == 0)
        return PPM_DEFAULT_QUALITY;
    if (quality < 1 || quality > 100)
        lumarix_fail("quality %d out of range (1 to 100)", quality);
    return quality;
}

image_view checked_view(pixel** pixels, int cols, int rows, pixval maxval) {
    // Refused before any file is touched: no rows, a side below 1, or a maxval outside 1 to 65535.
    if (pixels == nullptr || cols < 1 || rows < 1 || maxval < 1 || maxval > 65535)
        lumarix_fail("cannot write an image of %d x %d pixels at maxval %u", cols, rows, maxval);
    image_view view;
    view.rows = pixels;
    view.cols = static_cast<std::size_t>(cols);
    view.rows_count = static_cast<std::size_t>(rows);
    view.maxval = maxval;
    return view;
}

void encode(int format, const image_view& image, int quality, encoded_file& out) {
    // Only the formats made in memory. write_view_file and ppm_try_encode send PPM and PNG to
    // write_streamed first, so here they would fail as unknown.
    switch (format) {
    case PPM_FORMAT_JPEG: encode_jpeg(image, quality, out); break;
    case PPM_FORMAT_WEBP: encode_webp(image, quality, out); break;
    default: lumarix_fail("unknown image format %d", format);
    }
}

// ---- Writing a file whole or not at all ----

[[noreturn]] void fail_errno(const std::string& name, const char* what, int err) {
    // `what` ends in ": " when given, so the message reads "name: write error: reason".
    lumarix_fail("%s: %s%s", name.c_str(), what, std::strerror(err));
}

// The temporary file: removed on the way out unless renamed into place.
struct temporary_file {
    // Empty until create_temporary has made the file; the destructor removes nothing while it is
    // empty.
    std::string path;
    FILE* file = nullptr;
    // Set only after the rename, so every failure before it leaves the target as it was and the
    // temporary file gone.
    bool placed = false;
    ~temporary_file() {
        if (file != nullptr)
            std::fclose(file);
        if (!path.empty() && !placed)
            unlink(path.c_str());
    }
};

// Where the bytes go: a symbolic link's target, else the name itself.
std::string target_of(const std::string& name) {
    struct stat st;
    // A symbolic link is resolved so that the rename replaces the file it points to, not the link.
    // A link realpath cannot resolve falls back to the name, and the link itself is then replaced.
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) != nullptr)
            return resolved;
    }
    return name;
}

std::string directory_of(const std::string& path) {
    // Examples: "a/b.png" gives "a", "/b.png" gives "/", "b.png" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside `target`, made with O_EXCL under a name nobody else has.
void create_temporary(const std::string& name, const std::string& target, temporary_file& temp) {
    // The temporary file is made in the target's own directory, so the rename stays on one file
    // system.
    const std::string dir = directory_of(target);
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        // Example: target "/tmp/out.png" and process 1234 give "/tmp/.out.png.1234.0a1b2c3d.tmp";
        // the base is cut to 200 bytes to bound the name's length.
        std::snprintf(suffix, sizeof suffix, ".%ld.%08x.tmp", static_cast<long>(getpid()), random());
        const std::string path = dir + "/." + base.substr(0, 200) + suffix;
        // O_EXCL never opens an existing file, and O_NOFOLLOW refuses a link placed at that path.
        // Mode 0666 is narrowed by the umask.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A name already taken is retried with new random bits, 101 tries in all; any other error
        // fails at once.
        if (fd < 0 && errno == EEXIST && attempt < 100)
            continue;
        if (fd < 0) {
            const int err = errno;
            lumarix_fail("%s: cannot create a file in %s: %s", name.c_str(), dir.c_str(), std::strerror(err));
        }
        // The path is kept before fdopen, so that if fdopen fails the destructor still removes the
        // file.
        temp.path = path;
        temp.file = fdopen(fd, "wb");
        if (temp.file == nullptr) {
            close(fd);
            throw std::bad_alloc();
        }
        return;
    }
}

template <class Write>
void write_whole_file(const std::string& name, Write&& write) {
    const std::string target = target_of(name);
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    // Directories and other non-regular files are refused, because the rename would put a regular
    // file in their place.
    if (exists && S_ISDIR(existing.st_mode))
        lumarix_fail("%s: is a directory", name.c_str());
    if (exists && !S_ISREG(existing.st_mode))
        lumarix_fail("%s: not a regular file (only a file can be replaced whole)", name.c_str());

    temporary_file temp;
    create_temporary(name, target, temp);
    const int fd = fileno(temp.file);
    if (exists)
        fchmod(fd, existing.st_mode & 07777);
    try {
        write(temp.file);
    } catch (lumarix_error& e) {
        // A failure raised while writing is prefixed with the name it was meant for.
        e.message = name + ": " + e.message;
        throw;
    }
    // errno is cleared so that a failure which sets no errno is reported as EIO.
    errno = 0;
    if (std::fflush(temp.file) != 0 || std::ferror(temp.file))
        fail_errno(name, "write error: ", errno != 0 ? errno : EIO);
    // EINVAL is tolerated: it means the file cannot be synced at all, not that the data was lost.
    if (fsync(fd) != 0 && errno != EINVAL)
        fail_errno(name, "write error: ", errno);
    FILE* file = temp.file;
    // temp.file is cleared before fclose, so the destructor never closes the stream a second time,
    // even when fclose fails.
    temp.file = nullptr;
    if (std::fclose(file) != 0)
        fail_errno(name, "write error: ", errno);
    // rename replaces the target in one step; on failure the destructor removes the temporary
    // file.
    if (rename(temp.path.c_str(), target.c_str()) != 0)
        fail_errno(name, "cannot replace it: ", errno);
    temp.placed = true;
    // The rename itself reaches the disk with the directory.
    const int dir = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void write_bytes(FILE* file, const unsigned char* data, std::size_t len) {
    // A short write that sets no errno is reported as EIO.
    errno = 0;
    if (std::fwrite(data, 1, len, file) != len)
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

void write_ppm(FILE* file, const image_view& image) {
    pm_status status;
    // A compact image is written from its own block, else from its rows of pixel.
    const int result = image.compact != nullptr
                           ? ppm_try_writeimage(file, image.compact, 0, &status)
                           : ppm_try_writeppm(file, image.rows, static_cast<int>(image.cols),
                                              static_cast<int>(image.rows_count), image.maxval, 0, &status);
    if (result != 0)
        lumarix_fail("%s", status.message);
}

// The formats written to a stream as they are made, rather than made first.
bool streamed(int format) { return format == PPM_FORMAT_PPM || format == PPM_FORMAT_PNG; }

void write_streamed(int format, const image_view& image, FILE* file) {
    // Any format but PPM goes to encode_png; this is reached only when streamed() holds.
    if (format == PPM_FORMAT_PPM)
        write_ppm(file, image);
    else
        encode_png(image, file);
}

void write_view_file(const char* name, int format, const image_view& image, int quality) {
    // Quality is checked before the format is looked at, so an out-of-range value fails even for
    // PPM and PNG, which do not use it.
    quality = checked_quality(quality);
    if (streamed(format)) {
        write_whole_file(name, [&](FILE* file) { write_streamed(format, image, file); });
        return;
    }
    // Encoded first, so that a size the format cannot hold leaves no file.
    encoded_file bytes;
    encode(format, image, quality, bytes);
    write_whole_file(name, [&](FILE* file) { write_bytes(file, bytes.data, bytes.len); });
}

void write_image_file(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality) {
    // The ending is checked before the pixels, so an unknown ending is reported first.
    const int format = format_of(name);
    write_view_file(name, format, checked_view(pixels, cols, rows, maxval), quality);
}

}  // namespace

// ---- Reading, for the PNM reader ----

bool may_be_coded(FILE* file) {
    // One byte is peeked and pushed back. 0x89 begins the PNG signature, 0xff the JPEG start
    // marker, and 'R' the RIFF header of WebP. An empty stream is not coded.
    const int c = getc(file);
    if (c == EOF)
        return false;
    ungetc(c, file);
    return c == 0x89 || c == 0xff || c == 'R';
}

file_bytes read_to_end(FILE* file) {
    // Room for the whole of a regular file and one byte more, so that its end
    // is found without growing; else grown by doubling. Never cleared first:
    // only the bytes read are used.
    std::size_t room = read_chunk;
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        room = static_cast<std::size_t>(st.st_size) + 1;
    file_bytes bytes;
    compact_image* block = bytes.block.get();
    for (;;) {
        if (bytes.size == block->capacity)
            compact_grow(block, bytes.size == 0 ? room : lumarix_mul(bytes.size, 2), SIZE_MAX);
        const std::size_t want = block->capacity - bytes.size;
        const std::size_t got = std::fread(block->data + bytes.size, 1, want, file);
        bytes.size += got;
        // A short read means the end of the stream or an error; ferror below tells which.
        if (got < want)
            break;
    }
    if (std::ferror(file))
        lumarix_fail("read error: %s", std::strerror(errno != 0 ? errno : EIO));
    return bytes;
}

namespace {

// The file in `data`, of the given kind, decoded into a new compact image.
compact_image* decode_kind(file_kind kind, const unsigned char* data, std::size_t len, ppm_read_info* info) {
    decoded_image out;
    ppm_read_info found{};
    switch (kind) {
    case file_kind::png:
        found.format = PPM_FORMAT_PNG;
        decode_png(data, len, out, found);
        break;
    case file_kind::jpeg:
        found.format = PPM_FORMAT_JPEG;
        decode_jpeg(data, len, out, found);
        break;
    // Only PNG, JPEG and WebP reach here, since both callers return first for PNM.
    default:
        found.format = PPM_FORMAT_WEBP;
        decode_webp(data, len, out, found);
        break;
    }
    found.original_maxval = out.wide ? 65535 : 255;
    // *info is set only after the decoder returned, so a failed decode leaves it untouched; the
    // partial image is released with `out`.
    if (info != nullptr)
        *info = found;
    return finish_decoded(out);
}

}  // namespace

bool decode_coded(const unsigned char* data, std::size_t len, pixel*** pixels, int* cols, int* rows, pixval* maxval,
                  ppm_read_info* info) {
    const file_kind kind = kind_of(data, len);
    if (kind == file_kind::pnm)
        return false;
    // The previous image is freed with its old row count before decoding, so after a failed decode
    // *pixels is null rather than freed.
    pm_freearray(*pixels, *rows);
    *pixels = nullptr;
    const std::unique_ptr<compact_image, void (*)(compact_image*)> image(decode_kind(kind, data, len, info),
                                                                          compact_free);
    // Widened into rows of pixel, made as one block.
    const auto count = static_cast<std::size_t>(image->rows);
    const std::size_t row_bytes = lumarix_mul(static_cast<std::size_t>(image->cols), sizeof(pixel));
    // The converter is chosen by sample size: 1-byte samples for maxval 255, 2-byte big-endian for
    // 65535.
    const pnm::widener widen = pnm::rgb_widener(image->sample_bytes == 2);
    growing_image out;
    reserve_up_front(out, count, row_bytes, count);
    reserve_rows(out, count, count);
    for (std::size_t y = 0; y < count; ++y) {
        start_row(out, y, row_bytes);
        // Each source row is image->stride bytes apart. Example: 100 x 50 at 8 bits gives 50 rows
        // of 300 bytes, widened into 50 rows of 100 pixels.
        widen(image->data + y * image->stride, extend_row(out, y, row_bytes, row_bytes),
              static_cast<std::size_t>(image->cols));
    }
    *cols = image->cols;
    *rows = image->rows;
    *maxval = image->maxval;
    *pixels = out.take();
    return true;
}

bool decode_coded_image(const unsigned char* data, std::size_t len, ppm_image** slot, ppm_read_info* info) {
    const file_kind kind = kind_of(data, len);
    if (kind == file_kind::pnm)
        return false;
    // Freed and cleared first, so that a failed decode leaves *slot null, never pointing at freed
    // memory.
    compact_free(static_cast<compact_image*>(*slot));
    *slot = nullptr;
    *slot = decode_kind(kind, data, len, info);
    return true;
}

namespace {

void write_compact_file(const char* name, const ppm_image* image, int quality) {
    // The ending is checked before the image, so an unknown ending is reported first.
    const int format = format_of(name);
    if (image == nullptr || image->data == nullptr)
        lumarix_fail("no image to write");
    image_view view;
    view.compact = image;
    view.cols = static_cast<std::size_t>(image->cols);
    view.rows_count = static_cast<std::size_t>(image->rows);
    view.maxval = image->maxval;
    write_view_file(name, format, view, quality);
}

}  // namespace

// ---- The public calls ----

int ppm_file_format(const char* name, pm_status* status) {
    int format = -1;
    // -1 with *status filled in on failure, never a format.
    if (lumarix_try(status, [&] { format = format_of(name); }) != 0)
        return -1;
    return format;
}

int ppm_try_encode(int format, pixel** pixels, int cols, int rows, pixval maxval, int quality, unsigned char** data,
                   size_t* len, pm_status* status) {
    *data = nullptr;
    *len = 0;
    return lumarix_try(status, [&] {
        // *data and *len are cleared above, so every failure leaves the caller null and 0.
        quality = checked_quality(quality);
        const image_view image = checked_view(pixels, cols, rows, maxval);
        if (streamed(format)) {
            char* buffer = nullptr;
            std::size_t size = 0;
            // PPM and PNG are streamed into a growing buffer from open_memstream, which the caller
            // then owns and releases with free.
            FILE* memory = open_memstream(&buffer, &size);
            if (memory == nullptr)
                throw std::bad_alloc();
            try {
                write_streamed(format, image, memory);
            } catch (...) {
                std::fclose(memory);
                std::free(buffer);
                throw;
            }
            if (std::fclose(memory) != 0) {
                std::free(buffer);
                throw std::bad_alloc();
            }
            *data = reinterpret_cast<unsigned char*>(buffer);
            *len = size;
            return;
        }
        encoded_file bytes;
        encode(format, image, quality, bytes);
        // Copied into malloc'd memory so that the caller frees every result the same way; at least
        // 1 byte, so even an empty result is not null.
        auto* copy = static_cast<unsigned char*>(std::malloc(bytes.len ? bytes.len : 1));
        if (copy == nullptr)
            throw std::bad_alloc();
        std::memcpy(copy, bytes.data, bytes.len);
        *data = copy;
        *len = bytes.len;
    });
}

int ppm_try_writefile(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality,
                      pm_status* status) {
    // Failures come back as a nonzero result with *status filled in.
    return lumarix_try(status, [&] { write_image_file(name, pixels, cols, rows, maxval, quality); });
}

void ppm_writefile(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality) {
    // The same write, but a failure ends the program through lumarix_or_exit.
    lumarix_or_exit([&] { write_image_file(name, pixels, cols, rows, maxval, quality); });
}

int ppm_try_writeimagefile(const char* name, const ppm_image* image, int quality, pm_status* status) {
    // As ppm_try_writefile, for a compact image, written from its own block.
    return lumarix_try(status, [&] { write_compact_file(name, image, quality); });
}

void ppm_writeimagefile(const char* name, const ppm_image* image, int quality) {
    lumarix_or_exit([&] { write_compact_file(name, image, quality); });
}
