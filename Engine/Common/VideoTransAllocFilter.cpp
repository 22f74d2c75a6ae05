/*
 * Takes planar 4:2:0 samples from upstream and either hands them to a concrete filter's hooks or
 * passes them on as they came. SetDestMedia wraps the downstream in an allocator, SetMediaType
 * then settles the types and announces the output type, and SendSample picks the route for each
 * sample. Public methods take the mutex and call the Filter hooks, which reach the downstream
 * through the CB services. Samples flow only while m_allocator, m_inputType and m_outputType are
 * all set; the base end of stream clears all three, so both set-up calls are needed again.
 */
#include "Engine/Common/VideoTransAllocFilter.h"

using namespace velmora;

CVideoTransAllocFilter::CVideoTransAllocFilter() : m_geometry(VelmoraCreate), m_ops(VelmoraCreate), m_types(VelmoraCreate) {}

CVideoTransAllocFilter::~CVideoTransAllocFilter() = default;

// ---- The stage protocol ----

int CVideoTransAllocFilter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_inputType = (m_types && type) ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  if (!m_inputType) {
    m_input = nullptr;
    return kMediaFailed;
  }
  m_input = m_inputType->GetVideoType();
  // During that gap an end of stream on another thread can clear m_inputType; this reference keeps
  // the type, and the record m_input borrows from it, alive until the method returns.
  VVelmoraVideoType keep = m_inputType;  // the hook may let the mutex go
  if (m_geometry) m_geometry->SetMediaType(keep);
  const int r = FilterSetMediaType();
  // Read after the hook, because the hook is what settles m_outputType. The geometry correction
  // runs last so that it finds both types in place.
  if (m_geometry) m_geometry->SetDestMediaType(m_outputType);
  FilterCorrectGeometry();
  return r;
}

int CVideoTransAllocFilter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  m_lastFlags = flags;
  if (!IsConnected()) return kMediaNotConnected;
  // A hold counts for one sample. It is cleared before the hook runs, since sending lets the mutex
  // go and a GetBuffer call in that gap may set a new hold.
  if (m_held) {
    m_held = nullptr;
    return FilterSendSample(data, size, time, flags);
  }
  if (!m_mute && IsFilterNeeded() == 0) {
    m_held = nullptr;
    return FilterSendSample(data, size, time, flags);
  }
  m_held = nullptr;
  VVelmoraDestMediaAllocator a = m_allocator;
  CAutoUnlockAll unlock(m_mutex);
  return a->SendSample(data, size, time, flags);
}

int CVideoTransAllocFilter::NewSegment() {
  CAutoLock lock(m_mutex);
  m_held = nullptr;
  return IsConnected() ? FilterNewSegment() : kMediaFailed;
}

int CVideoTransAllocFilter::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_held = nullptr;
  return IsConnected() ? FilterEndOfStream() : kMediaNotConnected;
}

int CVideoTransAllocFilter::SetMuteMode(bool mute) {
  CAutoLock lock(m_mutex);
  m_mute = mute;
  return kMediaOK;
}

bool CVideoTransAllocFilter::GetMuteMode() {
  CAutoLock lock(m_mutex);
  return m_mute;
}

int CVideoTransAllocFilter::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // The old allocator goes first, so a null dest, or an allocator without the user facet, leaves
  // the filter unconnected while the result is still kMediaOK. A type set earlier is not passed to
  // the new downstream here.
  m_allocator = nullptr;
  if (!dest) return kMediaOK;
  VVelmoraDestMediaAllocator a(VelmoraCreate);
  auto user = Var<IVelmoraDestMediaUser, CVIDTemplate<GID_IVelmoraDestMediaUser>>::Query(a.Object());
  if (user) {
    user->SetDestMedia(dest);
    m_allocator = a;
  }
  return kMediaOK;
}

VVelmoraMediaType CVideoTransAllocFilter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return VVelmoraMediaType(m_outputType.get());
}

// Changes only this filter's record and geometry; the downstream is not told. The base
// FilterSetMediaType puts the input type back at the next SetMediaType, so a filter whose output
// differs must override that hook.
int CVideoTransAllocFilter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_outputType = (m_types && type) ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  if (!m_outputType) {
    m_output = nullptr;
    return kMediaFailed;
  }
  m_output = m_outputType->GetVideoType();
  if (m_geometry) m_geometry->SetDestMediaType(type);
  FilterCorrectGeometry();
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaType> CVideoTransAllocFilter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_outputType) types->Add(m_outputType.Object());
  return types;
}

