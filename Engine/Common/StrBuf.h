// Mutable text buffers and the engine's printf-style format syntax.
//
// CStrBufBase is a 16-bit text buffer over storage its owner provides (fixed: text
// that does not fit is cut silently at capacity - 1 units) or over heap storage that
// it replaces as it grows (growable, in steps of 128 units). CHeapBuf is the growable
// buffer that owns its storage. CHeapBufAnsi collects bytes. None of them locks: a
// buffer belongs to one thread at a time. ToString copies the text into a new
// immutable string.
//
// Format syntax (AddFormat): %[flags][width][length]conversion.
//   flags  0 zero padding, + plus sign, space sign, - left-justify (any number, any order)
//   width  1-9 then up to 10 digits in all
//   length hh h l ll t; only ll (64-bit integers) and l (16-bit s, S, c) matter
//   d i    signed decimal (int, long long with ll)
//   u x X o b  unsigned decimal, hex lower/upper, octal, binary (unsigned, ull with ll)
//   c      int: with l one 16-bit unit, without l its low byte widened with its sign
//   s      const char16_t* with l, else const char* (code page 0); padded to width; null empty
//   S      IUString* with l, else IString*; width is the most units taken; null nothing
//   $      IVelmoraObject*: its text when it is a string, "(unknown)", "L(null)"
//   f      double: [-]integer "." five digits, truncated
//   %      "%"
// Any other conversion character is dropped and takes no argument. The arguments are
// read exactly as the conversions demand: pass int for %d, long long for %lld, and
// cast size_t, long and pointers at the call.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Engine/Common/BaseNumberText.h"

class IUString;
class IString;
class IVelmoraObject;
class VUString;

class CStrBufBase {
 public:
  // Fixed storage of `capacity` units (terminator included), or a growable buffer
  // whose storage came from new[] (or none yet).
  CStrBufBase(bool growable, char16_t* storage, int capacity)
      : m_pText(storage), m_iLength(0), m_iCapacity(storage ? capacity : 0), m_bGrowable(growable) {}
  CStrBufBase(const CStrBufBase&) = delete;
  CStrBufBase& operator=(const CStrBufBase&) = delete;
  // A growable buffer frees its heap storage; fixed storage stays the owner's.
  ~CStrBufBase() { FreeStorage(); }

  // Sets the length to 0, then inserts the text.
  void Init(const char16_t* text, int length);

  // Inserts at `position` (ignored beyond the length or for a null text); a negative
  // length means up to the 0 unit.
  void Insert(int position, const char16_t* text, int length);
  // `count` units of the string from `start` (-1: to its end).
  void Insert(int position, IUString* s, int start, int count);

  void AddUChar(char16_t c);
  // The byte widened with its sign (0x80..0xFF become 0xFF80..0xFFFF).
  void AddChar(char c);
  void AddSpaces(int count);
  // The text padded with spaces to `width` (before it, or after it with flag 0x10).
  void Add(const char16_t* text, int length, int width, unsigned flags);
  // 8-bit text in code page 0, then as above.
  void Add(const char* text, int length, int width, unsigned flags);
  void Add(const char* text, int length);
  void Add(IUString* s, int start = 0, int count = -1);
  // count below 1: to the end; the bytes are converted with code page 0.
  void Add(IString* s, int start = 0, int count = 0);
  void Add(const CStrBufBase& other, int start, int count);
  // Numbers: width and flags as the writers of BaseNumberText.h take them.
  void Add(int value, int width, unsigned flags);
  void Add(long long value, int width, unsigned flags);
  void Add(unsigned int value, int base, int width, unsigned flags);
  void Add(unsigned long long value, int base, int width, unsigned flags);
  void AddObject(IVelmoraObject* object);

  // Append formatted text; return the number of conversions performed.
  int AddFormat(const char16_t* format, ...);
  int AddVFormat(const char16_t* format, va_list args);
  // Length 0, then as AddFormat.
  int Format(const char16_t* format, ...);
  int VFormat(const char16_t* format, va_list args);

  // Makes sure storage exists and is terminated; returns it (null only for a fixed
  // buffer without storage).
  char16_t* GetNTPtr();
  int GetLength() const { return m_iLength; }
  int GetCapacity() const { return m_iCapacity; }
  void SetLength(int length);
  // A new string with the text (an empty buffer gives an empty string).
  VUString ToString() const;

 protected:
  void FreeStorage();

  char16_t* m_pText;
  int32_t m_iLength;
  int32_t m_iCapacity;  // units of storage, terminator included
  bool m_bGrowable;

 private:
  void InsertRaw(int position, const char16_t* text, int n);
  void AddFloat(double v);
};

// A growable buffer that owns its storage.
class CHeapBuf : public CStrBufBase {
 public:
  CHeapBuf() : CStrBufBase(true, nullptr, 0) {}
  // Storage at once for `capacity` rounded up to a multiple of 128 (128 for 0).
  explicit CHeapBuf(int capacity);
  CHeapBuf(const char16_t* text, int length) : CStrBufBase(true, nullptr, 0) { Insert(0, text, length); }
  CHeapBuf(const CHeapBuf& other) : CStrBufBase(true, nullptr, 0) { Insert(0, other.m_pText, other.m_iLength); }
  CHeapBuf& operator=(const char16_t* text);
  CHeapBuf& operator=(const CHeapBuf& other);
};

// A fixed buffer over its own N units (for the stack).
template <int N>
class CStackBuf : public CStrBufBase {
 public:
  CStackBuf() : CStrBufBase(false, m_storage, N) {}

 private:
  char16_t m_storage[N];
};

class IVelmoraDataBuffer;

// Bytes collected on the heap; no terminator is kept.
class CHeapBufAnsi {
 public:
  CHeapBufAnsi() = default;
  ~CHeapBufAnsi() { delete[] m_pData; }
  CHeapBufAnsi(const CHeapBufAnsi&) = delete;
  CHeapBufAnsi& operator=(const CHeapBufAnsi&) = delete;

  void Add(const void* data, int size);
  void Add(const char* text);
  void Add(int value);
  void Add(long long value);
  void Add(IVelmoraDataBuffer* buffer);
  // Size 0; storage of 2 bytes or more is replaced by a fresh 8-byte block.
  void Clear();
  const char* GetData() const { return m_pData; }
  int GetSize() const { return m_iSize; }
  int GetCapacity() const { return m_iCapacity; }

 private:
  char* m_pData = nullptr;
  int32_t m_iCapacity = 0;
  int32_t m_iSize = 0;
};
