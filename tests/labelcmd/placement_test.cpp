// Placement: boxes anchored to the image's edges and corners, in the library
// and in the command; sizes and offsets as shares of the image; blocks of
// lines; and the measurements, held against what is drawn.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lumarix.h"
#include "run.h"
#include "testutil.h"

namespace {

const pixel grey{30, 60, 90};

// An upright rectangle of pixels, edges inclusive; empty when right < left.
struct rect {
    long long left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const rect&) const = default;
    long long width() const { return right - left + 1; }
    long long height() const { return bottom - top + 1; }
};

std::ostream& operator<<(std::ostream& os, const rect& r) {
    return os << "[" << r.left << "," << r.top << " .. " << r.right << "," << r.bottom << "]";
}

rect intersect(const rect& a, const rect& b) {
    rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left || r.bottom < r.top)
        return rect{};
    return r;
}

// Whether `a` lies within `b` (an empty rectangle lies anywhere).
bool within(const rect& a, const rect& b) {
    return a.right < a.left ||
           (a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom);
}

// What of a box's rectangle shows in an image: all of it when it lies
// inside; of a box cut by an edge, some part of the rectangle within it.
void expect_drawn(const rect& drawn, const rect& box, int cols, int rows) {
    const rect whole{0, 0, cols - 1, rows - 1};
    if (within(box, whole))
        EXPECT_EQ(drawn, box);
    else
        EXPECT_TRUE(within(drawn, intersect(box, whole))) << drawn << " beyond " << box;
}

