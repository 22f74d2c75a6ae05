// CAVIParserStream: one stream of an AVI file as the pull-parser manager reads it
// (IVelmoraSimpleParserStream, 507). Each ProcessSample reads the stream's next frame from
// the shared reader (CAVIContent) straight into a buffer of the frame allocator stage put
// in front of the destination, and sends it with its time and flags.
//
// Times: frame k is at k x denominator x 10^7 / numerator (100-ns units, the reader's
// reduced frame rate, truncated). Consecutive samples add the frame duration to the time
// before, carrying the part of it below 100 ns, so every time equals that of its frame
// number; every 500 samples, and after every seek, the time is computed from the frame
// number again.
//
// Empty chunks are not sent. In a video stream an empty frame still takes its slot (the
// picture before stays on); in other streams it takes no time, as the common demuxers
// read such files (the frames after it are timed by the frames with data since the last
// seek).
//
// Flags: the frame's key flag (0x4); the first sample after a seek also carries 0x2 and
// 0x4 (the seek lands on a seek point).
//
// Seeking: SetSamplePosition(frame) moves to the nearest seek point at or before the
// frame; SetTimePosition(time, mode) converts the time to a frame first and searches
// for a seek point forward (mode > 0), backward (mode < 0) or takes the frame itself
// (mode 0) before that. SkipTo(time), for video streams only, jumps ahead to the last seek
// point at or before the playback position when the stream has fallen behind it; it
// never moves backward. Positions outside the stream answer -5 and change nothing.
//
// Results of ProcessSample: -1 without destination; the reader's result when the frame
// cannot be had (-4 after the last frame); the source's network code (-71 .. -60) when
// the source gave up while the frame's bytes were read, else -4 when they cannot all be
// read (nothing stale is sent); the allocator's result when it gives no buffer; else
// SendSample's result.
//
// Locking: one recursive lock per stream, held by every operation except around
// SendSample, which runs with a reference to the allocator and the buffer, and the time,
// sample and byte positions, which read the next frame's number without it (a read under
// the lock may wait for the network). The reader has a lock of its own for its tables,
// which it does not hold while it reads a frame's bytes. Threads: the stream's reader
// thread (ProcessSample, SkipTo) and any other thread (seeks, queries).
#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/AVIParser/AVIContent.h"

namespace velmora {
// Samples between two recomputations of the time from the frame number.
inline constexpr int kAVITimeResync = 500;
// The largest frame a stream sends (bytes); a larger one fails the read.
inline constexpr int kAVIMaxSampleBytes = 1 << 28;
// Empty frames passed over in one ProcessSample before it returns without a sample.
inline constexpr int kAVIMaxEmptyRun = 1000;
inline constexpr int kAVINotSupported = -2;
inline constexpr int kAVIPositionOutside = -5;  // a seek outside the stream
}  // namespace velmora

class CAVIParserStream
    : public CImplements5<IVelmoraSimpleParserStream, CVIDTemplate<GID_IVelmoraSimpleParserStream>,
                          IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraStreamSampleSeek,
                          CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>,
                          CVelmoraObject> {
 public:
  CAVIParserStream(CAVIContent* reader, int index);

  // ---- type side ----
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType*) override { return velmora::kAVINotSupported; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  // A new allocator stage in front of dest (kept on 0 or more; its answer); null: none, 0.
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  int ProcessSample() override;

  // ---- seeks (frames are the stream's own) ----
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int64_t GetSampleDuration() override;
  int SetSamplePosition(int64_t frame) override;
  int64_t GetSamplePosition() override;
  int SkipTo(int64_t time) override;

  // ---- the parser's side ----
  // SetTimePosition that also tells the time of the seek point landed on (*landed; -1
  // when the time lies outside the stream).
  int SeekTime(int64_t time, int mode, int64_t* landed);
  bool IsVideo() const { return m_video; }
  int64_t FrameToTime(int64_t frame) const;
  int64_t TimeToFrame(int64_t time) const;

 private:
  int SetSamplePositionLocked(int64_t frame);

  const Var<CAVIContent> m_reader;
  const int m_index;
  const VVelmoraMediaType m_type;
  const bool m_video;
  const int64_t m_frameCount;
  uint32_t m_rateNum = 0, m_rateDen = 1;
  int64_t m_frameDuration = 0;  // whole 100-ns units of one frame
  uint32_t m_durationRest = 0;   // and the rest, in units of 1/numerator

  VVelmoraDestMediaAllocator m_allocator;
  // The next frame: changed under the lock, read by the position queries without it.
  std::atomic<int64_t> m_next{0};
  uint32_t m_pendingFlags = 0;
  int64_t m_lastTime = -1;  // -1: the next time comes from the frame number
  int m_sinceResync = 0;
  int64_t m_emptyFrames = 0;  // empty frames of a non-video stream passed since the last seek
  uint64_t m_fraction = 0;  // the time's part below 100 ns, in units of 1/numerator
};
