// General services: the program name, the one failure path through which every
// failure of the library ends a run, keyword matching, usage reports and streams.

#include "pm.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::string progname = "lumarix";
pm_exit_handler exit_handler = nullptr;
bool stdin_closed = false;
std::string context;

void default_exit(int status, const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::exit(status);
}

}  // namespace

void pm_init(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return;
    const char* slash = std::strrchr(argv0, '/');
    progname = slash ? slash + 1 : argv0;
    stdin_closed = false;
    context.clear();
}

const char* pm_progname() { return progname.c_str(); }

void pm_set_exit_handler(pm_exit_handler handler) { exit_handler = handler; }

void pm_throwing_handler(int status, const std::string& text) { throw pm_failure{status, text}; }

void pm_exit(int status, const std::string& text) {
    if (exit_handler)
        exit_handler(status, text);
    default_exit(status, text);
    std::abort();  // unreachable: default_exit ends the process
}

void pm_error(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    pm_exit(1, progname + ": " + (context.empty() ? "" : context + ": ") + message + "\n");
}

void pm_set_context(const char* text) { context = text ? text : ""; }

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

void pm_usage(const char* usage) { pm_exit(1, "usage: " + progname + " " + usage); }

FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        if (stdin_closed)
            pm_error("-: standard input has already been read and closed");
        return stdin;
    }
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        pm_error("%s: %s", name, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        pm_error("%s: %s", name, std::strerror(EISDIR));
    }
    return file;
}

void pm_close(FILE* file) {
    if (file == stdin)
        stdin_closed = true;
    std::fclose(file);
}
