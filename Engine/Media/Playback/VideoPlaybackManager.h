// CMediaVideoManager (module "MediaVideoManager", id 479): one video stream's place in
// the playback stage. Upstream it is the destination of the conversion stage's stream;
// downstream it hands pictures to the next stage's destination (the filter manager), or
// to a picture-in-picture sink for a second video.
//
// Buffers. The decoder writes into frames the manager lends (GetBuffer, the pool), so a
// picture is queued without a copy; a sample in foreign memory is copied only while
// paused (into a pool frame, queued) and for the held still picture. After every picture
// the pool keeps at most two unused frames. The queue holds pictures waiting for their
// time, oldest first; the held frame is what is shown when the queue is empty.
//
// Presentation (VideoPresentation.cpp). SendSample holds the decoder's thread until its
// picture has been presented (early pictures are retried every few milliseconds against
// the media clock) or, while paused, as long as a picture waits in the queue (polling
// every 10 ms), which paces everything upstream. The end of the data (the flush sample)
// that comes while the stage buffers (state 4) waits until it plays again, so what is
// queued is shown before the end. Late pictures are dropped on a ramp
// (none below 3 frame periods of lateness, up to three in four beyond 9); the decoder
// learns the same through the skip manager (GetSkipPosition: skip rate in the high 32
// bits, accumulator in the low 32; a positive value orders it to drop a droppable
// picture). The worker "MediaVideoManager" presents queued pictures in smooth mode
// (one stays queued for its repaints; a head the decoder still holds waits until four are
// queued, unless the clock has passed its time: pictures that trickle in from a slow
// source would otherwise go out late, several at once), repaints while paused or when the
// chain asks, steps one picture on NextFrame, and paints black when nothing was ever
// shown. Speed modes (ESpeedTroubleshootingMode) 3 and 4 never drop; 4 shows pictures at
// once when video drives the clock.
//
// The end: the last picture before the flush is never dropped, however late (the view
// ends on the stream's last picture), and CheckEndPlayedOut tells that the flush came
// and the queue went out, so an owner that plays to the end knows when it is shown.
//
// Running out: CheckPicturesRanOut tells that the clock has run more than a frame period
// past the newest timed picture of the segment, so what comes next is late: without
// sound, that is how a source read from the network is seen to run dry while its
// pictures still trickle in (the queue keeps its last picture, and a picture arriving
// now and then keeps the data-lack answer at "flowing"). The wait for data that follows
// (state 4) stands the clock, which the pictures drive when there is no sound, at the
// picture the view keeps meanwhile: the queue's head, which the paused repaint shows (and
// stands the clock at again, should the head have moved on), or else the newest picture
// shown. It had run on past them until the wait began, so every picture after them would
// be late when playback goes on, and go out at once or dropped.
//
// Locking: one recursive mutex over all state. It is let go around every wait (SendSample,
// the worker's sleeps) and around every push of a picture into the consumer or the OSD
// sink (holding references to them and to the frame); deliveries are serialised by a
// second lock taken without the first. State is read again after each such gap. Control
// calls downstream (SetMediaType, NewSegment, EndOfStream, AddStream, RemoveStream) and
// calls to the clock, the quality manager and the OSD host are made under the mutex.
// SetPlayState(3) returns after a complete worker tick (not when the worker was released
// by DisableBlackScreen).
#pragma once

#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Playback/VideoManagerFrame.h"

