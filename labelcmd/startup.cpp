// The command's start-up: process-wide settings that a library must not make
// for its host, then the library's own start-up; and the guard on the output.

#include <unistd.h>

#include <csignal>

#include "ppm.h"
#include "run.h"

void labelcmd_start(int* argc, char** argv) {
    // Without these a closed pipe or a file grown past its size limit kills the
    // process by signal; ignored, the write fails and the run ends with
    // "write error: ..." and status 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    ppm_init(argc, argv);
}

void refuse_terminal_output() {
    if (isatty(STDOUT_FILENO))
        pm_error("standard output is a terminal; redirect it to a file or a pipe");
}
