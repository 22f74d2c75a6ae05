// CSDLAudioQueue: IAudioOutputQueue on an SDL2 audio device (signed 16-bit in the
// machine's order, callback mode). SDL converts to what the device really takes.
//
// The device opens paused. Its callback (SDL's audio thread) copies the queued buffers
// in order into the device, applying the gain, and hands each buffer back through the
// output callback as soon as its last byte has been copied; what the queue lacks is
// silence. Pause and Stop pause the device; Stop also drops every queued buffer and
// returns them on the caller's thread.
//
// The SDL audio subsystem is started with the first queue and stopped with the last
// (SDL counts it). With SDL_AUDIODRIVER=disk the device writes what it plays to the file
// SDL_DISKAUDIOFILE, at the device's real rate.
//
// Locks: a small queue lock guards the buffer list and the read position; the output
// callback is called without it (from the device callback, with SDL's device lock held:
// see the callback rule in AudioOutputQueue.h).
#pragma once

#include <SDL.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "Engine/LinuxDesktop/AudioOutputQueue.h"

class CSDLAudioQueue : public IAudioOutputQueue {
 public:
  // The largest buffer AllocateBuffer gives.
  static constexpr uint32_t kMaxBufferBytes = 1u << 20;

  // Opens the default output device for format; null when SDL refuses.
  static std::unique_ptr<IAudioOutputQueue> Open(const SAudioQueueFormat& format, PFNAudioQueueOutput output,
                                                 void* user);
  ~CSDLAudioQueue() override;

  SAudioQueueBuffer* AllocateBuffer(uint32_t bytes) override;
  int Enqueue(SAudioQueueBuffer* buffer) override;
  int Start() override;
  int Pause() override;
  int Stop() override;
  int SetVolume(float gain) override;

 private:
  CSDLAudioQueue(PFNAudioQueueOutput output, void* user) : m_output(output), m_user(user) {}
  static void SDLCALL DeviceCallback(void* self, Uint8* stream, int length);
  void Fill(Uint8* stream, int length);
  bool Owns(const SAudioQueueBuffer* buffer) const;

  PFNAudioQueueOutput m_output;
  void* m_user;
  SDL_AudioDeviceID m_device = 0;
  std::atomic<int> m_gain{kUnityGain};  // 1.0 = kUnityGain
  static constexpr int kUnityGain = 1 << 16;

  std::vector<std::unique_ptr<SAudioQueueBuffer>> m_buffers;
  std::vector<std::unique_ptr<uint8_t[]>> m_memory;

  std::mutex m_lock;  // the queue lock
  std::deque<SAudioQueueBuffer*> m_queued;
  uint32_t m_readOffset = 0;  // bytes of the front buffer already played
};
