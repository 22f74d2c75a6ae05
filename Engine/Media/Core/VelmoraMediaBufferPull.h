// CVelmoraMediaBufferPull (module "VelmoraMediaBufferPull", id 485): a FIFO of media
// samples that a producer fills through the destination protocol (SendSample, or
// GetBuffer then SendSample for in-place writing) and a consumer empties at its own
// pace, frame by frame (GetFrame, PopFrame) or as a byte stream cut to any length
// (PopBuffer). Interfaces: Engine/API/IVelmoraMediaBuffers.h.
//
// Limits: frames, duration (newest minus oldest time) and bytes. SendSample answers -20
// and stores nothing while the queue is over any of them; the test is made before the
// sample is added, so a frame limit of 3 takes four samples and refuses the fifth.
// Each sample is copied into a pooled frame (CDestMediaBuffer) so the producer's memory
// is free at once; consumed frames go back to a spare list, where at most three free
// ones survive a SendSample. Steady state allocates nothing: a frame's storage is kept
// when it is recycled for a sample that fits. Untimed frames get times interpolated
// from an estimate of stream time per byte (unless times are ignored).
//
// Locking: every operation takes the object's recursive mutex for its whole body; no
// callbacks, no waits. A frame handed out (GetBuffer, GetFrame, PopBuffer) stays valid
// while the caller holds it; held, it is in use: never resized, trimmed or recycled, and
// GetFrame reports it with kSampleReadOnly.
//
// Results: -20 from SendSample over a limit and from PopBuffer when fewer bytes are
// queued; -1 from GetFrame outside the queue, PopFrame on an empty queue, a negative
// size, or when memory is refused.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaBufferPull
    : public CImplements4<IVelmoraMediaBufferPull, CVIDTemplate<GID_IVelmoraMediaBufferPull>,
                          IVelmoraStreamFreeBufSpaceInfo, CVIDTemplate<GID_IVelmoraStreamFreeBufSpaceInfo>,
                          IVelmoraBuffer, CVIDTemplate<GID_IVelmoraBuffer>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Free spare frames that survive a SendSample.
  static constexpr int kMaxFreeSpares = 3;

  CVelmoraMediaBufferPull();
  ~CVelmoraMediaBufferPull() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override { return velmora::kMediaOK; }
  int EndOfStream() override { return velmora::kMediaOK; }
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  int SetLimits(int frames, int64_t duration) override;
  int Clear() override;
  int GetBufferContentInfo(int* bytes, int* frames, int64_t* duration) override;
  int GetBufferContentTimeInfo(int64_t* oldest, int64_t* newest) override;
  int GetFrame(int index, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type, int64_t* time,
               uint32_t* flags) override;
  int PopBuffer(int size, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type, int64_t* time,
                uint32_t* flags) override;
  int PopFrame() override;
  int SetIgnoreTimes(bool ignore) override;
  bool IsSendSampleAllowed() override;

  int64_t GetBufferFreeSpace() override;

  int SetBufferSize(int bytes) override;
  int GetBufferSize() override;
  int GetActualDataSize() override;

  const char* GetModuleName() override { return "VelmoraMediaBufferPull"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaBufferPull; }

  // Frames in the spare list (free or lent); for statistics and tests.
  int GetSpareCount();

  // A queued sample: a buffer plus the type current when it was filled, its time and flags.
  class CFrame : public CDestMediaBuffer {
   public:
    CFrame(int size, IVelmoraMediaType* type) : CDestMediaBuffer(size, 1), m_type(type) {}
    bool HasTime() const { return !(m_flags & velmora::kSampleNoTime) && m_time != velmora::kMediaNoTime; }
    VVelmoraMediaType m_type;
    int64_t m_time = velmora::kMediaNoTime;
    uint32_t m_flags = 0;
  };
  typedef Var<CFrame, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> VFrame;

 private:
  // A FIFO of frames over storage that only grows (no allocation once warm).
  class CQueue {
   public:
    int Count() const { return m_count; }
    VFrame& operator[](int i) { return m_slots[size_t((m_head + i) % int(m_slots.size()))]; }
    VFrame& Front() { return (*this)[0]; }
    bool PushBack(VFrame f);
    VFrame PopFront();
    void Clear();

   private:
    std::vector<VFrame> m_slots;
    int m_head = 0;
    int m_count = 0;
  };

  bool WithinLimits();
  int64_t Duration() const;
  void EstimateTicksPerByte();
  // The first spare frame that takes n bytes (re-stamped with the current type), or a
  // new one put at the front of the spare list; its index in *index. Null when memory is
  // refused.
  CFrame* PickFrame(int n, size_t* index);
  // PopFrame's work: the head frame to the end of the spare list, times carried on.
  void PopHead();
  void OutputFrame(CFrame* f, bool usedElsewhere, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type,
                   int64_t* time, uint32_t* flags);

  int64_t m_newest = velmora::kMediaNoTime;
  int64_t m_oldest = velmora::kMediaNoTime;
  int64_t m_bytes = 0;
  int m_frameLimit = INT32_MAX;
  int64_t m_durationLimit = INT64_MAX;
  int m_byteLimit = INT32_MAX;
  int m_ticksPerByte = INT32_MIN;  // unset
  bool m_ignoreTimes = false;
  std::vector<VFrame> m_spares;
  CQueue m_queue;
  VVelmoraMediaType m_type;
};
