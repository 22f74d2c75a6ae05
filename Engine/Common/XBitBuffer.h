// Reader and writer of the compact bit stream that X-container packet headers use.
//
// Bit n of the stream is bit (n mod 8) of byte n / 8, counting from the least
// significant bit; bytes are appended as needed and the unused high bits of the last
// byte are 0. Field kinds:
//  - boolean: one bit, 1 for true;
//  - fixed unsigned integer of k bits: least significant bit first;
//  - variable unsigned integer with group width k: groups of k bits, least significant
//    group first, each followed by a continuation bit (1: another group follows);
//    0 is one group of zeros and a 0 bit;
//  - variable signed integer: a bit that is 1 for values >= 0, then the magnitude as a
//    variable unsigned integer;
//  - checksum: 4 bits holding the sum modulo 16 of the high and low nibbles of every
//    byte so far (the partly filled last byte with only its bits so far).
//
// Plain classes: no locking, one thread at a time. The reader borrows its bytes (the
// caller keeps them alive while reading); the writer owns its bytes.
#pragma once

#include <cstdint>

#include "Engine/Common/LiteArray.h"

class CXBitBufferR {
 public:
  CXBitBufferR() = default;
  CXBitBufferR(const void* data, int size) { Load(data, size); }

  // Points the reader at size bytes (a negative size counts as 0) and rewinds.
  void Load(const void* data, int size);

  // Each read returns false when the stream ends before the field does; the output
  // then holds what was read so far (0 when nothing was).
  bool ReadBool(bool& v);
  // k <= 0 gives 0 and true. Bits beyond the 32nd are read and dropped.
  bool ReadFixedUInt(unsigned& v, int k);
  // Group g lands at bit k * g (shift taken modulo 32).
  bool ReadFloatUInt(unsigned& v, int k);
  bool ReadFloatInt(int& v, int k);
  // Computes (does not read) the checksum of everything before the current position
  // and returns true; the caller then reads the stored 4 bits and compares.
  bool ReadCheckSumm(unsigned& v);

  // Bytes consumed (a partly read byte counts).
  int GetSize() const;
  bool IsEOF() const;
  int64_t GetBitPosition() const { return m_position; }

 private:
  int64_t BitLimit() const { return int64_t(m_size) * 8; }
  bool CanTake(int n) const;
  uint64_t Take(int n);

  int64_t m_position = 0;  // 64 bits: a buffer near 2 GiB holds more than 2^31 bits
  const uint8_t* m_data = nullptr;
  int32_t m_size = 0;
};

class CXBitBufferW {
 public:
  void WriteBool(bool v);
  // The low k bits of v (zeros beyond the 32nd); nothing for k <= 0.
  void WriteFixedUInt(unsigned v, int k);
  // At least one group. A group width of 0 or less cannot carry a value: only the
  // final continuation bit is written (it reads back as 0).
  void WriteFloatUInt(unsigned v, int k);
  void WriteFloatInt(int v, int k);
  // The 4-bit checksum of all bytes written so far.
  void WriteCheckSumm();
  // Empties the bytes and the bit count.
  void Reset();

  const uint8_t* GetData() const { return m_bytes.GetPtr(); }
  int GetSize() const { return m_bytes.Count(); }
  int GetBitCount() const { return m_count; }

 private:
  int32_t m_count = 0;
  // A bit whose byte cannot be had from the heap is dropped (the count stays with
  // the bytes).
  velmora::CLiteArray<uint8_t> m_bytes{0, velmora::kLiteKeepBelow2MiB};
};
