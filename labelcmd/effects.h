// What each option does when the run reaches it.
#pragma once

#include <cstddef>

#include "state.h"

// Carries out the walked option `st`, the `index`-th step, on the image `run`
// holds: a setting changes, labels are drawn, or the run ends with a usage
// error.
void do_option(run_state& run, const step& st, std::size_t index);
