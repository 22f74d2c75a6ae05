/*
 * Feeds one audio stream to its output in chunks and steers the playback clock by them.
 * RenderStream makes the connection: the grabber from SetMediaGrabber must already be there, and
 * the output comes back through SetDestMedia. A sample then runs through SendSample, ProcessChunk
 * and DeliverChunk, which cut it, tie it to the clock and hand it on, while NewSegment resets the
 * bookkeeping between segments. Beside that path, a thread repeats Tick for volume, fades and
 * underflow reports. Both sides share the fields under m_mutex, which is let go during delivery,
 * so the code after a delivery must expect changed fields.
 */
#include "Engine/Media/Playback/MediaAudioManager.h"

#include <algorithm>
#include <climits>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraNumeric.h"

using namespace velmora;

namespace {

// Apart from the settings, these are interfaces asked of the output at the moment of use; an empty
// result means the output lacks that ability and the step is skipped.
typedef Var<IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>> VVolume;
typedef Var<IVelmoraSegmentTime, CVIDTemplate<GID_IVelmoraSegmentTime>> VSegmentTime;
typedef Var<IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>> VAudioExt;
typedef Var<IVelmoraAudioRendererFading, CVIDTemplate<GID_IVelmoraAudioRendererFading>> VFading;
typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayStateControl;
typedef Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> VPlayerSettings;

constexpr int64_t kDefaultTolerance = 1250000;  // 125 ms, when the player constants are missing
constexpr int64_t kUnderflowMargin = 2500000;   // less audio than this ahead of the clock runs dry
constexpr int kFadeTickMs = 1;
constexpr int kIdleTickMs = 100;

// A missing settings object, a null tuning table and a value of zero or less all end in the
// default, so the tolerance is positive and can serve as a chunk length.
int64_t ReadTolerance() {
  VPlayerSettings settings(VelmoraCreate);
  const SPlayerTuning* tuning = settings ? settings->GetSettings() : nullptr;
  return tuning && tuning->avTimeTolerance > 0 ? tuning->avTimeTolerance : kDefaultTolerance;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

CMediaAudioManager::CMediaAudioManager() : m_tolerance(ReadTolerance()), m_ops(VelmoraCreate) {
  m_chunkDuration = m_tolerance;
}

CMediaAudioManager::~CMediaAudioManager() {
  SetBufferUnderflowCallback(nullptr);  // withdraws an outstanding underflow report
  VThread thread;
  {
    // The reference is moved out under the mutex but released outside it: Tick takes the same
    // mutex, so joining while holding it would wait forever.
    CAutoLock lock(m_mutex);
    thread = m_thread;
    m_thread = nullptr;
  }
  thread.Release();  // joins: the callback may run until here, never after
}

// ---- Input ----

void CMediaAudioManager::SetChunking(IVelmoraMediaType* type) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType audio = (types && type) ? types->QueryAudioType(type) : nullptr;
  // Whole-sample delivery is set first, so each early return below leaves a valid state for types
  // that are not usable PCM.
  m_chunkDuration = m_tolerance;
  m_chunkSize = 0;
  if (!audio) return;
  const SVelmoraPCMAudio* pcm = audio->GetAudioType();
  if (!pcm || pcm->sampleRate <= 0 || pcm->blockAlign <= 0) return;
  // With a tolerance of 1250000 (125 ms), 48000 Hz and 4 bytes per block this gives 6000 * 4 =
  // 24000 bytes. Multiplying by blockAlign keeps a cut from splitting a block; zero or more than
  // INT_MAX falls back to whole samples.
  const int64_t bytes = BaseTimeToSampleShort(m_tolerance, pcm->sampleRate) * pcm->blockAlign;
  m_chunkSize = bytes > 0 && bytes <= INT_MAX ? int(bytes) : 0;
}

int CMediaAudioManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) return kMediaFailed;
  SetChunking(type);
  if (!m_dest) return kMediaFailed;
  const int r = m_dest->SetMediaType(type);
  if (r >= 0) m_acceptedType = type;
  return r;  // the destination's answer: upstream reads a refusal as a failed change
}

int CMediaAudioManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  // Dropped samples answer kMediaOK here and in the next two tests, so upstream does not take the
  // drop for a failure.
  if (flags & kSampleDecodeOnly) return kMediaOK;
  if (m_state == ePlayStateStopped || m_state == ePlayStateClosing) return kMediaOK;
  if (m_speedMode == eSpeedTroubleshootingTurbo && (m_state == ePlayStatePaused || m_state == ePlayStateHeld))
    return kMediaOK;

  if (flags & kSampleFlush) {
    // Stays set until the next data sample. Meanwhile NewSegment skips the fade and
    // IsSpeedDangerous answers true, so running dry after the end is not reported as underflow.
    m_flushed = true;
    if (m_underflowCallback) m_underflowCallback->FinishStream(true);
    // The end met the stage waiting for data: its owner plays on once it hears that the
    // data finished, and the output plays what it holds before the end, not drops it.
    while (m_state == ePlayStateBuffering) {
      // SetPlayState needs the mutex to change m_state, so sleeping with it held would keep this
      // loop going forever. Any state other than buffering ends the wait, a stop included.
      CAutoUnlockAll unlocked(m_mutex);
      g_pGlobal->Sleep(kBufferingEndPollMs);
    }
    // The local reference keeps the output alive while the mutex is free, when EndOfStream may
    // clear m_dest.
    VVelmoraDestMedia dest = m_dest;
    if (dest) {
      CAutoUnlockAll unlocked(m_mutex);
      dest->SendSample(nullptr, 0, 0, kSampleFlush);
    }
    return kMediaOK;
  }

  // Feeding time counts while playing; IsPlaybackContentLack measures the gap from here.
  if (m_state == ePlayStatePlaying) m_lastFeed = VelmoraGlobalTime();
  m_statistics.PutBlock(size, false);
  m_flushed = false;

  uint8_t* bytes = static_cast<uint8_t*>(data);
  const int total = (bytes && size > 0) ? size : 0;
  int offset = 0;
  int64_t t = time;
  // The body runs at least once, so an empty sample still reaches the output with its time and
  // flags. With 24000-byte chunks, 60000 bytes at time t go out as 24000, 24000 and 12000 bytes,
  // stamped t, t + 1250000 and t + 2500000.
  do {
    const int n = m_chunkSize > 0 ? std::min(m_chunkSize, total - offset) : total - offset;
    ProcessChunk(bytes ? bytes + offset : nullptr, n, t, flags);
    offset += n;
    // The mutex was free during delivery, so a stop may have come in; the rest of the sample is
    // then dropped.
    if (m_state == ePlayStateStopped || m_state == ePlayStateClosing) break;
    if (m_chunkSize > 0) t += m_chunkDuration;
  } while (offset < total);
  return kMediaOK;
}

int CMediaAudioManager::ProcessChunk(uint8_t* data, int size, int64_t time, uint32_t flags) {
  if (!m_dest) return kMediaFailed;
  VSegmentTime heard = VSegmentTime::Query(m_dest.Object());
  const bool timed = !(flags & kSampleNoTime);
  const bool main = m_clock && m_clock->GetMainStream() == m_dest.get();
  if (m_speedMode == eSpeedTroubleshootingTurbo) flags |= kSampleWhileBuffering;
  // The clock takes this time if nothing has started its segment yet, so a stream that is not the
  // main one can start it but not move it later.
  if (m_firstSamplePending && m_clock && timed) m_clock->SetFirstMediaTime(time);
  int r;
  if (main) {
    if (m_firstSamplePending && timed) m_clock->SetMediaTime(time);  // the main stream sets the clock
    r = DeliverChunk(data, size, time, flags);
    // m_clock is tested again because SetSync may have replaced it while the chunk was being
    // delivered. A negative played time is not used for correction.
    if (heard && m_clock) {
      const int64_t s = heard->GetSegmentTime();
      if (s >= 0) CorrectClock(s);
    }
  } else {
    r = DeliverChunk(data, size, time, flags);
  }
  if (timed) m_firstSamplePending = false;  // an untimed chunk cannot start the segment's clock
  return r;
}

// The audio side of A/V sync: the clock follows what the output has played.
void CMediaAudioManager::CorrectClock(int64_t heard) {
  // The caller holds the mutex and has checked m_clock.
  const int64_t clock = m_clock->GetMediaTime();
  const int64_t d = Abs64(heard - clock);
  // With a tolerance of 1250000, a gap of 400000 is left alone. If the output is at 10000000 and
  // the clock at 11000000, the gap of 1000000 moves the clock to 10500000; a gap of 2000000 sets
  // it to the output's time. The small steps avoid visible jumps in what follows the clock.
  if (d <= m_tolerance / 2) return;
  if (d <= m_tolerance)
    m_clock->SetMediaTime((heard + m_clock->GetMediaTime()) / 2);
  else
    m_clock->SetMediaTime(heard);
}

