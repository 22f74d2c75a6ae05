/*
 * Reads and writes blocks packed one after another in memory, each a little-endian 32-bit length,
 * a check value derived from it, then the bytes. The reader steps forward only and stops at the
 * first header that fails, since the next block's start depends on the length. The writer appends
 * the same layout to m_bytes. A separate helper gathers a stream into a vector under a size limit.
 */
#include "Engine/FileSettings/BankBlocks.h"

#include <cstring>

namespace velmora::filesettings {

namespace {
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
}

// Running out of input sets m_lost just as a bad header does. The returned pointer borrows the
// reader's bytes.
bool CBankBlockReader::Next(const uint8_t** data, uint32_t* size) {
  if (m_lost || !m_reader.Has(8)) {
    m_lost = true;
    return false;
  }
  const uint32_t length = m_reader.LE32();
  const uint32_t check = m_reader.LE32();
  // The length is checked against what remains before anything is made of it.
  if (check != kBankBlockCheckBase - length || length > kBankBlockMaxBytes || !m_reader.Has(length)) {
    m_lost = true;
    return false;
  }
  *data = m_reader.Data() + m_reader.Position();
  *size = length;
  m_reader.Skip(length);
  return true;
}

VVelmoraPictureBuffer CBankBlockReader::NextBuffer() {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!Next(&data, &size)) return nullptr;
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer) return nullptr;
  if (buffer->Init(int(size)) < 0) return nullptr;
  if (size) std::memcpy(buffer->GetPointer(), data, size);
  buffer->SetBinPosition(0);
  return buffer;
}

// The block is consumed even when decoders is null or decoding fails.
VVelmoraPicture CBankBlockReader::NextPicture(IVelmoraPictureDecoderManager* decoders) {
  VDataBuffer buffer = NextBuffer();
  if (!buffer || !decoders) return nullptr;
  VVelmoraImage image = decoders->LoadVelmoraImage(buffer.get());
  return VVelmoraPicture::Query(image.Object());
}

// Refusals come before the first append, so m_bytes stays unchanged. Size 0 writes a header alone.
int CBankBlockWriter::Add(const void* data, size_t size) {
  if ((!data && size) || size > kBankBlockMaxBytes) return -1;
  const uint32_t length = uint32_t(size);
  const uint32_t check = kBankBlockCheckBase - length;
  // Low byte first: length 300 becomes 2C 01 00 00.
  for (uint32_t v : {length, check})
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(v >> (8 * i)));
  if (size) m_bytes.insert(m_bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return 0;
}

int CBankBlockWriter::AddBuffer(IVelmoraDataBuffer* buffer) {
  if (!buffer) return -1;
  const int size = buffer->GetSize();
  if (size < 0) return -1;
  return Add(buffer->GetPointer(), size_t(size));
}

int CBankBlockWriter::AddPicture(IVelmoraPicture* picture) {
  if (!picture) return -1;
  VVelmoraPictureBuffer bytes = picture->GetBuffer();
  return AddBuffer(bytes.get());
}

bool ReadWholeStream(IVelmoraSourceStream* stream, int64_t limit, std::vector<uint8_t>* out) {
  out->clear();
  if (!stream) return false;
  uint8_t chunk[64 * 1024];
  for (;;) {
    int got = 0;
    const int r = stream->ReadData(chunk, int(sizeof(chunk)), &got);
    // Tested before the sign check, so the end code means success even if negative.
    if (r == velmora::kStreamEndOfData) return true;
    if (r < 0) return false;
    if (got <= 0) return true;
    if (int64_t(out->size()) + got > limit) return false;
    out->insert(out->end(), chunk, chunk + got);
  }
}

}  // namespace velmora::filesettings
