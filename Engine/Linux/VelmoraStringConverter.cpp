/*
 * Converts between 8-bit and UTF-16 strings and changes the case of ASCII letters. Towards UTF-16,
 * code page 1251 goes through the m_cyrillic converter and other pages are read as UTF-8; the way
 * back produces UTF-8 whatever the page. The string-object methods pass their text and length to
 * the buffer methods, which do the work. Null input gives an empty string.
 */
#include "Engine/Linux/VelmoraStringConverter.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Common/BaseStr.h"
#include "Engine/Common/Utf8Codec.h"
#include "Engine/Core/VelmoraStringConstructor.h"

using namespace velmora;

namespace {

// Texts up to this many bytes are converted in a stack buffer; longer ones on the heap.
constexpr int kStackUnits = 512;

// Storage for `n` units: the stack buffer or a heap block.
class CUnitScratch {
 public:
  explicit CUnitScratch(int n) {
    // The member initialiser already points m_p at the stack buffer, so only longer texts need an
    // allocation.
    if (n > kStackUnits) {
      m_heap.reset(new char16_t[size_t(n)]);
      m_p = m_heap.get();
    }
  }
  char16_t* get() { return m_p; }

 private:
  char16_t m_stack[kStackUnits];
  std::unique_ptr<char16_t[]> m_heap;
  // This may point into the object itself, so a CUnitScratch must stay where it was built and not
  // be moved.
  char16_t* m_p = m_stack;
};

template <class T>
int LengthOf(const T* text, int length) {
  // A negative length means the text ends with a zero unit. Zero is a real length here and is
  // returned as it is.
  if (length >= 0) return length;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

CVelmoraStringConverter::CVelmoraStringConverter() : m_cyrillic("UTF-16LE", "CP1251") {}

VUString CVelmoraStringConverter::ConvertBuffer(unsigned codePage, const char* text, int length) {
  if (!text) return VUString();
  length = LengthOf(text, length);
  if (codePage == 1251) {
    std::vector<char> out;
    if (!m_cyrillic.Convert(text, size_t(length), out)) return VUString();
    // out holds bytes, two to a UTF-16 unit, hence the halving. Reading them as char16_t relies on
    // a little-endian machine, matching UTF-16LE.
    return CStringOperator::UFromBuffer(reinterpret_cast<const char16_t*>(out.data()), int(out.size() / 2));
  }
  // One unit per byte is enough for well-formed UTF-8: sequences of one to three bytes give one
  // unit, and four bytes give two.
  CUnitScratch units(length);
  bool complete = false;
  const int n = Utf8ToUtf16(text, length, units.get(), &complete);
  // Under 65001, the UTF-8 code page, the units obtained are kept even when the conversion is
  // incomplete. For other pages UTF-8 is only an assumption, so an incomplete result is dropped.
  if (!complete && codePage != 65001) return VUString();
  return CStringOperator::UFromBuffer(units.get(), n);
}

VUString CVelmoraStringConverter::ConvertString(unsigned codePage, IString* s) {
  if (!s) return VUString();
  return ConvertBuffer(codePage, s->m_pText, s->m_iLength);
}

VString CVelmoraStringConverter::ConvertUBuffer(unsigned, const char16_t* text, int length) {
  if (!text) return VString();
  length = LengthOf(text, length);
  // The size is computed first so that the string can be created at its final length and filled in
  // place.
  const int64_t size = Utf16ToUtf8Size(text, length);
  // The limit of 536,870,912 bytes also keeps the cast to int below within range.
  if (size < 0 || size > (int64_t(1) << 29)) return VString();
  char* out = nullptr;
  VString r = VelmoraCreateString(int(size), &out);
  if (!out) return VString();
  Utf16ToUtf8(text, length, out);
  return r;
}

VString CVelmoraStringConverter::ConvertUString(unsigned codePage, IUString* s) {
  if (!s) return VString();
  return ConvertUBuffer(codePage, s->m_pText, s->m_iLength);
}

int CVelmoraStringConverter::IsLeadByte(unsigned codePage, char byte) {
  // Where char is signed, byte 0x85 would otherwise widen to 0xFFFFFF85 and miss the range
  // comparison.
  const unsigned b = static_cast<unsigned char>(byte);
  return (codePage == 65001 && b >= 0x80 && b <= 0xBF) ? 1 : 0;
}

namespace {

// mode: 0 copies, 1 upper-cases, 2 lower-cases ASCII letters.
template <class T>
inline T MapCase(T c, int mode) {
  // ASCII cases differ by 0x20: 'a' is 0x61 and 'A' is 0x41. Other values pass through, so
  // multi-byte UTF-8 sequences stay intact and the length never changes.
  if (mode == 1) return (c >= T('a') && c <= T('z')) ? T(c - 0x20) : c;
  if (mode == 2) return (c >= T('A') && c <= T('Z')) ? T(c + 0x20) : c;
  return c;
}

VString Case8(const char* text, int length, bool upper) {
  if (!text) return VString();
  length = LengthOf(text, length);
  // A length of 0 asks for an unchanged copy of the whole zero-terminated text. The mode must be
  // chosen before the next line replaces that 0 with the real length.
  const int mode = length == 0 ? 0 : (upper ? 1 : 2);
  if (length == 0) length = LengthOf(text, -1);
  char* out = nullptr;
  VString r = VelmoraCreateString(length, &out);
  // Without a buffer to fill, the string is returned just as VelmoraCreateString left it.
  if (out)
    for (int i = 0; i < length; ++i) out[i] = MapCase(text[i], mode);
  return r;
}

VUString Case16(const char16_t* text, int length, bool upper) {
  if (!text) return VUString();
  length = LengthOf(text, length);
  // Same rule as in Case8: "Abc" with length 0 is copied as "Abc", while length -1 with upper set
  // gives "ABC".
  const int mode = length == 0 ? 0 : (upper ? 1 : 2);
  if (length == 0) length = LengthOf(text, -1);
  char16_t* out = nullptr;
  VUString r = VelmoraCreateUString(length, &out);
  if (out)
    for (int i = 0; i < length; ++i) out[i] = MapCase(text[i], mode);
  return r;
}

}  // namespace

VString CVelmoraStringConverter::ToLowerBuffer(const char* text, int length) { return Case8(text, length, false); }
VString CVelmoraStringConverter::ToUpperBuffer(const char* text, int length) { return Case8(text, length, true); }
VUString CVelmoraStringConverter::ToLowerUBuffer(const char16_t* text, int length) {
  return Case16(text, length, false);
}
VUString CVelmoraStringConverter::ToUpperUBuffer(const char16_t* text, int length) {
  return Case16(text, length, true);
}
// The object's length is passed on as it is, so a stored length of 0 takes the copying path of
// Case8, which reads up to the terminating zero.
VString CVelmoraStringConverter::ToLowerString(IString* s) {
  return s ? ToLowerBuffer(s->m_pText, s->m_iLength) : VString();
}
VString CVelmoraStringConverter::ToUpperString(IString* s) {
  return s ? ToUpperBuffer(s->m_pText, s->m_iLength) : VString();
}
VUString CVelmoraStringConverter::ToLowerUString(IUString* s) {
  return s ? ToLowerUBuffer(s->m_pText, s->m_iLength) : VUString();
}
VUString CVelmoraStringConverter::ToUpperUString(IUString* s) {
  return s ? ToUpperUBuffer(s->m_pText, s->m_iLength) : VUString();
}