int CMediaAudioManager::DeliverChunk(uint8_t* data, int size, int64_t time, uint32_t flags) {
  if (!m_dest) return kMediaFailed;
  if (flags & kSampleFlush) return kMediaOK;
  const bool timed = !(flags & kSampleNoTime);
  // The start of the chunk decides, so one that reaches across the gate is dropped whole: with the
  // gate at 10000000, a 125 ms chunk at 9000000 is not delivered although it ends at 10250000.
  // Untimed chunks pass.
  if (timed && m_videoGate != kMediaNoTime && time < m_videoGate) return kMediaOK;
  // Recorded before the call, which may block for long: the underflow checks on other threads must
  // already count this chunk.
  m_delivered = true;
  if (timed) m_lastDelivered = time;
  VVelmoraDestMedia dest = m_dest;
  CAutoUnlockAll unlocked(m_mutex);  // a blocking output must not hold up the clock or the commands
  return dest->SendSample(size > 0 ? data : nullptr, size, time, flags);
}

int CMediaAudioManager::NewSegment() {
  CAutoLock lock(m_mutex);
  // The resets come before the destination test, so a segment announced without an output still
  // clears the old gate and times.
  m_statistics.Clear();
  m_videoGate = kMediaNoTime;
  m_lastDelivered = kMediaNoTime;
  m_firstSamplePending = true;
  m_delivered = false;
  if (!m_dest) return kMediaFailed;
  if (m_flushed) return m_dest->NewSegment();
  VAudioExt ext = VAudioExt::Query(m_dest.Object());
  VFading fading = VFading::Query(m_dest.Object());
  if (ext && fading) {
    const int bits = ext->GetAudioExt();
    if (bits & kAudioExtFades) StartThread();
    if (bits & (kAudioExtFades | kAudioExtFadesSegments)) {
      const int64_t period = m_clock ? m_clock->GetFadePeriod() : kPlaybackFadePeriod;
      // The shorter of the clock's and the output's fade is used. If the output refuses it,
      // control falls through to the plain segment start below.
      const int r = fading->NewSegmentFading(std::min(period, fading->GetMaxFadePeriod()));
      if (r >= 0) return r;
    }
  }
  return m_dest->NewSegment();
}

int CMediaAudioManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_firstSamplePending = false;
  if (m_dest) {
    // The output hears the end and the grabber removes it while m_dest still names it; clearing it
    // first would leave RemoveStream nothing to remove.
    m_dest->EndOfStream();
    if (m_next) m_next->RemoveStream(m_dest);
    m_dest = nullptr;
  }
  return kMediaOK;
}

// ---- Output and connection ----

int CMediaAudioManager::RenderStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  XRESULT result{kMediaFailed};
  CAXBlockLogger log("Playback: AudioManaging..", "Playback: AudioManaged:", &result);
  // Each return stores its status in result, since the block logger holds its address and not a
  // copy.
  if (m_speedMode == eSpeedTroubleshootingAsTheyCome) return result.m_iStatus = kMediaDeclined;
  if (!stream || !m_next) return result.m_iStatus;
  // Set before AddStream, because the type queries and SetDestMedia work through m_source and may
  // be called from inside it. The recursive mutex lets such calls in on the same thread.
  m_source = stream;
  result.m_iStatus = m_next->AddStream(static_cast<IVelmoraMediaStream*>(this));
  if (result.m_iStatus >= 0) result.m_iStatus = stream->SetDestMedia(static_cast<IVelmoraDestMedia*>(this));
  if (result.m_iStatus < 0) m_dest = nullptr;
  m_source = nullptr;
  return result.m_iStatus;
}

int CMediaAudioManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  VVelmoraMediaType found;
  // Without a source there is nothing to match types with, so a call outside RenderStream fails
  // and leaves no output connected.
  const int r = (dest && m_source && m_ops) ? m_ops->FindType(m_source, dest, &found) : kMediaFailed;
  if (r < 0) {
    m_dest = nullptr;
    return kMediaFailed;
  }
  m_acceptedType = found;
  SetChunking(found);  // the upstream announces the same type before its first sample
  ApplyVolume(m_volume);
  return r;
}

VVelmoraMediaType CMediaAudioManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_source ? m_source->GetDestMediaType() : nullptr;
}

int CMediaAudioManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // A new type may come with a fresh volume in the output, so Tick sets it again at the next
  // playing pass.
  m_volumeApplied = false;
  return m_source ? m_source->SetDestMediaType(type) : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CMediaAudioManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return m_source ? m_source->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

int CMediaAudioManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_next = next;
  return kMediaOK;
}

// ---- Playback manager ----

int CMediaAudioManager::SetSync(IVelmoraMediaTransPlaybackSync* sync) {
  CAutoLock lock(m_mutex);
  m_clock = sync;
  m_volumeApplied = false;
  return kMediaOK;
}

VVelmoraDestMedia CMediaAudioManager::GetDestMedia() {
  CAutoLock lock(m_mutex);
  return m_dest;
}

bool CMediaAudioManager::IsNewSegmentWaiting() {
  CAutoLock lock(m_mutex);
  // True once a timed chunk has passed since NewSegment, or after EndOfStream; false while the
  // segment's first one is still awaited.
  return !m_firstSamplePending;
}

bool CMediaAudioManager::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  if (m_lastDelivered == kMediaNoTime || !m_clock) return false;
  const int64_t now = m_clock->GetMediaTime();
  // Measured against the start of the last chunk, not its end.
  return now != kMediaNoTime && now > m_lastDelivered;
}

int CMediaAudioManager::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_mutex);
  VVelmoraBufferUnderflowCallback old = m_underflowCallback;
  m_underflowCallback = callback;
  // A report goes with the callback it was made to: the old one hears the end of it,
  // the new one its start, so every callback sees +1/-1 pairs.
  if (m_underflowReported && old.get() != callback) {
    if (old) old->PlaybackUnderflow(-1);
    if (callback) callback->PlaybackUnderflow(+1);
  }
  if (callback) StartThread();
  return kMediaOK;
}

int CMediaAudioManager::SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) {
  CAutoLock lock(m_mutex);
  m_speedMode = mode;
  return kMediaOK;
}

int CMediaAudioManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // Stored before the output is told; this is also what ends the buffering wait in SendSample.
  m_state = state;
  EPlayState output;
  switch (state) {
    case ePlayStatePaused:
    case ePlayStateHeld:
    case ePlayStateBuffering: output = ePlayStatePaused; break;
    case ePlayStatePlaying:
    case ePlayStateFadeOut:
    // The output keeps running through both fades, otherwise the volume ramp would not be heard.
    case ePlayStateFadeIn: output = ePlayStatePlaying; break;
    case ePlayStateClosing: output = ePlayStateClosing; break;
    default: return kMediaOK;  // 0, 5, 7 and 8 stay here
  }
  if (VPlayStateControl control = VPlayStateControl::Query(m_dest.Object())) control->SetPlayState(output);
  return kMediaOK;
}

EPlayState CMediaAudioManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

// ---- Audio manager ----

int CMediaAudioManager::NextVideoFrame(int64_t time) {
  CAutoLock lock(m_mutex);
  // Passing kMediaNoTime lifts the gate.
  m_videoGate = time;
  return kMediaOK;
}

bool CMediaAudioManager::IsSpeedDangerous() {
  CAutoLock lock(m_mutex);
  // True here means no underflow to report, as Tick inverts the answer. Denying therefore silences
  // the reports.
  if (!m_delivered || m_flushed || m_denySpeedDangerous || m_lastDelivered == kMediaNoTime || !m_clock || !m_dest)
    return true;
  const int64_t now = m_clock->GetMediaTime();
  // With the last chunk at 10000000, a clock at 7500000 still has enough ahead; from 7500001 on
  // the output's extension bits decide.
  if (now == kMediaNoTime || now <= m_lastDelivered - kUnderflowMargin) return true;
  VAudioExt ext = VAudioExt::Query(m_dest.Object());
  const int both = kAudioExtUnderflowA | kAudioExtUnderflowB;
  return !(ext && (ext->GetAudioExt() & both) == both);
}

int CMediaAudioManager::DenySpeedDangerous(bool deny) {
  CAutoLock lock(m_mutex);
  m_denySpeedDangerous = deny;
  return kMediaOK;
}

int CMediaAudioManager::SetDataLackParameters(int ms) {
  CAutoLock lock(m_mutex);
  m_dataLackLimit = int64_t(ms) * 10000;
  return kMediaOK;
}

