// Text that follows a file: under "-reload on" a "-file" is read again when a
// writer renames a new version in, between the frames of a live stream, and
// every frame shows one whole version, the newest at the time it is labelled.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

std::size_t lines_in(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

// The name of version v, and its text: three lines that all name it.
std::string tag(int v) {
    std::string s = "v";
    s += std::to_string(v);
    return s;
}

std::string version(int v) { return tag(v) + " top\n" + tag(v) + " middle\n" + tag(v) + " bottom\n"; }

TEST(Reload, EveryFrameShowsOneWholeVersionTheNewest) {
    const std::string text = temp_path(".txt"), next = text + ".new", out = temp_path(".out");
    write_file(text, version(0));
    const std::string command = std::string(LABELCMD_BINARY) + " -measure on -images all -reload on -file " + text +
                                " -reload off -file " + text + " > " + out;
    FILE* pipe = popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    const std::string frame = to_p6(make_image(60, 40, {0, 0, 0}));
    constexpr int frames = 12;
    std::vector<int> current;
    int v = 0;
    for (int k = 0; k < frames; ++k) {
        if (k > 0 && k % 3 == 0) {
            // A writer that replaces the file by renaming.
            write_file(next, version(++v));
            ASSERT_EQ(std::rename(next.c_str(), text.c_str()), 0);
        }
        current.push_back(v);
        ASSERT_EQ(std::fwrite(frame.data(), 1, frame.size(), pipe), frame.size());
        std::fflush(pipe);
        // Wait for the frame's six labels before the next change.
        for (int wait = 0; wait < 1000 && lines_in(out) < std::size_t(6 * (k + 1)); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pclose(pipe), 0);
    std::ifstream in(out);
    std::string line;
    std::vector<std::vector<std::string>> texts(frames);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        int image = -1, label;
        long l, t, r, b;
        std::string word;
        f >> image >> label >> l >> t >> r >> b >> word;
        ASSERT_TRUE(image >= 0 && image < frames) << line;
        texts[image].push_back(word);
    }
    for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_EQ(texts[k].size(), 6u);
        // The reloaded file: the version of the moment, all three lines of it.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(texts[k][i], tag(current[k]));
        // After -reload off: the version the first image read, kept.
        for (int i = 3; i < 6; ++i)
            EXPECT_EQ(texts[k][i], "v0");
    }
    std::remove(text.c_str());
    std::remove(out.c_str());
}

}  // namespace
