// CMediaSimpleParserManagerStream: one output stream of the pull-parser manager
// (CMediaSimpleParserManager), wrapping one stream of the pull parser. It is at once the
// stream the next stage connects (IVelmoraMediaStream) and the owner of the reader
// thread "MediaSimpleParserManagerStream" that pulls the wrapped stream's samples with
// ProcessSample; the wrapped stream sends each sample itself to the destination handed
// on to it.
//
// Connecting: SetMediaGrabber(stage) makes a connect pass due (and a new segment); the
// reader thread runs it when the stream plays (state 2) or when RenderStream asks for it:
// the old destination, if any, gets NewSegment and EndOfStream and leaves its stage
// (RemoveStream), then the stream is added to the new stage (AddStream), which connects
// it through SetDestMedia. A stage that refuses the stream makes it dead (RenderStream
// reports -31 for -31) and the stream posts its end notice. A remove-stream event (431)
// sent to the stream makes the next pass leave the stage. State 7 on a video stream
// connects it on the caller's thread and pushes one picture (one more on a second 7).
//
// Reading (state 2 with a destination): SkipTo with the skip manager's position where
// both exist, NewSegment on the destination when one is due, then ProcessSample. A
// negative result ends the stream: the destination gets the empty flush sample (flags
// 0x11) and EndOfStream and leaves its stage, the end notice
// (IVelmoraMediaEvent_EndOfStreamNotif) goes to the manager's event queue and the stream
// detaches from it (GetManager() is null) until a seek revives it. A network failure of
// the source (-71 .. -60) ends it the same way and is kept for the manager (Failure). A
// stream that delivered runs again at once, otherwise it pauses 10 ms.
//
// Locking: one recursive lock per stream guards its fields. It is let go around every
// call into the wrapped stream's ProcessSample and SkipTo, into the destination and into
// the stage (AddStream, RemoveStream), holding references, so a stage that calls back
// (SetDestMedia, the type getters) or a destination that blocks never stalls other
// callers. The type getters take no lock (the wrapped stream never changes). The stream
// never takes the manager's lock: it only posts events.
//
// Threads: the reader thread; the manager's callers (play states, seeks, RenderStream,
// which waits for the reader thread with the lock let go); the next stage (SetDestMedia,
// events). KillThread joins the reader and must not run on it; a last reference dropped
// on the reader thread itself defers the join (see the simple thread's contract).
#pragma once

