// Captions as people make them: the wall clock of "-frametext %{...}" across a
// leap day, month and year ends and clock changes in fixed time zones, each
// frame compared with the same caption given as plain "-text"; wrapping to a
// width; and the padded box.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "label.h"
#include "run.h"
#include "wrap.h"
#include "testutil.h"

namespace {

// A stream of `count` grey images.
std::string stream_of(int count) {
    // Each input image is a 150 by 24 grey P6 image; a stream of `count` of them is the same
    // encoded bytes repeated, so every frame starts out identical and only its caption can tell it
    // apart.
    const std::string one = to_p6(make_image(150, 24, {30, 30, 30}));
    std::string all;
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

// The output stream split into its images.
std::vector<std::string> split_images(const std::string& out) {
    // The output is cut into pieces the size of one input image, which assumes each labelled image
    // keeps that size; trailing bytes shorter than a whole image are dropped.
    const std::string one = to_p6(make_image(150, 24, {30, 30, 30}));
    std::vector<std::string> images;
    for (std::size_t at = 0; at + one.size() <= out.size(); at += one.size())
        images.push_back(out.substr(at, one.size()));
    return images;
}

// Sets TZ for the life of the object and unsets it on destruction, so each row or test names its
// own zone.
struct time_zone {
    explicit time_zone(const char* tz) { setenv("TZ", tz, 1); }
    ~time_zone() { unsetenv("TZ"); }
};

// The clock the frames are captioned with: date, time to the second and the zone's abbreviation.
constexpr const char* stamp = "%{%Y-%m-%d %H:%M:%S %Z}";

TEST(Clock, FramesCountFromTheStartAcrossCalendarAndClockChanges) {
    struct row {
        const char* tz;
        const char* start;
        const char* rate;
        // The expected captions in order; their count is also the number of frames fed in.
        std::vector<std::string> frames;  // what frames 0, 1, ... read
    };
    // Rate is in frames per second, so frame k reads start plus k divided by rate. For example, at
    // 0.00001 frame 1 is 100000 seconds, or 1 day 3:46:40, after 2000-02-28 12:00:00, which gives
    // 2000-02-29 15:46:40. Fractions of a second are not shown: at rate 2 from 23:59:59.5, frames
    // 1 and 2 fall at 00:00:00.0 and 00:00:00.5 and both read 00:00:00.
    const row rows[] = {
        // A leap day, and the years around it that have none.
        {"Europe/Berlin", "2024-02-28T23:59:59", "1", {"2024-02-28 23:59:59 CET", "2024-02-29 00:00:00 CET"}},
        {"Europe/Berlin", "2024-02-29T23:59:59", "1", {"2024-02-29 23:59:59 CET", "2024-03-01 00:00:00 CET"}},
        {"Europe/Berlin", "2023-02-28T23:59:59", "1", {"2023-02-28 23:59:59 CET", "2023-03-01 00:00:00 CET"}},
        {"UTC", "2100-02-28T23:59:59Z", "1", {"2100-02-28 23:59:59 UTC", "2100-03-01 00:00:00 UTC"}},
        {"UTC", "2000-02-28T12:00:00Z", "0.00001", {"2000-02-28 12:00:00 UTC", "2000-02-29 15:46:40 UTC"}},
        // Month and year ends, a fraction of a second carried over.
        {"Europe/Berlin", "2024-04-30T23:59:59", "0.5", {"2024-04-30 23:59:59 CEST", "2024-05-01 00:00:01 CEST"}},
        {"Europe/Berlin",
         "2024-12-31T23:59:59.5",
         "2",
         {"2024-12-31 23:59:59 CET", "2025-01-01 00:00:00 CET", "2025-01-01 00:00:00 CET"}},
        {"America/New_York",
         "2024-12-31T23:59:59.96",
         "29.97",
         {"2024-12-31 23:59:59 EST", "2024-12-31 23:59:59 EST", "2025-01-01 00:00:00 EST"}},
        // Clocks going forward and back.
        {"Europe/Berlin", "2024-03-31T01:59:59", "1", {"2024-03-31 01:59:59 CET", "2024-03-31 03:00:00 CEST"}},
        {"Europe/Berlin", "2024-10-27T02:59:59", "1", {"2024-10-27 02:59:59 CEST", "2024-10-27 02:00:00 CET"}},
        {"America/New_York", "2024-03-10T01:59:59", "1", {"2024-03-10 01:59:59 EST", "2024-03-10 03:00:00 EDT"}},
        {"America/New_York",
         "2024-11-02T01:30:00",
         "0.00001",
         {"2024-11-02 01:30:00 EDT", "2024-11-03 04:16:40 EST"}},
        // UTC and offsets, shown in local time.
        {"Europe/Berlin", "2024-06-30T22:00:00Z", "1", {"2024-07-01 00:00:00 CEST"}},
        {"Europe/Berlin", "2024-06-30T23:30:00+01:30", "1", {"2024-07-01 00:00:00 CEST"}},
        {"Europe/Berlin", "2024-06-30T19:00:00-03:00", "1", {"2024-07-01 00:00:00 CEST"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.tz) + " " + r.start + " at " + r.rate);
        // The zone decides how each instant is printed, so the same instant reads differently in
        // each row; a start with Z or an offset is fixed in UTC first. For example, 23:30:00+01:30
        // is 22:00Z, which reads 00:00:00 CEST in Berlin.
        const time_zone tz(r.tz);
        const int n = static_cast<int>(r.frames.size());
        const run_result got = run_labelcmd(
            {"-images", "all", "-start", r.start, "-rate", r.rate, "-size", "8", "-frametext", stamp}, stream_of(n));
        ASSERT_EQ(got.status, 0) << got.err;
        const std::vector<std::string> images = split_images(got.out);
        ASSERT_EQ(images.size(), r.frames.size());
        for (int k = 0; k < n; ++k) {
            // The reference is the expected string drawn as plain -text on one identical grey
            // image, so a pixel-for-pixel match means frame k shows exactly that clock.
            const run_result want = run_labelcmd({"-size", "8", "-text", r.frames[k]}, stream_of(1));
            EXPECT_TRUE(images[k] == want.out) << "frame " << k << " should read " << r.frames[k];
        }
    }
}

TEST(Clock, WithoutAStartFramesTakeTheTimeTheyAreLabelledAt) {
    const time_zone tz("UTC");
    // Without -start the clock is the time of labelling, so only the year is printed, a field that
    // stays the same for nearly the whole of any run.
    const run_result got = run_labelcmd({"-size", "8", "-frametext", "%{%Y}"}, stream_of(1));
    ASSERT_EQ(got.status, 0) << got.err;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // tm_year counts years since 1900.
    const run_result want = run_labelcmd({"-size", "8", "-text", std::to_string(tm.tm_year + 1900)}, stream_of(1));
    EXPECT_TRUE(got.out == want.out);
}

TEST(Clock, RefusesWhatIsNoTime) {
    const time_zone tz("Europe/Berlin");
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is checked as the first line of stderr after the "labelcmd: " prefix.
    // Impossible dates, bad shapes, offsets other than +hh:mm or -hh:mm, and a Berlin wall time
    // the spring change skips are each refused with their own wording.
    const row rows[] = {
        {{"-start", "2023-02-29T00:00:00"}, "-start: '2023-02-29T00:00:00' is not a date and time that exists"},
        {{"-start", "2024-04-31T00:00:00"}, "-start: '2024-04-31T00:00:00' is not a date and time that exists"},
        {{"-start", "2024-01-01T24:00:00"}, "-start: '2024-01-01T24:00:00' is not a date and time that exists"},
        {{"-start", "2024-1-01T00:00:00"}, "-start: '2024-1-01T00:00:00' is not a date and time like 2024-02-29T23:59:30"},
        {{"-start", "2024-01-01"}, "-start: '2024-01-01' is not a date and time like 2024-02-29T23:59:30"},
        {{"-start", "2024-01-01T00:00:00."}, "-start: '2024-01-01T00:00:00.' has no digits after its decimal point"},
        {{"-start", "2024-01-01T00:00:00+1:00"}, "-start: '2024-01-01T00:00:00+1:00' has an offset that is not +hh:mm or -hh:mm"},
        // Values that end early: nothing past their end is read.
        {{"-start", "2024-01-01T00:00:00+01"}, "-start: '2024-01-01T00:00:00+01' has an offset that is not +hh:mm or -hh:mm"},
        {{"-start", "2024"}, "-start: '2024' is not a date and time like 2024-02-29T23:59:30"},
        {{"-start", "2024-01-01T00:00"}, "-start: '2024-01-01T00:00' is not a date and time like 2024-02-29T23:59:30"},
        {{"-start", "2024-01-01T00:00:00 CET"}, "-start: '2024-01-01T00:00:00 CET' ends in something other than Z or an offset +hh:mm"},
        {{"-start", "2024-03-31T02:30:00"}, "-start: '2024-03-31T02:30:00' does not exist in the local time zone (the clocks skip it)"},
        {{"-frametext", "at %{%H:%M"}, "-frametext: '%{%H:%M' has no closing '}'"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = r.args;
        // A valid -frametext is appended so every run has a caption; in the last row it follows
        // the broken one, and the earlier bad value must still be refused.
        args.insert(args.end(), {"-frametext", "x"});
        const run_result got = run_labelcmd(args, stream_of(1));
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out.empty());
        // Only the first line of stderr is compared exactly; the usage text is only required to
        // appear somewhere after it.
        EXPECT_EQ(got.err.substr(0, got.err.find('\n')), "labelcmd: " + r.message);
        EXPECT_NE(got.err.find("usage: "), std::string::npos) << got.err;
    }
}

// A clock longer than its first buffer is drawn whole; one longer than any
// buffer ends the run with a message, never with an empty caption.
TEST(Clock, LongClocksAreDrawnOrRefused) {
    const time_zone tz("UTC");
    // Every run uses the same fixed UTC start, size and gravity, so two runs differ only in the
    // caption option and its value.
    auto run = [&](const std::string& op, const std::string& value, const char* gravity = "west") {
        std::vector<std::string> args = {"-start", "2024-01-01T00:00:00Z", "-size", "8", "-gravity", gravity};
        args.insert(args.end(), {op, value});
        return run_labelcmd(args, stream_of(1));
    };
    // The width 300 in %300Y pads the year with zeros to 300 characters: 296 zeros and then 2024.
    const run_result padded = run("-frametext", "%{%300Y}");
    ASSERT_EQ(padded.status, 0) << padded.err;
    EXPECT_TRUE(padded.out == run("-text", std::string(296, '0') + "2024").out);
    EXPECT_FALSE(padded.out == run("-text", "").out);
    // Its last character is its own, even one that could pass for a marker.
    const run_result marked = run("-frametext", "%{%300Y|}", "east");
    EXPECT_TRUE(marked.out == run("-text", std::string(296, '0') + "2024|", "east").out);
    EXPECT_FALSE(marked.out == run("-text", std::string(296, '0') + "2024", "east").out);
    // One clock is too long from a single specifier, the other from a specifier that comes after
    // literal text and a short one.
    for (const char* clock : {"%{%10000Y}", "x%{%H}%{%99999d}y"}) {
        SCOPED_TRACE(clock);
        const run_result got = run("-frametext", clock);
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out.empty());
        // rfind with position 0 only matches at the start, so this checks that stderr begins with
        // the prefix.
        EXPECT_EQ(got.err.rfind("labelcmd: -frametext: '%{%", 0), 0u) << got.err;
        EXPECT_NE(got.err.find("' makes a time longer than "), std::string::npos) << got.err;
    }
    // For the single-specifier clock the whole message is fixed, including the byte limit it
    // names.
    EXPECT_EQ(run("-frametext", "%{%10000Y}").err, "labelcmd: -frametext: '%{%10000Y}' makes a time longer than 4542 bytes\n");
}

// ---- wrapping ----

// The pen the wrapping tests measure with.
settings wrap_pen;

// Resets the shared pen to default settings, then sets only size and weight; the destructor puts
// the defaults back, so pens never leak between tests.
struct wrap_settings {
    wrap_settings(int size, int weight) {
        wrap_pen = settings{};
        wrap_pen.size = size;
        wrap_pen.weight = weight;
    }
    ~wrap_settings() { wrap_pen = settings{}; }
};

std::vector<std::string> wrapped(const char* text, long long width) {
    // Wraps with the same size and style that width_of measures with, so both agree on how wide a
    // line is.
    return wrap_label(text, width, wrap_pen.size, label_style(wrap_pen));
}

long long width_of(const std::string& line) {
    const ppmd_text_style style = label_style(wrap_pen);
    int l, t, r, b;
    // The box is taken at angle 0; the pixel width is right minus left plus one, and an empty line
    // counts as 0 wide.
    ppmd_text_box_styled(wrap_pen.size, 0, line.c_str(), &style, &l, &t, &r, &b);
    return line.empty() ? 0 : static_cast<long long>(r) - l + 1;
}

TEST(Wrap, LinesFitTheWidthUnlessOneWordDoesNot) {
    const std::string words[] = {"a", "to", "the", "quick", "brown", "jumped", "Wolfeschlegelstein", "x,", "WWW"};
    // A fixed seed makes the 300 random cases the same on every run.
    std::srand(4);
    for (int n = 0; n < 300; ++n) {
        // Sizes run from 6 to 35; every third case uses the automatic weight, and the others use a
        // weight from 1 to 4.
        const wrap_settings ws(6 + std::rand() % 30, n % 3 == 0 ? PPMD_WEIGHT_AUTO : 1 + std::rand() % 4);
        const bool single = n % 2 == 0;  // one space between words: the greedy check holds exactly
        std::string text;
        for (int k = std::rand() % 12; k >= 0; --k)
            text += words[std::rand() % std::size(words)] + std::string(1 + (!single && std::rand() % 3 == 0), ' ');
        while (text.back() == ' ')
            text.pop_back();
        // Widths run from 1 to 300 pixels.
        const long long width = 1 + std::rand() % 300;
        const std::vector<std::string> lines = wrapped(text.c_str(), width);
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            SCOPED_TRACE("'" + text + "' to " + std::to_string(width) + ", line '" + line + "'");
            ASSERT_FALSE(line.empty());
            // A line may be wider than the width only if it holds one word, since a word is never
            // broken.
            if (width_of(line) > width) {
                EXPECT_EQ(line.find(' '), std::string::npos) << "only a lone word may be too wide";
            }
            EXPECT_NE(line.front(), ' ');
            EXPECT_NE(line.back(), ' ');
            // Greedy: the next line's first word would not have fitted on this one.
            if (single && i + 1 < lines.size()) {
                // The next line's first word runs up to its first space, or is the whole line if
                // it has none.
                const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
                EXPECT_GT(width_of(line + " " + next_word), width);
            }
            joined += (i ? " " : "") + line;
        }
        // Nothing lost or reordered: the words in their order.
        std::string squeezed;
        // Leading spaces and runs of spaces are dropped, so the words can be compared in order
        // whatever spacing the wrap kept or removed.
        for (char c : text)
            if (c != ' ' || (squeezed.size() && squeezed.back() != ' '))
                squeezed += c;
        std::string squeezed_joined;
        for (char c : joined)
            if (c != ' ' || (squeezed_joined.size() && squeezed_joined.back() != ' '))
                squeezed_joined += c;
        EXPECT_EQ(squeezed_joined, squeezed);
    }
}

