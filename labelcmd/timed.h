// Timed labels: "-between FROM,TO" shows the labels after it only on the
// frames whose time, at the clock's rate, lies in [FROM, TO).
#pragma once

#include "state.h"

// Sets the pen's window from a "-between" value: "FROM,TO", each seconds
// ("12.5") or a clock time ("00:01:02.250", "1:02"), or "all" for none. Ends
// the run with a usage message for anything else, or a window that is empty.
void set_between(settings& s, const char* value);

// Whether the clock's current frame lies from from_ns (included) to to_ns
// (excluded).
bool frame_between(const frame_clock& clock, std::int64_t from_ns, std::int64_t to_ns);

// Whether labels drawn with `s` show on the clock's current frame.
bool shown_now(const settings& s, const frame_clock& clock);