#include <atomic>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaSimpleParserManagerStream
    : public CImplements9<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>, IVelmoraMediaStreamSeparateInfo,
                          CVIDTemplate<GID_IVelmoraMediaStreamSeparateInfo>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraStreamSampleSeek,
                          CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraUserStreamInfo,
                          CVIDTemplate<GID_IVelmoraUserStreamInfo>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraMediaGrabberUser,
                          CVIDTemplate<GID_IVelmoraMediaGrabberUser>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  static constexpr const char* kThreadName = "MediaSimpleParserManagerStream";
  // The pause of RenderStream's waits and of a reader pass that delivered nothing.
  static constexpr int kWaitMs = 10;

  // stream: the wrapped parser stream (held); fileName: the source's URL (GetFileName);
  // index: the stream's position in the parser's list (GetStreamName).
  CMediaSimpleParserManagerStream(IVelmoraSimpleParserStream* stream, IUString* fileName, int index);
  ~CMediaSimpleParserManagerStream() override;

  // ---- IVelmoraMediaStream ----
  // Ends the current connection (NewSegment, EndOfStream, RemoveStream on the stage) and
  // hands dest on to the wrapped stream; the wrapped stream's answer (dest is kept on 0
  // or more). Null only disconnects: 0.
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;

  // ---- IVelmoraMediaStreamSeparateInfo: both false (the container's streams are read together) ----
  bool IsStreamSeparated() override { return false; }
  bool IsStreamNotBlocking() override { return false; }

  // ---- seeks through the wrapped stream (getters and setters -1, SetSamplePosition 0 without) ----
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int64_t GetSampleDuration() override;
  int SetSamplePosition(int64_t sample) override;
  int64_t GetSamplePosition() override;

  // ---- IVelmoraUserStreamInfo: the wrapped stream's info text, the file name, the index ----
  VUString GetInfo() override;
  VUString GetFileName() override;
  int GetStreamName() override;
  int Init(IUString*, IUString*, int) override { return 0; }

  // ---- IVelmoraEventReceiver: a remove-stream event (431) makes the next pass leave the stage; -1 ----
  int SendEvent(IVelmoraEvent* event) override;

  // ---- IVelmoraMediaGrabberUser: the stage to connect to next (null: leave); a new segment is due; 0 ----
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;

  // ---- IVelmoraSkipToUser: the skip manager whose position goes to SkipTo; 0 ----
  int SetTimeSeek(IVelmoraSkipManager* manager) override;

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // ---- the manager's side ----
  // Where end notices go (the manager's event queue); null once the stream has ended.
  void SetManager(IVelmoraEventReceiver* manager);
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> GetManager();
  // Creates the reader thread when there is none.
  void CreateThread();
  // Stops and joins the reader thread (its last pass leaves the stage), then disconnects.
  void KillThread();
  // Waits for one pass of the reader thread (none: returns at once).
  void WaitForTick();
  // 0 and 7 create no thread; 7 acts on video streams only (see above).
  void SetPlayState(EPlayState state);
  // Has the reader thread run the due connect pass and returns its result (0, or -31
  // when the stage could not render the stream). Without a thread the pass runs here.
  int RenderStream();
  bool IsDead();
  // The network failure (-71 .. -60) that ended the stream, 0 for none; a new manager
  // (a seek's revival) clears it.
  int Failure();
  bool IsAudio() const { return m_audio; }
  bool IsVideo() const { return m_video; }
  // A new segment is due (a seek).
  void NewSegmentFlag();
  // The read gate: held by the reader thread from the new-segment check through
  // ProcessSample, and by the manager across a seek of the parser, so that no sample read
  // after the seek goes out ahead of the new segment that the seek makes due. HoldReading
  // announces the manager first: the reader then finishes the read it is in and starts no
  // other until ReleaseReading, so a reader that never waits cannot keep the gate from a
  // seek.
  void HoldReading() { ++m_readingHeld; }
  void LockReading() { m_readGate.Enter(); }
  void ReleaseReading() {
    m_readGate.Leave();
    --m_readingHeld;
  }
  // For tests and statistics.
  bool IsConnected();
  EPlayState GetPlayState();

 private:
  typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VThread;
  typedef Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> VReceiver;

  // Under the lock: posts the end notice to the manager, when one is set.
  void Sepuke();
  // Under the lock (let go inside): the connect pass; stopping leaves the stage only.
  void ConnectPass(bool stopping);
  // Under the read gate and the lock (let go inside): one read; true when a sample went out.
  bool ReadStep();
  // Under the lock (let go inside): ends the current connection, if any.
  void Disconnect();

  CCriticalSection m_readGate;
  std::atomic<int> m_readingHeld{0};
  const VVelmoraSimpleParserStream m_stream;
  VUString m_fileName;
  const int m_index;
  VUString m_info;
  bool m_video = false, m_audio = false;
  Var<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>> m_skipTo;

  VThread m_thread;
  VReceiver m_manager;
  VVelmoraDestMedia m_dest;
  VVelmoraSkipManager m_skipManager;
  VVelmoraMediaGrabber m_activeGrabber, m_pendingGrabber;
  bool m_grabberPending = false;
  int m_newSegmentBits = 0;
  bool m_connectRequested = false;
  int m_renderResult = 0;
  EPlayState m_state = ePlayStateStopped;
  bool m_dead = false;
  int m_failure = 0;
};
