/*
 * Runs a push splitter on one reader thread, from finding a splitter that takes the source to
 * telling the owner that the data has ended. Callers mostly record what they want under m_mutex (a
 * pending stage, a play state, an event, a due new segment), and CallSimpleThread picks it up in a
 * fixed order: connect pass, one read, one event. The longer calls out work on local copies with
 * the mutex let go; m_stateChanges and m_newSegmentDue then show the reader whether a caller
 * overtook it. At the end of the data the streams move to m_endedStreams, from which a seek brings
 * them back.
 */
#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"

#include <algorithm>
#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"

using namespace velmora;

namespace {

using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
using VEndNotice = Var<IVelmoraMediaEvent_EndOfStreamNotif, CVIDTemplate<GID_IVelmoraMediaEvent_EndOfStreamNotif>>;

// The manager whose reader runs on this thread (null on every other thread): a caller on
// the reader itself must not wait for the reader's next tick.
thread_local const CMediaSimpleSplitterManager* t_reader = nullptr;

// The log's name for the connect passes' trace (IAXLogger::BeginRepeatable).
constexpr char16_t kConnectTrace[] = u"connect pass";

// Runs inside the connect pass while the manager's lock is let go. With no log, or a disabled one,
// the count is dropped before the text is built.
void LogConnectedAsBefore(int repeated) {
  VAXLogger log(VelmoraCreate);
  if (!log || log->IsDisabled()) return;
  const std::string text = "Splitter: " + std::to_string(repeated) + " lines as at the last connect pass left out";
  log->AddLogString(UStrFromUtf8(text.c_str()).get());
}

}  // namespace

CMediaSimpleSplitterManager::CMediaSimpleSplitterManager()
    : m_readerSleep(VelmoraCreate), m_pollSleep(VelmoraCreate), m_eventFactory(VelmoraCreate) {}

// Empties the stream lists under the lock first, then joins the reader without it, because the
// reader's last call takes the same lock. The local copies keep the streams alive until they are
// disconnected below.
CMediaSimpleSplitterManager::~CMediaSimpleSplitterManager() {
  VStreams streams;
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    m_playState = ePlayStateStopped;
    streams.swap(m_streams);
    m_endedStreams.clear();
    thread = std::move(m_thread);
  }
  // The reader may be in its endless wait for buffer data; without this wake the join below could
  // wait for a write that never comes.
  if (m_readerSleep) m_readerSleep->Wake();
  // Joins the reader (its stop call finds no stream left); on the reader itself the
  // thread object ends its loop after this call instead.
  thread.Release();
  for (VMSSManagerStream& s : streams) s->EndOfStream();
  // Passing null also withdraws an underflow report that is still standing, so the old callback
  // gets its closing -1.
  SetBufferUnderflowCallback(nullptr);
  if (m_streamingBuffer) m_streamingBuffer->SetSleep(nullptr);
}

// ---- choosing a splitter ----

