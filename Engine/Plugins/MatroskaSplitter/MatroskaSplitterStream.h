// CMatroskaSplitterStream: one output stream of the Matroska splitter (IVelmoraSimpleSplitterStream
// 508, also 504 and 300): the track's media type and the destination its samples go to.
//
// The type is fixed when the splitter opens the file; SetDestMediaType agrees (0) only to
// a type equal to it (the media operations' comparison) and never replaces it. The
// splitter hands each frame to SendSample, which passes it to the destination (0 without
// one). Locking: the stream's own recursive lock guards the destination, and is not held
// while the destination is called. Any thread.
#pragma once

#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"

class CMatroskaSplitterStream
    : public CImplements1<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          CVelmoraObject> {
 public:
  explicit CMatroskaSplitterStream(IVelmoraMediaType* type);

  // IVelmoraSimpleMediaStream
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  // IVelmoraDestMediaUser: 0; null disconnects (the destination held is let go).
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  // The splitter's side: one sample to the destination; 0 without one.
  int SendSample(void* data, int size, int64_t time, uint32_t flags);

 private:
  VVelmoraMediaType m_type;
  VVelmoraDestMedia m_dest;
};
