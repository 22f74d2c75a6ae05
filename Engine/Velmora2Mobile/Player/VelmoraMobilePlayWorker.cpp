// The worker "VelmoraMobilePlay": each tick opens a pending list, reports data lack, and,
// at an interval that follows the stream's duration (100 ms to 1 s), checks buffering:
// a playing network stream that underflows goes to buffering, and back to the saved
// state once its buffer holds enough.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {

int64_t GlobalTime() { return g_pGlobal ? g_pGlobal->GetGlobalTime() : 0; }

int ClampToInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

namespace velmora {

int MobilePlayCheckInterval(int64_t duration) {
  if (duration <= 0 || duration >= 250000000) return 1000;
  // 100-ns units to ms as the engine converts them (rounding down), a 25th of the
  // duration, at least 100 ms.
  const int64_t ms = ((duration / 25) * 429496) >> 32;
  return int(std::max<int64_t>(ms, 100));
}

int64_t MobilePlayBufferedAmount(int64_t bytes, int64_t time, int bitrate, int buffers) {
  if (bitrate > 0 && time > 0 && buffers > 0) return (time / 10000) * int64_t(bitrate) / (8000 * int64_t(buffers));
  return bytes;
}

}  // namespace velmora

void CVelmoraMobilePlay::WakeWorker() {
  if (!m_thread) {
    m_thread = VSimpleThread(VelmoraCreate);
    if (!m_thread) return;
    m_thread->SetCallback(this, "VelmoraMobilePlay");
    m_thread->SetPriority(3);  // refused for an ordinary user: the thread runs all the same
  }
  m_thread->Wake();
  m_sleep->Wake();
}

int CVelmoraMobilePlay::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg == eSimpleThreadStop || m_missing) return eSimpleThreadExit;

  m_openClose->Enter();
  m_pendingSection->Enter();
  const bool pending = m_pending || m_openPending;
  m_pendingSection->Leave();
  if (pending) Open();
  m_openClose->Leave();

  CheckDataLack();

  const int64_t now = GlobalTime();
  const bool underflow = m_underflow->CheckUnderflowHappened();
  if (now < m_nextCheckTime && !underflow) {
    // A network stream that buffers is looked at every tick, in short ticks, so that it
    // plays as soon as enough has arrived: a live stream's interval is a whole second,
    // which a start-up buffering would otherwise wait out. A file read from the network
    // that runs dry starts buffering at the next tick, not the next interval: without
    // sound its clock runs on past the pictures that came, and each of them comes late.
    const bool buffering = IsNetworkBuffering();
    if (buffering ? !CheckBufferingIsDone(nullptr, nullptr) : !NetworkFileRanDry()) {
      m_sleep->Wait(buffering ? kBufferingTickMs : 100);
      return eSimpleThreadSleep10;
    }
  }

  // Where playback stands, asked without the object lock (the source answers from what it
  // keeps, but nothing here waits on a stage that a command keeps busy).
  const int64_t position = GetTimePosition();
  const int64_t duration = GetTimeDuration();
  int result = eSimpleThreadSleep10;
  int interval = 1000;
  {
    CAutoLock lock(m_mutex);
    const EPlayState state = GetPlayState();
    if (state == ePlayStateStopped) {
      result = eSimpleThreadWaitWake;
    } else if (state == ePlayStatePlaying || state == ePlayStateBuffering) {
      VPlayStateControl source = VPlayStateControl::Query(m_source.Object());
      if (state == ePlayStateBuffering && source && source->GetPlayState() == ePlayStateStopped)
        SetPlayState(ePlayStatePlaying);
      m_pendingSection->Enter();
      VVelmoraSimpleStreamingManager streaming = m_streaming;
      m_pendingSection->Leave();
      // A file read from the network has no streaming manager to tell that its reader
      // runs dry: the buffer stage starving while the data has not finished, once every
      // stream has played what it was given, says that it waits for the network.
      const bool networkFile = !streaming && m_networkFile;
      const bool dry = streaming ? underflow : networkFile && NetworkFileRanDry();
      if (streaming || networkFile) {
        if (state == ePlayStatePlaying && dry) {
          m_resumeState = ePlayStatePlaying;
          VUString status = GetBufferingStatus();
          Log(u"Buffering Started (Playing->Buffering): " + std::u16string(UView(status.get())));
          SetPlayState(ePlayStateBuffering);
          if (VVelmoraMediaEvent_BufferUnderflow e = m_eventFactory->CreateEvent_BufferUnderflow()) Post(e.get());
        } else if (state == ePlayStateBuffering && CheckBufferingIsDone(nullptr, nullptr)) {
          VVelmoraMediaEvent_Buffered e = m_eventFactory->CreateEvent_Buffered(m_preloading != 0);
          m_preloading = 0;
          VUString status = GetBufferingStatus();
          Log(u"Playback Started (Buffering->Playling): " + std::u16string(UView(status.get())));
          SetPlayState(m_resumeState);
          m_underflow->ClearUnderflowHappened();
          if (e) Post(e.get());
        }
      }
      if (VVelmoraMediaEvent_UpdateSeekBar e = m_eventFactory->CreateEvent_UpdateSeekBar()) Post(e.get());
      if (m_progressBar) m_progressBar->SetPosition(position, duration);
      interval = velmora::MobilePlayCheckInterval(duration);
    }
    m_nextCheckTime = GlobalTime() + int64_t(interval) * 10000;
  }
  if (result == eSimpleThreadSleep10) m_sleep->Wait(100);
  return result;
}