TEST(Wrap, KeepsWhatNeedsNoWrapping) {
    const wrap_settings ws(12, 1);
    using lines = std::vector<std::string>;
    // These expectations cover a width of 0, a very large width, empty text and a lone word wider
    // than the width: each comes back as a single unchanged line, including leading spaces.
    EXPECT_EQ(wrapped("one two three", 0), (lines{"one two three"}));
    EXPECT_EQ(wrapped("one two three", 100000), (lines{"one two three"}));
    EXPECT_EQ(wrapped("", 10), (lines{""}));
    EXPECT_EQ(wrapped("unbreakable", 10), (lines{"unbreakable"}));
    EXPECT_EQ(wrapped("  indented words", 100000), (lines{"  indented words"}));
    EXPECT_EQ(wrapped("one two three", 1), (lines{"one", "two", "three"}));
    // Spaces at the end stay while they fit, as a label's trailing spaces do.
    EXPECT_EQ(wrapped("one two ", 100000), (lines{"one two "}));
    // At width 30 the trailing spaces do not fit after "two", so they are dropped rather than
    // moved to a line of their own.
    EXPECT_EQ(wrapped("one two   ", 30), (lines{"one", "two"}));
}

TEST(Wrap, TextFrametextAndFileLinesWrapAlike) {
    // Each wrapped line is drawn as its own label, one line under the other.
    const std::string image = to_p6(make_image(120, 90, {0, 0, 0}));
    // The reference run draws each wrapped line as its own -text, starting from y 14.
    std::vector<std::string> each = {"-y", "14"};
    {
        const wrap_settings ws(12, 1);
        for (const std::string& line : wrapped("wrap me to a width", 60))
            each.insert(each.end(), {"-text", line});
    }
    // The two "-y" entries plus two per line make at least 8 when there are three lines or more.
    ASSERT_GE(each.size(), 8u);  // three lines or more
    const run_result lines = run_labelcmd(each, image);
    const std::string file = temp_path(".txt");
    write_file(file, "wrap me to a width\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-y", "14", "-wrap", "60", "-text", "wrap me to a width"},
          {"-y", "14", "-wrap", "60", "-frametext", "wrap me to a width"},
          {"-y", "14", "-wrap", "60", "-file", file}}) {
        const run_result got = run_labelcmd(args, image);
        ASSERT_EQ(got.status, 0) << got.err;
        // args[4] is the fifth entry of each argument list: -text, -frametext or -file names the
        // source that failed.
        EXPECT_TRUE(got.out == lines.out) << args[4];
    }
    std::remove(file.c_str());
    const run_result bad = run_labelcmd({"-wrap", "-5", "-text", "x"}, image);
    // Only the first line of stderr is compared.
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "labelcmd: -wrap: '-5' is below 0");
}

}  // namespace

