// The block file of a bank (bank_<n>.bin): blocks with no file header, each
//   u32 LE length L | u32 LE check (0x88 - L, wrapping) | L data bytes
// in the order the XML elements ask for them; the XML holds no offsets.
//
// CBankBlockReader reads blocks from the whole file held in memory through the byte
// reader: a short header, a check that does not match, a length beyond what remains of
// the file or beyond kBankBlockMaxBytes gives no block (and allocates nothing). Once a
// block is missing the position is lost, so every later read fails too.
// CBankBlockWriter appends blocks to memory; the bank writes the bytes out whole.
// Plain value classes, no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/ByteReader.h"

namespace velmora::filesettings {

inline constexpr uint32_t kBankBlockCheckBase = 0x88;
inline constexpr uint32_t kBankBlockMaxBytes = 16u << 20;
// A block file longer than this is not read at all.
inline constexpr int64_t kBankFileMaxBytes = 256ll << 20;

class CBankBlockReader {
 public:
  CBankBlockReader() = default;
  CBankBlockReader(const void* data, size_t size) : m_reader(data, size) {}

  // The next block's bytes (pointer into the file, valid while the bytes live), or false.
  bool Next(const uint8_t** data, uint32_t* size);
  // The next block as a new data buffer, or null.
  VVelmoraPictureBuffer NextBuffer();
  // The next block decoded as a picture by the picture decoder manager, or null (no
  // block, or bytes that no decoder accepts).
  VVelmoraPicture NextPicture(IVelmoraPictureDecoderManager* decoders);
  bool Lost() const { return m_lost; }

 private:
  CByteReader m_reader;
  bool m_lost = false;
};

class CBankBlockWriter {
 public:
  // Appends one block; -1 for a null or oversized buffer.
  int Add(const void* data, size_t size);
  int AddBuffer(IVelmoraDataBuffer* buffer);
  // The picture's encoded bytes as one block; -1 for a null picture or one without bytes.
  int AddPicture(IVelmoraPicture* picture);
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Reads a whole stream into memory, at most `limit` bytes; false when the stream fails
// or holds more.
bool ReadWholeStream(IVelmoraSourceStream* stream, int64_t limit, std::vector<uint8_t>* out);

}  // namespace velmora::filesettings
