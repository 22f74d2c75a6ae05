// C3GPSplitterStream: one output stream of the MP4/3GP splitter (IVelmoraSimpleSplitterStream,
// 508, with 504 and 300). It holds the track's media type and the destination the next
// stage connects; the splitter sends each sample of the track through it.
//
// Type side: GetDestMediaType is the track's type; GetDestSupportedMediaTypes a new array
// holding it (empty without one); SetDestMediaType answers 0 when the toolbox finds the
// offered type equal to its own, else -1 (the stored type never changes).
// SetDestMedia(dest) keeps dest (one reference); null lets go of the destination (the
// managers disconnect so) and answers -1, as a null destination always has.
//
// Forwarding: SendSample, NewSegment and EndOfStream go to the destination's operations of
// the same names and return their result; without a destination SendSample and
// EndOfStream answer 0 and NewSegment -24 (the splitter drops such a stream).
//
// Counting (IVelmoraStreamSampleSeek): GetSampleDuration is the track's number of
// samples from its sample tables (video: its frames), -1 before the splitter set it;
// positions are not kept (-1) and not set here (-1).
//
// Locking: one lock guards the type, the count and the destination; it is let go before the
// destination is called, so a destination that blocks or calls back stalls no one else.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"

class C3GPSplitterStream
    : public CImplements2<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>, CVelmoraObject> {
 public:
  C3GPSplitterStream() = default;

  // The track's type and a value kept with it (nothing reads the value).
  void SetSupportedMediaType(IVelmoraMediaType* type, int value);

  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  // The track's sample count (the splitter's side) and its answers.
  void SetSampleCount(int64_t count);
  int64_t GetSampleDuration() override;
  int SetSamplePosition(int64_t sample) override;
  int64_t GetSamplePosition() override { return -1; }

  int SendSample(void* data, int size, int64_t time, uint32_t flags);
  int NewSegment();
  int EndOfStream();

 private:
  VVelmoraDestMedia Dest();

  VVelmoraMediaType m_type;
  VVelmoraDestMedia m_dest;
  int m_value = 0;
  int64_t m_samples = -1;
};
