/*
 * Passes video frames through to the downstream, letting a hook change their bytes on the way.
 * SetDestMedia and SetMediaType connect the filter; a producer may then borrow a downstream buffer
 * with GetBuffer, fill it and hand it to SendSample, which bypasses, copies or processes it before
 * sending. GetBuffer and SendSample share m_held, which marks a borrowed buffer that must not be
 * modified. The base methods call downstream on local references with the mutex released, so a
 * stream can end while a frame is still out.
 */
#include "Engine/Common/VideoTransInPlaceFilter.h"

#include <cstring>

using namespace velmora;

CVideoTransInPlaceFilter::CVideoTransInPlaceFilter() : m_types(VelmoraCreate) {}

CVideoTransInPlaceFilter::~CVideoTransInPlaceFilter() = default;

// Two interface chains of this class lead to the destination ids; the redirect settles on one, so
// asking for either id gives the same answer as asking for IVelmoraDestMediaDirect.
IVelmoraObject* CVideoTransInPlaceFilter::QueryInterfaceID(unsigned int id) {
  // The destination ids are answered by the lending facet.
  if (id == GID_IVelmoraDestMedia || id == GID_IVelmoraDestMediaKernel)
    return CVideoTransInPlaceFilterFacets::QueryInterfaceID(GID_IVelmoraDestMediaDirect);
  return CVideoTransInPlaceFilterFacets::QueryInterfaceID(id);
}

// ---- The stage protocol ----

int CVideoTransInPlaceFilter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_type = (m_types && type) ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  if (!m_type) {
    m_record = nullptr;
    return kMediaNullArgument;
  }
  m_record = m_type->GetVideoType();
  int r = FilterSetMediaType();
  VVelmoraDestMedia dest = m_dest;
  if (!dest) return r;
  CAutoUnlockAll unlock(m_mutex);
  const int d = dest->SetMediaType(type);
  // The downstream hears of the type even when the hook failed, but the hook's error wins over the
  // downstream's result.
  return r >= 0 ? d : r;
}

int CVideoTransInPlaceFilter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if (!m_dest || !m_type || !m_record) return kMediaNotConnected;
  m_muteChanged = false;
  VVelmoraDestMedia dest = m_dest;
  // A held buffer forbids changes in place, so its sample passes untouched even if the filter has
  // become active since GetBuffer.
  if (m_held || IsFilterNeeded() == 1) {
    m_held = nullptr;
    CAutoUnlockAll unlock(m_mutex);
    return dest->SendSample(data, size, time, flags);
  }
  m_held = nullptr;
  VVelmoraDestMediaBuffer borrowed;
  // The scratch copy stays alive until the downstream is done with it: an end of stream
  // from another thread (the decoder's, while the presentation thread sends) drops the
  // filter's reference while the sample is out.
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> scratch;
  // Samples without bytes, by size or by null pointer, skip both the copy and the processing but
  // are still sent on.
  if (size > 0 && data) {
    if (flags & kSampleReadOnly) {
      // The bytes still serve the producer: work on a copy.
      void* copy = nullptr;
      if (VVelmoraDestMediaDirect direct = m_direct) {
        // The downstream may rewrite time and flags, so it gets copies; they are adopted only if
        // its buffer is accepted. After a refusal the scratch path goes on with the sample's own
        // values.
        int64_t t = time;
        uint32_t f = flags;
        int r;
        {
          CAutoUnlockAll unlock(m_mutex);
          r = direct->GetBuffer(&borrowed, size, &t, &f);
        }
        if (r >= 0 && borrowed && borrowed->GetPtr() && !(f & kSampleBufferNoInPlace)) {
          copy = borrowed->GetPtr();
          time = t;
          flags = f;
        } else {
          borrowed = nullptr;
        }
      }
      if (!copy) {
        if (!m_scratch) m_scratch = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>(VelmoraCreate);
        // The scratch buffer grows but does not shrink: after a sample of 150 bytes, one of 120
        // reuses it. The size is tested again below because Init may not have delivered the
        // memory.
        if (m_scratch && m_scratch->GetSize() < size) m_scratch->Init(size);
        if (!m_scratch || m_scratch->GetSize() < size || !m_scratch->GetPointer()) return kMediaFailed;
        copy = m_scratch->GetPointer();
        scratch = m_scratch;
      }
      std::memcpy(copy, data, size_t(size));
      data = copy;
      // The copy belongs to this sample alone, so later stages may change it. Flags 0x108 on the
      // scratch path become 0x8: copied, then sent without processing because decode-only remains.
      flags &= ~kSampleReadOnly;
    }
    if (!(flags & kSampleDecodeOnly)) {
      const int r = FilterProcess(data, size, time, flags);
      if (r < 0) return r;
    }
  }
  int r;
  {
    CAutoUnlockAll unlock(m_mutex);
    r = dest->SendSample(data, size, time, flags);
  }
  // Held until here because data may point into this buffer while the downstream reads it.
  borrowed = nullptr;
  {
    // The last reference may go here; outside the lock like the send.
    CAutoUnlockAll unlock(m_mutex);
    scratch = nullptr;
  }
  return r;
}