// The pixels of one colour in an image.
rect extent_of(const test_image& im, const pixel& colour) {
    rect r{LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (im.at(x, y) == colour)
                r = {std::min<long long>(r.left, x), std::min<long long>(r.top, y),
                     std::max<long long>(r.right, x), std::max<long long>(r.bottom, y)};
    return r.right < r.left ? rect{} : r;
}

// Where the rules put a box of w x h pixels: west gravities at dx from the
// left, east ones at dx from the right, the others centred (rounded down);
// north, south and the middle likewise with dy.
rect rule_box(int cols, int rows, const std::string& gravity, long long dx, long long dy, long long w,
              long long h) {
    auto floor_half = [](long long v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    const bool west = gravity.find("west") != std::string::npos;
    const bool east = gravity.find("east") != std::string::npos;
    const bool north = gravity.rfind("north", 0) == 0;
    const bool south = gravity.rfind("south", 0) == 0;
    const long long left = west ? dx : east ? cols - 1 - dx - (w - 1) : floor_half(cols - w) + dx;
    const long long top = north ? dy : south ? rows - 1 - dy - (h - 1) : floor_half(rows - h) + dy;
    return {left, top, left + w - 1, top + h - 1};
}

const char* const gravities[] = {"northwest", "north", "northeast", "west", "center",
                                 "east", "southwest", "south", "southeast"};

// One line of -measure output.
struct measured {
    unsigned long long image, label;
    rect box;
    std::string text;
};

std::vector<measured> parse_measure(const std::string& out) {
    std::vector<measured> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        measured m{};
        std::size_t text = 0;
        for (int field = 0; field < 6 && text != std::string::npos; ++field)
            text = line.find(' ', text + (field > 0));
        EXPECT_NE(text, std::string::npos) << line;
        EXPECT_EQ(std::sscanf(line.c_str(), "%llu %llu %lld %lld %lld %lld", &m.image, &m.label, &m.box.left,
                              &m.box.top, &m.box.right, &m.box.bottom),
                  6)
            << line;
        m.text = text == std::string::npos ? "" : line.substr(text + 1);
        lines.push_back(m);
    }
    return lines;
}

// The command run in this process, for speed where hundreds of runs are
// wanted: standard output goes to a file that is read back.
run_result run_here(const std::vector<std::string>& args) {
    run_result result;
    const std::string out = temp_path(".out");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(saved >= 0 && fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO);
    close(fd);
    std::vector<std::string> words = {"labelcmd"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    {
        throwing_failures guard;
        try {
            result.status = labelcmd_run(static_cast<int>(words.size()), argv.data());
        } catch (const pm_failure& f) {
            result.status = f.status;
            result.err = f.text;
        }
        labelcmd_cleanup();
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    result.out = read_file(out);
    std::remove(out.c_str());
    return result;
}

// An image on disk for the command to read.
struct image_file {
    std::string path = temp_path(".ppm");
    image_file(int width, int height) { write_file(path, to_p6(make_image(width, height, grey))); }
    ~image_file() { std::remove(path.c_str()); }
};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------- library

TEST(Placement, GravityNames) {
    const std::pair<const char*, int> names[] = {
        {"none", PPMD_GRAVITY_NONE},       {"NorthWest", PPMD_GRAVITY_NORTHWEST},
        {"north", PPMD_GRAVITY_NORTH},     {"NORTHEAST", PPMD_GRAVITY_NORTHEAST},
        {"west", PPMD_GRAVITY_WEST},       {"center", PPMD_GRAVITY_CENTER},
        {"Centre", PPMD_GRAVITY_CENTER},   {"east", PPMD_GRAVITY_EAST},
        {"southWest", PPMD_GRAVITY_SOUTHWEST}, {"south", PPMD_GRAVITY_SOUTH},
        {"southeast", PPMD_GRAVITY_SOUTHEAST}, {"", -1},
        {"north west", -1},                {"northwestx", -1},
        {"centr", -1},                     {"nw", -1},
    };
    for (const auto& [name, gravity] : names)
        EXPECT_EQ(ppmd_gravity_from_name(name), gravity) << name;
    EXPECT_EQ(ppmd_gravity_from_name(nullptr), -1);
    for (int g = PPMD_GRAVITY_NONE; g <= PPMD_GRAVITY_SOUTHEAST; ++g)
        EXPECT_EQ(ppmd_gravity_from_name(ppmd_gravity_name(g)), g);
    EXPECT_EQ(ppmd_gravity_name(-1), nullptr);
    EXPECT_EQ(ppmd_gravity_name(10), nullptr);
}

TEST(Placement, AnchorFollowsTheRules) {
    struct row {
        int cols, rows, w, h, dx, dy;
    };
    // Odd and even differences for the centre's rounding, boxes larger than
    // the image, offsets past it, and the ends of the range.
    const row rows[] = {{64, 48, 10, 8, 0, 0},     {641, 481, 100, 21, 3, 7}, {64, 48, 11, 9, -2, -3},
                        {10, 10, 30, 20, 0, 0},    {10, 10, 31, 21, 1, 1},    {5, 5, 3, 3, 100, 100},
                        {INT_MAX, INT_MAX, 1, 1, INT_MIN, INT_MAX}, {1, 1, INT_MAX, INT_MAX, INT_MAX, INT_MIN}};
    for (const row& r : rows)
        for (int g = PPMD_GRAVITY_NORTHWEST; g <= PPMD_GRAVITY_SOUTHEAST; ++g) {
            int left, top;
            ppmd_anchor(r.cols, r.rows, g, r.dx, r.dy, r.w, r.h, &left, &top);
            const rect want = rule_box(r.cols, r.rows, ppmd_gravity_name(g), r.dx, r.dy, r.w, r.h);
            EXPECT_EQ(left, std::clamp<long long>(want.left, INT_MIN, INT_MAX)) << ppmd_gravity_name(g);
            EXPECT_EQ(top, std::clamp<long long>(want.top, INT_MIN, INT_MAX)) << ppmd_gravity_name(g);
        }
    int left, top;
    ppmd_anchor(64, 48, PPMD_GRAVITY_NONE, 5, -7, 10, 10, &left, &top);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(top, -7);
}

// The text's box, moved to the origin ppmd_text_anchor gives, sits where the
// rules say; drawn there, none of the text is lost when the box fits.
TEST(Placement, TextAnchorKeepsTheTextWhole) {
    std::mt19937 rng(19);
    const char* const texts[] = {"Hxg", "jolly {[quotes]}", "A", "long line of text, commas", "\xc3\x85ngstr\xc3\xb6m"};
    for (int k = 0; k < 200; ++k) {
        const char* text = texts[rng() % std::size(texts)];
        const int height = 4 + static_cast<int>(rng() % 40);
        const int angle = static_cast<int>(rng() % 360) - 180;
        const int g = 1 + static_cast<int>(rng() % 9);
        const int cols = 60 + static_cast<int>(rng() % 300), rows = 40 + static_cast<int>(rng() % 200);
        const int dx = static_cast<int>(rng() % 7), dy = static_cast<int>(rng() % 7);
        ppmd_text_style style = ppmd_text_style_default();
        style.weight = 1 + static_cast<int>(rng() % 4);
        SCOPED_TRACE(std::string(text) + " height " + std::to_string(height) + " angle " +
                     std::to_string(angle) + " " + ppmd_gravity_name(g));
        int x, y, l, t, r, b;
        ppmd_text_anchor(cols, rows, g, dx, dy, height, angle, text, &style, &x, &y);
        ppmd_text_box_styled(height, angle, text, &style, &l, &t, &r, &b);
        const rect box{x + l, y + t, x + r, y + b};
        ASSERT_EQ(box, rule_box(cols, rows, ppmd_gravity_name(g), dx, dy, box.width(), box.height()));
        if (box.width() + dx > cols || box.height() + dy > rows)
            continue;
        // The same text on a canvas with room all round: as much ink.
        const pixel ink{255, 255, 0};
        test_image im = make_image(cols, rows, grey);
        std::vector<pixel*> rowp;
        for (int i = 0; i < rows; ++i)
            rowp.push_back(&im.at(0, i));
        ppmd_text_styled(rowp.data(), cols, rows, 255, x, y, height, angle, text, &style, nullptr, &ink);
        const int margin = 200;
        test_image big = make_image(cols + 2 * margin, rows + 2 * margin, grey);
        std::vector<pixel*> bigp;
        for (int i = 0; i < big.height; ++i)
            bigp.push_back(&big.at(0, i));
        ppmd_text_styled(bigp.data(), big.width, big.height, 255, x + margin, y + margin, height, angle,
                         text, &style, nullptr, &ink);
        EXPECT_EQ(std::count(im.px.begin(), im.px.end(), ink), std::count(big.px.begin(), big.px.end(), ink));
    }
    int x = 1, y = 1;
    ppmd_text_anchor(100, 100, PPMD_GRAVITY_NONE, 7, 9, 12, 0, "text", nullptr, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

// ---------------------------------------------------------------- command

// Every gravity, on small to large images, with offsets of 0 and of 2.5% of
// the image, at several angles, one line and three: the measured box sits
// where the rules say, and the drawn box (text and box in one colour, so
// that ink outside the box would show) is that box, cut to the image.
TEST(Placement, EveryGravityAnchorsTheDrawnBox) {
    const pixel colours[9] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0}, {255, 0, 255},
                              {0, 255, 255}, {255, 128, 0}, {128, 0, 255}, {255, 255, 255}};
    struct size_case {
        int width, height, size;
    };
    for (const size_case sc : {size_case{64, 48, 6}, size_case{641, 481, 14}, size_case{1920, 1080, 24}}) {
        const image_file in(sc.width, sc.height);
        // The small image takes one label a run, the others all nine in
        // their own colours: their boxes lie far apart.
        const bool one_a_run = sc.width < 100;
        for (const bool percent : {false, true})
            for (const int angle : {0, 30, 90, 180, 315})
                for (const char* text : {"Hxg", "One\nlonger line\nend"}) {
                    const std::vector<std::string> pen =
                        percent ? std::vector<std::string>{"-units", "percent", "-size",
                                                           std::to_string(sc.size * 100.0 / sc.height)}
                                : std::vector<std::string>{"-size", std::to_string(sc.size)};
                    const long long dx = percent ? (sc.width * 25 + 500) / 1000 : 0;
                    const long long dy = percent ? (sc.height * 25 + 500) / 1000 : 0;
                    std::vector<std::vector<std::string>> labels;
                    for (int g = 0; g < 9; ++g) {
                        char colour[16];
                        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", colours[g].r, colours[g].g,
                                      colours[g].b);
                        std::vector<std::string> label = {"-gravity", gravities[g]};
                        if (percent)
                            label = plus(label, {"-x", "2.5", "-y", "2.5"});
                        labels.push_back(plus(label, {"-angle", std::to_string(angle), "-color", colour,
                                                      "-background", colour, "-text", text}));
                    }
                    std::vector<std::vector<std::string>> runs;
                    if (one_a_run)
                        for (const auto& label : labels)
                            runs.push_back(plus(pen, label));
                    else {
                        runs.push_back(pen);
                        for (const auto& label : labels)
                            runs.back() = plus(runs.back(), label);
                    }
                    int g = 0;
                    for (const auto& args : runs) {
                        const run_result drawn = run_here(plus(args, {in.path}));
                        const run_result meas = run_here(plus(args, {"-measure", "on", in.path}));
                        ASSERT_EQ(drawn.status, 0) << drawn.err;
                        ASSERT_EQ(meas.status, 0) << meas.err;
                        const test_image im = parse_p6(drawn.out);
                        const std::vector<measured> lines = parse_measure(meas.out);
                        const int lines_a_label = text[3] == '\n' ? 3 : 1;
                        ASSERT_EQ(lines.size(), (one_a_run ? 1u : 9u) * lines_a_label);
                        for (std::size_t first = 0; first < lines.size(); first += lines_a_label, ++g) {
                            rect block = lines[first].box;
                            for (int i = 1; i < lines_a_label; ++i) {
                                const rect& b = lines[first + i].box;
                                block = {std::min(block.left, b.left), std::min(block.top, b.top),
                                         std::max(block.right, b.right), std::max(block.bottom, b.bottom)};
                            }
                            SCOPED_TRACE(std::to_string(sc.width) + "x" + std::to_string(sc.height) +
                                         (percent ? " percent " : " ") + gravities[g] + " angle " +
                                         std::to_string(angle) + " " + text);
                            EXPECT_EQ(block, rule_box(sc.width, sc.height, gravities[g], dx, dy, block.width(),
                                                      block.height()));
                            expect_drawn(extent_of(im, colours[g]), block, sc.width, sc.height);
                            if (block.width() + dx <= sc.width && block.height() + dy <= sc.height) {
                                EXPECT_TRUE(within(block, rect{0, 0, sc.width - 1, sc.height - 1})) << "cut off";
                            }
                        }
                    }
                }
    }
}

// A caption on every frame of a stream: the same box on each, whatever the
// digits; and the box, not the ink, is anchored, so that letters reaching
// below the baseline do not lift it.
TEST(Placement, TimestampStaysPutOnEveryFrame) {
    const std::string frame = to_p6(make_image(160, 90, grey));
    std::string stream;
    for (int i = 0; i < 30; ++i)
        stream += frame;
    const std::vector<std::string> args = {"-images", "all", "-gravity", "southeast", "-x", "4", "-y", "3",
                                           "-background", "black", "-color", "white", "-frametext", "%t"};
    const run_result drawn = run_labelcmd(args, stream);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    ASSERT_EQ(drawn.out.size(), stream.size());
    const pixel black{0, 0, 0};
    rect first;
    for (int i = 0; i < 30; ++i) {
        const test_image im = parse_p6(drawn.out.substr(i * frame.size(), frame.size()));
        const rect box = extent_of(im, black);
        if (i == 0)
            first = box;
        EXPECT_EQ(box, first) << "frame " << i;
    }
    EXPECT_EQ(first.right, 160 - 1 - 4);
    EXPECT_EQ(first.bottom, 90 - 1 - 3);

    const image_file in(200, 100);
    const run_result r = run_labelcmd({"-measure", "on", "-gravity", "southeast", "-text", "Hxg", "-gravity",
                                       "southeast", "-text", "xxx", in.path});
    const std::vector<measured> m = parse_measure(r.out);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].box.bottom, 99);
    EXPECT_EQ(m[1].box.bottom, 99);
    EXPECT_EQ(m[0].box.top, m[1].box.top);
}

