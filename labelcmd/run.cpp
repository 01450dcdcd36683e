// The command line and the run: library start-up, the choice of input, reading
// the image, the options from left to right, the leftover check and the write.

#include "run.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

const char usage_text[] =
    "[-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
    "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
    "        [-text \"<text string>\"] [-file <filename>]\n"
    "        [ppmfile]\n";

int next_arg;
FILE* input = nullptr;  // the image's stream, open until the image has been read

// What "%d" accepts (white space, a sign, digits, anything after ignored), but
// saturating at the ends of the 32-bit range instead of overflowing.
int parse_int(const char* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(*p))
        pm_usage(usage_text);
    std::int64_t magnitude = 0;
    for (; std::isdigit(*p); ++p)
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (*p - '0');
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

enum class option { angle, background, color, colour, file, size, text, u, x, y, weight, outline, antialias };

struct keyword {
    const char* name;
    option which;
};

// Tested in this order: with abbreviations, the first match wins.
const keyword keywords[] = {
    {"-angle", option::angle}, {"-background", option::background},
    {"-color", option::color}, {"-colour", option::colour},
    {"-file", option::file},   {"-size", option::size},
    {"-text", option::text},   {"-u", option::u},
    {"-x", option::x},         {"-y", option::y},
    {"-weight", option::weight},
    {"-outline", option::outline},
    {"-antialias", option::antialias},
};

// 0 is the automatic weight; a negative one means nothing.
void set_weight(const char* value) {
    const int w = parse_int(value);
    if (w < 0)
        pm_usage(usage_text);
    label_settings.weight = w;
}

void set_outline(const char* value) {
    if (std::strcmp(value, "none") == 0) {
        label_settings.outlined = false;
    } else {
        label_settings.outline_colour = ppm_parsecolor(value, image.maxval);
        label_settings.outlined = true;
    }
}

void set_antialias(const char* value) {
    if (std::strcmp(value, "on") == 0)
        label_settings.antialias = true;
    else if (std::strcmp(value, "off") == 0)
        label_settings.antialias = false;
    else
        pm_usage(usage_text);
}

bool takes_value(option o) { return o != option::u; }

void do_option(option o, const char* value) {
    switch (o) {
    case option::angle: label_settings.angle = parse_int(value); break;
    case option::background:
        if (std::strcmp(value, "transparent") == 0) {
            label_settings.transparent = true;
        } else {
            label_settings.transparent = false;
            label_settings.background = ppm_parsecolor(value, image.maxval);
        }
        break;
    case option::color:
    case option::colour: label_settings.colour = ppm_parsecolor(value, image.maxval); break;
    case option::file: draw_label_file(value); break;
    case option::size: label_settings.size = parse_int(value); break;
    case option::text: draw_label(value); break;
    case option::u: pm_usage(usage_text);
    case option::x: label_settings.x = parse_int(value); break;
    case option::y: label_settings.y = parse_int(value); break;
    case option::weight: set_weight(value); break;
    case option::outline: set_outline(value); break;
    case option::antialias: set_antialias(value); break;
    }
}

void take_options(int n, char** argv) {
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
            pm_usage(usage_text);
        const char* value = nullptr;
        if (takes_value(match->which)) {
            if (++next_arg == n)
                pm_usage(usage_text);
            value = argv[next_arg];
        }
        do_option(match->which, value);
        ++next_arg;
    }
    if (next_arg != n)
        pm_usage(usage_text);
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
    ppm_init(&argc, argv);

    // A single argument is always the input; otherwise the last one is, unless
    // the one before it is an option that would take it as its value.
    int n = argc;
    input = stdin;
    if (n == 2 || (n >= 3 && argv[n - 2][0] != '-')) {
        input = pm_openr(argv[n - 1]);
        --n;
    }
    image.pixels = ppm_readppm(input, &image.width, &image.height, &image.maxval);
    pm_close(input);
    input = nullptr;

    label_settings = settings{};
    label_settings.y = image.height / 2;
    label_settings.colour = pixel{image.maxval, image.maxval, image.maxval};

    take_options(n, argv);

    ppm_writeppm(stdout, image.pixels, image.width, image.height, image.maxval, 0);
    labelcmd_cleanup();
    return 0;
}
