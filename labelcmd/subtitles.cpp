// Subtitles (subtitles.h). An SRT file is blocks parted by blank lines: an
// optional cue number, a timing line "00:01:02,500 --> 00:01:04,000" (a point
// also taken for the comma, and anything after the end time ignored, as
// players do), then the cue's lines. Text is UTF-8, drawn as it is bar its
// formatting tags. Timings are read strictly: fields past their range, more
// than nine decimals or hours past a million make the cue's timing unreadable,
// and the cue is left out with a message rather than guessed at.

#include "subtitles.h"

#include <cstdio>
#include <memory>
#include <string>

#include "label.h"
#include "pm.h"
#include "timed.h"
#include "usage.h"

namespace {

constexpr std::int64_t most_hours = 1000000;

// Digits at `p`, at most `max_digits`; false when there are none.
bool digits(std::string_view& text, int max_digits, std::int64_t* value, int* count = nullptr) {
    int n = 0;
    *value = 0;
    while (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        if (++n > max_digits)
            return false;
        *value = *value * 10 + (text[0] - '0');
        text.remove_prefix(1);
    }
    if (count != nullptr)
        *count = n;
    return n > 0;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text[0] != c)
        return false;
    text.remove_prefix(1);
    return true;
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
        text.remove_prefix(1);
}

// "H:MM:SS,fff" (hours of any width up to most_hours, the fraction 1 to 9
// digits, a point for the comma; "MM:SS,fff" too) into nanoseconds.
bool read_time(std::string_view& text, std::int64_t* ns) {
    std::int64_t a = 0, b = 0, c = 0, fraction = 0;
    int places = 0;
    if (!digits(text, 7, &a) || !take(text, ':') || !digits(text, 2, &b))
        return false;
    std::int64_t hours = 0, minutes = a, seconds = b;
    if (take(text, ':')) {
        if (!digits(text, 2, &c))
            return false;
        hours = a, minutes = b, seconds = c;
    }
    if (take(text, ',') || take(text, '.')) {
        if (!digits(text, 9, &fraction, &places))
            return false;
        for (int i = places; i < 9; ++i)
            fraction *= 10;
    }
    if (hours > most_hours || minutes >= 60 || seconds >= 60 || (hours == 0 && minutes > most_hours))
        return false;
    *ns = ((hours * 60 + minutes) * 60 + seconds) * 1000000000 + fraction;
    return true;
}

bool read_timing(std::string_view line, std::int64_t* from, std::int64_t* to) {
    skip_blanks(line);
    if (!read_time(line, from))
        return false;
    skip_blanks(line);
    if (line.substr(0, 3) != "-->")
        return false;
    line.remove_prefix(3);
    skip_blanks(line);
    return read_time(line, to);
}

bool is_timing(std::string_view line) { return line.find("-->") != std::string_view::npos; }

bool all_digits(std::string_view line) {
    if (line.empty())
        return false;
    for (char c : line)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The line without its formatting: <i>, </i>, <b>, <u>, <font color=...>, and
// override blocks such as {\an8}. A '<' or '{' that opens no tag stays.
std::string without_tags(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '<') {
            std::size_t j = i + 1 + (i + 1 < line.size() && line[i + 1] == '/');
            const std::size_t close = line.find('>', j);
            if (j < line.size() && ((line[j] | 0x20) >= 'a' && (line[j] | 0x20) <= 'z') && close != std::string_view::npos) {
                i = close;
                continue;
            }
        } else if (c == '{' && i + 1 < line.size() && line[i + 1] == '\\') {
            const std::size_t close = line.find('}', i);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::vector<subtitle_cue> parse_srt(std::string_view bytes, std::vector<std::string>* problems) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // The lines, a carriage return before each line feed dropped.
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }
    std::vector<subtitle_cue> cues;
    std::size_t i = 0, block = 0;
    while (i < lines.size()) {
        while (i < lines.size() && lines[i].find_first_not_of(" \t") == std::string_view::npos)
            ++i;
        if (i == lines.size())
            break;
        ++block;
        // A cue number, then the timing; a block without one is not a cue.
        if (all_digits(lines[i]) && i + 1 < lines.size() && is_timing(lines[i + 1]))
            ++i;
        const std::string_view timing = lines[i];
        subtitle_cue cue;
        bool readable = is_timing(timing) && read_timing(timing, &cue.from_ns, &cue.to_ns);
        ++i;
        for (; i < lines.size() && lines[i].find_first_not_of(" \t") != std::string_view::npos; ++i)
            cue.lines.push_back(without_tags(lines[i]));
        if (!readable || cue.to_ns <= cue.from_ns) {
            if (problems != nullptr)
                problems->push_back("cue " + std::to_string(block) + ": " +
                                    (!is_timing(timing)           ? std::string("no timing line")
                                     : !readable                  ? "timing '" + shown(std::string(timing).c_str()) + "' unreadable"
                                                                  : std::string("ends where or before it starts")) +
                                    ", left out");
            continue;
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

void draw_subtitles(const label_target& t, const frame_clock& clock, const char* name,
                    std::vector<subtitle_cue>& kept, bool first_image) {
    if (first_image) {
        const std::unique_ptr<FILE, decltype(&pm_close)> file(pm_openr(name), pm_close);
        std::string bytes;
        char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
            bytes.append(chunk, got);
        if (std::ferror(file.get()))
            pm_error("%s: read error", shown(name).c_str());
        std::vector<std::string> problems;
        kept = parse_srt(bytes, &problems);
        for (const std::string& p : problems)
            std::fprintf(stderr, "%s: %s: %s\n", pm_progname(), shown(name).c_str(), p.c_str());
    }
    for (const subtitle_cue& cue : kept)
        if (frame_between(clock, cue.from_ns, cue.to_ns))
            draw_lines(t, cue.lines);
}
