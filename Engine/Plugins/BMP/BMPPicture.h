// The BMP codec, without a library: CBMPPicture (a BMP file in memory), the decoder module
// "BMPPictureDecoder" (567 index 0, files starting "BM") and the encoder module
// "BMPPictureEncoder" (571 index 0, uncompressed 24-bit files).
//
// Reading: 1, 4, 8 bits through the palette (alpha: the entry's fourth byte), RLE8 and
// RLE4, 16 bits as 5-5-5 (alpha 0), 24 bits (alpha 0), 32 bits (alpha: the fourth byte).
// The palette follows the info header whatever its size, the pixels start at the file's
// pixel-data offset (or right after the palette when that offset is not inside the file),
// and a negative height means top-down rows. Every read stays inside the file and every
// write inside the bitmap, which starts zero-filled: bytes a damaged file lacks leave
// pixels 0. Pictures beyond the bitmap size bound are refused.
#pragma once

#include <cstdint>

#include "Engine/Core/Bitmaps/VelmoraPicture.h"

class CBMPPicture : public CVelmoraPictureBase {
 public:
  // Reads the stream and checks the header. 0, or -1 (size back to -1 x -1).
  int LoadData(IVelmoraSourceStream* stream);
  // Writes the bitmap as a 24-bit file. 0, or -1 for a null or too large bitmap.
  int EncodeDIB(IVelmoraDIB* dib);
  // Parses the file; with a bitmap also decodes the pixels into it. 0 or -1.
  int DecodeBuffer(IVelmoraDIB* dib, const void* data, int size);

  VVelmoraDIB Decode() override;
};

class CBMPPictureDecoder
    : public CImplements2<IVelmoraPictureDecoder, CVIDTemplate<GID_IVelmoraPictureDecoder>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VVelmoraPicture LoadData(IVelmoraSourceStream* stream) override;
  const char* GetModuleName() override { return "BMPPictureDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureDecoder; }
  int GetModuleHeaping() override { return 1; }
};

class CBMPPictureEncoder
    : public CImplements2<IVelmoraPictureEncoderBMP, CVIDTemplate<GID_IVelmoraPictureEncoderBMP>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VVelmoraPicture EncodeDIB(IVelmoraDIB* dib) override;
  const char* GetModuleName() override { return "BMPPictureEncoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureEncoder; }
  int GetModuleHeaping() override { return 1; }
};
