// Library start-up: the program name and "--version". Signal dispositions and
// the terminal belong to the program that uses the library, not to us.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lumarix.h"

void ppm_init(int* argc, char** argv) {
    pm_init(*argc > 0 ? argv[0] : nullptr);
    if (*argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // A version that cannot be written (closed or full standard output) is
        // a failure like any other write error.
        errno = 0;
        const bool written = std::printf("%s %s\n", pm_progname(), LUMARIX_VERSION_STRING) >= 0;
        if (std::fflush(stdout) != 0 || !written || std::ferror(stdout))
            pm_error("write error: %s", std::strerror(errno != 0 ? errno : EIO));
        pm_exit(0, "");
    }
}
