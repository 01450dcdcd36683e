// PLACEHOLDER colour parser: replaced by the full parser.
#include <cstring>
#include "ppm.h"
pixel ppm_parsecolor(const char* spec, pixval maxval) {
    if (!std::strcmp(spec, "red")) return {maxval, 0, 0};
    if (!std::strcmp(spec, "white")) return {maxval, maxval, maxval};
    if (!std::strcmp(spec, "black")) return {0, 0, 0};
    pm_error("unknown colour '%s'", spec);
}
