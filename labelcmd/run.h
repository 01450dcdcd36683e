// The labelling run: its state, shared by the command line, the label drawing
// and the label files, and its operations.
#pragma once

#include <string>
#include <vector>

#include "ppmd.h"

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
    pixel background{};
    bool transparent = true;  // no box behind the text
    int weight = 1;           // stroke weight in pixels; PPMD_WEIGHT_AUTO: from the size
    bool outlined = false;    // a halo in outline_colour around the strokes
    pixel outline_colour{};
    bool antialias = false;   // edge pixels blended by coverage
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

// Draws every line of a text file as a label ("-" is standard input); with
// `keep`, also appends each label drawn to it, to be drawn again later.
void draw_label_file(const char* name, std::vector<std::string>* keep = nullptr);
