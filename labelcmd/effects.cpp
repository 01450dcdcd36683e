// The options' effects, in the order the run reaches them: settings change at
// once and apply to the labels that follow; "-text", "-frametext" and "-file"
// draw at once with the settings as they stand. Under "-images all" the first
// image reads each label file and opens each font, and later images reuse
// them, so every image sees the same labels; a batch's check does the same for
// all its files.

#include "effects.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "clock.h"
#include "fields.h"
#include "label.h"
#include "labelfile.h"
#include "numbers.h"
#include "options.h"
#include "reload.h"
#include "subtitles.h"
#include "timed.h"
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
// A family fontconfig stood in for one not installed is used, and said once.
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
        ppmd_font_info info;
        ppmd_font_describe(opened, &info);
        if (info.substitute)
            std::fprintf(stderr, "%s: -font: '%s' is not installed: using '%s'%s%s%s\n", pm_progname(),
                         shown(value).c_str(), shown(info.family).c_str(), *info.style ? " (" : "", shown(info.style).c_str(),
                         *info.style ? ")" : "");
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

// "COLOUR[@ALPHA][,WIDTH]", or "none": the colour parsed as -outline's is.
void set_border(settings& s, const char* value, pixval maxval, int image_height) {
    const std::size_t length = colour_length(value);
    const std::string colour(value, length);
    s.bordered = ppm_parsecolor_alpha_or_none(colour.c_str(), maxval, &s.border_colour, &s.border_alpha) != 0;
    s.border_width = 1;
    if (value[length] == ',')
        s.border_width = parse_pixels("-border", value + length + 1, image_height, s.percent);
}

// "COLOUR[@ALPHA][,DX,DY[,BLUR]]", or "none"; the offset is 2, 2 and the
// blur 0 unless given.
void set_shadow(settings& s, const char* value, pixval maxval) {
    const std::size_t length = colour_length(value);
    const std::string colour(value, length);
    s.shadowed = ppm_parsecolor_alpha_or_none(colour.c_str(), maxval, &s.shadow_colour, &s.shadow_alpha) != 0;
    s.shadow_dx = s.shadow_dy = 2;
    s.shadow_blur = 0;
    const char* rest = value + length;
    if (*rest == '\0')
        return;
    const char* dy = std::strchr(rest + 1, ',');
    if (dy == nullptr)
        usage_error("-shadow: '%s' gives an x offset without a y offset", shown(value).c_str());
    s.shadow_dx = parse_int("-shadow", rest + 1);
    s.shadow_dy = parse_int("-shadow", dy + 1);
    if (const char* blur = std::strchr(dy + 1, ','); blur != nullptr) {
        s.shadow_blur = parse_int("-shadow", blur + 1);
        if (s.shadow_blur < 0)
            usage_error("-shadow: blur '%s' is below 0", shown(blur + 1).c_str());
    }
}

// "left", "center" (or "centre"), "right", "justify", or "gravity": as the
// gravity anchors the block.
void set_align(settings& s, const char* value) {
    const std::pair<const char*, int> choices[] = {{"gravity", PPMD_ALIGN_GRAVITY}, {"left", PPMD_ALIGN_LEFT},
                                                   {"center", PPMD_ALIGN_CENTER}, {"centre", PPMD_ALIGN_CENTER},
                                                   {"right", PPMD_ALIGN_RIGHT}, {"justify", PPMD_ALIGN_JUSTIFY}};
    for (const auto& [word, align] : choices)
        if (strcasecmp(value, word) == 0) {
            s.align = align;
            return;
        }
    usage_error("-align: '%s' is none of left, center, right, justify, gravity", shown(value).c_str());
}

// "WIDTHxHEIGHT" above 0 each (shares of the image's width and height under
// -units percent), or "none".
void set_fit(settings& s, const char* value, const image_data& im) {
    if (strcasecmp(value, "none") == 0) {
        s.fit_width = s.fit_height = 0;
        return;
    }
    const char* by = std::strpbrk(value, "xX");
    if (by == nullptr || by == value || by[1] == '\0')
        usage_error("-fit: '%s' is not <width>x<height> or none", shown(value).c_str());
    const std::string width(value, by);
    const int w = parse_pixels("-fit", width.c_str(), im.width, s.percent);
    const int h = parse_pixels("-fit", by + 1, im.height, s.percent);
    if (w == 0 || h == 0)
        usage_error("-fit: '%s' leaves no room: width and height must be above 0", shown(value).c_str());
    s.fit_width = w;
    s.fit_height = h;
}

// "colour" (or "color"), "text" or "none". Colour asked for by name draws
// emoji in colour with the stroke font too, whose default is its box.
void set_emoji(settings& s, const char* value) {
    const std::pair<const char*, int> choices[] = {{"colour", PPMD_EMOJI_COLOUR}, {"color", PPMD_EMOJI_COLOUR},
                                                   {"text", PPMD_EMOJI_TEXT}, {"none", PPMD_EMOJI_NONE}};
    for (const auto& [word, emoji] : choices)
        if (strcasecmp(value, word) == 0) {
            s.emoji = emoji;
            return;
        }
    usage_error("-emoji: '%s' is none of colour, text, none", shown(value).c_str());
}

