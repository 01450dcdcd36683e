// The labelling run's entry points, for the command's main, the tests and the
// in-process fuzzer.
#pragma once

struct run_state;
struct image_data;

// One whole run: start-up, read, options, write. Returns 0 after the image has
// been written; every failure ends the run through the library's failure path.
// With "-batch", the batch's status (labelcmd_batch). A run `hosted` in another
// program's process leaves the process's signals as they are.
int labelcmd_run(int argc, char** argv, bool hosted = false);

// Start-up: signals (unless `hosted`) and the library's start-up (which
// answers "--version").
void labelcmd_start(int* argc, char** argv, bool hosted = false);

// Ends the run when standard output, which is to carry an image, is a terminal.
// A run that writes a file ends by SIGINT, SIGTERM or SIGHUP as it would,
// but leaves no partial file behind.
void remove_partial_output_on_signals();

void refuse_terminal_output();

// "labelcmd ... > out.jpg" writes a PPM image into a file named as another
// format: one line on standard error says so and suggests -output (the image
// is still written). Silent where the file's name cannot be found.
void warn_of_coded_name_on_output();

// Releases the image of a run that a redirected failure cut short.
void labelcmd_cleanup();

// The options, left to right, on the image just read, from its own defaults.
void label_image(run_state& run);

// The size and maxval of the image just read, for the options.
void take_size(image_data& image);

// The image turned by an EXIF orientation, to the view or back.
void turn(image_data& image, int orientation, bool to_view);

// Turns the image just read to the frame "-orientation" places labels in, for
// the output file `out` (null: standard output); returns the orientation to
// turn it back by once labelled (0: none).
int turn_to_frame(run_state& run, const char* out);
