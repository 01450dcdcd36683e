// Labels from a text file through the built binary: a file must draw exactly
// what the same labels given as -text options draw.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct files {
    std::string image_path = temp_path(".ppm");
    std::string labels_path = temp_path(".txt");
    std::string image_bytes;
    files() {
        image_bytes = to_p6(make_image(240, 240, pixel{20, 40, 60}));
        write_file(image_path, image_bytes);
    }
    ~files() {
        std::remove(image_path.c_str());
        std::remove(labels_path.c_str());
    }
};

// Settings that make every label and every line step visible.
const std::vector<std::string> setup = {"-x", "20", "-y", "30", "-size", "9", "-angle", "-20",
                                        "-background", "red"};

std::string run_with(const files& f, std::vector<std::string> tail) {
    std::vector<std::string> args = setup;
    args.insert(args.end(), tail.begin(), tail.end());
    args.push_back(f.image_path);
    const run_result r = run_labelcmd(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::vector<std::string> as_text_options(const std::vector<std::string>& labels) {
    std::vector<std::string> args;
    for (const auto& l : labels) {
        args.push_back("-text");
        args.push_back(l);
    }
    return args;
}

TEST(LabelFile, EqualsTheSameLabelsAsTextOptions) {
    const std::string a511(511, 'a');
    const std::string b600 = std::string(511, 'b') + std::string(89, 'c');
    struct row {
        const char* name;
        std::string contents;
        std::vector<std::string> labels;
    };
    const std::vector<row> rows = {
        {"plain lines", "one\ntwo\n", {"one", "two"}},
        {"CRLF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"trailing controls go, spaces stay", "tab \t\x01\x1f\nsp  \n", {"tab ", "sp  "}},
        {"DEL and high bytes at the end stay", "del\x7f\ncaf\xe9\n", {"del\x7f", "caf\xe9"}},
        {"empty line is a blank line", "a\n\nb\n", {"a", "", "b"}},
        {"only controls is a blank line", "a\n\t\r\nb\n", {"a", "", "b"}},
        {"last line without a line end", "a\nlast\t", {"a", "last"}},
        {"600 bytes is two labels", b600 + "\nz\n", {b600.substr(0, 511), b600.substr(511), "z"}},
        {"511 bytes and a line feed", a511 + "\nz\n", {a511, "", "z"}},
        {"510 bytes and CRLF", a511.substr(1) + "\r\nz\n", {a511.substr(1), "", "z"}},
        {"a zero byte ends the label", std::string("ab\0cd\nz\n", 8), {"ab", "z"}},
        {"a leading zero byte is empty", std::string("\0cd\nz\n", 6), {"", "z"}},
        {"UTF-8 lines", "Gr\xc3\xb6\xc3\x9f" "e \xc5\x81\xc3\xb3" "d\xc5\xba\n", {"Größe Łódź"}},
        // Each piece decodes on its own: the cut é is the Latin-1 Ã, then ©.
        {"a piece boundary splits a character", a511.substr(1) + "\xc3\xa9\n",
         {a511.substr(1) + "Ã", "©"}},
    };
    files f;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(f.labels_path, r.contents);
        // A label after the file continues the stack.
        std::vector<std::string> expected = as_text_options(r.labels);
        expected.insert(expected.end(), {"-text", "after"});
        const std::string got = run_with(f, {"-file", f.labels_path, "-text", "after"});
        EXPECT_TRUE(got == run_with(f, expected));
        EXPECT_NE(got, f.image_bytes);
    }
}

TEST(LabelFile, EmptyFileLeavesThePen) {
    files f;
    write_file(f.labels_path, "");
    const std::string expected = run_with(f, {"-text", "X"});
    EXPECT_TRUE(run_with(f, {"-file", f.labels_path, "-text", "X"}) == expected);
    // The abbreviation: "-f" is -file (fifth in order, before -size).
    EXPECT_TRUE(run_with(f, {"-f", f.labels_path, "-text", "X"}) == expected);
}

TEST(LabelFile, StandardInputWhenTheImageCameFromAFile) {
    files f;
    // The option before the file name must not start with "-", or the image
    // would be taken from standard input.
    const run_result r =
        run_labelcmd({"-size", "9", "-file", "-", "-x", "0", f.image_path}, "one\ntwo\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out ==
                run_labelcmd({"-size", "9", "-text", "one", "-text", "two", f.image_path}).out);

    // When standard input carried the image it cannot carry labels too.
    const run_result again = run_labelcmd({"-file", "-"}, f.image_bytes);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.out.empty());
    EXPECT_EQ(again.err.rfind("labelcmd: -: ", 0), 0u) << again.err;
}

TEST(LabelFile, UnreadableFileEndsTheRun) {
    files f;
    for (const std::string& name : {f.labels_path + ".missing", std::string("/")}) {
        const run_result r = run_labelcmd({"-text", "before", "-file", name, f.image_path});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("labelcmd: " + name + ": ", 0), 0u) << r.err;
    }
}

}  // namespace