int CMediaSimpleSplitterManager::SetSourceStream(IVelmoraSourceStream* source) {
  // Must come before the lock is taken: stopping waits for a reader tick, and that tick needs the
  // lock to finish.
  SetPlayState(ePlayStateStopped);
  CAutoLock lock(m_mutex);
  m_source = source;
  // The previous buffer gives up the reader's sleep object before it is replaced, so its later
  // writes no longer wake this reader.
  if (m_streamingBuffer) m_streamingBuffer->SetSleep(nullptr);
  m_streamingBuffer = VStreamingBuffer::Query(source ? VelmoraToObject(source) : nullptr);
  if (m_streamingBuffer) m_streamingBuffer->SetSleep(m_readerSleep);
  m_streams.clear();
  m_endedStreams.clear();
  m_splitter.Release();
  m_fastStream = false;
  if (!source) return kSourceOK;

  VVelmoraSimpleSplitter preferred = m_preferred;
  std::function<VarBaseShort(int)> registered = VelmoraRegisteredCandidates<VVelmoraSimpleSplitter>();
  // Puts the preferred splitter in front of the registered ones by shifting the index. With a
  // preferred splitter, index 0 is that one and index 3 asks the registry for 2; without one,
  // index 3 asks for 3.
  auto candidates = [&](int index) -> VarBaseShort {
    if (preferred) {
      if (index == 0) return VarBaseShort(preferred.Object());
      --index;
    }
    return registered(index);
  };
  VarBaseShort accepted;
  const int r = VelmoraProbeSource(source, candidates, {}, kPushManagerProbe, &accepted);
  // A probe that reports success but hands back no splitter still counts as a failure, so
  // m_splitter is only set from a real object.
  if (r < 0 || !accepted) return r < 0 ? r : kSourceFailed;
  m_splitter = VVelmoraSimpleSplitter::Query(accepted.get());
  m_fastStream = VelmoraIsFastStreamMode(accepted.get());

  // A new source keeps the stage already in use unless a newer one is waiting; the call at the end
  // makes it pending again, so the new streams get a connect pass.
  VVelmoraMediaGrabber grabber = m_grabberPending ? m_pendingGrabber : m_activeGrabber;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = m_splitter->GetStreams();
  const int n = streams ? streams->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraSimpleSplitterStream stream = streams->TGetIndexed(i);
    if (!stream) continue;
    if (m_mask) {
      VFacetStreamID info = VFacetStreamID::Query(stream.Object());
      VVelmoraInt id = info ? info->GetStreamID() : VVelmoraInt();
      if (id) {
        const int value = id->GetValue();
        bool listed = false;
        // Mask elements that are not integers match nothing. An empty mask therefore drops each
        // stream that has an id and keeps only those without one.
        for (int k = 0; k < m_mask->Count() && !listed; ++k) {
          VVelmoraInt element = VVelmoraInt::Query(m_mask->GetIndexed(k).get());
          listed = element && element->GetValue() == value;
        }
        if (!listed) continue;
      }
    }
    VMSSManagerStream out(VelmoraNew<CMSSManagerStream>(stream.get(), m_fastStream));
    if (!out) continue;
    out->SetMediaGrabber(grabber);
    m_streams.push_back(out);
  }
  return SetMediaGrabber(grabber);
}

// ---- simple setters and getters ----

int CMediaSimpleSplitterManager::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  // A null stage is recorded like any other: the connect pass then only disconnects, and since
  // nothing connected it reports playback-finished to the owner.
  CAutoLock lock(m_mutex);
  m_pendingGrabber = grabber;
  m_grabberPending = true;
  return kSourceOK;
}

// Returns a snapshot of the current streams. After the end of the data, or after a stop, the list
// is empty, since ended streams are held elsewhere.
VSmartTArray<VVelmoraMediaStream> CMediaSimpleSplitterManager::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaStream> list;
  for (VMSSManagerStream& s : m_streams)
    if (list) list->Add(VelmoraToObject(s->AsMediaStream()));
  return list;
}

int CMediaSimpleSplitterManager::SetCallback(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  m_callback = receiver;
  return kSourceOK;
}

EPlayState CMediaSimpleSplitterManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_playState;
}

int CMediaSimpleSplitterManager::SetURLInfo(IUString*) { return -2; }

VVelmoraSimpleSplitter CMediaSimpleSplitterManager::GetCurrentSimpleSplitter() {
  CAutoLock lock(m_mutex);
  return m_splitter;
}

// The mask is read only while SetSourceStream builds the output streams, so a change has no effect
// on streams that already exist.
int CMediaSimpleSplitterManager::SetStreamsMask(ISmartArray* streamIDs) {
  CAutoLock lock(m_mutex);
  m_mask = streamIDs;
  return kSourceOK;
}

int CMediaSimpleSplitterManager::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_underflowLock);
  // The old callback gets its -1 before it is replaced. Clearing the flag then lets the new
  // callback receive a +1 of its own if the source is still dry at the next read.
  if (m_underflow && m_underflowReported) m_underflow->SplitterUnderflow(-1);
  m_underflow = callback;
  m_underflowReported = false;
  return kSourceOK;
}

// Passes on changes only: the reads dry, dry, data, data give one +1 and one -1. The flag follows
// the source even when no callback is set.
void CMediaSimpleSplitterManager::ReportUnderflow(bool dry) {
  CAutoLock lock(m_underflowLock);
  if (dry == m_underflowReported) return;
  m_underflowReported = dry;
  if (m_underflow) m_underflow->SplitterUnderflow(dry ? 1 : -1);
}

void CMediaSimpleSplitterManager::ReportFinished() {
  CAutoLock lock(m_underflowLock);
  if (m_underflow) m_underflow->FinishStream(true);
}

// Takes effect at the next SetSourceStream; the splitter now in use is not replaced.
int CMediaSimpleSplitterManager::SetPreferredSplitter(IVelmoraSimpleSplitter* splitter) {
  CAutoLock lock(m_mutex);
  m_preferred = splitter;
  return kSourceOK;
}

int CMediaSimpleSplitterManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  return kSourceOK;
}

bool CMediaSimpleSplitterManager::IsFastStreamMode() {
  CAutoLock lock(m_mutex);
  return m_fastStream;
}

// ---- forwarded to the splitter, without the lock ----

namespace {
// Takes the lock only long enough to copy the reference. The returned reference keeps the splitter
// alive through the forwarded call, even if another thread sets a new source meanwhile.
template <class M>
VVelmoraSimpleSplitter SplitterOf(M* self) {
  return self->GetCurrentSimpleSplitter();
}
}  // namespace

VUString CMediaSimpleSplitterManager::GetComments() { return VelmoraGetComments(SplitterOf(this).Object()); }

VUString CMediaSimpleSplitterManager::GetURLInfo() { return VelmoraGetURLInfo(SplitterOf(this).Object()); }

int64_t CMediaSimpleSplitterManager::GetTimeDuration() { return VelmoraGetTimeDuration(SplitterOf(this).Object()); }

int64_t CMediaSimpleSplitterManager::GetTimePosition() { return VelmoraGetTimePosition(SplitterOf(this).Object()); }

int64_t CMediaSimpleSplitterManager::GetBinDuration() { return VelmoraGetBinDuration(SplitterOf(this).Object()); }

int64_t CMediaSimpleSplitterManager::GetBinPosition() { return VelmoraGetBinPosition(SplitterOf(this).Object()); }

int CMediaSimpleSplitterManager::OnAction(SPoint point, SInterAction action) {
  return VelmoraOnAction(SplitterOf(this).Object(), point, action);
}

int CMediaSimpleSplitterManager::SetTimePosition(int64_t time, int mode) {
  VVelmoraSimpleSplitter splitter = SplitterOf(this);
  const int r = VelmoraSetTimePosition(splitter.Object(), time, mode);
  // A refused seek leaves the segment and the ended streams as they were. The lock is taken only
  // after the splitter call has returned.
  if (r >= 0) {
    CAutoLock lock(m_mutex);
    m_newSegmentDue = true;
    ReviveEndedStreamsLocked();
  }
  return r;
}

int CMediaSimpleSplitterManager::SetBinPosition(int64_t position) {
  VFacetBinSeek seek = VFacetBinSeek::Query(SplitterOf(this).Object());
  if (!seek) return kSourceFailed;
  {
    // The new segment is marked before the splitter moves, so a read that fails while the seek is
    // under way is already taken as belonging to the old position.
    CAutoLock lock(m_mutex);
    m_newSegmentDue = true;
    ReviveEndedStreamsLocked();
  }
  return seek->SetBinPosition(position);
}

int CMediaSimpleSplitterManager::SendEvent(IVelmoraEvent* event) {
  if (!event) return kSourceOK;
  CAutoLock lock(m_mutex);
  // Only queues and wakes, so a stream may post from inside a call the reader is making. The
  // reader takes one event per tick, in order of arrival.
  m_events.push_back(event);
  if (m_readerSleep) m_readerSleep->Wake();
  return kSourceOK;
}

// ---- play states ----

void CMediaSimpleSplitterManager::CreateThreadLocked() {
  if (m_thread) return;
  m_thread = VThread(VelmoraCreate);
  if (!m_thread) return;
  m_thread->SetPriority(kReaderPriority);  // real-time where allowed, else the default
  m_thread->SetCallback(this, "MediaSimpleSplitterManager");
}

// Copies the thread reference and waits without the lock, which the tick itself needs. On the
// reader the wait would be for its own tick to end, so it returns at once.
void CMediaSimpleSplitterManager::WaitForReaderTick() {
  if (t_reader == this) return;
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    thread = m_thread;
  }
  if (thread) thread->WaitForTick();
}

