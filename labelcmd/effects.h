// What each option does when the run reaches it.
#pragma once

#include <cstddef>

#include "state.h"

// Carries out the walked option `st`, the `index`-th step, on the image `run`
// holds: a setting changes, labels are drawn, or the run ends with a usage
// error.
void do_option(run_state& run, const step& st, std::size_t index);

// The values of "-metadata" (PPM_METADATA_* blocks) and "-orientation": false
// for a value that is none of them, which do_option refuses when it gets there.
bool parse_metadata(const char* value, int* which);
bool parse_orientation(const char* value, orientation_choice* how);
