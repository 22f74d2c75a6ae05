// The code-page rules the text streams decode and encode with, the same as the
// engine's string converter: UTF-8 (65001) is decoded by hand and keeps the valid
// prefix of broken input; Windows Cyrillic (1251) goes through iconv; any other 8-bit
// code page is read as strict UTF-8 (invalid input gives nothing). Encoding always
// produces UTF-8. UTF-16 code pages are handled by the streams themselves. Stateless;
// any thread may call.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

// Decodes n bytes of the code page and appends the units to out. False when the
// converter gives no text (out unchanged). complete, when given, tells whether all n
// bytes were decoded (UTF-8 keeps the valid prefix of broken input).
bool DecodeCodePageBytes(int codePage, const unsigned char* bytes, size_t n, std::u16string* out,
                         bool* complete = nullptr);

// The length in bytes of the UTF-8 sequence that the byte starts: 1 to 4, or 0 for a
// byte that cannot start one (a continuation byte, C0, C1, F5..FF).
inline int Utf8SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Encodes units as the converter does (UTF-8 whatever the code page). False for a lone
// surrogate.
bool EncodeUnitsForCodePage(int codePage, const char16_t* units, size_t n, std::string* out);

// True for a byte that must not start a character in a multibyte code page (a UTF-8
// continuation byte, 0x80..0xBF).
inline bool IsContinuationByte(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace velmora
