// CMediaAudioManager (module "MediaAudioManager", id 480): one audio stream of the playback
// stage. Upstream it is the destination of the conversion stage's stream; downstream it
// delivers to the next stage's destination for the stream (the filter manager, or the
// audio renderer manager, in front of the sound output).
//
// Samples are cut into chunks of the sync tolerance T (the player constant, 125 ms) and
// stamped t, t + T, ... Each chunk first offers its time to the clock (SetFirstMediaTime:
// counts only at a segment start). When this manager's destination is the clock's main
// stream, the first chunk of a segment sets the clock, and after every delivered chunk
// the clock is compared with what the output has really played (IVelmoraSegmentTime):
// up to T/2 apart it runs on, up to T it is pulled half-way, beyond it is set to the
// output's time. Audio is dropped in states 0 and 6 (and 1 and 3 in speed mode 4; mode 3
// refuses the stream with -30); after NextVideoFrame(t) chunks before t are not
// delivered until the next segment.
//
// An output that sets audio extension bit 0 gets pause and resume as volume ramps over
// the clock's fade (250 ms), applied by the manager's thread "MediaAudioManager" (1 ms
// ticks while fading, 100 ms otherwise); the same thread turns IsSpeedDangerous into
// PlaybackUnderflow(+1) / (-1) pairs for the underflow callback. The thread starts with
// the first underflow callback or the first fading segment and ends with the manager.
//
// The end of the data (the flush sample) that comes while the stage buffers (state 4)
// waits until it plays again, so the output plays what it holds before its end.
//
// Locking: one recursive mutex over every operation, released only around the
// destination's SendSample (the destination held by a reference meanwhile) and the waits
// of an end that came while buffering, so a blocking output never holds up the thread or
// the stage's commands. Order: stage,
// manager, clock; the clock never calls back.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaAudioManager
    : public CImplements4<IVelmoraMediaAudioManager, CVIDTemplate<GID_IVelmoraMediaAudioManager>, IVelmoraVolume,
                          CVIDTemplate<GID_IVelmoraVolume>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  // An end that came while buffering looks this often whether the stage plays again.
  static constexpr int kBufferingEndPollMs = 10;

  CMediaAudioManager();
  ~CMediaAudioManager() override;

  // ---- Input ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;

  // ---- Output and connection ----
  int RenderStream(IVelmoraMediaStream* stream) override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;

  // ---- Playback manager ----
  int SetSync(IVelmoraMediaTransPlaybackSync* sync) override;
  VVelmoraDestMedia GetDestMedia() override;
  bool IsNewSegmentWaiting() override;
  bool CanBeMain() override { return true; }
  bool CheckUnderflow() override;
  int SetMainManager(IVelmoraMediaPlaybackManager*) override { return velmora::kMediaOK; }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) override;
  VVelmoraMediaBufferPull GetBuffer() override { return nullptr; }
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;

  // ---- Audio manager ----
  int NextVideoFrame(int64_t time) override;
  bool IsSpeedDangerous() override;
  int DenySpeedDangerous(bool deny) override;
  int SetDataLackParameters(int ms) override;
  int IsPlaybackContentLack() override;
  int GetAudioExt() override;
  int SetVolume(int percent) override;
  int GetVolume() override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "MediaAudioManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaAudioManager; }

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // The sync tolerance in use (100-ns units).
  int64_t SyncTolerance() const { return m_tolerance; }

 private:
  typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VThread;

  // Chunk size and duration for a type (0: whole samples).
  void SetChunking(IVelmoraMediaType* type);
  int ProcessChunk(uint8_t* data, int size, int64_t time, uint32_t flags);
  int DeliverChunk(uint8_t* data, int size, int64_t time, uint32_t flags);
  void CorrectClock(int64_t heard);
  void StartThread();
  void ApplyVolume(int percent);
  // One pass of the thread's work; the wait that should follow (ms).
  int Tick();

  int64_t m_tolerance;
  int64_t m_dataLackLimit = 100000000;  // 10 s
  int64_t m_lastFeed = velmora::kMediaNoTime;
  CRealtimeStatistics m_statistics;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTransPlaybackSync m_clock;
  VVelmoraMediaType m_acceptedType;
  EPlayState m_state = ePlayStateStopped;
  ESpeedTroubleshootingMode m_speedMode = eSpeedTroubleshootingSkipAll;
  bool m_firstSamplePending = true;
  int m_chunkSize = 0;
  int64_t m_chunkDuration = 0;
  int64_t m_videoGate = velmora::kMediaNoTime;
  bool m_flushed = false;
  VVelmoraDestMedia m_dest;
  VVelmoraMediaStream m_source;  // only while RenderStream runs
  VVelmoraMediaGrabber m_next;
  bool m_delivered = false;
  bool m_denySpeedDangerous = false;
  int64_t m_lastDelivered = velmora::kMediaNoTime;
  bool m_volumeApplied = false;
  bool m_underflowReported = false;
  int m_volume = 100;
  VThread m_thread;
  VVelmoraBufferUnderflowCallback m_underflowCallback;
};
