// CVelmoraVideoResizerRGB2b_RGB2b (row 12 of the frame converter table): crops and
// scales frames of 16-bit words by nearest sampling without looking inside a pixel, so
// one routine serves RGB565, RGB555, "R444" and "RD4K". Sampling starts at the first row
// and column of the crop (16.16 steps, no centring); both frames are walked from their
// top picture row, so a bottom-up and a top-down frame stay upright to each other.
//
// The source format and the destination's 16-bit layout must agree: a destination whose
// subtype names another layout (RGB555 for an RGB565 source, say) is refused with -8,
// since copied words would be read as other colours. The crop comes from SetSourceRect
// (wider and higher than 1 pixel, else -1 and cleared) or from the destination type's
// source rectangle, and is intersected with the frame at every conversion. Results: -8
// an unlisted or inconsistent format, another bit count, compression, layout or
// rotation; -11 a conversion without types or buffers. Every operation but SetDestRect
// holds the object mutex.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

// n 16-bit words from a source row, position from 0 by step (16.16).
void ResizeRGB2bLine(const uint8_t* source, uint8_t* out, int n, int64_t step);

using CVelmoraRGB2bBase =
    CImplements3<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                 IVelmoraSimpleVideoCropper, CVIDTemplate<GID_IVelmoraSimpleVideoCropper>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVelmoraVideoResizerRGB2b_RGB2b : public CVelmoraRGB2bBase {
 public:
  CVelmoraVideoResizerRGB2b_RGB2b();
  ~CVelmoraVideoResizerRGB2b_RGB2b() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  int SetSourceRect(SRect* rect) override;
  int SetDestRect(SRect* rect) override;
  const char* GetModuleName() override { return "VelmoraVideoResizerRGB2b_RGB2b"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

 private:
  void Clear();

  VVelmoraMediaType m_sourceType;
  SVelmoraBIH m_source;
  int m_row = -1;  // the format's row of the table of accepted formats
  VVelmoraMediaType m_destType;
  SVelmoraBIH m_dest;
  SRect m_crop{};
  bool m_cropSet = false;
  VVelmoraMediaType m_offered;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
};
