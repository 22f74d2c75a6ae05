/*
 * Builds 16-bit text piece by piece and, in a separate class, collects bytes. Text reaches the
 * storage through InsertRaw, apart from AddUChar's quick path for one unit; InsertRaw shifts the
 * tail, moves a growable buffer to a larger block, or cuts the text to fit. The Add overloads
 * first turn numbers, 8-bit text and string objects into 16-bit units, and AddVFormat parses a
 * format and hands its conversions to them. Once storage exists, edits leave a 0 unit after the
 * text, so m_iLength stays below m_iCapacity.
 */
#include "Engine/Common/StrBuf.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/BaseStr.h"
#include "Engine/Common/Utf8Codec.h"

using namespace velmora;

namespace {
constexpr int kGrowStep = 128;
// Largest text a buffer will hold; beyond it insertions are cut as in a fixed buffer.
constexpr int64_t kMaxUnits = int64_t(1) << 29;
// Widths above this are taken as this (a format width may have ten digits).
constexpr int kMaxWidth = 1 << 20;
}  // namespace

// Resetting the fields makes a second call do nothing, since delete[] accepts null.
void CStrBufBase::FreeStorage() {
  if (m_bGrowable) delete[] m_pText;
  m_pText = nullptr;
  m_iCapacity = 0;
  m_iLength = 0;
}

void CStrBufBase::Init(const char16_t* text, int length) {
  SetLength(0);
  Insert(0, text, length);
}

// Can only shorten: a length above the current one is taken as the current one, because units past
// the terminator may never have been written.
void CStrBufBase::SetLength(int length) {
  if (length < 0) length = 0;
  if (length > m_iLength) length = m_iLength;
  m_iLength = length;
  if (m_pText && m_iCapacity > 0) m_pText[m_iLength] = 0;
}

void CStrBufBase::Insert(int position, const char16_t* text, int length) {
  if (!text || position < 0 || position > m_iLength) return;
  const int n = length < 0 ? BaseStrLenU(text) : length;
  if (n == 0) {
    // Inserting nothing still terminates the text, which matters for fixed storage that has not
    // been written yet.
    if (m_pText && m_iCapacity > 0) m_pText[m_iLength] = 0;
    return;
  }
  // Text from inside this buffer moves while we insert: take a copy first.
  if (m_pText && text + n > m_pText && text < m_pText + m_iCapacity) {
    std::vector<char16_t> copy(text, text + n);
    InsertRaw(position, copy.data(), n);
  } else {
    InsertRaw(position, text, n);
  }
}

// Expects what Insert has checked: position within 0..m_iLength, n above 0, and text outside this
// buffer's storage, because the tail is moved before the text is read.
void CStrBufBase::InsertRaw(int position, const char16_t* text, int n) {
  const int64_t L = m_iLength;
  // Strictly less, so that one unit stays free for the terminator.
  if (L + n < m_iCapacity) {
    std::memmove(m_pText + position + n, m_pText + position, size_t(L - position) * sizeof(char16_t));
    std::memcpy(m_pText + position, text, size_t(n) * sizeof(char16_t));
    m_iLength = int32_t(L + n);
    m_pText[m_iLength] = 0;
    return;
  }
  if (m_bGrowable && L + n < kMaxUnits) {
    // Rounds up to a multiple of 128 with room for the terminator: 127 units of text get a block
    // of 128, while 128 units get 256.
    const int64_t capacity = ((L + n) / kGrowStep + 1) * kGrowStep;
    // Allocated before any field changes, so if new throws, the buffer keeps its old text.
    char16_t* p = new char16_t[size_t(capacity)];
    if (position) std::memcpy(p, m_pText, size_t(position) * sizeof(char16_t));
    std::memcpy(p + position, text, size_t(n) * sizeof(char16_t));
    if (L - position) std::memcpy(p + position + n, m_pText + position, size_t(L - position) * sizeof(char16_t));
    // The old block goes only after head and tail have been copied out of it.
    delete[] m_pText;
    m_pText = p;
    m_iCapacity = int32_t(capacity);
    m_iLength = int32_t(L + n);
    m_pText[m_iLength] = 0;
    return;
  }
  // Fixed storage: keep the head, the inserted text and the tail, cut at capacity - 1.
  if (!m_pText || m_iCapacity < 1) return;
  const int64_t limit = m_iCapacity - 1;
  // Example with capacity 8: inserting 3 units at position 2 of "abcdef" gives limit 7 and total
  // 7. The tail goes to index 5 with room for 2 units, so "ab", the 3 new units and "cd" remain
  // and "ef" is lost.
  const int64_t total = L + n < limit ? L + n : limit;
  const int64_t tailDst = position + int64_t(n);
  if (tailDst < total)
    std::memmove(m_pText + tailDst, m_pText + position, size_t(total - tailDst) * sizeof(char16_t));
  // When the new text itself passes the limit, no tail is kept and only its first units go in: 10
  // units at position 2 with total 7 copy 5.
  const int64_t copy = (position + int64_t(n) <= total) ? n : total - position;
  if (copy > 0) std::memcpy(m_pText + position, text, size_t(copy) * sizeof(char16_t));
  m_iLength = int32_t(total);
  m_pText[m_iLength] = 0;
}

