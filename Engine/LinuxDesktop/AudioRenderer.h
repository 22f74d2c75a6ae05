// CAudioRenderer: the sound output at the end of the media chain (module "AudioRenderer",
// interface id 598, index 0). The audio renderer manager creates it, asks for the type it
// will really play (CorrectMediaType), puts a PCM converter in front when that type
// differs, sets the type, drives the play state and volume, pushes decoded PCM with
// SendSample and reads the heard position back (GetSegmentTime) to keep the media clock
// in step with the sound.
//
// It plays signed 16-bit interleaved PCM through one output queue (IAudioOutputQueue; an
// SDL device unless the maker gives another) with kBuffers buffers of about 1/16 s each.
// Samples are copied into a staging buffer, which is enqueued when full; with all buffers
// queued, SendSample waits in kWaitMs steps (the object's lock released) until the queue
// hands one back, or the state becomes stop or new segment. EndOfStream, while playing,
// enqueues the staged bytes and waits the same way until every buffer has been played,
// then stops; a stop, pause or new segment from elsewhere ends that wait. The position
// is derived from the sample time stamps and the bytes still staged and queued, not from
// the device clock.
//
// Running dry: while playing, once less than kLowWaterBuffers buffers' worth of bytes is
// queued, the staged bytes are enqueued at once as a partly filled buffer, so sound that
// waits for more data (the tail of a stream whose end is still on its way, a stalled
// source) is heard in time instead of after a gap. SendSample checks this after staging;
// when the queue hands a buffer back below the mark, a thread of the renderer's own
// (started with the first queue, ended by the destructor) does the same.
//
// Facets: IVelmoraSimpleAudioRenderer (also 1, 579, 269, 274, 275), the type corrector
// (338), play state (297), volume (294), segment time (328) and the module (19); nothing
// else (no fading, free-space, audio-extension or comments facet).
//
// Results: kMediaOK; kMediaFailed for a type it cannot open, a failed opening, and the
// play states that do not play (stop, and the states it only stores). SendSample always
// answers kMediaOK; without an open queue it drops the data.
//
// Locks and threads: the object's recursive mutex guards the state; it is released around
// the queue's Pause and Stop and around each wait. The free list (and the count of queued
// bytes) has a lock of its own, taken last and never held while calling out, because the
// queue hands buffers back from its own thread while it may hold its device lock, which
// Start, Enqueue and closing wait for under the object's mutex; that callback only marks
// the free buffer and wakes the renderer's thread, which takes the object's mutex itself.
// Any thread may call any operation; the destructor must not run under the object's mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/AudioOutputQueue.h"

class CAudioRenderer
    : public CImplements6<IVelmoraSimpleAudioRenderer, CVIDTemplate<GID_IVelmoraSimpleAudioRenderer>,
                          IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                          IVelmoraSegmentTime, CVIDTemplate<GID_IVelmoraSegmentTime>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  static constexpr int kBuffers = 8;
  static constexpr int kWaitMs = 10;
  // Below this many buffers' worth of queued bytes the output is about to run dry.
  static constexpr int kLowWaterBuffers = 4;
  // Accepted formats: 16-bit samples, 1 to kMaxChannels channels at kMinRate to kMaxRate.
  static constexpr int kMinRate = 1000;
  static constexpr int kMaxRate = 384000;
  static constexpr int kMaxChannels = 8;

  // How the renderer waits kWaitMs (the services' Sleep unless a test gives another).
  using TSleep = std::function<void(int ms)>;

  CAudioRenderer();
  explicit CAudioRenderer(PFNOpenAudioOutputQueue open, TSleep sleep = nullptr);
  ~CAudioRenderer() override;

  // Queue sizes for a 16-bit format: bytes of one buffer (1/16 s rounded up to 32
  // frames) and the duration of one byte in 100-ns units with 4 fraction bits.
  static uint32_t BufferBytes(int sampleRate, int channels);
  static uint32_t TicksPerByte(int sampleRate, int channels);

  // IVelmoraDestMedia / IVelmoraAudioRenderer
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  uint32_t GetSpeakersMask() override { return 0; }

  // IVelmoraMediaTypeCorrector: a 16-bit type of the offered rate and channels, with the
  // queue opened for it; null for a type that is not PCM, equals the current one, or
  // cannot be opened.
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* offered) override;

  // IVelmoraPlayStateControl
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;

  // IVelmoraVolume (percent)
  int SetVolume(int percent) override;
  int GetVolume() override;

  // IVelmoraSegmentTime
  int64_t GetSegmentTime() override;

  // IVelmoraModule
  const char* GetModuleName() override { return "AudioRenderer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleAudioRenderer; }

  // For tests: buffers handed back and not yet reused, bytes waiting in the stage, and
  // bytes enqueued and not yet handed back.
  int FreeBuffers();
  uint32_t StagedBytes();
  uint32_t QueuedBytes();

 private:
  // Opens the queue for desc (16-bit); kMediaOK or kMediaFailed (no queue then).
  int Init(const SVelmoraPCMAudio& desc);
  void CloseQueue();
  static void OnBufferDone(void* self, SAudioQueueBuffer* buffer);
  static bool Playable(const SVelmoraPCMAudio& d);
  static SVelmoraPCMAudio As16Bit(const SVelmoraPCMAudio& d);
  void Wait();
  // The oldest buffer handed back, taken off the free list; null when none is free.
  SAudioQueueBuffer* TakeFreeBuffer();
  // Copies the staged bytes into buffer and enqueues it (the stage is empty afterwards).
  void EnqueueStage(SAudioQueueBuffer* buffer);
  // Enqueues the staged bytes in a buffer of their own when playing and the queue holds
  // less than the low-water mark. Object mutex held.
  void EnqueueStageIfLow();
  // The renderer's thread: waits for a low-water signal from the queue's callback.
  void Watch();
  void StartWatching();
  void StopWatching();

  PFNOpenAudioOutputQueue m_open;
  TSleep m_sleep;

  // Object mutex.
  std::unique_ptr<IAudioOutputQueue> m_queue;
  VVelmoraAudioType m_type;
  EPlayState m_state = ePlayStateStopped;
  std::vector<uint8_t> m_staging;
  int64_t m_lastStamp = velmora::kMediaNoTime;
  uint32_t m_ticksPerByte = 0;
  int m_volume = 100;
  uint32_t m_bufferSize = 0;
  uint32_t m_staged = 0;

  // Free-list lock (a leaf: taken last, nothing called while held).
  std::mutex m_freeLock;
  SAudioQueueBuffer* m_buffers[kBuffers] = {};
  std::vector<int> m_free;
  uint32_t m_queuedBytes = 0;
  uint32_t m_lowWater = 0;  // bytes
  bool m_low = false;       // the queue went below the mark since the thread last looked
  bool m_quit = false;
  std::condition_variable m_wake;

  std::thread m_watcher;  // started under the object mutex, joined by the destructor
};
