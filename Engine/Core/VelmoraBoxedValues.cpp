/*
 * Implements hashing, equality, cloning and text conversion for the boxed values. Each IsEqual
 * asks the other object for its own kind of boxed interface through Query, so null or a different
 * kind is simply unequal. GUID equality and text go through GUIDToBytes and GUIDFromBytes, which
 * fix one byte order. FromStandardView rearranges its digits into that order and hands them to
 * LoadFromUString, which stores the value.
 */
#include "Engine/Core/VelmoraBoxedValues.h"

#include <cstring>

#include "Engine/API/VelmoraCollectionResults.h"
#include "Engine/Common/VelmoraPixels.h"

namespace velmora::coll {

namespace {
template <class I>
inline I* Query(PVelmoraObject o, uint32_t id) {
  if (!o) return nullptr;
  IVelmoraObject* r = o->QueryInterfaceID(id);
  return r ? VelmoraFromObject<I>(r) : nullptr;
}

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Gives -1 for a non-digit and leaves the policy to the caller: LoadFromUString counts it as 0,
// FromStandardView skips the character.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}
}  // namespace

// The first three fields go out low byte first by shifts, whatever the host's byte order: Data1
// 0x11223344 becomes 44 33 22 11. Data4's eight bytes are copied as they stand.
void GUIDToBytes(const SGUID& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(g.Data1 >> (8 * i));
  out[4] = uint8_t(g.Data2);
  out[5] = uint8_t(g.Data2 >> 8);
  out[6] = uint8_t(g.Data3);
  out[7] = uint8_t(g.Data3 >> 8);
  std::memcpy(out + 8, g.Data4, 8);
}

SGUID GUIDFromBytes(const uint8_t in[16]) {
  SGUID g;
  // Each byte is widened to 32 bits before its shift; a promoted int shifted by 24 could reach the
  // sign bit.
  g.Data1 = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  g.Data2 = uint16_t(in[4] | in[5] << 8);
  g.Data3 = uint16_t(in[6] | in[7] << 8);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

// ---- integers and pointer ----

int32_t CVelmoraInt::GetHashCode() {
  // BaseHash of the four little-endian bytes, unrolled: h = h * 37 + byte, last byte first.
  const uint32_t v = uint32_t(m_value);
  // The value 258 has the bytes 2, 1, 0, 0 from the lowest up, so h runs 0, 0, 1 and then 1 * 37 +
  // 2 = 39.
  uint32_t h = v >> 24;
  h = h * 37u + ((v >> 16) & 0xFF);
  h = h * 37u + ((v >> 8) & 0xFF);
  h = h * 37u + (v & 0xFF);
  return int32_t(h);
}

int CVelmoraInt::IsEqual(PVelmoraObject other) {
  IVelmoraInt* o = Query<IVelmoraInt>(other, GID_IVelmoraInt);
  return o && o->GetValue() == m_value ? 1 : 0;
}

VVelmoraObject CVelmoraInt::Clone(bool) {
  // The flag is ignored because the box holds a plain number, so deep and shallow copies are the
  // same. A null from VelmoraNew gives a null result.
  CVelmoraInt* copy = VelmoraNew<CVelmoraInt>(*this);
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<IVelmoraInt*>(copy)) : nullptr);
}

int32_t CVelmoraInt64::GetHashCode() {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(m_value) >> (8 * i));
  return BaseHash(b, 8);
}

int CVelmoraInt64::IsEqual(PVelmoraObject other) {
  IVelmoraInt64* o = Query<IVelmoraInt64>(other, GID_IVelmoraInt64);
  return o && o->GetValue() == m_value ? 1 : 0;
}

VVelmoraObject CVelmoraInt64::Clone(bool) {
  CVelmoraInt64* copy = VelmoraNew<CVelmoraInt64>(*this);
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<IVelmoraInt64*>(copy)) : nullptr);
}

int32_t CVelmoraPointer::GetHashCode() {
  // The address's low 32 bits (equality below uses the whole address).
  return int32_t(uint32_t(reinterpret_cast<uintptr_t>(m_value)));
}

