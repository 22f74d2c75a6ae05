// CSVC_Adapter (module "SVC_Adapter", 513): one frame converter (or a converter manager)
// as a pipeline stage and video transform filter. Each sample is converted into a buffer
// from a frame allocator (321) in front of the consumer and sent on with its time and
// flags; flag 0x100 (memory owned elsewhere) is cleared on a sample converted into that
// buffer. Samples without data, samples of a hollow converter and samples while muted
// pass on unconverted. An update sample (flags 0x400 and 0x800) whose converter supports
// updates is converted against the kept frame and marked 0x1000.
//
// CSVC_RAW (module "SVC_RAW", 333): the raw converter the conversion stage tries first for
// video: an adapter around a fresh converter manager.
//
// Locking: one recursive object mutex guards every field; every operation but
// AcceptBufferCaps holds it, but calls into the allocator's SendSample run with it let go
// and references held (the allocator, and the kept frame when that is sent), so a blocking
// consumer never blocks configuration. Lock order: the adapter, then its converter.
//
// Results: -1 without converter or allocator (samples, types); -11 type or crop calls
// without a converter; -13 SetConverter(null); -2 a facet the converter lacks; otherwise
// the converter's, allocator's or consumer's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

class CSVC_Adapter
    : public CImplementsA<IVelmoraSimpleVideoConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleVideoConverterAdapter>,
                          IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>,
                          IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>,
                          IVelmoraSimpleVideoCropper, CVIDTemplate<GID_IVelmoraSimpleVideoCropper>, IVelmoraBufferCaps,
                          CVIDTemplate<GID_IVelmoraBufferCaps>, IVelmoraBufferCapsRequirements,
                          CVIDTemplate<GID_IVelmoraBufferCapsRequirements>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraMediaInterSimplePipe,
                          CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>, IVelmoraMediaInterPipe,
                          CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CSVC_Adapter();
  ~CSVC_Adapter() override;

  int SetConverter(IVelmoraSimpleVideoConverter* converter) override;
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetMuteMode(bool mute) override;
  bool GetMuteMode() override;
  int IsUpdateNeeded() override { return 1; }
  int SetSourceRect(SRect* rect) override;
  int SetDestRect(SRect* rect) override;
  int GetBufferCaps(SVelmoraBufferCaps* caps) override;
  int AcceptBufferCaps(const SVelmoraBufferCaps* caps) override;
  // "SVC_Adapter [" + "(hollow) " when hollow + the converter's comments or module name
  // + "]".
  VUString GetComments() override;
  int GetGeometry(SInterSimplePipeGeometry* geometry) override;
  int TransformBackward(SPoint* out, const SPoint* in) override;

  const char* GetModuleName() override { return "SVC_Adapter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverterAdapter; }

 private:
  int ConnectLocked(IVelmoraDestMedia* dest);
  int Deliver(void* data, int size, int64_t time, uint32_t flags, std::shared_ptr<const void> keep);

  Var<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>> m_geometry;
  VVelmoraSimpleVideoConverter m_converter;
  VVelmoraSimpleVideoConverterEx m_ex;
  VVelmoraSimpleVideoConverterUpdate m_update;
  // The whole frame update samples are converted against; shared with a send of it in
  // progress, which must outlive a reset here.
  std::shared_ptr<std::vector<uint8_t>> m_kept;
  VVelmoraDestMedia m_dest;
  VVelmoraDestMediaAllocator m_allocator;
  bool m_mute = false;
};

class CSVC_RAW : public CImplements3<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>,
                                     IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule,
                                     CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CSVC_RAW();
  ~CSVC_RAW() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  // The adapter's module name, then "[" + its comments + "]"; null without an adapter.
  VUString GetComments() override;

  const char* GetModuleName() override { return "SVC_RAW"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWConverter; }

 private:
  VVelmoraSimpleVideoConverterAdapter m_adapter;
};
