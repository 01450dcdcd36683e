// The run's state, all of it in one place: the image, the drawing settings and
// the argument index that every run has, and what the extensions added (the
// walked options, fonts, label-file lines kept for later images, the output,
// the frame clock, the measurements, the input stream). One instance lives for
// the whole process; labelcmd_run and labelcmd_cleanup are the only code that
// names it, and hand the parts each step needs down as parameters. A batch
// labels each of its files on a run_state of its own (batch.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ppmd.h"
#include "ppmfile.h"

// The run's one image, from reading until it is released after writing: kept
// in its file's own bytes, with its size and maxval copied out for the options,
// and the metadata of its file (the first image's) for the output file and
// the captions' fields.
struct image_data {
    ppm_image* samples = nullptr;
    ppm_metadata metadata{};
    std::string file;  // its file's name as given; empty for standard input
    int width = 0;
    int height = 0;
    pixval maxval = 0;
};

// The pen and the drawing settings; options change them from left to right.
struct settings {
    int x = 0;
    int y = 0;
    int size = 12;
    int angle = 0;  // whole degrees, counter-clockwise as seen
    pixel colour{};
    ppm_alpha colour_alpha{};  // how much of each colour shows; zero: all of it
    pixel background{};
    ppm_alpha background_alpha{};
    bool transparent = true;  // no box behind the text
    int weight = 1;           // stroke weight in pixels; PPMD_WEIGHT_AUTO: from the size
    bool outlined = false;    // a halo in outline_colour around the strokes
    pixel outline_colour{};
    ppm_alpha outline_alpha{};
    bool antialias = false;   // edge pixels blended by coverage
    int padding = 0;          // the box's room around the text on every side, in pixels
    int wrap = 0;             // lines wider than this many pixels are wrapped; 0: never
    // A ppmd_gravity; under any but none, x and y are offsets in from the edges.
    int gravity = PPMD_GRAVITY_NONE;
    bool percent = false;  // -x, -y and -size as shares of the image's width and height
    const ppmd_font* font = nullptr;  // null: the stroke font
    // "-between": labels only on frames whose time is from from_ns (included)
    // to to_ns (excluded), in nanoseconds; not timed: on every frame.
    bool timed = false;
    std::int64_t from_ns = 0, to_ns = 0;
    bool reload = false;  // "-reload on": a "-file" is read again on each image when changed
    int radius = 0;             // the box's corners rounded to this many pixels
    bool bordered = false;      // a border in border_colour inside the box's edges
    pixel border_colour{};
    ppm_alpha border_alpha{};
    int border_width = 1;
    bool block_box = false;  // one box around all the lines of a block
    bool shadowed = false;   // a shadow in shadow_colour under the text and its halo
    pixel shadow_colour{};
    ppm_alpha shadow_alpha{};
    int shadow_dx = 2, shadow_dy = 2;  // its offset in pixels, right and down
    int shadow_blur = 0;               // how far it spreads, in pixels
    int letter_spacing = 0;  // pixels added after each character but a line's last
    int line_spacing = 0;    // pixels added to the line step, along the text's downward direction
    int align = PPMD_ALIGN_GRAVITY;  // a ppmd_align: how a block's lines stand in its width
    int emoji = PPMD_EMOJI_AUTO;     // a ppmd_emoji: emoji in colour, as text, or left out
    // "-fit": each label drawn at the largest size whose box fits this many
    // pixels across and down; 0: at `size`.
    int fit_width = 0, fit_height = 0;
};

// With "-measure on": the boxes of the labels, in place of the image.
struct measure_state {
    bool on = false;
    std::uint64_t image = 0;  // the image's number in the stream
    std::uint64_t label = 0;  // the next label's number in the image
    std::string lines;        // "image label left top right bottom text" lines not yet written
};

// What the labels of one image are drawn with: the image, the settings (whose
// pen each label moves) and the measurements, which take the place of drawing
// when they are on; labels outside their "-between" window are not shown
// and leave the pen where it is.
struct label_target {
    image_data* image;
    settings* pen;
    measure_state* measuring;
    bool shown = true;
};

