/*
 * Pulls samples from one parser stream into the next stage on a reader thread of its own. Callers
 * mostly leave requests under m_mutex (a grabber, a play state, a segment flag), and
 * CallSimpleThread serves them on its next pass: connection first, then one ReadStep. The lock is
 * let go around calls that connect or move samples, because AddStream comes back through
 * SetDestMedia, so that code works on local copies. A stream that has ended has no manager
 * pointer, and SetManager, SetMediaGrabber and RenderStream, in that order, start it again.
 */
#include "Engine/Media/Sources/MediaSimpleParserManagerStream.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/Core/VelmoraSelfReference.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"

using namespace velmora;

namespace {
constexpr int kNewSegmentDue = kSampleDiscontinuity | kSampleKeyFrame;  // 6
}  // namespace

CMediaSimpleParserManagerStream::CMediaSimpleParserManagerStream(IVelmoraSimpleParserStream* stream,
                                                                 IUString* fileName, int index)
    : m_stream(stream), m_fileName(fileName), m_index(index) {
  if (!m_stream) return;
  IVelmoraObject* object = m_stream.Object();
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaType type = m_stream->GetDestMediaType();
  const int kind = (ops && type) ? ops->GetStreamType(type) : 0;
  // Read once: a later SetDestMediaType does not change these flags, and m_video decides whether
  // state 7 connects this stream.
  m_video = kind == kStreamTypeVideo;
  m_audio = kind == kStreamTypeAudio;
  if (VVelmoraUserStreamInfo info = VVelmoraUserStreamInfo::Query(object)) m_info = info->GetInfo();
  m_skipTo = VFacetSkipTo::Query(object);
}

CMediaSimpleParserManagerStream::~CMediaSimpleParserManagerStream() {
  // The reader goes first: it calls this object until it is joined.
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    // Moved out under the lock but joined outside it, since the thread's last pass needs m_mutex
    // itself.
    thread = std::move(m_thread);
  }
  thread.Release();
  CAutoLock lock(m_mutex);
  Disconnect();
}

// ---- Connection ----

void CMediaSimpleParserManagerStream::Disconnect() {
  // Emptying m_dest first makes the shutdown run once: a second caller in the unlocked stretch
  // finds null and returns.
  VVelmoraDestMedia dest = std::move(m_dest);
  VVelmoraMediaGrabber grabber = m_activeGrabber;
  if (!dest) return;
  CAutoUnlockAll unlock(m_mutex);
  // The parser stream is cut off first, so it has no stage to send a sample to after EndOfStream.
  m_stream->SetDestMedia(nullptr);
  dest->NewSegment();
  dest->EndOfStream();
  if (grabber) grabber->RemoveStream(dest);
  // Let go of them while the lock is still released: the last reference runs the next
  // stage's destructor, which takes that stage's own lock.
  dest.Release();
  grabber.Release();
}

int CMediaSimpleParserManagerStream::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  Disconnect();
  if (!dest) return kSourceOK;
  int r;
  {
    CAutoUnlockAll unlock(m_mutex);
    r = m_stream->SetDestMedia(dest);
  }
  if (r >= 0) m_dest = dest;
  return r;
}

VVelmoraMediaType CMediaSimpleParserManagerStream::GetDestMediaType() { return m_stream->GetDestMediaType(); }

int CMediaSimpleParserManagerStream::SetDestMediaType(IVelmoraMediaType* type) {
  return m_stream->SetDestMediaType(type);
}

VSmartTArray<VVelmoraMediaType> CMediaSimpleParserManagerStream::GetDestSupportedMediaTypes() {
  return m_stream->GetDestSupportedMediaTypes();
}

int CMediaSimpleParserManagerStream::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  CAutoLock lock(m_mutex);
  m_newSegmentBits = kNewSegmentDue;
  // Only records the request. Null is a request too, to disconnect, and a second call before the
  // next pass replaces the first.
  m_pendingGrabber = grabber;
  m_grabberPending = true;
  return kSourceOK;
}

int CMediaSimpleParserManagerStream::SendEvent(IVelmoraEvent* event) {
  if (event && event->GetEventID() == GID_IVelmoraMediaEvent_RemoveStream) {
    CAutoLock lock(m_mutex);
    m_grabberPending = true;
    // The reader leaves the stage on a later pass rather than inside the stage's call. The result
    // is kSourceFailed in either case, so it says nothing about the event.
    m_pendingGrabber = nullptr;
  }
  return kSourceFailed;
}

void CMediaSimpleParserManagerStream::ConnectPass(bool stopping) {
  const bool requestedAtStart = m_connectRequested;
  m_grabberPending = false;
  Disconnect();
  VVelmoraMediaGrabber next = stopping ? VVelmoraMediaGrabber() : m_pendingGrabber;
  m_activeGrabber = next;
  // Both pending fields are settled before AddStream runs unlocked, so a request made during that
  // call survives for the next pass.
  m_pendingGrabber = nullptr;
  if (next) {
    int r;
    {
      CAutoUnlockAll unlock(m_mutex);
      r = next->AddStream(this);
    }
    if (r < 0) {
      // Only this code reaches RenderStream's caller; any refusal marks the stream dead and posts
      // a notice, on which the manager drops it.
      if (r == kSourceCannotRender) m_renderResult = kSourceCannotRender;
      m_dead = true;
      Sepuke();
    }
  }
  // A request made while the stage was being called waits for the next pass.
  if (requestedAtStart) m_connectRequested = false;
}

