// The run: library start-up, the choice of input, reading the image, the
// options from left to right, the leftover check and the write. With
// "-images all" the run repeats for every image of the input: the options,
// walked once into a list of steps, are replayed on each image, and each image
// is written (and flushed) before the next is read; into a format that
// animates (WebP, GIF), named as a file or for standard output when the input
// is itself an animation, each image is a frame of one animation instead,
// written when the stream ends.
// With "-batch" the walked options go to the batch (batch.cpp) instead.
//
// labelcmd_run and labelcmd_cleanup are the only functions that name the
// run's state; everything below them gets what it uses as parameters.

#include "run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "effects.h"
#include "options.h"
#include "state.h"
#include "usage.h"

namespace {

// Standard input as the image's source must not be a terminal: the run would
// wait for an image nobody is going to type. Say why no file name was taken.
void refuse_terminal_input(const std::vector<step>& steps, int argc, char** argv) {
    if (!isatty(STDIN_FILENO))
        return;
    const char* last = argv[argc - 1];
    // "-text hi": the last argument is an option's value, not a file name.
    if (!steps.empty() && steps.back().value == last)
        pm_error("the image would come from standard input, which is a terminal ('%s' is the value "
                 "of %s); give the image with '< in.ppm', or name its file as the last argument",
                 shown(last).c_str(), keyword_name(steps.back().which));
    if (argc >= 3 && last[0] != '-')
        pm_error("the image would come from standard input, which is a terminal: '%s' is not taken "
                 "as its file name because the argument before it begins with '-'; give the image "
                 "with '< %s', or put an option whose value does not begin with '-' just before the "
                 "name",
                 shown(last).c_str(), shown(last).c_str());
    pm_error("the image would come from standard input, which is a terminal; name the image file "
             "as the last argument, or give it with '<' or through a pipe");
}

bool is_file(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// An argument as a shell would need it typed back, for the command lines the
// messages below suggest.
std::string shell_word(const char* arg) {
    const std::string text = shown(arg);
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_./:=@%+,-") == std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted.append("'\\'");
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

// The program's name and these arguments, as one line to type.
std::string command_line(const std::vector<const char*>& args) {
    std::string line = pm_progname();
    for (const char* a : args) {
        line.push_back(' ');
        line.append(shell_word(a));
    }
    return line;
}

// "labelcmd in.jpg -text hi" reads the image from standard input, as the
// argument before the last begins with '-'. When that input is empty and the
// argument the options stopped at is a file, that file was meant: say so, with
// the order that names it.
void refuse_empty_input(const run_state& run, int n, int argc, char** argv) {
    const int at = run.next_arg;
    if (at >= n || argv[at][0] == '-' || !is_file(argv[at]))
        return;
    const int c = std::getc(stdin);
    if (c != EOF) {
        std::ungetc(c, stdin);
        return;
    }
    std::vector<const char*> order;
    for (int i = 1; i < argc; ++i)
        if (i != at)
            order.push_back(argv[i]);
    order.push_back(argv[at]);
    pm_error("standard input is empty: the image is read from it because the last argument is not the "
             "image's file; give the options first and the file last: %s",
             command_line(order).c_str());
}

// The image's file. A lone "-h", "-help" or "--h" is a file name too, but when
// there is no such file the user most likely wanted help: say where it is.
// "-text hi in.jpg out.png" names out.png as the image: when there is no such
// file, it is one we could write, and the argument the options stopped at just
// before it is a file, the user meant it as the output.
FILE* open_input(const run_state& run, int argc, char** argv) {
    const char* name = argv[argc - 1];
    const bool help_like = argc == 2 && (std::strcmp(name, "-h") == 0 || std::strcmp(name, "-help") == 0 ||
                                         std::strcmp(name, "--h") == 0 || std::strcmp(name, "-?") == 0);
    struct stat st;
    if (stat(name, &st) == 0)
        return pm_openr(name);
    const int missing = errno;
    if (help_like)
        pm_error("%s: %s (for help: %s --help)", name, std::strerror(missing), pm_progname());
    if (missing == ENOENT && argc >= 3 && run.next_arg == argc - 2 && is_file(argv[argc - 2]) &&
        ppm_file_format(name, nullptr) >= 0) {
        std::vector<const char*> order(argv + 1, argv + argc - 2);
        order.insert(order.end(), {"-output", name, argv[argc - 2]});
        pm_error("%s: %s (the last argument is the image to read; to write the result there, use "
                 "-output: %s)",
                 name, std::strerror(missing), command_line(order).c_str());
    }
    return pm_openr(name);
}

// The image, or under "-measure on" its labels' boxes; either only once every
// option has run on it, so that a failure leaves nothing of the image behind.
// Measuring is a dry run: it writes no image, not even to the -output file.
// The file gets what -metadata keeps of the input's metadata; what the input
// held malformed is named in one line, as it is not passed on.
void write_result(image_data& image, const output_settings& output, const measure_state& measuring,
                  const char* input_name) {
    if (!measuring.on) {
        if (output.name != nullptr) {
            ppm_metadata_keep(&image.metadata, output.metadata);
            if (output.metadata != 0 && image.metadata.dropped[0] != '\0')
                std::fprintf(stderr, "%s: %s: left out of %s as malformed or too large: %s\n", pm_progname(),
                             input_name, shown(output.name).c_str(), image.metadata.dropped);
            ppm_writeimagefile_metadata(output.name, image.samples, output.quality, &image.metadata);
        } else {
            ppm_writeimage(stdout, image.samples, 0);
        }
        return;
    }
    errno = 0;
    std::fwrite(measuring.lines.data(), 1, measuring.lines.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("write error: %s", std::strerror(errno != 0 ? errno : EIO));
}

// The last valid value of an option among the steps, or null: what the image
// is turned by is decided before the options run on it.
const char* last_value(const std::vector<step>& steps, option which, bool (*valid)(const char*)) {
    const char* value = nullptr;
    for (const step& st : steps)
        if (st.which == which && valid(st.value))
            value = st.value;
    return value;
}

// The next image of a stream, or false at its end. The library's messages
// name the input and the image.
bool read_next_image(run_state& run) {
    if (!ppm_nextimage(run.input))
        return false;
    ++run.clock.image_number;
    // A frame's own time follows from the durations of those before it.
    int duration, loops;
    if (ppm_image_frame_timing(run.image.samples, &duration, &loops))
        run.clock.time_ms += static_cast<std::uint64_t>(duration);
    ppm_readimage_into(run.input, &run.image.samples);
    take_size(run.image);
    return true;
}

// Whether the images of "-images all" become one animation, written to `out`:
// a file of a format that animates, or such a format on standard output when
// the input is an animation (a stream of stills stays a stream of files there).
bool animates(const run_state& run, const char* out) {
    int duration, loops;
    return run.all_images && !run.measuring.on && out != nullptr && ppm_file_animates(out) &&
           (run.output.to_file || ppm_image_frame_timing(run.image.samples, &duration, &loops));
}

// The animation, begun once the first image's options have run (its quality
// set), with the loop count of the animation read, else forever.
ppm_animation* begin_animation(const run_state& run) {
    int duration, loops = 0;
    ppm_image_frame_timing(run.image.samples, &duration, &loops);
    return ppm_animation_begin(run.output.name, run.output.quality, loops);
}

// How long the image just labelled is shown: its own duration as a frame of
// an animation, else its share of the frame rate's time (milliseconds of
// frame n + 1 less those of frame n, so that the durations add up exactly).
int shown_for(const run_state& run) {
    int duration, loops;
    if (run.clock.own_times && ppm_image_frame_timing(run.image.samples, &duration, &loops))
        return duration;
    const frame_clock& c = run.clock;
    __extension__ typedef unsigned __int128 u128;
    const auto ms = [&](std::uint64_t n) { return static_cast<u128>(n) * c.rate_den * 1000u / c.rate_num; };
    const u128 d = ms(c.image_number + 1) - ms(c.image_number);
    return d > 65535u * 10u ? 655350 : static_cast<int>(d);
}

}  // namespace

// The options, left to right, on the image just read, from its own defaults.
void label_image(run_state& run) {
    run.label_settings = default_settings(run.image);
    // The rate the stream declares where it does (as -rate would take it),
    // else 25 frames a second; -rate overrides either.
    unsigned long num = 25, den = 1;
    if (!ppm_image_frame_rate(run.image.samples, &num, &den) || num > 1000000ul * den)
        num = 25, den = 1;
    run.clock.rate_num = num;
    run.clock.rate_den = den;
    int duration, loops;
    run.clock.own_times = ppm_image_frame_timing(run.image.samples, &duration, &loops) != 0;
    run.clock.start_given = false;
    run.measuring.image = run.clock.image_number;
    run.measuring.label = 0;
    run.measuring.lines.clear();
    for (std::size_t i = 0; i < run.steps.size(); ++i)
        do_option(run, run.steps[i], i);
}

// The size and maxval of the image just read, for the options.
void take_size(image_data& image) {
    image.width = image.samples->cols;
    image.height = image.samples->rows;
    image.maxval = image.samples->maxval;
}

// The image turned by an EXIF orientation, to the view or back.
void turn(image_data& image, int orientation, bool to_view) {
    pm_status status;
    ppm_image* turned = ppm_try_image_orient(image.samples, orientation, to_view ? 1 : 0, &status);
    if (turned == nullptr)
        pm_error("%s", status.message);
    ppm_image_free(image.samples);
    image.samples = turned;
    take_size(image);
}

// "-orientation": labels are placed in the frame the EXIF orientation shows
// (view, the default), or on the rows as stored. The image is turned to that
// frame before the labels; returns the orientation to turn it back by after
// them (0: none), which view does when the output file `out` (null: standard
// output) keeps the tag, so that
// the file keeps its rows and tag. upright keeps the turned rows and sets the
// tag to 1.
int turn_to_frame(run_state& run, const char* out) {
    const int tag = ppm_metadata_orientation(&run.image.metadata);
    orientation_choice how = orientation_choice::view;
    if (const char* v = last_value(run.steps, option::orientation,
                                   [](const char* s) { orientation_choice c; return parse_orientation(s, &c); }))
        parse_orientation(v, &how);
    if (tag == 1 || how == orientation_choice::stored)
        return 0;
    int keep = PPM_METADATA_ALL;
    if (const char* v = last_value(run.steps, option::metadata, [](const char* s) { int w; return parse_metadata(s, &w); }))
        parse_metadata(v, &keep);
    const bool keeps_tag = out != nullptr && (keep & ppm_file_holds_metadata(out) & PPM_METADATA_EXIF) != 0;
    turn(run.image, tag, true);
    if (how == orientation_choice::upright)
        ppm_metadata_set_orientation(&run.image.metadata, 1);
    return how == orientation_choice::view && keeps_tag ? tag : 0;
}

void labelcmd_cleanup() { reset_run(the_run); }

int labelcmd_run(int argc, char** argv, bool hosted) {
    labelcmd_cleanup();
    // Help goes to standard output even at a terminal, so before start-up.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        pm_init(argv[0]);
        print_help();
    }
    labelcmd_start(&argc, argv, hosted);

    // A single argument is always the input; otherwise the last one is, unless
    // the one before it is an option that would take it as its value.
    int n = argc;
    const bool named_input = n == 2 || (n >= 3 && argv[n - 2][0] != '-');
    if (named_input)
        --n;
    run_state& run = the_run;
    read_options(run, n, argc, argv, named_input);
    if (batch_asked(run.steps)) {
        const int status = labelcmd_batch(run, argc, argv, named_input);
        labelcmd_cleanup();
        return status;
    }
    // Measurements are lines of text, for a terminal as well as a pipe; with
    // -output the image goes to its file.
    if (!run.measuring.on && !run.output.to_file)
        refuse_terminal_output();
    if (run.output.to_file && !hosted)
        remove_partial_output_on_signals();
    run.input = named_input ? open_input(run, argc, argv) : stdin;
    const std::string input_name = named_input ? shown(argv[argc - 1]) : "standard input";
    if (run.input == stdin) {
        refuse_terminal_input(run.steps, argc, argv);
        refuse_empty_input(run, n, argc, argv);
    }
    run.kept_labels.assign(run.steps.size(), {});
    run.kept_cues.assign(run.steps.size(), {});
    run.kept_stamps.assign(run.steps.size(), {});
    run.image.samples = ppm_readimage_metadata(run.input, &run.image.metadata);
    // Every change below goes through the library, so that a write may keep
    // what no label touched as the input had it.
    ppm_image_track_changes(run.image.samples);
    run.image.file = named_input ? argv[argc - 1] : "";
    take_size(run.image);
    if (!run.all_images) {
        pm_close(run.input);
        run.input = nullptr;
    }

    const char* out = last_value(run.steps, option::output, [](const char*) { return true; });
    const bool animating = animates(run, out);
    ppm_animation* animation = nullptr;
    // An animation carries no metadata: its frames keep the turned rows.
    int turn_back = turn_to_frame(run, animating ? nullptr : out);

    // Each image is written (and flushed) before the next is read, so that a
    // live pipe keeps moving.
    // A PPM image about to go into a file named as another format: said once,
    // when the options have run without a usage error.
    bool warned = false;
    do {
        label_image(run);
        if (!warned && !run.measuring.on && run.output.name == nullptr)
            warn_of_coded_name_on_output();
        warned = true;
        if (turn_back != 0)
            turn(run.image, std::exchange(turn_back, 0), false);
        if (animating && animation == nullptr)
            animation = begin_animation(run);
        if (animation != nullptr)
            ppm_animation_add(animation, run.image.samples, shown_for(run));
        else
            write_result(run.image, run.output, run.measuring, input_name.c_str());
    } while (run.all_images && read_next_image(run));
    if (animation != nullptr)
        ppm_animation_end(animation);
    if (run.input != nullptr) {
        pm_close(run.input);
        run.input = nullptr;
    }
    labelcmd_cleanup();
    return 0;
}
