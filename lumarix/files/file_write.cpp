// Writing image files: the format a file name's ending selects
// (file_formats.cpp), encoded from an image of either form, and written so
// that it is either whole or not there: a temporary file beside the target,
// flushed to the disk, then renamed over it. Formats made as they are written
// (PPM, PNG) go straight to the temporary file; the others are made in memory
// first, so that a size the format cannot hold leaves no file behind. An
// image read from a grey file is written grey where the format can hold it
// and every pixel is still grey. The
// temporaries of writes in progress are listed where a signal handler of the
// program can remove them (ppm_remove_partial_writes); the library itself
// touches no signals.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "base/failure.h"
#include "base/reading.h"
#include "files/file_formats.h"
#include "image/image_memory.h"
#include "files/metadata.h"
#include "image/image_view.h"
#include "image/planar.h"
#include "ppmfile.h"

namespace {

// ---- Choosing a format ----

const file_format& format_of(const char* name) {
    const std::string text = name ? name : "";
    if (const file_format* f = format_for_standard_output(text))
        return *f;
    if (const file_format* f = format_by_ending(text))
        return *f;
    char shown[96];
    pm_printable(shown, sizeof shown, text.data(), text.size());
    if (text.ends_with(":-"))
        lumarix_fail("%s: unknown image format for standard output (use %s)", shown, ending_list(true).c_str());
    lumarix_fail("%s: unknown image file ending (use %s)", shown, ending_list().c_str());
}

int checked_quality(int quality) {
    if (quality == 0)
        return PPM_DEFAULT_QUALITY;
    if (quality < 1 || quality > 100)
        lumarix_fail("quality %d out of range (1 to 100)", quality);
    return quality;
}

image_view checked_view(pixel** pixels, int cols, int rows, pixval maxval) {
    if (pixels == nullptr || cols < 1 || rows < 1 || maxval < 1 || maxval > 65535)
        lumarix_fail("cannot write an image of %d x %d pixels at maxval %u", cols, rows, maxval);
    return view_of_rows(pixels, cols, rows, maxval);
}

const file_format& format_by(int id) {
    const file_format* f = format_by_id(id);
    if (f == nullptr || (f->encode_stream == nullptr && f->encode_memory == nullptr))
        lumarix_fail("unknown image format %d", id);
    return *f;
}

// ---- Writing a file whole or not at all ----

[[noreturn]] void fail_errno(const std::string& name, const char* what, int err) {
    lumarix_fail("%s: %s%s", name.c_str(), what, std::strerror(err));
}

// The temporaries of the writes in progress, for ppm_remove_partial_writes
// to remove from a signal handler: paths in static slots, each claimed by a
// write and marked ready once its path is whole, so that the handler reads
// only finished paths and calls nothing but unlink. A write that finds no
// free slot goes on unlisted.
constexpr int partial_slots = 16;
struct partial_slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
    char path[PATH_MAX];
};
partial_slot partial_writes[partial_slots];

partial_slot* list_partial(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return nullptr;
    for (partial_slot& slot : partial_writes) {
        int free = 0;
        if (slot.state.compare_exchange_strong(free, 1)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state.store(2);
            return &slot;
        }
    }
    return nullptr;
}

// The temporary file: removed on the way out unless renamed into place.
struct temporary_file {
    std::string path;
    FILE* file = nullptr;
    bool placed = false;
    partial_slot* listed = nullptr;
    ~temporary_file() {
        if (file != nullptr)
            std::fclose(file);
        if (!path.empty() && !placed)
            unlink(path.c_str());
        if (listed != nullptr)
            listed->state.store(0);
    }
};

std::string directory_of(const std::string& path);

// Where the bytes go: the name, or the file a chain of symbolic links ends
// at, which may not exist yet (a dangling link creates the file it names, as
// a shell's redirection does). A loop fails, as open() would.
std::string target_of(const std::string& name) {
    std::string path = name;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        if (hops == 40)
            fail_errno(name, "", ELOOP);
        char link[PATH_MAX];
        const ssize_t len = readlink(path.c_str(), link, sizeof link - 1);
        if (len < 0)
            fail_errno(name, "", errno);
        const std::string to(link, static_cast<std::size_t>(len));
        path = to[0] == '/' ? to : directory_of(path) + "/" + to;
    }
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside `target`, made with O_EXCL under a name nobody else has.
void create_temporary(const std::string& name, const std::string& target, temporary_file& temp) {
    const std::string dir = directory_of(target);
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%ld.%08x.tmp", static_cast<long>(getpid()), random());
        const std::string path = dir + "/." + base.substr(0, 200) + suffix;
        // Listed before it exists, so that no moment has it on the disk unlisted.
        partial_slot* listed = list_partial(path);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && listed != nullptr)
            listed->state.store(0);
        if (fd < 0 && errno == EEXIST && attempt < 100)
            continue;
        if (fd < 0) {
            const int err = errno;
            lumarix_fail("%s: cannot create a file in %s: %s", name.c_str(), dir.c_str(), std::strerror(err));
        }
        temp.path = path;
        temp.listed = listed;
        temp.file = fdopen(fd, "wb");
        if (temp.file == nullptr) {
            close(fd);
            throw std::bad_alloc();
        }
        return;
    }
}

