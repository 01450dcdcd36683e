// Text that follows a file: under "-reload on", a "-file" is read again for
// each image when the file has changed, and only a complete version is taken.
#pragma once

#include <string>
#include <vector>

#include "state.h"

// Reads `name` into `lines` when its stamp differs from `stamp` (or none is
// known yet), and records the new one. The lines are taken only if the file
// did not change while it was read; otherwise, or when the file cannot be
// opened after a first reading, the previous lines stay. The first reading
// fails as "-file" does.
void reload_label_lines(const char* name, std::vector<std::string>& lines, file_stamp& stamp);