// The measurements of random labels, with and without a gravity, at any pen,
// angle, size and weight, are the boxes drawn.
TEST(Placement, MeasureAgreesWithTheDrawing) {
    const image_file in(220, 160);
    std::mt19937 rng(1919);
    const char* const texts[] = {"Hxg", "{quoted}", "a\tb", "  spaced ", "\xd0\x96\xd0\xb8", "j", "W"};
    const char* const others[] = {"none", "northwest", "south", "east", "centre", "southeast"};
    const pixel colour{250, 10, 200};
    for (int k = 0; k < 40; ++k) {
        std::vector<std::string> args = {"-gravity", others[rng() % std::size(others)],
                                         "-x", std::to_string(static_cast<int>(rng() % 120) - 20),
                                         "-y", std::to_string(static_cast<int>(rng() % 140) - 10),
                                         "-size", std::to_string(5 + rng() % 30),
                                         "-angle", std::to_string(static_cast<int>(rng() % 720) - 360),
                                         "-weight", std::to_string(rng() % 4),
                                         "-color", "#fa0ac8", "-background", "#fa0ac8"};
        if (rng() % 3 == 0)
            args = plus(args, {"-outline", "#fa0ac8"});
        args = plus(args, {"-text", texts[rng() % std::size(texts)]});
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const run_result drawn = run_here(plus(args, {in.path}));
        const run_result meas = run_here(plus(args, {"-measure", "on", in.path}));
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        const std::vector<measured> m = parse_measure(meas.out);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, args.back());
        expect_drawn(extent_of(parse_p6(drawn.out), colour), m[0].box, 220, 160);
    }
}

