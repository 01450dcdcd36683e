/* Lumarix general services: start-up, the failure path, keyword matching,
   usage reports, opening and closing streams, and the status record through
   which the error-returning forms report a failure.

   Usable from C and C++. The library needs a 64-bit size_t (image byte counts
   are computed in it). The headers are C89 and C++98: comments in this form
   only, anything newer behind a check of the language version. */
#ifndef LUMARIX_PM_H
#define LUMARIX_PM_H

#include <stddef.h>
#include <stdio.h>

#if defined(__GNUC__) || defined(__clang__)
#define LUMARIX_NORETURN __attribute__((noreturn))
#define LUMARIX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define LUMARIX_NORETURN
#define LUMARIX_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What an error-returning form reports: `failed` is nonzero after a failure and
   `message` says why, naming the input where there is one ("in.ppm: premature
   end of file"), without the program name; cut to fit, always terminated. A
   file name longer than 64 bytes is shortened in the middle ("abc...xyz" with
   one ellipsis character) so that the reason always shows. */
typedef struct pm_status {
    int failed;
    char message[256];
} pm_status;

/* Remembers the program name (the last path component of argv0) for messages;
   a null or empty argv0 gives "lumarix". ppm_init calls it. Safe to call from
   any thread; the name a thread sees is the last one set. */
void pm_init(const char* argv0);
const char* pm_progname(void);

/* The exiting forms end the run here on failure. The default handler writes
   `text` (already formatted, ending in a line feed, possibly empty) to standard
   error and exits with `status`. A program may install its own (tests install
   one that throws); a handler must not return: if it does, the process exits
   anyway. It may exit, throw (C++) or longjmp (C): the library calls it with
   nothing of its own allocated or locked, so leaving leaks nothing (except
   from a drawing procedure of the program's, where it must exit or throw).
   The handler is one for the whole process; setting it is thread-safe. */
typedef void (*pm_exit_handler)(int status, const char* text);
void pm_set_exit_handler(pm_exit_handler handler); /* null restores the default */

/* The handler set, or null for the default: a caller that sets its own for a
   while puts this one back after. */
pm_exit_handler pm_get_exit_handler(void);

/* Ends the run through the handler. Does not return. */
LUMARIX_NORETURN void pm_exit(int status, const char* text);

/* Ends the run with "PROGNAME: MESSAGE" on standard error and status 1. */
LUMARIX_NORETURN void pm_error(const char* format, ...) LUMARIX_PRINTF(1, 2);

/* Nonzero when `arg` selects `keyword` (both with their leading "-"): `arg` is a
   prefix of `keyword` with at least `minchars` characters after the dash.
   Case-sensitive; a leading "--" in `arg` counts as "-". */
int pm_keymatch(const char* arg, const char* keyword, int minchars);

/* Ends the run with "usage: PROGNAME USAGE" on standard error and status 1. */
LUMARIX_NORETURN void pm_usage(const char* usage);

/* Ends the run with "PROGNAME: REASON" on one line, then the usage report as
   pm_usage gives it, status 1: a usage error that says what was wrong. */
LUMARIX_NORETURN void pm_usage_error(const char* usage, const char* format, ...) LUMARIX_PRINTF(2, 3);

/* Copies `len` bytes of `text` into `out` for a message: control characters
   and bytes outside well-formed UTF-8 escaped (\n, \t, \r, \x1b), and text
   that would not fit in `out_size` - 1 bytes kept at its start and its end
   around "...". Always zero-terminated; returns `out`. `out_size` must be at
   least 4. */
char* pm_printable(char* out, size_t out_size, const char* text, size_t len);

/* The word of `words` nearest to `word` when it is close enough to be a likely
   typo of it (at most 1 edit for up to 4 bytes, 2 up to 8, 3 beyond; a swap of
   neighbours is one edit), else null. Ties go to the earlier word. */
const char* pm_nearest_word(const char* word, const char* const* words, size_t count);

/* Opens `name` for reading in binary mode; "-" is standard input. Returns null
   when the file cannot be opened or is a directory, with "NAME: REASON" in
   `status` (which may be null). Standard input is handed out until pm_close
   has closed it; after that "-" fails, for the rest of the process. The name
   is remembered until pm_close, so that read errors can name the input. */
FILE* pm_try_openr(const char* name, pm_status* status);

/* pm_try_openr, ending the run with "PROGNAME: NAME: REASON" on failure. Never
   returns a null stream. */
FILE* pm_openr(const char* name);

/* Closes a stream from pm_openr or pm_try_openr, standard input included. */
void pm_close(FILE* file);

#ifdef __cplusplus
}

#include <string>

/* What pm_throwing_handler throws (C++ only: for tests and fuzzers that keep
   running after a failure). */
struct pm_failure {
    int status;
    std::string text;
};
#if __cplusplus >= 201103L
[[noreturn]]
#else
LUMARIX_NORETURN
#endif
void pm_throwing_handler(int status, const char* text);
#endif

#endif
