/*
 * Puts a queue and a worker thread between one source stream and the next stage, or passes calls
 * straight on in direct mode. Samples come in through SendSample on the source's thread, rest in
 * m_pull and leave through Pass on the worker. Pushes and waits run with the mutex open, so
 * m_dest, m_pull and m_segment may have changed afterwards and are compared again before use.
 * Senders sleep on m_spaceSleep and the worker on m_dataSleep. SetMediaGrabber has to come before
 * RenderStream, which chooses the mode, and SetDestMedia builds a queue only once a source is set.
 */
#include "Engine/Media/Core/VelmoraMediaBufferManager.h"

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {

// A waiting sender or flush looks again at least this often, whatever woke it.
constexpr int kWaitSliceMs = 50;

// Adds a reference unless the count already fell to 0 (the object is being destroyed).
bool TryAddRef(TRefCounter* counter) {
  int32_t n = counter->m_iRC.load(std::memory_order_relaxed);
  // A failed exchange reloads n, so the loop tests the new count: a count of 1 becomes 2, but if
  // the last reference went in between, n is 0 and the answer is false.
  while (n > 0)
    if (counter->m_iRC.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  return false;
}

}  // namespace

CVelmoraMediaBufferManager::CVelmoraMediaBufferManager()
    : m_ops(VelmoraCreate), m_spaceSleep(VelmoraCreate), m_dataSleep(VelmoraCreate) {}

CVelmoraMediaBufferManager::~CVelmoraMediaBufferManager() {
  {
    CAutoLock lock(m_mutex);
    m_state = ePlayStateStopped;
    // The worker may be in a wait without a time limit. Woken, it enters CallSimpleThread again,
    // finds the count at 0 and exits; without this the release below would not come back.
    if (m_dataSleep) m_dataSleep->Wake();
  }
  SetUnderflow(false);
  m_worker.Release();  // waits for the worker's last pass
}

void CVelmoraMediaBufferManager::SetUnderflow(bool starved) {
  if (starved == m_underflow) return;
  // Stored before the call, so that a callback that comes back into the manager on this thread
  // meets the new state and the change is not told twice.
  m_underflow = starved;
  if (m_callback) m_callback->BufferUnderflow(starved ? 1 : -1);
}

bool CVelmoraMediaBufferManager::IsDirect() {
  CAutoLock lock(m_mutex);
  return m_direct;
}

int CVelmoraMediaBufferManager::QueuedFrames() {
  int frames = 0;
  if (m_pull && m_pull->GetBufferContentInfo(nullptr, &frames, nullptr) < 0) return 1;  // unknown: not empty
  return frames;
}

int CVelmoraMediaBufferManager::PushDownstream(void* data, int size, int64_t time, uint32_t flags) {
  // The copy keeps the destination alive: once the mutex is open, EndOfStream on another thread
  // may clear m_dest.
  VVelmoraDestMedia dest = m_dest;
  if (!dest) return kMediaNotConnected;
  // Callers hold the mutex, perhaps several levels deep. It is taken again as this scope ends, so
  // they continue locked but must check their members afresh.
  CAutoUnlockAll unlock(m_mutex);
  return dest->SendSample(data, size, time, flags);
}

// ---- Connection ----

int CVelmoraMediaBufferManager::RenderStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!m_grabber || !stream) return kMediaFailed;
  m_source = stream;
  Var<IVelmoraMediaStreamSeparateInfo, CVIDTemplate<GID_IVelmoraMediaStreamSeparateInfo>> separate;
  separate.QueryFrom(VelmoraToObject(stream));
  m_direct = separate ? !separate->IsStreamSeparated() : false;

  // Source and mode are set before this call because SetDestMedia reads both and may be called
  // from within AddStream.
  int r = m_grabber->AddStream(this);
  if (r >= 0) r = stream->SetDestMedia(static_cast<IVelmoraDestMediaDirect*>(this));
  // Without a destination later samples get kMediaNotConnected.
  if (r < 0) {
    m_dest = nullptr;
    m_pull = nullptr;
  }
  if (m_direct) {
    SetUnderflow(true);
    return r;
  }
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType type = stream->GetDestMediaType();
  VVelmoraDShowType record = (records && type) ? records->CreateDShowTypeFromMedia(type) : nullptr;
  // The record is built just to read the major type. Without the toolbox or a type the stream
  // counts as not audio, which means priority 3 and no speed guard.
  m_audio = record && record->GetMajorType() == SGUID_MEDIATYPE_Audio;
  m_worker = VThread(VelmoraCreate);
  if (m_worker) {
    m_worker->SetPriority(m_audio ? 4 : 3);
    // The worker may call as soon as it has a callback, but its first pass waits for the mutex,
    // held until this method returns.
    m_worker->SetCallback(this, "MediaBufferManager");
  }
  return r;
}

int CVelmoraMediaBufferManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // A null destination disconnects, and the answer is kMediaFailed in that case too.
  if (!dest || !m_source) {
    m_dest = nullptr;
    m_pull = nullptr;
    return kMediaFailed;
  }
  m_dest = dest;
  if (m_direct) {
    m_pull = nullptr;
    return kMediaOK;
  }
  int bytes = kDefaultBytes, frames = kDefaultFrames;
  int64_t duration = kDefaultDuration;
  Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> settings(VelmoraCreate);
  // The settings replace all three defaults together.
  if (const SPlayerTuning* t = settings ? settings->GetSettings() : nullptr) {
    bytes = t->value9;
    duration = t->value10;
    frames = t->value11;
  }
  m_pull = VVelmoraMediaBufferPull(VelmoraCreate);
  if (!m_pull) return kMediaFailed;
  Var<IVelmoraBuffer, CVIDTemplate<GID_IVelmoraBuffer>> buffer;
  buffer.QueryFrom(m_pull.Object());
  // SetBufferSize also empties the buffer, which costs nothing on a new one.
  if (buffer) buffer->SetBufferSize(bytes);
  m_pull->SetLimits(frames, duration);
  // A frame that came without a time then keeps none, instead of getting one worked out from the
  // byte rate.
  m_pull->SetIgnoreTimes(true);
  return kMediaOK;
}

int CVelmoraMediaBufferManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraMediaBufferManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_source ? m_source->GetDestMediaType() : nullptr;
}

int CVelmoraMediaBufferManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  return m_source ? m_source->SetDestMediaType(type) : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CVelmoraMediaBufferManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return m_source ? m_source->GetDestSupportedMediaTypes() : nullptr;
}

// ---- Input ----

int CVelmoraMediaBufferManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_dest) return kMediaNotConnected;
  int r;
  if (!m_pull) {
    r = m_dest->SetMediaType(type);
    if (r >= 0) m_lastType = type;
  } else {
    // Read before the type is stored. With frames queued the new type must wait behind them, but
    // with none queued the destination can learn it now, ahead of the next sample.
    const bool empty = QueuedFrames() == 0;
    r = m_pull->SetMediaType(type);  // frames from now on carry it
    // This compares the contents of the types, while Pass compares the objects. An equal type in a
    // new object is skipped here and handed on with its first frame.
    if (r >= 0 && empty && m_ops && m_ops->CompareMediaTypes(type, m_lastType) != 0) {
      r = m_dest->SetMediaType(type);
      if (r >= 0) m_lastType = type;
    }
  }
  if (m_dataSleep) m_dataSleep->Wake();
  return r;
}

int CVelmoraMediaBufferManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  // The source's data ended: a wait for more ends now. A splitter flushes its streams one
  // after another on one thread, and the flush of one may wait in the chain (for its
  // queue, or in a decoder's last pictures) while the playback stage buffers because the
  // sound, whose end comes later, has played what it was given.
  if ((flags & kSampleFlush) && m_callback) m_callback->FinishStream(true);
  m_statistics.PutBlock(size, false);
  int r;
  if (m_pull) {
    // Remembered to notice a NewSegment during a wait: a sender that began in segment 3 and wakes
    // in segment 4 gives up its sample and answers kMediaOK.
    const uint32_t segment = m_segment;
    if (flags & kSampleFlush) {
      // Everything queued goes first.
      while (m_pull && segment == m_segment && QueuedFrames() > 0) {
        // Copied while the mutex is still held. The unlock ends with each turn, so the loop
        // condition reads the queue under the mutex again.
        VSleep space = m_spaceSleep;
        CAutoUnlockAll unlock(m_mutex);
        space->Wait(kWaitSliceMs);
      }
      // After a new segment the flush belongs to data already dropped, so it is not passed on.
      if (segment == m_segment) PushDownstream(data, size, time, flags);
    }
    for (;;) {
      // Repeated on every turn, because the worker may have run the queue dry and reported it
      // while this thread waited.
      SetUnderflow(false);
      if (!m_pull || segment != m_segment) {
        r = kMediaOK;  // the stream ended, or this sample's segment is over
        break;
      }
      // A flush comes here as well. The pull buffer stores nothing for it, so the destination does
      // not get it a second time through the queue.
      r = m_pull->SendSample(data, size, time, flags);
      if (r != kMediaFull) break;
      HoldSender(true);
      VSleep space = m_spaceSleep;
      CAutoUnlockAll unlock(m_mutex);
      space->Wait(kWaitSliceMs);
    }
    HoldSender(false);
  } else if (m_dest) {
    // PushDownstream opens the mutex, so GetSenderWait can measure from another thread while the
    // destination keeps the sender.
    HoldSender(true);
    r = PushDownstream(data, size, time, flags);
    HoldSender(false);
  } else {
    r = kMediaNotConnected;
  }
  if (m_dataSleep) m_dataSleep->Wake();
  return r;
}

int CVelmoraMediaBufferManager::NewSegment() {
  CAutoLock lock(m_mutex);
  // m_lastType is left alone: the first frame of the new segment brings its type along only if
  // that is another object.
  ++m_segment;
  m_statistics.Clear();
  if (m_pull) m_pull->Clear();
  const int r = m_dest ? m_dest->NewSegment() : kMediaFailed;
  if (m_spaceSleep) m_spaceSleep->Wake();
  if (m_dataSleep) m_dataSleep->Wake();
  return r;
}

int CVelmoraMediaBufferManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  // With no source SetDestMedia refuses to connect, so no new queue can appear while the stream is
  // being taken down.
  m_source = nullptr;
  if (m_dest) {
    m_dest->EndOfStream();
    if (m_grabber) m_grabber->RemoveStream(m_dest);
    // Lifted here because Pass returns early once m_dest is null and would leave the denial
    // standing.
    if (m_speedGuard && m_playback) {
      m_playback->DenySpeedDangerous(false);
      m_speedGuard = false;
    }
  }
  m_dest = nullptr;
  m_pull = nullptr;
  // Waiting senders find m_pull gone and return kMediaOK.
  if (m_spaceSleep) m_spaceSleep->Wake();
  if (m_dataSleep) m_dataSleep->Wake();
  return kMediaOK;
}

int CVelmoraMediaBufferManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  // The frame is lent by the pull buffer itself, so a SendSample with a pointer into it queues
  // that frame without copying.
  if (m_pull) return m_pull->GetBuffer(buffer, size, time, flags);
  if (!m_dest) return kMediaNotConnected;
  VVelmoraDestMediaDirect direct;
  direct.QueryFrom(m_dest.Object());
  return direct ? direct->GetBuffer(buffer, size, time, flags) : kMediaNotSupported;
}

int CVelmoraMediaBufferManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  if (m_pull) return m_pull->GetBufferInfo(freeSamples, freeBytes);
  if (!m_dest) return kMediaNotConnected;
  VVelmoraDestMediaDirect direct;
  direct.QueryFrom(m_dest.Object());
  return direct ? direct->GetBufferInfo(freeSamples, freeBytes) : kMediaNotSupported;
}

// ---- The worker ----

int CVelmoraMediaBufferManager::Pass(bool* waitForData) {
  *waitForData = false;
  // The worker can run before a destination is set, so it looks again later instead of exiting.
  if (!m_pull || !m_dest) return eSimpleThreadSleep10;
  if (m_state != ePlayStatePlaying) {
    m_pull->Clear();
    return eSimpleThreadSleep10;
  }
  VVelmoraDestMediaBuffer frame;
  VVelmoraMediaType type;
  int64_t time = 0;
  uint32_t flags = 0;
  bool starved = false;
  int result;
  // GetFrame leaves the frame in the queue, so a refused push loses nothing.
  if (m_pull->GetFrame(0, &frame, &type, &time, &flags) < 0 || !frame) {
    SetUnderflow(true);
    starved = true;
    result = eSimpleThreadSleep10;
    *waitForData = true;
  } else {
    if (type.get() != m_lastType.get()) {
      m_dest->SetMediaType(type);
      m_lastType = type;
    }
    // Holding the old buffer also keeps its address from being reused, so the pointer comparison
    // below cannot take a new buffer for it.
    const VVelmoraMediaBufferPull pull = m_pull;
    const uint32_t segment = m_segment;
    const int r = PushDownstream(frame->GetRealPtr(), frame->GetLength(), time, flags);
    if (r == kMediaFull) {
      result = eSimpleThreadSleep10;  // the frame stays first in the queue; again soon
    } else {
      // Out of the queue, unless the queue changed while the frame was out.
      VVelmoraDestMediaBuffer head;
      // Flush empties the queue without raising m_segment, which is why the head is compared too.
      // Popping unchecked could discard a newer frame that was not delivered.
      if (m_pull == pull && segment == m_segment && m_pull->GetFrame(0, &head, nullptr, nullptr, nullptr) >= 0 &&
          head.get() == frame.get())
        m_pull->PopFrame();
      // A failure other than kMediaFull drops the frame, and the worker then sleeps until it is
      // woken.
      result = r >= 0 ? eSimpleThreadAgain : eSimpleThreadSleep10;
      *waitForData = r < 0;
    }
  }
  if (m_audio && m_playback && starved != m_speedGuard) {
    m_speedGuard = starved;
    m_playback->DenySpeedDangerous(starved);
  }
  return result;
}

int CVelmoraMediaBufferManager::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg) {
  VSleep dataSleep;
  int result;
  {
    // The pass holds the manager alive; once its count fell to 0 there is nothing to do.
    VVelmoraObject self;
    if (!TryAddRef(VelmoraCounter())) return eSimpleThreadExit;
    self.Attach(QueryInterfaceID(GID_IVelmoraObject));
    bool waitForData = false;
    {
      // Declared after self and so released first: if self holds the last reference, the mutex is
      // already open when the manager is destroyed.
      CAutoLock lock(m_mutex);
      result = Pass(&waitForData);
      // The pass may have made room or emptied the queue, which a sender or a flush is waiting
      // for.
      if (m_spaceSleep) m_spaceSleep->Wake();
      if (waitForData && result == eSimpleThreadSleep10) dataSleep = m_dataSleep;
    }
  }
  // Waiting holds no reference, so the manager can go meanwhile (its destruction wakes it).
  if (dataSleep) {
    // No member may be touched from here on, since the manager may be gone; the local copy keeps
    // the sleep itself alive.
    dataSleep->Wait(-1);
    return eSimpleThreadAgain;
  }
  return result;
}

// ---- Control ----

