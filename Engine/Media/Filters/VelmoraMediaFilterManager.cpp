/*
 * Keeps one stream's chain of transform filters between its source and the renderer, and feeds
 * samples into the chain's head. Nearly all input calls first make sure the chain is built;
 * UpdateFilters does that work and ManageOutput then derives the entry the samples go to. Output
 * calls speak for the chain's last filter, or for the input type when there are no filters.
 * Renderer controls are looked up on the downstream object at each call. The operations nest under
 * one mutex, which therefore has to be recursive.
 */
#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"

#include "Engine/API/IAXLogger.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>> VStream;

// A filter's stream facet (its output side).
VStream StreamOf(IVelmoraTransformFilter* f) {
  VStream s;
  s.QueryFrom(f ? VelmoraToObject(f) : nullptr);
  return s;
}

}  // namespace

CVelmoraMediaFilterManager::CVelmoraMediaFilterManager() : m_ops(VelmoraCreate), m_mapper(VelmoraCreate) {}

CVelmoraMediaFilterManager::~CVelmoraMediaFilterManager() = default;

template <class I, const uint32_t& G>
Var<I, CVIDTemplate<G>> CVelmoraMediaFilterManager::Downstream() {
  Var<I, CVIDTemplate<G>> v;
  v.QueryFrom(m_downstream.Object());
  return v;
}

void CVelmoraMediaFilterManager::UpdateCompressedStatus() {
  m_compressed = false;
  if (!m_inputType) return;
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  if (!types) return;
  // Compressed means that the type is recognised neither as video nor as audio; UpdateFilters then
  // builds an empty chain. Without a type or a type constructor the answer stays false.
  m_compressed = !types->QueryVideoType(m_inputType) && !types->QueryAudioType(m_inputType);
}

void CVelmoraMediaFilterManager::ClearFilterChain() {
  if (m_chain) {
    const int n = m_chain->Count();
    for (int i = 0; i < n; ++i)
      if (VStream s = StreamOf(m_chain->TGetIndexed(i))) s->SetDestMedia(nullptr);
  }
  // A null chain makes IsBuilt false, so the pending-list flag is no longer needed to force a
  // pass. The entry pointers are left as they are; the next pass recomputes them.
  m_chain = nullptr;
  m_listChanged = false;
}

void CVelmoraMediaFilterManager::ManageOutput() {
  VVelmoraTransformFilter head = (m_chain && m_chain->Count() > 0) ? m_chain->TGetHead() : nullptr;
  m_entry = head ? VVelmoraDestMedia(head.get()) : m_downstream;
  // Stays null when the entry does not offer the direct interface; GetBuffer and GetBufferInfo
  // then answer kMediaNotSupported.
  m_directEntry.QueryFrom(m_entry.Object());
}

