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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"

namespace {

std::mutex state_lock;  // guards the lists below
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
// Streams that hold an animation's remaining frames (lumarix_hold_frames).
struct held_frames {
    FILE* file;
    void* frames;
    void (*release)(void*);
    long at;  // the stream's position then
};
std::vector<held_frames> holding;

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

pm_exit_handler pm_get_exit_handler() { return exit_handler; }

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

namespace {

// Appends the character at text[at] as messages show it and moves `at` past
// it: printable ASCII and well-formed UTF-8 past the C1 controls as they are,
// the rest escaped (\n, \x1b), so no name can move the cursor, recolour or
// clear the terminal. Every byte shows as at least one.
void show_next(std::string& out, std::string_view text, std::size_t& at) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t first = at;
    const unsigned char b = static_cast<unsigned char>(text[at]);
    const char32_t c = utf8_next(text, at);
    if (b >= 32 && b < 127) {
        out += static_cast<char>(b);
    } else if (at - first > 1 && c >= 0xA0) {
        out.append(text.substr(first, at - first));
    } else if (b == '\n' || b == '\t' || b == '\r') {
        out += '\\';
        out += b == '\n' ? 'n' : b == '\t' ? 't' : 'r';
    } else {
        for (std::size_t i = first; i < at; ++i) {
            const unsigned char x = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += hex[x >> 4];
            out += hex[x & 15];
        }
    }
}

// text[from, to) shown, with where each character's form ends in the result,
// so it can be cut between characters and escapes, never inside one.
std::string shown_run(std::string_view text, std::size_t from, std::size_t to, std::size_t enough,
                      std::vector<std::size_t>& ends, std::vector<std::size_t>* sources = nullptr) {
    std::string out;
    for (std::size_t at = from; at < to && out.size() <= enough;) {
        show_next(out, text, at);
        ends.push_back(out.size());
        if (sources != nullptr)
            sources->push_back(at);
    }
    return out;
}

}  // namespace

std::string lumarix_shown(std::string_view text, std::size_t room) {
    std::vector<std::size_t> ends, sources;
    std::string front = shown_run(text, 0, text.size(), room, ends, &sources);
    if (front.size() <= room && (sources.empty() || sources.back() == text.size()))
        return front;
    // Too long: the start and the end, which says which file, around "...".
    // Only the first and the last few hundred bytes are ever looked at, so a
    // hostile megabyte costs no more than a name.
    const std::size_t keep = room > 3 ? room - 3 : 0, head = keep * 2 / 5;
    std::size_t kept = 0, source = 0;
    for (std::size_t i = 0; i < ends.size() && ends[i] <= head; ++i) {
        kept = ends[i];
        source = sources[i];
    }
    front.resize(kept);
    const std::size_t tail = keep - kept;
    // Every byte shows as at least one, so the last `tail` bytes hold the end;
    // a character begins within 4 bytes of any point (a continuation byte past
    // a sequence's longest length stands alone).
    std::size_t from = std::max(source, text.size() - std::min(text.size(), tail + 3));
    for (int k = 0; k < 3 && from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80; ++k)
        ++from;
    ends.clear();
    const std::string back = shown_run(text, from, text.size(), SIZE_MAX, ends);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < ends.size() && back.size() - cut > tail; ++i)
        cut = ends[i];
    return front + "..." + back.substr(cut);
}

std::string lumarix_short_name(const std::string& name) { return lumarix_shown(name, 64); }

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

void lumarix_hold_frames(FILE* file, void* frames, void (*release)(void*)) {
    held_frames old{nullptr, nullptr, nullptr, 0};
    const long at = frames != nullptr ? std::ftell(file) : 0;
    {
        std::lock_guard<std::mutex> hold(state_lock);
        for (auto it = holding.begin(); it != holding.end(); ++it)
            if (it->file == file) {
                old = *it;
                holding.erase(it);
                break;
            }
        if (frames != nullptr)
            holding.push_back({file, frames, release, at});
    }
    // Released outside the lock: a decoder's teardown may take its time.
    if (old.frames != nullptr)
        old.release(old.frames);
}

void* lumarix_held_frames(FILE* file) {
    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(state_lock);
        for (const held_frames& h : holding)
            if (h.file == file) {
                if (std::ftell(file) == h.at)
                    return h.frames;
                moved = true;
            }
    }
    if (moved)
        lumarix_hold_frames(file, nullptr, nullptr);
    return nullptr;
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
    const std::string shown = lumarix_shown(std::string_view(text, len), out_size - 1);
    std::memcpy(out, shown.c_str(), shown.size() + 1);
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
    lumarix_hold_frames(file, nullptr, nullptr);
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
