// Emoji presentation: which characters ask for a colour glyph (their
// default presentation, or a variation selector or skin tone after them)
// and which for a text one, as the outline engine picks faces.
#pragma once

enum class presentation { any, colour, text };

// The face a character asks for, by the character after it (0: none): a
// variation selector says (16 for emoji, 15 for text), as a skin tone does
// (emoji), else its default presentation.
presentation presentation_of(char32_t c, char32_t next);
