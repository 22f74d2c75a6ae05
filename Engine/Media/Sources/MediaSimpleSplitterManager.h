// CMediaSimpleSplitterManager: the push-splitter manager (module
// "MediaSimpleSplitterManager", IVelmoraSplitter 280 at index 1, merit 5000; answers
// IVelmoraSimpleSplitterManager 361). It turns the push splitters (505) into one
// IVelmoraSplitter: given a source it finds the splitter that accepts it, wraps each of
// the splitter's streams in an output stream (CMSSManagerStream), connects them to the
// next stage and runs one reader thread that calls the splitter's ProcessSample as fast
// as the source and the destinations allow. The splitter manager offers it files after
// the pull-parser manager refused them; the streaming manager makes it by module name for
// network streams, whose source is a streaming buffer (33).
//
// Choosing a splitter (SetSourceStream): stop (play state 0); the source is kept and,
// when it is a streaming buffer, given the reader's sleep object so that its writes wake
// the reader. The preferred splitter (SetPreferredSplitter) is tried first, then the
// registered push splitters in registry order; -54 stops the search; every refusal is
// reset and the source put back (VelmoraProbeSource, kPushManagerProbe). No taker: the
// last refusal (-1 when there was no candidate). The taker's streams become output
// streams, except those whose id (IVelmoraStreamIDInfo) is not in the streams mask
// (SetStreamsMask; a stream without an id is always kept). A null source gives 0.
//
// Connecting: SetMediaGrabber only records the next stage; the reader thread's connect
// pass does the work, at play (state 2) or when SetPlayState(5) asks for it: every output
// stream is disconnected, then added to the stage. A stage that refuses a stream with -31
// makes that the answer of the state 5 that asked; the other streams stay connected. When
// no stream connects, the owner (SetCallback) gets playback-finished. The stages log how
// they take each stream; a connect pass is a repeatable stretch of the log
// (IAXLogger::BeginRepeatable): the lines that repeat the last pass's are left out and
// counted in one line ("Splitter: 40 lines as at the last connect pass left out").
//
// Play states: 0 stops reading and disconnects every output stream (the list is cleared;
// the splitter stays); 1 pauses (the thread exists, reads nothing); 2 plays; 5 connects
// now and returns the connect result (0 or -31); 6 keeps the thread, reads nothing; 7,
// only while stopped, connects the video streams to the pending stage and pushes their
// first picture (one ProcessSample); it leaves no connect pass pending, so 7 then 2 keeps
// the video streams connected. Other states: -1.
//
// Reading (state 2): SkipTo(playback position) where the splitter answers it, NewSegment
// after a connect pass or seek, then ProcessSample without the lock. 31 and 13 end the
// data, -29 counts as success, -28 waits for data: the underflow callback is told +1 once
// (withdrawn with -1 once when data returns, at a new callback or at destruction) and a
// streaming-buffer source is sent NotifyUnderflow; the reader then sleeps until the
// buffer wakes it (no polling); any other source is asked again after 10 ms. Any other
// negative result ends the data: every connected stream gets the empty sample (flags
// 0x11) and EndOfStream, the underflow callback FinishStream(true), and the owner one
// playback-finished (for a network failure, -71 .. -60: a source that gave up waiting
// for its server, one CantOpenFile carrying that code instead), unless a new play state
// arrived meanwhile (the connections are then re-armed). End-of-stream notices (SendEvent, event 433) naming an output stream end
// and drop it; playback-finished follows the last one.
//
// Threads and locks: one recursive lock guards the fields. The reader thread
// "MediaSimpleSplitterManager" (engine priority 4; without the right to it the default
// scheduling) is made by states 1, 2, 5 and 6 and lives until the manager goes. Neither
// the reader nor a caller holds the lock while it calls the splitter's ProcessSample, the
// next stage, a destination, the underflow callback or the owner, or while it waits:
// seeks and statistics reach the splitter while its reader is inside ProcessSample.
// SetPlayState(0) and (1) wait for one tick of the reader, except on the reader itself
// (an owner may stop the manager from inside an event it sends).
#pragma once

#include <deque>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Media/Sources/MSSManagerStream.h"