// ---- padding ----

namespace {

// The smallest upright rectangle holding every pixel that is not black.
struct extent {
    // An empty extent starts with huge minimums and maximums of -1, so an all-black image returns
    // this value unchanged.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool operator==(const extent&) const = default;
};

extent lit(const test_image& im) {
    extent e;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (!(im.at(x, y) == pixel{0, 0, 0}))
                e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x), std::max(e.y1, y)};
    return e;
}

TEST(Padding, GrowsTheBoxOnEverySideInTheTextsFrame) {
    const std::string image = to_p6(make_image(140, 100, {0, 0, 0}));
    for (const char* weight : {"1", "4"})
        for (const char* angle : {"0", "90", "180"})
            for (int pad : {1, 6}) {
                SCOPED_TRACE(std::string("weight ") + weight + " angle " + angle + " padding " + std::to_string(pad));
                auto box = [&](int padding) {
                    // The text colour is fully transparent, so only the white background box
                    // lights pixels, and the extent is the box alone.
                    const run_result r = run_labelcmd({"-x", "60", "-y", "50", "-weight", weight, "-angle", angle,
                                                       "-padding", std::to_string(padding), "-background", "white",
                                                       "-color", "white@0", "-text", "Pad"},
                                                      image);
                    EXPECT_EQ(r.status, 0) << r.err;
                    return lit(parse_p6(r.out));
                };
                const extent plain = box(0), padded = box(pad);
                // At angles 0, 90 and 180 the box stays upright, so padding should move each edge
                // outward by exactly pad pixels.
                EXPECT_EQ(padded, (extent{plain.x0 - pad, plain.y0 - pad, plain.x1 + pad, plain.y1 + pad}));
            }
    // A negative padding is refused, and only the first line of stderr is checked.
    const run_result bad = run_labelcmd({"-padding", "-1", "-text", "x"}, image);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "labelcmd: -padding: '-1' is below 0");
}

}  // namespace

