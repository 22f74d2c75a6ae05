/*
 * Passes one track's samples and segment starts on to whatever destination is connected at that
 * moment. The splitter stores the type and sample count before it lists the stream. Later calls
 * copy the member they need under the lock and work on the copy.
 */
#include "Engine/Plugins/3GPSplitter/3GPSplitterStream.h"

using namespace velmora;

void C3GPSplitterStream::SetSupportedMediaType(IVelmoraMediaType* type, int value) {
  CAutoLock lock(m_mutex);
  m_type = type;
  m_value = value;
}

VVelmoraMediaType C3GPSplitterStream::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_type;
}

// Compares against a copy of the stored type, so the lock is free during the comparison; a null
// offer or a missing own type fails.
int C3GPSplitterStream::SetDestMediaType(IVelmoraMediaType* type) {
  const VVelmoraMediaType own = GetDestMediaType();
  VVelmoraMediaOps ops(VelmoraCreate);
  if (!ops || !type || !own) return kSourceFailed;
  return ops->CompareMediaTypes(type, own.get()) == 0 ? kSourceOK : kSourceFailed;
}

VSmartTArray<VVelmoraMediaType> C3GPSplitterStream::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> a;
  const VVelmoraMediaType own = GetDestMediaType();
  if (a && own) a->Add(own.Object());
  return a;
}

int C3GPSplitterStream::SetDestMedia(IVelmoraDestMedia* dest) {
  VVelmoraDestMedia old;
  {
    CAutoLock lock(m_mutex);
    old = std::move(m_dest);
    m_dest = dest;
  }
  // The previous destination is released outside the lock.
  return dest ? kSourceOK : kSourceFailed;
}

void C3GPSplitterStream::SetSampleCount(int64_t count) {
  CAutoLock lock(m_mutex);
  m_samples = count;
}

int64_t C3GPSplitterStream::GetSampleDuration() {
  CAutoLock lock(m_mutex);
  return m_samples;
}

int C3GPSplitterStream::SetSamplePosition(int64_t) { return kSourceFailed; }

// The returned reference keeps the destination alive through a call even if SetDestMedia replaces
// it meanwhile, so a send already begun may still reach the old one.
VVelmoraDestMedia C3GPSplitterStream::Dest() {
  CAutoLock lock(m_mutex);
  return m_dest;
}

// The end of data also comes this way: EndAllLocked passes null, size 0 and kSampleEndOfData.
int C3GPSplitterStream::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  const VVelmoraDestMedia dest = Dest();
  return dest ? dest->SendSample(data, size, time, flags) : kSourceOK;
}

int C3GPSplitterStream::NewSegment() {
  const VVelmoraDestMedia dest = Dest();
  return dest ? dest->NewSegment() : kSourceNoDestination;
}

int C3GPSplitterStream::EndOfStream() {
  const VVelmoraDestMedia dest = Dest();
  return dest ? dest->EndOfStream() : kSourceOK;
}
