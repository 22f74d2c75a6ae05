// What the X-container splitter offers beyond the push-splitter contract
// (Engine/API/IVelmoraSplitter.h), for the live side that feeds it: the xttp client opens
// segments and reaches the index through IVelmoraMediaXSplitter (223), the streaming
// manager sizes its buffer from ISimpleSplitterStreamingInfo (628), and the source stage
// reads the reception counters (230, 232). Also the destination facet a producer may pass
// samples with their byte position through (1096; no destination of this system answers
// it today).
//
// Results: 0 or more success; negative as each operation says. Times in 100-ns units.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaXSeeking.h"
#include "Engine/API/IVelmoraSplitter.h"

typedef Var<IVelmoraMediaXSeeking, CVIDTemplate<GID_IVelmoraMediaXSeeking>> VVelmoraMediaXSeeking;

namespace velmora {
// GetStreamingQuality: the record is meaningful (both counters grew).
inline constexpr int kStreamingQualityValid = 0;
// GetStreamingQuality: no figure yet (no INFO in this segment, or nothing grew).
inline constexpr int kStreamingQualityNone = 1;
// GetStreamingQualityInfo before the first INFO of the segment.
inline constexpr int kStreamingQualityNoInfo = -11;
}  // namespace velmora

// Reception counters of a live X stream, twelve signed 64-bit values. A, B and C are the
// sender's running totals from INFO chunks (A0.. the first of the segment); the receiver
// counts payload bytes, video packets and other packets since that first INFO.
struct SMediaStreamingQuality {
  int64_t senderA;          // A - A0 at the latest INFO
  int64_t senderB;          // B - B0
  int64_t senderC;          // C - C0
  int64_t bytes;            // payload bytes received since the first INFO, at the latest
  int64_t videoPackets;     // video packets likewise
  int64_t otherPackets;     // other packets likewise
  int64_t senderAGrowth;    // the same six quantities between the latest two INFO chunks
  int64_t senderBGrowth;
  int64_t senderCGrowth;
  int64_t bytesGrowth;
  int64_t videoPacketsGrowth;
  int64_t otherPacketsGrowth;
};
static_assert(sizeof(SMediaStreamingQuality) == 96);

// The sender's latest totals A, B, C.
struct SMediaStreamingQualityCounter {
  int64_t a;
  int64_t b;
  int64_t c;
};

// GetStreamingQuality fills the record (zeros before the first INFO of the segment):
// kStreamingQualityValid when A grew between the latest two INFO chunks and since the
// first, else kStreamingQualityNone. A null pointer only gives the result.
class IVelmoraMediaStreamingQuality : public CInherits0 {
 public:
  virtual int GetStreamingQuality(SMediaStreamingQuality* quality) = 0;
};

// GetStreamingQualityInfo: the latest A, B, C and 0; kStreamingQualityNoInfo before the
// first INFO of the segment (the record is then untouched). A null pointer only gives the
// result.
class IVelmoraMediaStreamingQualityEx
    : public CInherits1<IVelmoraMediaStreamingQuality, CVIDTemplate<GID_IVelmoraMediaStreamingQuality>> {
 public:
  virtual int GetStreamingQualityInfo(SMediaStreamingQualityCounter* counter) = 0;
};

// The X splitter's live side. SkipTo does nothing (0). GetSeeking: the splitter's index
// object. GetTimePosition: the highest sample time delivered, or the point a seek set
// (kMediaNoTime before any). NewSegment(skip): every stream flags its next sample as a
// discontinuity and calls its destination's NewSegment first; counters and times start
// afresh; with skip, packets are dropped (and their bytes counted) until a SEGMENTSEEK
// chunk arrives, whose time the following packets are shifted to.
class IVelmoraMediaXSplitter : public CInherits1<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>> {
 public:
  virtual VVelmoraMediaXSeeking GetSeeking() = 0;
  virtual int64_t GetTimePosition() = 0;
  virtual void NewSegment(bool skip) = 0;
};
typedef Var<IVelmoraMediaXSplitter, CVIDTemplate<GID_IVelmoraMediaXSplitter>> VVelmoraMediaXSplitter;

// Bit rate of the content in bits per second (0 when unknown) and the padding packet size.
class ISimpleSplitterStreamingInfo : public CInherits0 {
 public:
  virtual int GetPaddingPacketSize() = 0;
  virtual int GetStreamingBitrate() = 0;
};
typedef Var<ISimpleSplitterStreamingInfo, CVIDTemplate<GID_ISimpleSplitterStreamingInfo>>
    VSimpleSplitterStreamingInfo;

// A sample with the byte position of its payload in the source (-1 when unknown).
struct SDestMediaSampleEx {
  int32_t kind = -1;  // always -1: this layout
  void* data = nullptr;
  int32_t size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  int64_t bytePosition = -1;
};

// A destination that takes samples with their byte position; size is sizeof the record.
// Results as IVelmoraDestMedia::SendSample.
class IVelmoraDestMediaEx : public CInherits0 {
 public:
  virtual int SendSampleEx(const SDestMediaSampleEx* sample, int size) = 0;
};
typedef Var<IVelmoraDestMediaEx, CVIDTemplate<GID_IVelmoraDestMediaEx>> VVelmoraDestMediaEx;
