// General services: the program name, the failure path through which every
// exiting form ends a run, keyword matching, usage reports and streams.
//
// The library's state is the program name, the exit handler, whether standard
// input has been closed, and the names of open streams; each is safe to read
// and change from several threads. Nothing here touches signals or the terminal.

#include "pm.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace {

std::mutex state_lock;  // guards the two lists below
// Every program name ever set, never freed, so that a pointer from pm_progname
// stays valid while another thread sets a new name.
std::list<std::string> names;
// Streams from pm_openr, with their names and the images read from them so far.
struct open_stream {
    FILE* file;
    std::string name;
    unsigned long images = 0;
};
std::vector<open_stream> open_streams;
unsigned long stdin_images = 0;

std::atomic<const char*> progname{"lumarix"};
std::atomic<pm_exit_handler> exit_handler{nullptr};
// Standard input once closed stays closed for the whole process.
std::atomic<bool> stdin_closed{false};

void default_exit(int status, const char* text) {
    std::fputs(text, stderr);
    std::exit(status);
}

// The exiting forms build their text in fixed buffers on the stack: a handler
// may leave by longjmp, which must find no C++ object to destroy on the way.
constexpr std::size_t text_size = 8192;

// A text cut to fit still ends its last line.
void keep_line_end(char* text, int n) {
    if (n >= static_cast<int>(text_size) - 1)
        text[text_size - 2] = '\n';
}

}  // namespace

void pm_init(const char* argv0) {
    {
        // Standard input's images are counted afresh for each run.
        std::lock_guard<std::mutex> hold(state_lock);
        stdin_images = 0;
    }
    if (argv0 == nullptr || *argv0 == '\0') {
        progname = "lumarix";
        return;
    }
    const char* slash = std::strrchr(argv0, '/');
    const std::string name = slash ? slash + 1 : argv0;
    std::lock_guard<std::mutex> hold(state_lock);
    for (const std::string& n : names)
        if (n == name) {
            progname = n.c_str();
            return;
        }
    names.push_back(name);
    progname = names.back().c_str();
}

const char* pm_progname() { return progname; }

void pm_set_exit_handler(pm_exit_handler handler) { exit_handler = handler; }

void pm_throwing_handler(int status, const char* text) { throw pm_failure{status, text}; }

void pm_exit(int status, const char* text) {
    if (const pm_exit_handler handler = exit_handler)
        handler(status, text);
    default_exit(status, text);
    std::abort();  // unreachable: default_exit ends the process
}

