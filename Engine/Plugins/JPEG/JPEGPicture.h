// The JPEG codec on libjpeg-turbo: CJPEGPicture (a JFIF file in memory), the decoder
// module "JPEGPictureDecoder" (567 index 1: files with "JFIF" at bytes 6 to 9; others,
// Exif-first camera files among them, are not recognised) and the encoder module
// "JPEGPictureEncoder" (571 index 1, quality 80 until SetSettings).
//
// Decoding: rows go straight into the bitmap (top-down) as blue, green, red, x; grey
// files become blue = green = red; alpha 255. The library reads only the file's bytes (a
// truncated file ends in an inserted end-of-image marker), and its errors return to the
// codec: a damaged file decodes to what was read before the error. Library objects live
// on the stack of each call, so pictures and encoders work in parallel.
#pragma once

#include <cstdint>

#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Core/Bitmaps/VelmoraPicture.h"

class CJPEGPicture : public CVelmoraPictureBase {
 public:
  // Reads and checks the stream. 0, or negative.
  int LoadSourceImage(IVelmoraSourceStream* stream);
  // Takes a copy of the bytes as the file, with the size given. 0, or -1 for no data.
  int LoadSourceImage(const void* data, int size, SSize dimensions);

  VVelmoraDIB Decode() override;
};

class CJPEGPictureDecoder
    : public CImplements2<IVelmoraPictureDecoder, CVIDTemplate<GID_IVelmoraPictureDecoder>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VVelmoraPicture LoadData(IVelmoraSourceStream* stream) override;
  const char* GetModuleName() override { return "JPEGPictureDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureDecoder; }
  int GetModuleHeaping() override { return 1; }
};

class CJPEGPictureEncoder
    : public CImplements2<IVelmoraPictureEncoderJPEG, CVIDTemplate<GID_IVelmoraPictureEncoderJPEG>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // The complete JPEG file of the bitmap, or null (no bitmap, no rows or columns, a
  // library error).
  VVelmoraPicture EncodeDIB(IVelmoraDIB* dib) override;
  int SetSettings(SJPEGCodecSettings* settings) override;
  const char* GetModuleName() override { return "JPEGPictureEncoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureEncoder; }

  int GetQuality() const { return m_quality; }

 private:
  int m_quality = 80;
};
