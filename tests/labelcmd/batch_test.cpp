// Batches through the built binary: each file labelled as a run of its own
// would label it, failures reported a line each while the others go on, the
// exit statuses, the same bytes on any number of workers, shards that split
// a list exactly, and a killed run that resumes without redoing anything.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"

// The process environment, handed to posix_spawn below so the spawned binary runs with the test's
// own variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, removed with everything in it.
struct scratch {
    // The folder's path from temp_path; every file a test makes is joined onto it through at().
    std::string dir;
    // The out subfolder is made up front because tests write outputs there, and the usage-error
    // test checks that it stays empty, which needs it to exist.
    scratch() : dir(temp_path("-batch")) { fs::create_directories(dir + "/out"); }
    // Runs whenever the test body returns, including after a failed ASSERT, so the folder is
    // removed either way.
    ~scratch() { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

// A P6 that text shows on, its pattern varied by `seed`.
std::string picture(int width, int height, int seed) {
    // Starts black, then every pixel is set: red is (x*7+seed)%256, green is (y*3+seed*5)%256 and
    // blue is 80. With seed 1 the pixel at (2,3) is {15,14,80}, so two pictures of one size still
    // differ.
    test_image im = make_image(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            im.at(x, y) = {pixval((x * 7 + seed) % 256), pixval((y * 3 + seed * 5) % 256), 80};
    return to_p6(im);
}

// Splits on '\n' and drops the newlines, and a final newline adds no empty line, so counts match
// entries: "a\n\nb\n" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // When no newline is left, end is npos and substr takes the rest, so a last line without
        // '\n' is kept.
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Puts "-batch <list>" before the other options; `more` is a copy, so the caller's vector is
// unchanged. A list of "-" makes the binary read the list from standard input.
std::vector<std::string> batch_args(const std::string& list, std::vector<std::string> more) {
    more.insert(more.begin(), {"-batch", list});
    return more;
}

// Files named pN.ppm, each a picture of its own size, and the list naming them.
std::vector<std::string> make_pictures(const scratch& s, int count) {
    std::vector<std::string> names;
    std::string list;
    for (int i = 0; i < count; ++i) {
        names.push_back(s.dir + "/p" + std::to_string(i) + ".ppm");
        // Sizes cycle with i: width is 40+(i%7)*9 and height is 30+(i%5)*7, so i = 8 gives 49 by
        // 51. The seed i varies the pattern too.
        write_file(names.back(), picture(40 + i % 7 * 9, 30 + i % 5 * 7, i));
        list += names.back() + "\n";
    }
    // One full path per line, in the same order as the returned vector.
    write_file(s.at("list.txt"), list);
    return names;
}

// Good files come out as single runs make them; a missing, a damaged and an
// unwritable file (its folder would be a file) each fail with a line of their own, in the list's order,
// and the files after them are still labelled.
TEST(Batch, FailingFilesFailAloneAndAreReportedInOrder) {
    const scratch s;
    write_file(s.at("good.ppm"), picture(60, 40, 1));
    // The header promises 10 by 10 pixels, 300 bytes, but only three follow, which gives the
    // "premature end of file" expected below.
    write_file(s.at("damaged.ppm"), "P6\n10 10\n255\nabc");
    // A line written on Windows and an empty line are read as they were meant.
    write_file(s.at("list.txt"), s.at("good.ppm") + "\n" + s.at("missing.ppm") + "\n" + s.at("damaged.ppm") +
                                     "\r\n\n{\"in\": \"" + s.at("good.ppm") + "\", \"out\": \"" +
                                     s.at("good.ppm/x.png") + "\"}\n" + "{\"in\":\"" + s.at("good.ppm") +
                                     "\",\"out\":\"" + s.at("out/again.ppm") + "\"}\n");
    // The list has five entries, indexed 0 to 4: good, missing, damaged, a JSON entry whose out
    // path lies under good.ppm as if it were a folder, and a JSON entry writing again.ppm. The
    // empty line is not an entry.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "-report json" : "no report");
        // %{name} and %{ext} come from the input, so entry 0 goes to out/good-0.ppm. With two
        // workers the errors still come in list order.
        std::vector<std::string> args = {"-output", s.dir + "/out/%{name}-%{index}.%{ext}", "-frametext",
                                         "%n: label", "-jobs", "2"};
        if (json)
            args.insert(args.end(), {"-report", "json"});
        const run_result got = run_labelcmd(batch_args(s.at("list.txt"), args));
        // Status 1 means some files failed while the run itself went on; usage errors give 2, as a
        // later test checks.
        ASSERT_EQ(got.status, 1) << got.err;

        const std::vector<std::string> errors = lines_of(got.err);
        // One line per failure, for the missing, the damaged and the unwritable entry, in list
        // order despite the two workers.
        ASSERT_EQ(errors.size(), 3u) << got.err;
        EXPECT_EQ(errors[0], "labelcmd: " + s.at("missing.ppm") + ": No such file or directory");
        EXPECT_EQ(errors[1], "labelcmd: " + s.at("damaged.ppm") + ": premature end of file");
        // Only the path is pinned for the unwritable output, not the system's message after it.
        EXPECT_NE(errors[2].find(s.at("good.ppm/x.png")), std::string::npos) << errors[2];

        const std::string first = s.at("out/good-0.ppm");
        const run_result single = run_labelcmd({"-frametext", "%n: label", s.at("good.ppm")});
        // Comparing with == inside EXPECT_TRUE keeps gtest from printing the image bytes on a
        // mismatch.
        EXPECT_TRUE(read_file(first) == single.out);
        // "%n" is the file's place in the list.
        EXPECT_TRUE(read_file(s.at("out/again.ppm")) == run_labelcmd({"-text", "4: label", s.at("good.ppm")}).out);
        // Failed entries leave nothing under their pattern-made names.
        EXPECT_FALSE(fs::exists(s.at("out/missing-1.ppm")));
        EXPECT_FALSE(fs::exists(s.at("out/damaged-2.ppm")));
        if (!json) {
            EXPECT_EQ(got.out, "");
            continue;
        }
        const std::vector<std::string> report = lines_of(got.out);
        // Five report lines, one per entry including the failed ones; the empty list line gets
        // none.
        ASSERT_EQ(report.size(), 5u) << got.out;
        // The fourth entry fails because its out path runs through a file.
        const char* const statuses[] = {"ok", "failed", "failed", "failed", "ok"};
        for (std::size_t i = 0; i < report.size(); ++i) {
            SCOPED_TRACE(report[i]);
            EXPECT_NE(report[i].find(std::string("\"status\":\"") + statuses[i] + "\""), std::string::npos);
            // statuses[i][0] == 'o' picks out "ok": a line carries "error":null exactly when it is
            // an ok line.
            EXPECT_EQ(report[i].find("\"error\":null") != std::string::npos, statuses[i][0] == 'o');
            EXPECT_NE(report[i].find("\"ms\":"), std::string::npos);
        }
        // The line begins with the in path and then the expanded out path, with the keys in that
        // order.
        EXPECT_EQ(report[0].rfind("{\"in\":\"" + s.at("good.ppm") + "\",\"out\":\"" + first + "\"", 0), 0u);
        EXPECT_NE(report[1].find("\"error\":\"" + s.at("missing.ppm") + ": No such file or directory\""),
                  std::string::npos);
        // One label: one box, the one a measuring run gives.
        const run_result measured = run_labelcmd({"-measure", "on", "-frametext", "%n: label", s.at("good.ppm")});
        long long l, t, r, b;
        // The measuring run prints "0 0" and then the box's four sides; sscanf matches the two
        // zeros literally and must fill all four numbers.
        ASSERT_EQ(std::sscanf(measured.out.c_str(), "0 0 %lld %lld %lld %lld", &l, &t, &r, &b), 4);
        // One label makes a one-element boxes array, which closes the report object.
        EXPECT_NE(report[0].find("\"boxes\":[[" + std::to_string(l) + "," + std::to_string(t) + "," +
                                 std::to_string(r) + "," + std::to_string(b) + "]]}"),
                  std::string::npos);
        // A failed entry reports an empty boxes array.
        EXPECT_NE(report[1].find("\"boxes\":[]}"), std::string::npos);
        // Emptying out between passes means the json pass is checked only on files it wrote
        // itself.
        fs::remove_all(s.at("out"));
        fs::create_directories(s.at("out"));
    }
}

// Outputs mirror the inputs' folders: the folders missing are made.
TEST(Batch, OutputFoldersAreMade) {
    const scratch s;
    // create_directories makes in, in/a and in/a/b in one call.
    fs::create_directories(s.at("in/a/b"));
    write_file(s.at("in/a/b/p.ppm"), picture(40, 30, 1));
    write_file(s.at("in/q.ppm"), picture(40, 30, 2));
    write_file(s.at("list.txt"), s.at("in/a/b/p.ppm") + "\n" + s.at("in/q.ppm") + "\n");
    // "%{dir}" expands to the input's folder path, appended here after "new", so the outputs need
    // folders under out/new that do not exist yet.
    const run_result got =
        run_labelcmd(batch_args(s.at("list.txt"), {"-output", s.dir + "/out/new%{dir}/%{name}.ppm", "-text", "x"}));
    ASSERT_EQ(got.status, 0) << got.err;
    // The nested output holds the same bytes as a single run with the same label.
    EXPECT_TRUE(read_file(s.dir + "/out/new" + s.at("in/a/b") + "/p.ppm") ==
                run_labelcmd({"-text", "x", s.at("in/a/b/p.ppm")}).out);
    EXPECT_TRUE(fs::exists(s.dir + "/out/new" + s.at("in") + "/q.ppm"));
}

// A field's value is text, its "%" too, and a JSON escape is its character.
TEST(Batch, FieldsFromTheListAreCaptions) {
    const scratch s;
    write_file(s.at("a.ppm"), picture(90, 40, 2));
    write_file(s.at("list.txt"), "{\"fields\": {\"who\": \"Ann \\u00e9 100%n\", \"year\": 2024}, \"in\": \"" +
                                     s.at("a.ppm") + "\"}\n");
    const run_result got = run_labelcmd(
        batch_args(s.at("list.txt"), {"-output", s.dir + "/out/%{name}.png", "-frametext", "%{field:who} %{field:year}"}));
    ASSERT_EQ(got.status, 0) << got.err;
    // This is the expected caption: the escape becomes its character as UTF-8, "%n" from a field
    // value stays literal, and the number prints as 2024. Both runs write PNG, so the files
    // compare byte for byte.
    const run_result single = run_labelcmd({"-text", "Ann \xc3\xa9 100%n 2024", "-output", s.at("want.png"), s.at("a.ppm")});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(read_file(s.at("out/a.png")) == read_file(s.at("want.png")));
}

// Whatever can be wrong with the options or the list ends the run with status
// 2 before any file is read or written.
TEST(Batch, UsageErrorsStopTheRunBeforeAnyFile) {
    const scratch s;
    write_file(s.at("a.ppm"), picture(40, 30, 3));
    write_file(s.at("b.ppm"), picture(40, 30, 4));
    const std::string a = s.at("a.ppm"), b = s.at("b.ppm");
    const std::string two = a + "\n" + b + "\n";
    const std::string pattern = s.dir + "/out/%{name}.png";
    // A list's text, the options after "-batch list", and a piece that the error message must
    // contain.
    struct row {
        std::string list;
        std::vector<std::string> args;
        std::string message;
    };
    // Rows using `two` fault the options, and the later rows fault the list. List errors carry the
    // list's line number, such as ":1:", and for ":2:" the empty first line still counts.
    const std::vector<row> rows = {
        {two, {"-output", pattern, "-size", "abc"}, "-size: 'abc' is not a number"},
        {two, {"-output", pattern, "-frametext", "%q"}, "unknown sequence '%q'"},
        {two, {"-output", pattern, "-frametext", "%{field:who}"}, "has no field 'who' for -frametext"},
        {two, {"-output", pattern, "-file", s.at("no-labels.txt")}, "no-labels.txt"},
        {two, {"-output", s.dir + "/out/x.png"}, "would both be written to"},
        {two, {"-output", s.dir + "/%{name}.ppm"}, "would be written over an input"},
        {two, {"-output", s.dir + "/out/%{name}.bmp"}, "bmp"},
        {two, {"-output", s.dir + "/out/%{nam}.png"}, "none of %{dir}, %{name}, %{ext}, %{index}"},
        {two, {}, "has no output: give -output a pattern"},
        {two, {"-output", pattern, "-jobs", "0"}, "-jobs: '0' is below 1"},
        {two, {"-output", pattern, "-shard", "5/4"}, "-shard: '5/4' is not K/N"},
        {two, {"-output", pattern, "-shard", "0/4"}, "-shard: '0/4' is not K/N"},
        {two, {"-output", pattern, "-report", "xml"}, "-report: 'xml' is neither none nor json"},
        {two, {"-output", pattern, "-skip-existing", "yes"}, "-skip-existing"},
        {two, {"-output", pattern, "-images", "all"}, "-images all labels a stream"},
        {two, {"-output", pattern, "-measure", "on"}, "-report json gives"},
        {two, {"-output", pattern, "-text", "hi", a}, "the images are the list's"},
        {two, {"-output", pattern, "-bogus", "1"}, "unknown option '-bogus'"},
        {a + "\n-\n", {"-output", pattern}, "'-' names no file"},
        {"{\"in\": \"" + a + "\",}\n", {"-output", pattern}, ":1: a string must begin with"},
        {"\n{\"in\": \"" + a + "\", \"in\": \"" + b + "\"}\n", {"-output", pattern}, ":2: a key given twice"},
        {"{\"in\": \"" + a + "\", \"output\": \"x.png\"}\n", {"-output", pattern}, "a key other than"},
        {"{\"out\": \"" + s.dir + "/out/x.png\"}\n", {"-output", pattern}, "no \"in\""},
        {"{\"in\": \"" + a + "\", \"fields\": {\"x\": true}}\n", {"-output", pattern}, "a string or a number"},
        {"{\"in\": \"" + a + "\", \"fields\": {\"x\": 01}}\n", {"-output", pattern}, "',' or '}' expected"},
        {"{\"in\": \"a\\q\"}\n", {"-output", pattern}, "an unknown escape"},
        {"{\"in\": \"\\ud800\"}\n", {"-output", pattern}, "a lone surrogate"},
        {"{\"in\": \"" + a + "\"} x\n", {"-output", pattern}, "more after the object"},
        {"{\"in\": \"" + a + "\"\n", {"-output", pattern}, "',' or '}' expected"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        // Each row writes its own list over the last one.
        write_file(s.at("list.txt"), r.list);
        const run_result got = run_labelcmd(batch_args(s.at("list.txt"), r.args));
        // Every row gives 2, whereas files failing mid-run give 1.
        EXPECT_EQ(got.status, 2);
        EXPECT_NE(got.err.find(r.message), std::string::npos) << got.err;
        EXPECT_EQ(got.out, "");
        // Nothing reached the out folder, which scratch made empty.
        EXPECT_TRUE(fs::is_empty(s.at("out")));
    }
    // Without -batch, its options are usage errors of the single run.
    const run_result lone = run_labelcmd({"-jobs", "2", a});
    EXPECT_EQ(lone.status, 1);
    EXPECT_NE(lone.err.find("-jobs works only with -batch"), std::string::npos) << lone.err;
}

// The bytes written do not depend on the number of workers; a list from
// standard input is the same list.
TEST(Batch, SameBytesOnAnyNumberOfWorkers) {
    const scratch s;
    const std::vector<std::string> names = make_pictures(s, 12);
    const std::vector<std::string> options = {"-size", "10", "-background", "navy@50%", "-frametext", "#%n",
                                              "-gravity", "southeast", "-text", "caption"};
    std::vector<std::string> first;
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(jobs);
        // Each worker count writes to its own folder: out1, out2 or out5.
        const std::string out = s.at(std::string("out") + jobs);
        fs::create_directories(out);
        std::vector<std::string> args = {"-output", out + "/%{name}.png", "-jobs", jobs};
        args.insert(args.end(), options.begin(), options.end());
        // Only the five-worker run reads the list from standard input, named "-", with the list
        // file's content piped in.
        const bool from_stdin = jobs[0] == '5';
        const run_result got = from_stdin ? run_labelcmd(batch_args("-", args), read_file(s.at("list.txt")))
                                          : run_labelcmd(batch_args(s.at("list.txt"), args));
        ASSERT_EQ(got.status, 0) << got.err;
        // No report was asked for and nothing failed, so both streams must be empty.
        EXPECT_EQ(got.out + got.err, "");
        std::vector<std::string> written;
        for (std::size_t i = 0; i < names.size(); ++i)
            written.push_back(read_file(out + "/p" + std::to_string(i) + ".png"));
        // The one-worker run's files become the reference that the other two must match byte for
        // byte.
        if (first.empty())
            first = written;
        else
            EXPECT_TRUE(written == first);
    }
}

// Shards 1/4 to 4/4 of one list take every file once, and each reports in the
// list's order.
TEST(Batch, ShardsAreDisjointAndTogetherComplete) {
    const scratch s;
    std::string list;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        // 37 and 101 share no factor and i stays below 101, so the 60 names are distinct and in
        // scrambled order: i = 3 gives photos/10.jpg.
        names.push_back("photos/" + std::to_string(i * 37 % 101) + ".jpg");
        list += names.back() + "\n";
    }
    write_file(s.at("list.txt"), list);
    std::multiset<std::string> seen;
    for (int k = 1; k <= 4; ++k) {
        const std::string shard = std::to_string(k) + "/4";
        const run_result got = run_labelcmd(
            batch_args(s.at("list.txt"), {"-output", s.dir + "/out/%{index}.png", "-shard", shard, "-report", "json"}));
        EXPECT_EQ(got.status, 1) << shard;  // the photos are not there
        // last restarts at 0 for each shard, so a shard's first line passes whatever its place.
        std::size_t last = 0;
        for (const std::string& line : lines_of(got.out)) {
            // A report line starts with {"in":" (seven characters), so the input name runs from
            // there to the next quote.
            const std::string in = line.substr(7, line.find('"', 7) - 7);
            // This is the entry's place in the full list; a name not in it gives names.size() and
            // fails the assert.
            const std::size_t at = std::find(names.begin(), names.end(), in) - names.begin();
            ASSERT_LT(at, names.size()) << line;
            EXPECT_TRUE(seen.empty() || at >= last) << "out of order: " << line;
            last = at;
            // %{index} is the place in the full list, not the place within the shard.
            EXPECT_NE(line.find("/out/" + std::to_string(at) + ".png"), std::string::npos) << line;
            seen.insert(in);
        }
    }
    // A multiset counts repeats, so a file taken by two shards, or by none, fails the equality.
    EXPECT_EQ(seen, std::multiset<std::string>(names.begin(), names.end()));
}

// A run killed at random moments leaves each output whole or absent; resumed
// with -skip-existing, it skips exactly the outputs already there and
// finishes the rest.
TEST(Batch, KilledRunResumesWithoutRedoingAnything) {
    const scratch s;
    const std::vector<std::string> names = make_pictures(s, 40);
    const std::vector<std::string> options = {"-frametext", "frame %n", "-background", "black"};
    // Every run here shares the list, two workers, the pattern into `out` and the options; `more`
    // adds to the end.
    auto args_for = [&](const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = batch_args(s.at("list.txt"), {"-output", out + "/%{name}.png", "-jobs", "2"});
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // An uninterrupted run into out gives the bytes that each output must have.
    const run_result want_run = run_labelcmd(args_for(s.at("out"), {}));
    ASSERT_EQ(want_run.status, 0) << want_run.err;
    // A fixed seed makes the kill moments the same each time the test runs.
    std::mt19937 random(30);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string out = s.at("killed" + std::to_string(round));
        fs::create_directories(out);
        std::vector<std::string> args = args_for(out, {});
        std::vector<char*> argv = spawn_argv(LABELCMD_BINARY, args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and error go to /dev/null; nothing from the killed run is read.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, LABELCMD_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Waits a random 0 to 20 milliseconds before the kill, so the run can be stopped before,
        // during or after a file.
        usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        // SIGKILL cannot be caught, so the binary gets no chance to tidy up partly written files.
        kill(pid, SIGKILL);
        int status;
        // Reaping the child makes sure it has stopped before its outputs are inspected.
        waitpid(pid, &status, 0);
        std::set<std::string> before;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string name = "/p" + std::to_string(i) + ".png";
            if (!fs::exists(out + name))
                continue;
            before.insert(out + name);
            // Any file present after the kill must be the complete output, matching the reference.
            EXPECT_TRUE(read_file(out + name) == read_file(s.at("out") + name)) << name << " is not whole";
        }
        // With -skip-existing on, the report still lists every entry, marking those already there.
        const run_result resumed = run_labelcmd(args_for(out, {"-skip-existing", "on", "-report", "json"}));
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        const std::vector<std::string> report = lines_of(resumed.out);
        ASSERT_EQ(report.size(), names.size());
        for (const std::string& line : report) {
            // The out path starts after "out":" (seven characters) and runs to the next quote.
            const std::string target = line.substr(line.find("\"out\":\"") + 7);
            const std::string path = target.substr(0, target.find('"'));
            const bool skipped = line.find("\"status\":\"skipped\"") != std::string::npos;
            // An entry is skipped exactly when its file existed after the kill, so nothing whole
            // is redone and nothing missing is skipped.
            EXPECT_EQ(skipped, before.count(path) == 1) << line;
            EXPECT_TRUE(skipped || line.find("\"status\":\"ok\"") != std::string::npos) << line;
        }
        // After resuming, every output matches the reference.
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string name = "/p" + std::to_string(i) + ".png";
            EXPECT_TRUE(read_file(out + name) == read_file(s.at("out") + name)) << name;
        }
    }
}

