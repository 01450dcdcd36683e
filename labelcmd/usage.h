// Usage errors: the fixed four-line usage text, and the two ways a usage error
// is reported (with or without the pointer to --help), with the command-line
// values they quote made printable.
#pragma once

#include <string>

extern const char usage_text[];

// A usage error: what was wrong, the usage, and where every option is listed.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A usage error followed by the bare usage text.
[[noreturn]] void bare_usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A usage error's reason formatted, as the report will show it.
std::string reason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A command-line value as a message may show it: printable and not too long.
std::string shown(const char* text);
