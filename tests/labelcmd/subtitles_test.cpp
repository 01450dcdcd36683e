// Subtitles: the SRT parser on a table of files (byte-order mark, CRLF, tags,
// numbering, hostile timings), and cues drawn on exactly the frames of their
// time at 25 and 29.97 frames a second.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "subtitles.h"
#include "testutil.h"

namespace {

// One millisecond in nanoseconds, the unit of subtitle_cue's from_ns and to_ns; for example
// 00:00:02,500 is 2500 * ms, which is 2,500,000,000.
constexpr std::int64_t ms = 1000000;

// Each row pairs an SRT text with the cues expected in order and the number of problems reported.
// A cue that cannot be read is left out and counted, and the cues around it are still kept. For
// example, "backwards" drops both of its cues: one ends before it starts and one ends where it
// starts, which gives two problems and no cues.
TEST(Subtitles, TheParserReadsCuesAndLeavesOutWhatItCannotRead) {
    struct row {
        const char* name;
        std::string srt;
        std::vector<subtitle_cue> cues;
        std::size_t problems;
    };
    const std::vector<row> rows = {
        {"plain", "1\n00:00:01,000 --> 00:00:02,500\nHello\n", {{1000 * ms, 2500 * ms, {"Hello"}}}, 0},
        {"bom and crlf", "\xEF\xBB\xBF" "1\r\n00:00:00,000 --> 00:00:00,040\r\nA\r\nB\r\n\r\n",
         {{0, 40 * ms, {"A", "B"}}}, 0},
        {"tags dropped", "1\n0:00:01.5 --> 0:00:02\n{\\an8}<i>it</i> <b>bold</b> <font color=\"red\">red</font> a<b\n",
         {{1500 * ms, 2000 * ms, {"it bold red a<b"}}}, 0},
        {"no numbers, extra blank lines", "\n\n00:00:01,000 --> 00:00:02,000\nx\n\n\n\n00:00:03,000 --> 00:00:04,000 X1:0\ny",
         {{1000 * ms, 2000 * ms, {"x"}}, {3000 * ms, 4000 * ms, {"y"}}}, 0},
        {"a number as text", "1\n00:00:01,000 --> 00:00:02,000\n42\n", {{1000 * ms, 2000 * ms, {"42"}}}, 0},
        {"overlapping", "1\n00:00:01,000 --> 00:00:03,000\na\n\n2\n00:00:02,000 --> 00:00:04,000\nb\n",
         {{1000 * ms, 3000 * ms, {"a"}}, {2000 * ms, 4000 * ms, {"b"}}}, 0},
        {"minutes past 59", "1\n00:60:00,000 --> 01:00:00,000\nx\n", {}, 1},
        {"hours past a million", "1\n99999999:00:00,000 --> 99999999:00:01,000\nx\n", {}, 1},
        {"ten decimals", "1\n00:00:01,0000000001 --> 00:00:02,000\nx\n", {}, 1},
        {"backwards", "1\n00:00:02,000 --> 00:00:01,000\nx\n\n2\n00:00:03,000 --> 00:00:03,000\ny\n", {}, 2},
        {"no timing", "1\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nok\n", {{1000 * ms, 2000 * ms, {"ok"}}}, 1},
        {"garbage timing", "1\nab:cd:ef --> 00:00:02,000\nx\n", {}, 1},
        {"negative", "1\n-00:00:01,000 --> 00:00:02,000\nx\n", {}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> problems;
        // parse_srt appends its messages to the vector it is given.
        const std::vector<subtitle_cue> got = parse_srt(r.srt, &problems);
        EXPECT_EQ(problems.size(), r.problems);
        // The size is asserted first so that the loop below never indexes past the end of either
        // vector.
        ASSERT_EQ(got.size(), r.cues.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].from_ns, r.cues[i].from_ns);
            EXPECT_EQ(got[i].to_ns, r.cues[i].to_ns);
            EXPECT_EQ(got[i].lines, r.cues[i].lines);
        }
    }
}

// Holds a temporary file with the given bytes for the scope of one test and removes it at the end
// of that scope.
struct temp_file {
    std::string path;
    explicit temp_file(const std::string& bytes, const char* suffix) : path(temp_path(suffix)) {
        write_file(path, bytes);
    }
    ~temp_file() { std::remove(path.c_str()); }
};

