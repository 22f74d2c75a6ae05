/*
 * Wraps the streams of the accepted parser and drives them as one group: play states, seeks, the
 * next stage and end notices each take the one recursive mutex and walk m_streams. SetSourceStream
 * builds that list and passes on the stored URL, skip manager and grabber; the grabber and skip
 * manager may come later, but the URL reaches only streams built after it was set. Wrappers post
 * their end notices to m_events, and SendEvent handles them on the queue's thread. A wrapper's
 * manager pointer doubles as its mark of still reading: null after an end, set again by Revive.
 */
#include "Engine/Media/Sources/MediaSimpleParserManager.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Core/VelmoraSelfReference.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"

using namespace velmora;

namespace {

// The object behind an interface pointer, for identity.
IVelmoraObject* Identity(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

}  // namespace

CMediaSimpleParserManager::CMediaSimpleParserManager() : m_events(VelmoraCreate) {
  if (m_events) m_events->Init(static_cast<IVelmoraEventReceiver*>(this), false, nullptr);
}

CMediaSimpleParserManager::~CMediaSimpleParserManager() {
  SetPlayState(ePlayStateStopped);
  // The readers are gone, so nothing new is posted. Notices still queued would only tell
  // an owner that is letting go of this object: they are dropped rather than flushed,
  // which could not finish if this runs on the queue's own thread.
  if (m_events) {
    m_events->Clear();
    m_events->Init(nullptr, false, nullptr);
  }
}

IVelmoraEventReceiver* CMediaSimpleParserManager::Queue() { return m_events.get(); }

std::vector<Var<CMediaSimpleParserManagerStream>> CMediaSimpleParserManager::Streams() {
  CAutoLock lock(m_mutex);
  return m_streams;
}

// ---- Opening ----

int CMediaSimpleParserManager::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  // Stopping comes first: it joins the old readers before the parser they pull from is released
  // below.
  SetPlayState(ePlayStateStopped);
  m_source = source;
  m_streams.clear();
  m_audioStreams.clear();
  m_parser.Release();
  m_finishedSent = false;
  if (!source) return kSourceOK;

  VarBaseShort accepted;
  const int r =
      VelmoraProbeSource(source, VelmoraRegisteredCandidates<VVelmoraSimpleParser>(), {}, kPullManagerProbe, &accepted);
  if (r < 0 || !accepted) return kSourceFailed;
  m_parser = VVelmoraSimpleParser::Query(accepted.get());
  if (!m_parser) return kSourceFailed;

  VSmartTArray<VVelmoraSimpleParserStream> streams = m_parser->GetStreams();
  const int count = streams ? streams->Count() : 0;
  for (int i = 0; i < count; ++i) {
    // A null entry is skipped but still uses up its index: with entries 0 and 2 valid, m_streams
    // holds two wrappers numbered 0 and 2.
    VVelmoraSimpleParserStream wrapped = streams->TGetIndexed(i);
    if (!wrapped) continue;
    VStream stream(VelmoraNew<CMediaSimpleParserManagerStream>(wrapped.get(), m_url.get(), i));
    if (!stream) continue;
    stream->SetManager(Queue());
    stream->SetTimeSeek(m_skipManager.get());
    m_streams.push_back(stream);
    if (stream->IsAudio()) {
      VVelmoraUserStreamInfo info(VelmoraCreate);
      if (info) {
        info->Init(stream->GetInfo().get(), m_url.get(), i);
        m_audioStreams.push_back(info);
      }
    }
  }
  // This only leaves a request in each wrapper; connecting waits for a later play state.
  return SetMediaGrabber(m_grabber.get());
}

VVelmoraSimpleParser CMediaSimpleParserManager::GetCurrentSimpleParser() {
  CAutoLock lock(m_mutex);
  return m_parser;
}

int CMediaSimpleParserManager::SetURLInfo(IUString* url) {
  CAutoLock lock(m_mutex);
  m_url = url;
  return kSourceOK;
}

VUString CMediaSimpleParserManager::GetURLInfo() {
  CAutoLock lock(m_mutex);
  return m_url;
}

int CMediaSimpleParserManager::SetCallback(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  m_callback = receiver;
  return kSourceOK;
}

