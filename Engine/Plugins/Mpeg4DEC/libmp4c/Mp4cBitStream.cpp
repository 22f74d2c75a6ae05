#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cBitStream.h"

void mp4c_BitStream::Init(const uint8_t* data, int size) {
  m_start = data;
  m_length = data && size > 0 ? uint32_t(size) : 0;
  SeekToBit(0);
}

void mp4c_BitStream::SeekToBit(int64_t bit) {
  // A position far beyond the end reads zeros all the same; keep the counters small.
  const int64_t limit = (int64_t(m_length) + 8) * 8;
  if (bit < 0) bit = 0;
  if (bit > limit) bit = limit;
  uint64_t byte = uint64_t(bit >> 3);
  m_next = byte;
  m_cache = uint64_t(Load32()) << 32;
  m_next += 4;
  m_cache |= Load32();
  m_next += 4;
  m_position = uint32_t(bit & 7);
}

void mp4c_BitStream::SkipLong(int64_t n) {
  if (n <= 0) return;
  if (n > 64) {
    SeekToBit(BitPosition() + n);
    return;
  }
  while (n > 0) {
    int step = n > 25 ? 25 : int(n);
    GetBits(step);
    n -= step;
  }
}

bool mp4c_BitStream::FSeekStartCodePtr() {
  ByteAlign();
  for (uint64_t i = BytePosition(); i + 3 < m_length; ++i) {
    if (m_start[i + 2] > 1) {
      i += 2;  // no prefix can end at i, i + 1 or i + 2
      continue;
    }
    if (m_start[i] == 0 && m_start[i + 1] == 0 && m_start[i + 2] == 1) {
      SeekToBit(int64_t(i + 3) * 8);
      return true;
    }
  }
  SeekToBit(int64_t(m_length) * 8);
  return false;
}

bool mp4c_BitStream::FSeekStartCode_h263() {
  ByteAlign();
  for (uint64_t i = BytePosition(); i + 2 < m_length; ++i) {
    if (m_start[i] == 0 && m_start[i + 1] == 0 && (m_start[i + 2] & 0xFC) == 0x80) {
      SeekToBit(int64_t(i) * 8 + 22);
      return true;
    }
  }
  SeekToBit(int64_t(m_length) * 8);
  return false;
}

void mp4c_BitStream::PEI() {
  // Past the end the bits read as 0, which ends the loop.
  while (GetBit()) SkipBits(8);
}
