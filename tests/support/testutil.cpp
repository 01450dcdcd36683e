/*
 * Helpers for tests that spawn the built command with pipes on its standard streams, turn small
 * images into binary PPM and back, and handle temporary files, UTF-8 bytes and descriptor counts.
 * run_program and run_labelcmd_to both build an argument vector with spawn_argv and wire
 * descriptors through posix_spawn file actions. They then collect output, reap the child with
 * waitpid, and report a death by signal as 128 plus the signal number. to_p6 and parse_p6 are
 * inverses over test_image, using two big-endian bytes per sample when maxval exceeds 255.
 * run_program leaves SIGPIPE ignored in the test process, and run_labelcmd_to resets it only for
 * its child.
 */
#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

// Only the three channels take part, so two pixels with equal r, g and b compare equal.
bool operator==(const pixel& a, const pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The pointers alias `program` and the strings in `args`, so both must stay alive and unchanged
// until the spawn. The const_cast only meets posix_spawn's char* const[] parameter, and the
// trailing null ends the vector.
std::vector<char*> spawn_argv(const char* program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, const char* stdin_path) {
    // Index 0 of each pipe is the reading end and index 1 the writing end.
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_path)
        posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // File actions run in order, so these closes follow the dup2s and leave the child only
    // descriptors 0, 1 and 2. A stray copy of in[1] in the child would stop its own standard input
    // from ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> argv = spawn_argv(program.c_str(), args);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the ends the child uses, so reads on out[0] and err[0] see end of file once
    // the child is gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    // Feed and drain at once so that neither side blocks on a full pipe.
    run_result result;
    size_t written = 0;
    int in_fd = in[1];
    // Without input, or with a file on standard input, the pipe closes at once and the child sees
    // end of file. Otherwise a non-blocking write returns a partial count instead of stalling
    // while the child's output pipes fill.
    if (stdin_path || input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // A write to a child that stopped reading then fails with EPIPE instead of killing the test
    // process; this stays in effect after the call returns.
    signal(SIGPIPE, SIG_IGN);
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // The set is rebuilt on each pass so that closed descriptors drop out; it holds at most
        // three entries.
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_fd) {
                // Offers the rest of the input. For 100000 bytes where the first write took 65536,
                // the next write offers 34464.
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // Any error other than EAGAIN, such as EPIPE, counts as all written so the
                // descriptor closes and the loop can end.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            // A hang-up also sets revents; read then returns 0 and the stream is marked closed.
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            bool is_out = fds[i].fd == out[0];
            if (r <= 0) {
                close(fds[i].fd);
                (is_out ? out_open : err_open) = false;
            } else {
                (is_out ? result.out : result.err).append(buf, static_cast<size_t>(r));
            }
        }
    }
    int status;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

run_result run_labelcmd(const std::vector<std::string>& args, const std::string& input) {
    return run_program(LABELCMD_BINARY, args, input);
}

test_image make_image(int width, int height, pixel fill, pixval maxval) {
    test_image im;
    im.width = width;
    im.height = height;
    im.maxval = maxval;
    // The product is taken in size_t so that a large width times height cannot overflow int.
    im.px.assign(static_cast<size_t>(width) * height, fill);
    return im;
}

std::string to_p6(const test_image& image) {
    std::string s = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                    "\n" + std::to_string(image.maxval) + "\n";
    const bool wide = image.maxval > 255;
    for (const pixel& p : image.px)
        for (pixval v : {p.r, p.g, p.b}) {
            // High byte first: 0x1234 gives 0x12 then 0x34. At maxval 255 or below only the low
            // byte is written.
            if (wide)
                s += static_cast<char>(v >> 8);
            s += static_cast<char>(v & 0xff);
        }
    return s;
}

test_image parse_p6(const std::string& bytes) {
    test_image im;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic >> im.width >> im.height >> im.maxval;
    EXPECT_EQ(magic, "P6");
    // On bad input the EXPECT has already recorded the failure, and an empty 0-by-0 image is
    // returned.
    if (magic != "P6" || !in || im.width <= 0 || im.height <= 0)
        return test_image{};
    // Skips the single whitespace byte after maxval, so the raster starts at tellg.
    in.get();
    const bool wide = im.maxval > 255;
    const size_t start = static_cast<size_t>(in.tellg());
    const size_t count = static_cast<size_t>(im.width) * im.height;
    // A 2-by-1 image with maxval 65535 needs 2 × 3 × 2 = 12 raster bytes.
    EXPECT_EQ(bytes.size() - start, count * 3 * (wide ? 2 : 1)) << "raster size";
    if (bytes.size() - start != count * 3 * (wide ? 2 : 1))
        return test_image{};
    im.px.resize(count);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    auto next = [&] {
        pixval v = *p++;
        if (wide)
            v = v << 8 | *p++;
        return v;
    };
    for (pixel& px : im.px) {
        px.r = next();
        px.g = next();
        px.b = next();
    }
    return im;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The process id plus a process-wide atomic counter keeps names distinct across concurrent test
// processes, threads and calls. No file is created.
std::string temp_path(const std::string& suffix) {
    static std::atomic<int> counter{0};
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/labelcmd-test-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + suffix;
}

// The handler is set for the guard's lifetime and reset to null when it is destroyed.
throwing_failures::throwing_failures() { pm_set_exit_handler(pm_throwing_handler); }
throwing_failures::~throwing_failures() { pm_set_exit_handler(nullptr); }

run_result run_labelcmd_to(const std::vector<std::string>& args, const char* stdout_path) {
    int out[2], err[2];
    if (pipe(out) || pipe(err))
        throw std::runtime_error("pipe failed");
    // Nothing holds the reading end after this, so a child writing to the pipe meets SIGPIPE or
    // EPIPE.
    close(out[0]);  // a reader that has gone away
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_path)
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addclose(&actions, err[1]);
    // The test process ignores SIGPIPE, and an ignored signal stays ignored
    // across exec: give the child the default so the command must see to it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe_only);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = spawn_argv(LABELCMD_BINARY, args);
    pid_t pid;
    const int spawned = posix_spawn(&pid, LABELCMD_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    close(err[1]);
    // On spawn failure the last parent descriptor is closed before throwing.
    if (spawned != 0) {
        close(err[0]);
        throw std::runtime_error("cannot start " LABELCMD_BINARY);
    }
    run_result result;
    char buf[4096];
    ssize_t r;
    // Drains standard error to end of file, retrying reads cut short by a signal; standard output
    // is never read.
    while ((r = read(err[0], buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR))
        if (r > 0)
            result.err.append(buf, static_cast<size_t>(r));
    close(err[0]);
    int status;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string utf8_encode(char32_t c) {
    std::string s;
    // Chooses the encoding length by range. For example, U+00E9 gives 0xC3 0xA9, and surrogates
    // take the three-byte branch.
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

int open_fds() {
    int n = 0;
    // The count includes "." and ".." and the descriptor opendir holds, so it is only meaningful
    // compared with another call. It is 0 when /proc is unavailable.
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

pm_status stale_status() {
    // Zero-initialised, marked failed, with a message that snprintf truncates to the buffer size.
    pm_status s{};
    s.failed = 1;
    std::snprintf(s.message, sizeof s.message, "stale");
    return s;
}
