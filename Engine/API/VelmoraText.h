// Engine text is UTF-16 in char16_t units (literals u"..."); 8-bit text that leaves
// the engine is UTF-8. These few helpers serve code that needs a length or a plain
// comparison before the string objects are at hand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

using UChar = char16_t;

// Units before the first 0 unit.
inline size_t UStrLen(const char16_t* s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

// Widens ASCII text unit by unit; for literals in code and tests.
inline std::u16string AsciiToU16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// UTF-16 to UTF-8 for printing and diagnostics: a lone surrogate becomes U+FFFD.
std::string U16ToUtf8ForPrint(std::u16string_view s);

}  // namespace velmora
