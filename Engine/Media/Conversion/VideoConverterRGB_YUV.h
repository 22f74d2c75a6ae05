// The RGB to planar 4:2:0 frame converters (IVelmoraSimpleVideoConverter, 573; rows 0 to 3
// and 9 of the converter table). None scales or crops: each output pixel comes from the
// source pixel at the same place, each chroma sample from the 2×2 block it covers.
//
//   CVelmoraVideoConverterRGB15_YUV   RGB555 (16 bits)  full-range BT.601 from a 64 Ki
//   CVelmoraVideoConverterRGB16_YUV   RGB565 (16 bits)  entry table (luma 0 to 248)
//   CVelmoraVideoConverterRGB24_YUV   RGB24             studio-range BT.601 (luma 16 to
//   CVelmoraVideoConverterRGB32_YUV   RGB32             235, chroma of the block average)
//   CVelmoraVideoFConverterRGB32_YUV  RGB32             shift-and-add approximation on the
//                                                      calling thread; also converts a
//                                                      region (IVelmoraSimpleVideoConverterRegion)
//
// The first four convert the upper and the lower half of a frame on two threads (the
// hyperthreading service, 42); the halves write disjoint rows. A bottom-up source (header
// height above 0) is read from its last memory row up.
//
// SetMediaType takes an RGB type of the converter's subtype with compression 0 and its bit
// count (-24 not a video type, -8 another format) and makes the default destination: the
// engine's planar 4:2:0 type of the source size cut to even numbers. SetDestMediaType
// takes a planar type no larger than the source with the source's rotation (-11 before a
// source, -24 otherwise). Conversions walk the smaller of the source and the destination,
// so an odd size or a smaller destination never reads or writes outside either frame; a
// region is clipped to the frame. Every operation holds the object mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "Engine/API/IVelmoraHyperThreading.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

// The source layouts of the family.
enum class ERGBSource { kRGB555, kRGB565, kRGB24, kRGB32, kRGB32Fast };

// One frame's geometry as the row routines need it: the source walked top row first
// (pitch negated for a bottom-up source), the planes of the destination.
struct SRGBToYV12Frame {
  const uint8_t* source = nullptr;  // the top row of the picture
  int sourcePitch = 0;              // from one picture row to the next (negative bottom-up)
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int pitchY = 0;
  int pitchUV = 0;
  int width = 0;   // pixels converted per row
  int height = 0;  // rows converted
};

// The plain routines, one per arithmetic, over chroma rows [firstPair, endPair) of frame,
// from pixel pair firstColumnPair to the end of each row. table: the 64 Ki entry table of
// the 16-bit layouts (null for the others).
void ConvertRGBToYV12Rows(ERGBSource kind, const SRGBToYV12Frame& frame, int firstPair, int endPair,
                          const uint32_t* table, int firstColumnPair = 0);
// The SSE2 twin of the plain routine for kRGB32 and kRGB32Fast (byte-equal to it), and
// whether this build has it (without, the twin runs the plain routine).
void ConvertRGB32ToYV12RowsSSE2(ERGBSource kind, const SRGBToYV12Frame& frame, int firstPair, int endPair);
bool HaveRGBToYV12SSE2();
// The table of the 16-bit layouts: byte 0 Y, byte 1 Cr, byte 2 Cb per pixel value.
void BuildRGB16Table(bool rgb565, uint32_t* table);

using CVelmoraRGBToYV12Base =
    CImplements3<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                 IVelmoraSimpleVideoConverterRegion, CVIDTemplate<GID_IVelmoraSimpleVideoConverterRegion>,
                 IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVelmoraRGBToYV12 : public CVelmoraRGBToYV12Base, public IVelmoraHyperThreadingCallback {
 public:
  explicit CVelmoraRGBToYV12(ERGBSource kind);
  ~CVelmoraRGBToYV12() override;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override;
  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  int ConvertFrameRegion(const void* source, void* destination, SRect region) override;
  int IsRegionsSupported() override;
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  void HyperThread(int part, void* job) override;

  // The processor feature word (read from the services at construction); tests replace it.
  void SetCPUFeatures(unsigned features);

 private:
  void Clear();
  // Chroma rows [firstPair, endPair) of f by the routine the features chose.
  void Convert(const SRGBToYV12Frame& f, int firstPair, int endPair) const;
  // The frame for a whole conversion, or false without types or buffers.
  bool Frame(const void* source, void* destination, SRGBToYV12Frame* frame);

  const ERGBSource m_kind;
  VVelmoraDShowType m_source;
  SVelmoraBIH m_header;
  VVelmoraVideoType m_dest;
  VVelmoraMediaType m_default;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaOps m_ops;
  Var<IVelmoraHyperThreading, CVIDTemplate<GID_IVelmoraHyperThreading>> m_threads;
  std::unique_ptr<uint32_t[]> m_table;
  bool m_sse2 = false;
};

class CVelmoraVideoConverterRGB15_YUV : public CVelmoraRGBToYV12 {
 public:
  CVelmoraVideoConverterRGB15_YUV() : CVelmoraRGBToYV12(ERGBSource::kRGB555) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterRGB15_YUV"; }
};
class CVelmoraVideoConverterRGB16_YUV : public CVelmoraRGBToYV12 {
 public:
  CVelmoraVideoConverterRGB16_YUV() : CVelmoraRGBToYV12(ERGBSource::kRGB565) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterRGB16_YUV"; }
};
class CVelmoraVideoConverterRGB24_YUV : public CVelmoraRGBToYV12 {
 public:
  CVelmoraVideoConverterRGB24_YUV() : CVelmoraRGBToYV12(ERGBSource::kRGB24) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterRGB24_YUV"; }
};
class CVelmoraVideoConverterRGB32_YUV : public CVelmoraRGBToYV12 {
 public:
  CVelmoraVideoConverterRGB32_YUV() : CVelmoraRGBToYV12(ERGBSource::kRGB32) {}
  const char* GetModuleName() override { return "VelmoraVideoConverterRGB32_YUV"; }
};
class CVelmoraVideoFConverterRGB32_YUV : public CVelmoraRGBToYV12 {
 public:
  CVelmoraVideoFConverterRGB32_YUV() : CVelmoraRGBToYV12(ERGBSource::kRGB32Fast) {}
  const char* GetModuleName() override { return "VelmoraVideoFConverterRGB32_YUV"; }
};
