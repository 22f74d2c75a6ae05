// What the picture codecs share: the bounded read of a picture stream into memory and the
// base of every encoded picture (its file in a data buffer, width and height, -1 until
// known).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Common/VelmoraImplements.h"

// Reads the stream from its position to its end into a new data buffer. 0; -1 for a null
// stream or one that stops delivering; -5 beyond kVelmoraPictureMaxBytes; the stream's
// own negative error.
int VelmoraReadPictureStream(IVelmoraSourceStream* stream, VVelmoraPictureBuffer& out);

// A new data buffer holding a copy of the bytes (null when none can be made).
VVelmoraPictureBuffer VelmoraPictureBufferFrom(const void* data, int size);

// The buffer as a stream positioned at its first byte.
IVelmoraSourceStream* VelmoraPictureStreamOf(IVelmoraDataBuffer* buffer);

class CVelmoraPictureBase : public CImplements1<IVelmoraPicture, CVIDTemplate<GID_IVelmoraPicture>, CVelmoraObject> {
 public:
  int GetWidth() override;
  int GetHeight() override;
  VVelmoraPictureBuffer GetBuffer() override;

 protected:
  // The encoded bytes under the lock (null when there are none).
  const uint8_t* Bytes(int& size);
  // The load of a file format with a signature and a header size, under the lock: reads
  // the stream to its end and keeps the bytes; then the bytes must carry the signature
  // and readSize must give a size within the bitmap limits, which becomes the picture's.
  // 0; the read's negative result; -1 for a missing signature, an unreadable header or a
  // size beyond the limits.
  int LoadChecked(IVelmoraSourceStream* stream, bool (*hasSignature)(const uint8_t* data, int size),
                  int (*readSize)(const uint8_t* data, int size, int& width, int& height));
  // Keeps a copy of the bytes as the file, with the size given, under the lock. 0, or -1
  // for no data.
  int LoadCopy(const void* data, int size, SSize dimensions);

  VVelmoraPictureBuffer m_buffer;
  int m_width = -1;
  int m_height = -1;
};
