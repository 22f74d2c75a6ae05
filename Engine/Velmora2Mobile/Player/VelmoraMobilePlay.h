// CVelmoraMobilePlay: the playback controller (module "VelmoraMobilePlay", 476; the
// contract is Engine/API/IVelmoraMobilePlay.h).
//
// The chain is made once, in the constructor, and never changes its stages:
//   source (360) -> buffer (459) -> decoder (336) -> converter (501) -> playback (481)
//   -> filter (462) -> rendering (322)
// with the buffer also told the playback stage, one underflow-flags object shared by the
// buffer and playback stages (and, at each open, the streaming manager), the playback
// stage's skip manager given to the decoder, and the pointer-action manager (373) walking
// source, decoder, converter, playback, filter and rendering. Every required module must
// exist (the CPU meter, 66, is never made: nothing implements it); when one is missing
// the constructor logs it and stops, and OpenURLs then answers kMobilePlayIncomplete.
//
// Threads and locks:
//   - the caller's thread: the commands under the object lock (m_mutex); the queries a
//     window asks at every repaint (position, duration, seek capability, play state,
//     volume, statistics, streaming status and quality, the frame rate) take no
//     controller lock: the stages answer from their own state, which no read of the
//     source holds, so a window never waits for the network;
//   - the worker "VelmoraMobilePlay" (made on the first wake): opens pending lists
//     holding only the open/close section, runs the data-lack step without a controller
//     lock and the buffering check under the object lock (position and duration asked
//     before it is taken);
//   - the event manager's thread: SendEvent under the object lock.
// Lock order: object lock -> open/close section -> pending section (both sections
// recursive). The pending section guards the pending list, the open-pending and
// cancel-requested bytes, the sign and the receiver, so StartClose, IsOpening and
// GetPlayState never wait for an open in progress. The commands that need the open/close
// section (OpenURLs, TryOpenNext, CloseNow, destruction) first give up an open in
// progress (CancelOpening): the source stage's cancel ends its connect and its wait for
// the answer at once, so they wait for no network either. Events are posted while these
// locks are held: receivers only enqueue. The object lock is held across a wait for the source
// only by a seek whose splitter reads to find its place (a Matroska file's index): a
// stop or a seek first tells the source stage, whose file sources end a read that waits
// for the network (the document cache's hold), and a close cancels them.
//
// Buffering: a network stream (a streaming manager) goes to play state 4 when its
// splitter, buffer and playback stages underflow, a file read from the network (the
// splitter manager's reader is remote or forward only) when its buffer stage starves and
// its sound has played what it was given (without sound: the clock ran past the newest
// picture, or the pictures lack content), the data not finished, looked at every tick
// while it plays; both post BufferUnderflow, and Buffered when the buffers hold
// enough again (a file: kMobilePlayFileBufferingMs of media, or as much as the chain can
// take while the clock stands: every stream's sender held in it) or the data ended.
//
// Destruction closes the list (PlaybackFinished when a receiver is set and the chain
// ran), ends the worker and detaches the event manager before the members go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Engine/API/IVelmoraDirectScreenAccessState.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/IVelmoraNotificator.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraTryPlaylist.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/Player/BufferUnderflowCallback.h"
#include "Engine/Velmora2Mobile/Player/SourceEndStamp.h"

namespace velmora {
// OpenURLs of a controller whose chain could not be built.
inline constexpr int kMobilePlayIncomplete = -11;
// Operations of this controller that are not offered (yet) on this platform.
inline constexpr int kMobilePlayNotSupported = -2;
// SetActiveAudioStream: always refused.
inline constexpr int kMobilePlayNoStreamChoice = -2;
// SetPlayState: refused (already in that state, or nothing open); also SetPlayState(0).
inline constexpr int kMobilePlayRefused = -1;
// TryOpenNext: the list is exhausted (or there is none).
inline constexpr int kMobilePlayListExhausted = -1;
// Reconnect without a streaming manager.
inline constexpr int kMobilePlayNoStreaming = -1;
// The media time (ms, averaged over the streams) the buffers of a file read from the
// network hold before playback goes on after it ran dry.
inline constexpr int kMobilePlayFileBufferingMs = 2000;
// A stream whose sender the chain has held this long (ms) while a file read from the
// network buffers can take no more: the chain is full (a decoding step takes far less).
inline constexpr int kMobilePlayHeldSenderMs = 200;

// The buffering check's interval in ms for a stream of duration (100-ns units): a 25th
// of it (rounding down, at least 100 ms) below 25 s, else 1000 ms.
int MobilePlayCheckInterval(int64_t duration);
// What the buffers hold, in bytes: with a bitrate, the buffered time (100-ns units,
// summed over buffers) at that bitrate averaged over the buffers; else the raw bytes.
int64_t MobilePlayBufferedAmount(int64_t bytes, int64_t time, int bitrate, int buffers);
}  // namespace velmora

