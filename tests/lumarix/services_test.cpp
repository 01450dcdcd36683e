// The library's general services: keyword matching, the usage report, opening
// streams, start-up (--version, the terminal guard) and the one failure path
// with its default and redirected handlers.

#include <fcntl.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override { pm_init("/usr/local/bin/labelcmd"); }
    void TearDown() override { pm_set_exit_handler(nullptr); }
};

// Runs action with throwing_failures in effect, so a failure arrives here as a pm_failure
// exception and is returned. If action returns normally, the test is marked failed and an empty
// pm_failure comes back, so the caller's checks fail as well.
pm_failure failure_of(void (*action)()) {
    throwing_failures guard;
    try {
        action();
    } catch (const pm_failure& f) {
        return f;
    }
    ADD_FAILURE() << "no failure";
    return {};
}

// The rows pin down the matching rules. minchars counts the characters after the dash: "-te" has
// two and fails with 3, while "-tex" has three and passes. One extra leading dash is accepted
// ("--t"), but not two ("---text"). Matching is case-sensitive, and an argument longer than the
// keyword ("-colors") fails.
TEST_F(ServicesTest, KeywordsMatchByPrefix) {
    struct keycase {
        const char* arg;
        const char* keyword;
        int minchars;
        int matches;
    };
    const keycase cases[] = {
        {"-x", "-x", 1, 1},         {"-col", "-color", 1, 1},    {"-color", "-color", 1, 1},
        {"-colors", "-color", 1, 0}, {"--text", "-text", 1, 1},   {"--t", "-text", 1, 1},
        {"-T", "-text", 1, 0},      {"-Text", "-text", 1, 0},    {"-", "-text", 1, 0},
        {"--", "-text", 1, 0},      {"---text", "-text", 1, 0},  {"text", "-text", 1, 0},
        {"-te", "-text", 3, 0},     {"-tex", "-text", 3, 1},     {"--tex", "-text", 3, 1},
        {"-e", "-text", 1, 0},      {"-size", "-x", 1, 0},
    };
    // Compared as booleans, because a match is only required to be nonzero.
    for (const keycase& c : cases)
        EXPECT_EQ(pm_keymatch(c.arg, c.keyword, c.minchars) != 0, c.matches != 0)
            << c.arg << " against " << c.keyword << " with at least " << c.minchars;
}

// Text from users for messages: control characters and bad bytes escaped,
// well-formed UTF-8 kept, and text past the room kept at both ends around
// "...", never cutting a character or an escape.
TEST_F(ServicesTest, ShowsTextPrintableAndShortened) {
    struct shown_case {
        std::string text;
        std::size_t room;
        const char* shown;
    };
    // Twenty two-byte characters make 40 bytes. In 16 bytes of room the result keeps 2 at the
    // front, "...", and 4 at the back: 4 + 3 + 8 = 15 bytes, plus the terminator.
    std::string accents;
    for (int i = 0; i < 20; ++i)
        accents += "\u00e9";
    const shown_case cases[] = {
        {"plain", 16, "plain"},
        {"", 4, ""},
        {std::string("a\0b\x1b[2J", 7), 32, "a\\x00b\\x1b[2J"},
        {"tab\there\r\nend\x7f", 32, "tab\\there\\r\\nend\\x7f"},
        {"caf\u00e9 \u2192 \u65e5\u672c", 32, "caf\u00e9 \u2192 \u65e5\u672c"},
        // C1 controls (CSI), stray and overlong bytes, a cut sequence: escaped.
        {"\u009b2J \x80 \xc0\xaf \xe2\x82", 64, "\\xc2\\x9b2J \\x80 \\xc0\\xaf \\xe2\\x82"},
        {"exactly fifteen", 16, "exactly fifteen"},
        {"sixteen letters!", 16, "sixt...letters!"},
        {std::string("a\0b\x1b[2J\x7f\xff", 9), 16, "a...[2J\\x7f\\xff"},
        {accents, 16, "\u00e9\u00e9...\u00e9\u00e9\u00e9\u00e9"},
        {std::string(20, '\x1b'), 16, "\\x1b...\\x1b\\x1b"},
        {std::string(50, '\x80'), 16, "\\x80...\\x80\\x80"},
        {std::string(100000, 'x'), 8, "x...xxx"},
        {"abcd", 4, "..."},
    };
    for (const shown_case& c : cases) {
        // Filled with '#' rather than zeros, so the string read back ends only where pm_printable
        // writes a terminator.
        std::string out(c.room, '#');
        // room counts the terminator. "exactly fifteen" (15 bytes) fits in 16, "sixteen letters!"
        // does not. "abcd" in 4 leaves room for just "...".
        EXPECT_EQ(std::string(pm_printable(out.data(), c.room, c.text.data(), c.text.size())), c.shown)
            << c.text.substr(0, 40);
    }
    // Any bytes: the result fits, holds no control character, and is the text
    // itself when that is all printable and fits.
    unsigned state = 12345;
    // Texts of 0 to 96 bytes from a fixed linear congruential sequence. Every third text is
    // lowercase letters only; the rest are arbitrary bytes. Room runs from 4 to 73.
    for (int n = 0; n < 2000; ++n) {
        std::string text(n % 97, '\0');
        for (char& ch : text) {
            state = state * 1103515245u + 12345u;
            ch = static_cast<char>(n % 3 == 0 ? 'a' + (state >> 16) % 26 : (state >> 16) & 0xFF);
        }
        const std::size_t room = 4 + n % 70;
        std::string out(room, '#');
        const std::string got = pm_printable(out.data(), room, text.data(), text.size());
        // Strictly less than room, since the terminator takes one byte.
        EXPECT_LT(got.size(), room);
        for (const char ch : got)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 32 || ch == 127) << n;
        // Only the all-letter texts that fit with their terminator must come back unchanged.
        if (n % 3 == 0 && text.size() < room) {
            EXPECT_EQ(got, text);
        }
    }
}