int CVelmoraMediaBufferManager::SetPlayState(EPlayState state) {
  VThread worker;
  {
    CAutoLock lock(m_mutex);
    m_state = state;
    // A worker asleep for data has to wake, or the tick awaited below would not come.
    if (m_dataSleep) m_dataSleep->Wake();
    if (m_spaceSleep) m_spaceSleep->Wake();
    worker = m_worker;
  }
  // Waited for with the mutex open, because the pass needs it; holding it here would deadlock.
  if (state == ePlayStatePaused && worker) worker->WaitForTick();
  return kMediaOK;
}

EPlayState CVelmoraMediaBufferManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CVelmoraMediaBufferManager::Flush() {
  CAutoLock lock(m_mutex);
  // Unlike NewSegment this leaves m_segment as it is, so a sample still waiting for room is queued
  // afterwards rather than dropped.
  if (m_pull) m_pull->Clear();
  if (m_spaceSleep) m_spaceSleep->Wake();
  return kMediaOK;
}

int CVelmoraMediaBufferManager::Clean() { return Flush(); }

void CVelmoraMediaBufferManager::HoldSender(bool held) {
  // The time is taken on the first call of a hold, so the repeated calls in SendSample's loop do
  // not restart the count.
  if (held && !m_senderHeld) m_heldSince = VelmoraGlobalTime();
  m_senderHeld = held;
}

int CVelmoraMediaBufferManager::GetSenderWait() {
  CAutoLock lock(m_mutex);
  if (!m_dest) return -1;
  if (!m_senderHeld) return 0;
  // The clock counts 100 ns units: 25,000,000 of them make 2500 ms. The answer is -1 without a
  // destination and 0 when no sender is held.
  const int64_t ms = (VelmoraGlobalTime() - m_heldSince) / 10000;
  return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : int(ms);
}

int CVelmoraMediaBufferManager::GetBufferStatus(int* samples, int* bytes, int64_t* duration) {
  CAutoLock lock(m_mutex);
  if (!m_pull) return kMediaFailed;
  return m_pull->GetBufferContentInfo(bytes, samples, duration);
}

bool CVelmoraMediaBufferManager::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  // False in direct mode, although the callback is told there that the stream is dry.
  return m_pull && QueuedFrames() == 0;
}

int CVelmoraMediaBufferManager::SetTransPlayback(IVelmoraMediaTransPlayback* playback) {
  CAutoLock lock(m_mutex);
  m_playback = playback;
  return kMediaOK;
}

int CVelmoraMediaBufferManager::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_mutex);
  m_callback = callback;
  return kMediaOK;
}

int CVelmoraMediaBufferManager::GetRTStatistics(fixpoint<8>* rate, int* bitrate) {
  CAutoLock lock(m_mutex);
  m_statistics.GetStatistics(rate, bitrate, nullptr, true, nullptr);
  return kMediaOK;
}

VVelmoraTransformFilter CVelmoraMediaBufferManager::GetVideoFilter(bool* front) {
  CAutoLock lock(m_mutex);
  Var<IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>> provider;
  provider.QueryFrom(m_dest.Object());
  return provider ? provider->GetVideoFilter(front) : nullptr;
}

VUString CVelmoraMediaBufferManager::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_dest) return CStringOperator::UEmpty();
  VUString text = CStringOperator::UEmpty();
  int bytes = 0, frames = 0;
  int64_t duration = 0;
  if (!m_pull) {
    text = text + u"Direct mode, ";
  } else if (m_pull->GetBufferContentInfo(&bytes, &frames, &duration) >= 0) {
    // For example, 3,145,728 bytes show as 3072 K and a duration of 12,500,000 as 1250 ms.
    text = text + u"samples: " + frames + u", memory: " + bytes / 1024 + u" K, time: " +
           static_cast<long long>(duration / 10000) + u" ms, ";
  }
  return text + m_statistics.GetStatistics();
}
