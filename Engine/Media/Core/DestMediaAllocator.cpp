/*
 * Passes samples from a producer to the current destination and lends the memory they are written
 * into. GetBuffer hands out a frame, the producer fills it, and SendSample recognises that frame
 * again by its data address. The pool shares ownership of its frames with whoever borrowed them,
 * so emptying it on a new segment, end of stream or change of destination drops only the pool's
 * references. The two optional facets of the destination are looked up once, in SetDestMedia, and
 * must change together with it.
 */
#include "Engine/Media/Core/DestMediaAllocator.h"

using namespace velmora;

CDestMediaAllocator::CDestMediaAllocator() { m_frames.reserve(4); }

CDestMediaAllocator::~CDestMediaAllocator() = default;

// The old destination is told the stream has ended before it is let go, and the new one gets the
// media type stored earlier, so type and destination may be set in either order. The switch goes
// through even if one of these calls fails.
int CDestMediaAllocator::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  int r = kMediaOK;
  if (m_dest) r = m_dest->EndOfStream();
  m_dest = dest;
  if (dest && m_type) {
    int t = dest->SetMediaType(m_type);
    // The first failure wins: if EndOfStream gave -1 and SetMediaType gave 0, the caller gets -1.
    if (r >= 0) r = t;
  }
  m_direct.QueryFrom(dest ? VelmoraToObject(dest) : nullptr);
  m_updateInfo.QueryFrom(dest ? VelmoraToObject(dest) : nullptr);
  ReleaseFrames();
  return r;
}

int CDestMediaAllocator::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_type = type;
  if (m_dest) return m_dest->SetMediaType(type);
  ReleaseFrames();
  return kMediaOK;
}

int CDestMediaAllocator::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (!m_dest || !buffer) return kMediaFailed;
  // A refusal by the direct facet is not an error; the request falls through to the pool. Once a
  // direct buffer is granted, the pool's frames are let go.
  if (m_direct) {
    int r = m_direct->GetBuffer(buffer, size, time, flags);
    if (r >= 0) {
      ReleaseFrames();
      return r;
    }
  }
  if (size < 0) return kMediaFailed;
  CDestMediaBuffer* frame = nullptr;
  // The first frame that accepts the size is reused. If all refuse, the pool grows, with no upper
  // limit here, since a producer may hold several frames at once.
  for (VDestMediaBuffer& f : m_frames)
    if (f->Resize(size)) {
      frame = f.get();
      break;
    }
  if (!frame) {
    VDestMediaBuffer f = VelmoraNewDestMediaBuffer(size, 1);
    if (!f) return kMediaFailed;
    frame = f.get();
    m_frames.push_back(std::move(f));
  }
  *buffer = frame;
  if (flags) *flags &= ~kSampleLentBufferClear;
  return kMediaOK;
}

int CDestMediaAllocator::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMedia dest;
  VDestMediaBuffer native;  // the frame the sample was written into stays alive until it is sent
  {
    CAutoLock lock(m_mutex);
    if (m_dest) {
      int free = 0;
      for (size_t i = 0; i < m_frames.size();) {
        CDestMediaBuffer* f = m_frames[i].get();
        // IsUsed is asked before native takes its own hold on the frame, so that hold cannot enter
        // into the answer.
        if (!native && f->IsNativeBuffer(data)) {
          // The bytes are the allocator's own, unless the producer still holds the frame
          // and marked it read-only: a reference picture it decodes others from.
          if (!f->IsUsed()) flags &= ~kSampleReadOnly;
          // The matched frame is not counted as free. With four unused frames and the data in the
          // first, the next two are kept and the fourth is erased.
          native = f;
        } else if (!f->IsUsed() && ++free > kMaxFreeFrames) {
          m_frames.erase(m_frames.begin() + ptrdiff_t(i));
          continue;
        }
        ++i;
      }
      dest = m_dest;
    }
  }
  if (!dest) return kMediaNotConnected;
  return dest->SendSample(data, size, time, flags);
}

int CDestMediaAllocator::NewSegment() {
  CAutoLock lock(m_mutex);
  ReleaseFrames();
  return m_dest ? m_dest->NewSegment() : kMediaOK;
}

int CDestMediaAllocator::EndOfStream() {
  CAutoLock lock(m_mutex);
  ReleaseFrames();
  return m_dest ? m_dest->EndOfStream() : kMediaOK;
}

int CDestMediaAllocator::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  int samples = kMediaNoLimit, bytes = kMediaNoLimit;
  int r = kMediaFailed;
  if (m_direct) r = m_direct->GetBufferInfo(&samples, &bytes);
  // A destination that cannot tell its limits is reported as unlimited, with success; having no
  // destination gives zeros and a failure.
  if (r < 0) {
    if (m_dest) {
      samples = bytes = kMediaNoLimit;
      r = kMediaOK;
    } else {
      samples = bytes = 0;
    }
  }
  if (freeSamples) *freeSamples = samples;
  if (freeBytes) *freeBytes = bytes;
  return r;
}

int64_t CDestMediaAllocator::GetBufferFreeSpace() {
  CAutoLock lock(m_mutex);
  if (m_dest) {
    Var<IVelmoraStreamFreeBufSpaceInfo, CVIDTemplate<GID_IVelmoraStreamFreeBufSpaceInfo>> info;
    info.QueryFrom(VelmoraToObject(m_dest.get()));
    if (info) {
      int64_t space = info->GetBufferFreeSpace();
      // A negative answer counts as unknown and falls back to GetBufferInfo, which takes the mutex
      // again and so relies on it being recursive.
      if (space >= 0) return space;
    }
  }
  int bytes = 0;
  GetBufferInfo(nullptr, &bytes);
  return bytes;
}

int CDestMediaAllocator::IsUpdateNeeded() {
  CAutoLock lock(m_mutex);
  return m_updateInfo ? m_updateInfo->IsUpdateNeeded() : kMediaNotSupported;
}

// front is not written here when there is no destination or provider, so the caller must set it
// beforehand.
VVelmoraTransformFilter CDestMediaAllocator::GetVideoFilter(bool* front) {
  CAutoLock lock(m_mutex);
  if (!m_dest) return nullptr;
  Var<IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>> provider;
  provider.QueryFrom(VelmoraToObject(m_dest.get()));
  return provider ? provider->GetVideoFilter(front) : nullptr;
}

int CDestMediaAllocator::GetPoolSize() {
  CAutoLock lock(m_mutex);
  return int(m_frames.size());
}