// Suggestions: the nearest word within a typo's distance, ties to the first.
TEST_F(ServicesTest, SuggestsTheNearestWord) {
    // Order matters for ties. "coluor" is one deletion from "color" and one transposition from
    // "colour", so the earlier "color" wins. Likewise "z" is one substitution from both "x" and
    // "y", and "x" wins.
    const char* const words[] = {"angle", "background", "color", "colour", "size", "text", "x", "y"};
    struct near_case {
        const char* word;
        const char* nearest;  // null: none close enough
    };
    const near_case cases[] = {
        {"sise", "size"},         {"szie", "size"},   {"colr", "color"},  {"coluor", "color"}, {"colouur", "colour"},
        {"backgrond", "background"}, {"bakcgruond", "background"}, {"angel", "angle"},
        {"z", "x"},               {"size", "size"},   {"zzzz", nullptr},  {"", nullptr},
        {"textures", nullptr},    {"backgroundcolour", nullptr},
    };
    for (const near_case& c : cases) {
        const char* got = pm_nearest_word(c.word, words, std::size(words));
        EXPECT_EQ(std::string(got ? got : "(none)"), std::string(c.nearest ? c.nearest : "(none)")) << c.word;
    }
    // A very long word, or an empty list of words (the next line), yields no suggestion rather
    // than a search.
    EXPECT_EQ(pm_nearest_word(std::string(100000, 'a').c_str(), words, std::size(words)), nullptr);
    EXPECT_EQ(pm_nearest_word("size", words, 0), nullptr);
}

TEST_F(ServicesTest, UsageErrorsSayWhyThenShowTheUsage) {
    // The reason comes first, after the program name, then the usage line built from the given
    // option text. The status is 1.
    const pm_failure f = failure_of([] { pm_usage_error("[-x <x>]\n", "unknown option '%s'", "-q"); });
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, "labelcmd: unknown option '-q'\nusage: labelcmd [-x <x>]\n");
}

TEST_F(ServicesTest, FailuresGoThroughOneRedirectableHandler) {
    pm_failure f = failure_of([] { pm_error("bad %s %d", "thing", 7); });
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, "labelcmd: bad thing 7\n");

    f = failure_of([] { pm_usage("[-x <x>]\n"); });
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, "usage: labelcmd [-x <x>]\n");

    // pm_exit passes its status and text through unchanged, with no program-name prefix.
    f = failure_of([] { pm_exit(3, "three\n"); });
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.text, "three\n");

    // A very long message is cut, not overrun.
    f = failure_of([] { pm_error("%s", std::string(5000, 'x').c_str()); });
    EXPECT_EQ(f.status, 1);
    EXPECT_LT(f.text.size(), 1100u);
    EXPECT_EQ(f.text.rfind("labelcmd: xxx", 0), 0u);
}

