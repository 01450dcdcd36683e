// The command through the built binary: input choice, options, usage errors,
// label placement, the background box and the line advance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <cstdio>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const pixel grey{30, 60, 90};
const pixel red{255, 0, 0};

// A plain image in a temp file, and its bytes.
struct input_file {
    test_image image;
    std::string bytes;
    std::string path;
    explicit input_file(int width = 200, int height = 120) {
        image = make_image(width, height, grey);
        bytes = to_p6(image);
        path = temp_path(".ppm");
        write_file(path, bytes);
    }
    ~input_file() { std::remove(path.c_str()); }
};

std::vector<std::string> with(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

const char usage_lines[] =
    "usage: labelcmd [-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
    "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
    "        [-text \"<text string>\"] [-file <filename>]\n"
    "        [ppmfile]\n";

// A usage error: one line that says what was wrong, the usage, then where
// every option is listed.
void expect_usage_error(const run_result& r, const std::string& reason) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "labelcmd: " + reason + "\n" + usage_lines + "(all options: labelcmd --help)\n");
}

TEST(Command, UsageTextIsExact) {
    input_file in;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-x", "1", "-u", "-y", "2"}, {"-u", "-x", "1"}, {"-x", "1", "-u", in.path}}) {
        const run_result u = run_labelcmd(args, in.bytes);
        EXPECT_EQ(u.err, usage_lines);
        EXPECT_EQ(u.status, 1);
        EXPECT_TRUE(u.out.empty());
    }
}

TEST(Command, NoOptionsGivesTheInputBackAsP6) {
    input_file in;
    EXPECT_TRUE(run_labelcmd({}, in.bytes).out == in.bytes);                   // standard input
    EXPECT_TRUE(run_labelcmd({in.path}).out == in.bytes);                      // a file
    EXPECT_TRUE(run_labelcmd({"-"}, in.bytes).out == in.bytes);                // "-" is standard input
    EXPECT_TRUE(run_labelcmd({"-x", "5", "-"}, in.bytes).out == in.bytes);     // "-" as the last name
    // A plain PGM comes back as binary PPM.
    const run_result r = run_labelcmd({}, "P2\n2 1\n255\n0 255\n");
    EXPECT_EQ(r.out, std::string("P6\n2 1\n255\n\0\0\0\xff\xff\xff", 17));
}

// Which argument is the input: the rule that the last argument is a file name
// unless the one before it is an option waiting for a value.
TEST(Command, InputChoice) {
    input_file in;
    const std::string label_at_10 = run_labelcmd({"-x", "10", "-text", "A", in.path}).out;
    ASSERT_FALSE(label_at_10.empty());

    struct row {
        std::vector<std::string> args;
        bool image_on_stdin;
        int status;
        std::string err_start;
    };
    const std::vector<row> rows = {
        {{"-u"}, true, 1, "labelcmd: -u: "},               // a lone argument is a file name
        {{"--help", in.path}, true, 1, "labelcmd: --help works only as the only argument\n"},
        {{"-x", "10", in.path}, false, 0, ""},             // value, then the file
        // stdin; the name is left over, and the message says why
        {{"-angle", "-30", in.path}, true, 1,
         "labelcmd: '" + in.path + "' was not taken as the image's file name, because the argument "
         "before it begins with '-' (so the image came from standard input); give the image with "
         "'<', or put an option whose value does not begin with '-' just before the name\n"},
        {{"-x", "-5", "-text"}, true, 1, "labelcmd: -text needs a value\n"},
        {{"-text", "-text"}, true, 0, ""},                 // the label reads "-text"
        {{"-", "-x"}, true, 1, "labelcmd: a lone '-' means standard input only as the last argument\n"},
        {{"-x", "3", "stray", in.path}, false, 1, "labelcmd: unexpected argument 'stray': "},
        {{in.path + ".missing"}, true, 1, "labelcmd: "},
    };
    for (const row& r : rows) {
        const run_result got = run_labelcmd(r.args, r.image_on_stdin ? in.bytes : "");
        std::string joined;
        for (const auto& a : r.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.err.rfind(r.err_start, 0), 0u) << got.err;
        if (r.status == 0)
            EXPECT_EQ(parse_p6(got.out).width, in.image.width);
        else
            EXPECT_TRUE(got.out.empty());
    }
    // "-text -text" draws the word "-text": something changed.
    EXPECT_NE(run_labelcmd({"-text", "-text"}, in.bytes).out, in.bytes);
}

