// How the text control breaks its text into lines: pure functions over a width measure,
// so they can be tested with any font and run off the glyph.
//
// Modes: 0 "none" (the whole text one line, line feeds included), 1 by paragraph (one
// line per line feed piece), 2 "force" (paragraphs broken between words to the width),
// 3 "forceHeight" (as 2, then lines dropped until they fit the height, the last kept one
// ending in "..."). A line wider than the width is cut to its longest prefix that leaves
// room for "..." (bisection over the length, at least one character) and ends in "...".
// Break characters: tab, line feed, carriage return, space, '-', '/', '\' and '_'; the
// blanks at the end of a line are dropped. A word that holds '/' or '\' (a path) breaks
// at those; its '-' and '_' belong to names and break only where a name is too wide for a
// line. Elsewhere '-' and '_' break after a character that is no break (not an option's
// "--"). Trailing blank lines go (the first line stays).
//
// Text is UTF-16: every cut (the ellipsis prefix, the three characters that forceHeight
// takes off, the length limit of property texts) falls on a code-point boundary, never
// inside a surrogate pair.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum ETextWrapMode : int32_t {
  eTextWrapNone = 0,
  eTextWrapParagraph = 1,
  eTextWrapForce = 2,
  eTextWrapForceHeight = 3,
};

struct STextLine {
  std::u16string text;
  int32_t width = 0;  // pixels, as measured (forceHeight's shortened line keeps its old width)

  friend bool operator==(const STextLine&, const STextLine&) = default;
};

// The width of a text in pixels.
typedef std::function<int(std::u16string_view)> TTextMeasure;

struct STextWrapBox {
  int32_t width = 0;       // the glyph's width: lines wider are cut
  int32_t height = 0;      // the glyph's height (forceHeight only)
  int32_t lineHeight = 0;  // the font's line height (forceHeight only)
};

bool IsTextBreak(char16_t c);
// The break characters that are not seen: blanks, tabs and line ends.
bool IsBlankBreak(char16_t c);

// The lines of the text in the mode.
std::vector<STextLine> WrapText(std::u16string_view text, ETextWrapMode mode, const STextWrapBox& box,
                                const TTextMeasure& measure);

// The longest prefix of at most `units` code units that ends on a code-point boundary.
std::u16string_view CutAtCodePoint(std::u16string_view text, size_t units);

// The text of a skin's defaultValue: every backslash-n becomes a line feed, then every
// pair of backslashes one backslash.
std::u16string UnescapeSkinText(std::u16string_view raw);