// For each frame, the texts drawn on it ("-measure on").
std::map<int, std::vector<std::string>> drawn(const std::vector<std::string>& options, const std::string& input) {
    // "-measure on" prints one line per label: image number, label number, four bounds, then the
    // text. "-images all" labels every frame.
    std::vector<std::string> args = {"-measure", "on", "-images", "all"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    const run_result r = run_labelcmd(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<std::string>> by_frame;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int image, label;
        long l, t, rt, b;
        std::string text;
        f >> image >> label >> l >> t >> rt >> b;
        // The rest of the line is kept whole, so a text with spaces such as "past the end" stays
        // one entry.
        std::getline(f >> std::ws, text);
        // A frame without a label gets no entry, so the expected maps list only frames that show a
        // cue.
        by_frame[image].push_back(text);
    }
    return by_frame;
}

// At 25 frames a second, frame 2 falls at 80 ms, where the first cue ends, and it shows only the
// second cue. A cue therefore covers its start but not its end. Frame 3 at 120 ms misses the
// second cue for the same reason. The third cue, at 10 s, lies past frame 4 at 160 ms.
TEST(Subtitles, CuesAreDrawnOnTheFramesOfTheirTime) {
    const std::string srt =
        "1\n00:00:00,000 --> 00:00:00,080\nfirst\n\n"           // frame 0 on
        "2\n00:00:00,040 --> 00:00:00,120\ntwo\nlines\n\n"      // overlaps the first
        "3\n00:00:10,000 --> 00:00:11,000\npast the end\n";
    const temp_file subs(srt, ".srt");
    std::string pnm;
    for (int k = 0; k < 5; ++k)
        pnm += to_p6(make_image(40, 30, {0, 0, 0}));
    const temp_file stream(pnm, ".ppm");
    // 25 a second: frame k at k * 40 ms.
    const std::map<int, std::vector<std::string>> at25 = {
        {0, {"first"}}, {1, {"first", "two", "lines"}}, {2, {"two", "lines"}}};
    EXPECT_EQ(drawn({"-subtitles", subs.path}, stream.path), at25);
    // 29.97: frame k at k * 33.37 ms; frame 3 at 100.1 ms is still in the second cue.
    const std::map<int, std::vector<std::string>> at2997 = {
        {0, {"first"}}, {1, {"first"}}, {2, {"first", "two", "lines"}}, {3, {"two", "lines"}}};
    // Frames fall at 0, 33.37, 66.73, 100.1 and 133.5 ms. The first cue [0, 80) covers frames 0 to
    // 2, the second [40, 120) covers frames 2 and 3, and frame 4 shows nothing.
    EXPECT_EQ(drawn({"-rate", "29.97", "-subtitles", subs.path}, stream.path), at2997);
    // The same from a YUV4MPEG2 stream that declares 30000:1001.
    std::string y4m = "YUV4MPEG2 W40 H30 F30000:1001 C420jpeg\n";
    for (int k = 0; k < 5; ++k)
        y4m += "FRAME\n" + std::string(40 * 30 * 3 / 2, '\x80');
    const temp_file video(y4m, ".y4m");
    // No "-rate" is given here, so the 29.97 timing can only come from the stream's own header.
    EXPECT_EQ(drawn({"-subtitles", subs.path}, video.path), at2997);
}

TEST(Subtitles, CuesItCannotReadAreReportedOnce) {
    const temp_file subs("1\n00:00:02,000 --> 00:00:01,000\nx\n\n2\n00:00:00,000 --> 00:00:01,000\nok\n", ".srt");
    std::string pnm;
    for (int k = 0; k < 3; ++k)
        pnm += to_p6(make_image(40, 30, {0, 0, 0}));
    const temp_file stream(pnm, ".ppm");
    // Three frames are labelled, yet the backwards first cue must appear once in the messages, and
    // the run still exits with status 0.
    const run_result r = run_labelcmd({"-images", "all", "-subtitles", subs.path, stream.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("cue 1: ends where or before it starts, left out"), std::string::npos) << r.err;
    // A second "cue 1" is searched for only after the first one, so finding it means the cue was
    // reported again.
    EXPECT_EQ(r.err.find("cue 1", r.err.find("cue 1") + 1), std::string::npos) << r.err;
}

}  // namespace