// The name's ending must be one the library writes. A batch checks each
// file's own output name, from the pattern, before any file is read.
void set_output(run_state& run, const char* value) {
    if (run.batch != batch_pass::none)
        return;
    pm_status status;
    if (ppm_file_format(value, &status) < 0)
        bare_usage_error("-output: %s", status.message);
    // A stream goes to standard output, in any format the library writes, or
    // into one animated file.
    if (run.all_images && !names_standard_output(value) && !ppm_file_animates(value))
        bare_usage_error("-output writes one image; with -images all they go to standard output");
    run.output.name = value;
}

void set_quality(output_settings& output, const char* value) {
    const int q = parse_int("-quality", value);
    if (q < 1 || q > 100)
        bare_usage_error("-quality: '%s' is not from 1 to 100", shown(value).c_str());
    output.quality = q;
}

void set_metadata(output_settings& output, const char* value) {
    if (!parse_metadata(value, &output.metadata))
        bare_usage_error("-metadata: '%s' is not all, icc or none", shown(value).c_str());
}

// The image was turned before the labels (run.cpp); here a bad value is refused.
void check_orientation(const char* value) {
    orientation_choice how;
    if (!parse_orientation(value, &how))
        bare_usage_error("-orientation: '%s' is not view, stored or upright", shown(value).c_str());
}

// "-file": read on the first image, and under "-images all" kept for the
// others; a batch reads it in its check and keeps it for every file.
void label_file(run_state& run, const label_target& t, const char* name, std::size_t index) {
    if (run.batch == batch_pass::file) {
        draw_file_lines(t, run.kept_labels[index]);
        return;
    }
    if (run.all_images && t.pen->reload && run.batch == batch_pass::none) {
        if (run.clock.image_number == 0 && run.input == stdin && std::strcmp(name, "-") == 0)
            pm_error("-file -: standard input carries the images; give them as a file");
        reload_label_lines(name, run.kept_labels[index], run.kept_stamps[index]);
        draw_file_lines(t, run.kept_labels[index]);
        return;
    }
    if (!run.all_images && run.batch == batch_pass::none) {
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
    const label_target target{&run.image, &run.label_settings, &run.measuring, shown_now(s, run.clock)};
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
    case option::frametext: draw_text(target, frame_text(value, run.clock, run.image).c_str()); break;
    case option::rate:
        parse_rate(value, &run.clock.rate_num, &run.clock.rate_den);
        run.clock.own_times = false;
        break;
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
    case option::start:
        if (strcasecmp(value, "exif") == 0) {
            // A batch's check has no photo yet: each file's run takes its own date.
            if (run.batch != batch_pass::check)
                start_from_exif(run.image, &run.clock);
        } else {
            parse_start(value, &run.clock);
        }
        break;
    case option::output: set_output(run, value); break;
    case option::quality: set_quality(run.output, value); break;
    case option::font: set_font(run, value, index); break;
    case option::metadata: set_metadata(run.output, value); break;
    case option::orientation: check_orientation(value); break;
    case option::batch:
    case option::jobs:
    case option::report:
    case option::skip_existing:
    case option::shard:
        // The batch reads them itself, before the options' check.
        if (run.batch == batch_pass::none)
            usage_error("%s works only with -batch", name);
        break;
    case option::between: set_between(s, value); break;
    case option::reload: s.reload = parse_switch(name, value); break;
    case option::subtitles:
        draw_subtitles(target, run.clock, value, run.kept_cues[index], run.clock.image_number == 0);
        break;
    case option::radius: s.radius = parse_pixels(name, value, im.height, s.percent); break;
    case option::border: set_border(s, value, im.maxval, im.height); break;
    case option::box:
        if (std::strcmp(value, "line") != 0 && std::strcmp(value, "block") != 0)
            usage_error("-box: '%s' is neither line nor block", shown(value).c_str());
        s.block_box = value[1] == 'l';
        break;
    case option::shadow: set_shadow(s, value, im.maxval); break;
    case option::letter_spacing: s.letter_spacing = parse_length(name, value, im.width, s.percent); break;
    case option::line_spacing: s.line_spacing = parse_length(name, value, im.height, s.percent); break;
    case option::align: set_align(s, value); break;
    case option::emoji: set_emoji(s, value); break;
    case option::fit: set_fit(s, value, im); break;
    }
}

bool parse_metadata(const char* value, int* which) {
    const std::pair<const char*, int> choices[] = {{"all", PPM_METADATA_ALL}, {"icc", PPM_METADATA_ICC}, {"none", 0}};
    for (const auto& [word, blocks] : choices)
        if (strcasecmp(value, word) == 0) {
            *which = blocks;
            return true;
        }
    return false;
}

bool parse_orientation(const char* value, orientation_choice* how) {
    const std::pair<const char*, orientation_choice> choices[] = {
        {"view", orientation_choice::view}, {"stored", orientation_choice::stored},
        {"upright", orientation_choice::upright}};
    for (const auto& [word, choice] : choices)
        if (strcasecmp(value, word) == 0) {
            *how = choice;
            return true;
        }
    return false;
}
