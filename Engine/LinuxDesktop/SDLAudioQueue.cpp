#include "Engine/LinuxDesktop/SDLAudioQueue.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/SoundDeviceStatus.h"

namespace {

// SDL counts its subsystems but does not lock the count: our queues start and stop the
// audio subsystem under one lock.
std::mutex g_audioSubsystemLock;

// ALSA prints its own errors on stderr (eight lines for every try on a machine without a
// card); SDL's error text says what failed, so ALSA's are dropped.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool StartAudioSubsystem() {
  std::lock_guard<std::mutex> guard(g_audioSubsystemLock);
  static const bool quiet = snd_lib_error_set_handler(&QuietAlsaError) == 0;
  (void)quiet;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// No device could be opened: noted for the stages above, logged once in the process.
void NoDevice() {
  const std::string reason = SDL_GetError();
  if (!velmora::NoteSoundDeviceMissing(reason)) return;
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled())
    log->AddLogString(UStrFromUtf8(("Sound: no sound device (" + reason + "); playing without sound").c_str()).get());
}

void StopAudioSubsystem() {
  std::lock_guard<std::mutex> guard(g_audioSubsystemLock);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Scales signed 16-bit samples by gain / 65536 (gain at most 65536: no overflow).
void CopyWithGain(Uint8* out, const uint8_t* in, uint32_t bytes, int gain) {
  const uint32_t samples = bytes / 2;
  for (uint32_t i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, in + 2 * i, 2);
    const int16_t v = static_cast<int16_t>((int32_t(s) * gain) / 65536);
    std::memcpy(out + 2 * i, &v, 2);
  }
  if (bytes & 1) out[bytes - 1] = 0;
}

}  // namespace

std::unique_ptr<IAudioOutputQueue> CSDLAudioQueue::Open(const SAudioQueueFormat& format, PFNAudioQueueOutput output,
                                                        void* user) {
  if (!output || format.sampleRate <= 0 || format.channels <= 0 || format.channels > 255) return nullptr;
  if (!StartAudioSubsystem()) {
    NoDevice();
    return nullptr;
  }
  std::unique_ptr<CSDLAudioQueue> queue(new CSDLAudioQueue(output, user));
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = format.sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  // A device buffer of a whole number of milliseconds (40 ms) where the rate allows: a
  // device that paces itself by sleeping a buffer's length in whole milliseconds (SDL's
  // disk output) otherwise plays a little fast and drifts from the picture.
  if (format.sampleRate % 25 == 0 && format.sampleRate / 25 <= 65535) want.samples = Uint16(format.sampleRate / 25);
  want.callback = &CSDLAudioQueue::DeviceCallback;
  want.userdata = queue.get();
  SDL_AudioSpec have;
  // No changes allowed: SDL converts from this format to the device's.
  queue->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (queue->m_device == 0) {
    NoDevice();
    queue.reset();  // its destructor stops the subsystem again
    return nullptr;
  }
  velmora::NoteSoundDeviceOpened();
  return queue;
}

CSDLAudioQueue::~CSDLAudioQueue() {
  // Closing waits for a callback in progress; none runs afterwards.
  if (m_device) SDL_CloseAudioDevice(m_device);
  StopAudioSubsystem();
}

SAudioQueueBuffer* CSDLAudioQueue::AllocateBuffer(uint32_t bytes) {
  if (bytes == 0 || bytes > kMaxBufferBytes) return nullptr;
  std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[bytes]);
  if (!memory) return nullptr;
  auto buffer = std::make_unique<SAudioQueueBuffer>();
  buffer->data = memory.get();
  buffer->capacity = bytes;
  m_memory.push_back(std::move(memory));
  m_buffers.push_back(std::move(buffer));
  return m_buffers.back().get();
}

bool CSDLAudioQueue::Owns(const SAudioQueueBuffer* buffer) const {
  for (const auto& b : m_buffers)
    if (b.get() == buffer) return true;
  return false;
}

int CSDLAudioQueue::Enqueue(SAudioQueueBuffer* buffer) {
  if (!buffer || !Owns(buffer) || buffer->size == 0 || buffer->size > buffer->capacity) return kFailed;
  std::lock_guard<std::mutex> guard(m_lock);
  m_queued.push_back(buffer);
  return kOK;
}

int CSDLAudioQueue::Start() {
  SDL_PauseAudioDevice(m_device, 0);
  return kOK;
}

int CSDLAudioQueue::Pause() {
  SDL_PauseAudioDevice(m_device, 1);
  return kOK;
}

int CSDLAudioQueue::Stop() {
  SDL_PauseAudioDevice(m_device, 1);
  std::deque<SAudioQueueBuffer*> dropped;
  // With the device lock no callback is in progress, so none hands a buffer back twice.
  SDL_LockAudioDevice(m_device);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    dropped.swap(m_queued);
    m_readOffset = 0;
  }
  SDL_UnlockAudioDevice(m_device);
  for (SAudioQueueBuffer* b : dropped) m_output(m_user, b);
  return kOK;
}

int CSDLAudioQueue::SetVolume(float gain) {
  const float g = std::clamp(gain, 0.0f, 1.0f);
  m_gain.store(static_cast<int>(g * kUnityGain + 0.5f));
  return kOK;
}

void SDLCALL CSDLAudioQueue::DeviceCallback(void* self, Uint8* stream, int length) {
  static_cast<CSDLAudioQueue*>(self)->Fill(stream, length);
}

void CSDLAudioQueue::Fill(Uint8* stream, int length) {
  const int gain = m_gain.load();
  uint32_t done = 0;
  const uint32_t wanted = length > 0 ? uint32_t(length) : 0;
  while (done < wanted) {
    SAudioQueueBuffer* finished = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_queued.empty()) break;
      SAudioQueueBuffer* front = m_queued.front();
      const uint32_t n = std::min(front->size - m_readOffset, wanted - done);
      if (gain == kUnityGain)
        std::memcpy(stream + done, front->data + m_readOffset, n);
      else
        CopyWithGain(stream + done, front->data + m_readOffset, n, gain);
      done += n;
      m_readOffset += n;
      if (m_readOffset == front->size) {
        m_queued.pop_front();
        m_readOffset = 0;
        finished = front;
      }
    }
    if (finished) m_output(m_user, finished);
  }
  if (done < wanted) std::memset(stream + done, 0, wanted - done);
}
