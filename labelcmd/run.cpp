// The command line and the run: library start-up, the choice of input, reading
// the image, the options from left to right, the leftover check and the write.
// With "-images all" the run repeats for every image of the input: the options
// are walked once into a list of steps, then replayed on each image, so every
// image is labelled exactly as a run of its own would label it.

#include "run.h"

#include <cctype>
#include <climits>
#include <cstdint>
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
FILE* input = nullptr;  // the image's stream, open until the (last) image has been read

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

enum class option {
    angle, background, color, colour, file, size, text, u, x, y,
    images, frametext, rate,
    weight, outline, antialias,
};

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
    {"-images", option::images}, {"-frametext", option::frametext},
    {"-rate", option::rate},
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

// One option as the command line gave it. A usage error found while walking
// the arguments is a "-u" step at the place where the walk stopped, so that it
// ends the run at the same point in the replay as it would have done at once.
struct step {
    option which;
    const char* value;
};

std::vector<step> steps;
// With "-images all": each "-file" step's labels, read on the first image.
std::vector<std::vector<std::string>> kept_labels;
bool all_images = false;

// The image's number in the stream (0 for the first) and the frame rate of
// "%t", as frames per second = rate_num / rate_den.
std::uint64_t image_number = 0;
std::uint64_t rate_num = 25, rate_den = 1;

// A frame rate: digits with at most six after a decimal point, above 0 and at
// most a million frames a second, kept exact as a fraction.
void set_rate(const char* value) {
    std::uint64_t num = 0, den = 1;
    bool point = false, digits = false;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(*p)) && den < 1000000 &&
                   num <= UINT64_C(1000000000000)) {
            num = num * 10 + static_cast<unsigned>(*p - '0');
            digits = true;
            if (point)
                den *= 10;
        } else {
            pm_usage(usage_text);
        }
    }
    if (!digits || num == 0 || num > UINT64_C(1000000) * den)
        pm_usage(usage_text);
    rate_num = num;
    rate_den = den;
}

// "%t": the image's time at the frame rate, HH:MM:SS.mmm, milliseconds rounded
// down, in exact integer steps (n * 1000 * den / num without overflow).
std::string frame_time() {
    const std::uint64_t n = image_number;
    const std::uint64_t q = n / rate_num, t = n % rate_num * rate_den;
    const std::uint64_t ms = q * 1000 * rate_den + t / rate_num * 1000 + t % rate_num * 1000 / rate_num;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// A "-frametext" template with "%n", "%t" and "%%" replaced; any other "%"
// sequence ends the run, naming it.
std::string frame_text(const char* tmpl) {
    std::string text;
    for (const char* p = tmpl; *p != '\0'; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(p[1]);
        if (c == 'n') {
            text += std::to_string(image_number);
        } else if (c == 't') {
            text += frame_time();
        } else if (c == '%') {
            text += '%';
        } else if (c == '\0') {
            pm_error("-frametext: '%%' at the end of \"%s\": use %%n, %%t or %%%%", tmpl);
        } else if (c >= 32 && c < 127) {
            pm_error("-frametext: unknown sequence '%%%c' in \"%s\": use %%n, %%t or %%%%", c, tmpl);
        } else {
            pm_error("-frametext: unknown sequence '%%\\x%02x' in \"%s\": use %%n, %%t or %%%%", c, tmpl);
        }
        ++p;
    }
    return text;
}

void do_option(option o, const char* value, std::size_t index) {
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
    case option::file:
        if (!all_images) {
            draw_label_file(value);
        } else if (image_number == 0) {
            if (input == stdin && std::strcmp(value, "-") == 0)
                pm_error("-file -: standard input carries the images; give them as a file");
            draw_label_file(value, &kept_labels[index]);
        } else {
            for (const std::string& label : kept_labels[index])
                draw_label(label.c_str());
        }
        break;
    case option::size: label_settings.size = parse_int(value); break;
    case option::text: draw_label(value); break;
    case option::u: pm_usage(usage_text);
    case option::x: label_settings.x = parse_int(value); break;
    case option::y: label_settings.y = parse_int(value); break;
    case option::images:
        if (std::strcmp(value, "all") != 0 && std::strcmp(value, "first") != 0)
            pm_usage(usage_text);
        break;
    case option::frametext: draw_label(frame_text(value).c_str()); break;
    case option::rate: set_rate(value); break;
    case option::weight: set_weight(value); break;
    case option::outline: set_outline(value); break;
    case option::antialias: set_antialias(value); break;
    }
}

// Walks the arguments once, before any image is read, into `steps`; nothing
// fails here. Tells from the "-images" steps whether the run takes every image.
void read_options(int n, char** argv) {
    steps.clear();
    all_images = false;
    next_arg = 1;
    while (next_arg < n && argv[next_arg][0] == '-' && argv[next_arg][1] != '\0') {
        const char* arg = argv[next_arg];
        const keyword* match = nullptr;
        for (const keyword& k : keywords)
            if (pm_keymatch(arg, k.name, 1)) {
                match = &k;
                break;
            }
        if (match == nullptr || !takes_value(match->which)) {
            steps.push_back({option::u, nullptr});
            return;
        }
        if (++next_arg == n) {
            steps.push_back({option::u, nullptr});
            return;
        }
        steps.push_back({match->which, argv[next_arg]});
        if (match->which == option::images)
            all_images = std::strcmp(argv[next_arg], "all") == 0;
        ++next_arg;
    }
    if (next_arg != n)
        steps.push_back({option::u, nullptr});
}

// The options, left to right, on the image just read, from its own defaults.
void label_image() {
    label_settings = settings{};
    label_settings.y = image.height / 2;
    label_settings.colour = pixel{image.maxval, image.maxval, image.maxval};
    rate_num = 25;
    rate_den = 1;
    for (std::size_t i = 0; i < steps.size(); ++i)
        do_option(steps[i].which, steps[i].value, i);
}

// The next image of a stream, or false at its end. The library's messages
// name the input and the image.
bool read_next_image() {
    if (!ppm_nextimage(input))
        return false;
    ++image_number;
    ppm_readppm_into(input, &image.pixels, &image.width, &image.height, &image.maxval);
    return true;
}

}  // namespace

void labelcmd_cleanup() {
    // A failed read leaves its file open; standard input stays as it is.
    if (input != nullptr && input != stdin)
        pm_close(input);
    input = nullptr;
    if (image.pixels != nullptr)
        pm_freearray(image.pixels, image.height);
    image = image_data{};
    steps.clear();
    kept_labels.clear();
    image_number = 0;
}

int labelcmd_run(int argc, char** argv) {
    labelcmd_cleanup();
    labelcmd_start(&argc, argv);

    // A single argument is always the input; otherwise the last one is, unless
    // the one before it is an option that would take it as its value.
    int n = argc;
    input = stdin;
    if (n == 2 || (n >= 3 && argv[n - 2][0] != '-')) {
        input = pm_openr(argv[n - 1]);
        --n;
    }
    read_options(n, argv);
    kept_labels.assign(steps.size(), {});
    image.pixels = ppm_readppm(input, &image.width, &image.height, &image.maxval);
    if (!all_images) {
        pm_close(input);
        input = nullptr;
    }

    // Each image is written (and flushed) before the next is read, so that a
    // live pipe keeps moving.
    do {
        label_image();
        ppm_writeppm(stdout, image.pixels, image.width, image.height, image.maxval, 0);
    } while (all_images && read_next_image());
    if (input != nullptr) {
        pm_close(input);
        input = nullptr;
    }
    labelcmd_cleanup();
    return 0;
}
