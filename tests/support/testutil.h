// Shared test helpers: running the built command, and small images in memory.
#pragma once

#include <string>
#include <vector>

#include "ppm.h"

// What a finished process left behind.
struct run_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// The argument vector posix_spawn takes: the program, then the arguments, then
// null; it points into `args`, which must outlive it.
std::vector<char*> spawn_argv(const char* program, const std::vector<std::string>& args);

// Runs `program` with `args`, feeding `input` on standard input (or, with
// `stdin_path`, that file) and capturing standard output and error.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "", const char* stdin_path = nullptr);

// Runs the built labelcmd.
run_result run_labelcmd(const std::vector<std::string>& args, const std::string& input = "");

// A simple in-memory image for tests: rows of pixels, row 0 at the top.
struct test_image {
    int width = 0;
    int height = 0;
    pixval maxval = 255;
    std::vector<pixel> px;
    pixel& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    const pixel& at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    bool operator==(const test_image&) const = default;
};

test_image make_image(int width, int height, pixel fill, pixval maxval = 255);

// Binary PPM bytes for an image, and back; parse_p6 fails the test on bad input.
std::string to_p6(const test_image& image);
test_image parse_p6(const std::string& bytes);

// Reads a whole file, writes a whole file, and makes a unique temporary path.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string temp_path(const std::string& suffix = "");

// Installs the throwing failure handler for the life of the guard.
struct throwing_failures {
    throwing_failures();
    ~throwing_failures();
};

bool operator==(const pixel& a, const pixel& b);

// Runs the built labelcmd with standard input from /dev/null and standard output
// on `stdout_path`, or with a null path on a pipe whose reading end is already
// closed; SIGPIPE has its default action. Captures the status and standard error.
run_result run_labelcmd_to(const std::vector<std::string>& args, const char* stdout_path);

// Open descriptors of this process: a failure must leave none behind.
int open_fds();

// A status as a failed call leaves it, so that a success is seen to clear it.
pm_status stale_status();

// The UTF-8 bytes of a code point (surrogates too: tests feed them as malformed input).
std::string utf8_encode(char32_t c);
