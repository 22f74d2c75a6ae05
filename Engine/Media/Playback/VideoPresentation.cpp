// The presentation half of CMediaVideoManager: timing a picture against the media clock,
// dropping late ones, handing pictures to the consumer, the worker thread's tick and the
// skip manager. Every function here runs with the manager's mutex held; the mutex is let
// go only around waits and around the push of a picture downstream (Push).
#include <algorithm>
#include <climits>

#include "Engine/API/IAXLogger.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Media/Playback/VideoPlaybackManager.h"

using namespace velmora;

namespace {

// a - b, kept within +-2^62 so that later negation and scaling cannot overflow.
int64_t Difference(int64_t a, int64_t b) {
  constexpr int64_t kLimit = int64_t(1) << 62;
  int64_t d;
  // The subtraction overflows only when the signs differ, so comparing a with b tells which limit
  // the true difference passed.
  if (__builtin_sub_overflow(a, b, &d)) return a > b ? kLimit : -kLimit;
  return std::clamp(d, -kLimit, kLimit);
}

constexpr int kWaitEarlyMs = 10;
constexpr int kSmoothIdleMs = 10;
constexpr int kIdleMs = 100;
// The trouble score stays well inside 32 bits however long it is not asked for.
constexpr int32_t kTroubleCeiling = INT32_MAX / 2;

}  // namespace

// Pushes one picture into dest with the mutex let go; deliveries never overlap.
static int Push(CCriticalSection& mutex, std::mutex& deliveryLock, IVelmoraDestMedia* dest, void* data, int size,
                int64_t time, uint32_t flags) {
  // The reference keeps the receiver alive while the mutex is free and another thread may replace
  // it.
  VVelmoraDestMedia held(dest);
  // The mutex goes before the delivery lock is taken, and the locals end in reverse order, so no
  // thread waits here for one lock while holding the other; swapping these two lines could
  // deadlock.
  CAutoUnlockAll unlock(mutex);
  std::lock_guard<std::mutex> one(deliveryLock);
  return held->SendSample(data, size, time, flags);
}

// An untimed picture changes nothing here. Each timed one reports its time as the first media
// time, but the clock itself is set only while a segment start is pending.
void CMediaVideoManager::PerformSegmentStart(int64_t time, uint32_t flags) {
  if (flags & kSampleNoTime) return;
  if (m_clock) m_clock->SetFirstMediaTime(time);
  if (!m_segmentStartPending) return;
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8("[VideoManager] New segment started").get());
  // Video that is the main stream sets the clock.
  if (m_clock && m_consumer && m_clock->GetMainStream() == m_consumer.get()) m_clock->SetMediaTime(time);
  m_segmentStartPending = false;
}

// Turns lateness into skip pressure for PlaySample: none before m_skipStart, a linear rise up to
// m_fullSkip, then a fixed step. Both divisions truncate: 10240 past the start with a slope of 64
// gives 10 * 64 / 256 = 2, and less than 1024 past it gives 0.
int CMediaVideoManager::SkipStep(int64_t lateness) const {
  if (lateness < m_skipStart) return 0;
  if (lateness <= m_fullSkip) return int(((lateness - m_skipStart) / 1024) * m_skipSlope / 256);
  return kFullSkipStep;
}

