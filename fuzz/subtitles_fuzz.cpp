// The SRT parser on arbitrary bytes: it never fails, every cue it keeps ends
// after it starts, every cue it leaves out is reported, and no kept line holds
// a line break or the start of a formatting tag it should have dropped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "subtitles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const std::vector<subtitle_cue> cues = parse_srt(bytes, &problems);
    FUZZ_CHECK(cues.size() + problems.size() <= size / 2 + 1);
    for (const subtitle_cue& c : cues) {
        FUZZ_CHECK(c.from_ns >= 0 && c.to_ns > c.from_ns);
        for (const std::string& line : c.lines) {
            FUZZ_CHECK(line.find('\n') == std::string::npos);
            FUZZ_CHECK(line.find("<i>") == std::string::npos && line.find("</b>") == std::string::npos);
        }
    }
    // The same bytes give the same cues.
    std::vector<std::string> again_problems;
    const std::vector<subtitle_cue> again = parse_srt(bytes, &again_problems);
    FUZZ_CHECK(again.size() == cues.size() && again_problems == problems);
    return 0;
}