int CVelmoraPointer::IsEqual(PVelmoraObject other) {
  IVelmoraPointer* o = Query<IVelmoraPointer>(other, GID_IVelmoraPointer);
  return o && o->GetValue() == m_value ? 1 : 0;
}

// ---- GUID ----

int32_t CVelmoraGUID::GetHashCode() { return int32_t(m_value.Data1 ^ uint32_t(m_value.Data2)); }

int CVelmoraGUID::IsEqual(PVelmoraObject other) {
  IVelmoraGUID* o = Query<IVelmoraGUID>(other, GID_IVelmoraGUID);
  if (!o) return 0;
  const SGUID g = o->GetValue();
  uint8_t a[16], b[16];
  GUIDToBytes(g, a);
  GUIDToBytes(m_value, b);
  return std::memcmp(a, b, 16) == 0 ? 1 : 0;
}

int CVelmoraGUID::SetValue(const SGUID* v) {
  if (!v) return kCollFailed;
  m_value = *v;
  return kCollOK;
}

VUString CVelmoraGUID::ToUString() {
  uint8_t b[16];
  GUIDToBytes(m_value, b);
  char16_t text[32];
  for (int i = 0; i < 16; ++i) {
    // High half first, in storage order: Data1 0x11223344 starts the text as 44332211. There is no
    // 0x prefix, yet LoadFromUString reads the result back.
    text[2 * i] = kHex[b[i] >> 4];
    text[2 * i + 1] = kHex[b[i] & 15];
  }
  return CStringOperator::UFromBuffer(text, 32);
}

VUString CVelmoraGUID::ToStandardView() {
  uint8_t b[16];
  GUIDToBytes(m_value, b);
  // Undoes the low-byte-first storage of the first three fields, so Data1 0x11223344 prints as
  // 11223344. The 32 digits, four dashes and two braces fill the 38 characters.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  char16_t text[38];
  int n = 0;
  text[n++] = u'{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = u'-';
    text[n++] = kHex[b[order[i]] >> 4];
    text[n++] = kHex[b[order[i]] & 15];
  }
  text[n++] = u'}';
  return CStringOperator::UFromBuffer(text, n);
}

// The value changes only after the length check passes, so a refused text leaves the old GUID in
// place.
int CVelmoraGUID::LoadFromUString(IUString* text) {
  if (!text || text->GetLength() == 0) return kCollFailed;
  VUString trimmed = CStringOperator::UTrim(text->GetText(), text->GetLength());
  const char16_t* p = trimmed ? trimmed->GetText() : text->GetText();
  int n = trimmed ? trimmed->GetLength() : text->GetLength();
  // Only a lower-case x counts as a prefix. A text with it needs 34 characters after trimming, one
  // without it 32.
  if (n >= 2 && p[0] == u'0' && p[1] == u'x') {
    p += 2;
    n -= 2;
  }
  if (n != 32) return kCollFailed;
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) {
    // Characters that are not hex digits count as 0.
    const int hi = HexValue(p[2 * i]), lo = HexValue(p[2 * i + 1]);
    b[i] = uint8_t((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
  }
  m_value = GUIDFromBytes(b);
  return kCollOK;
}

int CVelmoraGUID::FromStandardView(IUString* text) {
  if (!text) return kCollFailed;
  const char16_t* p = text->GetText();
  const int n = text->GetLength();
  if (n <= 2 || p[0] != u'{' || p[n - 1] != u'}') return kCollFailed;
  char16_t digits[32];
  int d = 0;
  // Takes the first 32 hex digits and skips every other character, so the dashes are neither
  // required nor checked.
  for (int i = 0; i < n && d < 32; ++i)
    if (HexValue(p[i]) >= 0) digits[d++] = p[i];
  if (d < 32) return kCollFailed;
  // Raw form: the pairs of the first three fields reversed, the rest as they are.
  char16_t raw[34] = {u'0', u'x'};
  static const int pairs[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    raw[2 + 2 * i] = digits[2 * pairs[i]];
    raw[3 + 2 * i] = digits[2 * pairs[i] + 1];
  }
  VUString s = CStringOperator::UFromBuffer(raw, 34);
  return s ? LoadFromUString(s.get()) : kCollFailed;
}

}  // namespace velmora::coll
