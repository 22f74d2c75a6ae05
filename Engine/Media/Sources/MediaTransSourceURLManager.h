// CMediaTransSourceURLManager: the source stage (module "MediaTransSourceURLManager",
// IVelmoraMediaTransSourceURLManager 360, merit 5000), the first stage of the media
// chain. It opens a list of URLs, each by the first source module (358, tried in
// registry order from index 0 for every URL) that takes it; all opened sources play
// together (a video file and a separate audio file, say) and are driven as one.
//
// Opening (OpenURLs): the previous sources are terminated; each URL is offered to the
// modules in turn (a registry row whose module this program does not build is passed
// over), each module prepared first (buffer settings, can't-render callback,
// decoder flags, event receiver, next stage, skip manager) and appended to the sources
// while its Open runs. A module that fails leaves the list again; -71 .. -60 and -54 end
// the search for that URL, so does a cancel (CancelAction). A URL that no module opened
// is reported once to the can't-split callback (not for -54, not after a cancel). The
// result is 0 when all opened, 14 when only some did, else the last failure (the stage
// is then terminated); a null list gives 0 with nothing open.
//
// Driving the sources: results are combined by two rules. First failure (SetMediaGrabber,
// SetPlayState): the first negative result is kept. First success (SetTimePosition,
// SetTransSyncPlaybackSync): the first result of 0 or more is kept; -1 when no source
// answers. Durations: the largest; positions: the smallest that is not negative; seek
// capability: the smallest of 2 and every answer; fast-stream mode only when every
// source is fast. Every source is called in each case.
//
// Events: sources report to the stage's event forwarder (their SetCallback receiver),
// which passes each event on to the owner's receiver as a copy carrying the sign of the
// latest OpenURLs. The forwarder has a lock of its own and never takes the stage's
// mutex, so events from source threads never wait for an open in progress. The sources
// hold the forwarder, not the stage: a stage the owner drops without stopping it is
// destroyed and terminates its sources.
//
// Locking: one recursive mutex serialises the operations that change the stage (opening,
// play states, seeks, settings). It is released while a module opens and while a source
// seeks (SetTimePosition), so CancelAction reaches a module that blocks in Open. The
// source list has a lock of its own, held only to change or copy it: the queries
// (durations, positions, play state, URL, seek capability, fast mode, streams, comments,
// pointer actions, bookmarks, audio streams) and CancelAction work on a copy without the
// stage's mutex, so they never wait for a source that a play state or an open keeps
// busy; SetDShowDecodersEnable and SetYV12Mode store their flag atomically. Threads: the
// owner's thread(s) call the stage; sources post events from theirs.
#pragma once

#include <atomic>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {

// The stage's event side: the owner's receiver and the sign, under a lock of their own.
class CSourceEventForwarder
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CSimpleVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* event) override;
  void SetReceiver(IVelmoraEventReceiver* receiver);
  void SetSign(IVelmoraObject* sign);

 private:
  CCriticalSection m_lock;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_receiver;
  VVelmoraObject m_sign;
};

}  // namespace velmora

class CMediaTransSourceURLManager
    : public CImplements4<IVelmoraMediaTransSourceURLManager, CVIDTemplate<GID_IVelmoraMediaTransSourceURLManager>,
                          IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraModuleMerit,
                          CVIDTemplate<GID_IVelmoraModuleMerit>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  static constexpr int kBufferMinimumDefault = 0;
  static constexpr int kBufferMaximumDefault = 2147483647;
  static constexpr int32_t kSpeedLimitDefault = 384;  // 1.5 in 8.8 fixed point
  // CreateBookmark keeps no bookmark this close to either end of the file, unless forced.
  static constexpr int64_t kBookmarkMargin = 100000000;  // 10 s

  CMediaTransSourceURLManager();
  ~CMediaTransSourceURLManager() override;

  // IVelmoraMediaTransSource / IVelmoraMediaTransSourceURL
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;
  VSmartTArray<VVelmoraMediaStream> GetStreams() override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int Open(IUString* url) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  VUString GetURLInfo() override;

  // IVelmoraMediaTransSourceURLManager
  VSmartTArray<VVelmoraMediaTransSourceURL> GetCurrentSources() override;
  int OpenURLs(ISmartArray* urls, IVelmoraObject* sign) override;
  int SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) override;
  VUString GetComments(IVelmoraMediaTransDecoder* decoder, IVelmoraMediaTransBuffer* buffer) override;

  // IVelmoraEventReceiver
  int SendEvent(IVelmoraEvent* event) override;

  // IVelmoraStreamTimeSeek, IVelmoraStreamTimeSeekInfo, IVelmoraFastStreamInfo
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int GetTimeSeekCapability() override;
  bool IsFastStreamMode() override;

  // IVelmoraSkipToUser, IVelmoraCancelAction, IVelmoraMediaInteractivity
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  int CancelAction() override;
  int OnAction(SPoint point, SInterAction action) override;

  // IVelmoraMediaPlayState, IVelmoraAudioStreamInfo, IVelmoraMediaTransPlaybackSyncUser
  VVelmoraFileBookmark CreateBookmark(bool force) override;
  int LoadBookmark(IVelmoraFileBookmark* bookmark) override;
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override;
  int SetTransSyncPlaybackSync(IVelmoraMediaTransPlaybackSync* sync) override;

  // IVelmoraStreamingBufferSettings, IDShowDecodersEnabler
  int SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) override;
  int SetDShowDecodersEnable(bool enable) override;
  int SetYV12Mode(bool on) override;

  // IVelmoraModule, IVelmoraModuleMerit
  const char* GetModuleName() override { return "MediaTransSourceURLManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransSourceURLManager; }
  int GetModuleMerit() override { return 5000; }

 private:
  using VSources = VSmartTArray<VVelmoraMediaTransSourceURL>;

  // Under the mutex: stops, detaches and drops every source.
  void Terminate();
  // Under the mutex: the settings every module gets before its Open.
  void Prepare(IVelmoraMediaTransSourceURL* module);
  // The current sources as a list that no other caller changes.
  VSources Snapshot();
  // Under the mutex: one URL through the modules; the URL's own result.
  int OpenOne(IUString* url);

  CCriticalSection m_listLock;  // m_sources: changed or copied under it
  VSources m_sources;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_decodersEnabled{true};
  std::atomic<bool> m_yv12{false};
  int m_bufferMinimum = kBufferMinimumDefault;
  int m_bufferMaximum = kBufferMaximumDefault;
  fixpoint<8> m_speedLimit{kSpeedLimitDefault};
  VVelmoraMediaGrabber m_grabber;
  VVelmoraCantRenderFileCallback m_cantSplit;
  VVelmoraSkipManager m_skipManager;
  Var<velmora::CSourceEventForwarder> m_events;
};
