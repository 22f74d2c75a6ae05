// CVelmoraMediaBufferManager (module "VelmoraMediaBufferManager", id 458): one elementary
// stream's place in the buffering stage (VelmoraMediaTransBuffer.h). It is the source
// stream's destination and a stream of its own towards the next stage (the decoder stage).
//
// Buffered mode (the stream is separated, or says nothing): samples are copied into a pull
// buffer (limits from the player settings: 32 MiB, 4000 frames, 20 s); a sender over a limit
// waits until there is room (or the queue is cleared). The worker thread
// "MediaBufferManager" (priority 4 for audio, 3 otherwise) delivers the oldest frame, one
// per pass, while the play state is 2; in any other state every pass (one each 10 ms)
// empties the queue. A frame leaves the queue only once the destination took it: on -20
// the worker keeps it and tries again 10 ms later. A media-type change reaches the
// destination just before the first frame that carries it. A flush sample waits until
// the queue is empty and then goes straight to the destination; as it comes, before that
// wait, it tells the underflow callback that the data finished (FinishStream(true)).
// Direct mode (the stream is not separated from its container's others): no queue, no
// worker; everything passes straight through.
//
// A new segment (NewSegment) empties the queue; a sample whose sender was still waiting
// for room when it came belongs to the old segment and is dropped. EndOfStream drops what
// is queued (sources end every stream with a flush first), passes the end on, takes the
// stream out of the next stage and lets go of the destination.
//
// Held sender: GetSenderWait tells how long the source's sender has been inside the stage
// waiting for the next one (direct) or for room (buffered). While the playback stage holds
// its clock (buffering) a sender held long tells the owner that this stream can take no
// more.
//
// Underflow: the manager tells the chain's underflow callback +1 when its queue runs dry
// and -1 when it fills again (a direct manager counts as dry from RenderStream to its
// destruction), at most one count at a time; for audio it also asks the playback stage to
// deny speed-dangerous playback while starved (DenySpeedDangerous true, then false).
//
// Threads and locks: the source's thread (types, samples, segments, end), the chain's
// control thread (play states, statistics) and the worker meet under one recursive mutex.
// It is let go around every push into the destination (pass-through, flush and worker
// delivery, each holding a reference to the destination) and around every wait; it is
// held while calling the destination's SetMediaType, NewSegment and EndOfStream, the next
// stage's AddStream and RemoveStream, the underflow callback and DenySpeedDangerous.
// SetPlayState(1) returns only after the worker's next pass, so callers must not hold a
// lock the worker needs (the destination's SendSample must not wait for the caller).
#pragma once

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaBufferManager
    : public CImplements6<IVelmoraMediaBufferManager, CVIDTemplate<GID_IVelmoraMediaBufferManager>,
                          IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraMediaOSDVideoFilterProvider,
                          CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  // Queue limits when no player settings can be had.
  static constexpr int kDefaultBytes = 32 << 20;
  static constexpr int kDefaultFrames = 4000;
  static constexpr int64_t kDefaultDuration = 200000000;

  CVelmoraMediaBufferManager();
  ~CVelmoraMediaBufferManager() override;

  // ---- Input: the source stream's destination ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;

  // ---- Output: a stream towards the next stage ----
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  int RenderStream(IVelmoraMediaStream* stream) override;

  // ---- The manager ----
  int Clean() override;
  int GetBufferStatus(int* samples, int* bytes, int64_t* duration) override;
  bool CheckUnderflow() override;
  int SetTransPlayback(IVelmoraMediaTransPlayback* playback) override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  int GetRTStatistics(fixpoint<8>* rate, int* bitrate) override;
  int Flush() override;
  int GetSenderWait() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  VVelmoraTransformFilter GetVideoFilter(bool* front) override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "VelmoraMediaBufferManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaBufferManager; }

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // For statistics and tests.
  bool IsDirect();

 private:
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;
  typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VThread;

  // Stores the underflow state and tells the callback of a change.
  void SetUnderflow(bool starved);
  // Pushes a sample into the destination with the mutex let go.
  int PushDownstream(void* data, int size, int64_t time, uint32_t flags);
  // Under the mutex: the source's sender is (no longer) held here.
  void HoldSender(bool held);
  // One worker pass under the mutex: the thread result and whether to sleep for data.
  int Pass(bool* waitForData);
  int QueuedFrames();

  VVelmoraMediaStream m_source;
  VVelmoraMediaBufferPull m_pull;
  VVelmoraDestMedia m_dest;
  VVelmoraMediaType m_lastType;
  bool m_underflow = false;
  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> m_callback;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaGrabber m_grabber;
  VThread m_worker;
  bool m_audio = false;
  bool m_speedGuard = false;
  Var<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>> m_playback;
  VSleep m_spaceSleep;
  VSleep m_dataSleep;
  EPlayState m_state = ePlayStatePlaying;
  bool m_direct = false;
  uint32_t m_segment = 0;  // counts new segments: a waiting sender sees whether one came
  // The source's sender is held here since m_heldSince (the engine clock): in the next
  // stage (direct) or waiting for room.
  bool m_senderHeld = false;
  int64_t m_heldSince = 0;
  CRealtimeStatistics m_statistics;
};
