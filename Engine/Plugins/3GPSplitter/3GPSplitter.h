// C3GPSplitter: the push splitter of MP4, 3GP and QuickTime files (module "3GPSplitter",
// IVelmoraSimpleSplitter 505 at index 1, also IVelmoraStreamTimeSeek). The push-splitter
// manager hands it a seekable source, asks for its streams, connects them and calls
// ProcessSample from its reader thread, once per sample. The movie reader (Cmp4,
// 3GPP2Lib/) parses the file into tracks; this class turns tracks into streams with media
// types, picks the track that delivers next, and seeks.
//
// SetSourceStream(source): 0 when the file is recognised and parsed, else -1 (null, no
// byte positioning, a read failure, fewer than 1,024 bytes, an unrecognised start, no
// 'moov'), -58 for a fragmented movie (its samples lie in movie fragments, which are not
// read: no other splitter is tried), the source's network code (-71 .. -60) when an atom
// did not come because the source gave up; a refusal leaves no tracks and no streams. The first 1,024 bytes are probed
// (Cmp4::Probe), the position set back to 0 and the atoms parsed. Each track of a known
// kind gets one stream in file order, unless its media type cannot be built:
//   text   subtitles type, subtype the FourCC GUID of the entry's FourCC, samples 1,024;
//   audio  an 18-byte wave format followed by the extra bytes: none for "raw "/"NONE"
//          (which become "raw "), the AudioSpecificConfig for AAC ("MP4A"), the raw first
//          sample entry otherwise; subtype the FourCC GUID, or the format tag's when the
//          FourCC is 0;
//   video  a bitmap header from FourCC ("S263"/"X263" become "H263"), depth and size in a
//          video-information type; with an 'avcC' the type becomes MPEG-2 video info (the
//          library's block with that header in it, NAL length size in dwFlags); "SVQ3"
//          appends its raw entry to the format block.
//
// ProcessSample: the first call after opening sends NewSegment through every stream and
// drops (for the rest of the file) the streams without destination (-24). Then, among the
// tracks not ended, each with the time of its next sample (audio counted 0.5 s early),
// those within 1.5 s of the earliest compete and the one whose next sample lies first in
// the file is read (ties: the earlier stream) and sent with 0x4 on key samples, plus 0x2
// on the first sample after a seek. A track with no sample left is marked ended (0, no
// sample). When every track has ended each live stream gets the empty sample (null, 0,
// time 0, flags 0x11) and the result is -4, on this and every later call. A read that
// fails because the source failed with a network code (-71 .. -60: a server that
// stopped sending, say) ends every track the same way and answers that code, so the
// manager tells a source that gave up from a file that ended. The stream the sample went
// to is stored in *out when out is given.
//
// Times are presentation times of the track in 100-ns units, as the movie reader gives
// them (composition offsets and the first edit applied).
//
// SetTimePosition(time, mode): the video tracks first, in stream order, each to a key
// sample (mode 1: the first at or after the time; otherwise the last strictly before it,
// else the first after); the time becomes that sample's. A failure (no qualifying key
// sample; a track with at most one key sample cannot seek) is returned and the other
// tracks stay where they are; a sought time below 0 gives -1. Then every other track goes
// to its last sample before that time. GetTimePosition: the next sample's time of the
// first live video track, else of the first live audio track, else -1, as it stood after
// the last read, seek or opening. GetTimeDuration: the movie's duration, -1 without
// streams. GetBinDuration: the source's length (-1 without a source); byte positioning is
// not offered (SetBinPosition -1, GetBinPosition -1). Each stream tells its track's sample
// count (C3GPSplitterStream).
//
// Locking: one lock guards the movie, the tracks and the streams; it is held while a
// sample is chosen and read (a read may wait for the network) and let go while the sample
// is sent, so a seek from another thread waits for one read at most. The queries never
// take it: the duration and the position are kept in atomics after each change, the
// source under a lock of its own. A second lock serialises ProcessSample calls (the
// packet buffer is theirs).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4.h"
#include "Engine/Plugins/3GPSplitter/3GPSplitterStream.h"

namespace velmora {
inline constexpr int kMp4ProbeBytes = 1024;
inline constexpr int64_t kMp4AudioLead = 5000000;          // audio competes 0.5 s early
inline constexpr int64_t kMp4InterleaveWindow = 15000000;  // 1.5 s
inline constexpr int kMp4SubtitleSampleSize = 1024;
inline constexpr int kMp4StreamValue = 10;
}  // namespace velmora

class C3GPSplitter : public CImplements4<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>,
                                         IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>,
                                         IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>,
                                         IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  C3GPSplitter();
  ~C3GPSplitter() override;

  int SetSourceStream(IVelmoraSourceStream* source) override;
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override;
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override;

  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;

  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t) override { return velmora::kSourceFailed; }
  int64_t GetBinPosition() override { return -1; }

  const char* GetModuleName() override { return "3GPSplitter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleSplitter; }

  // A fresh movie reader, no streams, no new segment pending.
  int CleanContext();

 private:
  // One track with its stream; both cleared when the stream is dropped (it stays in the
  // list, inert).
  struct SPipe {
    Var<C3GPSplitterStream> stream;
    std::shared_ptr<Cmp4stream> track;
    bool discontinuity = false;  // the next sample follows a seek
    int64_t lastTime = INT64_MIN;  // of the sample sent last
    bool Live() const { return stream && track; }
  };

  void WrapMP4Streams();
  VVelmoraMediaType MakeMediaType(Cmp4stream& track, IVelmoraMediaOps* ops, IVelmoraDSTypeConstructor* types);
  // The live streams in the order their ends are sent (under the lock).
  std::vector<Var<C3GPSplitterStream>> StreamsInEndOrder() const;
  // Time of the track's next sample (100 ns), -1 past its last.
  static int64_t NextTime(const Cmp4stream& track);
  // SetTimePosition under the lock.
  int SeekLocked(int64_t time, int mode);
  // Stores what GetTimePosition answers (under the lock).
  void PublishPositionLocked();
  // Ends every track: each live stream gets the end marker (under the lock, let go
  // around the sends).
  void EndAllLocked();

  std::unique_ptr<Cmp4> m_movie;
  // The source of the open movie, under its own lock (GetBinDuration never waits for a read).
  CCriticalSection m_sourceLock;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_source;
  std::atomic<int64_t> m_duration{-1};
  std::atomic<int64_t> m_position{-1};
  std::vector<SPipe> m_pipes;
  bool m_newSegment = false;
  unsigned int m_generation = 0;  // counts CleanContext calls

  std::mutex m_reading;  // one ProcessSample at a time
  Cmp4packet m_packet;   // under m_reading
};