int CVelmoraMediaFilterManager::UpdateFilters() {
  // A built chain is left alone, so callers that want a rebuild must first drop the chain or set
  // m_listChanged.
  if (IsBuilt()) return kMediaOK;
  if (m_listChanged) ClearFilterChain();
  int result = kMediaOK;
  if (!m_inputType) {
    result = kMediaFailed;
  } else {
    // From here the chain is non-null and counts as built, even if it stays empty or a filter
    // fails below. Calls that come back into this object during the negotiation therefore do not
    // start a second pass.
    m_chain = VSmartTArray<VVelmoraTransformFilter>();
    const int n = (m_compressed || !m_filters) ? 0 : m_filters->Count();
    for (int i = 0; i < n && result >= 0; ++i) {
      VVelmoraTransformFilter f = m_filters->TGetIndexed(i);
      if (!f) continue;
      VVelmoraTransformFilter tail = m_chain->Count() > 0 ? m_chain->TGetTail() : nullptr;
      int r;
      // The first filter has no stream before it inside the chain, so it is given the input type
      // directly; later ones are negotiated against the current tail. With filters A and B, A gets
      // SetMediaType and B is connected to A's stream.
      if (!tail)
        r = f->SetMediaType(m_inputType);
      else
        r = m_ops ? m_ops->ConnectMedia(StreamOf(tail), f, false, true, nullptr, true) : kMediaFailed;
      // Only accepted filters join the chain, and the loop condition ends the walk at the first
      // failure.
      if (r < 0)
        result = r;
      else
        m_chain->Add(f.Object());
    }
    VVelmoraTransformFilter tail = m_chain->Count() > 0 ? m_chain->TGetTail() : nullptr;
    // The tail needs its destination before the type check below, which may have to renegotiate
    // with the renderer.
    if (result >= 0 && m_downstream && tail) {
      VStream s = StreamOf(tail);
      result = s ? s->SetDestMedia(m_downstream) : kMediaFailed;
    }
    if (result >= 0 && m_downstream) {
      VStream s = tail ? StreamOf(tail) : nullptr;
      VVelmoraMediaType out = s ? s->GetDestMediaType() : m_inputType;
      // The renderer is left undisturbed when the chain's output type equals the one agreed
      // before. Otherwise this object itself is connected as the stream, so that the negotiation
      // sees the whole chain as one source.
      if (!(m_agreedType && m_ops && m_ops->CompareMediaTypes(out, m_agreedType) == 0))
        result = m_ops ? m_ops->ConnectMedia(this, m_downstream, false, true, nullptr, true) : kMediaFailed;
    }
    // A chain rebuilt in the middle of a stream has not been told of a segment yet, so its head is
    // told here.
    if (result >= 0 && m_chain->Count() > 0) m_chain->TGetHead()->NewSegment();
  }
  // Runs after a failure too, so the entry matches whatever part of the chain was accepted.
  ManageOutput();
  // Makes IsUpdateNeeded answer 0 until a sample has been pushed through the new chain.
  m_rebuilt = true;
  // When no chain could be built an empty one is handed out, so that the mapper and the quality
  // manager are not left with the previous filters.
  VSmartTArray<VVelmoraTransformFilter> chain = m_chain ? m_chain : VSmartTArray<VVelmoraTransformFilter>();
  if (m_mapper && chain) m_mapper->SetChain(chain->Enumerate(false));
  if (m_quality && chain) {
    VSmartArray resources(VelmoraCreate);
    m_quality->AddResources(resources, chain->Enumerate(false));
    m_quality->SetResouces(resources);
  }
  return result;
}

// ---- Input ----

int CVelmoraMediaFilterManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // The chain has to go first, or UpdateFilters would take it as built and ignore the new type.
  // The compressed status must also be current before the pass, because it decides whether filters
  // are used.
  ClearFilterChain();
  m_inputType = type;
  UpdateCompressedStatus();
  const int r = UpdateFilters();
  if (r < 0) m_inputType = nullptr;
  return r;
}

int CVelmoraMediaFilterManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if (!IsBuilt()) {
    const int r = UpdateFilters();
    if (r < 0) return r;
  }
  VVelmoraDestMedia entry = m_entry;
  if (!entry) return kMediaFailed;
  int r;
  {
    // Lets go of every level of the recursive mutex, so other threads can call in during a long
    // push. The local reference keeps the entry alive even if m_entry is replaced meanwhile.
    CAutoUnlockAll unlock(m_mutex);
    r = entry->SendSample(data, size, time, flags);
  }
  // Cleared under the lock again and whatever the push returned; a failed sample also ends the
  // rebuilt state.
  m_rebuilt = false;
  return r;
}

int CVelmoraMediaFilterManager::NewSegment() {
  CAutoLock lock(m_mutex);
  if (!IsBuilt()) {
    const int r = UpdateFilters();
    if (r < 0) return r;
  }
  return m_entry ? m_entry->NewSegment() : kMediaFailed;
}

int CVelmoraMediaFilterManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  // The filters hear of the end while they are still connected, so they can still pass on what
  // they hold. The downstream pointer is cleared last because RemoveStream needs it.
  if (m_entry) m_entry->EndOfStream();
  ClearFilterChain();
  if (m_downstream) {
    m_downstream->EndOfStream();
    if (m_grabber) m_grabber->RemoveStream(m_downstream);
  }
  m_downstream = nullptr;
  return kMediaOK;
}

int CVelmoraMediaFilterManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (!IsBuilt()) {
    const int r = UpdateFilters();
    if (r < 0) return r;
  }
  return m_directEntry ? m_directEntry->GetBuffer(buffer, size, time, flags) : kMediaNotSupported;
}

int CVelmoraMediaFilterManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  if (!IsBuilt()) {
    const int r = UpdateFilters();
    if (r < 0) return r;
  }
  return m_directEntry ? m_directEntry->GetBufferInfo(freeSamples, freeBytes) : kMediaNotSupported;
}

VVelmoraMediaType CVelmoraMediaFilterManager::CorrectMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // A failed pass and an entry without a corrector both give null.
  if (!IsBuilt() && UpdateFilters() < 0) return nullptr;
  Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>> corrector;
  corrector.QueryFrom(m_entry.Object());
  return corrector ? corrector->CorrectMediaType(type) : nullptr;
}

// ---- Output ----

int CVelmoraMediaFilterManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // Only the tail is redirected here. The entry is not recomputed, which matters when there are no
  // filters and the entry is the destination itself; RenderStream does it after AddStream.
  m_downstream = dest;
  if (m_chain && m_chain->Count() > 0)
    if (VStream s = StreamOf(m_chain->TGetTail())) return s->SetDestMedia(dest);
  return kMediaOK;
}

VVelmoraMediaType CVelmoraMediaFilterManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  // Does not build the chain: before a pass the answer is simply the input type.
  if (m_chain && m_chain->Count() > 0)
    if (VStream s = StreamOf(m_chain->TGetTail())) return s->GetDestMediaType();
  return m_inputType;
}

int CVelmoraMediaFilterManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!IsBuilt()) {
    const int r = UpdateFilters();
    if (r < 0) return r;
  }
  int r;
  VStream tail = (m_chain && m_chain->Count() > 0) ? StreamOf(m_chain->TGetTail()) : nullptr;
  // With no filters nothing can convert, so the requested type is only compared with the input
  // type.
  if (tail)
    r = tail->SetDestMediaType(type);
  else
    r = m_ops ? m_ops->CompareMediaTypes(m_inputType, type) : kMediaFailed;
  if (r >= 0 || r == kMediaNotSupported) m_agreedType = type;  // -2: the chain does not mind
  return r;
}

VSmartTArray<VVelmoraMediaType> CVelmoraMediaFilterManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (m_chain && m_chain->Count() > 0)
    if (VStream s = StreamOf(m_chain->TGetTail())) return s->GetDestSupportedMediaTypes();
  // Without filters the input type is the one type on offer; with no input type the list is empty.
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_inputType) types->Add(m_inputType.Object());
  return types;
}

int CVelmoraMediaFilterManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  return kMediaOK;
}

int CVelmoraMediaFilterManager::RenderStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  XRESULT result{kMediaFailed};
  CAXBlockLogger log("[Playback] Filtering..", "[Playback] Filtered:", &result);
  if (!stream || !m_grabber) return result.m_iStatus;
  m_inputType = stream->GetDestMediaType();
  UpdateCompressedStatus();
  ManageInit();
  // The chain is built before AddStream because the output type queries do not build it and would
  // report the unfiltered input type. The source is attached last, after the renderer side has
  // accepted the stream.
  result.m_iStatus = UpdateFilters();
  if (result.m_iStatus >= 0) result.m_iStatus = m_grabber->AddStream(this);
  if (result.m_iStatus >= 0) result.m_iStatus = stream->SetDestMedia(static_cast<IVelmoraDestMediaDirect*>(this));
  // The pass ran before AddStream, when the destination may not have been set yet, so the entry is
  // derived again. On failure the destination is dropped.
  if (result.m_iStatus >= 0)
    ManageOutput();
  else
    m_downstream = nullptr;
  return result.m_iStatus;
}

// ---- The manager ----

int CVelmoraMediaFilterManager::SetFilterSamples(ISmartArray* filters) {
  CAutoLock lock(m_mutex);
  m_filters = VSmartTArray<VVelmoraTransformFilter>(filters);
  m_listChanged = true;  // the next pass disconnects the old chain and builds the new one
  return kMediaOK;
}

VSmartTArray<VVelmoraTransformFilter> CVelmoraMediaFilterManager::GetFilterChain() {
  CAutoLock lock(m_mutex);
  // The caller gets its own list and can walk it without the lock. An unbuilt chain gives an empty
  // list, not null.
  if (IsBuilt()) return m_chain->TClone(false);
  return VSmartTArray<VVelmoraTransformFilter>();
}

