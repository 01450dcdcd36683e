// The command line and the run: library start-up, the choice of input, reading
// the image, the options from left to right, the leftover check and the write.

#include "run.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "[-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
    "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
    "        [-text \"<text string>\"] [-file <filename>]\n"
    "        [ppmfile]\n";

int next_arg;
FILE* input = nullptr;  // the image's stream, open until the image has been read

// A command-line value as a message may show it: printable and not too long.
std::string shown(const char* text) {
    char out[68];
    return pm_printable(out, sizeof out, text, std::strlen(text));
}

// What "%d" accepts (white space, a sign, digits, anything after ignored), but
// saturating at the ends of the 32-bit range instead of overflowing.
int parse_int(const char* keyword, const char* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(*p))
        pm_usage_error(usage_text, "%s: '%s' is not a number", keyword, shown(value).c_str());
    std::int64_t magnitude = 0;
    for (; std::isdigit(*p); ++p)
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (*p - '0');
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

enum class option { angle, background, color, colour, file, size, text, u, x, y };

// An option: its keyword, what it does, and for --help the name of its value
// and a few words on it.
struct keyword {
    const char* name;
    option which;
    const char* value = nullptr;
    const char* help = nullptr;
};

// Tested in this order: with abbreviations, the first match wins.
const keyword keywords[] = {
    {"-angle", option::angle, "<degrees>", "turn the labels that follow, counter-clockwise"},
    {"-background", option::background, "<colour>", "box behind each label; transparent or none: no box"},
    {"-color", option::color, "<colour>", "text colour (default white)"},
    {"-colour", option::colour, "<colour>", "the same as -color"},
    {"-file", option::file, "<filename>", "each line of a file as a label (- is standard input)"},
    {"-size", option::size, "<size>", "text height in pixels (default 12)"},
    {"-text", option::text, "<text>", "draw a label at the pen, then move the pen one line on"},
    {"-u", option::u, nullptr, "print the usage and stop"},
    {"-x", option::x, "<x>", "pen: left end of the next label's baseline (default 0)"},
    {"-y", option::y, "<y>", "pen: baseline of the next label (default: half height)"},
};

bool takes_value(option o) { return o != option::u; }

void do_option(const keyword& k, const char* value) {
    switch (k.which) {
    case option::angle: label_settings.angle = parse_int(k.name, value); break;
    case option::background:
        label_settings.transparent =
            !ppm_parsecolor_or_none(value, image.maxval, &label_settings.background);
        break;
    case option::color:
    case option::colour: label_settings.colour = ppm_parsecolor(value, image.maxval); break;
    case option::file: draw_label_file(value); break;
    case option::size: label_settings.size = parse_int(k.name, value); break;
    case option::text: draw_label(value); break;
    case option::u: pm_usage(usage_text);
    case option::x: label_settings.x = parse_int(k.name, value); break;
    case option::y: label_settings.y = parse_int(k.name, value); break;
    }
}

// An argument that selects no keyword: say so, with the nearest keyword when
// it looks like a typo of one.
[[noreturn]] void unknown_option(const char* arg) {
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0)
        pm_usage_error(usage_text, "%s works only as the only argument", arg);
    // Compared without the dash: a one-letter word is close to every other.
    const char* body = arg + (arg[1] == '-' ? 2 : 1);
    const char* suggestion = nullptr;
    if (std::strlen(body) >= 2) {
        std::vector<const char*> names;
        for (const keyword& k : keywords)
            names.push_back(k.name + 1);
        suggestion = pm_nearest_word(body, names.data(), names.size());
    }
    if (suggestion != nullptr)
        pm_usage_error(usage_text, "unknown option '%s' (did you mean '-%s'?)", shown(arg).c_str(), suggestion);
    pm_usage_error(usage_text, "unknown option '%s'", shown(arg).c_str());
}

// An argument the option loop could not use.
[[noreturn]] void left_over(int argc, char** argv, bool named_input) {
    const char* arg = argv[next_arg];
    if (arg[0] == '-')
        pm_usage_error(usage_text, "a lone '-' means standard input only as the last argument");
    if (next_arg == argc - 1 && !named_input)
        pm_usage_error(usage_text,
                       "'%s' was not taken as the image's file name, because the argument before it "
                       "begins with '-' (so the image came from standard input); give the image with "
                       "'<', or put an option whose value does not begin with '-' just before the name",
                       shown(arg).c_str());
    pm_usage_error(usage_text,
                   "unexpected argument '%s': it is no option's value, and only the last argument "
                   "names the image",
                   shown(arg).c_str());
}