int CMediaSimpleParserManagerStream::RenderStream() {
  CAutoLock lock(m_mutex);
  m_renderResult = kSourceOK;
  if (!m_grabberPending) return m_renderResult;
  // One request at a time: a second caller waits for the first to be served.
  while (m_connectRequested && m_thread) {
    CAutoUnlockAll unlock(m_mutex);
    g_pGlobal->Sleep(kWaitMs);
  }
  if (!m_grabberPending) return m_renderResult;
  if (!m_thread) {
    ConnectPass(false);
    return m_renderResult;
  }
  // Lets the reader connect even while paused. The reader itself must not get here, as it would
  // wait for its own pass.
  m_connectRequested = true;
  while (m_connectRequested && m_thread) {
    CAutoUnlockAll unlock(m_mutex);
    g_pGlobal->Sleep(kWaitMs);
  }
  if (m_connectRequested) {  // the thread went meanwhile
    m_connectRequested = false;
    if (m_grabberPending) ConnectPass(false);
  }
  return m_renderResult;
}

// ---- Reading ----

void CMediaSimpleParserManagerStream::Sepuke() {
  if (!m_manager) return;
  VVelmoraMediaEventFactory events(VelmoraCreate);
  if (!events) return;
  VVelmoraMediaEvent_EndOfStreamNotif notice = events->CreateEvent_EndOfStreamNotif(this);
  VReceiver manager = m_manager;
  if (notice) manager->SendEvent(notice.get());
}

bool CMediaSimpleParserManagerStream::ReadStep() {
  // Runs with the gate and m_mutex held and m_dest set. The copies keep these objects alive while
  // the lock is released.
  VVelmoraDestMedia dest = m_dest;
  VVelmoraMediaGrabber grabber = m_activeGrabber;
  auto skipTo = m_skipTo;
  VVelmoraSkipManager skipManager = m_skipManager;
  const bool newSegment = (m_newSegmentBits & kNewSegmentDue) != 0;
  m_newSegmentBits = 0;
  int r;
  {
    CAutoUnlockAll unlock(m_mutex);
    if (skipTo && skipManager) skipTo->SkipTo(skipManager->GetTimePosition());
    if (newSegment) dest->NewSegment();
    r = m_stream->ProcessSample();
    // Any negative result ends the stream. A network code such as -65 is also stored below for the
    // manager to report; -1 counts as a plain end.
    if (r < 0) {
      VelmoraSendEndOfData(dest);
      if (grabber) grabber->RemoveStream(dest);
    }
  }
  if (r >= 0) return true;
  // A source that gave up (the network) is told with its code, not as an end.
  if (VelmoraIsNetworkFailure(r)) m_failure = r;
  // The notice and the detachment in one hold of the lock: the manager, reading
  // GetManager() when the notice arrives, sees this stream as ended.
  Sepuke();
  m_manager = nullptr;
  // The stage may have been exchanged during the unlocked read; only the one that ended is cut. It
  // has already had its end of data, so Disconnect must not close it again.
  if (m_dest.get() == dest.get()) {
    m_dest = nullptr;
    CAutoUnlockAll unlock(m_mutex);
    m_stream->SetDestMedia(nullptr);
  }
  return false;
}

int CMediaSimpleParserManagerStream::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  // A pass holds the stream (unless its destruction has begun, which joins this thread),
  // so the owner may drop it meanwhile; the reference goes last.
  VVelmoraObject self;
  IVelmoraObject* object = QueryInterfaceID(GID_IVelmoraObject);
  // The stop pass may come from the destructor, when no reference can be taken any more.
  if (msg != eSimpleThreadStop) {
    if (!VelmoraTryAddRef(object)) return eSimpleThreadExit;
    self.Attach(object);
  }
  {
    CAutoLock lock(m_mutex);
    if (msg == eSimpleThreadStop) {
      ConnectPass(true);
      return eSimpleThreadExit;
    }
    if (m_grabberPending && (m_state == ePlayStatePlaying || m_connectRequested)) ConnectPass(false);
    // Answers a request that has nothing left to connect; RenderStream would otherwise keep
    // waiting.
    if (!m_grabberPending) m_connectRequested = false;
    // A seek that holds reading is seen here, after connecting, so connections are still served.
    if (!m_dest || m_state != ePlayStatePlaying || m_readingHeld > 0) return eSimpleThreadSleep10;
  }
  // The gate comes before the lock (the manager's seek takes them in this order).
  CAutoLock gate(m_readGate);
  CAutoLock lock(m_mutex);
  // Stage and state were tested before the gate, but may have changed while no lock was held.
  // After an end the thread sleeps on instead of exiting, ready to serve a reconnection.
  const bool delivered = m_dest && m_state == ePlayStatePlaying && ReadStep();
  return delivered ? eSimpleThreadAgain : eSimpleThreadSleep10;
}

