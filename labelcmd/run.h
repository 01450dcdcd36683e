// The labelling run: its state, shared by the command line, the label drawing
// and the label files, and its operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ppmd.h"
#include "ppmfile.h"

// The run's one image, from reading until it is released after writing: kept
// in its file's own bytes, with its size and maxval copied out for the options.
struct image_data {
    ppm_image* samples = nullptr;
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
};

// With "-measure on": the boxes of the labels, in place of the image.
struct measure_state {
    bool on = false;
    std::uint64_t image = 0;  // the image's number in the stream
    std::uint64_t label = 0;  // the next label's number in the image
    std::string lines;        // "image label left top right bottom text" lines not yet written
};

inline image_data image;
inline settings label_settings;
inline measure_state measuring;

// One whole run: start-up, read, options, write. Returns 0 after the image has
// been written; every failure ends the run through the library's failure path.
int labelcmd_run(int argc, char** argv);

// Start-up: signals and the library's start-up (which answers "--version").
void labelcmd_start(int* argc, char** argv);

// Ends the run when standard output, which is to carry an image, is a terminal.
void refuse_terminal_output();

// Releases the image of a run that a redirected failure cut short.
void labelcmd_cleanup();

// Draws one label at the pen with the current settings, then moves the pen one
// line on; under a gravity, a block of one line.
void draw_label(const char* text);

// The library's pen for the current settings.
ppmd_text_style label_style();

// `text` broken at spaces into lines at most `width` pixels wide as `style`
// draws them, greedily; a word wider than that stands on a line of its own.
// A width of 0 or less leaves the text whole.
std::vector<std::string> wrap_label(const char* text, long long width, const ppmd_text_style& style);

// Draws the lines of one label, each wrapped to the settings' width: at the
// pen one under the other, or under a gravity as one block anchored to the
// image, after which the pen's offset grows by a line a line. Their boxes come
// first, as one layer, then their texts.
void draw_lines(const std::vector<std::string>& lines);

// Draws a value of "-text" or "-frametext": a line feed starts a new line.
void draw_text(const char* value);

// Draws every line of a text file as a label ("-" is standard input), under a
// gravity as one block; with `keep`, also appends each line to it, to be drawn
// again later.
void draw_label_file(const char* name, std::vector<std::string>* keep = nullptr);

// Draws again the lines a label file gave, as draw_label_file drew them.
void draw_file_lines(const std::vector<std::string>& lines);
