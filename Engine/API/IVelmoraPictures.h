// Encoded pictures and the codecs and manager that read and write them.
//
// A picture (IVelmoraPicture) holds an encoded file in memory and decodes it into a new
// bitmap on every Decode. Decoders (id 567, tried in index order: 0 BMP, 1 JPEG, 2 PNG)
// recognise their format by its leading bytes; encoders (id 571, same order) turn a
// bitmap into a picture whose buffer is the complete file. The shared manager (247) reads
// a stream, finds the decoder, and decodes any image into a bitmap.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraStreams.h"

// Pictures are read from streams of at most this many bytes; longer ones are refused.
inline constexpr int kVelmoraPictureMaxBytes = 64 << 20;

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VVelmoraPictureBuffer;

class IVelmoraPicture : public CInherits1<IVelmoraImage, CVIDTemplate<GID_IVelmoraImage>> {
 public:
  // A new bitmap with the decoded pixels, or null (each codec says what damaged data
  // gives).
  virtual VVelmoraDIB Decode() = 0;
  // The encoded file, byte for byte, or null.
  virtual VVelmoraPictureBuffer GetBuffer() = 0;
};
typedef Var<IVelmoraPicture, CVIDTemplate<GID_IVelmoraPicture>> VVelmoraPicture;

class IVelmoraPictureDecoder : public CInherits0 {
 public:
  // The stream from its position to its end as a picture of this decoder's format (its
  // size known, nothing decoded yet), or null when the bytes are not of the format.
  virtual VVelmoraPicture LoadData(IVelmoraSourceStream* stream) = 0;
};
typedef Var<IVelmoraPictureDecoder, CVIDTemplate<GID_IVelmoraPictureDecoder>> VVelmoraPictureDecoder;

class IVelmoraPictureEncoder : public CInherits0 {
 public:
  // A new picture holding the complete file of the bitmap, or null when refused.
  virtual VVelmoraPicture EncodeDIB(IVelmoraDIB* dib) = 0;
};
typedef Var<IVelmoraPictureEncoder, CVIDTemplate<GID_IVelmoraPictureEncoder>> VVelmoraPictureEncoder;

// The JPEG encoder's settings: only the quality is read.
struct SJPEGCodecSettings {
  int32_t quality = 80;
};

class IVelmoraPictureEncoderJPEG : public CInherits1<IVelmoraPictureEncoder, CVIDTemplate<GID_IVelmoraPictureEncoder>> {
 public:
  // Takes the quality from the record when one is given; answers -1 in every case.
  virtual int SetSettings(SJPEGCodecSettings* settings) = 0;
};

class IVelmoraPictureEncoderBMP : public CInherits1<IVelmoraPictureEncoder, CVIDTemplate<GID_IVelmoraPictureEncoder>> {
};

class IVelmoraPictureDecoderManager : public CInherits0 {
 public:
  // The image itself when it is a bitmap, else its cached bitmap, or null.
  virtual VVelmoraDIB GetFromCache(IVelmoraImage* image) = 0;
  // The image itself when it is a bitmap; a cached bitmap; else the picture's Decode (not
  // stored); null for anything else.
  virtual VVelmoraDIB Decode(IVelmoraImage* image) = 0;
  // The stream from its position on, as a picture of the first decoder that recognises
  // it; null for a null, unreadable or too long stream, or when no decoder does.
  virtual VVelmoraImage LoadVelmoraImage(IVelmoraSourceStream* stream) = 0;
  // Both empty the whole cache; 0.
  virtual int ClearCache(IVelmoraImage* image) = 0;
  virtual int ClearAllCache() = 0;
};
typedef Var<IVelmoraPictureDecoderManager, CVIDTemplate<GID_IVelmoraPictureDecoderManager>>
    VVelmoraPictureDecoderManager;
