// Usage errors. The usage text is four fixed lines; a usage error says first
// what was wrong, on one line, and most add a last line that points to
// --help, where every option is listed.

#include "usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pm.h"

const char usage_text[] =
    "[-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
    "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
    "        [-text \"<text string>\"] [-file <filename>]\n"
    "        [ppmfile]\n";

// Each report is formatted into fixed buffers: nothing is left to release
// when the failure handler does not return.
void usage_error(const char* format, ...) {
    char why[1024], usage[sizeof usage_text + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    std::snprintf(usage, sizeof usage, "%s(all options: %s --help)\n", usage_text, pm_progname());
    pm_usage_error(usage, "%s", why);
}

void bare_usage_error(const char* format, ...) {
    char why[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    pm_usage_error(usage_text, "%s", why);
}

std::string reason(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string shown(const char* text) {
    char out[68];
    return pm_printable(out, sizeof out, text, std::strlen(text));
}
