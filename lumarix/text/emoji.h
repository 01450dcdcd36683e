// Emoji presentation, for both text engines: which characters ask for a
// colour glyph (their default presentation, or a variation selector or skin
// tone after them) and which for a text one, and the clusters an emoji makes
// with what joins it. The entry points find the clusters before a text goes
// to either engine, so stroke-font text without emoji never loads the
// outline engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class presentation { any, colour, text };

// The face a character asks for, by the character after it (0: none): a
// variation selector says (16 for emoji, 15 for text), as a skin tone does
// (emoji), else its default presentation.
presentation presentation_of(char32_t c, char32_t next);

// An emoji's bytes in a text, begin to end: a character that asks for colour
// (or is a keycap's base, or a pair of regional indicators: a flag) with its
// selectors, skin tones, keycap mark, tags, and what a ZWJ joins to it.
struct emoji_cluster {
    std::size_t begin, end;
};
std::vector<emoji_cluster> emoji_clusters(std::string_view text);

// The text without its emoji; each of `ends` (byte offsets, ascending) moved
// to where it falls in what is left (one inside an emoji to the emoji's
// place).
std::string emoji_strip(std::string_view text, std::vector<std::size_t>* ends = nullptr);
