// The planar 4:2:0 to planar 4:2:0 resizers (rows 13 to 15 of the frame converter table,
// and the resizer 578): crop a rectangle of the source, scale it into a rectangle of the
// destination frame and fill the rest of the frame black (luma 0, chroma 128).
//
//   mode 0  point sampling (16.16 steps from the rectangle's top-left pixel)
//   mode 1  bilinear on 16-bit fractions (weights sum to 65535: flat 255 gives 253)
//   mode 2  2×2 box halving while the picture is at least twice too large, then with SSE2
//           a separable 4-tap cubic run as two transposing vertical passes, without it a
//           separable bilinear (8-bit fractions with MMX, 12-bit otherwise)
//
// CVelmoraVideoResizerYV12_YV12_Nearest does the work; Linear, Cubic and the 578 module
// ("VelmoraVideoResizerYV12_YV12_Resizer") differ only in mode and name. SetQuality
// switches between mode 2 (true) and mode 0 (false).
//
// SetMediaType offers a planar type of the source size (or the forced size), in the
// source's chroma plane order when the sizes match, so an unscaled resizer is hollow;
// it also sets that destination and makes the source rectangle the whole frame.
// SetDestMediaType sizes the scratch planes (never per frame) and fails (-1) when they
// cannot be had. Rectangles must be non-empty and lie inside their frame when it is known
// (-1 otherwise, the old one kept); a conversion clips them to the frames again, so a
// rectangle that outlived a type change never reaches outside a plane. Planar records
// with odd sizes, pitches too small for the width or planes outside the frame size are
// refused (-1). Every public operation holds the object mutex.
//
// The processor feature word is read at construction; SetCPUFeatures replaces it (tests
// and benchmarks pick each set of routines that way).
#pragma once

#include <cstdint>
#include <memory>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Conversion/YV12ResizeKernels.h"

using CVelmoraYV12ResizerBase =
    CImplements4<IVelmoraSimpleVideoResizerYUV, CVIDTemplate<GID_IVelmoraSimpleVideoResizerYUV>,
                 IVelmoraSimpleVideoCropper, CVIDTemplate<GID_IVelmoraSimpleVideoCropper>,
                 IVelmoraSimpleVideoConverterEx, CVIDTemplate<GID_IVelmoraSimpleVideoConverterEx>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVelmoraVideoResizerYV12_YV12_Nearest : public CVelmoraYV12ResizerBase {
 public:
  CVelmoraVideoResizerYV12_YV12_Nearest();
  ~CVelmoraVideoResizerYV12_YV12_Nearest() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  int SetQuality(bool high) override;
  int ForceResolution(SSize size) override;
  int IsHollow() override;
  int SetSourceRect(SRect* rect) override;
  int SetDestRect(SRect* rect) override;

  const char* GetModuleName() override { return "VelmoraVideoResizerYV12_YV12_Nearest"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  // Chooses the pass routines from a processor feature word (0x01 MMX, 0x08 SSE2).
  void SetCPUFeatures(unsigned features);
  int Mode() const { return m_mode; }

 protected:
  int m_mode = 0;

 private:
  struct SPlaneJob;
  bool SizeScratch();
  void ResamplePlane(const uint8_t* src, int srcPitch, SRect r, uint8_t* dst, int dstPitch, int W, int H);
  void ResampleHQ(const uint8_t* src, int srcPitch, SRect r, uint8_t* dst, int dstPitch, int W, int H);
  void FillBorders(uint8_t* frame, const SRect& target);
  SRect Target() const;

  VVelmoraVideoType m_sourceType;
  SVelmoraYUVVideo m_source;
  VVelmoraVideoType m_destType;
  SVelmoraYUVVideo m_dest;
  VVelmoraMediaType m_default;
  SRect m_sourceRect{};
  SRect m_destRect{};
  SSize m_forced{0, 0};
  bool m_reduceFirst = true;
  std::unique_ptr<uint8_t[]> m_intermediate;
  std::unique_ptr<uint8_t[]> m_reduction;
  std::unique_ptr<uint8_t[]> m_staging;
  int64_t m_scratchSize = 0;
  int64_t m_stagingSize = 0;
  // Pass routines: the transposing cubic pass with its lane routine, or the two bilinear
  // passes; and the 2×2 reduction.
  yv12resize::FCubicLanes m_cubicLanes = nullptr;
  bool m_mmx = false;
  void (*m_downSample)(const uint8_t*, int, int, int, uint8_t*, int) = nullptr;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraMediaOps m_ops;
};

class CVelmoraVideoResizerYV12_YV12_Linear : public CVelmoraVideoResizerYV12_YV12_Nearest {
 public:
  CVelmoraVideoResizerYV12_YV12_Linear() { m_mode = 1; }
  const char* GetModuleName() override { return "VelmoraVideoResizerYV12_YV12_Linear"; }
};

class CVelmoraVideoResizerYV12_YV12_Cubic : public CVelmoraVideoResizerYV12_YV12_Nearest {
 public:
  CVelmoraVideoResizerYV12_YV12_Cubic() { m_mode = 2; }
  const char* GetModuleName() override { return "VelmoraVideoResizerYV12_YV12_Cubic"; }
};

// The cubic resizer as the resizer interface's own module.
class CVelmoraVideoResizerYV12_YV12_Resizer : public CVelmoraVideoResizerYV12_YV12_Cubic {
 public:
  const char* GetModuleName() override { return "VelmoraVideoResizerYV12_YV12_Resizer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoResizerYUV; }
};
