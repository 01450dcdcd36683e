// Emoji presentation, for both text engines: which characters ask for a
// colour glyph (their default presentation, or a variation selector or skin
// tone after them) and which for a text one. The stroke font asks before
// it hands a text to the outline engine, so a text without emoji never
// loads it.
#pragma once

#include <string_view>

enum class presentation { any, colour, text };

// The face a character asks for, by the character after it (0: none): a
// variation selector says (16 for emoji, 15 for text), as a skin tone does
// (emoji), else its default presentation.
presentation presentation_of(char32_t c, char32_t next);

// Whether any character of the text asks for a colour glyph.
bool asks_for_colour(std::string_view text);