// Every stream is told even after one fails, and the first failure is returned: results 0, -1, -31
// would give -1.
int CMediaSimpleParserManager::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  CAutoLock lock(m_mutex);
  m_grabber = grabber;
  int result = kSourceOK;
  for (auto& s : m_streams) {
    const int r = s->SetMediaGrabber(grabber);
    if (r < 0 && result >= 0) result = r;
  }
  return result;
}

VSmartTArray<VVelmoraMediaStream> CMediaSimpleParserManager::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaStream> a;
  if (!a) return a;
  for (auto& s : m_streams) a->Add(VelmoraToObject(static_cast<IVelmoraMediaStream*>(s.get())));
  return a;
}

VSmartTArray<VVelmoraUserStreamInfo> CMediaSimpleParserManager::GetAudioStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraUserStreamInfo> a;
  if (!a) return a;
  for (auto& info : m_audioStreams) a->Add(info.Object());
  return a;
}

int CMediaSimpleParserManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  for (auto& s : m_streams) s->SetTimeSeek(manager);
  return kSourceOK;
}

// ---- Play states ----

int CMediaSimpleParserManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // Only states 0, 1, 2 and 6 are stored in m_state; 5 pauses the streams and 7 prepares them
  // without changing it.
  switch (state) {
    case ePlayStateStopped:
      for (auto& s : m_streams) {
        // With the manager pointer gone first, a read that fails while being stopped posts no end
        // notice.
        s->SetManager(nullptr);
        s->SetPlayState(ePlayStateStopped);
        s->KillThread();
      }
      m_streams.clear();
      m_state = state;
      m_finishedSent = false;
      return kSourceOK;
    case ePlayStatePaused:
      for (auto& s : m_streams) {
        s->SetPlayState(ePlayStatePaused);
        s->WaitForTick();
      }
      m_state = state;
      return kSourceOK;
    case ePlayStatePlaying:
    case ePlayStateNewSegment:
      for (auto& s : m_streams) s->SetPlayState(state);
      m_state = state;
      return kSourceOK;
    case ePlayStateRender: {
      int result = kSourceOK;
      for (auto& s : m_streams) {
        // Pausing creates the thread without letting it read, so RenderStream has a reader to
        // connect on.
        s->SetPlayState(ePlayStatePaused);
        const int r = s->RenderStream();
        if (r < 0) result = r;
      }
      return result;
    }
    case ePlayStatePrepare:
      // m_state stays stopped through this, so state 7 can be repeated; a second call makes each
      // video stream process one more sample.
      if (m_state != ePlayStateStopped) return kSourceFailed;
      for (auto& s : m_streams) s->SetPlayState(ePlayStatePrepare);
      return kSourceOK;
    default:
      return kSourceFailed;
  }
}

EPlayState CMediaSimpleParserManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

// ---- End notices ----

int CMediaSimpleParserManager::SendEvent(IVelmoraEvent* event) {
  if (!event) return 1;
  VVelmoraMediaEvent_EndOfStreamNotif notice = VVelmoraMediaEvent_EndOfStreamNotif::Query(VelmoraToObject(event));
  if (!notice) return 1;
  VVelmoraMediaStream ended = notice->GetParam();
  // The owner may let go of this manager when told that playback finished: the delivery
  // holds it until its lock is let go (unless destruction has begun, which detaches the
  // queue and waits for this delivery).
  VVelmoraObject self;
  IVelmoraObject* object = QueryInterfaceID(GID_IVelmoraObject);
  if (!VelmoraTryAddRef(object)) return 1;
  self.Attach(object);
  // Declared after self and so destroyed before it: the mutex is unlocked before a reference that
  // may be the last one goes.
  CAutoLock lock(m_mutex);
  IVelmoraObject* id = Identity(ended.Object());
  int failure = 0;
  for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
    // One object can have a different pointer per interface, so both sides are compared by
    // identity. A late notice from a stream already dropped matches nothing.
    if (Identity(VelmoraToObject(static_cast<IVelmoraMediaStream*>(it->get()))) != id) continue;
    failure = (*it)->Failure();
    // ConnectPass posts its notice without clearing the manager pointer, so a refused stream would
    // count as still reading unless it left the list here.
    if ((*it)->IsDead()) {
      VStream dead = *it;
      m_streams.erase(it);
      dead->SetMediaGrabber(nullptr);
      dead->KillThread();
    }
    break;
  }
  bool reading = false;
  // Example while playing: video ends, audio still has its manager, nothing is sent; when audio
  // ends too, the finished event goes out. If both end before the first notice arrives, that
  // notice sends it and m_finishedSent stops the second.
  for (auto& s : m_streams) reading = reading || bool(s->GetManager());
  const bool told = m_state == ePlayStatePaused || m_state == ePlayStatePlaying;
  if (failure != 0 && !m_finishedSent && told && m_callback) {
    // The source gave up: the owner hears the failure at once (the other streams' reads
    // would each wait for the network again), never that the media finished.
    VVelmoraMediaEventFactory events(VelmoraCreate);
    VVelmoraMediaEvent_CantOpenFile failed = events ? events->CreateEvent_CantOpenFile(failure) : nullptr;
    if (failed) {
      m_finishedSent = true;
      m_callback->SendEvent(failed.get());
    }
  }
  if (!reading && !m_finishedSent && told && m_callback) {
    VVelmoraMediaEventFactory events(VelmoraCreate);
    VVelmoraMediaEvent_PlaybackFinished finished = events ? events->CreateEvent_PlaybackFinished() : nullptr;
    if (finished) {
      // Set before the call, which runs under the mutex: the callback may seek from inside it, and
      // the flag that seek clears must stay cleared.
      m_finishedSent = true;
      m_callback->SendEvent(finished.get());
    }
  }
  return kSourceOK;
}

