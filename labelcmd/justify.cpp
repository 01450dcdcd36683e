// Justifying a line by moving its words. Each word's pen is found from boxes
// alone: the line up to the end of the word and the word by itself end on
// the same ink, so their right edges are apart by exactly the word's place in
// the line, whatever the font, its kerning, the pen or the letter spacing.

#include "justify.h"

#include <cstddef>
#include <string_view>

std::vector<line_piece> justify_line(const char* text, int size, const ppmd_text_style& style, int extra) {
    const std::string_view s(text);
    struct span {
        std::size_t start, end;
    };
    std::vector<span> words;
    for (std::size_t at = s.find_first_not_of(' '); at != std::string_view::npos;
         at = s.find_first_not_of(' ', at)) {
        const std::size_t end = std::min(s.find(' ', at), s.size());
        words.push_back({at, end});
        at = end;
    }
    if (words.size() < 2)
        return {};
    std::vector<std::size_t> ends;
    for (const span& w : words)
        ends.push_back(w.end);
    std::vector<int> lefts(words.size()), rights(words.size());
    const std::string through_last(s.substr(0, words.back().end));
    ppmd_text_prefix_columns(size, through_last.c_str(), ends.data(), ends.size(), &style, lefts.data(),
                             rights.data());
    const std::size_t gaps = words.size() - 1;
    const int share = extra / static_cast<int>(gaps), more = extra % static_cast<int>(gaps);
    std::vector<line_piece> pieces;
    std::int64_t added = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word keeps the line's leading spaces, and its pen.
        const std::size_t from = i == 0 ? 0 : words[i].start;
        std::string word(s.substr(from, words[i].end - from));
        int l, t, r, b;
        ppmd_text_box_styled(size, 0, word.c_str(), &style, &l, &t, &r, &b);
        const std::int64_t offset = i == 0 ? 0 : std::int64_t{rights[i]} - r + added;
        pieces.push_back({std::move(word), offset});
        if (i < gaps)
            added += share + (static_cast<int>(i) < more ? 1 : 0);
    }
    return pieces;
}
