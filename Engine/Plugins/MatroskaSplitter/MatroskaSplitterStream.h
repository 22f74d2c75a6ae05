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
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/Common/VelmoraImplements.h"

// Counts a file's frames per track for its streams: once, on the first question, by a
// pass of a second parser over the block headers (Matroska keeps no count). The splitter
// detaches it when it closes the file or goes; a detached counter answers -1 unless it
// had counted already. Its lock is taken before the splitter's, never after.
class CMatroskaSplitter;
class CMkvFrameCounter {
 public:
  explicit CMkvFrameCounter(CMatroskaSplitter* owner) : m_owner(owner) {}
  // Frames of track index track, or -1.
  int64_t Count(unsigned int track);
  void Detach();

 private:
  std::mutex m_lock;
  CMatroskaSplitter* m_owner;  // null once detached
  bool m_counted = false;
  std::vector<int64_t> m_counts;
};

class CMatroskaSplitterStream
    : public CImplements2<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>, CVelmoraObject> {
 public:
  explicit CMatroskaSplitterStream(IVelmoraMediaType* type,
                                   std::shared_ptr<CMkvFrameCounter> counter = nullptr, unsigned int track = 0);

  // IVelmoraStreamSampleSeek: the track's frame count (-1 when unknown); positions are
  // neither kept (-1) nor set (-1).
  int64_t GetSampleDuration() override { return m_counter ? m_counter->Count(m_track) : -1; }
  int SetSamplePosition(int64_t) override { return velmora::kSourceFailed; }
  int64_t GetSamplePosition() override { return -1; }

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
  const std::shared_ptr<CMkvFrameCounter> m_counter;
  const unsigned int m_track;
};