int CMediaSimpleSplitterManager::SetPlayState(EPlayState state) {
  switch (state) {
    case ePlayStateStopped: {
      {
        // The order matters: the new state is published and the reader woken, then a tick is
        // waited for, and only then are the streams taken away and disconnected. Otherwise a read
        // begun under the old state could still be delivering to them.
        CAutoLock lock(m_mutex);
        m_playState = state;
        ++m_stateChanges;
        if (m_readerSleep) m_readerSleep->Wake();
      }
      WaitForReaderTick();
      VStreams streams;
      {
        CAutoLock lock(m_mutex);
        streams.swap(m_streams);
        // Forgetting the ended streams as well means that a seek after a stop has nothing to
        // revive.
        m_endedStreams.clear();
      }
      for (VMSSManagerStream& s : streams) s->EndOfStream();
      return kSourceOK;
    }
    case ePlayStatePaused: {
      {
        CAutoLock lock(m_mutex);
        m_playState = state;
        ++m_stateChanges;
        if (m_readerSleep) m_readerSleep->Wake();
        CreateThreadLocked();
      }
      // Without this wait the call could return while a read begun before the pause is still
      // pushing a sample.
      WaitForReaderTick();
      return kSourceOK;
    }
    // Returns without waiting for the reader, so a failed connection shows up in the owner's
    // events and not in this result.
    case ePlayStatePlaying:
    case ePlayStateNewSegment: {
      CAutoLock lock(m_mutex);
      m_playState = state;
      ++m_stateChanges;
      if (m_readerSleep) m_readerSleep->Wake();
      CreateThreadLocked();
      return kSourceOK;
    }
    // Leaves m_playState alone: connecting early does not start or stop reading. With no stage
    // pending there is nothing to do and the answer is 0.
    case ePlayStateRender: {
      CAutoLock lock(m_mutex);
      CreateThreadLocked();
      if (m_readerSleep) m_readerSleep->Wake();
      m_renderResult = kSourceOK;
      if (!m_grabberPending) return kSourceOK;
      if (t_reader == this) {  // asked from inside an event the reader sent: connect here
        ConnectPassLocked(false);
        return m_renderResult;
      }
      // One request at a time; the reader serves it at its next tick.
      while (m_renderRequested) {
        CAutoUnlockAll unlocked(m_mutex);
        m_pollSleep->Sleep(kPollMs);
      }
      m_renderRequested = true;
      while (m_renderRequested) {
        if (m_readerSleep) m_readerSleep->Wake();  // a reader waiting for data ticks now
        CAutoUnlockAll unlocked(m_mutex);
        m_pollSleep->Sleep(kPollMs);
      }
      return m_renderResult;
    }
    case ePlayStatePrepare: {
      CAutoLock lock(m_mutex);
      if (m_playState != ePlayStateStopped) return kSourceFailed;
      if (m_pendingGrabber) {
        VVelmoraMediaGrabber grabber = m_pendingGrabber;
        // The copies hold the streams and the stage while the lock is let go for calls into the
        // stage.
        VStreams streams = m_streams;
        {
          CAutoUnlockAll unlocked(m_mutex);
          for (VMSSManagerStream& s : streams) {
            if (s->StreamType() != kStreamTypeVideo) continue;
            s->SetMediaGrabber(grabber);
            s->RenderStream(grabber);
          }
        }
        m_activeGrabber = grabber;
        m_pendingGrabber.Release();
        // No connect pass is left pending: play keeps these connections.
        m_grabberPending = false;
      }
      if (VVelmoraSimpleSplitter splitter = m_splitter) {
        CAutoUnlockAll unlocked(m_mutex);
        splitter->ProcessSample(nullptr);  // the first picture
      }
      // Returned whether or not there was a stage or a splitter; the result of the single read is
      // not passed on.
      return 1;
    }
    default:
      return kSourceFailed;
  }
}

// ---- the reader ----

int CMediaSimpleSplitterManager::ConnectPassLocked(bool stop) {
  if (m_grabberPending) {
    m_grabberPending = false;
    m_activeGrabber = m_pendingGrabber;
  }
  VStreams streams = m_streams;
  VVelmoraMediaGrabber active = stop ? VVelmoraMediaGrabber() : m_activeGrabber;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> callback = m_callback;
  int last = kSourceFailed;
  bool any = false, refused = false;
  {
    CAutoUnlockAll unlocked(m_mutex);
    for (VMSSManagerStream& s : streams) s->EndOfStream();
    if (active) {
      // The stages log how they take each stream; a pass that builds the chain as the
      // last one did (a lost live channel opened again) leaves those lines out.
      CAXRepeatableStretch trace(kConnectTrace);
      for (VMSSManagerStream& s : streams) {
        s->SetMediaGrabber(active);
        last = s->RenderStream(active);
        any = any || last >= 0;
        // Three outcomes are kept apart. For stream results 0, -31, 0 the pass returns the last
        // one, 0, but refused makes the render answer -31, and any suppresses playback-finished.
        refused = refused || last == kSourceCannotRender;
      }
      if (const int repeated = trace.End(); repeated > 0) LogConnectedAsBefore(repeated);
    }
    // The manager going away tells its owner nothing.
    if (!stop && !any) SendPlaybackFinished(callback);
  }
  if (refused) m_renderResult = kSourceCannotRender;
  m_pendingGrabber.Release();
  m_renderRequested = false;
  // Fresh connections have seen no segment yet, so the next read sends NewSegment ahead of its
  // first sample.
  m_newSegmentDue = true;
  return last;
}

