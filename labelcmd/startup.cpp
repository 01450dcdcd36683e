// The command's start-up: process-wide settings that a library must not make
// for its host (the signals: a closed pipe ends the run quietly), then the
// library's own start-up; the guard on the output and the word on a file
// named as another format, and the signals that end a run writing a file.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>

#include "ppm.h"
#include "ppmfile.h"
#include "run.h"

namespace {

void end_by_signal(int signal);

}  // namespace

void labelcmd_start(int* argc, char** argv, bool hosted) {
    if (hosted) {
        ppm_init(argc, argv);
        return;
    }
    // A file grown past its size limit would kill the process by signal;
    // ignored, the write fails and the run ends with "write error: ...".
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away (labelcmd ... | head -c 10) ends the run
    // quietly, by SIGPIPE, as it ends every other filter; the handler first
    // removes any -output temporary a batch is writing. A caller that ignores
    // SIGPIPE gets "write error: Broken pipe" and status 1 instead.
    struct sigaction action {};
    if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
        action.sa_handler = end_by_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGPIPE, &action, nullptr);
    }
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

void warn_of_coded_name_on_output() {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    char path[PATH_MAX];
    const ssize_t len = readlink("/proc/self/fd/1", path, sizeof path - 1);
    if (len <= 0)
        return;
    path[len] = '\0';
    const int format = ppm_file_format(path, nullptr);
    if (format < 0 || format == PPM_FORMAT_PPM)
        return;
    char shown[200];
    pm_printable(shown, sizeof shown, path, static_cast<std::size_t>(len));
    std::fprintf(stderr, "%s: standard output is %s, but what is written there is a PPM image; to write the "
                 "format its name says, use -output %s\n", pm_progname(), shown, shown);
}
