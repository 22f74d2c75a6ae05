#include "Engine/LinuxDesktop/AudioRenderer.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/LinuxDesktop/SDLAudioQueue.h"

using namespace velmora;

namespace {

bool SameDescription(const SVelmoraPCMAudio& a, const SVelmoraPCMAudio& b) {
  return a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample && a.channels == b.channels &&
         a.blockAlign == b.blockAlign && a.channelMask == b.channelMask;
}

void ServicesSleep(int ms) {
  if (g_pGlobal) g_pGlobal->Sleep(ms);
}

}  // namespace

CAudioRenderer::CAudioRenderer() : CAudioRenderer(&CSDLAudioQueue::Open) {}

CAudioRenderer::CAudioRenderer(PFNOpenAudioOutputQueue open, TSleep sleep)
    : m_open(open), m_sleep(sleep ? std::move(sleep) : TSleep(&ServicesSleep)) {
  m_free.reserve(kBuffers);
}

CAudioRenderer::~CAudioRenderer() {
  StopWatching();
  CloseQueue();
}

void CAudioRenderer::StartWatching() {
  if (m_watcher.joinable()) return;
  m_watcher = std::thread(&CAudioRenderer::Watch, this);
}

void CAudioRenderer::StopWatching() {
  {
    std::lock_guard<std::mutex> guard(m_freeLock);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_watcher.joinable()) m_watcher.join();
}

void CAudioRenderer::Watch() {
  std::unique_lock<std::mutex> guard(m_freeLock);
  while (true) {
    m_wake.wait(guard, [this] { return m_quit || m_low; });
    if (m_quit) return;
    m_low = false;
    guard.unlock();
    {
      CAutoLock lock(m_mutex);
      EnqueueStageIfLow();
    }
    guard.lock();
  }
}

uint32_t CAudioRenderer::BufferBytes(int sampleRate, int channels) {
  const uint64_t bytesPerFrame = 2 * uint64_t(channels);
  const uint64_t bytes = uint64_t(sampleRate) * bytesPerFrame * 500 / 8000;
  const uint64_t unit = 32 * bytesPerFrame;
  return uint32_t((bytes + unit - 1) / unit * unit);
}

uint32_t CAudioRenderer::TicksPerByte(int sampleRate, int channels) {
  return uint32_t(uint64_t(kMediaTimeUnitsPerSecond) * 16 / (2 * uint64_t(channels) * uint64_t(sampleRate)));
}

bool CAudioRenderer::Playable(const SVelmoraPCMAudio& d) {
  return d.sampleRate >= kMinRate && d.sampleRate <= kMaxRate && d.channels >= 1 && d.channels <= kMaxChannels;
}

// The queue takes 16-bit samples only: the type it plays has 16 bits and 2 bytes per
// channel in a frame, whatever the offer had.
SVelmoraPCMAudio CAudioRenderer::As16Bit(const SVelmoraPCMAudio& d) {
  SVelmoraPCMAudio r = d;
  r.bitsPerSample = 16;
  r.blockAlign = 2 * d.channels;
  return r;
}

void CAudioRenderer::CloseQueue() {
  m_queue.reset();  // disposes at once: no callback afterwards
  std::lock_guard<std::mutex> guard(m_freeLock);
  std::fill(std::begin(m_buffers), std::end(m_buffers), nullptr);
  m_free.clear();
  m_queuedBytes = 0;
  m_lowWater = 0;
  m_low = false;
}

int CAudioRenderer::Init(const SVelmoraPCMAudio& desc) {
  CloseQueue();
  m_bufferSize = 0;
  m_staged = 0;
  m_staging.clear();
  if (!Playable(desc) || !m_open) return kMediaFailed;
  m_ticksPerByte = TicksPerByte(desc.sampleRate, desc.channels);
  SAudioQueueFormat format;
  format.sampleRate = desc.sampleRate;
  format.channels = desc.channels;
  std::unique_ptr<IAudioOutputQueue> queue = m_open(format, &CAudioRenderer::OnBufferDone, this);
  if (!queue) return kMediaFailed;
  const uint32_t size = BufferBytes(desc.sampleRate, desc.channels);
  SAudioQueueBuffer* buffers[kBuffers] = {};
  for (int i = 0; i < kBuffers; ++i) {
    buffers[i] = queue->AllocateBuffer(size);
    // A queue that gives fewer buffers than the renderer works with is not used.
    if (!buffers[i]) return kMediaFailed;
  }
  m_staging.assign(size, 0);
  m_bufferSize = size;
  {
    std::lock_guard<std::mutex> guard(m_freeLock);
    for (int i = 0; i < kBuffers; ++i) {
      m_buffers[i] = buffers[i];
      m_free.push_back(i);
    }
    m_lowWater = kLowWaterBuffers * size;
  }
  m_queue = std::move(queue);
  StartWatching();
  return kMediaOK;
}