class CVelmoraMobilePlay
    : public CImplements3<IVelmoraMobilePlay, CVIDTemplate<GID_IVelmoraMobilePlay>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  typedef Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> VEventManager;
  typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VSimpleThread;
  typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
  typedef Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> VCriticalSection;
  typedef Var<IVelmoraMobileNotificator, CVIDTemplate<GID_IVelmoraMobileNotificator>> VNotificator;
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;
  typedef Var<IMediaProgressBarFilter, CVIDTemplate<GID_IVelmoraObject>> VProgressBar;
  typedef Var<IVelmoraCPUMeter, CVIDTemplate<GID_IVelmoraCPUMeter>> VCPUMeter;
  typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayStateControl;
  typedef Var<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>> VTransformator;

  CVelmoraMobilePlay();
  ~CVelmoraMobilePlay() override;

  // IVelmoraPlayStateControl
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  // IVelmoraMobilePlay, in slot order
  int CloseNow() override;
  int OpenURLs(ISmartArray* urls, IVelmoraFileBookmark* bookmark, IVelmoraObject* sign,
               IVelmoraUserStreamInfo* stream) override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetOSD(IVelmoraComplexOSDFilter* osd) override;
  int TempBlockRendering(bool block) override;
  int GetStreamingStatus(int* now, int* need) override;
  VUString DebugStatistics() override;
  VUString MainStatistics(unsigned int flags) override;
  int ReDraw(SRect rect) override;
  int UpdateRenderer() override;
  int TryOpenNext(IVelmoraObject* sign, bool sameItem) override;
  int Sync() override;
  int SeekAction(IVelmoraAction* action) override;
  int NextFrame() override;
  int SetProgressBar(IMediaProgressBarFilter* bar) override;
  int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) override;
  int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) override;
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) override;
  bool IsSpeedTroubles() override;
  int Reconnect() override;
  VSmartArray ObtainAvailableVideoFilterSamples() override;
  VSmartArray ObtainAvailableAudioFilterSamples() override;
  VSmartArray ObtainFilterSamples() override;
  int SetFilterSamples(ISmartArray* filters) override;
  int SetPreProcessing(ISmartArray* filters) override;
  int SetPostProcessing(ISmartArray* filters) override;
  int ForceRenderer(IVelmoraRenderer* renderer) override;
  VSmartArray ObtainFiles() override;
  VSmartArray ObtainSources() override;
  VSmartArray ObtainDecoders() override;
  VSmartArray ObtainRenderers() override;
  VSmartArray ObtainFilters() override;
  int SetThumbEncoder(IVelmoraThumbEncoder* encoder) override;
  VVelmoraPicture GetScreenshot(SSize size, int quality) override;
  VVelmoraFileBookmark CreateBookmark(IVelmoraFileThumbInfo* info, bool force) override;
  int LoadBookmark(IVelmoraFileBookmark* bookmark) override;
  bool IsVideo() override;
  int SetPIP(IVelmoraMobilePIP* pip) override;
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) override;
  int SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) override;
  int ClearFrame(SRGBColor color, bool main) override;
  int SetDataLackParams(int ms, int totalMs) override;
  int SetTransGuest(IVelmoraMediaTransformator* guest) override;
  fixpoint<8> GetFPS() override;

  // Operations the class adds, in slot order.
  virtual VUString DebugStatisticsGuest();
  virtual VUString DebugStatisticsPlaybacks();
  virtual VUString DebugStatisticsFilters();
  virtual VUString DebugStatisticsRenderers();
  virtual VUString DebugStatisticsOSD();
  // The name of a play state ("Paused", "Playing", "Holded", "Buffering"; else empty).
  virtual VUString DebugStatisticsPlayState(EPlayState state);
  // One worker tick: open a pending list, the data-lack step, the buffering check.
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;
  // Events of the chain (from the event manager's thread).
  int SendEvent(IVelmoraEvent* e) override;
  // The buffering check: need and now (either may be null) and whether enough is there.
  virtual bool CheckBufferingIsDone(int* need, int* now);
  int GetStreamingQuality(SMediaStreamingQuality* quality) override;
  int DisplayChanged() override;
  int InitPOP(SVideoRendererHWNDInit* init) override;
  int Init(SVideoRendererHWNDInit* init) override;
  virtual int FrameSkipped();
  virtual int64_t GetSkipPosition();
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int GetTimeSeekCapability() override;
  int SetVolume(int percent) override;
  int GetVolume() override;
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override;
  int SetActiveAudioStream(IUString* name, int index) override;
  int OnAction(SPoint point, SInterAction action) override;
  int SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) override;
  int StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* muxer, bool flag) override;
  int StopCapturing() override;
  const char* GetModuleName() override { return "VelmoraMobilePlay"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePlay; }

  // True from OpenURLs (or TryOpenNext) until the open has ended and posted its answer
  // (the worker has left its open: a moment after the source's answers are given).
  bool IsOpening();
  // "Need: %i, Now %i" and a line feed, from CheckBufferingIsDone.
  VUString GetBufferingStatus();
  // The id of the first required module that could not be made (0: the chain is built).
  unsigned int MissingModule() const { return m_missing; }
  // For a host that plays one list to its end (tools/velmora_play): whether the source
  // has reported the end of its data since the list was opened or last moved, whether
  // every video stage has had that end and shown what came before it (true without
  // video), and the size and aspect of the pictures the playback stage receives (false
  // before the first).
  bool IsDataFinished();
  bool PicturesPlayedOut();
  bool GetPictureSize(SSize* size, SSize* aspect);

 private:
  // Alternatives of the try playlist (caller holds the object lock).
  void ResetPlaylist(ISmartArray* urls);
  VSmartTArray<VUString> FirstAlternative();
  VSmartTArray<VUString> NextAlternative(bool sameItem);
  // The worker's open of the pending list (holds the open/close section).
  void Open();
  // True from OpenURLs (or TryOpenNext) until the source stage has opened the list: what
  // the source answers (its sources and streams, the duration, seeking, audio streams) is
  // not the list's yet. It ends as the open posts its answer, before IsOpening does, so a
  // receiver that asks on FileOpened gets the opened list's answers.
  bool SourceOpening();
  // Stops the chain and clears the list's state; re-enters the open/close section.
  void Close();
  // Gives up an open that has not opened its sources yet: it closes without a word
  // (neither CantOpenFile nor FileOpened) and the source stage's cancel ends its waits;
  // whether there was one.
  bool CancelOpening();
  // Nothing to close: the playback stage stopped, no list pending or opening, no streaming
  // source. Closing then only resets the state and writes no lines: a page closes the
  // controller again before it opens the next list, which closes once more.
  bool Closed();
  void StartClose();
  // Makes the worker on the first call, then wakes it.
  void WakeWorker();
  // The current video frame and its aspect (object lock held): false while stopped or
  // opening, without a video stream, or before its first picture.
  bool CurrentPicture(VVelmoraDIB* image, SSize* aspect);
  // The OSD's distortion notice, its rectangles, and rendering unblocked (object lock held).
  void UpdateDistortion();
  // The clock (or none) to every stage that takes one.
  void HandClock(IVelmoraMediaTransPlaybackSync* sync);
  // Posts event with the current sign (pending section: the sign and receiver are read
  // under it). Nothing without a receiver.
  void Post(IVelmoraEvent* e);
  // Posts with a given receiver and sign (the worker's snapshot).
  static void PostTo(IVelmoraEventReceiver* receiver, IVelmoraObject* sign, IVelmoraEvent* e);
  bool HasReceiver();
  // The data-lack step of a tick (no controller lock).
  void CheckDataLack();
  // A network stream's (or a network file's) playback is buffering (no controller lock).
  bool IsNetworkBuffering();
  // Whether the opened sources read a file from the network.
  bool ReadsNetworkFile();
  // Every stream of the playback stage has played what it was given (its clock ran past).
  bool PlaybackRanDry();
  // A file read from the network plays and has run dry: its buffer stage starves and its
  // playback played what it was given (no controller lock).
  bool NetworkFileRanDry();
  // The worker's tick while a network stream buffers, ms.
  static constexpr int kBufferingTickMs = 10;
  static int SetStageState(IVelmoraObject* stage, EPlayState state);
  // Logs the missing module (the constructor stops there).
  void Incomplete();
  // A line of the engine log (only while the logger is enabled).
  void Log(std::u16string_view text);
  void LogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Members in the order the controller declares them (released in reverse).
  VSimpleThread m_thread;
  VEventManager m_eventManager;
  // The seeks made (raised once the source's reader is idle in a seek), and the receiver
  // that stamps the source's ends with it: an end stamped with an older count belongs to
  // a position left since and is dropped.
  std::shared_ptr<std::atomic<int>> m_seeks{std::make_shared<std::atomic<int>>(0)};
  Var<CSourceEndStamp> m_sourceEvents;
  SVideoRendererHWNDInit m_videoInit{};
  VSystemInfoUtils m_systemInfo;
  VVelmoraMediaEventFactory m_eventFactory;
  int64_t m_nextCheckTime = 0;
  VVelmoraDirectScreenAccessState m_globalPlayState;
  // Written by the worker and by commands: atomics, read without a lock by the
  // data-lack step.
  std::atomic<EPlayState> m_resumeState{ePlayStatePlaying};
  std::atomic<uint8_t> m_lack{1}, m_lackReported{0}, m_totalLack{1}, m_totalLackReported{0};
  // The states last written to the log (2: none yet). Every opening reports both states
  // to the receiver again; the log says only what changed (the data step alone writes).
  uint8_t m_lackLogged = 2, m_totalLackLogged = 2;
  VVelmoraTryPlaylist m_tryPlaylist;
  VVelmoraTryPlaylistItem m_currentItem;
  int m_alternative = 0;
  uint8_t m_playlistRedirected = 0;
  VVelmoraObject m_sign;
  VSmartTArray<VUString> m_pending{nullptr};
  VVelmoraFileBookmark m_bookmark;
  VVelmoraUserStreamInfo m_userStream;
  VCriticalSection m_openClose;
  VCriticalSection m_pendingSection;
  uint8_t m_openPending = 0;
  // From OpenURLs/TryOpenNext until the worker's open has posted its answer (or a close
  // ended it): what IsOpening reports, so that a caller who sees the open end also sees
  // its answer. The open clears the pending list before it posts FileOpened.
  uint8_t m_openRunning = 0;
  uint8_t m_cancelRequested = 0;
  VNotificator m_notificator;
  VSleep m_sleep;
  VProgressBar m_progressBar;
  VVelmoraComplexOSDFilter m_osd;
  VVelmoraMediaSmartResizer m_smartResizer;
  VVelmoraQualityResourceManager m_qualityManager;
  Var<CBufferUnderflowCallback> m_underflow;
  VVelmoraMediaTransSourceURLManager m_source;
  VVelmoraMediaTransBuffer m_buffer;
  VVelmoraMediaTransDecoder m_decoder;
  VVelmoraMediaTransConverter m_converter;
  VVelmoraMediaTransPlayback m_playback;
  VVelmoraMediaTransFilter m_filter;
  VTransformator m_guest;
  VPlayStateControl m_guestControl;
  VVelmoraRenderingManager m_rendering;
  VVelmoraFileSettingsManager m_fileSettings;
  VCPUMeter m_cpuMeter;
  VVelmoraMediaInterManager m_interManager;
  VVelmoraSimpleStreamingManager m_streaming;
  // The list opened reads a file from the network (the reader of a splitter source is
  // remote or forward only): it buffers when it runs dry, as a network stream does.
  std::atomic<bool> m_networkFile{false};
  std::atomic<uint8_t> m_preloading{0};
  VSmartArray m_preProcessing;
  VSmartArray m_postProcessing;
  VSmartArray m_filterSamples;
  ESpeedTroubleshootingMode m_speedMode = eSpeedTroubleshootingSkipAll;
  VVelmoraEventReceiver m_receiver;
  VVelmoraThumbEncoder m_thumbEncoder;
  VVelmoraThumbEncoder m_screenshotEncoder;

  unsigned int m_missing = 0;
};