bool CVelmoraMobilePlay::PlaybackRanDry() {
  // The sound has played what it was given (the clock ran past it), or it has lacked
  // content past the data-lack limit while the clock ran past the newest picture (sound
  // that has not come: the clock runs on without it, with nothing to show); without
  // sound, the clock has run past the newest picture, or the pictures have lacked content
  // past the data-lack limit (the presentation keeps its last picture queued, so a
  // picture queue never empties, and pictures that trickle in slower than they play never
  // lack).
  VSmartTArray<VVelmoraMediaPlaybackManager> managers = m_playback->GetPlaybacks();
  int sounds = 0;
  bool soundHeld = false, picturesRanOut = false;
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraMediaPlaybackManager m = managers->TGetIndexed(i);
    if (!m) continue;
    if (VVelmoraMediaVideoManager video = VVelmoraMediaVideoManager::Query(m.Object())) {
      picturesRanOut = picturesRanOut || video->CheckPicturesRanOut();
      continue;
    }
    if (m->CheckUnderflow())
      ++sounds;
    else
      soundHeld = true;
  }
  // (With sound, the total lack is the sound's.)
  if (soundHeld) return m_totalLack != 0 && picturesRanOut;
  return sounds > 0 || m_totalLack != 0 || picturesRanOut;
}

bool CVelmoraMobilePlay::NetworkFileRanDry() {
  m_pendingSection->Enter();
  const bool streaming = bool(m_streaming);
  m_pendingSection->Leave();
  if (streaming || !m_networkFile) return false;
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  return playback && playback->GetPlayState() == ePlayStatePlaying && m_underflow->CheckBufferStarving() &&
         PlaybackRanDry();
}

bool CVelmoraMobilePlay::IsNetworkBuffering() {
  m_pendingSection->Enter();
  const bool streaming = bool(m_streaming);
  m_pendingSection->Leave();
  if (!streaming && !m_networkFile) return false;
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  return playback && playback->GetPlayState() == ePlayStateBuffering;
}