// Compares the underlying objects, since two interface pointers to one object may differ. The
// result is a bare pointer, to be used only while the lock is held.
CMSSManagerStream* CMediaSimpleSplitterManager::FindStreamLocked(IVelmoraSimpleSplitterStream* stream) {
  for (VMSSManagerStream& s : m_streams)
    if (VelmoraToObject(s->Wrapped()) == VelmoraToObject(stream)) return s.get();
  return nullptr;
}

int CMediaSimpleSplitterManager::ReadStepLocked(bool* wait) {
  VVelmoraSimpleSplitter splitter = m_splitter;
  VVelmoraSkipManager skip = m_skipManager;
  const bool newSegment = m_newSegmentDue;
  // Cleared before the lock is let go. A seek that arrives during the read sets it again, and the
  // check after the read relies on seeing that.
  m_newSegmentDue = false;
  VStreams streams;
  VVelmoraMediaGrabber active;
  if (newSegment) {
    streams = m_streams;
    active = m_activeGrabber;
  }
  VVelmoraSimpleSplitterStream out;
  // Remembered so that a play state set by a caller during the unlocked read can be told from the
  // one the read began under.
  const unsigned int changes = m_stateChanges;
  int r;
  {
    CAutoUnlockAll unlocked(m_mutex);
    if (skip)
      if (VFacetSkipTo skipTo = VFacetSkipTo::Query(splitter.Object())) skipTo->SkipTo(skip->GetTimePosition());
    if (newSegment) {
      if (active) active->NewSegment();
      for (VMSSManagerStream& s : streams) s->NewSegment();
    }
    r = VelmoraPushResultForManager(splitter->ProcessSample(&out));
  }
  // Waiting for data is not an end. The result 1 makes the tick pause 10 ms, unless wait leads to
  // a sleep on the streaming buffer.
  if (r == kSourceNotYet) {
    {
      CAutoUnlockAll unlocked(m_mutex);
      ReportUnderflow(true);
    }
    if (m_streamingBuffer) m_streamingBuffer->NotifyUnderflow();
    *wait = true;
    return 1;
  }
  {
    CAutoUnlockAll unlocked(m_mutex);
    ReportUnderflow(false);
  }
  // The stream is looked up again because the list may have changed while the lock was let go; a
  // sample from a stream no longer listed is not counted.
  if (r == kSourceOK && out)
    if (CMSSManagerStream* s = FindStreamLocked(out)) s->CountFrame();
  if (r < 0 && (m_stateChanges != changes || m_newSegmentDue)) {
    // A seek or a new play state came while the splitter read: the end it answered is
    // the old position's, and the next read (if any) is from the new one.
    return kSourceOK;
  }
  if (r < 0) EndOfDataLocked(r);
  return r;
}

// Sets the stopped state before letting the lock go, without touching m_stateChanges, which counts
// only callers' changes. If a caller sets play while the streams are being told of the end, the
// counter differs, that state stands, and the streams stay listed for a new connect pass with no
// end reported to the owner.
void CMediaSimpleSplitterManager::EndOfDataLocked(int result) {
  m_playState = ePlayStateStopped;
  const unsigned int changes = m_stateChanges;
  VStreams streams = m_streams;
  {
    CAutoUnlockAll unlocked(m_mutex);
    ReportFinished();
    for (VMSSManagerStream& s : streams) s->SendEndOfStream();
  }
  if (m_stateChanges != changes) {
    // A new play state arrived meanwhile (a seek and play, say): connect again.
    m_pendingGrabber = m_activeGrabber;
    m_grabberPending = true;
    return;
  }
  // The streams are kept rather than dropped so that a seek can bring them back; until then the
  // list of current streams is empty.
  m_endedStreams = std::move(m_streams);
  m_streams.clear();
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> callback = m_callback;
  CAutoUnlockAll unlocked(m_mutex);
  // A source that gave up is not the end of the media: the owner hears the failure.
  if (VelmoraIsNetworkFailure(result))
    SendSourceFailed(callback, result);
  else
    SendPlaybackFinished(callback);
}