// ---- Seeks ----

template <class Seek>
int CMediaSimpleParserManager::SeekAndRevive(Seek seek) {
  if (!m_parser) return kSourceFailed;
  for (auto& s : m_streams) s->HoldReading();
  // The next stage's new segment also frees a reader waiting for room downstream.
  if (m_grabber) m_grabber->NewSegment();
  // Waiting for the readers comes only after NewSegment: one blocked in a full next stage could
  // not leave its read before that.
  for (auto& s : m_streams) s->LockReading();
  // The result is only returned at the end: a refused seek still flags new segments and revives
  // ended streams.
  const int r = seek(m_parser.Object());
  // The streams that had ended before the seek; none ends while the readers are held,
  // and one that ends after the seek has ended at the new position.
  std::vector<VStream> ended;
  for (auto& s : m_streams) {
    if (!s->GetManager()) ended.push_back(s);
    s->NewSegmentFlag();
  }
  for (auto& s : m_streams) s->ReleaseReading();
  // Needs the readers released: RenderStream waits for the reader thread to connect, and a thread
  // held at the gate could not.
  Revive(ended);
  m_finishedSent = false;
  return r;
}

void CMediaSimpleParserManager::Revive(const std::vector<VStream>& ended) {
  for (auto& s : ended) {
    // Marks the stream as reading again, clears its old failure, and gives it a queue for its
    // notice should the stage refuse it.
    s->SetManager(Queue());
    // Needed even though the grabber is unchanged: RenderStream returns at once when no grabber is
    // pending.
    s->SetMediaGrabber(m_grabber.get());
    s->RenderStream();
  }
}

int CMediaSimpleParserManager::SetTimePosition(int64_t time, int mode) {
  CAutoLock lock(m_mutex);
  return SeekAndRevive([&](IVelmoraObject* parser) { return VelmoraSetTimePosition(parser, time, mode); });
}

int CMediaSimpleParserManager::SetBinPosition(int64_t position) {
  CAutoLock lock(m_mutex);
  return SeekAndRevive([&](IVelmoraObject* parser) { return VelmoraSetBinPosition(parser, position); });
}

int64_t CMediaSimpleParserManager::GetTimeDuration() {
  CAutoLock lock(m_mutex);
  return VelmoraGetTimeDuration(m_parser.Object());
}

int64_t CMediaSimpleParserManager::GetTimePosition() {
  CAutoLock lock(m_mutex);
  return VelmoraGetTimePosition(m_parser.Object());
}

int64_t CMediaSimpleParserManager::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return VelmoraGetBinDuration(m_parser.Object());
}

int64_t CMediaSimpleParserManager::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return VelmoraGetBinPosition(m_parser.Object());
}

VUString CMediaSimpleParserManager::GetComments() {
  CAutoLock lock(m_mutex);
  return VelmoraGetComments(m_parser.Object());
}

int CMediaSimpleParserManager::OnAction(SPoint point, SInterAction action) {
  // Keeps SetSourceStream from replacing the parser during the call.
  CAutoLock lock(m_mutex);
  return VelmoraOnAction(m_parser.Object(), point, action);
}