// Each usage error names what was wrong; unknown options get the nearest
// keyword when they look like a typo of one.
TEST(Command, UsageErrorsSayWhatWasWrong) {
    input_file in;
    struct row {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<row> rows = {
        {{"-sise", "3", in.path}, "unknown option '-sise' (did you mean '-size'?)"},
        {{"--colr", "red", in.path}, "unknown option '--colr' (did you mean '-color'?)"},
        {{"-backgruond", "red", in.path}, "unknown option '-backgruond' (did you mean '-background'?)"},
        {{"-xx", "1", in.path}, "unknown option '-xx' (did you mean '-x'?)"},
        {{"-nosuch", "1", in.path}, "unknown option '-nosuch'"},
        {{"-z", "-y", "1"}, "unknown option '-z'"},  // one letter is near every other: no guess
        {{"--", in.path}, "unknown option '--'"},
        {{"-\x1b[2J", "1", in.path}, "unknown option '-\\x1b[2J'"},
        {{"-x", in.path}, "-x: '" + in.path + "' is not a number"},
        {{"-x", "abc", in.path}, "-x: 'abc' is not a number"},
        {{"-size", "big", in.path}, "-size: 'big' is not a number"},
        {{"-s", "", in.path}, "-size: '' is not a number"},
        {{"-angle", "+", in.path}, "-angle: '+' is not a number"},
        {{"-y", "-1", "-size"}, "-size needs a value"},
        {{"-x", "1", "leftover", in.path},
         "unexpected argument 'leftover': it is no option's value, and only the last argument names "
         "the image"},
        {{"--version", "-x", "1", in.path}, "--version works only as the only argument"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.front());
        expect_usage_error(run_labelcmd(r.args, in.bytes), r.reason);
    }
}

// The first hour's mistakes get the command line that works; every other
// case keeps its old message.
TEST(Command, MisplacedFilesGetTheRightOrder) {
    input_file in;
    const std::string out = temp_path(".png");
    struct row {
        std::vector<std::string> args;
        std::string stdin_bytes;
        std::string err;
    };
    const std::vector<row> rows = {
        {{in.path, "-text", "hi"}, "",
         "labelcmd: standard input is empty: the image is read from it because the last argument is not the "
         "image's file; give the options first and the file last: labelcmd -text hi " + in.path + "\n"},
        {{"-x", "5", in.path, "-text", "a b"}, "",
         "labelcmd: standard input is empty: the image is read from it because the last argument is not the "
         "image's file; give the options first and the file last: labelcmd -x 5 -text 'a b' " + in.path + "\n"},
        {{"-text", "it's", in.path, out}, "",
         "labelcmd: " + out + ": No such file or directory (the last argument is the image to read; to write "
         "the result there, use -output: labelcmd -text 'it'\\''s' -output " + out + " " + in.path + ")\n"},
        // Not those mistakes: the old messages.
        {{"-text", "hi", in.path, out + ".bmp"}, "", "labelcmd: " + out + ".bmp: No such file or directory\n"},
        {{"-file", in.path, out}, "", "labelcmd: " + out + ": No such file or directory\n"},
        {{in.path + ".gone", "-text", "hi"}, "", "labelcmd: standard input: empty input: no image\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.front());
        const run_result got = run_labelcmd(r.args, r.stdin_bytes);
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out.empty());
        EXPECT_EQ(got.err, r.err);
    }
    // With an image on standard input the order is the user's own: the file
    // is left over, as before.
    const run_result fed = run_labelcmd({in.path, "-text", "hi"}, in.bytes);
    EXPECT_EQ(fed.status, 1);
    EXPECT_EQ(fed.err.find("standard input is empty"), std::string::npos) << fed.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// A usage error after fonts have been opened ends the run with the usual
// report and nothing else: under the leak checker, fonts left behind by the
// exit would turn the status into its own and add a report.
TEST(Command, UsageErrorAfterFontsLeavesNothingBehind) {
    input_file in;
    if (run_labelcmd({"-font", "DejaVu Sans", "-text", "x", in.path}).status != 0)
        GTEST_SKIP() << "no outline fonts here";
    struct row {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<row> rows = {
        {{"-font", "DejaVu Sans", "-font", "DejaVu Serif", "-x", "abc"}, "-x: 'abc' is not a number"},
        {{"-font", "DejaVu Sans", "-font", "builtin", "-font", "DejaVu Sans", "-size", "ten"},
         "-size: 'ten' is not a number"},
        {{"-font", "DejaVu Serif", "-text", "a", "-font", "DejaVu Sans", "-bogus", "1"},
         "unknown option '-bogus'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        expect_usage_error(run_labelcmd(with(r.args, in.path)), r.reason);
    }
}

// Options other tools use for the same jobs are answered with ours, before any
// guess at a typo (-fill is no typo of -file); the hints never shadow an option.
TEST(Command, OtherToolsOptionsGetOurs) {
    input_file in;
    struct row {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<row> rows = {
        {{"-fill", "red", in.path}, "unknown option '-fill' (did you mean '-color'?)"},
        {{"--fill", "red", in.path}, "unknown option '--fill' (did you mean '-color'?)"},
        {{"-Fill", "red", in.path}, "unknown option '-Fill' (did you mean '-color'?)"},
        {{"-pointsize", "30", in.path}, "unknown option '-pointsize' (did you mean '-size'?)"},
        {{"-fontsize", "30", in.path}, "unknown option '-fontsize' (did you mean '-size'?)"},
        {{"-undercolor", "red", in.path}, "unknown option '-undercolor' (did you mean '-background'?)"},
        {{"-boxcolor", "red", in.path}, "unknown option '-boxcolor' (did you mean '-background'?)"},
        {{"-stroke", "red", in.path}, "unknown option '-stroke' (did you mean '-outline'?)"},
        {{"-strokewidth", "3", in.path}, "unknown option '-strokewidth' (did you mean '-weight'?)"},
        {{"-annotate", "+0+0", in.path}, "unknown option '-annotate' (did you mean '-text'?)"},
        {{"-draw", "text 0,0 'a'", in.path}, "unknown option '-draw' (did you mean '-text'?)"},
        {{"-rotate", "30", in.path}, "unknown option '-rotate' (did you mean '-angle'?)"},
        {{"-framerate", "30", in.path}, "unknown option '-framerate' (did you mean '-rate'?)"},
        {{"-h", "-x", "1", in.path}, "unknown option '-h' (for help: labelcmd --help)"},
        {{"-help", "-x", "1", in.path}, "unknown option '-help' (for help: labelcmd --help)"},
        // A typo of ours is still a typo of ours.
        {{"-fil", "x", in.path}, "-fil: no such file"},
        {{"-fille", "x", in.path}, "unknown option '-fille' (did you mean '-file'?)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.front());
        const run_result got = run_labelcmd(r.args, in.bytes);
        if (r.reason.find("no such file") != std::string::npos) {  // "-fil" is -file
            EXPECT_EQ(got.err.rfind("labelcmd: x: ", 0), 0u) << got.err;
            continue;
        }
        expect_usage_error(got, r.reason);
    }
    // These words are for habits only: an option of ours never gets a hint.
    for (const char* ours : {"-text", "-size", "-color", "-file", "-rate", "-angle", "-weight", "-outline"})
        EXPECT_EQ(run_labelcmd({ours, "1", in.path}).err.find("did you mean"), std::string::npos) << ours;
}

// A lone -h, -help or --h is a file name; with no such file, where help is.
TEST(Command, LoneHelpLikeNamesPointToHelp) {
    for (const char* name : {"-h", "-help", "--h", "-?"}) {
        const run_result r = run_labelcmd({name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("labelcmd: ") + name +
                             ": No such file or directory (for help: labelcmd --help)\n");
    }
    // Any other missing file gets no such hint; a file named -h is read.
    EXPECT_EQ(run_labelcmd({"-x"}).err, "labelcmd: -x: No such file or directory\n");
    input_file in;
    const std::string dir = in.path.substr(0, in.path.rfind('/'));
    const run_result r = run_program("/bin/sh", {"-c", "cd \"$1\" && cp \"$2\" ./-h && \"$3\" -h; s=$?; rm -f ./-h; exit $s",
                                                 "sh", dir, in.path, LABELCMD_BINARY});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == in.bytes);
}

// A file name too long for a message keeps its start and end, so the reason
// still shows.
TEST(Command, LongFileNamesAreShortenedInTheMiddle) {
    const std::string name = "/tmp/" + std::string(300, 'd') + "/end-of-name.ppm";
    const run_result r = run_labelcmd({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: /tmp/ddddddddddddddddddd..." + std::string(21, 'd') +
                         "/end-of-name.ppm: File name too long\n");
    const run_result file = run_labelcmd({"-file", "/tmp/" + std::string(100, 'f') + ".txt", "-"}, "P3 1 1 1 0 0 0");
    EXPECT_EQ(file.err, "labelcmd: /tmp/fffffffffffffffffff..." + std::string(33, 'f') +
                            ".txt: No such file or directory\n");
}

// --help alone: the usage, a line for every option, a pointer to the manual, on
// standard output with status 0; a failed write of it is an error.
TEST(Command, HelpListsEveryOption) {
    const run_result r = run_labelcmd({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out.rfind(usage_lines, 0), 0u) << r.out;
    for (const char* option : {"-angle <", "-background <", "-color <", "-colour <", "-file <", "-size <",
                               "-text <", "-u ", "-x <", "-y <", "--help", "--version"})
        EXPECT_NE(r.out.find("\n  " + std::string(option)), std::string::npos) << option;
    EXPECT_NE(r.out.find("man labelcmd"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);

    const run_result full = run_program("/bin/sh", {"-c", std::string(LABELCMD_BINARY) + " --help > /dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "labelcmd: write error: No space left on device\n");
}

// The slave side of a new pseudo-terminal: a standard input that is a terminal.
struct terminal {
    int master = -1;
    std::string slave;
    terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~terminal() {
        if (master >= 0)
            close(master);
    }
};

// With a terminal on standard input, a run that would read its image from there
// stops at once and says why no file name was taken; a named file still works.
TEST(Command, RefusesATerminalAsTheImagesInput) {
    terminal tty;
    if (tty.slave.empty())
        GTEST_SKIP() << "no pseudo-terminal here";
    input_file in;
    const std::string rule_broken =
        "labelcmd: the image would come from standard input, which is a terminal: '" + in.path +
        "' is not taken as its file name because the argument before it begins with '-'; give the "
        "image with '< " + in.path + "', or put an option whose value does not begin with '-' just "
        "before the name\n";
    const std::string no_name =
        "labelcmd: the image would come from standard input, which is a terminal; name the image "
        "file as the last argument, or give it with '<' or through a pipe\n";
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<row> rows = {
        {{}, no_name},
        {{"-"}, no_name},
        {{"-x", "4", "-"}, no_name},
        {{"-angle", "-30", in.path}, rule_broken},
        {{"-x", "-5", "-text"}, no_name},
        // The last argument was the label: no file "hi" to suggest.
        {{"-text", "hi"},
         "labelcmd: the image would come from standard input, which is a terminal ('hi' is the value "
         "of -text); give the image with '< in.ppm', or name its file as the last argument\n"},
        {{"-x", "3", "-t", "hi"},
         "labelcmd: the image would come from standard input, which is a terminal ('hi' is the value "
         "of -text); give the image with '< in.ppm', or name its file as the last argument\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "no arguments" : r.args.back());
        const run_result got = run_program(LABELCMD_BINARY, r.args, "", tty.slave.c_str());
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out.empty());
        EXPECT_EQ(got.err, r.err);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{in.path}, {"-x", "10", "-text", "hi", in.path}, {"--help"}}) {
        const run_result got = run_program(LABELCMD_BINARY, args, "", tty.slave.c_str());
        EXPECT_EQ(got.status, 0) << got.err;
    }
}

// Options act left to right; abbreviations and "--" name the same options.
TEST(Command, OptionSpellingsAndOrder) {
    input_file in;
    const std::string reference =
        run_labelcmd({"-size", "20", "-color", "red", "-text", "Hi", in.path}).out;
    ASSERT_NE(reference, in.bytes);
    const std::vector<std::vector<std::string>> same = {
        {"-s", "20", "-c", "red", "-t", "Hi"},
        {"--size", "20", "-colour", "red", "--text", "Hi"},
        {"-size", " +20px", "-co", "red", "-te", "Hi"},           // what "%d" accepts
        {"-size", "20", "-color", "red", "-text", "Hi", "-size", "10", "-color", "black"},
    };
    for (const auto& args : same)
        EXPECT_TRUE(run_labelcmd(with(args, in.path)).out == reference) << args[0] << " " << args[1];
    EXPECT_NE(run_labelcmd({"-size", "10", "-color", "red", "-text", "Hi", in.path}).out, reference);
}

TEST(Command, BackgroundTransparentAndColours) {
    input_file in;
    const std::string plain = run_labelcmd({"-text", "Hi", in.path}).out;
    const std::string boxed = run_labelcmd({"-background", "red", "-text", "Hi", in.path}).out;
    EXPECT_NE(plain, boxed);
    EXPECT_TRUE(run_labelcmd({"-background", "red", "-background", "transparent", "-text", "Hi",
                              in.path}).out == plain);
    EXPECT_TRUE(run_labelcmd({"-background", "red", "-background", "none", "-text", "Hi", in.path}).out ==
                plain);
    // Only those exact words mean no box: any other spelling is a colour spec,
    // which names no colour, and the failure suggests the word.
    for (const char* other : {"Transparent", "TRANSPARENT", " transparent", "transparent ", "None"}) {
        for (const char* keyword : {"-background", "-outline"}) {
            const run_result r = run_labelcmd({keyword, other, "-text", "Hi", in.path});
            EXPECT_EQ(r.status, 1) << keyword << " '" << other << "'";
            EXPECT_TRUE(r.out.empty());
            EXPECT_EQ(r.err, std::string("labelcmd: unknown colour '") + other + "' (did you mean '" +
                                 (other[0] == 'N' ? "none" : "transparent") + "'?)\n");
        }
    }
    // A CSS name X11 lacks is a colour too.
    EXPECT_NE(run_labelcmd({"-background", "teal", "-text", "Hi", in.path}).out, plain);
    // Near misses of "transparent" are suggested where it means something.
    const run_result r = run_labelcmd({"-background", "transparnt", "-text", "Hi", in.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "labelcmd: unknown colour 'transparnt' (did you mean 'transparent'?)\n");
    EXPECT_EQ(run_labelcmd({"-color", "transparent", in.path}).err,
              "labelcmd: unknown colour 'transparent'\n");
    // A bad colour after the last label still ends the run.
    EXPECT_EQ(run_labelcmd({"-text", "Hi", "-color", "nosuchcolour", in.path}).status, 1);
}

// Default y is half the height, rounded down; default x is 0.
TEST(Command, DefaultPen) {
    for (int height : {1, 5, 120}) {
        input_file in(60, height);
        EXPECT_TRUE(run_labelcmd({"-text", "W", in.path}).out ==
                    run_labelcmd({"-x", "0", "-y", std::to_string(height / 2), "-text", "W", in.path})
                        .out)
            << height;
    }
}

// An empty label only moves the pen: a label after it lands where the advanced
// pen is, whatever the font looks like.
TEST(Command, LineAdvance) {
    struct row {
        int angle, size, dx, dy;
    };
    const std::vector<row> rows = {
        {0, 12, 0, 20},   {0, 10, 0, 17},    {0, 8, 0, 13},     {0, 2, 0, 3},
        {0, 20, 0, 34},   {90, 12, 21, 0},   {180, 12, 0, -21}, {270, 12, -20, 0},
        {-90, 12, -20, 0}, {45, 12, 15, 14}, {30, 12, 11, 17},  {150, 12, 10, -18},
        {120, 12, 18, -10}, {300, 12, -17, 10}, {-60, 12, -17, 10}, {0, 0, 0, 0},
    };
    input_file in(300, 300);
    for (const row& r : rows) {
        SCOPED_TRACE("angle " + std::to_string(r.angle) + " size " + std::to_string(r.size));
        const std::string a = std::to_string(r.angle), s = std::to_string(r.size);
        const std::string stacked =
            run_labelcmd({"-x", "150", "-y", "150", "-angle", a, "-size", s, "-background", "red",
                          "-text", "", "-text", "Mg", in.path})
                .out;
        const std::string placed =
            run_labelcmd({"-x", std::to_string(150 + r.dx), "-y", std::to_string(150 + r.dy),
                          "-angle", a, "-size", s, "-background", "red", "-text", "Mg", in.path})
                .out;
        ASSERT_FALSE(stacked.empty());
        EXPECT_TRUE(stacked == placed);
    }
}

// The pixels the box filled: where the background colour stands when the text
// is drawn in that colour too.
std::vector<std::pair<int, int>> box_pixels(const std::vector<std::string>& args,
                                            const input_file& in) {
    const test_image out = parse_p6(run_labelcmd(with(args, in.path)).out);
    std::vector<std::pair<int, int>> filled;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (out.at(x, y) == red)
                filled.emplace_back(x, y);
    return filled;
}

// A quarter turn moves the box's pixels exactly: the box at 90, 180 and 270
// degrees is the box at 0 degrees turned about the pen, pixel for pixel.
TEST(Command, QuarterTurnedBoxIsTheUprightBoxTurned) {
    input_file in(300, 300);
    const int px = 150, py = 150;
    const auto box_at = [&](int angle) {
        return box_pixels({"-x", std::to_string(px), "-y", std::to_string(py), "-angle", std::to_string(angle),
                           "-size", "16", "-background", "red", "-color", "red", "-text", "Box"},
                          in);
    };
    const auto upright = box_at(0);
    ASSERT_FALSE(upright.empty());
    // Counter-clockwise as seen, y down: (u, v) from the pen goes to (v, -u).
    for (int angle : {90, 180, 270, -90}) {
        SCOPED_TRACE(angle);
        std::vector<std::pair<int, int>> expected;
        for (const auto& [x, y] : upright) {
            int u = x - px, v = y - py;
            for (int turns = ((angle / 90) % 4 + 4) % 4; turns > 0; --turns)
                std::tie(u, v) = std::make_pair(v, -u);
            expected.emplace_back(px + u, py + v);
        }
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        EXPECT_TRUE(box_at(angle) == expected);
    }
}

// At any angle the box is the measured box turned with the text: every pixel
// well inside the turned rectangle is filled, and nothing well outside it is.
// The rectangle comes from the text's frame, not from the corner formulas.
TEST(Command, TurnedBoxFollowsTheTextsFrame) {
    input_file in(300, 300);
    const int px = 150, py = 150;
    int l, t, r, b;
    ppmd_text_box(16, 0, "Box", &l, &t, &r, &b);
    for (int angle : {30, 45, 120, 150, 200, -60, 333}) {
        SCOPED_TRACE(angle);
        const auto filled = box_pixels({"-x", std::to_string(px), "-y", std::to_string(py), "-angle",
                                        std::to_string(angle), "-size", "16", "-background", "red",
                                        "-color", "red", "-text", "Box"},
                                       in);
        std::vector<bool> is_filled(300 * 300);
        for (const auto& [x, y] : filled)
            is_filled[static_cast<std::size_t>(y) * 300 + x] = true;
        const double th = angle * std::numbers::pi / 180.0, s = std::sin(th), c = std::cos(th);
        constexpr double slack = 2.0;  // the corners' rounding, twice over, and the edges' pixels
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                // The pixel in the text's frame: u along the baseline, v down.
                const double dx = x - px, dy = y - py;
                const double u = dx * c - dy * s, v = dx * s + dy * c;
                const bool inside = u >= l + slack && u <= r - slack && v >= t + slack && v <= b - slack;
                const bool outside = u < l - slack || u > r + slack || v < t - slack || v > b + slack;
                if (inside) {
                    EXPECT_TRUE(is_filled[static_cast<std::size_t>(y) * 300 + x]) << x << "," << y;
                }
                if (outside) {
                    EXPECT_FALSE(is_filled[static_cast<std::size_t>(y) * 300 + x]) << x << "," << y;
                }
            }
    }
}

// rnd(v) = v + 0.5 truncated toward zero, and the box's corners from the text's
// measured box, written out here from the label geometry: bottom-left first,
// the other three from its rounded coordinates.
int rnd(double v) { return static_cast<int>(std::trunc(v + 0.5)); }

std::array<std::pair<int, int>, 4> box_corners(int x, int y, int size, int angle, const char* text) {
    int L, T, R, B;
    ppmd_text_box(size, 0, text, &L, &T, &R, &B);
    const double W = R, H = B - T;
    const double th = angle * 3.141592653589793 / 180.0, s = std::sin(th), c = std::cos(th);
    const int x1 = rnd((L * c + x) + B * s), y1 = rnd((B * c + y) - L * s);
    return {{{x1, y1},
             {rnd(x1 - s * H), rnd(y1 - c * H)},
             {rnd((c * W + x1) - s * H), rnd(y1 - (c * H + s * W))},
             {rnd(c * W + x1), rnd(y1 - s * W)}}};
}

// With only the plain options, a label is the one-pixel text over the box of
// the corner formulas, at every size and angle: the same image as with
// "-weight 1", and the same as tracing those corners into a fill and drawing
// the text with the library's defaults.
TEST(Command, PlainOptionsDrawTheOnePixelTextOverTheCornerBox) {
    constexpr int W = 300, H = 300, px = 110, py = 190;
    const pixel white{255, 255, 255};
    input_file in(W, H);
    const char* text = "Hg 4,";
    for (int size : {12, 17, 24, 40, 75, 150, 400})
        for (int angle : {0, 30, 90, 200}) {
            SCOPED_TRACE("size " + std::to_string(size) + " angle " + std::to_string(angle));
            const std::vector<std::string> place = {"-x", std::to_string(px), "-y", std::to_string(py),
                                                    "-size", std::to_string(size), "-angle",
                                                    std::to_string(angle), "-background", "red"};
            const run_result plain = run_labelcmd(with(with(with(place, "-text"), text), in.path));
            ASSERT_EQ(plain.status, 0) << plain.err;
            std::vector<std::string> thin = {"-weight", "1"};
            thin.insert(thin.end(), place.begin(), place.end());
            EXPECT_TRUE(run_labelcmd(with(with(with(thin, "-text"), text), in.path)).out == plain.out);

            test_image want = make_image(W, H, grey);
            std::vector<pixel*> rows(H);
            for (int row = 0; row < H; ++row)
                rows[row] = &want.at(0, row);
            const auto p = box_corners(px, py, size, angle, text);
            ppmd_fill_object* fill = ppmd_fill_init();
            for (int k = 0; k < 4; ++k)
                ppmd_line(rows.data(), W, H, 255, p[k].first, p[k].second, p[(k + 1) % 4].first,
                          p[(k + 1) % 4].second, ppmd_fill_drawproc, fill);
            ppmd_fill(rows.data(), W, H, 255, fill, nullptr, &red);
            ppmd_fill_destroy(fill);
            ppmd_text(rows.data(), W, H, 255, px, py, size, angle, text, nullptr, &white);
            EXPECT_TRUE(parse_p6(plain.out) == want);
        }
}

// Settings at both ends of the 32-bit range are drawn or clipped, never crash.
TEST(Command, ExtremeValuesStayDefined) {
    input_file in(64, 64);
    for (const char* v : {"2147483647", "-2147483648", "99999999999999999999", "-99999999999"}) {
        const run_result r = run_labelcmd({"-x", v, "-y", v, "-size", v, "-angle", v, "-background",
                                           "red", "-text", "Hello", "-text", "again", in.path});
        EXPECT_EQ(r.status, 0) << v << r.err;
        EXPECT_EQ(parse_p6(r.out).width, 64);
    }
}

// "-output png:-" and its kin: the bytes a file of that ending gets, on
// standard output, one image after another for a stream.
TEST(Command, CodedFormatsGoToStandardOutput) {
    input_file in(60, 30);
    for (const char* ending : {"png", "jpg", "jpeg", "webp", "ppm", "PNG"}) {
        SCOPED_TRACE(ending);
        const std::string file = temp_path(std::string(".") + ending);
        ASSERT_EQ(run_labelcmd({"-text", "Hi", "-output", file, in.path}).status, 0);
        const std::string want = read_file(file);
        std::remove(file.c_str());
        const run_result r = run_labelcmd({"-text", "Hi", "-output", std::string(ending) + ":-", in.path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == want) << r.out.size() << " bytes against " << want.size();
        const run_result stream =
            run_labelcmd({"-images", "all", "-text", "Hi", "-output", std::string(ending) + ":-", "-"}, in.bytes + in.bytes);
        EXPECT_EQ(stream.status, 0) << stream.err;
        EXPECT_TRUE(stream.out == want + want);
    }
    const run_result bad = run_labelcmd({"-output", "bmp:-", in.path});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("labelcmd: -output: bmp:-: unknown image format for standard output (use png:-, jpg:-, "
                            "jpeg:-, webp:-, gif:-, ppm:- or pnm:-)\n", 0), 0u) << bad.err;
    // Still an image: not to a terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const run_result tty = run_labelcmd_to({"-output", "png:-", in.path}, ptsname(master));
    close(master);
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, "labelcmd: standard output is a terminal; redirect it to a file or a pipe\n");
}

// "labelcmd ... > out.jpg" gets a PPM image, as always, and one line saying so.
TEST(Command, ACodedNameOnStandardOutputIsPointedOut) {
    input_file in(20, 10);
    struct row {
        std::string ending;
        std::vector<std::string> args;
        bool warned;
    };
    const std::vector<row> rows = {
        {".jpg", {}, true},  {".WebP", {}, true}, {".png", {}, true},
        {".ppm", {}, false}, {".txt", {}, false},
        {".png", {"-output", "png:-"}, false},  // the format the name says
        {".jpg", {"-measure", "on", "-text", "A"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.ending);
        const std::string out = temp_path(r.ending);
        write_file(out, "");
        std::vector<std::string> args = r.args;
        args.push_back(in.path);
        const run_result got = run_labelcmd_to(args, out.c_str());
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, r.warned ? "labelcmd: standard output is " + out +
                                          ", but what is written there is a PPM image; to write the format its "
                                          "name says, use -output " + out + "\n"
                                    : "");
        if (r.args.empty()) {
            EXPECT_TRUE(read_file(out) == in.bytes);
        }
        std::remove(out.c_str());
    }
}

TEST(Command, FailedWriteIsAnError) {
    input_file in;
    const run_result r = run_program("/bin/sh", {"-c", std::string(LABELCMD_BINARY) + " " + in.path +
                                                           " > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("labelcmd: ", 0), 0u) << r.err;
}

}  // namespace