namespace {

TEST(Padding, TheSeeThroughBoxesOfAWrappedLabelAreOneLayer) {
    // On a plain grey image every pixel is grey, text white, or grey blended
    // once with black at half: lines whose padded boxes overlap do not darken
    // the overlap twice.
    const std::string image = to_p6(make_image(160, 120, {100, 100, 100}));
    for (const char* angle : {"0", "20"}) {
        const run_result r = run_labelcmd({"-y", "30", "-angle", angle, "-padding", "7", "-wrap", "70", "-background",
                                           "black@0.5", "-color", "white", "-text", "one two three four five six"},
                                          image);
        ASSERT_EQ(r.status, 0) << r.err;
        const test_image out = parse_p6(r.out);
        int boxed = 0;
        for (const pixel& p : out.px) {
            // Grey 100 blended once with black at 0.5 gives 50; any other value, such as 25 from a
            // second blend where boxes overlap, fails.
            ASSERT_TRUE(p == (pixel{100, 100, 100}) || p == (pixel{50, 50, 50}) || p == (pixel{255, 255, 255}))
                << p.r << " at angle " << angle;
            boxed += p == pixel{50, 50, 50};
        }
        // Requiring many half-dark pixels shows that the boxes were actually drawn.
        EXPECT_GT(boxed, 1000);
    }
}

}  // namespace