int CVideoTransInPlaceFilter::NewSegment() {
  CAutoLock lock(m_mutex);
  m_held = nullptr;
  m_muteChanged = false;
  if (!m_dest || !m_type || !m_record) return kMediaNotConnected;
  // The hook runs before the downstream hears of the segment, and its result is ignored.
  FilterNewSegment();
  VVelmoraDestMedia dest = m_dest;
  CAutoUnlockAll unlock(m_mutex);
  return dest->NewSegment();
}

int CVideoTransInPlaceFilter::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_held = nullptr;
  if (!m_dest || !m_type || !m_record) return kMediaNotConnected;
  FilterEndOfStream();
  VVelmoraDestMedia dest = m_dest;
  // Disconnecting before the mutex is released makes a SendSample from another thread fail with
  // kMediaNotConnected from here on. One already sending keeps its own references and can finish.
  m_dest = nullptr;
  m_direct = nullptr;
  m_type = nullptr;
  m_record = nullptr;
  CAutoUnlockAll unlock(m_mutex);
  return dest->EndOfStream();
}

int CVideoTransInPlaceFilter::SetMuteMode(bool mute) {
  CAutoLock lock(m_mutex);
  // Only a real change sets the flag, and switching back does not clear it: off, on, off before
  // the next sample still asks for an update.
  if (mute != m_mute) m_muteChanged = true;
  m_mute = mute;
  return kMediaOK;
}

bool CVideoTransInPlaceFilter::GetMuteMode() {
  CAutoLock lock(m_mutex);
  return m_mute;
}

int CVideoTransInPlaceFilter::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  // Stays null when the downstream lends no buffers; GetBuffer then answers kMediaNotSupported and
  // read-only samples are copied into the scratch buffer.
  m_direct = dest ? VVelmoraDestMediaDirect::Query(VelmoraToObject(dest)) : VVelmoraDestMediaDirect();
  return kMediaOK;
}

VVelmoraMediaType CVideoTransInPlaceFilter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return VVelmoraMediaType(m_type.get());
}

// The frame keeps its memory and layout, so the output type cannot differ from the input type.
int CVideoTransInPlaceFilter::SetDestMediaType(IVelmoraMediaType*) { return kMediaNotSupported; }

VSmartTArray<VVelmoraMediaType> CVideoTransInPlaceFilter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_type) types->Add(m_type.Object());
  return types;
}

int CVideoTransInPlaceFilter::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  // Asked before the mutex is released, so the buffer is judged by the filter's state at the time
  // of the request.
  const int need = IsFilterNeeded();
  if (!m_dest || !m_direct) return kMediaNotSupported;
  VVelmoraDestMediaDirect direct = m_direct;
  // Working on a local value allows a null flags pointer and leaves the caller's flags unchanged
  // on failure.
  uint32_t local = flags ? *flags : 0;
  int r;
  {
    CAutoUnlockAll unlock(m_mutex);
    r = direct->GetBuffer(buffer, size, time, &local);
  }
  if (r >= 0 && buffer && *buffer) {
    if (local & kSampleBufferNoInPlace) {
      // An active filter would have to write into this buffer, so it is given back and the
      // producer gets none. In bypass it is lent, and the hold protects it even if mute ends
      // before the sample arrives.
      if (need != 1) {
        *buffer = nullptr;
        return kMediaNotSupported;
      }
      m_held = *buffer;
    }
    if (flags) *flags = local;
  }
  return r;
}

int CVideoTransInPlaceFilter::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  VVelmoraDestMediaDirect direct = m_direct;
  if (!direct) return kMediaNotSupported;
  CAutoUnlockAll unlock(m_mutex);
  return direct->GetBufferInfo(freeSamples, freeBytes);
}

// ---- Queries ----

int CVideoTransInPlaceFilter::IsUpdateNeeded() {
  CAutoLock lock(m_mutex);
  return IsFilterUpdateNeeded();
}

int CVideoTransInPlaceFilter::IsMediaUnitUsed() {
  CAutoLock lock(m_mutex);
  return IsFilterNeeded();
}

VUString CVideoTransInPlaceFilter::GetComments() {
  CAutoLock lock(m_mutex);
  return FilterGetComments();
}

int CVideoTransInPlaceFilter::SyncModel(IModelParam* param, IModelProvider* provider) {
  CAutoLock lock(m_mutex);
  return FilterSyncModel(param, provider);
}

// ---- Hooks ----

VUString CVideoTransInPlaceFilter::FilterGetComments() { return VUString(); }

// An override should call this too, or the scratch memory stays allocated after the stream. A send
// still in progress holds its own reference.
int CVideoTransInPlaceFilter::FilterEndOfStream() {
  m_scratch = nullptr;
  return kMediaOK;
}
