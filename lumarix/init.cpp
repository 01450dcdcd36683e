// Library start-up: the program name, "--version", and the guards that keep a
// binary image off a terminal and turn a closed pipe into a write error.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppm.h"

#ifndef LUMARIX_VERSION
#define LUMARIX_VERSION "unknown"
#endif

void ppm_init(int* argc, char** argv) {
    pm_init(*argc > 0 ? argv[0] : nullptr);
    // Without this a closed pipe kills the process by signal; with it the write
    // fails with EPIPE and the run ends with a message and status 1.
    std::signal(SIGPIPE, SIG_IGN);

    if (*argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", pm_progname(), LUMARIX_VERSION);
        std::fflush(stdout);
        pm_exit(0, "");
    }
    if (isatty(STDOUT_FILENO))
        pm_error("standard output is a terminal; redirect it to a file or a pipe");
}