void CAudioRenderer::OnBufferDone(void* self, SAudioQueueBuffer* buffer) {
  auto* r = static_cast<CAudioRenderer*>(self);
  {
    std::lock_guard<std::mutex> guard(r->m_freeLock);
    int i = 0;
    while (i < kBuffers && r->m_buffers[i] != buffer) ++i;
    if (i == kBuffers) return;
    r->m_free.push_back(i);
    r->m_queuedBytes -= std::min(r->m_queuedBytes, buffer->size);
    if (r->m_queuedBytes >= r->m_lowWater) return;
    r->m_low = true;
  }
  r->m_wake.notify_one();
}

int CAudioRenderer::SetMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaFailed;
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  VVelmoraAudioType audio = constructor ? constructor->QueryAudioType(type) : VVelmoraAudioType();
  if (!audio) return kMediaFailed;
  const SVelmoraPCMAudio desc = *audio->GetAudioType();
  // The queue plays 16-bit samples only; other sizes need a converter in front.
  if (desc.bitsPerSample != 16 || desc.blockAlign != 2 * desc.channels) return kMediaFailed;
  CAutoLock lock(m_mutex);
  if (m_queue && m_type && SameDescription(*m_type->GetAudioType(), desc)) return kMediaOK;
  const int result = Init(desc);
  if (result >= 0) m_type = audio;
  return result;
}

VVelmoraMediaType CAudioRenderer::CorrectMediaType(IVelmoraMediaType* offered) {
  if (!offered) return VVelmoraMediaType();
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  VVelmoraAudioType audio = constructor ? constructor->QueryAudioType(offered) : VVelmoraAudioType();
  if (!audio) return VVelmoraMediaType();
  const SVelmoraPCMAudio desc = *audio->GetAudioType();
  CAutoLock lock(m_mutex);
  if (m_type && SameDescription(*m_type->GetAudioType(), desc)) return VVelmoraMediaType();
  if (Init(desc) < 0) return VVelmoraMediaType();
  const SVelmoraPCMAudio corrected = As16Bit(desc);
  VVelmoraAudioType type = constructor->AudioType(&corrected);
  if (!type) return VVelmoraMediaType();
  m_type = type;
  return VVelmoraMediaType(type);
}

SAudioQueueBuffer* CAudioRenderer::TakeFreeBuffer() {
  std::lock_guard<std::mutex> guard(m_freeLock);
  if (m_free.empty()) return nullptr;
  SAudioQueueBuffer* buffer = m_buffers[m_free.front()];
  m_free.erase(m_free.begin());
  return buffer;
}

void CAudioRenderer::EnqueueStage(SAudioQueueBuffer* buffer) {
  std::memcpy(buffer->data, m_staging.data(), m_staged);
  buffer->size = m_staged;
  m_staged = 0;
  {
    // Counted before the queue sees it: the callback may hand it back at once.
    std::lock_guard<std::mutex> guard(m_freeLock);
    m_queuedBytes += buffer->size;
  }
  if (m_queue->Enqueue(buffer) < 0) OnBufferDone(this, buffer);
}

void CAudioRenderer::EnqueueStageIfLow() {
  if (!m_queue || m_staged == 0 || m_state != ePlayStatePlaying) return;
  if (QueuedBytes() >= m_lowWater) return;
  if (SAudioQueueBuffer* buffer = TakeFreeBuffer()) EnqueueStage(buffer);
}

void CAudioRenderer::Wait() {
  m_mutex.Leave();
  m_sleep(kWaitMs);
  m_mutex.Enter();
}

