// Wrapping a label to a width: greedily, at spaces. Each line is measured as
// it would be drawn, with the pen's reach, so that a wrapped line fits; a word
// wider than the width keeps a line of its own rather than being cut.

#include <string>
#include <string_view>
#include <vector>

#include "wrap.h"

namespace {

// The width in pixels of one line of text drawn with `style`: its box at angle
// 0, both edges included.
long long line_width(const std::string& line, int size, const ppmd_text_style& style) {
    int left, top, right, bottom;
    ppmd_text_box_styled(size, 0, line.c_str(), &style, &left, &top, &right, &bottom);
    return line.empty() ? 0 : static_cast<long long>(right) - left + 1;
}

}  // namespace

std::vector<std::string> wrap_label(const char* text, long long width, int size, const ppmd_text_style& style) {
    const std::string_view s(text);
    // Nothing to wrap, or a size that draws nothing, where every line fits.
    if (width <= 0 || size == 0 || s.find(' ') == std::string_view::npos)
        return {std::string(s)};
    std::vector<std::string> lines;
    std::string line;
    bool has_word = false;
    std::size_t at = 0;
    while (at < s.size()) {
        // The spaces before the next word, then the word.
        const std::size_t word = s.find_first_not_of(' ', at);
        if (word == std::string_view::npos) {
            // Spaces at the end stay with the last line while it still fits.
            std::string candidate = line;
            candidate.append(s.substr(at));
            if (!has_word || line_width(candidate, size, style) <= width)
                line = std::move(candidate);
            break;
        }
        std::size_t end = s.find(' ', word);
        if (end == std::string_view::npos)
            end = s.size();
        const std::string_view spaces = s.substr(at, word - at), w = s.substr(word, end - word);
        if (!has_word) {
            line.append(spaces).append(w);  // the first word keeps the spaces before it
            has_word = true;
        } else {
            std::string candidate = line;
            candidate.append(spaces).append(w);
            if (line_width(candidate, size, style) <= width) {
                line = std::move(candidate);
            } else {
                lines.push_back(std::move(line));
                line.assign(w);  // the spaces at the break go
            }
        }
        at = end;
    }
    lines.push_back(std::move(line));
    return lines;
}
