// The options. One table names every keyword in the order it is tested, the
// value it takes and a few words on it: the walk of the arguments matches
// against it, --help lists it, and the answers to other tools' option names
// point into it, so none of them can name an option that is not there.
//
// The arguments are walked once, before any image is read, into a list of
// steps; with "-images all" the steps are replayed on every image, so every
// image is labelled exactly as a run of its own would label it.

#include "options.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pm.h"
#include "usage.h"

namespace {

// Tested in this order: with abbreviations, the first match wins.
const keyword table[] = {
    {"-angle", option::angle, "<degrees>", "turn the labels that follow, counter-clockwise"},
    {"-background", option::background, "<colour>", "box behind each label; transparent or none: no box"},
    {"-color", option::color, "<colour>", "text colour (default white); @0.5 or @50%: see-through"},
    {"-colour", option::colour, "<colour>", "the same as -color"},
    {"-file", option::file, "<filename>", "each line of a file as a label (- is standard input)"},
    {"-size", option::size, "<size>", "text height in pixels (default 12)"},
    {"-text", option::text, "<text>", "draw a label at the pen, then move the pen one line on"},
    {"-u", option::u, nullptr, "print the usage and stop"},
    {"-x", option::x, "<x>", "pen: baseline's left end (default 0); -gravity: inset"},
    {"-y", option::y, "<y>", "pen: baseline (default: half height); -gravity: inset"},
    {"-images", option::images, "first|all", "label the first image of the input, or every one"},
    {"-frametext", option::frametext, "<text>", "a label: %n (number), %t (time), %{clock}, %{field}, %%"},
    {"-rate", option::rate, "<fps>", "frames a second for %t (default 25)"},
    {"-weight", option::weight, "<pixels>|auto", "stroke weight (default 1); auto or 0: follows -size"},
    {"-outline", option::outline, "<colour>", "a halo around the strokes; none (default): no halo"},
    {"-antialias", option::antialias, "on|off", "on: blend the strokes' edges into the image"},
    {"-gravity", option::gravity, "<anchor>", "anchor labels: northwest ... southeast, center; none"},
    {"-units", option::units, "pixels|percent", "percent: -x, -y and -size as shares of the image"},
    {"-measure", option::measure, "on|off", "on: print each label's box in place of the image"},
    {"-padding", option::padding, "<pixels>", "room around the text inside its box (default 0)"},
    {"-wrap", option::wrap, "<pixels>", "wrap lines at spaces to this width; 0 (default): never"},
    {"-start", option::start, "<datetime>|exif", "the %{...} clock of frame 0, or exif (default: now)"},
    {"-output", option::output, "<file>", "write to a file, .png .jpg .jpeg .webp .gif .ppm .pnm"},
    {"-quality", option::quality, "<1-100>", "JPEG/WebP quality (default 90, or a JPEG input's own)"},
    {"-font", option::font, "<font>", "builtin (default), a font file or an installed font"},
    {"-batch", option::batch, "<list>", "label every file the list names (- is standard input)"},
    {"-jobs", option::jobs, "<n>", "-batch: files labelled at once (default: the cores)"},
    {"-report", option::report, "none|json", "-batch: json prints a line a file on standard output"},
    {"-skip-existing", option::skip_existing, "on|off", "-batch: on leaves files whose output exists"},
    {"-shard", option::shard, "<k>/<n>", "-batch: only the k-th of n parts of the list"},
    {"-between", option::between, "<from>,<to>|all", "labels after it only from..to (s or HH:MM:SS.fff)"},
    {"-subtitles", option::subtitles, "<file.srt>", "burn an SRT file's cues in at their times"},
    {"-reload", option::reload, "on|off", "on: a later -file is read again when it has changed"},
    {"-metadata", option::metadata, "all|icc|none", "EXIF, XMP, IPTC, ICC kept in -output (default all)"},
    {"-orientation", option::orientation, "view|stored|upright", "the frame labels are placed in (default view)"},
    {"-radius", option::radius, "<pixels>", "round the box's corners (default 0: square)"},
    {"-border", option::border, "<colour>[,<width>]", "a border inside the box (width 1); none (default)"},
    {"-box", option::box, "line|block", "a box for each line (default), or one around a block"},
    {"-shadow", option::shadow, "<colour>[,dx,dy[,blur]]", "a shadow under the text (2,2); none (default)"},
    {"-letter-spacing", option::letter_spacing, "<pixels>", "added between characters (default 0; may be < 0)"},
    {"-line-spacing", option::line_spacing, "<pixels>", "added to the line step (default 0; may be < 0)"},
    {"-align", option::align, "left|center|right|justify|gravity", "lines of a block (default: gravity)"},
    {"-emoji", option::emoji, "colour|text|none", "emoji in colour (default), as plain text, or left out"},
    {"-fit", option::fit, "<width>x<height>|none", "labels sized to fit the box; none (default)"},
};

// Options of other labelling tools (ImageMagick, ffmpeg's drawtext, Pillow's
// habits), with what does their job here. Looked up only for an argument that
// selects none of our keywords: an entry with one of our keywords' names could
// never be reached (a test keeps them apart).
const habit habit_table[] = {
    {"-fill", option::color},
    {"-fontcolor", option::color},
    {"-pointsize", option::size},
    {"-fontsize", option::size},
    {"-undercolor", option::background},
    {"-boxcolor", option::background},
    {"-stroke", option::outline},
    {"-bordercolor", option::outline},
    {"-strokewidth", option::weight},
    {"-annotate", option::text},
    {"-draw", option::text},
    {"-label", option::text},
    {"-caption", option::text},
    {"-textfile", option::file},
    {"-rotate", option::angle},
    {"-framerate", option::rate},
    {"-geometry", option::x, option::y, "they place the start of the label's baseline"},
    {"-fontfile", option::font},
    {"-family", option::font},
};

const char* const help_table[] = {"-h", "-help", "-?"};

// What a habit's entry answers: our keyword for the job, or two with a note.
std::string hint(const habit& h) {
    if (h.also == h.ours)
        return reason("did you mean '%s'?", keyword_name(h.ours));
    return reason("did you mean '%s' and '%s'? %s", keyword_name(h.ours), keyword_name(h.also), h.note);
}

// An argument the option loop could not use.
std::string left_over(int argc, char** argv, bool named_input, int next_arg) {
    const char* arg = argv[next_arg];
    if (arg[0] == '-')
        return "a lone '-' means standard input only as the last argument";
    if (next_arg == argc - 1 && !named_input)
        return reason("'%s' was not taken as the image's file name, because the argument before it "
                      "begins with '-' (so the image came from standard input); give the image with "
                      "'<', or put an option whose value does not begin with '-' just before the name",
                      shown(arg).c_str());
    return reason("unexpected argument '%s': it is no option's value, and only the last argument "
                  "names the image",
                  shown(arg).c_str());
}

}  // namespace

