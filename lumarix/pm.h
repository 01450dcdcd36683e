// Lumarix general services: start-up, the one failure path, keyword matching,
// usage reports and opening and closing streams.
#pragma once

#include <cstdio>
#include <string>

// Remembers the program name (the last path component of argv0) for messages.
// ppm_init calls it; a caller that skips ppm_init gets "lumarix".
void pm_init(const char* argv0);
const char* pm_progname();

// Every failure of the library ends the run here. The default handler writes
// `text` (already formatted, ending in a line feed, possibly empty) to standard
// error and exits with `status`. Tests and fuzzers install a handler that throws
// instead; a handler must not return (if it does, the process exits anyway).
using pm_exit_handler = void (*)(int status, const std::string& text);
void pm_set_exit_handler(pm_exit_handler handler);  // nullptr restores the default

// What pm_throwing_handler throws.
struct pm_failure {
    int status;
    std::string text;
};
[[noreturn]] void pm_throwing_handler(int status, const std::string& text);

// Ends the run through the handler. Does not return.
[[noreturn]] void pm_exit(int status, const std::string& text);

// Ends the run with "PROGNAME: MESSAGE" on standard error and status 1, or
// "PROGNAME: CONTEXT: MESSAGE" while a context is set.
[[noreturn]] void pm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Names what the run is working on in pm_error's messages (say, which image of
// a stream), copied; nullptr or "" clears it.
void pm_set_context(const char* context);

// Nonzero when `arg` selects `keyword` (both with their leading "-"): `arg` is a
// prefix of `keyword` with at least `minchars` characters after the dash.
// Case-sensitive; a leading "--" in `arg` counts as "-".
int pm_keymatch(const char* arg, const char* keyword, int minchars);

// Ends the run with "usage: PROGNAME USAGE" on standard error and status 1.
[[noreturn]] void pm_usage(const char* usage);

// Ends the run with "PROGNAME: REASON" on one line, then the usage report as
// pm_usage gives it, status 1: a usage error that says what was wrong.
[[noreturn]] void pm_usage_error(const char* usage, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Copies `len` bytes of `text` into `out` for a message: bytes outside printable
// ASCII become '?', and text that would not fit in `out_size` - 1 bytes is cut
// to `out_size` - 4 and ends in "...". Always zero-terminated; returns `out`.
// `out_size` must be at least 4.
char* pm_printable(char* out, std::size_t out_size, const char* text, std::size_t len);

// The word of `words` nearest to `word` when it is close enough to be a likely
// typo of it (at most 1 edit for up to 4 bytes, 2 up to 8, 3 beyond; a swap of
// neighbours is one edit), else null. Ties go to the earlier word.
const char* pm_nearest_word(const char* word, const char* const* words, std::size_t count);

// Opens `name` for reading in binary mode; "-" is standard input. A file that
// cannot be opened, or is a directory, ends the run with "PROGNAME: NAME: REASON".
// Never returns a null stream. Standard input can be opened again only until
// pm_close has closed it; after that, "-" ends the run with a message.
FILE* pm_openr(const char* name);

// Closes a stream from pm_openr, standard input included.
void pm_close(FILE* file);
