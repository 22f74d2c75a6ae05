/*
 * Relays the splitter's frames from SendSample to the destination last set, and answers
 * frame-count questions through one counter that the streams of a file share. Detach cuts the
 * counter's way back to the splitter, so streams that outlive the open file never call into it.
 */
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitterStream.h"

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"

using namespace velmora;

CMatroskaSplitterStream::CMatroskaSplitterStream(IVelmoraMediaType* type, std::shared_ptr<CMkvFrameCounter> counter,
                                                 unsigned int track)
    : m_type(type), m_counter(std::move(counter)), m_track(track) {}

int64_t CMkvFrameCounter::Count(unsigned int track) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_counted && m_owner) {
    // Runs with m_lock held, so a Detach on another thread waits here and the owner cannot go away
    // in mid-pass.
    m_counts = m_owner->CountFrames();
    // Set even when the pass returned nothing: an empty result then answers -1 each time and the
    // pass is not repeated.
    m_counted = true;
  }
  return track < m_counts.size() ? m_counts[track] : -1;
}

void CMkvFrameCounter::Detach() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_owner = nullptr;
}

VVelmoraMediaType CMatroskaSplitterStream::GetDestMediaType() { return m_type; }

int CMatroskaSplitterStream::SetDestMediaType(IVelmoraMediaType* type) {
  VVelmoraMediaOps ops(VelmoraCreate);
  if (!ops || !type || !m_type) return kSourceFailed;
  return ops->CompareMediaTypes(type, m_type.get()) == 0 ? kSourceOK : kSourceFailed;
}

VSmartTArray<VVelmoraMediaType> CMatroskaSplitterStream::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> a;
  if (a && m_type) a->Add(m_type.Object());
  return a;
}

int CMatroskaSplitterStream::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;  // null disconnects: nothing more is sent to the old destination
  return kSourceOK;
}

int CMatroskaSplitterStream::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMedia dest;
  {
    CAutoLock lock(m_mutex);
    // The copy is called after the lock ends, even if SetDestMedia replaces m_dest meanwhile.
    dest = m_dest;
  }
  return dest ? dest->SendSample(data, size, time, flags) : kSourceOK;
}