// The lines of a value or of a file are a block: measured together and
// anchored as a whole, in reading order, each line aligned as the gravity
// aligns the block; without a gravity each line is a label at the pen.
TEST(Placement, BlocksOfLines) {
    const image_file in(300, 200);
    const std::string file = temp_path(".txt");
    write_file(file, "a\nlonger line\n\nxyz\n");
    auto measure = [&](const std::vector<std::string>& args) {
        const run_result r = run_labelcmd(plus(plus({"-measure", "on"}, args), {in.path}));
        EXPECT_EQ(r.status, 0) << r.err;
        return parse_measure(r.out);
    };
    for (const char* gravity : {"northwest", "north", "northeast", "center", "southeast"}) {
        SCOPED_TRACE(gravity);
        const std::vector<measured> text = measure({"-gravity", gravity, "-text", "a\nlonger line\n\nxyz"});
        const std::vector<measured> lines = measure({"-gravity", gravity, "-file", file});
        ASSERT_EQ(text.size(), 4u);
        ASSERT_EQ(lines.size(), 4u);
        rect block = text[0].box;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(text[i].box, lines[i].box);
            EXPECT_EQ(text[i].label, i);
            if (i > 0) {
                EXPECT_EQ(text[i].box.top, text[i - 1].box.top + 20);  // one line step
            }
            block = {std::min(block.left, text[i].box.left), std::min(block.top, text[i].box.top),
                     std::max(block.right, text[i].box.right), std::max(block.bottom, text[i].box.bottom)};
        }
        EXPECT_EQ(text[2].text, "");
        EXPECT_EQ(block, rule_box(300, 200, gravity, 0, 0, block.width(), block.height()));
        // Aligned like the block: left edges, right edges, or centres.
        const std::string g = gravity;
        for (std::size_t i = 0; i < 4; ++i) {
            if (g.find("west") != std::string::npos)
                EXPECT_EQ(text[i].box.left, block.left);
            else if (g.find("east") != std::string::npos)
                EXPECT_EQ(text[i].box.right, block.right);
            else  // centred, rounded to the left
                EXPECT_TRUE((block.left + block.right) - (text[i].box.left + text[i].box.right) == 0 ||
                            (block.left + block.right) - (text[i].box.left + text[i].box.right) == 1);
        }
    }
    // Without a gravity, lines stack from the pen as a file's lines do.
    const std::vector<measured> plain = measure({"-x", "10", "-y", "30", "-text", "a\nb\n\nc"});
    const std::vector<measured> filed = measure({"-x", "10", "-y", "30", "-file", file});
    ASSERT_EQ(plain.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(plain[i].box.top, filed[i].box.top);
    // The literal two characters "\n" stay text.
    EXPECT_EQ(measure({"-text", "a\\nb"}).size(), 1u);
    // Labels after a block stack on from its last line: downward, or upward under south.
    const std::vector<measured> north = measure({"-gravity", "north", "-text", "1\n2", "-text", "3"});
    EXPECT_EQ(north[2].box.top, north[1].box.top + 20);
    const std::vector<measured> south = measure({"-gravity", "south", "-text", "1\n2", "-text", "3"});
    EXPECT_EQ(south[1].box.bottom, 199);
    EXPECT_EQ(south[2].box.bottom, 199 - 40);
    std::remove(file.c_str());
}

