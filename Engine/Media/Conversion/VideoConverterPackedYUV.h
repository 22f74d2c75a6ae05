// The packed 4:2:2 converters (rows 4 to 7 of the frame converter table): byte shuffles
// between "YUY2", "YVYU" or "UYVY" and planar 4:2:0, without scaling and without
// arithmetic on the samples.
//
//   CVelmoraVideoConverterYUY2_YV12   "YUY2" (Y0 U Y1 V) to planar 4:2:0
//   CVelmoraVideoConverterYVYU_YV12   "YVYU" (Y0 V Y1 U) to planar 4:2:0
//   CVelmoraVideoConverterUYVY_YV12   "UYVY" (U Y0 V Y1) to planar 4:2:0
//   CVelmoraVideoConverterYUV_YUY2    planar 4:2:0 to "YUY2"
//
// To planar, the chroma of the even source rows is kept and that of the odd rows dropped;
// to "YUY2", each chroma row serves two output rows. The planar side is always the source
// size cut to even numbers: an odd last column or row of a packed source is not read and
// an odd last column or row of a planar source is not written. Source rows are walked at
// the pitch of the source header, output rows at the pitch of the destination.
//
// The SSE2 rows are used when the processor feature word has SSE2 (0x8); SetCPUFeatures
// lets tests run either. Results: -24 not a video type; -8 another subtype or planar kind; -1 a destination of
// another size or subtype; -11 a conversion without both types; -13 a null buffer.
// Type operations hold the object mutex; ConvertFrame does too.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

// The byte order of a packed source: positions of Y0, U, Y1, V within a pixel pair.
enum class EPackedOrder { kYUY2, kYVYU, kUYVY };

// Planar rows from packed rows: W × H pixels (W, H even).
void PackedToPlanar(EPackedOrder order, const uint8_t* source, int sourcePitch, uint8_t* y, uint8_t* u, uint8_t* v,
                    int pitchY, int pitchUV, int width, int height);
// "YUY2" rows from planar rows: W × H pixels (W, H even).
void PlanarToYUY2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitchY, int pitchUV, uint8_t* out,
                  int outPitch, int width, int height);
// The SSE2 twins of the two: the same bytes, sixteen pixels per step (the plain routine
// finishes the row); HavePackedYUVSSE2 says whether this build has them (without, the
// twins run the plain routines).
void PackedToPlanarSSE2(EPackedOrder order, const uint8_t* source, int sourcePitch, uint8_t* y, uint8_t* u,
                        uint8_t* v, int pitchY, int pitchUV, int width, int height);
void PlanarToYUY2SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitchY, int pitchUV, uint8_t* out,
                      int outPitch, int width, int height);
bool HavePackedYUVSSE2();

using CVelmoraPackedConverterBase =
    CImplements2<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVelmoraPackedToYV12 : public CVelmoraPackedConverterBase {
 public:
  explicit CVelmoraPackedToYV12(EPackedOrder order);
  ~CVelmoraPackedToYV12() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }
  // For tests: the processor feature word that picks the rows (SSE2 0x8).
  void SetCPUFeatures(unsigned features);

 private:
  const EPackedOrder m_order;
  bool m_sse2 = false;
  bool m_known = false;
  int m_width = 0, m_height = 0, m_pitch = 0;
  SSize m_aspect{0, 0};
  VVelmoraVideoType m_destType;
  SVelmoraYUVVideo m_dest;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
};

class CVelmoraVideoConverterYUY2_YV12 : public CVelmoraPackedToYV12 {
 public:
  CVelmoraVideoConverterYUY2_YV12() : CVelmoraPackedToYV12(EPackedOrder::kYUY2) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterYUY2_YV12"; }
};
class CVelmoraVideoConverterYVYU_YV12 : public CVelmoraPackedToYV12 {
 public:
  CVelmoraVideoConverterYVYU_YV12() : CVelmoraPackedToYV12(EPackedOrder::kYVYU) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterYVYU_YV12"; }
};
class CVelmoraVideoConverterUYVY_YV12 : public CVelmoraPackedToYV12 {
 public:
  CVelmoraVideoConverterUYVY_YV12() : CVelmoraPackedToYV12(EPackedOrder::kUYVY) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterUYVY_YV12"; }
};

class CVelmoraVideoConverterYUV_YUY2 : public CVelmoraPackedConverterBase {
 public:
  CVelmoraVideoConverterYUV_YUY2();
  ~CVelmoraVideoConverterYUV_YUY2() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  const char* GetModuleName() override { return "VelmoraVideoConverterYUV_YUY2"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }
  // For tests: the processor feature word that picks the rows (SSE2 0x8).
  void SetCPUFeatures(unsigned features);

 private:
  void Clear();

  bool m_sse2 = false;
  VVelmoraVideoType m_sourceType;
  SVelmoraYUVVideo m_source;
  VVelmoraMediaType m_default;
  VVelmoraMediaType m_destType;
  SVelmoraBIH m_header;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
};
