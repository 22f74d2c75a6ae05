// The buffering stage and its per-stream buffer managers, and what they use of their
// neighbours: the facts a source stream gives about itself. The playback stage's speed
// guard (DenySpeedDangerous) is in IVelmoraMediaPlayback.h; the user's audio choice
// (IVelmoraUserStreamInfo) and the player's count of starving chain parts
// (IVelmoraBufferUnderflowCallback) are in IVelmoraMediaSource.h.
//
//   IVelmoraMediaTransBuffer (459, "VelmoraMediaTransBuffer"): the stage behind the
//     source. One IVelmoraMediaBufferManager per added stream; it declines (-30) every
//     audio stream but the selected one (SetAudioStream) and fans play states, new
//     segments, flushes and underflow checks out to its managers.
//   IVelmoraMediaBufferManager (458, "VelmoraMediaBufferManager"): one stream's queue of
//     compressed samples and the worker that delivers them one at a time while the play
//     state is 2; a stream that is not separated from its container's others passes
//     straight through ("direct mode").
//
// Pointer arguments are borrowed; a Var result is the caller's reference. Results:
// kMedia... of Engine/API/IVelmoraMedia.h. Locks, threads and the order of calls are in
// the classes' headers (Engine/Media/Core) and in Engine/Media/README.md.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraFixpoint.h"

// A source stream's facts. IsStreamSeparated: the stream is demultiplexed on its own
// (reading one stream does not wait for another), so it may be queued. IsStreamNotBlocking:
// the producer never blocks on it.
class IVelmoraMediaStreamSeparateInfo : public CInherits0 {
 public:
  virtual bool IsStreamSeparated() = 0;
  virtual bool IsStreamNotBlocking() = 0;
};

class IVelmoraMediaBufferManager
    : public CInherits1<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>> {
 public:
  // Empties the queue; 0.
  virtual int Clean() = 0;
  // Queued frames, bytes and duration (newest minus oldest time); -1 without a queue.
  virtual int GetBufferStatus(int* samples, int* bytes, int64_t* duration) = 0;
  // True while the queue holds nothing (false without a queue).
  virtual bool CheckUnderflow() = 0;
  virtual int SetTransPlayback(IVelmoraMediaTransPlayback* playback) = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
  // Samples per second (fixpoint<8>) and bits per second of what passed lately.
  virtual int GetRTStatistics(fixpoint<8>* rate, int* bitrate) = 0;
  // Empties the queue; 0.
  virtual int Flush() = 0;
  // How long (ms) the source's sender has been held in this stream so far: inside the
  // next stage's SendSample (without a queue) or waiting for room in the queue; 0 while
  // none is, -1 without a destination (not connected, or the stream ended).
  virtual int GetSenderWait() = 0;
};
typedef Var<IVelmoraMediaBufferManager, CVIDTemplate<GID_IVelmoraMediaBufferManager>> VVelmoraMediaBufferManager;

class IVelmoraMediaTransBuffer
    : public CInherits1<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>> {
 public:
  // These three reach the managers made afterwards only.
  virtual int SetTransPlayback(IVelmoraMediaTransPlayback* playback) = 0;
  virtual int SetAudioStream(IVelmoraUserStreamInfo* selected) = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
  // A new array holding the managers (a copy of the list).
  virtual VSmartTArray<VVelmoraMediaBufferManager> GetBuffers() = 0;
  // True when any manager's queue is empty.
  virtual bool CheckUnderflow() = 0;
  // Empties every manager's queue; 0.
  virtual int Flush() = 0;
};
typedef Var<IVelmoraMediaTransBuffer, CVIDTemplate<GID_IVelmoraMediaTransBuffer>> VVelmoraMediaTransBuffer;
