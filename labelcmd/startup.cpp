// The command's start-up: process-wide settings that a library must not make
// for its host, then the library's own start-up; the guard on the output, and
// the signals that end a run writing a file.

#include <unistd.h>

#include <csignal>

#include "ppm.h"
#include "ppmfile.h"
#include "run.h"

void labelcmd_start(int* argc, char** argv) {
    // Without these a closed pipe or a file grown past its size limit kills the
    // process by signal; ignored, the write fails and the run ends with
    // "write error: ..." and status 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    ppm_init(argc, argv);
}

namespace {

// Ends the run as the signal would, without the temporary of a write it
// interrupted (async-signal-safe: unlink, then the default action).
void end_by_signal(int signal) {
    ppm_remove_partial_writes();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void remove_partial_output_on_signals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = end_by_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
}

void refuse_terminal_output() {
    if (isatty(STDOUT_FILENO))
        pm_error("standard output is a terminal; redirect it to a file or a pipe");
}