// Does nothing when no data has ended or when current streams exist, so a second seek in a row
// does not swap the revived streams out again.
void CMediaSimpleSplitterManager::ReviveEndedStreamsLocked() {
  if (m_endedStreams.empty() || !m_streams.empty()) return;
  m_streams.swap(m_endedStreams);
  // Connected again at the next play, as after an end that a new play state overtook.
  m_pendingGrabber = m_activeGrabber;
  m_grabberPending = true;
}

// Handles at most one event per tick and discards those that are not end-of-stream notices or name
// no current stream, such as a second notice for a stream already dropped.
void CMediaSimpleSplitterManager::EventStepLocked() {
  if (m_events.empty()) return;
  VVelmoraEvent event = std::move(m_events.front());
  m_events.pop_front();
  if (event->GetEventID() != GID_IVelmoraMediaEvent_EndOfStreamNotif) return;
  VEndNotice notice = VEndNotice::Query(event.Object());
  VVelmoraMediaStream named = notice ? notice->GetParam() : VVelmoraMediaStream();
  if (!named) return;
  auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](const VMSSManagerStream& s) {
    return VelmoraToObject(s->AsMediaStream()) == named.Object();
  });
  if (it == m_streams.end()) return;
  // This copy keeps the stream alive after the erase. With two streams, the first notice leaves
  // one and reports nothing; the second empties the list and brings playback-finished. A stream
  // dropped here does not join the ended ones, so a seek does not revive it.
  VMSSManagerStream ended = *it;
  m_streams.erase(it);
  const bool last = m_streams.empty();
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> callback = m_callback;
  CAutoUnlockAll unlocked(m_mutex);
  ended->EndOfStream();
  if (last) SendPlaybackFinished(callback);
}

void CMediaSimpleSplitterManager::SendSourceFailed(IVelmoraEventReceiver* receiver, int result) {
  if (!receiver || !m_eventFactory) return;
  VVelmoraMediaEvent_CantOpenFile event = m_eventFactory->CreateEvent_CantOpenFile(result);
  if (event) receiver->SendEvent(event);
}

void CMediaSimpleSplitterManager::SendPlaybackFinished(IVelmoraEventReceiver* receiver) {
  if (!receiver || !m_eventFactory) return;
  VVelmoraMediaEvent_PlaybackFinished event = m_eventFactory->CreateEvent_PlaybackFinished();
  if (event) receiver->SendEvent(event);
}

// One tick: a due connect pass, then a read, then an event. Connecting comes first so that the
// first sample finds its destination.
int CMediaSimpleSplitterManager::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg message) {
  const bool stop = message == eSimpleThreadStop;
  // A tick holds the manager, so that an owner who lets go of it from inside an event
  // sent here does not destroy it under the tick; a manager already being destroyed
  // gets no tick (its destructor stops the thread).
  IVelmoraObject* self = VelmoraToObject(static_cast<IVelmoraSimpleSplitterManager*>(this));
  if (!stop && !VelmoraTryAddRef(self->VelmoraCounter())) return eSimpleThreadSleep10;
  // Marks this thread as the reader for the whole tick, so that a stop, pause or render asked from
  // inside a callback does not wait for itself.
  t_reader = this;
  int value = kSourceFailed;
  VSleep waitOn;
  {
    CAutoLock lock(m_mutex);
    if (stop || (m_grabberPending && (m_playState == ePlayStatePlaying || m_renderRequested)))
      value = ConnectPassLocked(stop);
    bool wait = false;
    if (!stop && m_playState == ePlayStatePlaying && m_splitter) value = ReadStepLocked(&wait);
    if (!stop) EventStepLocked();
    // The state is checked again because a stop or pause may have come during the unlocked parts
    // of the read; the tick then ends instead of sleeping until data arrives.
    if (wait && m_playState == ePlayStatePlaying && m_streamingBuffer) waitOn = m_readerSleep;
  }
  t_reader = nullptr;
  if (!stop) VelmoraRelease(self);  // may destroy the manager: no member is touched after
  if (waitOn) {
    // Sleeps on a local reference with the lock released and the manager's reference given back,
    // so neither callers nor the manager's destruction are held up by a dry source.
    waitOn->Wait(-1);  // until the buffer is written to, finished or woken
    value = kSourceOK;
  }
  // Only 0 runs the next tick at once: a good read or a wake from the buffer. An idle tick keeps
  // its initial failure value and pauses 10 ms, so a paused reader does not spin.
  return value == kSourceOK ? eSimpleThreadAgain : eSimpleThreadSleep10;
}
