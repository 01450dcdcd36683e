// Reloading label files (reload.h). A file is known by its device, inode, size
// and modification time: a writer that renames a new version in changes the
// inode, one that rewrites in place changes the size or the time. The version
// read is checked against the descriptor's stamp before and after reading, so
// that a write caught half-way is not shown; it is read again on a later image.

#include "reload.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "labelfile.h"
#include "pm.h"

namespace {

file_stamp stamp_of(const struct stat& st) {
    file_stamp s;
    s.known = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_sec = st.st_mtim.tv_sec;
    s.mtime_nsec = st.st_mtim.tv_nsec;
    return s;
}

bool same(const file_stamp& a, const file_stamp& b) {
    return a.known == b.known && a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_sec == b.mtime_sec &&
           a.mtime_nsec == b.mtime_nsec;
}

}  // namespace

void reload_label_lines(const char* name, std::vector<std::string>& lines, file_stamp& stamp) {
    const bool first = !stamp.known;
    struct stat st;
    if (!first && (stat(name, &st) != 0 || same(stamp_of(st), stamp)))
        return;
    FILE* opened = first ? pm_openr(name) : std::fopen(name, "r");
    if (opened == nullptr)
        return;
    const std::unique_ptr<FILE, decltype(&pm_close)> file(opened, pm_close);
    struct stat before, after;
    if (fstat(fileno(opened), &before) != 0)
        return;
    std::vector<std::string> read = read_label_lines(opened);
    if (fstat(fileno(opened), &after) != 0 || !same(stamp_of(before), stamp_of(after)) ||
        std::ferror(opened)) {
        // Changed while read: a first reading keeps what it got, a later one waits.
        if (!first)
            return;
    }
    lines = std::move(read);
    stamp = stamp_of(before);
}
