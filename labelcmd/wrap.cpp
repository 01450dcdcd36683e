// Wrapping a label to a width: greedily, at spaces. Each line is measured as
// it would be drawn, with the pen's reach, so that a wrapped line fits; a word
// wider than the width keeps a line of its own rather than being cut.
//
// A line grows a word at a time until the next word would not fit. The
// candidate lines of one line are beginnings of the text from the line's
// start, so the library measures a window of them at once; the window doubles
// while every candidate in it fits, which keeps the work proportional to the
// text however wide the width.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wrap.h"

namespace {

struct word {
    std::size_t spaces, start, end;  // the spaces before it, then the word
};

// The candidates tried first for a line, before the window doubles.
constexpr std::size_t first_window = 16;

}  // namespace

std::vector<std::string> wrap_label(const char* text, long long width, int size, const ppmd_text_style& style) {
    const std::string_view s(text);
    // Nothing to wrap, or a size that draws nothing, where every line fits.
    if (width <= 0 || size == 0 || s.find(' ') == std::string_view::npos)
        return {std::string(s)};
    std::vector<word> words;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t start = s.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(s.find(' ', start), s.size());
        words.push_back({at, start, end});
        at = end;
    }
    if (words.empty())
        return {std::string(s)};
    const bool trailing = words.back().end < s.size();

    std::vector<std::string> lines;
    std::vector<std::size_t> ends;
    std::vector<int> left, right;
    std::size_t first = 0, window = first_window;
    while (first < words.size()) {
        // The first line keeps the spaces before its first word; after a
        // break they go.
        const std::size_t from = first == 0 ? 0 : words[first].start;
        // Candidate c adds word first + 1 + c; past the last word, the
        // spaces at the end of the text.
        std::size_t next = first + 1;  // the first word that does not fit
        bool settled = false, with_trailing = false;
        while (!settled) {
            const std::size_t count = std::min(window, words.size() - first - 1 + (trailing ? 1 : 0));
            ends.clear();
            for (std::size_t c = 0; c < count; ++c)
                ends.push_back((first + 1 + c < words.size() ? words[first + 1 + c].end : s.size()) - from);
            left.assign(count, 0);
            right.assign(count, 0);
            if (count > 0) {
                const std::string candidates(s.substr(from, ends.back()));
                ppmd_text_prefix_columns(size, candidates.c_str(), ends.data(), count, &style, left.data(),
                                         right.data());
            }
            std::size_t c = 0;
            while (c < count && static_cast<long long>(right[c]) - left[c] + 1 <= width)
                ++c;
            next = first + 1 + c;
            if (c < count || first + 1 + count >= words.size() + (trailing ? 1 : 0)) {
                settled = true;
                with_trailing = trailing && next > words.size();
                next = std::min(next, words.size());
            } else {
                window *= 2;
            }
        }
        const std::size_t to = with_trailing ? s.size() : words[next - 1].end;
        lines.emplace_back(s.substr(from, to - from));
        // The next line's window starts near this line's length.
        window = std::max(first_window, 2 * (next - first));
        first = next;
    }
    return lines;
}