int CAudioRenderer::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data || size <= 0) return kMediaOK;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t remaining = uint32_t(size);
  CAutoLock lock(m_mutex);
  while (remaining > 0 && m_state != ePlayStateStopped && m_state != ePlayStateNewSegment) {
    // Without an open queue there is nowhere to put the sound.
    if (!m_queue || m_bufferSize == 0) break;
    if (m_staged < m_bufferSize) {
      const uint32_t n = std::min(m_bufferSize - m_staged, remaining);
      if (!(flags & kSampleNoTime)) {
        time += int64_t((uint64_t(n) * m_ticksPerByte) >> 4);
        m_lastStamp = time;
      }
      std::memcpy(m_staging.data() + m_staged, bytes, n);
      m_staged += n;
      bytes += n;
      remaining -= n;
    }
    if (m_staged < m_bufferSize) continue;
    SAudioQueueBuffer* buffer = TakeFreeBuffer();
    if (!buffer) {
      Wait();
      continue;
    }
    EnqueueStage(buffer);
  }
  EnqueueStageIfLow();
  return kMediaOK;
}

int CAudioRenderer::NewSegment() {
  EPlayState state;
  {
    CAutoLock lock(m_mutex);
    m_lastStamp = kMediaNoTime;
    state = m_state;
  }
  SetPlayState(ePlayStateStopped);
  SetPlayState(state);
  return kMediaOK;
}

// The end plays out what was sent before stopping: the staged bytes go into a buffer of
// their own and the sender waits until the device has handed every buffer back. The
// renderer is let go right after the end, so a stop at once would drop the last half
// second of sound. The wait ends early when another party stops or pauses the output,
// or starts a new segment, and after twice the time the queue holds (a stalled device).
int CAudioRenderer::EndOfStream() {
  constexpr int kMostWaits = 2 * (kBuffers + 1) * 1000 / 16 / kWaitMs;
  {
    CAutoLock lock(m_mutex);
    for (int waits = 0; m_queue && m_state == ePlayStatePlaying && waits < kMostWaits; ++waits) {
      if (m_staged > 0) {
        SAudioQueueBuffer* buffer = TakeFreeBuffer();
        if (buffer) {
          EnqueueStage(buffer);
          --waits;  // no wait was made
          continue;
        }
      } else if (FreeBuffers() == kBuffers) {
        break;
      }
      Wait();
    }
  }
  return SetPlayState(ePlayStateStopped);
}

int CAudioRenderer::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  if (state == m_state) return kMediaOK;
  m_state = state;
  switch (state) {
    case ePlayStateStopped:
      if (m_queue) {
        m_mutex.Leave();
        m_queue->Stop();
        m_mutex.Enter();
      }
      return kMediaFailed;
    case ePlayStatePaused:
      if (m_queue) {
        m_mutex.Leave();
        m_queue->Pause();
        m_mutex.Enter();
      }
      return kMediaOK;
    case ePlayStatePlaying:
      if (m_queue) m_queue->Start();
      EnqueueStageIfLow();  // a short start staged while paused is heard without more data
      return kMediaOK;
    case ePlayStateNewSegment:
      return kMediaOK;
    default:
      return kMediaFailed;
  }
}

EPlayState CAudioRenderer::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CAudioRenderer::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  m_volume = percent;
  if (m_queue) m_queue->SetVolume(float(std::clamp(percent, 0, 100)) / 100.0f);
  return kMediaOK;
}

int CAudioRenderer::GetVolume() {
  CAutoLock lock(m_mutex);
  return m_volume;
}

int64_t CAudioRenderer::GetSegmentTime() {
  CAutoLock lock(m_mutex);
  if (!m_queue || m_state != ePlayStatePlaying) return kMediaNoTime;
  // No timed sample since the new segment: nothing to count back from.
  if (m_lastStamp == kMediaNoTime) return kMediaNoTime;
  int64_t t = m_lastStamp;
  if (m_staged > 0) t -= int64_t((uint64_t(m_staged) * m_ticksPerByte) >> 4);
  // Queued buffers may be partly filled (a tail sent before the queue ran dry).
  t -= int64_t((uint64_t(QueuedBytes()) * m_ticksPerByte) >> 4);
  return t;
}

int CAudioRenderer::FreeBuffers() {
  std::lock_guard<std::mutex> guard(m_freeLock);
  return int(m_free.size());
}

uint32_t CAudioRenderer::StagedBytes() {
  CAutoLock lock(m_mutex);
  return m_staged;
}

uint32_t CAudioRenderer::QueuedBytes() {
  std::lock_guard<std::mutex> guard(m_freeLock);
  return m_queuedBytes;
}
