// IAudioOutputQueue: a platform sound output as a queue of buffers, the model the audio
// renderer (CAudioRenderer) is written against. The owner allocates its buffers from the
// queue, fills one, enqueues it, and gets it back through the output callback once its
// last byte has been played (or when Stop drops it). Samples are signed 16-bit,
// interleaved, in the machine's byte order.
//
// Ownership: buffers belong to the queue and go with it. Destroying the queue disposes of
// it at once: nothing more is played and no callback runs after the destructor returns
// (queued buffers are not returned).
//
// Threads: every operation from any thread, one at a time (the owner serialises them).
// The callback runs on the queue's own thread, or on the caller's thread inside Stop;
// it must not call back into the queue, and it must not wait for a lock that an owner
// holds while calling Start, Enqueue or the destructor (those may wait for a callback in
// progress).
#pragma once

#include <cstdint>
#include <memory>

struct SAudioQueueFormat {
  int sampleRate = 0;
  int channels = 0;  // bytes per frame: 2 × channels
};

struct SAudioQueueBuffer {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;  // bytes
  uint32_t size = 0;      // bytes to play, set by the owner before Enqueue
};

typedef void (*PFNAudioQueueOutput)(void* user, SAudioQueueBuffer* buffer);

class IAudioOutputQueue {
 public:
  static constexpr int kOK = 0;
  static constexpr int kFailed = -1;

  virtual ~IAudioOutputQueue() = default;

  // A new buffer of bytes capacity; null when refused.
  virtual SAudioQueueBuffer* AllocateBuffer(uint32_t bytes) = 0;
  // Appends a buffer of this queue (with 0 < size <= capacity) to what is played.
  virtual int Enqueue(SAudioQueueBuffer* buffer) = 0;
  // Plays (again), pauses (keeping the queued buffers), and stops at once: the queued
  // buffers are dropped and come back through the callback before Stop returns.
  virtual int Start() = 0;
  virtual int Pause() = 0;
  virtual int Stop() = 0;
  // Software gain, 0.0 to 1.0 (1.0 plays the samples unchanged; the start value).
  virtual int SetVolume(float gain) = 0;
};

// Opens a queue for format that calls output(user, buffer); null when refused.
typedef std::unique_ptr<IAudioOutputQueue> (*PFNOpenAudioOutputQueue)(const SAudioQueueFormat& format,
                                                                     PFNAudioQueueOutput output, void* user);
