// The labelling run: its state, shared by the command line, the label drawing
// and the label files, and its operations.
#pragma once

#include <string>
#include <vector>

#include "ppmd.h"

// The run's one image, from reading until it is released after writing.
struct image_data {
    pixel** pixels = nullptr;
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
};

inline image_data image;
inline settings label_settings;

// One whole run: start-up, read, options, write. Returns 0 after the image has
// been written; every failure ends the run through the library's failure path.
int labelcmd_run(int argc, char** argv);

// Start-up: signals, the library's start-up (which answers "--version") and
// the refusal of a terminal standard output.
void labelcmd_start(int* argc, char** argv);

// Releases the image of a run that a redirected failure cut short.
void labelcmd_cleanup();

// Draws one label at the pen with the current settings, then moves the pen one line on.
void draw_label(const char* text);

// Draws a label wrapped to the settings' width: each of its lines as a label.
void draw_wrapped_label(const char* text);

// The library's pen for the current settings.
ppmd_text_style label_style();

// `text` broken at spaces into lines at most `width` pixels wide as `style`
// draws them, greedily; a word wider than that stands on a line of its own.
// A width of 0 or less leaves the text whole.
std::vector<std::string> wrap_label(const char* text, long long width, const ppmd_text_style& style);

// Draws every line of a text file as a label ("-" is standard input); with
// `keep`, also appends each label drawn to it, to be drawn again later.
void draw_label_file(const char* name, std::vector<std::string>* keep = nullptr);