void take_options(int n, char** argv, int argc, bool named_input) {
    next_arg = 1;
    while (next_arg < n && argv[next_arg][0] == '-' && argv[next_arg][1] != '\0') {
        const char* arg = argv[next_arg];
        const keyword* match = nullptr;
        for (const keyword& k : keywords)
            if (pm_keymatch(arg, k.name, 1)) {
                match = &k;
                break;
            }
        if (match == nullptr)
            unknown_option(arg);
        const char* value = nullptr;
        if (takes_value(match->which)) {
            if (++next_arg == n)
                pm_usage_error(usage_text, "%s needs a value", match->name);
            value = argv[next_arg];
        }
        do_option(*match, value);
        ++next_arg;
    }
    if (next_arg != n)
        left_over(argc, argv, named_input);
}

// "--help": the usage, a line per option of the table, and where to read more.
[[noreturn]] void print_help() {
    std::printf("usage: %s %s\n", pm_progname(), usage_text);
    std::printf("Draws text labels into a PPM, PGM, PBM or PAM image read from ppmfile (the\n"
                "last argument) or standard input, and writes it to standard output as PPM.\n"
                "Options act from left to right, and may be abbreviated.\n\n");
    for (const keyword& k : keywords) {
        std::string left = k.name;
        if (takes_value(k.which))
            left += std::string(" ") + (k.value ? k.value : "<value>");
        std::printf("  %-22s %s\n", left.c_str(), k.help ? k.help : "");
    }
    std::printf("  %-22s %s\n  %-22s %s\n\n", "--help", "print this help (only argument)", "--version",
                "print the version (only argument)");
    std::printf("The last argument is the image's file name unless the one before it begins\n"
                "with '-'; then the image comes from standard input.\n"
                "See 'man labelcmd' for the details.\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("write error: %s", std::strerror(errno));
    pm_exit(0, "");
}

// Standard input as the image's source must not be a terminal: the run would
// wait for an image nobody is going to type. Say why no file name was taken.
void refuse_terminal_input(int argc, char** argv) {
    if (!isatty(STDIN_FILENO))
        return;
    const char* last = argv[argc - 1];
    if (argc >= 3 && last[0] != '-')
        pm_error("the image would come from standard input, which is a terminal: '%s' is not taken "
                 "as its file name because the argument before it begins with '-'; give the image "
                 "with '< %s', or put an option whose value does not begin with '-' just before the "
                 "name",
                 shown(last).c_str(), shown(last).c_str());
    pm_error("the image would come from standard input, which is a terminal; name the image file "
             "as the last argument, or give it with '<' or through a pipe");
}

}  // namespace

void labelcmd_cleanup() {
    // A failed read leaves its file open; standard input stays as it is.
    if (input != nullptr && input != stdin)
        std::fclose(input);
    input = nullptr;
    if (image.pixels != nullptr)
        pm_freearray(image.pixels, image.height);
    image = image_data{};
}

int labelcmd_run(int argc, char** argv) {
    labelcmd_cleanup();
    // Help goes to standard output even at a terminal, so before ppm_init.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        pm_init(argv[0]);
        print_help();
    }
    ppm_init(&argc, argv);

    // A single argument is always the input; otherwise the last one is, unless
    // the one before it is an option that would take it as its value.
    int n = argc;
    input = stdin;
    const bool named_input = n == 2 || (n >= 3 && argv[n - 2][0] != '-');
    if (named_input) {
        input = pm_openr(argv[n - 1]);
        --n;
    }
    if (input == stdin)
        refuse_terminal_input(argc, argv);
    image.pixels = ppm_readppm(input, &image.width, &image.height, &image.maxval);
    pm_close(input);
    input = nullptr;

    label_settings = settings{};
    label_settings.y = image.height / 2;
    label_settings.colour = pixel{image.maxval, image.maxval, image.maxval};

    take_options(n, argv, argc, named_input);

    ppm_writeppm(stdout, image.pixels, image.width, image.height, image.maxval, 0);
    labelcmd_cleanup();
    return 0;
}
