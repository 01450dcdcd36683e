// The whole command in-process. The input is three parts separated by a line
// "@@": the arguments, one a line (a byte 0x1f in one stands for a line feed);
// the image; the label file. "@L" in the arguments stands for the label file's path; the image's path is always added
// as the last argument, so the run reads its image from there. A clean failure
// arrives as pm_failure; anything else (a crash, a sanitizer report, a leaked
// stream) is a bug. Runs that would be batches are left out.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "pm.h"
#include "run.h"

namespace {

std::string work_dir, image_path, label_path;

void write_whole(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (!bytes.empty())
        FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    FUZZ_CHECK(std::fclose(f) == 0);
}

int probe_fd() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

void remove_work_dir() {
    unlink(image_path.c_str());
    unlink(label_path.c_str());
    rmdir(work_dir.c_str());
}

// The arguments, or false when the run could touch anything but our two files:
// standard input (through "-", or an option taking the image path as its value)
// or some other file of this machine.
bool make_args(std::string_view text, std::vector<std::string>& args) {
    args.push_back("labelcmd");
    std::size_t start = 0;
    while (start < text.size() && args.size() < 64) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string arg(text.substr(start, end - start));
        start = end + 1;
        arg.resize(std::strlen(arg.c_str()));  // argv strings end at a zero byte
        std::replace(arg.begin(), arg.end(), '\x1f', '\n');
        struct stat st;
        if (arg == "@L")
            arg = label_path;
        else if (arg == "-" || stat(arg.c_str(), &st) == 0)
            return false;
        // A batch reads the files its list names and runs threads: not this target's work.
        else if (pm_keymatch(arg.c_str(), "-batch", 3))
            return false;
        args.push_back(arg);
    }
    if (args.size() >= 2 && args.back()[0] == '-')
        return false;
    args.push_back(image_path);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/labelcmd-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir) != nullptr);
    work_dir = dir;
    image_path = work_dir + "/img";
    label_path = work_dir + "/lab";
    std::atexit(remove_work_dir);
    // The image goes nowhere, and standard output is no terminal for ppm_init.
    const int null = open("/dev/null", O_WRONLY);
    FUZZ_CHECK(null >= 0 && dup2(null, STDOUT_FILENO) == STDOUT_FILENO);
    close(null);
    pm_set_exit_handler(pm_throwing_handler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view sep = "\n@@\n";
    const std::size_t s1 = input.find(sep);
    const std::size_t s2 = s1 == input.npos ? input.npos : input.find(sep, s1 + sep.size());
    const std::string_view arg_text = input.substr(0, s1);
    const std::string_view image_bytes =
        s1 == input.npos ? std::string_view{} : input.substr(s1 + sep.size(), s2 - s1 - sep.size());
    const std::string_view label_bytes =
        s2 == input.npos ? std::string_view{} : input.substr(s2 + sep.size());

    std::vector<std::string> args;
    if (!make_args(arg_text, args))
        return -1;  // not worth keeping in the corpus
    write_whole(image_path, image_bytes);
    write_whole(label_path, label_bytes);

    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The fuzzer itself may open streams between runs (its symbolizer's pipes):
    // compare around the run alone.
    const int lowest_free_fd = probe_fd();
    try {
        FUZZ_CHECK(labelcmd_run(static_cast<int>(args.size()), argv.data()) == 0);
    } catch (const pm_failure& e) {
        FUZZ_CHECK(e.status == 1);
        FUZZ_CHECK(e.text.rfind("labelcmd: ", 0) == 0 || e.text.rfind("usage: labelcmd ", 0) == 0);
    }
    labelcmd_cleanup();
    // Every stream the run opened is closed again, whichever way it ended.
    FUZZ_CHECK(probe_fd() == lowest_free_fd);
    return 0;
}