// The range is clamped to the string instead of refused: start 3 and count 10 on 5 units insert
// the last 2. A count of 0 inserts nothing.
void CStrBufBase::Insert(int position, IUString* s, int start, int count) {
  if (!s) return;
  const int len = s->m_iLength;
  if (start < 0) start = 0;
  if (start > len) start = len;
  if (count < 0 || count > len - start) count = len - start;
  Insert(position, s->m_pText + start, count);
}

void CStrBufBase::AddUChar(char16_t c) {
  // With no storage the capacity is 0, the test is 0 < -1, and InsertRaw makes the first block or,
  // for a fixed buffer, drops the unit.
  if (m_iLength < m_iCapacity - 1) {
    m_pText[m_iLength++] = c;
    m_pText[m_iLength] = 0;
    return;
  }
  InsertRaw(m_iLength, &c, 1);
}

// The cast through signed char gives the same result whether or not the platform's char is signed:
// byte 0xE9 becomes 0xFFE9.
void CStrBufBase::AddChar(char c) { AddUChar(char16_t(int16_t(static_cast<signed char>(c)))); }

void CStrBufBase::AddSpaces(int count) {
  for (int i = 0; i < count; ++i) AddUChar(u' ');
}

// A null text counts as empty and still gets its padding, so width 5 gives five spaces. A width of
// -1 makes pad negative, which means no padding.
void CStrBufBase::Add(const char16_t* text, int length, int width, unsigned flags) {
  const int n = text ? (length < 0 ? BaseStrLenU(text) : length) : 0;
  if (width > kMaxWidth) width = kMaxWidth;
  // Padding may move the storage: text from inside this buffer is copied first.
  if (n > 0 && width > n && m_pText && text + n > m_pText && text < m_pText + m_iCapacity) {
    // The copy lies outside the storage, so the inner call cannot come back here. Without padding
    // to write, Insert makes its own copy when one is needed.
    std::vector<char16_t> copy(text, text + n);
    Add(copy.data(), n, width, flags);
    return;
  }
  const int pad = width - n;
  if (pad > 0 && !(flags & kNumLeftJustify)) AddSpaces(pad);
  if (n > 0) Insert(m_iLength, text, n);
  if (pad > 0 && (flags & kNumLeftJustify)) AddSpaces(pad);
}

// Code page 0 is strict UTF-8 (what the converter does for it): decoded straight into a
// scratch area, nothing when the text is not valid.
void CStrBufBase::Add(const char* text, int length, int width, unsigned flags) {
  if (!text) {
    Add(static_cast<const char16_t*>(nullptr), 0, width, flags);
    return;
  }
  if (length < 0) length = BaseStrLen(text);
  char16_t stackUnits[256];
  std::vector<char16_t> heapUnits;
  char16_t* units = stackUnits;
  // Decoding never gives more units than bytes, so 256 units on the stack are enough for up to 256
  // bytes.
  if (length > 256) {
    heapUnits.resize(size_t(length));
    units = heapUnits.data();
  }
  bool complete = false;
  const int n = Utf8ToUtf16(text, length, units, &complete);
  // Text that is invalid anywhere counts as empty as a whole; the part decoded before the error is
  // not used, but the padding is still written.
  Add(units, complete ? n : 0, width, flags);
}

