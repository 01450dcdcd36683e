// The frame clock of "-frametext" and "-start".
#pragma once

#include <string>

#include "state.h"

// "-start YYYY-MM-DDTHH:MM:SS[.fff]", local time, or UTC with "Z", or at an
// offset "+hh:mm" or "-hh:mm" from it, into `clock`; anything else is a usage
// error.
void parse_start(const char* value, frame_clock* clock);

// parse_start's work: empty when `value` was taken, else why not ("is not a
// date and time that exists"), `clock` then as it was.
std::string start_time(const char* value, frame_clock* clock);

// A "-frametext" template with "%n", "%t", "%{FORMAT}" and "%%" replaced for
// the image `clock` stands at, and the fields of `image` (fields.h) where the
// braces hold no '%'; any other "%" sequence ends the run, naming it.
std::string frame_text(const char* tmpl, const frame_clock& clock, const image_data& image);