// ---- The manager's side ----

void CMediaSimpleParserManagerStream::SetManager(IVelmoraEventReceiver* manager) {
  CAutoLock lock(m_mutex);
  m_manager = manager;
  if (manager) m_failure = 0;
}

CMediaSimpleParserManagerStream::VReceiver CMediaSimpleParserManagerStream::GetManager() {
  CAutoLock lock(m_mutex);
  return m_manager;
}

int CMediaSimpleParserManagerStream::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  return kSourceOK;
}

void CMediaSimpleParserManagerStream::CreateThread() {
  CAutoLock lock(m_mutex);
  if (m_thread) return;
  m_thread = VThread(VelmoraCreate);
  if (m_thread) m_thread->SetCallback(this, kThreadName);
}

void CMediaSimpleParserManagerStream::KillThread() {
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    thread = std::move(m_thread);
  }
  thread.Release();  // the last pass (stop) leaves the stage
  CAutoLock lock(m_mutex);
  // Still needed for a stream connected without a thread, as state 7 does.
  Disconnect();
}

void CMediaSimpleParserManagerStream::WaitForTick() {
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    thread = m_thread;
  }
  if (thread) thread->WaitForTick();
}

void CMediaSimpleParserManagerStream::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // State 7 runs on the caller's thread, so no reader is made for it.
  if (state != ePlayStateStopped && state != ePlayStatePrepare) CreateThread();
  if (state == ePlayStatePrepare && m_video) {
    if (m_state == ePlayStatePrepare) {
      CAutoUnlockAll unlock(m_mutex);
      m_stream->ProcessSample();
    } else if (VVelmoraMediaGrabber grabber = m_pendingGrabber) {
      int r;
      {
        CAutoUnlockAll unlock(m_mutex);
        r = grabber->AddStream(this);
      }
      // A refusal leaves the grabber pending, so a later pass tries again; success clears it, or
      // the reader would disconnect and connect once more.
      if (r >= 0) {
        m_grabberPending = false;
        m_activeGrabber = grabber;
        if (VVelmoraDestMedia dest = m_dest) {
          // The segment starts here: the first read in state 2 need not start another.
          m_newSegmentBits = 0;
          CAutoUnlockAll unlock(m_mutex);
          if (dest->NewSegment() >= 0) m_stream->ProcessSample();
        }
      }
    }
  }
  // Set last, since the test for a repeated state 7 needs the old value.
  m_state = state;
}

bool CMediaSimpleParserManagerStream::IsDead() {
  CAutoLock lock(m_mutex);
  return m_dead;
}

int CMediaSimpleParserManagerStream::Failure() {
  CAutoLock lock(m_mutex);
  return m_failure;
}

void CMediaSimpleParserManagerStream::NewSegmentFlag() {
  CAutoLock lock(m_mutex);
  m_newSegmentBits |= kNewSegmentDue;
}

bool CMediaSimpleParserManagerStream::IsConnected() {
  CAutoLock lock(m_mutex);
  return bool(m_dest);
}

EPlayState CMediaSimpleParserManagerStream::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

// ---- Seeks and facts ----

int64_t CMediaSimpleParserManagerStream::GetTimeDuration() { return VelmoraGetTimeDuration(m_stream.Object()); }
int CMediaSimpleParserManagerStream::SetTimePosition(int64_t time, int mode) {
  // Reaches only the wrapped stream: unlike the manager's seek it neither holds the reader nor
  // flags a new segment.
  return VelmoraSetTimePosition(m_stream.Object(), time, mode);
}
int64_t CMediaSimpleParserManagerStream::GetTimePosition() { return VelmoraGetTimePosition(m_stream.Object()); }
int64_t CMediaSimpleParserManagerStream::GetBinDuration() { return VelmoraGetBinDuration(m_stream.Object()); }
int CMediaSimpleParserManagerStream::SetBinPosition(int64_t position) {
  return VelmoraSetBinPosition(m_stream.Object(), position);
}
int64_t CMediaSimpleParserManagerStream::GetBinPosition() { return VelmoraGetBinPosition(m_stream.Object()); }
int64_t CMediaSimpleParserManagerStream::GetSampleDuration() {
  return VelmoraGetSampleDuration(m_stream.Object());
}
int CMediaSimpleParserManagerStream::SetSamplePosition(int64_t sample) {
  VFacetSampleSeek f = VFacetSampleSeek::Query(m_stream.Object());
  return f ? f->SetSamplePosition(sample) : kSourceOK;
}
int64_t CMediaSimpleParserManagerStream::GetSamplePosition() {
  return VelmoraGetSamplePosition(m_stream.Object());
}

VUString CMediaSimpleParserManagerStream::GetInfo() { return m_info; }
VUString CMediaSimpleParserManagerStream::GetFileName() { return m_fileName; }
// The parser's index, the same number the manager gives with the user's audio list.
int CMediaSimpleParserManagerStream::GetStreamName() { return m_index; }