void pm_error(const char* format, ...) {
    char message[1024], text[text_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    keep_line_end(text, std::snprintf(text, sizeof text, "%s: %s\n", pm_progname(), message));
    pm_exit(1, text);
}

void lumarix_exit(const char* message) { pm_error("%s", message); }

void lumarix_fail(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw lumarix_error{message};
}

void lumarix_set_status(pm_status* status, const char* message) noexcept {
    if (status == nullptr)
        return;
    status->failed = message != nullptr;
    std::snprintf(status->message, sizeof status->message, "%s", message ? message : "");
}

std::string lumarix_short_name(const std::string& name) {
    constexpr std::size_t longest = 64, head = 24, tail = 36;
    if (name.size() <= longest)
        return name;
    // Cut between UTF-8 characters, never inside one.
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
    std::size_t h = head, t = name.size() - tail;
    while (h > 0 && continuation(h))
        --h;
    while (t < name.size() && continuation(t))
        ++t;
    return name.substr(0, h) + "\u2026" + name.substr(t);
}

std::string lumarix_stream_name(FILE* file) {
    if (file == stdin)
        return "standard input";
    std::lock_guard<std::mutex> hold(state_lock);
    for (const open_stream& s : open_streams)
        if (s.file == file)
            return s.name;
    return {};
}

unsigned long lumarix_stream_images(FILE* file) {
    std::lock_guard<std::mutex> hold(state_lock);
    if (file == stdin)
        return stdin_images;
    for (const open_stream& s : open_streams)
        if (s.file == file)
            return s.images;
    return 0;
}

void lumarix_stream_counted(FILE* file) {
    std::lock_guard<std::mutex> hold(state_lock);
    if (file == stdin)
        ++stdin_images;
    for (open_stream& s : open_streams)
        if (s.file == file)
            ++s.images;
}

int pm_keymatch(const char* arg, const char* keyword, int minchars) {
    if (arg[0] != '-' || keyword[0] != '-')
        return 0;
    ++arg;
    if (*arg == '-')
        ++arg;
    ++keyword;
    const std::size_t len = std::strlen(arg);
    if (len < static_cast<std::size_t>(minchars < 0 ? 0 : minchars))
        return 0;
    return len <= std::strlen(keyword) && std::strncmp(arg, keyword, len) == 0;
}

void pm_usage(const char* usage) {
    char text[text_size];
    keep_line_end(text, std::snprintf(text, sizeof text, "usage: %s %s", pm_progname(), usage));
    pm_exit(1, text);
}

void pm_usage_error(const char* usage, const char* format, ...) {
    char reason[1024], text[text_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    const char* name = pm_progname();
    keep_line_end(text, std::snprintf(text, sizeof text, "%s: %s\nusage: %s %s", name, reason, name, usage));
    pm_exit(1, text);
}

char* pm_printable(char* out, std::size_t out_size, const char* text, std::size_t len) {
    const bool cut = len >= out_size;
    const std::size_t shown = cut ? out_size - 4 : len;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    std::strcpy(out + shown, cut ? "..." : "");
    return out;
}

namespace {

// Words compared for suggestions are never longer than this.
constexpr std::size_t longest_word = 64;

// Edit distance with swaps of neighbours counting one; both strings are short.
std::size_t edit_distance(const char* a, std::size_t na, const char* b, std::size_t nb) {
    std::size_t d[longest_word + 1][longest_word + 1];
    for (std::size_t i = 0; i <= na; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= nb; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= na; ++i)
        for (std::size_t j = 1; j <= nb; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[na][nb];
}

}  // namespace

const char* pm_nearest_word(const char* word, const char* const* words, std::size_t count) {
    const std::size_t len = std::strlen(word);
    if (len == 0 || len > longest_word)
        return nullptr;
    const std::size_t allowed = len <= 4 ? 1 : len <= 8 ? 2 : 3;
    const char* best = nullptr;
    std::size_t best_distance = allowed + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = std::strlen(words[i]);
        if (n > longest_word)
            continue;
        // The distance is at least the difference in length.
        if ((n > len ? n - len : len - n) >= best_distance)
            continue;
        const std::size_t d = edit_distance(word, len, words[i], n);
        if (d < best_distance) {
            best_distance = d;
            best = words[i];
        }
    }
    return best;
}

namespace {

FILE* open_for_reading(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        if (stdin_closed)
            lumarix_fail("-: standard input has already been read and closed");
        return stdin;
    }
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        lumarix_fail("%s: %s", lumarix_short_name(name).c_str(), std::strerror(errno));
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        lumarix_fail("%s: %s", lumarix_short_name(name).c_str(), std::strerror(EISDIR));
    }
    try {
        std::lock_guard<std::mutex> hold(state_lock);
        open_streams.push_back(open_stream{file, name});
    } catch (...) {
        std::fclose(file);
        throw;
    }
    return file;
}

}  // namespace

FILE* pm_try_openr(const char* name, pm_status* status) {
    FILE* file = nullptr;
    lumarix_try(status, [&] { file = open_for_reading(name); });
    return file;
}

FILE* pm_openr(const char* name) {
    return lumarix_or_exit([&] { return open_for_reading(name); });
}

void pm_close(FILE* file) {
    if (file == stdin) {
        stdin_closed = true;
    } else {
        std::lock_guard<std::mutex> hold(state_lock);
        for (auto it = open_streams.begin(); it != open_streams.end(); ++it)
            if (it->file == file) {
                open_streams.erase(it);
                break;
            }
    }
    std::fclose(file);
}