namespace {

// "image label left top right bottom text" lines of -measure, as boxes.
std::vector<extent> measured_boxes(const std::string& out) {
    std::vector<extent> boxes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long image_no, label_no;
        long long l, t, r, b;
        // Only the first six fields are read; the caption text after them is ignored.
        EXPECT_EQ(std::sscanf(line.c_str(), "%llu %llu %lld %lld %lld %lld", &image_no, &label_no, &l, &t, &r, &b), 6);
        boxes.push_back({static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)});
    }
    return boxes;
}

TEST(Caption, APaddedWrappedCaptionUnderEveryGravityStaysInsideAndHoldsItsInk) {
    const char* const caption = "harbour at dawn seen from the pier with boats going out";
    constexpr int pad = 6, size = 14;
    // The widest width up to 260 that gives three lines at this size and pen.
    int width = 260;
    {
        const wrap_settings ws(size, PPMD_WEIGHT_AUTO);
        // Narrows the width one pixel at a time from 260 until the caption breaks into three
        // lines, so the widest such width is used.
        while (width > 10 && wrapped(caption, width).size() < 3)
            --width;
        ASSERT_EQ(wrapped(caption, width).size(), 3u);
    }
    const std::string image = to_p6(make_image(360, 200, {0, 0, 0}));
    const char* const gravities[] = {"northwest", "north", "northeast", "west", "center",
                                     "east", "southwest", "south", "southeast"};
    for (const char* gravity : gravities)
        for (const char* angle : {"0", "15"}) {
            SCOPED_TRACE(std::string(gravity) + " at angle " + angle);
            const std::vector<std::string> args = {"-gravity", gravity, "-x", "4", "-y", "4", "-angle", angle,
                                                   "-size", std::to_string(size), "-weight", "auto",
                                                   "-antialias", "on", "-outline", "blue@0.5", "-padding",
                                                   std::to_string(pad), "-wrap", std::to_string(width),
                                                   "-background", "white@0.4", "-color", "yellow", "-text",
                                                   caption};
            const run_result drawn = run_labelcmd(args, image);
            std::vector<std::string> measuring = args;
            // The same arguments with -measure on print the boxes of what the first run draws.
            measuring.insert(measuring.end(), {"-measure", "on"});
            const run_result meas = run_labelcmd(measuring, image);
            ASSERT_EQ(drawn.status, 0) << drawn.err;
            ASSERT_EQ(meas.status, 0) << meas.err;
            const std::vector<extent> boxes = measured_boxes(meas.out);
            ASSERT_EQ(boxes.size(), 3u) << meas.out;
            // The union of the three line boxes is the caption's whole block.
            extent block = boxes[0];
            for (const extent& b : boxes)
                block = {std::min(block.x0, b.x0), std::min(block.y0, b.y0), std::max(block.x1, b.x1),
                         std::max(block.y1, b.y1)};
            // The image is 360 by 200, so every coordinate must lie in 0..359 and 0..199.
            EXPECT_TRUE(block.x0 >= 0 && block.y0 >= 0 && block.x1 < 360 && block.y1 < 200) << "outside the image";
            const extent ink = lit(parse_p6(drawn.out));
            EXPECT_TRUE(ink.x0 >= block.x0 && ink.y0 >= block.y0 && ink.x1 <= block.x1 && ink.y1 <= block.y1)
                << "ink beyond the box";
            if (std::string(angle) == "0") {
                for (const extent& b : boxes)
                    EXPECT_LE(b.x1 - b.x0 + 1 - 2 * pad, width) << "a line wider than the wrap width";
            }
        }
}

TEST(Caption, PaddingAndWrapTakeSharesUnderPercentUnits) {
    // 5% of a 200-pixel height is 10 pixels of padding; 50% of a 300-pixel
    // width is a wrap width of 150.
    const std::string image = to_p6(make_image(300, 200, {0, 0, 0}));
    auto measure = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-background", "white", "-measure", "on", "-text", "one two three four five six"});
        const run_result r = run_labelcmd(args, image);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    // Under percent units padding is a share of the height and wrap a share of the width: 5% of
    // 200 is 10 and 50% of 300 is 150. The -units pixels that follows must not change values
    // already given.
    EXPECT_EQ(measure({"-units", "percent", "-padding", "5", "-wrap", "50%", "-units", "pixels"}),
              measure({"-padding", "10", "-wrap", "150"}));
    // Guards against both sides matching only because padding and wrap had no effect.
    EXPECT_NE(measure({"-padding", "10", "-wrap", "150"}), measure({}));
}

}  // namespace