// Runs `work`, its failures (running out of memory too) named by `name`.
template <class Work>
void named_write(const std::string& name, Work&& work) {
    try {
        lumarix_memory_said(work);
    } catch (lumarix_error& e) {
        e.message = name + ": " + e.message;
        throw;
    }
}

// The temporary file beside the target `name` names (checked first: a
// directory, a special file, a file the user may not write or another
// user's is refused), with the old file's mode, owner and group.
void begin_whole_file(const std::string& name, temporary_file& temp, std::string& target) {
    target = target_of(name);
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        lumarix_fail("%s: is a directory", name.c_str());
    if (exists && !S_ISREG(existing.st_mode))
        lumarix_fail("%s: not a regular file (only a file can be replaced whole)", name.c_str());
    // What the user may not write is not replaced behind its back, nor is
    // another user's file, whose owner a replacement could not keep.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        fail_errno(name, "", EACCES);
    if (exists && geteuid() != 0 && existing.st_uid != geteuid())
        lumarix_fail("%s: owned by another user (a new file in its place would be yours)", name.c_str());

    create_temporary(name, target, temp);
    const int fd = fileno(temp.file);
    // The new file takes the old one's mode, and (as far as we may give
    // them) its owner and group. Other hard links to the old file keep the
    // old contents: the file is replaced, not written in place.
    if (exists) {
        if (fchown(fd, geteuid() == 0 ? existing.st_uid : static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // A group we are not in stays ours.
        }
        fchmod(fd, existing.st_mode & 07777);
    }
}

// The temporary, complete, flushed to the disk and renamed over the target.
void finish_whole_file(const std::string& name, temporary_file& temp, const std::string& target) {
    const int fd = fileno(temp.file);
    errno = 0;
    if (std::fflush(temp.file) != 0 || std::ferror(temp.file))
        fail_errno(name, "write error: ", errno != 0 ? errno : EIO);
    if (fsync(fd) != 0 && errno != EINVAL)
        fail_errno(name, "write error: ", errno);
    FILE* file = temp.file;
    temp.file = nullptr;
    if (std::fclose(file) != 0)
        fail_errno(name, "write error: ", errno);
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

template <class Write>
void write_whole_file(const std::string& name, Write&& write) {
    temporary_file temp;
    std::string target;
    begin_whole_file(name, temp, target);
    named_write(name, [&] { write(temp.file); });
    finish_whole_file(name, temp, target);
}

void write_bytes(FILE* file, const unsigned char* data, std::size_t len) {
    errno = 0;
    if (std::fwrite(data, 1, len, file) != len)
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

// "png:-": the image goes to standard output as it is made, as a PNM
// image would; there is no file to keep whole, but its metadata goes with it.
void write_view_stdout(const file_format& format, const image_view& image, int quality, const file_metadata& meta) {
    if (format.encode_stream != nullptr) {
        format.encode_stream(image, quality, meta, stdout);
    } else {
        encoded_file bytes;
        format.encode_memory(image, quality, meta, bytes);
        write_bytes(stdout, bytes.data, bytes.len);
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

void write_view_file(const char* name, const file_format& format, const image_view& image, int quality,
                     const file_metadata& meta = {}) {
    quality = checked_quality(quality);
    if (format_for_standard_output(name) != nullptr) {
        write_view_stdout(format, image, quality, meta);
        return;
    }
    if (format.encode_stream != nullptr) {
        write_whole_file(name, [&](FILE* file) { format.encode_stream(image, quality, meta, file); });
        return;
    }
    // Encoded first, so that a size the format cannot hold leaves no file.
    encoded_file bytes;
    named_write(name, [&] { format.encode_memory(image, quality, meta, bytes); });
    write_whole_file(name, [&](FILE* file) { write_bytes(file, bytes.data, bytes.len); });
}

// Without a quality, an image read from a file of the target's format is
// offered first to the format's patcher, which keeps the file's unchanged
// parts as they were coded; false when there is none or it declines.
bool write_patched(const char* name, const file_format& format, const compact_image& image, int quality,
                   const file_metadata& meta) {
    if (quality != 0 || !image.tracked || format.patch == nullptr || image.source.format != format.id)
        return false;
    encoded_file bytes;
    bool patched = false;
    named_write(name, [&] { patched = format.patch(image, meta, bytes); });
    if (!patched)
        return false;
    if (format_for_standard_output(name) != nullptr) {
        write_bytes(stdout, bytes.data, bytes.len);
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
    } else {
        write_whole_file(name, [&](FILE* file) { write_bytes(file, bytes.data, bytes.len); });
    }
    return true;
}

void write_image_file(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality) {
    const file_format& format = format_of(name);
    write_view_file(name, format, checked_view(pixels, cols, rows, maxval), quality);
}

using image_ptr = std::unique_ptr<ppm_image, void (*)(ppm_image*)>;

// A video frame as a picture: its RGB, converted once here.
image_ptr rgb_of_frame(const ppm_image& image, planar_frame& frame) {
    planar_flush(frame);
    image_ptr rgb(ppm_image_new(image.cols, image.rows, 255), ppm_image_free);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            ppm_image_setpixel(rgb.get(), x, y, planar_get(frame, x, y));
    return rgb;
}

void write_compact_file(const char* name, const ppm_image* image, int quality, const ppm_metadata* meta = nullptr) {
    const file_format& format = format_of(name);
    if (planar_frame* frame = image != nullptr ? planar_of(*image) : nullptr) {
        write_view_file(name, format, view_of_image(*rgb_of_frame(*image, *frame)), quality);
        return;
    }
    if (image == nullptr || image->data == nullptr)
        lumarix_fail("no image to write");
    const file_metadata kept = metadata_of_public(meta);
    const auto& compact = static_cast<const compact_image&>(*image);
    if (write_patched(name, format, compact, quality, kept))
        return;
    image_view view = view_of_image(*image);
    // A grey file stays grey while what was drawn on it is grey too.
    view.grey = format.writes_grey && compact.grey_source && all_grey(compact);
    write_view_file(name, format, view, quality, kept);
}

}  // namespace

// ---- Animations, written a frame at a time ----

// The file being made (or standard output), and the codec's state from the
// first frame on, which sets the canvas's size.
struct ppm_animation {
    std::string name;
    const animation_writer* writer = nullptr;
    bool to_stdout = false;
    temporary_file temp;
    std::string target;
    int quality = 0, loop_count = 0;
    void* state = nullptr;
    std::size_t cols = 0, rows = 0, frames = 0;
    ~ppm_animation() {
        if (state != nullptr)
            writer->release(state);
    }
};

namespace {

ppm_animation* begin_animation(const char* name, int quality, int loop_count) {
    const file_format& format = format_of(name);
    if (format.animate == nullptr)
        lumarix_fail("%s: %s holds no animation (WebP and GIF do)", lumarix_short_name(name).c_str(), format.name);
    if (loop_count < 0 || loop_count > 65535)
        lumarix_fail("loop count %d out of range (0, forever, to 65535)", loop_count);
    auto a = std::make_unique<ppm_animation>();
    a->name = name;
    a->writer = format.animate;
    a->quality = checked_quality(quality);
    a->loop_count = loop_count;
    a->to_stdout = format_for_standard_output(name) != nullptr;
    if (!a->to_stdout)
        begin_whole_file(a->name, a->temp, a->target);
    return a.release();
}

void add_frame(ppm_animation& a, const ppm_image* image, int duration_ms) {
    if (image == nullptr || (image->data == nullptr && planar_of(*image) == nullptr))
        lumarix_fail("no image to write");
    if (duration_ms < 0)
        lumarix_fail("frame duration %d ms below 0", duration_ms);
    const auto cols = static_cast<std::size_t>(image->cols), rows = static_cast<std::size_t>(image->rows);
    named_write(a.name, [&] {
        if (a.state == nullptr) {
            a.state = a.writer->begin(cols, rows, a.loop_count, a.quality, a.to_stdout ? stdout : a.temp.file);
            a.cols = cols;
            a.rows = rows;
        } else if (cols != a.cols || rows != a.rows) {
            lumarix_fail("frame %zu is %zu x %zu pixels, the animation %zu x %zu", a.frames + 1, cols, rows, a.cols,
                         a.rows);
        }
        if (planar_frame* frame = planar_of(*image))
            a.writer->add(a.state, view_of_image(*rgb_of_frame(*image, *frame)), duration_ms);
        else
            a.writer->add(a.state, view_of_image(*image), duration_ms);
    });
    ++a.frames;
}

void end_animation(ppm_animation& a) {
    if (a.state == nullptr)
        lumarix_fail("%s: an animation of no frames", lumarix_short_name(a.name).c_str());
    FILE* out = a.to_stdout ? stdout : a.temp.file;
    named_write(a.name, [&] {
        encoded_file bytes;
        a.writer->end(a.state, bytes);
        if (bytes.data != nullptr)
            write_bytes(out, bytes.data, bytes.len);
    });
    if (!a.to_stdout) {
        finish_whole_file(a.name, a.temp, a.target);
        return;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        lumarix_fail("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace

int ppm_file_animates(const char* name) {
    int animates = 0;
    lumarix_try(nullptr, [&] { animates = format_of(name).animate != nullptr ? 1 : 0; });
    return animates;
}

ppm_animation* ppm_try_animation_begin(const char* name, int quality, int loop_count, pm_status* status) {
    ppm_animation* a = nullptr;
    lumarix_try(status, [&] { a = begin_animation(name, quality, loop_count); });
    return a;
}

ppm_animation* ppm_animation_begin(const char* name, int quality, int loop_count) {
    return lumarix_or_exit([&] { return begin_animation(name, quality, loop_count); });
}

int ppm_try_animation_add(ppm_animation* animation, const ppm_image* image, int duration_ms, pm_status* status) {
    return lumarix_try(status, [&] { add_frame(*animation, image, duration_ms); });
}

void ppm_animation_add(ppm_animation* animation, const ppm_image* image, int duration_ms) {
    lumarix_or_exit([&] { add_frame(*animation, image, duration_ms); });
}

int ppm_try_animation_end(ppm_animation* animation, pm_status* status) {
    const std::unique_ptr<ppm_animation> owned(animation);
    return lumarix_try(status, [&] { end_animation(*owned); });
}

void ppm_animation_end(ppm_animation* animation) {
    lumarix_or_exit([&] {
        const std::unique_ptr<ppm_animation> owned(animation);
        end_animation(*owned);
    });
}

void ppm_animation_free(ppm_animation* animation) { delete animation; }

// ---- The public calls ----

int ppm_file_format(const char* name, pm_status* status) {
    int format = -1;
    if (lumarix_try(status, [&] { format = format_of(name).id; }) != 0)
        return -1;
    return format;
}

int ppm_try_encode(int format, pixel** pixels, int cols, int rows, pixval maxval, int quality, unsigned char** data,
                   size_t* len, pm_status* status) {
    *data = nullptr;
    *len = 0;
    return lumarix_try(status, [&] {
        quality = checked_quality(quality);
        const image_view image = checked_view(pixels, cols, rows, maxval);
        const file_format& f = format_by(format);
        if (f.encode_stream != nullptr) {
            char* buffer = nullptr;
            std::size_t size = 0;
            FILE* memory = open_memstream(&buffer, &size);
            if (memory == nullptr)
                throw std::bad_alloc();
            try {
                f.encode_stream(image, quality, {}, memory);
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
        f.encode_memory(image, quality, {}, bytes);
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
    return lumarix_try(status, [&] { write_image_file(name, pixels, cols, rows, maxval, quality); });
}

void ppm_writefile(const char* name, pixel** pixels, int cols, int rows, pixval maxval, int quality) {
    lumarix_or_exit([&] { write_image_file(name, pixels, cols, rows, maxval, quality); });
}

int ppm_try_writeimagefile(const char* name, const ppm_image* image, int quality, pm_status* status) {
    return lumarix_try(status, [&] { write_compact_file(name, image, quality); });
}

void ppm_writeimagefile(const char* name, const ppm_image* image, int quality) {
    lumarix_or_exit([&] { write_compact_file(name, image, quality); });
}

void ppm_remove_partial_writes(void) {
    for (partial_slot& slot : partial_writes)
        if (slot.state.load() == 2)
            unlink(slot.path);
}

int ppm_try_writeimagefile_metadata(const char* name, const ppm_image* image, int quality, const ppm_metadata* meta,
                                    pm_status* status) {
    return lumarix_try(status, [&] { write_compact_file(name, image, quality, meta); });
}

void ppm_writeimagefile_metadata(const char* name, const ppm_image* image, int quality, const ppm_metadata* meta) {
    lumarix_or_exit([&] { write_compact_file(name, image, quality, meta); });
}
