// CDestMediaAllocator (module "DestMediaAllocator", id 321): a thin destination put in
// front of another so that a producer can always write in place. Everything is
// forwarded to the real destination; GetBuffer lends the destination's own buffer when
// it answers IVelmoraDestMediaDirect and grants one, and otherwise a CDestMediaBuffer
// frame of a small pool of its own (at most two free frames stay after a sample). A
// sample sent from one of its own frames loses kSampleReadOnly (the bytes are the
// allocator's), unless the producer still holds that frame (a reference picture).
//
// Facets: the main one (IVelmoraDestMediaAllocator with its bases 270, 269, 579),
// IVelmoraDestMediaUser (SetDestMedia), IVelmoraMediaDestUpdateInfo,
// IVelmoraStreamFreeBufSpaceInfo, IVelmoraMediaOSDVideoFilterProvider, IVelmoraModule.
//
// Locking: one recursive mutex, held across every forwarded call except SendSample,
// which calls the destination outside it while holding a reference to it. A frame held
// by a producer is in use: it is neither resized for another request nor trimmed.
// Results: -1 from GetBuffer without a destination or an output; -11 from SendSample
// without a destination; otherwise the destination's answers.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/VelmoraImplements.h"

class CDestMediaAllocator
    : public CImplements6<IVelmoraDestMediaAllocator, CVIDTemplate<GID_IVelmoraDestMediaAllocator>,
                          IVelmoraDestMediaUser, CVIDTemplate<GID_IVelmoraDestMediaUser>, IVelmoraMediaDestUpdateInfo,
                          CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, IVelmoraStreamFreeBufSpaceInfo,
                          CVIDTemplate<GID_IVelmoraStreamFreeBufSpaceInfo>, IVelmoraMediaOSDVideoFilterProvider,
                          CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Free frames kept in the pool after a sample.
  static constexpr int kMaxFreeFrames = 2;

  CDestMediaAllocator();
  ~CDestMediaAllocator() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  int IsUpdateNeeded() override;
  VVelmoraTransformFilter GetVideoFilter(bool* front) override;
  int64_t GetBufferFreeSpace() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  const char* GetModuleName() override { return "DestMediaAllocator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDestMediaAllocator; }

  // Frames in the pool (free or lent); for statistics and tests.
  int GetPoolSize();

 private:
  void ReleaseFrames() { m_frames.clear(); }

  Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>> m_updateInfo;
  VVelmoraDestMediaDirect m_direct;
  VVelmoraDestMedia m_dest;
  VVelmoraMediaType m_type;
  std::vector<VDestMediaBuffer> m_frames;
};
