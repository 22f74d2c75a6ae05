// The PNG codec on libpng: CPNGPicture (a PNG file in memory), the decoder module
// "PNGPictureDecoder" (567 index 2, files with the PNG signature) and the encoder module
// "PNGPictureEncoder" (571 index 2).
//
// Decoding strips 16-bit samples to their high byte and expands palettes, low-depth grey
// and transparency chunks; rows go straight into the bitmap (top-down) and are turned
// into blue, green, red, alpha in place: grey and RGB opaque, grey with alpha opaque too
// (its alpha is dropped), RGBA keeps its alpha. Encoding writes 8-bit RGB when every
// alpha is 255, else RGBA, zlib level 9, not interlaced.
//
// Library errors return to the codec (a damaged file fails to load, or decodes to the
// rows read before the error); reads never pass the end of the file. Library structures
// live on the stack of each call, so one picture may decode on several threads.
#pragma once

#include <cstdint>

#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Core/Bitmaps/VelmoraPicture.h"

class CPNGPicture : public CVelmoraPictureBase {
 public:
  // Reads the stream and its header. 0, or negative (-1 without the signature).
  int LoadData(IVelmoraSourceStream* stream);
  // Takes a copy of the bytes with the size given: 0 with the PNG signature, -2 without,
  // -1 for no data.
  int LoadData(const void* data, int size, SSize dimensions);
  // Writes the bitmap. 0, or -1 for a null or empty bitmap or a library error.
  int EncodeDIB(IVelmoraDIB* dib);
  bool HasPNGSignature();

  VVelmoraDIB Decode() override;
};

class CPNGPictureDecoder
    : public CImplements2<IVelmoraPictureDecoder, CVIDTemplate<GID_IVelmoraPictureDecoder>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VVelmoraPicture LoadData(IVelmoraSourceStream* stream) override;
  const char* GetModuleName() override { return "PNGPictureDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureDecoder; }
  int GetModuleHeaping() override { return 1; }
};

class CPNGPictureEncoder
    : public CImplements2<IVelmoraPictureEncoder, CVIDTemplate<GID_IVelmoraPictureEncoder>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  VVelmoraPicture EncodeDIB(IVelmoraDIB* dib) override;
  // Keeps the first pointer-sized value of the settings (encoding does not use it). 0.
  int SetSettings(void** settings);
  void* GetSettings();
  const char* GetModuleName() override { return "PNGPictureEncoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureEncoder; }

 private:
  void* m_settings = nullptr;
};
