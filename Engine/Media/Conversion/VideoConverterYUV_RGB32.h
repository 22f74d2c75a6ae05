// CVelmoraVideoConverterYUV_RGB32 (row 8 of the frame converter table): planar 4:2:0 to
// RGB32 of the same size (bytes blue, green, red, 0), without cropping or scaling. The
// frame is converted in two halves on two threads (chroma rows 0 to H/4 - 1, then the
// rest), each half by one of three arithmetics chosen from the processor feature word:
//
//   SSE2 (0x08), width >= 16   BT.601 studio range in 6-bit fractions on 16-bit lanes,
//                              16 pixels of two rows per block; the last W mod 16
//                              columns by the plain arithmetic
//   MMX (0x01)                 BT.601 studio range in finer fractions with 16-bit
//                              saturation, written as plain code
//   otherwise                  14-bit fractions, luma not scaled (Y - 16 + term)
//
// The three give slightly different colours on purpose. A destination may be bottom-up
// (height above 0, as offered) or top-down, but must have the source's size, 32 bits,
// no compression and the source's rotation (-8 otherwise). Results: -24 not a video
// type, -8 another planar kind or destination, -11 a conversion without both types, -13
// a null buffer. Every operation holds the object mutex.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraHyperThreading.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

// Two output rows from two luma rows and one chroma row: chroma samples [first, end).
// out0/out1 point at the rows' first pixel; y0/y1/u/v at the planes' rows.
struct SYUVRowPair {
  uint32_t* out0;
  uint32_t* out1;
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* u;
  const uint8_t* v;
};
void YUVToRGB32Plain(const SYUVRowPair& rows, int first, int end);
void YUVToRGB32MMX(const SYUVRowPair& rows, int first, int end);
// Blocks of 16 pixels (8 chroma samples): blocks [0, count).
void YUVToRGB32Blocks(const SYUVRowPair& rows, int count);
void YUVToRGB32BlocksSSE2(const SYUVRowPair& rows, int count);

using CVelmoraYUVToRGB32Base =
    CImplements2<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVelmoraVideoConverterYUV_RGB32 : public CVelmoraYUVToRGB32Base, public IVelmoraHyperThreadingCallback {
 public:
  CVelmoraVideoConverterYUV_RGB32();
  ~CVelmoraVideoConverterYUV_RGB32() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  const char* GetModuleName() override { return "VelmoraVideoConverterYUV_RGB32"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  void HyperThread(int part, void* job) override;
  // Replaces the processor feature word read at construction.
  void SetCPUFeatures(unsigned features) { m_features = features; }

 private:
  struct SJob;
  void Clear();

  VVelmoraVideoType m_sourceType;
  SVelmoraYUVVideo m_source;
  VVelmoraMediaType m_destType;
  SVelmoraBIH m_dest;
  VVelmoraMediaType m_offered;
  unsigned m_features = 0;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
  Var<IVelmoraHyperThreading, CVIDTemplate<GID_IVelmoraHyperThreading>> m_threads;
};