class CMediaVideoManager
    : public CImplements4<IVelmoraMediaVideoManager, CVIDTemplate<GID_IVelmoraMediaVideoManager>,
                          IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  // Defaults when no player constants can be had.
  static constexpr int64_t kDefaultFramePeriod = 400000;
  static constexpr int kDefaultQueueLimit = 3;
  static constexpr int64_t kHeldFrameDistance = 50000000;  // a sample this far from the still replaces it
  static constexpr int kBufferingEndPollMs = 10;  // an end that came while buffering looks this often
  static constexpr int kFullSkipStep = 192;
  static constexpr int kSkipUnit = kVelmoraSkipUnit;  // one picture
  static constexpr int kTroublePerSkip = 2560;
  static constexpr int kTroubleDecay = 256;
  static constexpr int kTroubleFloor = -153600;
  static constexpr int kTroubleTrigger = 25600;
  static constexpr int64_t kEarlyLimit = 100000;           // more than this early: retry after 10 ms
  static constexpr int64_t kAtOnceAllowance = 625000;      // mode 4: earliness forgiven
  static constexpr int64_t kAtOnceFarLimit = 10000001;     // mode 4: this early or more: at once
  static constexpr uint32_t kBlack = 0xFF000000u;

  CMediaVideoManager();
  ~CMediaVideoManager() override;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override;

  // ---- Input (the upstream stream's destination) ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;

  // ---- Output (a stream of the next stage) ----
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  int RenderStream(IVelmoraMediaStream* stream) override;

  // ---- Playback manager ----
  int SetSync(IVelmoraMediaTransPlaybackSync* sync) override;
  VVelmoraDestMedia GetDestMedia() override;
  bool IsNewSegmentWaiting() override;
  bool CanBeMain() override;
  bool CheckUnderflow() override;
  int SetMainManager(IVelmoraMediaPlaybackManager* main) override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) override;
  Var<IVelmoraMediaBufferPull, CVIDTemplate<GID_IVelmoraMediaBufferPull>> GetBuffer() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;

  // ---- Video manager ----
  int SetPIP(IVelmoraMobilePIP* pip) override;
  int SetPOPMode(bool on) override;
  int SetOSD(IVelmoraComplexOSDFilter* osd) override;
  int Init(SVideoRendererHWNDInit* init) override;
  int NextFrame() override;
  int TempBlockRendering(bool block) override;
  int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) override;
  int IsPlaybackContentLack(bool total) override;
  int ClearFrame(SRGBColor colour) override;
  int SetDataLackParameters(int singleMs, int totalMs) override;
  int DisableBlackScreen(bool disable) override;
  bool CheckPicturesRanOut() override;
  bool CheckEndPlayedOut() override;
  SSize GetNativeResolution() override;
  SSize GetNativeAspect() override;
  VVelmoraDIB GetThumb() override;
  SVideoRendererCAPS GetVideoRendererCAPS() override;
  VUString GetComments() override;

  // ---- Skip manager ----
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return velmora::kMediaNotSupported; }
  int64_t GetTimePosition() override;
  int FrameSkipped() override;
  bool IsSpeedTroubles() override;
  int64_t GetSkipPosition() override;
  bool GetSkipSilenceState() override;

  // ---- Worker thread ----
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  const char* GetModuleName() override { return "MediaVideoManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaVideoManager; }

  // The operating mode letter of the statistics (0 A .. 3 D).
  int GetOpMode();
  // The skip step (256ths of the pictures) for a lateness (100-ns units): 0 below 3 frame
  // periods, a ramp up to min(9 periods, 0.5 s), then 192.
  int SkipStep(int64_t lateness) const;

 protected:
  // Sleeps ms milliseconds on the sleep object; called without the mutex. Tests step a
  // fake clock here instead.
  virtual void SleepMs(int ms);

 private:
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;
  typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VThread;

  bool IsPlaying() const { return VelmoraIsPlaying(m_state); }
  bool IsPaused() const {
    return m_state == ePlayStatePaused || m_state == ePlayStateHeld || m_state == ePlayStateBuffering;
  }
  // Drops the mutex, sleeps, takes it again.
  void WaitUnlocked(int ms);
  // Entering the wait for data while playing, as the clock's main stream: the clock goes
  // back to the picture the view keeps while it waits.
  void StandClockAtShownPicture();
  // The pictures drive the clock: this stream is its main one (there is no sound).
  bool DrivesClock();
  void ReadPlayerConstants();

  // ---- Buffers (VideoPlaybackManager.cpp) ----
  VManagerVideoFrame AllocBuffer(int size);
  VManagerVideoFrame CopyFrame(const void* data, int size, int64_t time, uint32_t flags, bool fromPool);
  void TrimPool();
  void ClearPoolAndQueue();
  bool FillCurrentFrame(SRGBColor colour, bool fromThread);
  CManagerVideoFrame* GetCurrentFrame(bool onlyRepeatable);
  bool IsCompressedType(IVelmoraMediaType* type);

  // ---- Presentation (VideoPresentation.cpp) ----
  void PerformSegmentStart(int64_t time, uint32_t flags);
  int PlaySample(IVelmoraMediaType* type, void* data, int size, int64_t time, uint32_t flags,
                 CManagerVideoFrame* frame);
  int PlayQueuedSample(bool* played);
  int PlayQueuedSampleSmart(bool* played);
  // The clock has passed the picture's time (never for an untimed picture).
  bool IsLate(CManagerVideoFrame* picture);
  int DeliverSample(IVelmoraMediaType* type, void* data, int size, int64_t time, bool shared, bool pausedRepaint,
                    CManagerVideoFrame* frame, bool repaint, bool transparent, bool key);
  bool IsUpdateNeeded();
  int TickPaused();
  int TickPlaying();
  // The empty notification delivered when there is no picture to repaint.
  void DeliverEmpty(int64_t time, bool pausedRepaint);
  bool RemoveQueueHead(CManagerVideoFrame* expected);

  // Data-lack limits.
  int64_t m_lackThreshold = 20000000;
  int64_t m_totalLackThreshold = 100000000;

  VVelmoraMobilePIP m_pip;
  bool m_popMode = false;
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> m_systemInfo;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_typeConstructor;
  VSleep m_sleep;
  VVelmoraMediaTransPlaybackSync m_clock;
  CRealtimeStatistics m_rate;
  VThread m_thread;

  bool m_segmentStartPending = true;
  bool m_pictureSinceSegment = false;  // the segment's first picture was logged
  int32_t m_deliveredCount = 0;
  bool m_smooth = false;
  bool m_compressed = false;
  VVelmoraMediaType m_inputType;
  VVelmoraMediaType m_outputType;
  VVelmoraDestMedia m_consumer;
  VVelmoraMediaStream m_pendingStream;
  VVelmoraMediaGrabber m_grabber;
  bool m_renderingBlocked = false;
  bool m_repaintRequest = false;
  bool m_nextFrameRequest = false;
  int32_t m_troubleScore = 0;
  int32_t m_skippedCount = 0;
  int32_t m_playedCount = 0;
  int32_t m_queueLimit = kDefaultQueueLimit;
  int64_t m_framePeriod = kDefaultFramePeriod;  // P
  int64_t m_slowRepaintPeriod = 4 * kDefaultFramePeriod;
  int64_t m_flowingWindow = 8 * kDefaultFramePeriod;
  int64_t m_skipStart = 3 * kDefaultFramePeriod;
  int64_t m_fullSkip = 9 * kDefaultFramePeriod;
  int32_t m_skipSlope = 20;
  EPlayState m_state = ePlayStateStopped;
  ESpeedTroubleshootingMode m_speedMode = eSpeedTroubleshootingSkipAll;
  bool m_clockMaster = false;
  VVelmoraBufferUnderflowCallback m_underflowCallback;
  bool m_blackScreenDisabled = false;
  bool m_consumerHasPicture = false;
  bool m_foreignSeen = false;
  bool m_directSeen = false;
  int32_t m_poolPeak = 0;
  int32_t m_skipAccumulator = 0;
  int32_t m_skipRate = 0;
  bool m_waitingForKey = false;
  int64_t m_lastPresentation = 0;  // real time
  int64_t m_lastTimedPresentation = velmora::kMediaNoTime;
  int64_t m_lastSampleArrival = velmora::kMediaNoTime;  // global time
  int64_t m_newestPicture = velmora::kMediaNoTime;      // media time, this segment
  int64_t m_shownPicture = velmora::kMediaNoTime;       // media time, this segment
  bool m_endPlayedOut = false;  // the flush came and everything queued before it went out
  bool m_lastBeforeEnd = false;  // the picture being played is the last before the end
  int64_t m_segmentStart = velmora::kMediaNoTime;       // global time
  VVelmoraQualityResourceManager m_quality;
  VVelmoraComplexOSDFilter m_osd;
  VVelmoraDestMedia m_osdSink;
  std::vector<VManagerVideoFrame> m_pool;
  std::vector<VManagerVideoFrame> m_queue;
  VManagerVideoFrame m_heldFrame;
  bool m_dropHeldFrame = false;
  VVelmoraMediaAudioManager m_mainAudio;
  int64_t m_timePosition = velmora::kMediaNoTime;

  // Serialises pushes into the consumer and the OSD sink; taken without the mutex.
  std::mutex m_deliveryLock;
};
