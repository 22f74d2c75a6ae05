// CVelmoraXSplitterStream: one elementary stream of an X container (IVelmoraSimpleSplitterStream,
// 508), made by CVelmoraXSplitter for every STREAMTYPE chunk of the header phase. It offers
// exactly the media type of its STREAMTYPE and sends the packets the splitter hands it to
// the destination the manager connected.
//
// Sending (Send, the splitter's reader only): without a destination the sample is dropped
// (0). The first sample after creation or NewSegment is preceded by the destination's
// NewSegment and carries the discontinuity flag 0x2; the flag stays pending until a sample
// is accepted, so a sample the destination refuses (-20) and that comes again still has
// it. With a packet header the sample is header + payload: written into a buffer the
// destination lends (IVelmoraDestMediaDirect; -1 when it refuses one), else assembled in
// the stream's own buffer, which is reused. Without a packet header the payload goes as it
// is (a pointer into the source's buffer), through IVelmoraDestMediaEx with its byte
// position when the destination answers that facet. The result is the destination's.
//
// Locking: the stream's own mutex guards the destination and the segment marks; no
// destination call runs under it. Send and the assembly buffer belong to the splitter's
// reader (the splitter serialises its reads).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraXSplitterStream
    : public CImplements1<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          CVelmoraObject> {
 public:
  // type: the stream's media type (kept); header: its packet header (copied).
  CVelmoraXSplitterStream(uint32_t number, IVelmoraMediaType* type, bool video, const uint8_t* header,
                          int headerSize);
  ~CVelmoraXSplitterStream() override;

  // IVelmoraSimpleMediaStream
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  // IVelmoraDestMediaUser
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  // Hands a new type to the destination (0 without one); the stream's own type stays.
  int SetMediaType(IVelmoraMediaType* type);
  // One sample (see above); bytePosition -1 when unknown.
  int Send(const uint8_t* data, int size, int64_t time, uint32_t flags, int64_t bytePosition);
  // The next sample starts a new segment.
  void NewSegment();
  bool IsVideo();
  // Whether the destination takes byte positions (then the caller works them out).
  bool WantsBytePosition();
  uint32_t Number() const { return m_number; }

 private:
  const uint32_t m_number;
  const VVelmoraMediaType m_type;
  const bool m_video;
  const std::vector<uint8_t> m_header;
  std::vector<uint8_t> m_assembly;  // header + payload when the destination lends nothing
  VVelmoraDestMedia m_dest;
  VVelmoraDestMediaDirect m_direct;
  VVelmoraDestMediaEx m_extended;
  bool m_segmentDue = true;        // call the destination's NewSegment before the next sample
  bool m_discontinuityDue = true;  // flag the next accepted sample 0x2
  unsigned int m_segments = 0;     // NewSegment calls so far
};