int CVelmoraMediaFilterManager::SetSmartResizer(IVelmoraMediaSmartResizer* resizer) {
  CAutoLock lock(m_mutex);
  m_resizer = resizer;
  return kMediaOK;
}

int CVelmoraMediaFilterManager::SetQualityResourceManager(IVelmoraQualityResourceManager* manager) {
  CAutoLock lock(m_mutex);
  m_quality = manager;
  return kMediaOK;
}

int CVelmoraMediaFilterManager::ManageInit() {
  CAutoLock lock(m_mutex);
  if (m_resizer && m_compressed) m_resizer->ManageCompressed();
  return kMediaOK;
}

int CVelmoraMediaFilterManager::OnAction(SPoint point, SInterAction action) {
  // Readable without the lock because m_mapper is never reassigned after construction. This way a
  // pointer action does not wait for a pass or a renderer call.
  VVelmoraMediaInterManager mapper = m_mapper;  // made once by the constructor
  Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> interactive;
  interactive.QueryFrom(mapper.Object());
  return interactive ? interactive->OnAction(point, action) : 0;
}

int CVelmoraMediaFilterManager::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  return m_mapper ? m_mapper->TransformBackward(out, in) : kMediaFailed;
}

int CVelmoraMediaFilterManager::IsUpdateNeeded() {
  CAutoLock lock(m_mutex);
  // Checked first, so a fresh chain asks for an update whatever its filters say. Here 0 means that
  // an update is wanted and 1 that none is.
  if (m_rebuilt) return 0;
  if (!IsBuilt()) return 1;
  const int n = m_chain->Count();
  for (int i = 0; i < n; ++i) {
    Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>> info;
    info.QueryFrom(m_chain->GetIndexed(i).get());
    // One filter wanting an update is enough; filters without the interface have no say.
    if (info && info->IsUpdateNeeded() == 0) return 0;
  }
  return 1;
}

VUString CVelmoraMediaFilterManager::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_downstream) return nullptr;
  VUString text;
  text.Construct(u"Filters user: None");
  return text;
}

// ---- Passed to the renderer ----

int64_t CVelmoraMediaFilterManager::GetSegmentTime() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>();
  // The fallback is -1 because 0 could be a real segment time.
  return d ? d->GetSegmentTime() : -1;
}

int CVelmoraMediaFilterManager::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraVolume, GID_IVelmoraVolume>();
  // Setting without a volume control answers kMediaNotSupported, while GetVolume answers
  // kMediaFailed, so callers should test for a negative result and not for one code.
  return d ? d->SetVolume(percent) : kMediaNotSupported;
}

int CVelmoraMediaFilterManager::GetVolume() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraVolume, GID_IVelmoraVolume>();
  return d ? d->GetVolume() : kMediaFailed;
}

int CVelmoraMediaFilterManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  return d ? d->SetPlayState(state) : kMediaNotSupported;
}

EPlayState CVelmoraMediaFilterManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  // Without a renderer that reports a state, the stream counts as stopped.
  return d ? d->GetPlayState() : ePlayStateStopped;
}

int64_t CVelmoraMediaFilterManager::GetMaxFadePeriod() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  // A period of 0 tells the caller that no fade is available, which fits NewSegmentFading failing
  // in the same case.
  return d ? d->GetMaxFadePeriod() : 0;
}

int CVelmoraMediaFilterManager::NewSegmentFading(int64_t period) {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  return d ? d->NewSegmentFading(period) : kMediaFailed;
}

SVideoRendererCAPS CVelmoraMediaFilterManager::GetVideoRendererCAPS() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraVideoRendererCAPS, GID_IVelmoraVideoRendererCAPS>();
  // The fallback is a value-initialised structure, so callers need no separate error check.
  return d ? d->GetVideoRendererCAPS() : SVideoRendererCAPS{};
}

int CVelmoraMediaFilterManager::GetAudioExt() {
  CAutoLock lock(m_mutex);
  auto d = Downstream<IVelmoraMediaAudioExt, GID_IVelmoraMediaAudioExt>();
  return d ? d->GetAudioExt() : 0;
}
