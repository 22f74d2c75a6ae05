/*
 * Converts bytes to base 64 text and back. The functions in namespace velmora do the work on
 * standard containers; the CVelmoraBase64 methods check arguments and convert to and from the
 * engine's types. EncodeText encodes the UTF-8 form of its text, not the UTF-16 units.
 */
#include "Engine/Core/VelmoraBase64.h"

#include <cstring>

#include "Engine/Common/Utf8Codec.h"

namespace {
// The position of a character is its 6-bit value. Value is the inverse and must change with it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBadArgument = -13;

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

namespace velmora {

std::string Base64Encode(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes make four 6-bit indexes: 1, 2, 3 give 0, 16, 8, 3, so "AQID".
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=". A lone 0xFF becomes
  // "/w==".
  if (i < size) {
    const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < size ? uint32_t(p[i + 1]) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& out) {
  // Collected locally so that a failure midway leaves out as it was.
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int count = 0;    // characters in acc
  int padding = 0;  // "=" seen
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = Value(c);
    if (v < 0 || padding > 0) return false;  // not base 64, or data after padding
    acc = acc << 6 | uint32_t(v);
    if (++count == 4) {
      bytes.push_back(uint8_t(acc >> 16));
      bytes.push_back(uint8_t(acc >> 8));
      bytes.push_back(uint8_t(acc));
      acc = 0;
      count = 0;
    }
  }
  // One leftover character holds only 6 bits, too few for a byte. Padding may be missing but not
  // partial: "QQ" and "QQ==" pass, "QQ=" fails.
  if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return false;
  // Two characters carry 12 bits, of which the low 4 are dropped: "QQ" is 1040, and 1040 >> 4 is
  // 65. Three carry 18 and drop 2.
  if (count == 2) {
    bytes.push_back(uint8_t(acc >> 4));
  } else if (count == 3) {
    bytes.push_back(uint8_t(acc >> 10));
    bytes.push_back(uint8_t(acc >> 2));
  }
  out = std::move(bytes);
  return true;
}

}  // namespace velmora

VString CVelmoraBase64::Encode(const void* data, int size) {
  // Null data is accepted with size 0 and encodes to empty text.
  if (size < 0 || (!data && size > 0)) return VString();
  const std::string text = velmora::Base64Encode(data, size_t(size));
  return CStringOperator::FromBuffer(text.data(), int(text.size()));
}

VUString CVelmoraBase64::EncodeText(IUString* text) {
  const std::u16string_view units = UView(text);
  const int64_t n = velmora::Utf16ToUtf8Size(units.data(), int(units.size()));
  if (n < 0) return VUString();  // a lone surrogate has no UTF-8 form
  std::string utf8(size_t(n), '\0');
  if (n > 0) velmora::Utf16ToUtf8(units.data(), int(units.size()), utf8.data());
  const std::string encoded = velmora::Base64Encode(utf8.data(), utf8.size());
  return UStrFromUtf8(encoded.data(), int(encoded.size()));
}

int CVelmoraBase64::Decode(const char* text, int length, uint8_t* out, int capacity) {
  if (!text || length < 0) return kBadArgument;
  std::vector<uint8_t> bytes;
  if (!velmora::Base64Decode(std::string_view(text, size_t(length)), bytes)) return -1;
  // A null out asks for the size only, though the text is still fully decoded and checked.
  if (!out) return int(bytes.size());
  // Too small a buffer is left untouched, and the result is the error code, not the size needed.
  if (capacity < 0 || size_t(capacity) < bytes.size()) return kBadArgument;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return int(bytes.size());
}