// "-units percent": shares of the width for -x, of the height for -y and
// -size, resolved on each image of a stream, halves away from zero.
TEST(Placement, PercentUnits) {
    const image_file in(200, 50);
    auto first_box = [&](const std::vector<std::string>& args, const std::string& input = "") {
        const run_result r = run_labelcmd(plus(plus({"-measure", "on"}, args), input.empty()
                                                                                 ? std::vector<std::string>{in.path}
                                                                                 : std::vector<std::string>{}),
                                          input);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<measured> m = parse_measure(r.out);
        return m.empty() ? rect{} : m[0].box;
    };
    const rect pixels = first_box({"-x", "5", "-y", "20", "-size", "10", "-text", "A"});
    struct row {
        std::string x, y, size;
    };
    // 2.5% of 200 is 5; 40% of 50 is 20; 20% of 50 is 10; and with halves:
    // 2.25% of 200 is 4.5 (5); 39% of 50 is 19.5 (20); 19.01% of 50 is 9.505.
    for (const row& r : {row{"2.5", "40", "20"}, row{"2.25", "39", "19.01"}, row{"+2.5%", " 40.0", "20.000000"}})
        EXPECT_EQ(first_box({"-units", "percent", "-x", r.x, "-y", r.y, "-size", r.size, "-text", "A"}), pixels)
            << r.x << " " << r.y << " " << r.size;
    // Negative halves go away from zero too: -2.25% of 200 is -4.5, so -5.
    EXPECT_EQ(first_box({"-units", "percent", "-x", "-2.25", "-y", "40", "-size", "20", "-text", "A"}),
              first_box({"-x", "-5", "-y", "20", "-size", "10", "-text", "A"}));
    // Back to pixels: integers as before.
    EXPECT_EQ(first_box({"-units", "percent", "-units", "pixels", "-x", "5", "-y", "20", "-size", "10", "-text",
                         "A"}),
              pixels);
    // Per image: 10% of the height is a different size on each frame.
    std::string stream = to_p6(make_image(100, 100, grey)) + to_p6(make_image(100, 300, grey));
    const run_result r = run_labelcmd({"-measure", "on", "-images", "all", "-units", "percent", "-size", "10",
                                       "-gravity", "southeast", "-text", "H"},
                                      stream);
    const std::vector<measured> m = parse_measure(r.out);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].image, 0u);
    EXPECT_EQ(m[1].image, 1u);
    EXPECT_EQ(m[1].label, 0u);
    EXPECT_EQ(m[0].box.right, 99);
    EXPECT_EQ(m[1].box.bottom, 299);
    EXPECT_GT(m[1].box.height(), 2 * m[0].box.height());
}