std::span<const keyword> keywords() { return table; }

const char* keyword_name(option o) {
    for (const keyword& k : table)
        if (k.which == o)
            return k.name;
    return "?";
}

bool takes_value(option o) { return o != option::u; }

std::span<const habit> habits() { return habit_table; }

std::span<const char* const> help_words() { return help_table; }

// An argument that selects no keyword: say so, with our option for the same
// job when it is another tool's, or the nearest keyword when it looks like a
// typo of one.
std::string unknown_option(const char* arg) {
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0)
        return reason("%s works only as the only argument", arg);
    const char* word = arg + (arg[1] == '-' ? 1 : 0);  // "--fill" as "-fill"
    for (const habit& h : habit_table)
        if (strcasecmp(word, h.foreign) == 0)
            return reason("unknown option '%s' (%s)", shown(arg).c_str(), hint(h).c_str());
    for (const char* help : help_table)
        if (strcasecmp(word, help) == 0)
            return reason("unknown option '%s' (for help: labelcmd --help)", shown(arg).c_str());
    // Compared without the dash: a one-letter word is close to every other.
    const char* body = arg + (arg[1] == '-' ? 2 : 1);
    const char* suggestion = nullptr;
    if (std::strlen(body) >= 2) {
        std::vector<const char*> names;
        for (const keyword& k : table)
            names.push_back(k.name + 1);
        suggestion = pm_nearest_word(body, names.data(), names.size());
    }
    if (suggestion != nullptr)
        return reason("unknown option '%s' (did you mean '-%s'?)", shown(arg).c_str(), suggestion);
    return reason("unknown option '%s'", shown(arg).c_str());
}

void read_options(run_state& run, int n, int argc, char** argv, bool named_input) {
    std::vector<step>& steps = run.steps;
    int& next_arg = run.next_arg;
    steps.clear();
    run.all_images = false;
    run.output.to_file = false;
    run.measuring.on = false;
    next_arg = 1;
    while (next_arg < n && argv[next_arg][0] == '-' && argv[next_arg][1] != '\0') {
        const char* arg = argv[next_arg];
        const keyword* match = nullptr;
        for (const keyword& k : table)
            if (pm_keymatch(arg, k.name, 1)) {
                match = &k;
                break;
            }
        if (match == nullptr) {
            steps.push_back({option::u, nullptr, unknown_option(arg)});
            return;
        }
        if (!takes_value(match->which)) {
            steps.push_back({option::u, nullptr, ""});
            return;
        }
        if (++next_arg == n) {
            steps.push_back({option::u, nullptr, reason("%s needs a value", match->name)});
            return;
        }
        steps.push_back({match->which, argv[next_arg], ""});
        if (match->which == option::images)
            run.all_images = strcasecmp(argv[next_arg], "all") == 0;
        if (match->which == option::output)
            run.output.to_file = !names_standard_output(argv[next_arg]);
        if (match->which == option::measure)
            run.measuring.on = strcasecmp(argv[next_arg], "on") == 0;
        ++next_arg;
    }
    if (next_arg != n)
        steps.push_back({option::u, nullptr, left_over(argc, argv, named_input, next_arg)});
}

void print_help() {
    errno = 0;
    std::printf("usage: %s %s\n", pm_progname(), usage_text);
    std::printf("Draws text labels into a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image read\n"
                "from ppmfile (the last argument) or standard input, and writes it to standard\n"
                "output as PPM, or to the file -output names, in the format of its ending\n"
                "(png:- and the like: that format to standard output).\n"
                "Options act from left to right, and may be abbreviated.\n\n");
    for (const keyword& k : table) {
        std::string left = k.name;
        if (takes_value(k.which))
            left += std::string(" ") + (k.value ? k.value : "<value>");
        std::printf("  %-22s %s\n", left.c_str(), k.help ? k.help : "");
    }
    std::printf("  %-22s %s\n  %-22s %s\n\n", "--help", "print this help (only argument)", "--version",
                "print the version (only argument)");
    std::printf("Strokes are one-pixel lines unless -weight says otherwise. Bold text whose\n"
                "weight follows the size, with a halo that reads on any photo:\n"
                "  %s -size 40 -weight auto -outline black -text Hello in.ppm > out.ppm\n\n",
                pm_progname());
    std::printf("The last argument is the image's file name unless the one before it begins\n"
                "with '-'; then the image comes from standard input.\n"
                "See 'man labelcmd' for the details.\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("write error: %s", std::strerror(errno != 0 ? errno : EIO));
    pm_exit(0, "");
}
