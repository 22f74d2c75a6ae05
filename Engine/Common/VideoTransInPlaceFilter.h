// CVideoTransInPlaceFilter: the base of video transform filters that change the frame
// where it lies and pass the same pointer on (the software on-screen display). The
// producer may decode straight into a buffer the downstream lends (GetBuffer) and the
// filter modifies it there; only a frame flagged kSampleReadOnly (0x100) is copied first.
//
// Facets: IVelmoraVideoTransInPlaceFilter (465) with its chain down to IVelmoraDestMedia,
// IVelmoraDestMediaDirect (270, also answering 269 and 579), IVelmoraMediaDestUpdateInfo
// (487), IVelmoraComments (314), IVelmoraMediaUnitUsedInfo (422), IModelProvider (902),
// IVelmoraModule (19). Input and output type are the same (SetDestMediaType: -2).
//
// Connected: a downstream and a planar 4:2:0 type (-13 for any other type, which leaves
// the filter without one). Unconnected SendSample, NewSegment and EndOfStream answer -11;
// end of stream disconnects.
//
// A sample is processed (FilterProcess, under the mutex) unless IsFilterNeeded answers
// exactly 1 or the producer wrote it into a downstream buffer flagged 0x200 (no
// processing in place) while the filter was in bypass. Size 0 and decode-only samples
// (0x8) go on without processing; a 0x100 sample is copied into a downstream buffer, or
// the filter's scratch buffer, and goes on from there without 0x100. A negative
// FilterProcess drops the sample.
//
// Mute: toggling it sets a flag that makes IsUpdateNeeded answer 0 (deliver the current
// picture again) until the next sample or segment.
//
// Locking: one recursive mutex (the object's) in every public operation; hooks run under
// it. Every call into the downstream (SetMediaType, GetBuffer, GetBufferInfo, SendSample,
// NewSegment, EndOfStream) is made with the mutex let go and a counted reference to the
// downstream held.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Common/VelmoraImplements.h"

using CVideoTransInPlaceFilterFacets =
    CImplements7<IVelmoraVideoTransInPlaceFilter, CVIDTemplate<GID_IVelmoraVideoTransInPlaceFilter>,
                 IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraMediaDestUpdateInfo,
                 CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                 IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>, IModelProvider,
                 CVIDTemplate<GID_IModelProvider>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class CVideoTransInPlaceFilter : public CVideoTransInPlaceFilterFacets {
 public:
  CVideoTransInPlaceFilter();
  ~CVideoTransInPlaceFilter() override;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override;

  // ---- The stage protocol ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetMuteMode(bool mute) override;
  bool GetMuteMode() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;

  // ---- Queries ----
  int IsUpdateNeeded() override;
  int IsMediaUnitUsed() override;
  VUString GetComments() override;
  int SyncModel(IModelParam* param, IModelProvider* provider) override;

 protected:
  // ---- Hooks (called with the mutex held) ----
  virtual VUString FilterGetComments();
  virtual int FilterSetMediaType() { return 0; }
  virtual int FilterNewSegment() { return 0; }
  // Changes the frame in place; negative drops the sample.
  virtual int FilterProcess(void* /*data*/, int /*size*/, int64_t /*time*/, uint32_t /*flags*/) { return 0; }
  // Drops the scratch buffer.
  virtual int FilterEndOfStream();
  virtual int FilterSyncModel(IModelParam*, IModelProvider*) { return velmora::kMediaNotSupported; }
  // Exactly 1: bypass. The base answers 1 while muted, else 0.
  virtual int IsFilterNeeded() { return m_mute ? 1 : 0; }
  // 0: deliver the current picture again. The base answers 0 after a mute change.
  virtual int IsFilterUpdateNeeded() { return m_muteChanged ? 0 : 1; }

  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDestMedia m_dest;
  VVelmoraDestMediaDirect m_direct;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> m_scratch;
  VVelmoraDestMediaBuffer m_held;
  bool m_mute = false;
  bool m_muteChanged = false;
  VVelmoraVideoType m_type;
  const SVelmoraYUVVideo* m_record = nullptr;  // the type's record (borrowed)
};
