// StreamSink: the sink of one RTSP subsession. It asks its RTP source for one frame at a
// time into a buffer of its own, turns the presentation time into engine time (seconds
// x 10^7 + microseconds x 10) and hands the frame to the X muxer under its stream number.
//
// - The first frame, and the first frame after Discontinuity(), carry kSampleDiscontinuity;
//   so does the first frame that arrives while the environment's loss flag is set (the
//   frame right behind the gap).
// - While the muxer answers kXMuxerFull, frames wait in a queue of at most kMaxDelayed
//   frames, in arrival order; a frame that arrives while frames wait goes behind them.
//   Past the bound the oldest frame is dropped (counted in droppedFrames()) and the next
//   one carries kSampleDiscontinuity. The owner offers the queue again with
//   SendDelayedSample at its next step.
// - Any other error of the muxer drops that frame.
// - With startCodes, every frame goes out behind 00 00 00 01 (H.264 NAL units arrive
//   without a start code; the stream's "H264" type wants them).
//
// A Medium of the RTP layer: created with createNew, ended with Medium::close; the muxer
// is borrowed (the owner keeps it alive). Runs inside the scheduler's steps on the
// owner's thread; no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Engine/API/IVelmoraMediaXMuxer.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/FramedSource.h"

class StreamSink : public MediaSink {
 public:
  // Above what one scheduler step can bring (at most 32 RTP packets, a few frames each
  // for aggregation packets) while the muxer is full.
  static constexpr int kMaxDelayed = 64;
  // SendDelayedSample's answer when nothing waits.
  static constexpr int kNothingDelayed = 1;

  static StreamSink* createNew(UsageEnvironment& env, IVelmoraMediaXMuxer* muxer, IVelmoraMediaType* type,
                               uint32_t streamNumber, unsigned bufferSize, bool startCodes = false);

  // kNothingDelayed when no frame waits; otherwise offers the waiting frames in order:
  // 0 when all went out, kXMuxerFull when the muxer filled up again (the rest waits),
  // another muxer error for a frame it refused (that frame is dropped).
  int SendDelayedSample();
  void Discontinuity() { fDiscontinuity = true; }
  // The environment's loss flag was set during a scheduler step and is cleared now: the
  // next frame is marked, unless a frame of this sink that arrived while the flag stood
  // was marked already.
  void EnvironmentDiscontinuity() {
    if (!fSawEnvironmentFlag) fDiscontinuity = true;
    fSawEnvironmentFlag = false;
  }

  IVelmoraMediaType* mediaType() const { return fType.get(); }
  void setMediaType(IVelmoraMediaType* type) { fType = type; }
  uint32_t streamNumber() const { return fStream; }
  int delayedFrames() const { return int(fDelayed.size()); }
  unsigned droppedFrames() const { return fDropped; }

  static int64_t EngineTime(const struct timeval& presentationTime);

 protected:
  StreamSink(UsageEnvironment& env, IVelmoraMediaXMuxer* muxer, IVelmoraMediaType* type, uint32_t streamNumber,
             unsigned bufferSize, bool startCodes);
  ~StreamSink() override;
  bool continuePlaying() override;

 private:
  struct SDelayed {
    std::vector<uint8_t> bytes;
    int64_t time = 0;
    bool discontinuity = false;
  };

  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize, struct timeval presentationTime);
  void Delay(const uint8_t* bytes, unsigned size, int64_t time, bool discontinuity);

  IVelmoraMediaXMuxer* fMuxer;
  VVelmoraMediaType fType;
  uint32_t fStream;
  std::deque<SDelayed> fDelayed;
  bool fDiscontinuity = true;
  bool fSawEnvironmentFlag = false;  // a frame was marked for the flag that stands
  std::vector<uint8_t> fBuffer;  // the frame behind fPrefix bytes of start code
  unsigned fPrefix;
  unsigned fDropped = 0;
};
