// The planar 4:2:0 to RGB resizers (rows 10 and 11 of the frame converter table): crop,
// scale by nearest samples at the centres of the destination pixels' footprints, turn
// by a quarter turn either way, and convert to RGB in one pass.
//
//   CVelmoraVideoFResizerYUV_RGB16   16-bit pixels: RGB565 offered; an RGB555 destination
//                                    gets 5-5-5 pixels, an RGB565 one 5-6-5
//   CVelmoraVideoFResizerYUV_RGB32   bytes blue, green, red, 0
//
// Each channel is a studio-range value (luma plus a fixed-point chroma term) expanded
// from 16..235 through a clamp table. The crop is the source rectangle (wider and higher
// than 2 pixels, else refused with -1 and cleared) or the one a destination type carries,
// always intersected with the frame. The rotation mode follows from the destination's
// rotation against the source's: equal 0, a quarter turn below 1 (counter-clockwise),
// above -1 (clockwise), a half turn refused (-8). Row tables are rebuilt only when the
// geometry changes. A 16-bit row that is not scaled (a crop as wide as the destination)
// goes through SSE2 sixteen pixels at a time when the processor feature word has SSE2
// (0x8), and then thirty-two at a time through AVX2 where the processor has it, the same
// pixels as the table path; SetCPUFeatures lets tests run any of them. Results: -1 refused source or crop, -8 a destination of another
// family or a half turn, -11 a conversion without types or buffers. Every operation
// holds the object mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

// Output pixel layouts.
enum class ERGBOut { kRGB565, kRGB555, kRGB32 };

// One channel from a studio-range value v: clamp(((v - 16) × 298 + 128) >> 8, 0, 255).
int StudioChannel(int v);
// One pixel from luma and chroma samples in the given layout.
uint32_t YUVPixel(ERGBOut layout, int y, int cb, int cr);
// SSE2: the first count rounded down to 16 pixels of an unscaled 16-bit row (pixel j
// from y[j], cb[j / 2], cr[j / 2]), each YUVPixel of RGB565 (RGB555 when rgb555); returns
// the pixels written (0 in a build without SSE2, which HaveYUVToRGB16SSE2 tells).
int YUVToRGB16RowSSE2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int count, bool rgb555);
bool HaveYUVToRGB16SSE2();
// AVX2: the same for the first count rounded down to 32 pixels (0 without AVX2, which
// HaveYUVToRGB16AVX2 tells; the processor is asked, the build's target does not matter).
int YUVToRGB16RowAVX2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int count, bool rgb555);
bool HaveYUVToRGB16AVX2();

using CFResizerYUVBase =
    CImplements4<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                 IVelmoraSimpleVideoCropper, CVIDTemplate<GID_IVelmoraSimpleVideoCropper>,
                 IVelmoraBufferCapsRequirements, CVIDTemplate<GID_IVelmoraBufferCapsRequirements>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CFResizerYUV_RGB : public CFResizerYUVBase {
 public:
  explicit CFResizerYUV_RGB(bool rgb32);
  ~CFResizerYUV_RGB() override;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override;
  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  int SetSourceRect(SRect* rect) override;
  int SetDestRect(SRect* rect) override;
  int AcceptBufferCaps(const SVelmoraBufferCaps* caps) override;
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  // For tests: the prepared row table and step (after a conversion), the rotation mode.
  const std::vector<int>& RowTable() const { return m_rows; }
  int Step() const { return m_step; }
  int RotationMode() const { return m_mode; }
  // For tests: the processor feature word that picks the rows (SSE2 0x8), and whether
  // the AVX2 rows may serve (where the processor has AVX2) beside the SSE2 ones.
  void SetCPUFeatures(unsigned features, bool avx2 = true);

 private:
  void ClearDest();
  SRect Crop() const;
  void Prepare(const SRect& crop);
  void Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int64_t outStep, int count) const;

  const bool m_rgb32;
  ERGBOut m_layout;
  VVelmoraVideoType m_sourceType;
  SVelmoraYUVVideo m_source;
  VVelmoraMediaType m_destType;
  SVelmoraBIH m_dest;
  VVelmoraMediaType m_offered;
  SRect m_crop{};
  bool m_cropSet = false;
  int m_mode = 0;
  bool m_prepared = false;
  SRect m_preparedCrop{};
  int m_step = 0;
  bool m_sse2 = false;
  bool m_avx2 = false;
  std::vector<int> m_rows;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
};

class CVelmoraVideoFResizerYUV_RGB16 : public CFResizerYUV_RGB {
 public:
  CVelmoraVideoFResizerYUV_RGB16() : CFResizerYUV_RGB(false) {}
  const char* GetModuleName() override { return "VelmoraVideoFResizerYUV_RGB16"; }
};

class CVelmoraVideoFResizerYUV_RGB32 : public CFResizerYUV_RGB {
 public:
  CVelmoraVideoFResizerYUV_RGB32() : CFResizerYUV_RGB(true) {}
  const char* GetModuleName() override { return "VelmoraVideoFResizerYUV_RGB32"; }
};