void CStrBufBase::Add(const char* text, int length) {
  if (!text) return;
  VUString s = CStringOperator::ConvertBuffer(text, 0, length);
  if (s) Insert(m_iLength, s->m_pText, s->m_iLength);
}

void CStrBufBase::Add(IUString* s, int start, int count) { Insert(m_iLength, s, start, count); }

void CStrBufBase::Add(IString* s, int start, int count) {
  if (!s) return;
  const int len = s->m_iLength;
  if (start < 0) start = 0;
  if (start > len) start = len;
  // Here a count of 0 means to the end, unlike the IUString overload, where 0 means nothing and
  // only a negative count runs to the end.
  if (count < 1 || count > len - start) count = len - start;
  if (count == 0) return;
  VUString u = CStringOperator::ConvertBuffer(s->m_pText + start, 0, count);
  if (u) Insert(m_iLength, u->m_pText, u->m_iLength);
}

void CStrBufBase::Add(const CStrBufBase& other, int start, int count) {
  if (!other.m_pText) return;
  const int len = other.m_iLength;
  if (start < 0) start = 0;
  if (start > len) start = len;
  if (count < 0 || count > len - start) count = len - start;
  // Adding a buffer to itself works, because Insert copies text that lies in its own storage.
  Insert(m_iLength, other.m_pText + start, count);
}

void CStrBufBase::Add(int value, int width, unsigned flags) {
  char16_t scratch[kNumberScratchUnits];
  const int n = BaseI32ToString(value, scratch, kNumberScratchUnits, 10, width, flags);
  if (n > 0) Insert(m_iLength, scratch, n);
}

void CStrBufBase::Add(long long value, int width, unsigned flags) {
  char16_t scratch[kNumberScratchUnits];
  const int n = BaseI64ToString(value, scratch, kNumberScratchUnits, 10, width, flags);
  if (n > 0) Insert(m_iLength, scratch, n);
}

void CStrBufBase::Add(unsigned int value, int base, int width, unsigned flags) {
  char16_t scratch[kNumberScratchUnits];
  const int n = BaseU32ToString(value, scratch, kNumberScratchUnits, base, width, flags);
  if (n > 0) Insert(m_iLength, scratch, n);
}

void CStrBufBase::Add(unsigned long long value, int base, int width, unsigned flags) {
  char16_t scratch[kNumberScratchUnits];
  const int n = BaseU64ToString(value, scratch, kNumberScratchUnits, base, width, flags);
  if (n > 0) Insert(m_iLength, scratch, n);
}

// The 16-bit interface is asked for first, so an object offering both is added without conversion.
void CStrBufBase::AddObject(IVelmoraObject* object) {
  if (!object) {
    Add("L(null)", -1);
    return;
  }
  if (IVelmoraObject* u = object->QueryInterfaceID(GID_IUString)) {
    Add(VelmoraFromObject<IUString>(u), 0, -1);
    return;
  }
  if (IVelmoraObject* s = object->QueryInterfaceID(GID_IString)) {
    Add(VelmoraFromObject<IString>(s), 0, 0);
    return;
  }
  Add("(unknown)", -1);
}

// Takes no width or flags, so those given with %f have no effect. For example, -3.0625 writes "-",
// then "3", ".", and 0.0625 * 100000 = 6250 padded to "06250". Negative zero gets no sign, since
// -0.0 < 0 is false.
void CStrBufBase::AddFloat(double v) {
  if (std::isnan(v)) {
    Add(u"nan", 3, -1, 0);
    return;
  }
  if (v < 0) {
    AddUChar(u'-');
    v = -v;
  }
  if (std::isinf(v)) {
    Add(u"inf", 3, -1, 0);
    return;
  }
  const double ip = std::trunc(v);
  // The bound lies just under the largest long long (about 9.22e18), so the cast cannot overflow.
  // Larger values go through snprintf; the largest double has 309 digits, which fits in 400 bytes.
  if (ip < 9.2e18) {
    Add(static_cast<long long>(ip), -1, 0);
  } else {
    char big[400];
    const int n = std::snprintf(big, sizeof big, "%.0f", ip);
    for (int i = 0; i < n; ++i) AddUChar(char16_t(big[i]));
  }
  AddUChar(u'.');
  long long frac = static_cast<long long>((v - ip) * 100000.0);
  if (frac < 0) frac = 0;
  // Keeps the fraction at five digits even if the multiplication rounds up to 100000.
  if (frac > 99999) frac = 99999;
  Add(frac, 5, kNumZeroPad);
}

