// Timed labels: "-between FROM,TO" shows the labels after it on exactly the
// frames whose time lies in the window, at any rate, on PNM and YUV4MPEG2
// streams alike, and refuses a window it cannot read.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct temp_file {
    std::string path;
    explicit temp_file(const std::string& bytes, const char* suffix) : path(temp_path(suffix)) {
        write_file(path, bytes);
    }
    ~temp_file() { std::remove(path.c_str()); }
};

constexpr int frames = 40;

std::string pnm_stream() {
    std::string all;
    for (int k = 0; k < frames; ++k)
        all += to_p6(make_image(8, 6, {pixval(k), 0, 0}));
    return all;
}

std::string y4m_stream(const char* rate) {
    std::string all = std::string("YUV4MPEG2 W8 H6 ") + rate + " C420jpeg\n";
    for (int k = 0; k < frames; ++k)
        all += "FRAME\n" + std::string(8 * 6 + 2 * 4 * 3, char(k));
    return all;
}

// The frames that the label "T" shows on, from "-measure on".
std::set<int> frames_shown(const std::vector<std::string>& options, const std::string& input) {
    std::vector<std::string> args = {"-measure", "on", "-images", "all"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-text", "T", input});
    const run_result r = run_labelcmd(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<int> shown;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " T") == 0)
            shown.insert(std::stoi(line));
    return shown;
}

std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int k = from; k < to; ++k)
        s.insert(k);
    return s;
}

TEST(Between, LabelsShowFromTheFirstTimeUpToTheSecond) {
    const temp_file pnm(pnm_stream(), ".ppm"), y4m25(y4m_stream("F25:1"), ".y4m"),
        y4m2997(y4m_stream("F30000:1001"), ".y4m");
    struct row {
        std::vector<std::string> options;
        const temp_file* input;
        std::set<int> expected;
    };
    const std::vector<row> rows = {
        // 25 a second: frame k at k * 0.04 s; the edges land on frames 10 and 20.
        {{"-between", "0.4,0.8"}, &pnm, range(10, 20)},
        {{"-between", "0.4,0.8"}, &y4m25, range(10, 20)},
        {{"-between", "00:00:00.400,0:00.8"}, &y4m25, range(10, 20)},
        {{"-between", "0.39,0.81"}, &pnm, range(10, 21)},
        {{"-between", "0,0.04"}, &pnm, {0}},
        {{"-between", "1.6,100"}, &pnm, {}},
        {{"-between", "0.4,0.8", "-between", "all"}, &pnm, range(0, frames)},
        // The rate in force: -rate, or the stream's own.
        {{"-rate", "10", "-between", "1,2"}, &pnm, range(10, 20)},
        // 29.97: frame k at k * 1001 / 30000 s; 1.001 s is frame 30 exactly.
        {{"-between", "0.5,1.001"}, &y4m2997, range(15, 30)},
        {{"-between", "0.5,1.0011"}, &y4m2997, range(15, 31)},
        // 29.97 exactly: frame 30 at 1.001001 s.
        {{"-rate", "29.97", "-between", "0.5,1.001"}, &pnm, range(15, 30)},
        {{"-rate", "29.97", "-between", "0.5,1.00101"}, &pnm, range(15, 31)},
    };
    for (const row& r : rows) {
        std::string trace;
        for (const std::string& o : r.options)
            trace += o + " ";
        SCOPED_TRACE(trace + r.input->path.substr(r.input->path.size() - 4));
        EXPECT_EQ(frames_shown(r.options, r.input->path), r.expected);
    }
}

// A hidden label leaves the pen where it was: the label after it takes its place.
TEST(Between, AHiddenLabelLeavesThePen) {
    const temp_file pnm(pnm_stream().substr(0, to_p6(make_image(8, 6, {0, 0, 0})).size()), ".ppm");
    const run_result hidden = run_labelcmd({"-measure", "on", "-between", "5,6", "-text", "A", "-between", "all",
                                            "-text", "B", pnm.path});
    const run_result alone = run_labelcmd({"-measure", "on", "-text", "B", pnm.path});
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.out, alone.out);
}

TEST(Between, WindowsItCannotReadAreUsageErrors) {
    const temp_file pnm(to_p6(make_image(8, 6, {0, 0, 0})), ".ppm");
    for (const char* value : {"1", "1,", ",2", "a,b", "2,1", "1,1", "1:60,2:00", "0:0:0:1,2", "1.2.3,4", "-1,2",
                              "1,2,3", "1.0000000001,2", "99999999999,99999999999.5"}) {
        SCOPED_TRACE(value);
        const run_result r = run_labelcmd({"-between", value, "-text", "x", pnm.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("-between: '"), std::string::npos) << r.err;
    }
}

}  // namespace
