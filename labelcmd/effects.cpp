// The options' effects, in the order the run reaches them: settings change at
// once and apply to the labels that follow; "-text", "-frametext" and "-file"
// draw at once with the settings as they stand. Under "-images all" the first
// image reads each label file and opens each font, and later images reuse
// them, so every image sees the same labels; a batch's check does the same for
// all its files.

#include "effects.h"

#include <strings.h>

#include <cstring>

#include "clock.h"
#include "label.h"
#include "labelfile.h"
#include "numbers.h"
#include "options.h"
#include "usage.h"

namespace {

// "auto", or 0 for short, is the weight that grows with the size; a negative
// one means nothing.
void set_weight(settings& s, const char* value) {
    if (std::strcmp(value, "auto") == 0) {
        s.weight = PPMD_WEIGHT_AUTO;
        return;
    }
    const int w = parse_int("-weight", value);
    if (w < 0)
        usage_error("-weight: '%s' is below 0", shown(value).c_str());
    s.weight = w == 0 ? PPMD_WEIGHT_AUTO : w;
}

// The library tells the font's kind from the value; the first image opens it.
void set_font(run_state& run, const char* value, std::size_t index) {
    auto& fonts = run.fonts;
    while (fonts.size() <= index)
        fonts.emplace_back(nullptr, ppmd_font_close);
    if (fonts[index] == nullptr) {
        pm_status status;
        ppmd_font* opened = nullptr;
        if (ppmd_font_try_open(value, &opened, &status) != 0)
            pm_error("-font: %s", status.message);
        fonts[index].reset(opened);
    }
    run.label_settings.font = fonts[index].get();
}

void set_gravity(settings& s, const char* value, int image_height) {
    const int g = ppmd_gravity_from_name(value);
    if (g < 0)
        usage_error("-gravity: '%s' is none of none, northwest, north, northeast, west, center, "
                    "east, southwest, south, southeast",
                    shown(value).c_str());
    s.gravity = g;
    // Offsets start at the anchored edges; without a gravity the pen is back at its defaults.
    s.x = 0;
    s.y = g == PPMD_GRAVITY_NONE ? image_height / 2 : 0;
}

// The name's ending must be one the library writes. A batch checks each
// file's own output name, from the pattern, before any file is read.
void set_output(run_state& run, const char* value) {
    if (run.batch != batch_pass::none)
        return;
    pm_status status;
    if (ppm_file_format(value, &status) < 0)
        bare_usage_error("-output: %s", status.message);
    // A stream goes to standard output, in any format the library writes.
    if (run.all_images && !names_standard_output(value))
        bare_usage_error("-output writes one image; with -images all they go to standard output");
    run.output.name = value;
}

void set_quality(output_settings& output, const char* value) {
    const int q = parse_int("-quality", value);
    if (q < 1 || q > 100)
        bare_usage_error("-quality: '%s' is not from 1 to 100", shown(value).c_str());
    output.quality = q;
}

// "-file": read on the first image, and under "-images all" kept for the
// others; a batch reads it in its check and keeps it for every file.
void label_file(run_state& run, const label_target& t, const char* name, std::size_t index) {
    if (run.batch == batch_pass::file) {
        draw_file_lines(t, run.kept_labels[index]);
    } else if (!run.all_images && run.batch == batch_pass::none) {
        draw_label_file(t, name);
    } else if (run.clock.image_number == 0) {
        if (run.input == stdin && std::strcmp(name, "-") == 0)
            pm_error("-file -: standard input carries the images; give them as a file");
        draw_label_file(t, name, &run.kept_labels[index]);
    } else {
        draw_file_lines(t, run.kept_labels[index]);
    }
}

}  // namespace

void do_option(run_state& run, const step& st, std::size_t index) {
    settings& s = run.label_settings;
    const image_data& im = run.image;
    const label_target target{&run.image, &run.label_settings, &run.measuring};
    const option o = st.which;
    const char* value = st.value;
    const char* name = keyword_name(o);
    switch (o) {
    case option::angle: s.angle = parse_int(name, value); break;
    case option::background:
        s.transparent = !ppm_parsecolor_alpha_or_none(value, im.maxval, &s.background, &s.background_alpha);
        break;
    case option::color:
    case option::colour: ppm_parsecolor_alpha(value, im.maxval, &s.colour, &s.colour_alpha); break;
    case option::file: label_file(run, target, value, index); break;
    case option::size: s.size = parse_length(name, value, im.height, s.percent); break;
    case option::text: draw_text(target, value); break;
    case option::u:
        if (!st.usage_error.empty())
            usage_error("%s", st.usage_error.c_str());
        pm_usage(usage_text);
    case option::x: s.x = parse_length(name, value, im.width, s.percent); break;
    case option::y: s.y = parse_length(name, value, im.height, s.percent); break;
    case option::images:
        if (strcasecmp(value, "all") != 0 && strcasecmp(value, "first") != 0)
            usage_error("-images: '%s' is neither first nor all", shown(value).c_str());
        break;
    case option::frametext: draw_text(target, frame_text(value, run.clock).c_str()); break;
    case option::rate: parse_rate(value, &run.clock.rate_num, &run.clock.rate_den); break;
    case option::weight: set_weight(s, value); break;
    case option::outline:
        // "none" (any case, as for -background) for no outline.
        s.outlined = ppm_parsecolor_alpha_or_none(value, im.maxval, &s.outline_colour, &s.outline_alpha) != 0;
        break;
    case option::antialias: s.antialias = parse_switch(name, value); break;
    case option::gravity: set_gravity(s, value, im.height); break;
    case option::units:
        if (std::strcmp(value, "pixels") != 0 && std::strcmp(value, "percent") != 0)
            usage_error("-units: '%s' is neither pixels nor percent", shown(value).c_str());
        s.percent = value[1] == 'e';
        break;
    case option::measure: parse_switch(name, value); break;
    case option::padding: s.padding = parse_pixels(name, value, im.height, s.percent); break;
    case option::wrap: s.wrap = parse_pixels(name, value, im.width, s.percent); break;
    case option::start: parse_start(value, &run.clock); break;
    case option::output: set_output(run, value); break;
    case option::quality: set_quality(run.output, value); break;
    case option::font: set_font(run, value, index); break;
    case option::batch:
    case option::jobs:
    case option::report:
    case option::skip_existing:
    case option::shard:
        // The batch reads them itself, before the options' check.
        if (run.batch == batch_pass::none)
            usage_error("%s works only with -batch", name);
        break;
    }
}