// ---- Queries ----

int CVideoTransAllocFilter::IsUpdateNeeded() {
  CAutoLock lock(m_mutex);
  return IsFilterUpdateNeeded();
}

int CVideoTransAllocFilter::IsMediaUnitUsed() {
  CAutoLock lock(m_mutex);
  return m_mute ? 1 : IsFilterNeeded();
}

int CVideoTransAllocFilter::GetGeometry(SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  return m_geometry ? m_geometry->GetGeometry(geometry) : kMediaNotSupported;
}

VUString CVideoTransAllocFilter::GetComments() {
  CAutoLock lock(m_mutex);
  return FilterGetComments();
}

int CVideoTransAllocFilter::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (m_mute || IsFilterNeeded() != 0) {
    if (!m_allocator) return kMediaFailed;
    const int r = m_allocator->GetBuffer(buffer, size, time, flags);
    // Remembered only when a buffer was really delivered: a negative result or an empty buffer
    // sets no hold.
    if (r >= 0 && buffer && *buffer) m_held = *buffer;
    return r;
  }
  m_held = nullptr;
  return FilterGetBuffer(buffer, size, time, flags);
}

// ---- Hooks ----

VUString CVideoTransAllocFilter::FilterGetComments() { return VUString(); }

int CVideoTransAllocFilter::FilterGetBuffer(VVelmoraDestMediaBuffer*, int, int64_t*, uint32_t*) {
  return kMediaNotSupported;
}

int CVideoTransAllocFilter::FilterGetBufferInfo(int*, int*) { return kMediaNotSupported; }

int CVideoTransAllocFilter::FilterSendSample(void*, int, int64_t, uint32_t) { return kMediaNotSupported; }

int CVideoTransAllocFilter::FilterSetMediaType() {
  m_outputType = m_inputType;
  m_output = m_input;
  return FilterSetMediaTypeCB();
}

// ---- Services for the hooks ----

int CVideoTransAllocFilter::FilterGetBufferCB(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time,
                                              uint32_t* flags) {
  // With the mutex held no other thread can clear m_allocator during the call, so no local
  // reference is taken.
  if (!m_allocator) return kMediaFailed;
  return m_allocator->GetBuffer(buffer, size, time, flags);
}

// A hook must expect changed state when this returns: another thread may have ended the stream
// meanwhile, which leaves m_input and m_output null.
int CVideoTransAllocFilter::FilterSendSampleCB(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMediaAllocator a = m_allocator;
  if (!a) return kMediaOK;
  CAutoUnlockAll unlock(m_mutex);
  return a->SendSample(data, size, time, flags);
}

int CVideoTransAllocFilter::FilterGetBufferInfoCB(int* freeSamples, int* freeBytes) {
  VVelmoraDestMediaAllocator a = m_allocator;
  if (!a) return kMediaFailed;
  CAutoUnlockAll unlock(m_mutex);
  return a->GetBufferInfo(freeSamples, freeBytes);
}

int CVideoTransAllocFilter::FilterNewSegmentCB() {
  VVelmoraDestMediaAllocator a = m_allocator;
  if (!a) return kMediaOK;
  CAutoUnlockAll unlock(m_mutex);
  return a->NewSegment();
}

// Without an allocator this succeeds and tells nobody, so SetDestMedia has to come before
// SetMediaType for the downstream to learn the type.
int CVideoTransAllocFilter::FilterSetMediaTypeCB() {
  VVelmoraDestMediaAllocator a = m_allocator;
  VVelmoraMediaType type(m_outputType.get());
  if (!a || !type) return kMediaOK;
  CAutoUnlockAll unlock(m_mutex);
  return a->SetMediaType(type);
}

int CVideoTransAllocFilter::FilterEndOfStreamCB() {
  VVelmoraDestMediaAllocator a = m_allocator;
  // All of this is cleared before the mutex is let go, so a SendSample arriving during the
  // downstream's EndOfStream gets kMediaNotConnected and cannot follow the end.
  m_inputType = nullptr;
  m_outputType = nullptr;
  m_input = nullptr;
  m_output = nullptr;
  m_allocator = nullptr;
  if (!a) return kMediaOK;
  CAutoUnlockAll unlock(m_mutex);
  return a->EndOfStream();
}
