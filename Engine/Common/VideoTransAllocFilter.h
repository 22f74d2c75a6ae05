// CVideoTransAllocFilter: the base of video transform filters that write their result
// into a new buffer taken from downstream (colour adjustment, sharpness, deblocking, the
// resizers, super-sampling). It carries the stage protocol, the input and output types,
// a frame allocator around the downstream, mute, the update and use queries, comments and
// geometry; a concrete filter overrides a handful of hooks.
//
// Facets: IVelmoraVideoTransAllocFilter (467) with its chain (464, 278, 329, 269, 579,
// 302, 300, 504), IVelmoraMediaDestUpdateInfo (487), IVelmoraComments (314),
// IVelmoraMediaUnitUsedInfo (422), IVelmoraMediaInterSimplePipe (375), IVelmoraModule
// (19). It does not lend buffers (no IVelmoraDestMediaDirect).
//
// Connected: an allocator (from SetDestMedia), an input and an output type. Unconnected
// SendSample and EndOfStream answer -11, NewSegment -1; a type that is not planar 4:2:0
// gets -1 and leaves the filter without input type. End of stream disconnects (types,
// records and allocator are dropped) until the manager connects it again.
//
// A sample runs the filter's FilterSendSample unless the filter is muted or IsFilterNeeded
// answers non-zero (bypass): then it goes downstream untouched. The pattern of a concrete
// FilterSendSample: -1 for null data; bring the prepared state up to date; when active
// take a buffer with FilterGetBufferCB (-1, nothing sent, when none), write the whole
// output into it and send it with FilterSendSampleCB; when inactive send data itself.
//
// Locking: one recursive mutex (the object's) in every public operation; hooks run under
// it. SendSample, NewSegment, EndOfStream, SetMediaType and GetBufferInfo reach the
// downstream with the mutex let go and a counted reference to the allocator held, so a
// downstream may call back into the filter from any thread. FilterGetBufferCB keeps the
// mutex: the hook that asks is in the middle of a frame and relies on its state.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Common/VelmoraImplements.h"

using CVideoTransAllocFilterFacets =
    CImplements6<IVelmoraVideoTransAllocFilter, CVIDTemplate<GID_IVelmoraVideoTransAllocFilter>,
                 IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, IVelmoraComments,
                 CVIDTemplate<GID_IVelmoraComments>, IVelmoraMediaUnitUsedInfo,
                 CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>, IVelmoraMediaInterSimplePipe,
                 CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                 CVelmoraObject>;

class CVideoTransAllocFilter : public CVideoTransAllocFilterFacets {
 public:
  CVideoTransAllocFilter();
  ~CVideoTransAllocFilter() override;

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

  // ---- Queries ----
  int IsUpdateNeeded() override;
  int IsMediaUnitUsed() override;
  int GetGeometry(SInterSimplePipeGeometry* geometry) override;
  VUString GetComments() override;

  // A buffer for the producer to write the next sample into: in bypass the downstream's
  // (remembered, so that the sample then written into it is not processed in place), else
  // the filter's FilterGetBuffer (the base has none: -2). Only a caller holding this class
  // reaches it; the stage interfaces do not offer it.
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);

 protected:
  // ---- Hooks (called with the mutex held) ----
  virtual int FilterCorrectGeometry() { return 0; }
  virtual VUString FilterGetComments();
  virtual int FilterGetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);
  virtual int FilterGetBufferInfo(int* freeSamples, int* freeBytes);
  virtual int FilterSendSample(void* data, int size, int64_t time, uint32_t flags);
  virtual int FilterNewSegment() { return FilterNewSegmentCB(); }
  virtual int FilterEndOfStream() { return FilterEndOfStreamCB(); }
  // Output type := input type, then FilterSetMediaTypeCB.
  virtual int FilterSetMediaType();
  // 0: the output would now differ for the same input; the base answers 1.
  virtual int IsFilterUpdateNeeded() { return 1; }
  // 0: this frame is processed; non-zero: bypass. The base answers 0.
  virtual int IsFilterNeeded() { return 0; }

  // ---- Services for the hooks ----
  // A downstream buffer of at least size bytes (time and flags may change; send the
  // changed values on); -1 when unconnected.
  int FilterGetBufferCB(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);
  // Sends downstream with the mutex let go; the downstream's result, 0 when unconnected.
  int FilterSendSampleCB(void* data, int size, int64_t time, uint32_t flags);
  int FilterGetBufferInfoCB(int* freeSamples, int* freeBytes);
  int FilterNewSegmentCB();
  // Gives the output type to the downstream; 0 when unconnected or without output type.
  int FilterSetMediaTypeCB();
  // Disconnects and passes the end downstream (0 without allocator).
  int FilterEndOfStreamCB();

  bool IsConnected() const { return m_allocator && m_inputType && m_outputType; }

  VVelmoraDestMediaAllocator m_allocator;
  bool m_mute = false;
  VVelmoraDestMediaBuffer m_held;
  Var<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>> m_geometry;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraVideoType m_inputType;
  VVelmoraVideoType m_outputType;
  const SVelmoraYUVVideo* m_input = nullptr;   // the input type's record (borrowed)
  const SVelmoraYUVVideo* m_output = nullptr;  // the output type's record (borrowed)
  uint32_t m_lastFlags = 0;                    // flags of the last sample, stored first
};
