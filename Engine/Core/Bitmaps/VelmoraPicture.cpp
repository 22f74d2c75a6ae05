/*
 * Loads encoded pictures into memory and keeps them with their dimensions. A stream is read to its
 * end into a vector, copied into a data buffer, and for checked formats tested for signature and
 * size before the dimensions are stored. The picture's fields are shared under m_mutex, which
 * LoadChecked holds even while it reads the stream.
 */
#include "Engine/Core/Bitmaps/VelmoraPicture.h"

#include <vector>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Core/Bitmaps/VelmoraDIB.h"

namespace {
constexpr int kChunk = 64 << 10;
constexpr int kStreamEnd = -4;
constexpr int kMaxIdleReads = 1000;  // 10 ms apart: a stream silent for 10 s has stopped
}  // namespace

int VelmoraReadPictureStream(IVelmoraSourceStream* stream, VVelmoraPictureBuffer& out) {
  out = nullptr;
  if (!stream) return -1;
  std::vector<uint8_t> data;
  int idle = 0;
  for (;;) {
    const size_t at = data.size();
    data.resize(at + kChunk);
    int read = 0;
    const int r = stream->ReadData(data.data() + at, kChunk, &read);
    // The reported count is forced into the chunk, so the resize below can only trim.
    read = read < 0 ? 0 : (read > kChunk ? kChunk : read);
    data.resize(at + size_t(read));
    if (data.size() > size_t(kVelmoraPictureMaxBytes)) return -5;
    // Tested after the bytes are kept, so data delivered together with the end code counts.
    if (r == kStreamEnd) break;
    if (r < 0) return r;
    if (read == 0) {
      // Only empty reads in a row count, since any data resets idle.
      if (++idle > kMaxIdleReads) return -1;
      if (g_pGlobal) g_pGlobal->Sleep(10);
    } else {
      idle = 0;
    }
  }
  out = VelmoraPictureBufferFrom(data.data(), int(data.size()));
  return out ? 0 : -1;
}

VVelmoraPictureBuffer VelmoraPictureBufferFrom(const void* data, int size) {
  VVelmoraPictureBuffer buffer(VelmoraCreate);
  if (!buffer) return buffer;
  // An empty picture gets a buffer of size 0 rather than a null one.
  if (size > 0 ? buffer->InitFromBuffer(data, size) < 0 : buffer->Init(0) < 0) return VVelmoraPictureBuffer();
  buffer->SetBinPosition(0);
  return buffer;
}

IVelmoraSourceStream* VelmoraPictureStreamOf(IVelmoraDataBuffer* buffer) {
  if (!buffer) return nullptr;
  // Moves the buffer's own position, so other users of it are rewound too.
  buffer->SetBinPosition(0);
  return VelmoraFromObject<IVelmoraSourceStream>(VelmoraToObject(buffer)->QueryInterfaceID(GID_IVelmoraSourceStream));
}

int CVelmoraPictureBase::GetWidth() {
  CAutoLock lock(m_mutex);
  return m_width;
}

int CVelmoraPictureBase::GetHeight() {
  CAutoLock lock(m_mutex);
  return m_height;
}

VVelmoraPictureBuffer CVelmoraPictureBase::GetBuffer() {
  CAutoLock lock(m_mutex);
  return m_buffer;
}

// Takes no lock itself; the caller must hold m_mutex while using the pointer.
const uint8_t* CVelmoraPictureBase::Bytes(int& size) {
  size = 0;
  if (!m_buffer) return nullptr;
  size = m_buffer->GetSize();
  return size > 0 ? static_cast<const uint8_t*>(m_buffer->GetPointer()) : nullptr;
}

int CVelmoraPictureBase::LoadChecked(IVelmoraSourceStream* stream, bool (*hasSignature)(const uint8_t*, int),
                                     int (*readSize)(const uint8_t*, int, int&, int&)) {
  CAutoLock lock(m_mutex);
  VVelmoraPictureBuffer buffer;
  const int read = VelmoraReadPictureStream(stream, buffer);
  if (read < 0) return read;
  // Kept before the checks, so a failed check leaves the new bytes with the earlier dimensions.
  m_buffer = buffer;
  int size = 0;
  const uint8_t* bytes = Bytes(size);
  if (!hasSignature(bytes, size)) return -1;
  int width = -1, height = -1;
  if (readSize(bytes, size, width, height) < 0) return -1;
  // Both limits matter: 16384 x 4096 is exactly the pixel maximum, while 16384 x 4097 fails. The
  // product is taken in 64 bits.
  if (width > kVelmoraDIBMaxSide || height > kVelmoraDIBMaxSide || int64_t(width) * height > kVelmoraDIBMaxPixels)
    return -1;
  m_width = width;
  m_height = height;
  return 0;
}

int CVelmoraPictureBase::LoadCopy(const void* data, int size, SSize dimensions) {
  CAutoLock lock(m_mutex);
  if (!data || size <= 0) return -1;
  VVelmoraPictureBuffer buffer = VelmoraPictureBufferFrom(data, size);
  if (!buffer) return -1;
  // Reached only once the copy exists, so a failure leaves the previous picture in place.
  m_buffer = buffer;
  m_width = dimensions.width;
  m_height = dimensions.height;
  return 0;
}