// The options, one a keyword, in the keyword table's order.
enum class option {
    angle, background, color, colour, file, size, text, u, x, y,
    images, frametext, rate,
    weight, outline, antialias,
    gravity, units, measure,
    padding, wrap, start,
    output, quality,
    font,
    batch, jobs, report, skip_existing, shard,
    between, subtitles, reload,
    metadata, orientation,
    radius, border, box,
    shadow,
    letter_spacing, line_spacing, align,
    emoji,
    fit,
};

// How the EXIF orientation is obeyed: placement in the frame it shows, with
// the rows kept as stored where the output keeps the tag (view); the rows as
// stored, the tag ignored (stored); the rows turned upright, the tag set to 1
// (upright).
enum class orientation_choice { view, stored, upright };

// One option as the command line gave it. A usage error found while walking
// the arguments is a "-u" step at the place where the walk stopped, so that it
// ends the run at the same point in the replay as it would have done at once.
struct step {
    option which;
    const char* value;
    std::string usage_error;  // for a "-u" step: what was wrong, if anything
};

// One cue of a subtitle file: its lines, shown from from_ns (included) to
// to_ns (excluded), in nanoseconds of stream time.
struct subtitle_cue {
    std::int64_t from_ns = 0, to_ns = 0;
    std::vector<std::string> lines;
};

// Which version of a file was read: "-reload on" reads it again when this changes.
struct file_stamp {
    bool known = false;
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
};

// The clock of "-frametext": the image's number in the stream (0 for the
// first), the frame rate as frames per second = rate_num / rate_den, and frame
// 0's wall-clock time from "-start" (without it each frame takes the time it
// is labelled at). A frame of an animation has its own time instead, the
// durations of the frames before it added up, unless "-rate" is given.
struct frame_clock {
    std::uint64_t image_number = 0;
    std::uint64_t rate_num = 25, rate_den = 1;
    bool own_times = false;
    std::uint64_t time_ms = 0;  // the frame's own time, when own_times
    bool start_given = false;
    std::int64_t start_sec = 0;  // seconds since the epoch
    std::int64_t start_nsec = 0;
};

// Where the image goes: null, standard output as PPM; else the file "-output"
// names, in the format of its ending, at `quality` (0: the library's default),
// with the input's metadata blocks that `metadata` names (PPM_METADATA_*).
// A name such as "png:-" is standard output in the format the library reads
// from the letters before ":-".
struct output_settings {
    const char* name = nullptr;
    int quality = 0;
    int metadata = PPM_METADATA_ALL;
    bool to_file = false;  // "-output" names a file: standard output stays unused
};

inline bool names_standard_output(std::string_view name) { return name.ends_with(":-"); }

// A batch's passes over the options: the check before any file is read, which
// keeps each "-file"'s lines and opens each font, and each file's own run,
// which draws from what the check kept and writes where the batch says.
enum class batch_pass { none, check, file };

struct run_state {
    // Every run's: the image, the label settings and the argument index.
    image_data image;
    settings label_settings;
    int next_arg = 1;
    // The extensions': the options walked once and replayed on every image
    // ("-images all"), each "-file" step's lines read on the first image and
    // each "-font" step's font opened there, kept for the others.
    FILE* input = nullptr;  // the image's stream, open until the (last) image has been read
    std::vector<step> steps;
    bool all_images = false;
    std::vector<std::vector<std::string>> kept_labels;
    std::vector<std::vector<subtitle_cue>> kept_cues;  // each "-subtitles" step's, the same way
    std::vector<file_stamp> kept_stamps;               // each reloaded "-file" step's version
    // Each font closes with its handle: a run that a failure ends by exit()
    // releases them when the process's statics go, not just its list of them.
    std::vector<std::unique_ptr<ppmd_font, void (*)(ppmd_font*)>> fonts;
    output_settings output;
    frame_clock clock;
    measure_state measuring;
    batch_pass batch = batch_pass::none;
};

// The process's one run.
inline run_state the_run;

// Releases what the run holds (the input stream unless it is standard input,
// the image, the fonts) and gives every field its value before a run.
void reset_run(run_state& run);

// The label settings of a new image: the defaults, two of which depend on it.
settings default_settings(const image_data& image);
