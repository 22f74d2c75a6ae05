/*
 * Derives a running media time from the global time by storing a value together with the moment it
 * was valid. Update carries that pair forward, and the state changes and SetMediaTime restart it
 * so that unwanted intervals drop out. The fade timer is separate: StartFading stamps it and
 * GetFadeTime measures from there, whatever the media time does. The main stream and buffer are
 * raw pointers kept for others to read, so they must outlive their use here.
 */
#include "Engine/Media/Playback/MediaTransPlaybackSync.h"

#include <algorithm>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {

enum class EGroup { Stopped, PausedLike, Running, Final, Refused };

EGroup GroupOf(EPlayState s) {
  switch (s) {
    case ePlayStateStopped: return EGroup::Stopped;
    case ePlayStatePaused:
    case ePlayStateHeld:
    case ePlayStateBuffering: return EGroup::PausedLike;
    case ePlayStatePlaying:
    case ePlayStateFadeOut:
    case ePlayStateFadeIn: return EGroup::Running;
    case ePlayStateFinal: return EGroup::Final;
    default: return EGroup::Refused;
  }
}

}  // namespace

int64_t CMediaTransPlaybackSync::Update() {
  if (m_state == ePlayStateStopped) return 0;
  const int64_t now = VelmoraGlobalTime();
  // From a media time of 5000000, 400000 units of global time later gives 5400000. Moving the
  // reference in the other case too is what discards the waiting time.
  if (VelmoraIsPlaying(m_state) && m_started) m_mediaTime += now - m_reference;
  m_reference = now;
  return m_mediaTime;
}

void CMediaTransPlaybackSync::NewSegmentLocked() {
  m_reference = VelmoraGlobalTime();
  // The media time keeps its old value and stands still until a new one is set.
  m_started = false;
}

int CMediaTransPlaybackSync::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  const EGroup to = GroupOf(state);
  const EGroup from = GroupOf(m_state);
  switch (to) {
    case EGroup::Refused: return kMediaFailed;
    case EGroup::Stopped:
      m_state = state;
      NewSegmentLocked();
      return kMediaOK;
    case EGroup::Final:
      m_state = state;
      return kMediaOK;
    case EGroup::PausedLike:
    case EGroup::Running: break;
  }
  // Final can be left through stopped alone.
  if (from == EGroup::Final) return kMediaFailed;
  if (from == EGroup::Stopped) {
    m_state = state;
    // m_started is still false here, so the clock stays at 0 until a first media time arrives.
    m_mediaTime = 0;
    m_reference = VelmoraGlobalTime();
    return kMediaOK;
  }
  if (to == EGroup::PausedLike) {
    // Must come before m_state changes, because Update adds time by the current state; afterwards
    // the last stretch of playing would be lost.
    if (from == EGroup::Running) Update();
  } else if (from == EGroup::PausedLike) {
    m_reference = VelmoraGlobalTime();  // the paused interval never counts
  }
  m_state = state;
  return kMediaOK;
}

EPlayState CMediaTransPlaybackSync::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CMediaTransPlaybackSync::NewSegment() {
  CAutoLock lock(m_mutex);
  NewSegmentLocked();
  return kMediaOK;
}

int CMediaTransPlaybackSync::SetFirstMediaTime(int64_t time) {
  CAutoLock lock(m_mutex);
  // While stopped, SetMediaTime refuses and m_started stays false, so a later offer can still
  // start the segment. The answer is 1 either way.
  if (!m_started) SetMediaTime(time);
  return 1;
}

int64_t CMediaTransPlaybackSync::GetRealTime() {
  CAutoLock lock(m_mutex);
  return m_state == ePlayStateStopped ? 0 : VelmoraGlobalTime();
}

int64_t CMediaTransPlaybackSync::GetMediaTime() {
  CAutoLock lock(m_mutex);
  return Update();
}

int CMediaTransPlaybackSync::SetMediaTime(int64_t time) {
  CAutoLock lock(m_mutex);
  if (m_state == ePlayStateStopped) return kMediaFailed;
  m_mediaTime = time;
  m_reference = VelmoraGlobalTime();
  m_started = true;
  return kMediaOK;
}

int CMediaTransPlaybackSync::SetMainStream(IVelmoraDestMedia* stream) {
  CAutoLock lock(m_mutex);
  m_mainStream = stream;
  return kMediaOK;
}

IVelmoraDestMedia* CMediaTransPlaybackSync::GetMainStream() {
  CAutoLock lock(m_mutex);
  return m_mainStream;
}

int CMediaTransPlaybackSync::SetMainBuffer(IVelmoraMediaBufferPull* buffer) {
  CAutoLock lock(m_mutex);
  m_mainBuffer = buffer;
  return kMediaOK;
}

IVelmoraMediaBufferPull* CMediaTransPlaybackSync::GetMainBuffer() {
  CAutoLock lock(m_mutex);
  return m_mainBuffer;
}

int64_t CMediaTransPlaybackSync::GetFadeTime() {
  CAutoLock lock(m_mutex);
  // Stays at the full period once the fade is over, which is how a caller sees its end.
  return std::clamp<int64_t>(VelmoraGlobalTime() - m_fadeStart, 0, kPlaybackFadePeriod);
}

int CMediaTransPlaybackSync::StartFading() {
  CAutoLock lock(m_mutex);
  m_fadeStart = VelmoraGlobalTime();
  return kMediaOK;
}

int64_t CMediaTransPlaybackSync::GetFadePeriod() { return kPlaybackFadePeriod; }