TEST(Placement, OptionErrorsAndDefaults) {
    const image_file in(100, 80);
    struct row {
        std::vector<std::string> args;
        std::string reason;
    };
    const row rows[] = {
        {{"-gravity", "up"}, "-gravity: 'up' is none of"},
        {{"-units", "px"}, "-units: 'px' is neither pixels nor percent"},
        {{"-measure", "yes"}, "-measure: 'yes' is neither on nor off"},
        {{"-units", "percent", "-x", "1.5.5"}, "-x: '1.5.5' is not a percentage"},
        {{"-units", "percent", "-y", "12px"}, "-y: '12px' is not a percentage"},
        {{"-units", "percent", "-size", "."}, "-size: '.' is not a percentage"},
        {{"-units", "percent", "-x", "1.1234567"}, "-x: '1.1234567' has more than 6 decimals"},
    };
    for (const row& r : rows) {
        const run_result got = run_labelcmd(plus(r.args, {in.path}));
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out.empty());
        EXPECT_EQ(got.err.rfind("labelcmd: " + r.reason, 0), 0u) << got.err;
    }
    // Choosing a gravity zeroes the offsets; none puts the pen back at its
    // defaults (x 0, y half the height); the keywords abbreviate after the
    // older ones ("-u" stays the usage).
    const run_result a = run_labelcmd({"-meas", "on", "-x", "30", "-gr", "northwest", "-text", "A", "-gravity",
                                       "NONE", "-text", "A", "-un", "pixels", in.path});
    const std::vector<measured> m = parse_measure(a.out);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].box.left, 0);
    EXPECT_EQ(m[0].box.top, 0);
    const run_result b = run_labelcmd({"-measure", "on", "-text", "A", in.path});
    EXPECT_EQ(parse_measure(b.out).at(0).box, m[1].box);
    // A failure after the labels leaves nothing on standard output.
    const run_result c = run_labelcmd({"-measure", "on", "-text", "A", "-color", "nocolour", in.path});
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(c.out.empty());
    // Measurements are text, welcome on a terminal; an image is not.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const std::string tty = ptsname(master);
    EXPECT_EQ(run_labelcmd_to({"-measure", "on", "-text", "A", in.path}, tty.c_str()).status, 0);
    const run_result image_to_tty = run_labelcmd_to({"-text", "A", in.path}, tty.c_str());
    EXPECT_EQ(image_to_tty.status, 1);
    EXPECT_EQ(image_to_tty.err, "labelcmd: standard output is a terminal; redirect it to a file or a pipe\n");
    close(master);
    // Without the new options nothing changes, line feeds aside.
    EXPECT_EQ(run_labelcmd({"-gravity", "none", "-units", "pixels", "-measure", "off", "-text", "A", in.path}).out,
              run_labelcmd({"-text", "A", in.path}).out);
}

// Measuring is a dry run: "-output" names where the image would go, and
// neither a new file nor an old one at that name is written.
TEST(Placement, MeasuringWritesNoImage) {
    const image_file in(60, 40);
    for (const char* ending : {".png", ".ppm"}) {
        const std::string out = temp_path(ending);
        const run_result fresh = run_labelcmd({"-measure", "on", "-output", out, "-text", "A", in.path});
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(parse_measure(fresh.out).size(), 1u);
        EXPECT_NE(access(out.c_str(), F_OK), 0) << out << " was written";
        write_file(out, "kept");
        const run_result again = run_labelcmd({"-output", out, "-measure", "on", "-text", "A", in.path});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, fresh.out);
        EXPECT_EQ(read_file(out), "kept");
        // Without -measure the same command line writes the image there.
        EXPECT_EQ(run_labelcmd({"-output", out, "-text", "A", in.path}).status, 0);
        EXPECT_NE(read_file(out), "kept");
        std::remove(out.c_str());
    }
}

}  // namespace
