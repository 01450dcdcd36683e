// Many files in one run: "-batch LIST" labels every file the list names with
// the same options, on "-jobs" threads.
#pragma once

#include <vector>

#include "state.h"

// Whether the options ask for a batch.
bool batch_asked(const std::vector<step>& steps);

// The whole batch, from the options `run` holds (walked by read_options).
// Everything the options and the list can get wrong ends the run with status
// 2 before any file is read; after that a file that fails is reported and the
// others go on. Returns 0 when every file was labelled or skipped, 1 when
// some failed.
int labelcmd_batch(run_state& run, int argc, char** argv, bool named_input);
