// Subtitles: "-subtitles FILE" burns the cues of an SRT file in, each on the
// frames of its own time, as a block of lines placed and styled by the
// options before it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state.h"

// The cues of an SRT file's bytes, in the file's order: a byte-order mark and
// carriage returns ignored, formatting tags (<i>, </b>, <font ...>, {\an8})
// dropped from the text. A cue whose timing cannot be read, or ends where or
// before it starts, is left out, with a line in `problems` saying which.
std::vector<subtitle_cue> parse_srt(std::string_view bytes, std::vector<std::string>* problems);

// "-subtitles": the file read and parsed on the first image (its problems
// reported once, on standard error), and kept for the others; the cues whose
// time holds the frame drawn, each a block.
void draw_subtitles(const label_target& t, const frame_clock& clock, const char* name,
                    std::vector<subtitle_cue>& kept, bool first_image);
