// The command run in another program's process (labelcmd.h): a failure that
// would end the command's process comes back as the status it would end with.

#include "labelcmd.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "pm.h"
#include "run.h"

extern "C" __attribute__((visibility("default"))) int labelcmd_run_argv(int argc, const char* const* argv) {
    // The run's state is the process's: one run at a time.
    static std::mutex one_run;
    const std::lock_guard<std::mutex> hold(one_run);
    if (argc < 1 || argv == nullptr)
        return 2;
    // The command may rewrite its arguments; the caller's stay as they are.
    std::vector<std::string> words(argv, argv + argc);
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    const pm_exit_handler before = pm_get_exit_handler();
    pm_set_exit_handler(pm_throwing_handler);
    int status;
    try {
        status = labelcmd_run(argc, args.data(), true);
    } catch (const pm_failure& e) {
        std::fputs(e.text.c_str(), stderr);
        status = e.status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", pm_progname());
        status = 1;
    }
    labelcmd_cleanup();
    std::fflush(stdout);
    pm_set_exit_handler(before);
    return status;
}
