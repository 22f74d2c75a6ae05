// CVelmoraXSplitter: the push splitter of the X container (module "VelmoraXSplitter",
// IVelmoraSimpleSplitter 505 at index 0, merit 8000). Files, zip members and HTTP
// resources reach it through the splitter manager and the push-splitter manager; live
// xttp streams through a streaming buffer. The format is in Engine/Media/XContainer.
//
// SetSourceStream(source) reads the whole header phase: HEADER first (its flags), then
// one CVelmoraXSplitterStream per STREAMTYPE/STREAMTYPE2 (its 72-byte type image read
// field by field into a record and made a type object), a SUPERINDEX into the index
// object (when the source knows absolute positions), up to and including SEGMENTSTART.
// The streaming bitrate is the sum of the streams' bitrates, 0 when any is unknown.
// Results: 0; -1 no in-place reading facet (IVelmoraSourceStreamParsing), a first chunk
// other than HEADER, malformed data, more than kXSplitterMaxStreams streams; -28 the
// header phase is not all buffered; -4 the source ends inside it. A failure leaves
// nothing attached (the manager puts the source back and tries the next splitter). A
// null source detaches (0).
//
// ProcessSample(out) consumes one unit (a chunk, or a bit-packed packet under HEADER flag
// 0x02) and acts on it: a packet goes to its stream (unknown stream numbers are dropped)
// at its time (below); INDEX is loaded into the index; OVERFLOW sets the time offset;
// INFO updates the reception counters; a data-phase STREAMTYPE hands its type to that
// stream's destination; SEGMENTSEEK ends the skip mode and answers 30; SEGMENTEND 31.
// *out (when given) gets the stream that received a sample or a type (null for an
// unknown stream). Results: the destination's (0 or more) for a sample, 0 for other
// units, 30, 31; -1 malformed or nothing attached; -4 end of the source or of the
// content's duration; -28 not enough data; the source's network code (-71 .. -60) when it
// gave up. A negative result consumes nothing: a sample
// the destination refuses (-20) is read and sent again by the next call.
//
// Sample times (100 ns): a packet without time (flag 0x1) goes at 0. Otherwise t = packet
// time + OVERFLOW offset; after NewSegment(true) and a SEGMENTSEEK at s, the first packet
// fixes the shift s - t, so output continues from the seek point. The time position is the
// highest time delivered; once it passes the duration (the index object's hint, else the
// SUPERINDEX duration) ProcessSample answers -4. A bit-packed packet with an absolute time
// becomes the reference of later delta times (cleared by NewSegment).
//
// Seeking a file (SetTimePosition): the index's two-round lookup positions the source at
// the seek point (loading a missing INDEX chunk on the way) and starts a new segment; the
// time position is the seek point's time. Results 0, 1 (left at an INDEX chunk the index
// would not take), negative with the source's position unchanged.
//
// Locking: two recursive mutexes. m_readMutex serialises everything that moves the reader
// (SetSourceStream, ProcessSample, SetTimePosition); m_mutex guards the state and is let
// go while ProcessSample takes the next unit (a streaming buffer blocks there until its
// bytes arrive) and while a stream sends to its destination, so NewSegment, GetComments,
// the counters and the positions answer from any thread meanwhile (a new segment begun
// while a delta-timed unit was taken leaves that unit without time). Order: read mutex,
// then m_mutex; no destination call runs under m_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/XContainer/XChunkReader.h"
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitterStream.h"

namespace velmora {
inline constexpr int kXSplitterMerit = 8000;
// More STREAMTYPE chunks than this in a header phase is not a file this player plays.
inline constexpr int kXSplitterMaxStreams = 1024;
}  // namespace velmora

class CVelmoraXSplitter
    : public CImplements9<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>,
                          IVelmoraMediaStreamingQualityEx, CVIDTemplate<GID_IVelmoraMediaStreamingQualityEx>,
                          IVelmoraMediaXSplitter, CVIDTemplate<GID_IVelmoraMediaXSplitter>,
                          ISimpleSplitterStreamingInfo, CVIDTemplate<GID_ISimpleSplitterStreamingInfo>,
                          IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraFastStreamInfo,
                          CVIDTemplate<GID_IVelmoraFastStreamInfo>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  CVelmoraXSplitter();
  ~CVelmoraXSplitter() override;

  // IVelmoraSimpleSplitter
  int SetSourceStream(IVelmoraSourceStream* source) override;
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override;
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override;

  // IVelmoraMediaStreamingQualityEx
  int GetStreamingQuality(SMediaStreamingQuality* quality) override;
  int GetStreamingQualityInfo(SMediaStreamingQualityCounter* counter) override;

  // IVelmoraMediaXSplitter (GetTimePosition also serves IVelmoraStreamTimeSeek)
  int SkipTo(int64_t time) override;
  VVelmoraMediaXSeeking GetSeeking() override;
  int64_t GetTimePosition() override;
  void NewSegment(bool skip) override;

  // ISimpleSplitterStreamingInfo
  int GetPaddingPacketSize() override { return 0; }
  int GetStreamingBitrate() override;

  // IVelmoraStreamTimeSeek
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;

  // IVelmoraFastStreamInfo
  bool IsFastStreamMode() override;

  // IVelmoraComments: the header flags in words and the bytes skipped; none when detached.
  VUString GetComments() override;

  const char* GetModuleName() override { return "VelmoraXSplitter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleSplitter; }
  int GetModuleMerit() override { return velmora::kXSplitterMerit; }

 private:
  using VStream = Var<CVelmoraXSplitterStream>;
  using VPositioner = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>;

  // The reception counters; all of them start afresh with each segment.
  struct SQuality {
    bool haveFirst = false;  // an INFO arrived in this segment
    SXInfo first;            // A0, B0, C0
    SXInfo latest;           // A, B, C
    int64_t bytes = 0, video = 0, other = 0;  // received since the first INFO
    int64_t atLatest[6] = {};                 // the six quantities at the latest INFO
    int64_t growth[6] = {};                   // and between the latest two
  };

  // Under both mutexes.
  void DetachLocked();
  int ReadHeaderPhaseLocked(IVelmoraSourceStreamParsing* source);
  // Under m_mutex: the segment state back to its start (skip mode as given).
  void ResetSegmentLocked(bool skip);
  // Under m_mutex: the output time of a packet; advances the time position.
  int64_t SampleTimeLocked(const SXPacket& packet);
  // Under m_mutex: whether the time position has passed the content's duration.
  bool PastTheEndLocked();
  void CountInfoLocked(const SXInfo& info);
  VStream FindLocked(uint32_t number);
  // A type object from a STREAMTYPE (null when it cannot be expressed).
  static VVelmoraMediaType MakeType(const SXStreamType& t);
  // Packet units under the read mutex, m_mutex held at entry and exit.
  int DeliverLocked(const SXPacket& packet, int64_t unitPosition, VVelmoraSimpleSplitterStream* out);

  CCriticalSection m_readMutex;
  CXChunkReader m_reader;
  VPositioner m_positioner;
  bool m_attached = false;
  std::vector<VStream> m_streams;
  VVelmoraMediaXSeeking m_seeking;
  uint32_t m_headerFlags = 0;
  int m_bitrate = 0;
  int64_t m_timePosition;
  int64_t m_overflow = 0;
  int64_t m_startOffset;
  int64_t m_seekStart;
  bool m_skip = false;
  int64_t m_skippedBytes = 0;
  SQuality m_quality;
  unsigned int m_segments = 0;   // segments begun (NewSegment, seeks, attaching)
  bool m_clearReference = false;  // the delta-time reference goes at the next read
};