// Returns 0 when the picture is used up, played or skipped, and otherwise the milliseconds to wait
// before offering the same picture again, so it must stay queued on a nonzero result.
int CMediaVideoManager::PlaySample(IVelmoraMediaType* type, void* data, int size, int64_t time, uint32_t flags,
                                   CManagerVideoFrame* frame) {
  m_timePosition = time;
  const bool timed = !(flags & kSampleNoTime);
  int64_t d = 0;  // picture time minus clock
  const bool atOnce = (m_pip || m_popMode) && m_speedMode == eSpeedTroubleshootingTurbo;
  // d stays 0, meaning due now, for untimed pictures, without a clock and in the modes that ignore
  // it.
  if (!atOnce && m_speedMode != eSpeedTroubleshootingAsTheyCome && timed && m_clock)
    d = Difference(time, m_clock->GetMediaTime());
  const int64_t now = m_clock ? m_clock->GetRealTime() : VelmoraGlobalTime();
  if (m_speedMode == eSpeedTroubleshootingTurbo) {
    m_clockMaster = atOnce || (m_clock && m_consumer && m_clock->GetMainStream() == m_consumer.get());
    // A picture too far ahead is treated as due, and a nearer one may be early by the allowance.
    // The result is never negative, so no lateness is seen in this mode.
    if (!m_clockMaster) d = d >= kAtOnceFarLimit ? 0 : std::max<int64_t>(d - kAtOnceAllowance, 0);
  } else {
    m_clockMaster = false;
  }
  if (m_quality) m_quality->CheckResources();

  // Early (or withheld): not consumed; try again in about the earliness, at most 10 ms.
  if (m_renderingBlocked || (d > 0 && !m_clockMaster)) {
    if (d <= 0 || d > kEarlyLimit) return kWaitEarlyMs;
    // The multiply and shift divide by about 10000: 50000 gives 4. A small d would give 0, which
    // callers read as consumed, hence the minimum of 1.
    return std::max(1, int((uint64_t(d) * 429496) >> 32));
  }

  bool skipNow = false;
  if (m_speedMode == eSpeedTroubleshootingSkipAll || m_speedMode == eSpeedTroubleshootingSkipDecoder) {
    // The decision uses pressure gathered from earlier pictures: a steady rate of half kSkipUnit
    // skips every second one. m_lastBeforeEnd overrules a skip.
    skipNow = m_skipAccumulator >= kSkipUnit && !m_lastBeforeEnd;
    // Only a quarter of the new step is blended in, so one late picture has limited effect: from
    // 0, steps of 100 give 25, then 43.
    m_skipRate = (SkipStep(-d) + 3 * m_skipRate) / 4;
  } else {
    m_skipAccumulator = 0;
    m_skipRate = 0;
  }
  const bool shared = flags & kSampleReadOnly, key = flags & kSampleKeyFrame;
  if (skipNow) {
    m_skipAccumulator -= kSkipUnit;
    m_troubleScore = std::min(m_troubleScore + kTroublePerSkip, kTroubleCeiling);
    ++m_skippedCount;
    // A compressed picture cannot be dropped (the consumer decodes it): it is only counted.
    if (m_compressed) DeliverSample(type, data, size, time, shared, false, frame, false, false, key);
  } else {
    DeliverSample(type, data, size, time, shared, false, frame, false, false, key);
    ++m_playedCount;
    m_lastPresentation = now;
    if (timed) {
      m_lastTimedPresentation = now;
      m_shownPicture = time;
    }
  }
  m_troubleScore = std::max(m_troubleScore - kTroubleDecay, kTroubleFloor);
  m_skipAccumulator += m_skipRate;
  return 0;
}

// Finds the picture by address instead of popping the front, because the mutex was let go during
// delivery and another picture may be in front now. The pointer is only compared, never
// dereferenced.
bool CMediaVideoManager::RemoveQueueHead(CManagerVideoFrame* expected) {
  auto it = std::find_if(m_queue.begin(), m_queue.end(),
                         [expected](const VManagerVideoFrame& f) { return f.get() == expected; });
  if (it == m_queue.end()) return false;  // a new segment emptied the queue meanwhile
  m_queue.erase(it);
  return true;
}

int CMediaVideoManager::PlayQueuedSample(bool* played) {
  *played = false;
  if (m_queue.empty()) return 0;
  CManagerVideoFrame* head = m_queue.front().get();
  uint32_t flags = head->Flags();
  // Held by nobody but the pool and the queue: nobody else reads the bytes any more.
  if ((flags & kSampleReadOnly) && head->ExtraReferences() <= 1) flags &= ~kSampleReadOnly;
  // Taken after the count above is read, so that it is not itself counted, and held because the
  // queue may be emptied while the picture is delivered.
  VManagerVideoFrame keep(head);
  const int r = PlaySample(head->Type(), head->GetRealPtr(), head->GetLength(), head->Time(), flags, head);
  if (r == 0) {
    RemoveQueueHead(head);
    *played = true;
  }
  return r;
}

bool CMediaVideoManager::IsLate(CManagerVideoFrame* picture) {
  return m_clock && !(picture->Flags() & kSampleNoTime) && m_clock->GetMediaTime() > picture->Time();
}

// Feeds the consumer but never offers the last queued picture. With two or three queued, the head
// is offered if nobody else is using its bytes or if it is late; with four or more it is offered
// regardless.
int CMediaVideoManager::PlayQueuedSampleSmart(bool* played) {
  *played = false;
  while (!m_queue.empty()) {
    CManagerVideoFrame* head = m_queue.front().get();
    const bool shared = (head->Flags() & kSampleReadOnly) && head->ExtraReferences() > 1;
    const size_t n = m_queue.size();
    if (!((n >= 2 && (!shared || IsLate(head))) || n >= 4)) break;
    const int r = PlayQueuedSample(played);
    if (r != 0) return r;
    if (!*played) break;
  }
  return 0;
}

