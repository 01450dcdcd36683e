// General services: the program name, the failure path through which every
// exiting form ends a run, keyword matching, usage reports and streams.
//
// The library's state is the program name, the exit handler, whether standard
// input has been closed, and the names of open streams; each is safe to read
// and change from several threads. Nothing here touches signals or the terminal.

#include "pm.h"

#include <sys/stat.h>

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

#include "failure.h"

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

std::string format_message(const char* format, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    return message;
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
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    pm_exit(1, (std::string(pm_progname()) + ": " + message + "\n").c_str());
}

void lumarix_fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lumarix_error e{format_message(format, args)};
    va_end(args);
    throw e;
}

void lumarix_set_status(pm_status* status, const char* message) noexcept {
    if (status == nullptr)
        return;
    status->failed = message != nullptr;
    std::snprintf(status->message, sizeof status->message, "%s", message ? message : "");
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
    pm_exit(1, (std::string("usage: ") + pm_progname() + " " + usage).c_str());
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
        lumarix_fail("%s: %s", name, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        lumarix_fail("%s: %s", name, std::strerror(EISDIR));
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