void CVelmoraMobilePlay::CheckDataLack() {
  // The receiver and sign are taken together under the pending section; the stage
  // queries run without any controller lock.
  m_pendingSection->Enter();
  VVelmoraEventReceiver receiver = m_receiver;
  VVelmoraObject sign = m_sign;
  m_pendingSection->Leave();
  if (!receiver) return;
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  if (!playback || playback->GetPlayState() != ePlayStatePlaying) return;

  const int lack = m_playback->IsPlaybackContentLack(false);
  if (lack >= 0) {
    const uint8_t on = lack == 0 ? 1 : 0;
    if (on != m_lack || !m_lackReported) {
      if (on != m_lackLogged) Log(on ? u"CVelmoraMobilePlay::DataLack: On" : u"CVelmoraMobilePlay::DataLack: Off");
      m_lack = on;
      m_lackLogged = on;
      if (VVelmoraMediaEvent_DataLack e = m_eventFactory->CreateEvent_DataLack(on != 0))
        PostTo(receiver.get(), sign.get(), e.get());
      m_lackReported = 1;
    }
  }
  const int total = m_playback->IsPlaybackContentLack(true);
  if (total >= 0) {
    const uint8_t on = total == 0 ? 1 : 0;
    if (on != m_totalLack || !m_totalLackReported) {
      if (on != m_totalLackLogged)
        Log(on ? u"CVelmoraMobilePlay::TotalDataLack: On" : u"CVelmoraMobilePlay::TotalDataLack: Off");
      m_totalLack = on;
      m_totalLackLogged = on;
      if (VVelmoraMediaEvent_TotalDataLack e = m_eventFactory->CreateEvent_TotalDataLack(on != 0))
        PostTo(receiver.get(), sign.get(), e.get());
      m_totalLackReported = 1;
    }
  }
}

bool CVelmoraMobilePlay::CheckBufferingIsDone(int* need, int* now) {
  if (m_missing) return true;
  int needed = 0, have = 0;
  bool full = false;
  m_pendingSection->Enter();
  VVelmoraSimpleStreamingManager streaming = m_streaming;
  m_pendingSection->Leave();
  int64_t total = 0;
  if (streaming) {
    streaming->CheckBufferingIsDone(&needed, &have, m_preloading != 0);
    total = have;
    VSmartTArray<VVelmoraMediaBufferManager> buffers = m_buffer->GetBuffers();
    int64_t bytes = 0, time = 0;
    int counted = 0;
    for (int i = 0; buffers && i < buffers->Count(); ++i) {
      VVelmoraMediaBufferManager buffer = buffers->TGetIndexed(i);
      if (!buffer) continue;
      int b = 0;
      int64_t t = 0;
      buffer->GetBufferStatus(nullptr, &b, &t);
      bytes += b;
      time += t;
      ++counted;
    }
    total += velmora::MobilePlayBufferedAmount(bytes, time, streaming->GetStreamingBitrate(), counted);
    have = ClampToInt(total);
  } else if (m_networkFile) {
    // A file read from the network: the media time its buffers hold, in ms, against the
    // time it must hold before playing on.
    needed = velmora::kMobilePlayFileBufferingMs;
    int64_t time = 0;
    int counted = 0, connected = 0, held = 0;
    VSmartTArray<VVelmoraMediaBufferManager> buffers = m_buffer->GetBuffers();
    for (int i = 0; buffers && i < buffers->Count(); ++i)
      if (VVelmoraMediaBufferManager buffer = buffers->TGetIndexed(i)) {
        const int wait = buffer->GetSenderWait();
        if (wait >= 0) ++connected;
        if (wait >= velmora::kMobilePlayHeldSenderMs) ++held;
        int64_t t = 0;
        if (buffer->GetBufferStatus(nullptr, nullptr, &t) < 0) continue;
        time += t;
        ++counted;
      }
    have = counted > 0 ? ClampToInt(time / 10000 / counted) : 0;
    // Every stream that still reads has its sender held in the chain while the clock
    // stands: nothing more comes in until playback goes on (a stream without a queue
    // holds only what the playback stage takes while it waits).
    full = connected > 0 && held == connected;
  }
  if (need) *need = needed;
  if (now) *now = have;
  return have >= needed || full || m_underflow->CheckEOF();
}

VUString CVelmoraMobilePlay::GetBufferingStatus() {
  int need = 0, now = 0;
  CheckBufferingIsDone(&need, &now);
  char text[64];
  std::snprintf(text, sizeof text, "Need: %i, Now %i\n", need, now);
  return UStrFromUtf8(text);
}

int CVelmoraMobilePlay::GetStreamingStatus(int* now, int* need) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CheckBufferingIsDone(need, now);
  return m_preloading ? 0 : 1;
}