// Copies runs of plain text whole and parses each "%" group in the order flags, width, length,
// conversion. The va_arg types below decide how the argument list is walked, so a changed type
// shifts every argument after it.
int CStrBufBase::AddVFormat(const char16_t* format, va_list args) {
  if (!format) return 0;
  int conversions = 0;
  const char16_t* p = format;
  while (*p) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p && *p != u'%') ++p;
      Insert(m_iLength, run, int(p - run));
      continue;
    }
    ++p;
    unsigned flags = 0;
    for (;; ++p) {
      if (*p == u'0') flags |= kNumZeroPad;
      else if (*p == u'+') flags |= kNumPlusSign;
      else if (*p == u' ') flags |= kNumSpaceSign;
      else if (*p == u'-') flags |= kNumLeftJustify;
      else break;
    }
    int width = -1;
    if (*p >= u'1' && *p <= u'9') {
      int64_t w = 0;
      // At most ten digits are read, which an int64_t holds. An eleventh digit is then taken as an
      // unknown conversion and dropped, and what follows it is plain text.
      for (int digits = 0; digits < 10 && *p >= u'0' && *p <= u'9'; ++digits, ++p) w = w * 10 + (*p - u'0');
      width = w > kMaxWidth ? kMaxWidth : int(w);
    }
    bool isLong = false, isLongLong = false;
    if (p[0] == u'h') {
      p += (p[1] == u'h') ? 2 : 1;
    } else if (p[0] == u'l') {
      if (p[1] == u'l') {
        isLongLong = true;
        p += 2;
      } else {
        isLong = true;
        p += 1;
      }
    } else if (p[0] == u't') {
      p += 1;
    }
    const char16_t conv = *p;
    if (conv == 0) break;  // "%" at the end: nothing
    ++p;
    switch (conv) {
      case u'd':
      case u'i':
        if (isLongLong) Add(va_arg(args, long long), width, flags);
        else Add(va_arg(args, int), width, flags);
        break;
      case u'u':
      case u'x':
      case u'X':
      case u'o':
      case u'b': {
        const int base = conv == u'u' ? 10 : conv == u'o' ? 8 : conv == u'b' ? 2 : 16;
        const unsigned f = conv == u'x' ? (flags | kNumLowerCase) : flags;
        if (isLongLong) Add(va_arg(args, unsigned long long), base, width, f);
        else Add(va_arg(args, unsigned int), base, width, f);
        break;
      }
      case u'c': {
        // A char or char16_t passed through "..." arrives promoted to int, so it is read as int
        // and then cut to its low bits.
        const int v = va_arg(args, int);
        if (isLong) AddUChar(char16_t(uint32_t(v) & 0xFFFF));
        else AddChar(char(uint32_t(v) & 0xFF));
        break;
      }
      case u's':
        if (isLong) Add(va_arg(args, const char16_t*), -1, width, flags);
        else Add(va_arg(args, const char*), -1, width, flags);
        break;
      case u'S':
        if (isLong) {
          IUString* s = va_arg(args, IUString*);
          // Here the width limits the units taken and never pads. The "whole string" value differs
          // between the two overloads: -1 for IUString, 0 for IString.
          if (s) Add(s, 0, width >= 0 && width < s->m_iLength ? width : -1);
        } else {
          IString* s = va_arg(args, IString*);
          if (s) Add(s, 0, width >= 1 && width < s->m_iLength ? width : 0);
        }
        break;
      case u'$':
        AddObject(va_arg(args, IVelmoraObject*));
        break;
      case u'f':
        AddFloat(va_arg(args, double));
        break;
      case u'%':
        AddUChar(u'%');
        break;
      default:
        // This continues the outer while loop and so skips the count below.
        continue;  // unknown conversion: dropped, takes nothing, not counted
    }
    ++conversions;
  }
  // Covers an empty format on storage that has not been written yet.
  if (m_pText && m_iCapacity > 0) m_pText[m_iLength] = 0;
  return conversions;
}

int CStrBufBase::AddFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = AddVFormat(format, args);
  va_end(args);
  return n;
}