int CMediaVideoManager::DeliverSample(IVelmoraMediaType* type, void* data, int size, int64_t time, bool shared,
                                      bool pausedRepaint, CManagerVideoFrame* frame, bool repaint, bool transparent,
                                      bool key) {
  if (!m_consumer) return kMediaFailed;
  VManagerVideoFrame keep(frame);  // the bytes stay while the mutex is let go
  int result = kMediaOK;
  // The consumer's type follows lazily; it gets the picture even when it refuses.
  if (type && type != m_outputType.get() && (!m_ops || m_ops->CompareMediaTypes(type, m_outputType) != 0)) {
    const int r = m_consumer->SetMediaType(type);
    if (r >= 0) {
      // Stored only on acceptance, so a refused type is offered again with the next picture.
      m_outputType = type;
      CAXBlockLogger scope("[VideoManager] Updating OSD Type..", "[VideoManager] Updated OSD Type", nullptr);
      result = r;
    } else {
      result = kMediaFailed;
    }
  }
  uint32_t flags = 0;
  if (shared) flags |= kSampleReadOnly;
  if (pausedRepaint) flags |= kSampleQuality;
  if (transparent) flags |= kSampleTransparentFrame;
  if (key) flags |= kSampleKeyFrame;
  m_consumerHasPicture = true;

  const bool silence = m_osd && m_osd->IsHWMode() && m_osd->GetActivitySilenceState();
  // The display host sees the pictures that the consumer decodes by itself.
  if (m_osdSink && m_compressed) Push(m_mutex, m_deliveryLock, m_osdSink, data, size, time, flags);
  // Checked again because the push above let the mutex go and the consumer may have been removed.
  if (!m_consumer) return kMediaFailed;
  if (m_compressed && repaint) return result;
  if (silence) {
    // Pictures withheld during silence leave a decoder without its references, so delivery resumes
    // only at a key frame.
    if (m_compressed) m_waitingForKey = true;
    return kMediaOK;
  }
  if (m_waitingForKey) {
    if (!key) return kMediaOK;
    m_waitingForKey = false;
  }
  if (size <= 0) return result;
  const int r = Push(m_mutex, m_deliveryLock, m_consumer, data, size, time, flags);
  if (!repaint) ++m_deliveredCount;
  return r;
}

// Passes the consumer's own type, so no type change follows, and a size of 0, which ends
// DeliverSample before the consumer's push.
void CMediaVideoManager::DeliverEmpty(int64_t time, bool pausedRepaint) {
  DeliverSample(m_outputType.get(), nullptr, 0, time, true, pausedRepaint, nullptr, true, false, false);
}

bool CMediaVideoManager::IsUpdateNeeded() {
  if (!m_consumer) return false;
  if (m_popMode || m_pip) return true;
  Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>> info;
  info.QueryFrom(VelmoraToObject(m_consumer.get()));
  // The interface answers 0 for yes, like a success code.
  if (info && info->IsUpdateNeeded() == 0) return true;
  info = nullptr;
  if (m_osd) info.QueryFrom(VelmoraToObject(m_osd.get()));
  return info && info->IsUpdateNeeded() == 0;
}

int CMediaVideoManager::TickPaused() {
  if (m_speedMode == eSpeedTroubleshootingTurbo) {
    if (m_queue.size() >= 2) m_queue.resize(1);
    if (!m_queue.empty()) m_heldFrame = nullptr;
  }
  const int64_t now = m_clock ? m_clock->GetRealTime() : VelmoraGlobalTime();
  bool want;
  if (m_repaintRequest || m_segmentStartPending || m_nextFrameRequest)
    want = true;
  else if (VideoTimeDistance(m_lastPresentation, now) < uint64_t(m_framePeriod))
    want = false;
  else
    want = IsUpdateNeeded();

  bool firstCompressed = false;
  CManagerVideoFrame* removeAfter = nullptr;
  if (!m_queue.empty()) {
    CManagerVideoFrame* head = m_queue.front().get();
    if (m_compressed) {
      // Only the segment's first picture is shown while paused, once, as a delivery.
      if (m_deliveredCount == 0) {
        firstCompressed = true;
        // want is handed to DeliverSample as its repaint argument; true would stop the compressed
        // picture before the consumer and leave m_deliveredCount at 0.
        want = false;
        removeAfter = head;
      }
    } else if (m_queue.size() >= 2 && (head->Flags() & kSampleOwnColourFrame)) {
      m_queue.erase(m_queue.begin());  // the black stand-in gives way to a real picture
      want = true;
    }
  }
  if (!want && !firstCompressed) return eSimpleThreadSleep10;

  if (m_state != ePlayStateHeld && !m_renderingBlocked) {
    if (CManagerVideoFrame* picture = GetCurrentFrame(false)) {
      VManagerVideoFrame keep(picture);
      // Advancing by the period keeps an even beat, and a longer gap starts afresh: with period 40
      // and last 100, now 145 gives 140, but now 200 gives 200.
      m_lastPresentation += m_framePeriod;
      if (VideoTimeDistance(m_lastPresentation, now) > uint64_t(m_framePeriod)) m_lastPresentation = now;
      const uint32_t flags = picture->Flags();
      if (!(flags & kSampleNoTime)) m_lastTimedPresentation = now;
      PerformSegmentStart(picture->Time(), flags);
      // Waiting for data, the clock that the pictures drive stands at the picture the view
      // keeps meanwhile.
      if (m_state == ePlayStateBuffering && !(flags & kSampleNoTime) && !m_queue.empty() &&
          picture == m_queue.front().get() && DrivesClock())
        m_clock->SetMediaTime(picture->Time());
      DeliverSample(picture->Type(), picture->GetRealPtr(), picture->GetLength(), picture->Time(), true,
                    m_state == ePlayStatePaused, picture, want, flags & kSampleTransparentFrame,
                    flags & kSampleKeyFrame);
      if (m_nextFrameRequest) {
        RemoveQueueHead(picture);
        m_nextFrameRequest = false;
      }
      m_repaintRequest = false;
      // PerformSegmentStart leaves the flag set for an untimed picture; still set, it would force
      // a repaint on every tick.
      m_segmentStartPending = false;
    } else if (!m_consumerHasPicture) {
      FillCurrentFrame(SRGBColor{0, 0, 0, 0xFF}, true);
    } else {
      DeliverEmpty(m_framePeriod, m_state == ePlayStatePaused);
    }
  }
  if (removeAfter) RemoveQueueHead(removeAfter);
  return eSimpleThreadSleep10;
}

