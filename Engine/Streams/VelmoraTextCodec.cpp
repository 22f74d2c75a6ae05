/*
 * Converts between code-page bytes and UTF-16 units. Decoding appends to the caller's string,
 * through iconv for Cyrillic and through the UTF-8 decoder for everything else, while encoding
 * replaces the output string.
 */
#include "Engine/Streams/VelmoraTextCodec.h"

#include <vector>

#include "Engine/Common/Utf8Codec.h"
#include "Engine/Linux/IconvCodec.h"
#include "Engine/Streams/VelmoraTextBOM.h"

namespace velmora {

namespace {
CIconvCodec& CyrillicReader() {
  static CIconvCodec codec("UTF-16LE", "CP1251");
  return codec;
}
}  // namespace

bool DecodeCodePageBytes(int codePage, const unsigned char* bytes, size_t n, std::u16string* out,
                         bool* complete) {
  if (complete) *complete = false;
  if (n == 0) return false;
  const char* text = reinterpret_cast<const char*>(bytes);
  if (codePage == kCodePageCyrillic) {
    std::vector<char> units;
    if (!CyrillicReader().Convert(text, n, units) || units.empty()) return false;
    size_t count = units.size() / 2;
    size_t at = out->size();
    out->resize(at + count);
    // The units are put together from little-endian byte pairs, whatever the host's byte order: 16
    // 04 becomes 0x0416.
    for (size_t i = 0; i < count; ++i)
      (*out)[at + i] = char16_t(uint8_t(units[2 * i]) | (uint8_t(units[2 * i + 1]) << 8));
    if (complete) *complete = true;
    return true;
  }
  if (n > 0x7FFFFFFF) return false;
  // Decoded in place at the end of out: a sequence never yields more units than bytes.
  size_t at = out->size();
  out->resize(at + n);
  bool whole = false;
  int count = Utf8ToUtf16(text, int(n), out->data() + at, &whole);
  // The bytes 41 FF give "A" with complete false on page 65001; on another page they give false,
  // and out shrinks back to its old length.
  if (count <= 0 || (codePage != kCodePageUTF8 && !whole)) {  // strict for the other pages
    out->resize(at);
    return false;
  }
  out->resize(at + size_t(count));
  if (complete) *complete = whole;
  return true;
}

bool EncodeUnitsForCodePage(int /*codePage*/, const char16_t* units, size_t n, std::string* out) {
  if (n > 0x7FFFFFFF) return false;
  // A first pass measures, so the string is sized once and bad units are refused before out is
  // touched.
  int64_t size = Utf16ToUtf8Size(units, int(n));
  if (size < 0) return false;
  out->assign(size_t(size), '\0');
  return Utf16ToUtf8(units, int(n), out->data()) == size;
}

}  // namespace velmora
