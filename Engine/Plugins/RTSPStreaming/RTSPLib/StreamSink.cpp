/*
 * Moves frames one at a time from an RTP source to a muxer, holding them back while the muxer is
 * full. continuePlaying asks the source for a frame, the static callback leads to
 * afterGettingFrame1, and that muxes or queues the frame before asking for the next. The owner
 * drains the queue from outside with SendDelayedSample. The discontinuity mark travels with the
 * frame it belongs to, whether that frame is sent at once or queued.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPLib/StreamSink.h"

using namespace velmora;

StreamSink* StreamSink::createNew(UsageEnvironment& env, IVelmoraMediaXMuxer* muxer, IVelmoraMediaType* type,
                                  uint32_t streamNumber, unsigned bufferSize, bool startCodes) {
  return new StreamSink(env, muxer, type, streamNumber, bufferSize, startCodes);
}

StreamSink::StreamSink(UsageEnvironment& env, IVelmoraMediaXMuxer* muxer, IVelmoraMediaType* type,
                       uint32_t streamNumber, unsigned bufferSize, bool startCodes)
    : MediaSink(env),
      fMuxer(muxer),
      fType(type),
      fStream(streamNumber),
      fBuffer(size_t(bufferSize ? bufferSize : 1) + (startCodes ? 4 : 0)),
      fPrefix(startCodes ? 4 : 0) {
  // The vector starts zeroed, so this byte completes the start code. Frames are read in behind it,
  // so it is written only once.
  if (startCodes) fBuffer[3] = 1;  // 00 00 00 01
}

StreamSink::~StreamSink() = default;

// For example 2 s and 500 us give 20000000 + 5000 = 20005000. The casts keep the products in 64
// bits.
int64_t StreamSink::EngineTime(const struct timeval& t) {
  return int64_t(t.tv_sec) * 10000000 + int64_t(t.tv_usec) * 10;
}

bool StreamSink::continuePlaying() {
  if (!fSource) return false;
  // The source is offered only the room behind the prefix: a bufferSize of 1000 with start codes
  // makes 1004 bytes, of which it may fill 1000.
  fSource->getNextFrame(fBuffer.data() + fPrefix, unsigned(fBuffer.size()) - fPrefix, afterGettingFrame, this,
                        onSourceClosure, this);
  return true;
}

void StreamSink::afterGettingFrame(void* clientData, unsigned frameSize, unsigned, struct timeval presentationTime,
                                   unsigned) {
  static_cast<StreamSink*>(clientData)->afterGettingFrame1(frameSize, presentationTime);
}

void StreamSink::afterGettingFrame1(unsigned frameSize, struct timeval presentationTime) {
  if (frameSize > fBuffer.size() - fPrefix) frameSize = unsigned(fBuffer.size()) - fPrefix;
  frameSize += fPrefix;  // the start code in front, when asked for
  const int64_t time = EngineTime(presentationTime);
  // Marks one frame per raised flag; later frames pass unmarked until EnvironmentDiscontinuity
  // resets fSawEnvironmentFlag.
  if (envir().discontinuity() && !fSawEnvironmentFlag) {
    fDiscontinuity = true;
    fSawEnvironmentFlag = true;
  }
  if (!fDelayed.empty()) {
    // Frames wait: this one goes behind them so that the order stays.
    Delay(fBuffer.data(), frameSize, time, fDiscontinuity);
    fDiscontinuity = false;
  } else {
    const int r = fMuxer ? fMuxer->MuxSample(fStream, fBuffer.data(), int(frameSize), time,
                                             fDiscontinuity ? kSampleDiscontinuity : 0)
                         : kXMuxerFailed;
    // The frame must be copied, because continuePlaying below lets the source overwrite fBuffer.
    if (r == kXMuxerFull) Delay(fBuffer.data(), frameSize, time, fDiscontinuity);
    fDiscontinuity = false;
  }
  continuePlaying();
}

void StreamSink::Delay(const uint8_t* bytes, unsigned size, int64_t time, bool discontinuity) {
  // At 64 waiting frames the oldest goes and the new one makes 64 again. The gap now lies before
  // the new front, so that frame takes the mark.
  if (int(fDelayed.size()) >= kMaxDelayed) {
    fDelayed.pop_front();
    ++fDropped;
    if (!fDelayed.empty()) fDelayed.front().discontinuity = true;
    else discontinuity = true;
  }
  SDelayed d;
  d.bytes.assign(bytes, bytes + size);
  d.time = time;
  d.discontinuity = discontinuity;
  fDelayed.push_back(std::move(d));
}

int StreamSink::SendDelayedSample() {
  if (fDelayed.empty()) return kNothingDelayed;
  while (!fDelayed.empty()) {
    SDelayed& d = fDelayed.front();
    const int r = fMuxer ? fMuxer->MuxSample(fStream, d.bytes.data(), int(d.bytes.size()), d.time,
                                             d.discontinuity ? kSampleDiscontinuity : 0)
                         : kXMuxerFailed;
    // Returning before the pop keeps the frame in front for the next call. Any other answer
    // removes it first, so a refused frame is not offered twice.
    if (r == kXMuxerFull) return r;
    fDelayed.pop_front();
    if (r != kXMuxerOK) return r;
  }
  return kXMuxerOK;
}