// When smooth, queued pictures are played from here; the rest of the tick only repaints the
// current picture when that is due and wanted.
int CMediaVideoManager::TickPlaying() {
  if (m_smooth) {
    bool played = false;
    PlayQueuedSampleSmart(&played);
    if (played) return eSimpleThreadAgain;
  }
  const int64_t now = m_clock ? m_clock->GetRealTime() : VelmoraGlobalTime();
  const int64_t period = VideoTimeDistance(m_lastTimedPresentation, now) <= uint64_t(m_flowingWindow)
                             ? m_slowRepaintPeriod
                             : m_framePeriod;
  if (m_renderingBlocked || VideoTimeDistance(m_lastPresentation, now) <= uint64_t(period)) {
    WaitUnlocked(m_smooth ? kSmoothIdleMs : kIdleMs);
    return eSimpleThreadAgain;
  }
  // Advanced even if nothing turns out to need repainting, so IsUpdateNeeded is asked about once
  // per period.
  m_lastPresentation += period;
  if (VideoTimeDistance(m_lastPresentation, now) > uint64_t(period)) m_lastPresentation = now;
  const bool update = IsUpdateNeeded();
  if (!m_repaintRequest && !update) return eSimpleThreadSleep10;
  if (CManagerVideoFrame* picture = GetCurrentFrame(true)) {
    VManagerVideoFrame keep(picture);
    const uint32_t flags = picture->Flags();
    PerformSegmentStart(picture->Time(), flags);
    DeliverSample(picture->Type(), picture->GetRealPtr(), picture->GetLength(), picture->Time(), true, false, picture,
                  true, flags & kSampleTransparentFrame, flags & kSampleKeyFrame);
    m_repaintRequest = false;
    return eSimpleThreadAgain;
  }
  if (!m_consumerHasPicture)
    FillCurrentFrame(SRGBColor{0, 0, 0, 0xFF}, true);
  else
    DeliverEmpty(m_lastPresentation, false);
  return eSimpleThreadSleep10;
}

// ---- Skip manager ----

int CMediaVideoManager::FrameSkipped() {
  CAutoLock lock(m_mutex);
  // The same bookkeeping as a skip in PlaySample, without a picture at hand. The accumulator may
  // go below zero.
  m_skipAccumulator += m_skipRate - kSkipUnit;
  m_troubleScore = std::min(m_troubleScore + kTroublePerSkip, kTroubleCeiling);
  ++m_skippedCount;
  return kMediaOK;
}

bool CMediaVideoManager::IsSpeedTroubles() {
  CAutoLock lock(m_mutex);
  if (m_troubleScore <= kTroubleTrigger) return false;
  // Asking resets the score, so each build-up is reported once.
  m_troubleScore = kTroubleFloor;
  return true;
}

int64_t CMediaVideoManager::GetSkipPosition() {
  CAutoLock lock(m_mutex);
  // The rate goes in the upper half, the accumulator in the lower. The unsigned casts stop a
  // negative accumulator from spreading its sign: rate 2 and accumulator -1 give 0x2FFFFFFFF.
  return int64_t(uint64_t(uint32_t(m_skipRate)) << 32 | uint32_t(m_skipAccumulator));
}

bool CMediaVideoManager::GetSkipSilenceState() {
  CAutoLock lock(m_mutex);
  return m_osd && !m_compressed && !m_osd->IsHWMode() && m_osd->GetActivitySilenceState();
}
