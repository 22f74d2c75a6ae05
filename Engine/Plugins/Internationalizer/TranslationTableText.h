// The two translation-table formats, read from decoded 16-bit text.
//
// Text table (".ttb"): entries of a key (a run of units above 32), blanks on the same
// line, and a text in double quotes (line breaks allowed inside, no quote). Example:
//     OK      "OK"
//     Cancel  "Abbrechen"
// String table (".stb"): lines of a source text, '|' and its translation, which
// translate the texts of a table loaded before:
//     Cancel | Abbrechen
// Escapes in keys and texts: \n \r \t (and \" in string tables); there is none for the
// backslash itself. Blanks are the units below 33.
//
// Any malformed entry fails the whole text (false, nothing kept), so the translator can
// try the next format on the same bytes. Pure functions, any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora {

using TranslationPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Key/text pairs in file order (a later duplicate key is kept too: the bank that
// receives them keeps the last).
bool ParseTextTable(const char16_t* text, int length, TranslationPairs& out);

// Source/translation pairs in file order.
bool ParseStringTable(const char16_t* text, int length, TranslationPairs& out);

}  // namespace velmora
