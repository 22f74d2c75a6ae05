/*
 * Turns UTF-16 text into bytes for an attached destination. The string, number and format calls
 * all end in AddUBuffer, which encodes the units by m_codePage and gives the finished block to
 * Write in one piece. SetDestStream has to come first, because Init and AddUBuffer answer
 * kStreamNotOpen until then. It also resets the page to UTF-8, so Init is needed only for another
 * page or for a byte-order mark, and again after a change of destination.
 */
#include "Engine/Streams/VelmoraStringToStream.h"

#include <string>

#include "Engine/API/VelmoraText.h"
#include "Engine/Streams/VelmoraTextBOM.h"
#include "Engine/Streams/VelmoraTextCodec.h"

using namespace velmora;

CStringToStream::~CStringToStream() { m_dest.Release(); }

int CStringToStream::SetDestStream(IVelmoraDestStream* stream) {
  // Null is refused only before the first attachment. Later it detaches: m_attached stays true, so
  // writes then succeed and their bytes are dropped.
  if (!stream && !m_attached) return kStreamBadArgument;
  m_dest = stream;
  m_attached = true;
  m_codePage = kCodePageUTF8;
  return kStreamOK;
}

int CStringToStream::Write(const void* data, int size) {
  if (!m_dest) return kStreamOK;  // attached without a destination: nothing to write
  if (size <= 0) return kStreamOK;
  return m_dest->WriteData(data, size);
}

int CStringToStream::Init(int codePage) {
  if (!m_attached) return kStreamNotOpen;
  m_codePage = codePage;
  if (IsUTF32CodePage(codePage)) return kStreamNotSupported;
  const TextBOM* bom = TextBOMForWriting(codePage);
  if (!bom) return kStreamOK;
  return Write(bom->bytes, bom->length);
}

int CStringToStream::AddUBuffer(const char16_t* text, int count) {
  if (!m_attached || m_codePage == -1) return kStreamNotOpen;
  if (!text) return count == 0 ? kStreamOK : kStreamBadArgument;
  size_t n = count < 0 ? UStrLen(text) : size_t(count);
  if (n == 0) return kStreamOK;
  if (m_codePage == kCodePageUTF16LE || m_codePage == kCodePageUTF16BE) {
    // 0x3FFFFFFF units make 0x7FFFFFFE bytes, the largest even size that the int parameter of
    // Write can hold.
    if (n > 0x3FFFFFFF) return kStreamBadArgument;
    std::string bytes(n * 2, '\0');
    bool le = m_codePage == kCodePageUTF16LE;
    for (size_t i = 0; i < n; ++i) {
      unsigned char lo = static_cast<unsigned char>(text[i] & 0xFF);
      unsigned char hi = static_cast<unsigned char>(text[i] >> 8);
      // U+0416 has lo 16 and hi 04, so it is written as 16 04 in little-endian order and 04 16 in
      // big-endian.
      bytes[2 * i] = char(le ? lo : hi);
      bytes[2 * i + 1] = char(le ? hi : lo);
    }
    return Write(bytes.data(), int(bytes.size()));
  }
  std::string bytes;
  // A lone surrogate fails here, so both halves of a pair must arrive in the same call.
  if (!EncodeUnitsForCodePage(m_codePage, text, n, &bytes)) return kStreamFailed;
  if (bytes.size() > 0x7FFFFFFF) return kStreamBadArgument;
  return Write(bytes.data(), int(bytes.size()));
}

int CStringToStream::AddUString(IUString* text) {
  if (!text) return AddUBuffer(nullptr, 0);
  return AddUBuffer(text->m_pText, text->m_iLength);
}

int CStringToStream::PutI32(int value) {
  std::string digits = std::to_string(value);
  std::u16string units(digits.begin(), digits.end());
  return AddUBuffer(units.data(), int(units.size()));
}

int CStringToStream::PutU32(unsigned int value, int radix) {
  if (radix < 2 || radix > 36) return kStreamBadArgument;
  char16_t buf[40];
  int at = 40;
  // Digits are filled in from the end of buf; the longest case, radix 2, needs 32 of the 40
  // places. Testing after the first digit makes zero come out as "0".
  do {
    unsigned d = value % unsigned(radix);
    buf[--at] = char16_t(d < 10 ? u'0' + d : u'A' + (d - 10));
    value /= unsigned(radix);
  } while (value != 0);
  return AddUBuffer(buf + at, 40 - at);
}

int CStringToStream::VFormat(const char16_t* format, va_list args) {
  if (!format) return kStreamBadArgument;
  VUString text = CStringOperator::UVFormat(format, args);
  if (!text) return kStreamFailed;
  return AddUString(text);
}

int CStringToStream::Flush() {
  if (!m_dest) return kStreamFailed;
  auto flushable =
      Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>::Query(m_dest.Object());
  if (!flushable) return kStreamFailed;
  return flushable->Flush();
}

VUString CStringToStream::GetURLInfo() {
  if (!m_dest) return VUString();
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(m_dest.Object());
  return info ? info->GetURLInfo() : VUString();
}