class CMediaSimpleSplitterManager
    : public CImplementsB<IVelmoraSimpleSplitterManager, CVIDTemplate<GID_IVelmoraSimpleSplitterManager>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraFastStreamInfo,
                          CVIDTemplate<GID_IVelmoraFastStreamInfo>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaInteractivity,
                          CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraURLInfo,
                          CVIDTemplate<GID_IVelmoraURLInfo>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  static constexpr unsigned int kReaderPriority = 4;
  static constexpr int kPollMs = 10;

  CMediaSimpleSplitterManager();
  ~CMediaSimpleSplitterManager() override;

  // IVelmoraMediaTransSource / IVelmoraSplitter
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;
  VSmartTArray<VVelmoraMediaStream> GetStreams() override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int SetSourceStream(IVelmoraSourceStream* source) override;
  // Ignored: -2.
  int SetURLInfo(IUString* url) override;

  // IVelmoraSimpleSplitterManager
  VVelmoraSimpleSplitter GetCurrentSimpleSplitter() override;
  int SetStreamsMask(ISmartArray* streamIDs) override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  int SetPreferredSplitter(IVelmoraSimpleSplitter* splitter) override;

  // Forwarded to the splitter's facets (fallbacks of SourceFacets.h). SetTimePosition
  // marks a new segment when it succeeds, SetBinPosition whenever the splitter answers
  // the facet.
  VUString GetComments() override;
  bool IsFastStreamMode() override;
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  int OnAction(SPoint point, SInterAction action) override;
  VUString GetURLInfo() override;

  // IVelmoraEventReceiver: queued for the reader (end-of-stream notices); 0.
  int SendEvent(IVelmoraEvent* event) override;

  // IVelmoraModule, IVelmoraModuleMerit
  const char* GetModuleName() override { return "MediaSimpleSplitterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSplitter; }
  int GetModuleMerit() override { return 5000; }

  // The reader thread's body.
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg message) override;

 private:
  using VThread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>;
  using VSleep = Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>>;
  using VStreamingBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
  using VStreams = std::vector<VMSSManagerStream>;

  // Under the lock: the reader thread, made when missing.
  void CreateThreadLocked();
  // Outside the lock: waits for one tick of the reader (not on the reader itself).
  void WaitForReaderTick();
  // Under the lock: the connect pass; returns the last RenderStream result (-1 when no
  // stream was added). stop: the manager goes; disconnect only.
  int ConnectPassLocked(bool stop);
  // Under the lock: one read; returns the tick's value.
  int ReadStepLocked(bool* wait);
  // Under the lock: the first queued event, if any.
  void EventStepLocked();
  // Under the lock: the end of the data after a negative read (its result).
  void EndOfDataLocked(int result);
  // Under the lock, at a seek: the streams of an ended splitter are connected again at
  // the next play.
  void ReviveEndedStreamsLocked();
  // Outside the lock: the underflow callback told +1 when the source runs dry (dry) and
  // -1 when that is over, each once; FinishStream(true) at the end of the data.
  void ReportUnderflow(bool dry);
  void ReportFinished();
  // Outside the lock: playback-finished, or the source's failure, to the owner.
  void SendPlaybackFinished(IVelmoraEventReceiver* receiver);
  void SendSourceFailed(IVelmoraEventReceiver* receiver, int result);
  // Under the lock: the stream wrapping a splitter stream (null when none).
  CMSSManagerStream* FindStreamLocked(IVelmoraSimpleSplitterStream* stream);

  VVelmoraSimpleSplitter m_splitter;
  VVelmoraSimpleSplitter m_preferred;
  VSmartArray m_mask;
  VStreams m_streams;
  EPlayState m_playState = ePlayStateStopped;
  VVelmoraSkipManager m_skipManager;
  std::deque<VVelmoraEvent> m_events;
  int m_renderResult = -1;
  bool m_renderRequested = false;
  VVelmoraMediaGrabber m_activeGrabber;
  VVelmoraMediaGrabber m_pendingGrabber;
  bool m_grabberPending = false;
  bool m_newSegmentDue = false;
  bool m_fastStream = false;
  // Counts the play states callers set, so the reader sees one arrive while it ends the data.
  unsigned int m_stateChanges = 0;
  // The streams of a splitter whose data ended (disconnected, kept): a seek after the end
  // connects them again.
  VStreams m_endedStreams;
  // The underflow report has a lock of its own: it is called out to with that lock held
  // (so +1 and -1 stay paired) and never with the manager's.
  CCriticalSection m_underflowLock;
  bool m_underflowReported = false;
  VVelmoraBufferUnderflowCallback m_underflow;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  VStreamingBuffer m_streamingBuffer;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_callback;
  VSleep m_readerSleep;
  VSleep m_pollSleep;
  VVelmoraMediaEventFactory m_eventFactory;
  VThread m_thread;
};