// On a terminal, standard error shows the files done of the total, on one
// line that each file redraws; standard output stays the report's.
TEST(Batch, ProgressOnATerminal) {
    const scratch s;
    make_pictures(s, 3);
    // A pseudo-terminal whose master side stays with the test; O_NOCTTY keeps it from becoming the
    // test's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must both succeed before the slave named by ptsname can be opened.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    std::vector<std::string> args = batch_args(s.at("list.txt"), {"-output", s.dir + "/out/%{name}.png", "-jobs", "1"});
    std::vector<char*> argv = spawn_argv(LABELCMD_BINARY, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard error is the terminal; standard input and output are /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // O_NOCTTY again keeps the slave from becoming the child's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, LABELCMD_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status;
    // The child is waited for before anything is read, so all its writes are already queued on the
    // master.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The terminal keeps what was written after the writer has gone.
    std::string seen;
    pollfd ready{master, POLLIN, 0};
    char buffer[4096];
    // A zero timeout makes poll report only what is already queued, so the loop never blocks once
    // the data is drained.
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        // Once the slave side is closed, read can fail instead of returning data; either way the
        // loop stops.
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    // Each part must appear: the carriage return starting each progress line redraws it in place,
    // and the counts show the first and the last of three files.
    for (const char* part : {"\rlabelcmd: 1/3 files, ", "\rlabelcmd: 3/3 files, ", " a second, ", " left"})
        EXPECT_NE(seen.find(part), std::string::npos) << part << " in " << seen;
    // The last character is a newline, so the progress line is ended when the run finishes.
    EXPECT_EQ(seen.back(), '\n');
}

}  // namespace