int CStrBufBase::Format(const char16_t* format, ...) {
  SetLength(0);
  va_list args;
  va_start(args, format);
  const int n = AddVFormat(format, args);
  va_end(args);
  return n;
}

int CStrBufBase::VFormat(const char16_t* format, va_list args) {
  SetLength(0);
  return AddVFormat(format, args);
}

// The returned pointer holds only until the buffer grows, since InsertRaw then frees the block.
// Writing through it does not change m_iLength.
char16_t* CStrBufBase::GetNTPtr() {
  if (!m_pText && m_bGrowable) {
    m_pText = new char16_t[kGrowStep];
    m_iCapacity = kGrowStep;
    m_iLength = 0;
  }
  if (m_pText && m_iCapacity > 0) m_pText[m_iLength] = 0;
  return m_pText;
}

VUString CStrBufBase::ToString() const {
  // A buffer without storage has length 0, so the literal stands in for the null pointer.
  return CStringOperator::UFromBuffer(m_pText ? m_pText : u"", m_iLength);
}

CHeapBuf::CHeapBuf(int capacity) : CStrBufBase(true, nullptr, 0) {
  // A capacity of 128 stays 128, which leaves room for 127 units of text, and 200 becomes 256. The
  // sum is done in 64 bits so that a capacity near the int limit cannot overflow.
  int64_t c = capacity <= 0 ? kGrowStep : ((int64_t(capacity) + kGrowStep - 1) / kGrowStep) * kGrowStep;
  if (c > kMaxUnits) c = kMaxUnits;
  m_pText = new char16_t[size_t(c)];
  m_pText[0] = 0;
  m_iCapacity = int32_t(c);
}

CHeapBuf& CHeapBuf::operator=(const char16_t* text) {
  SetLength(0);
  Insert(0, text, -1);
  return *this;
}

CHeapBuf& CHeapBuf::operator=(const CHeapBuf& other) {
  // Assigning a buffer to itself must be skipped, because SetLength(0) would empty the source
  // before it is read.
  if (this != &other) {
    SetLength(0);
    Insert(0, other.m_pText, other.m_iLength);
  }
  return *this;
}

void CHeapBufAnsi::Add(const void* data, int size) {
  if (size < 1 || !data) return;
  const int64_t newSize = int64_t(m_iSize) + size;
  // A total under half the capacity takes a fresh block too, as when 1 to 3 bytes go into an
  // 8-byte block. A pointer from GetData should therefore not be kept across an Add.
  if (newSize > m_iCapacity || newSize < m_iCapacity / 2) {
    // Capacities are powers of two from 8 up: 6 bytes plus 5 make 11 and get 16. Above 2^30 it
    // throws before the old data is touched.
    int64_t cap = 8;
    while (cap < newSize) cap <<= 1;
    if (cap > (int64_t(1) << 30)) throw std::bad_alloc();
    char* p = new char[size_t(cap)];
    if (m_iSize) std::memcpy(p, m_pData, size_t(m_iSize));
    delete[] m_pData;
    m_pData = p;
    m_iCapacity = int32_t(cap);
  }
  std::memcpy(m_pData + m_iSize, data, size_t(size));
  m_iSize = int32_t(newSize);
}

void CHeapBufAnsi::Add(const char* text) {
  if (text) Add(text, BaseStrLen(text));
}

void CHeapBufAnsi::Add(int value) { Add(static_cast<long long>(value)); }

void CHeapBufAnsi::Add(long long value) {
  char16_t scratch[kNumberScratchUnits];
  const int n = BaseI64ToString(value, scratch, kNumberScratchUnits, 10, -1, 0);
  char bytes[kNumberScratchUnits];
  for (int i = 0; i < n; ++i) bytes[i] = char(scratch[i]);  // digits and "-" are ASCII
  Add(bytes, n);
}

void CHeapBufAnsi::Add(IVelmoraDataBuffer* buffer) {
  if (buffer) Add(buffer->GetPointer(), buffer->GetSize());
}

// Gives a large block back instead of keeping it for reuse. A buffer that never held bytes stays
// without storage.
void CHeapBufAnsi::Clear() {
  m_iSize = 0;
  if (m_iCapacity >= 2) {
    delete[] m_pData;
    m_pData = new char[8];
    m_iCapacity = 8;
  }
}