int CMediaAudioManager::IsPlaybackContentLack() {
  CAutoLock lock(m_mutex);
  if (m_state != ePlayStatePlaying) return 1;
  const int64_t now = VelmoraGlobalTime();
  if (m_lastFeed == kMediaNoTime) m_lastFeed = now;
  // The answer is 0 when data is lacking and 1 when not. If nothing was fed yet, the first call
  // while playing starts the interval.
  return Abs64(now - m_lastFeed) > m_dataLackLimit ? 0 : 1;
}

int CMediaAudioManager::GetAudioExt() {
  CAutoLock lock(m_mutex);
  VAudioExt ext = VAudioExt::Query(m_dest.Object());
  return ext ? ext->GetAudioExt() : 0;
}

void CMediaAudioManager::ApplyVolume(int percent) {
  if (VVolume volume = VVolume::Query(m_dest.Object())) volume->SetVolume(percent);
}

int CMediaAudioManager::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  // The cast turns negative values into huge ones, so one comparison refuses both ends: -1 becomes
  // 4294967295.
  if (uint32_t(percent) > 100) return kMediaFailed;
  m_volume = percent;
  m_volumeApplied = false;
  ApplyVolume(percent);
  return kMediaOK;
}

int CMediaAudioManager::GetVolume() {
  CAutoLock lock(m_mutex);
  return m_volume;
}

VUString CMediaAudioManager::GetComments() {
  CAutoLock lock(m_mutex);
  VUString text;
  text.ConstructConst(u"");
  if (CheckUnderflow()) text = text + u" Underflow! ";
  if (m_lastDelivered != kMediaNoTime) text = text + u" Time: " + static_cast<long long>(m_lastDelivered / 10000) + u" ms";
  if (m_statistics.IsStatistics()) text = text + u" " + m_statistics.GetStatistics();
  return text;
}

// ---- The thread ----

void CMediaAudioManager::StartThread() {
  // Callers hold the mutex, so two requests cannot both create a thread. A failed creation leaves
  // m_thread empty and the next request tries again.
  if (m_thread) return;
  VThread thread(VelmoraCreate);
  if (!thread) return;
  m_thread = thread;
  thread->SetPriority(5);
  thread->SetCallback(this, "MediaAudioManager");
}

int CMediaAudioManager::Tick() {
  CAutoLock lock(m_mutex);
  if (!m_clock || !m_dest) return kIdleTickMs;
  // The clock's state drives this work, not m_state.
  const EPlayState state = m_clock->GetPlayState();
  if (state == ePlayStatePlaying) {
    if (!m_volumeApplied) {
      ApplyVolume(m_volume);
      m_volumeApplied = true;
    }
    if (m_underflowCallback) {
      const bool underflow = !IsSpeedDangerous();
      // Only changes are reported, which keeps +1 and -1 alternating. A report raised before a
      // pause stays open until a later playing pass.
      if (underflow != m_underflowReported) {
        m_underflowCallback->PlaybackUnderflow(underflow ? +1 : -1);
        m_underflowReported = underflow;
      }
    }
    return kIdleTickMs;
  }
  if (state == ePlayStateFadeOut || state == ePlayStateFadeIn) {
    VVolume volume = VVolume::Query(m_dest.Object());
    if (!volume) return kIdleTickMs;
    const int64_t p = m_clock->GetFadePeriod();
    const int64_t f = std::clamp<int64_t>(m_clock->GetFadeTime(), 0, p);
    if (p <= 0) return kIdleTickMs;
    const int64_t share = state == ePlayStateFadeOut ? p - f : f;
    // At volume 80 with a period of 2500000 and 1000000 elapsed, fading out gives 80 * 1500000 /
    // 2500000 = 48 and fading in gives 32.
    volume->SetVolume(int(int64_t(m_volume) * share / p));
    m_volumeApplied = false;  // the full volume comes back once playing resumes
    return f < p ? kFadeTickMs : kIdleTickMs;
  }
  return kIdleTickMs;
}

int CMediaAudioManager::CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) {
  // Runs before the message is looked at, so a stop gets one last pass. The mutex is free again by
  // the time of the wait below.
  const int waitMs = Tick();
  if (msg == eSimpleThreadStop || !thread) return eSimpleThreadExit;
  // The thread's own sleep object: dropping the thread wakes it, so the manager goes at once.
  if (auto sleep = thread->GetSleep()) sleep->Wait(waitMs);
  return eSimpleThreadAgain;
}
