// The frame clock of "-frametext" and "-start".
#pragma once

#include <string>

#include "state.h"

// "-start YYYY-MM-DDTHH:MM:SS[.fff]", local time, or UTC with "Z", or at an
// offset "+hh:mm" or "-hh:mm" from it, into `clock`; anything else is a usage
// error.
void parse_start(const char* value, frame_clock* clock);

// A "-frametext" template with "%n", "%t", "%{FORMAT}" and "%%" replaced for
// the image `clock` stands at; any other "%" sequence ends the run, naming it.
std::string frame_text(const char* tmpl, const frame_clock& clock);