TEST_F(ServicesTest, TheDefaultHandlerPrintsAndExits) {
    // The threadsafe style re-runs the test binary for each death test instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The anchored pattern also requires that nothing else reaches standard error.
    EXPECT_EXIT(pm_error("bad %s", "thing"), ::testing::ExitedWithCode(1), "^labelcmd: bad thing\n$");
    EXPECT_EXIT(pm_usage("[-u]\n"), ::testing::ExitedWithCode(1), "^usage: labelcmd \\[-u\\]\n$");
    // A handler that returns does not resume the caller: the run still ends.
    EXPECT_EXIT(
        {
            pm_set_exit_handler([](int, const char*) {});
            pm_exit(4, "");
        },
        ::testing::ExitedWithCode(4), "");
    // Clearing the handler restores the default.
    EXPECT_EXIT(
        {
            pm_set_exit_handler(pm_throwing_handler);
            pm_set_exit_handler(nullptr);
            pm_error("back");
        },
        ::testing::ExitedWithCode(1), "^labelcmd: back\n$");
}

TEST_F(ServicesTest, OpensFilesAndRefusesWhatCannotBeRead) {
    // "-" yields the stdin stream itself, not a new stream.
    EXPECT_EQ(pm_openr("-"), stdin);

    FILE* file = pm_openr(FIXTURE_DIR "/src-colour.ppm");
    ASSERT_NE(file, nullptr);
    // Three zeroed bytes, so the two bytes read form a terminated string for EXPECT_STREQ.
    char magic[3] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, file), 2u);
    EXPECT_STREQ(magic, "P6");
    pm_close(file);

    // A failed open is reported as program name, path, then the system's error text.
    pm_failure f = failure_of([] { pm_openr("no-such-dir/missing.ppm"); });
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, "labelcmd: no-such-dir/missing.ppm: No such file or directory\n");

    // A directory is refused when opened, not on the first read.
    f = failure_of([] { pm_openr(FIXTURE_DIR); });
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, std::string("labelcmd: ") + FIXTURE_DIR + ": Is a directory\n");
}

TEST_F(ServicesTest, TheCommandReportsStreamsItCannotUse) {
    // The built command runs as its own process, with its status and both output streams captured.
    run_result r = run_labelcmd({"no-such-file.ppm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "labelcmd: no-such-file.ppm: No such file or directory\n");

    r = run_labelcmd({FIXTURE_DIR});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("labelcmd: ") + FIXTURE_DIR + ": Is a directory\n");

    // Standard input carried the image and was closed: it cannot be read again.
    r = run_labelcmd({"-file", "-"}, read_file(FIXTURE_DIR "/src-colour.ppm"));
    // Empty output: the command fails before writing any image.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "labelcmd: -: standard input has already been read and closed\n");
}

TEST_F(ServicesTest, VersionPrintsAndExitsZero) {
    const run_result r = run_labelcmd({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Only the form is fixed: the name, a space, at least one digit somewhere, and a final
    // newline.
    EXPECT_EQ(r.out.rfind("labelcmd ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
}

TEST_F(ServicesTest, RefusesToWriteAnImageToATerminal) {
    // A pseudo-terminal pair. grantpt and unlockpt must succeed before the path from ptsname can
    // be opened. O_NOCTTY keeps the master from becoming the test's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    // The shell gets the binary as $0 and the terminal path as $1, then execs the command with
    // standard output on the terminal. A valid image goes to standard input, so the terminal check
    // alone can fail the run.
    const run_result r = run_program("/bin/sh", {"-c", "exec \"$0\" > \"$1\"", LABELCMD_BINARY, terminal},
                                     read_file(FIXTURE_DIR "/src-colour.ppm"));
    // Closed only after run_program has returned and the command has finished with the terminal.
    close(master);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: standard output is a terminal; redirect it to a file or a pipe\n");
}

}  // namespace
