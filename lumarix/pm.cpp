// General services: the program name, the one failure path through which every
// failure of the library ends a run, keyword matching, usage reports and streams.

#include "pm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Stays "lumarix" until pm_init is given a non-empty argv0.
std::string progname = "lumarix";
pm_exit_handler exit_handler = nullptr;
// Set when pm_close closes standard input; from then on pm_openr refuses "-" until pm_init clears
// it.
bool stdin_closed = false;
std::string context;

void default_exit(int status, const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::exit(status);
}

}  // namespace

// A null or empty argv0 returns before anything is reset, so the program name, the closed-stdin
// flag and the context all stay as they were.
void pm_init(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return;
    const char* slash = std::strrchr(argv0, '/');
    // For "/usr/local/bin/pamtool" the name becomes "pamtool"; an argv0 without a slash is kept
    // whole.
    progname = slash ? slash + 1 : argv0;
    stdin_closed = false;
    context.clear();
}

const char* pm_progname() { return progname.c_str(); }

void pm_set_exit_handler(pm_exit_handler handler) { exit_handler = handler; }

void pm_throwing_handler(int status, const std::string& text) { throw pm_failure{status, text}; }

void pm_exit(int status, const std::string& text) {
    // A throwing handler leaves through its exception; a handler that returns falls through to
    // default_exit, so the run still ends.
    if (exit_handler)
        exit_handler(status, text);
    default_exit(status, text);
    std::abort();  // unreachable: default_exit ends the process
}

void pm_error(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to 1023 bytes and zero-terminates it.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // With context "image 2" and message "bad row", the text is "PROGNAME: image 2: bad row" plus
    // a line feed; with no context the middle part is dropped.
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
    // A negative minchars counts as 0, so a bare "-" or "--" (length 0) then matches any keyword.
    if (len < static_cast<std::size_t>(minchars < 0 ? 0 : minchars))
        return 0;
    // Example: "--ver" against "-version" with minchars 3 compares "ver" with "version" and
    // matches.
    return len <= std::strlen(keyword) && std::strncmp(arg, keyword, len) == 0;
}

void pm_usage(const char* usage) { pm_exit(1, "usage: " + progname + " " + usage); }

void pm_usage_error(const char* usage, const char* format, ...) {
    char reason[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    // Unlike pm_error, no context is added, and no line feed follows the usage text.
    pm_exit(1, (progname + ": " + reason + "\nusage: " + progname + " " + usage).c_str());
}

char* pm_printable(char* out, std::size_t out_size, const char* text, std::size_t len) {
    const bool cut = len >= out_size;
    // Example: out_size 8 and len 10 copy 4 bytes and then "...", using all 8 bytes with the
    // terminator; len 7 fits whole.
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
    // The fixed table holds only strings of up to longest_word bytes; pm_nearest_word checks both
    // lengths first.
    std::size_t d[longest_word + 1][longest_word + 1];
    for (std::size_t i = 0; i <= na; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= nb; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= na; ++i)
        for (std::size_t j = 1; j <= nb; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours costs one edit, so "ab" against "ba" gives 1 instead of 2.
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
    // Starting one past the allowed distance accepts only close words. The strict < keeps the
    // earlier word on a tie, and each better match tightens the length check.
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
    // fopen can succeed on a directory, so fstat catches that case and it is reported with
    // EISDIR's text.
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        pm_error("%s: %s", name, std::strerror(EISDIR));
    }
    return file;
}

void pm_close(FILE* file) {
    // Marks standard input so that a later "-" in pm_openr ends the run instead of returning a
    // closed stream.
    if (file == stdin)
        stdin_closed = true;
    std::fclose(file);
}
