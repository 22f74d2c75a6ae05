// Interfaces of the media buffers that stand between a producer and a consumer: the
// frame allocator (a destination that always lends buffers) and the pull buffer (a FIFO
// a producer pushes into and a consumer takes from at its own pace).
//
// Both are destinations of the stage protocol (Engine/API/IVelmoraMedia.h) created by
// id; their frames are CDestMediaBuffer objects (Engine/Common/DestMediaBuffer.h). A
// frame handed out (GetBuffer, GetFrame, PopBuffer) stays valid while the caller holds
// its reference; holding it marks it in use, so it is neither resized nor recycled.
// Every operation takes the object's own recursive lock; no callbacks run under it
// except the allocator's forwarded control calls (Engine/Media/README.md).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"

// The frame allocator (module "DestMediaAllocator", id 321): put in front of a
// destination (SetDestMedia on its IVelmoraDestMediaUser facet) so that a producer can
// always write in place. It forwards everything; GetBuffer lends the destination's
// buffer when it has one to lend, else a frame of its own pool.
class IVelmoraDestMediaAllocator
    : public CInherits1<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>> {};
typedef Var<IVelmoraDestMediaAllocator, CVIDTemplate<GID_IVelmoraDestMediaAllocator>> VVelmoraDestMediaAllocator;

// A sample queue with limits. SendSample answers -20 (nothing stored) while the queue is
// over any limit; the test is made before the sample is added, so the last accepted
// sample may take it past a limit.
class IVelmoraMediaBufferBasis
    : public CInherits1<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>> {
 public:
  // Frame and duration limits (media time of newest minus oldest); 0.
  virtual int SetLimits(int frames, int64_t duration) = 0;
  // Drops every queued and spare frame and forgets the times; 0.
  virtual int Clear() = 0;
  // Queued bytes, frames and duration (0 unless both ends have a time); outputs may be null.
  virtual int GetBufferContentInfo(int* bytes, int* frames, int64_t* duration) = 0;
  virtual int GetBufferContentTimeInfo(int64_t* oldest, int64_t* newest) = 0;
};

// The pull buffer (module "VelmoraMediaBufferPull", id 485).
class IVelmoraMediaBufferPull
    : public CInherits1<IVelmoraMediaBufferBasis, CVIDTemplate<GID_IVelmoraMediaBufferBasis>> {
 public:
  // Looks at queued frame index (0 the oldest) without removing it: the frame, its type,
  // time (kMediaNoTime when untimed) and flags (kSampleReadOnly added while someone else
  // holds it); -1 for an index outside the queue. Outputs may be null.
  virtual int GetFrame(int index, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type, int64_t* time,
                       uint32_t* flags) = 0;
  // Removes exactly size bytes from the head as one new frame (time of its first byte,
  // interpolated inside a frame); -20 while fewer bytes are queued (nothing removed).
  virtual int PopBuffer(int size, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type, int64_t* time,
                        uint32_t* flags) = 0;
  // Removes the head frame (recycled); -1 when empty.
  virtual int PopFrame() = 0;
  // True: untimed frames do not get interpolated times.
  virtual int SetIgnoreTimes(bool ignore) = 0;
  // True while within all three limits.
  virtual bool IsSendSampleAllowed() = 0;
};
typedef Var<IVelmoraMediaBufferPull, CVIDTemplate<GID_IVelmoraMediaBufferPull>> VVelmoraMediaBufferPull;
