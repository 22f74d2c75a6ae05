/*
 * Wraps a subclass's hooks in the stage protocol: a public operation locks the mutex, checks how
 * far the codec is set up and calls its hook, and the hook passes results on through the CB
 * callbacks. Two members carry the state between calls: m_inputType, set by SetMediaType, and
 * m_downstream, set by SetDestMedia and cleared at the end of the stream. Samples and buffer
 * requests need both, while segments and type queries need only the input type.
 */
#include "Engine/Common/VelmoraCodec.h"

#include <cstring>

using namespace velmora;

CVelmoraCodec::CVelmoraCodec()
    : m_typeConstructor(VelmoraCreate), m_recordConstructor(VelmoraCreate), m_ops(VelmoraCreate) {}

CVelmoraCodec::~CVelmoraCodec() = default;

int CVelmoraCodec::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Stored before the hook runs so that the hook already finds the new type in m_inputType. A
  // refusal clears it rather than restoring the previous type, so the codec then stays unready
  // until another type is accepted.
  m_inputType = type;
  const int r = CodecSetMediaType(type);
  if (r < 0) m_inputType = nullptr;
  return r;
}

int CVelmoraCodec::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if (!IsReady()) return kMediaNotConnected;
  return CodecSendSample(data, size, time, flags);
}

int CVelmoraCodec::NewSegment() {
  CAutoLock lock(m_mutex);
  // A downstream is not required here, because the default hook ends in a callback that answers 0
  // without one.
  if (!m_inputType) return kMediaOK;
  return CodecNewSegment();
}

int CVelmoraCodec::EndOfStream() {
  CAutoLock lock(m_mutex);
  if (!IsReady()) return kMediaOK;
  return CodecEndOfStream();
}

int CVelmoraCodec::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (!IsReady()) return kMediaNotConnected;
  return CodecGetBuffer(buffer, size, time, flags);
}

int CVelmoraCodec::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  if (!IsReady()) return kMediaNotConnected;
  return CodecGetBufferInfo(freeSamples, freeBytes);
}

int CVelmoraCodec::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  // A null destination disconnects the codec: IsReady turns false and samples are refused. The
  // same happens when m_ops is missing, although m_dest is still kept.
  m_downstream = (dest && m_ops) ? m_ops->CreateAllocator(dest) : nullptr;
  return kMediaOK;
}

VVelmoraDestMedia CVelmoraCodec::GetDestMedia() {
  CAutoLock lock(m_mutex);
  return m_dest;
}

VVelmoraMediaType CVelmoraCodec::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  if (!m_inputType) return nullptr;
  return CodecGetDestMediaType();
}

int CVelmoraCodec::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_inputType) return kMediaFailed;
  return CodecSetDestMediaType(type);
}

VSmartTArray<VVelmoraMediaType> CVelmoraCodec::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (!m_inputType) return nullptr;
  return CodecGetDestSupportedMediaTypes();
}

VUString CVelmoraCodec::GetComments() {
  CAutoLock lock(m_mutex);
  return CodecGetComments();
}

// ---- Default hooks ----

int CVelmoraCodec::CodecNewSegment() { return CodecNewSegmentCB(); }

int CVelmoraCodec::CodecEndOfStream() { return CodecEndOfStreamCB(); }

int CVelmoraCodec::CodecSetMediaType(IVelmoraMediaType* type) { return CodecSetMediaTypeCB(type); }

int CVelmoraCodec::CodecGetBuffer(VVelmoraDestMediaBuffer*, int, int64_t*, uint32_t*) { return kMediaNotSupported; }

int CVelmoraCodec::CodecGetBufferInfo(int*, int*) { return kMediaNotSupported; }

VSmartTArray<VVelmoraMediaType> CVelmoraCodec::CodecGetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> types;
  VVelmoraMediaType t = CodecGetDestMediaType();
  // A null output type is left out, so the caller gets an empty array and not one with a null
  // entry.
  if (types && t) types->Add(t.Object());
  return types;
}

VUString CVelmoraCodec::CodecGetComments() { return CStringOperator::UEmpty(); }

// ---- Callbacks ----

int CVelmoraCodec::CodecSendSampleCB(void* data, int size, int64_t time, uint32_t flags) {
  // Another thread may clear m_downstream while the mutex is free, so the call goes through this
  // local reference. It must be declared before the unlock object: locals are destroyed in reverse
  // order, so the mutex is taken again before the reference is released.
  VVelmoraDestMediaDirect downstream = m_downstream;
  if (!downstream) return kMediaNotConnected;
  CAutoUnlockAll unlock(m_mutex);
  return downstream->SendSample(data, size, time, flags);
}

int CVelmoraCodec::CodecGetBufferCB(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  if (!m_downstream) return kMediaFailed;
  return m_downstream->GetBuffer(buffer, size, time, flags);
}

int CVelmoraCodec::CodecGetBufferInfoCB(int* freeSamples, int* freeBytes) {
  if (!m_downstream) return kMediaFailed;
  return m_downstream->GetBufferInfo(freeSamples, freeBytes);
}

int CVelmoraCodec::CodecNewSegmentCB() { return m_downstream ? m_downstream->NewSegment() : kMediaOK; }

int CVelmoraCodec::CodecEndOfStreamCB() {
  // The result is saved first because the references are dropped even when the downstream reports
  // a failure. The input type survives, so a new SetDestMedia is enough to make the codec ready
  // again.
  const int r = m_downstream ? m_downstream->EndOfStream() : kMediaOK;
  m_downstream = nullptr;
  m_dest = nullptr;
  return r;
}

int CVelmoraCodec::CodecSetMediaTypeCB(IVelmoraMediaType* type) {
  return m_downstream ? m_downstream->SetMediaType(type) : kMediaOK;
}

VVelmoraMediaType CVelmoraCodec::CodecCorrectMediaTypeCB(IVelmoraMediaType* type) {
  if (!m_downstream) return nullptr;
  Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>> corrector;
  corrector.QueryFrom(m_downstream.Object());
  return corrector ? corrector->CorrectMediaType(type) : nullptr;
}

void* CVelmoraCodec::CodecCopyForSendCB(const void* data, int size, VVelmoraDestMediaBuffer* lent,
                                        std::vector<uint8_t>* own) {
  // Null tells the caller there is nothing to push; neither *lent nor *own has been touched in
  // that case.
  if (size <= 0 || !data) return nullptr;
  int64_t time = 0;
  uint32_t flags = 0;
  // A successful call is not enough: the buffer must also have memory and hold at least size
  // bytes. Otherwise it is given back and the bytes go to *own. The returned pointer points into
  // one of the two, so the caller must keep both alive and unchanged until the push returns.
  if (CodecGetBufferCB(lent, size, &time, &flags) >= 0 && *lent && (*lent)->GetPtr() && (*lent)->GetLength() >= size) {
    std::memcpy((*lent)->GetPtr(), data, size_t(size));
    return (*lent)->GetPtr();
  }
  *lent = nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  own->assign(p, p + size);
  return own->data();
}
