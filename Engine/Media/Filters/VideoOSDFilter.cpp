/*
 * Hosts one on-screen display filter inside a video stage and passes types, pictures and segment
 * calls either through it or around it to the downstream stage. InitFilter picks the filter and
 * sets the route: a filter with a transform side gets the pictures (m_transform), otherwise they
 * go to m_bypass, and m_direct follows the same choice for buffers. Most calls copy the target
 * under the mutex and call it after letting go. The complex host adds two rectangles, visible and
 * applied: ReadRect updates the first, CheckResize copies it to the second, and pictures pass the
 * hook only while they are equal.
 */
#include "Engine/Media/Filters/VideoOSDFilter.h"

#include <cstring>

using namespace velmora;

// ---- CVideoOSDFilter ----

CVideoOSDFilter::CVideoOSDFilter() = default;

// Others may still hold a reference to the filter, so it is shut down explicitly and not just
// released.
CVideoOSDFilter::~CVideoOSDFilter() { UninitFilter(); }

IVelmoraObject* CVideoOSDFilter::QueryInterfaceID(unsigned int id) {
  // The stage's own destination side answers the plain destination ids.
  if (id == GID_IVelmoraDestMedia || id == GID_IVelmoraDestMediaKernel)
    return CImplementsCore::QueryInterfaceID(GID_IVelmoraTransformVideoFilter);
  return CImplementsCore::QueryInterfaceID(id);
}

// The fields are emptied under the lock and the filter is shut down from a local reference
// afterwards. m_downstream, m_bypass and m_type stay, since InitFilter needs the downstream and
// the type to connect the next filter.
void CVideoOSDFilter::UninitFilter() {
  VVelmoraOSDFilter filter;
  {
    CAutoLock lock(m_mutex);
    filter = m_filter;
    m_filter = nullptr;
    m_transform = nullptr;
    m_updateInfo = nullptr;
    m_direct = nullptr;
    m_hw = false;
  }
  if (filter) {
    filter->RemoveAllControls();
    filter->Init(nullptr);
  }
}

void CVideoOSDFilter::InitFilter(const SVideoRendererCAPS& caps) {
  CAutoLock lock(m_mutex);
  // Kept for the address comparison below only; UninitFilter drops the host's reference, so it
  // must not be dereferenced.
  IVelmoraTransformVideoFilter* previous = m_transform.get();
  UninitFilter();

  auto giveCaps = [&caps](IVelmoraOSDFilter* f) {
    VVelmoraVideoRendererCAPSAcceptor acceptor;
    acceptor.QueryFrom(VelmoraToObject(f));
    if (acceptor) acceptor->SetVideoRendererCAPS(caps);
  };
  VVelmoraOSDFilter chosen;
  if (VVelmoraOSDFilterHW hw = VVelmoraOSDFilterHW(VelmoraCreate)) {
    giveCaps(hw.get());
    const int c = hw->GetCAPs();
    const bool rendererBit2 = (caps.caps & kOSDHostCapsBit2) != 0;
    // The accelerated filter must be able to show and agree with the renderer on bit 0x4. Caps 0x3
    // are refused when the renderer has the bit, 0x5 when it lacks it, 0x1 fits either, and 0x7
    // never passes.
    const bool usable = (c & kOSDCanShow) && !((c & kOSDNeedsNoCapsBit2) && rendererBit2) &&
                        !((c & kOSDNeedsCapsBit2) && !rendererBit2);
    if (usable) {
      chosen = VVelmoraOSDFilter(static_cast<IVelmoraOSDFilter*>(hw.get()));
      m_hw = true;
    }
  }
  if (!chosen) {
    chosen = VVelmoraOSDFilter(VelmoraCreate);
    if (chosen) giveCaps(chosen.get());
  }
  m_filter = chosen;
  // The transform, direct and update pointers are still null from UninitFilter; SendSample then
  // falls back to the bypass or the downstream.
  if (!m_filter) return;
  m_transform.QueryFrom(m_filter.Object());
  m_updateInfo.QueryFrom(m_filter.Object());
  // The flag outlives this method only on the route without a transform, for example after a
  // change from software to accelerated; SendSample then gives the downstream the type before the
  // next picture.
  if (m_transform.get() != previous) m_reconnect = true;
  if (m_transform) {
    // Connected at once to where the previous filter sent its pictures.
    m_direct.QueryFrom(m_transform.Object());
    m_bypass = nullptr;
    if (m_downstream) {
      // The destination goes in before the type, so the filter already knows its downstream when
      // the type arrives.
      m_transform->SetDestMedia(m_downstream);
      if (m_type) m_transform->SetMediaType(m_type);
    }
    m_reconnect = false;
  } else {
    m_bypass = m_downstream;
    m_direct = nullptr;
    if (m_downstream) m_direct.QueryFrom(m_downstream.Object());
  }
}

// The type is stored only when the target accepts it. With no target the result is 0, so it is
// kept for a filter or downstream connected later. The hook runs under the mutex, after the type
// is stored.
int CVideoOSDFilter::SetMediaType(IVelmoraMediaType* type) {
  VVelmoraTransformVideoFilter transform;
  VVelmoraDestMedia bypass;
  {
    CAutoLock lock(m_mutex);
    transform = m_transform;
    bypass = m_bypass;
  }
  const int r = transform ? transform->SetMediaType(type) : bypass ? bypass->SetMediaType(type) : 0;
  if (r >= 0) {
    CAutoLock lock(m_mutex);
    m_type = type;
    OSDSetMediaType(type);
  }
  return r;
}

int CVideoOSDFilter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMedia target;
  {
    CAutoLock lock(m_mutex);
    if (!m_downstream) return 0;
    if (m_reconnect && m_type && m_bypass && !m_transform) {
      // Local references keep both objects alive while the mutex is open, and the flag is cleared
      // first so that a second picture arriving meanwhile does not repeat the call.
      VVelmoraDestMedia bypass = m_bypass;
      VVelmoraMediaType type = m_type;
      m_reconnect = false;
      CAutoUnlockAll unlock(m_mutex);
      bypass->SetMediaType(type);
    }
    // Muting skips the hook as well as the filter, so a muted display never holds pictures back.
    if (m_mute) {
      target = m_downstream;
    } else {
      // A picture the hook refuses counts as handled: the caller gets 0, not an error.
      if (!OSDSendSample(data, size, time, flags)) return 0;
      if (m_transform)
        target = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(m_transform.get()));
      else
        target = m_bypass ? m_bypass : m_downstream;
    }
  }
  return target ? target->SendSample(data, size, time, flags) : 0;
}

int CVideoOSDFilter::NewSegment() {
  VVelmoraDestMedia target;
  {
    CAutoLock lock(m_mutex);
    target = m_transform ? VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(m_transform.get())) : m_bypass;
  }
  // The segment is forwarded before the hook runs, whereas EndOfStream runs its hook first. Only
  // the target's result is returned.
  const int r = target ? target->NewSegment() : 0;
  CAutoLock lock(m_mutex);
  OSDNewSegment();
  return r;
}

int CVideoOSDFilter::EndOfStream() {
  VVelmoraDestMedia target;
  {
    CAutoLock lock(m_mutex);
    OSDEndOfStream();
    target = m_transform ? VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(m_transform.get())) : m_bypass;
  }
  return target ? target->EndOfStream() : 0;
}

int CVideoOSDFilter::SetMuteMode(bool mute) {
  CAutoLock lock(m_mutex);
  m_mute = mute;
  return 0;
}

bool CVideoOSDFilter::GetMuteMode() {
  CAutoLock lock(m_mutex);
  return m_mute;
}

int CVideoOSDFilter::IsUpdateNeeded() {
  Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>> info;
  {
    CAutoLock lock(m_mutex);
    // The hook's answer is ignored; an override must accept this call with null data and size 0.
    OSDSendSample(nullptr, 0, 0, kOSDProbeFlags);
    info = m_updateInfo;
  }
  return info ? info->IsUpdateNeeded() : 1;
}

VVelmoraMediaType CVideoOSDFilter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  if (VVelmoraTransformVideoFilter t = m_transform) {
    // The local reference keeps the filter alive while the mutex is open; the lock is taken again
    // before the return leaves the scope.
    CAutoUnlockAll unlock(m_mutex);
    return t->GetDestMediaType();
  }
  return m_type;
}

int CVideoOSDFilter::SetDestMediaType(IVelmoraMediaType* type) {
  VVelmoraTransformVideoFilter t;
  {
    CAutoLock lock(m_mutex);
    t = m_transform;
  }
  return t ? t->SetDestMediaType(type) : kMediaNotSupported;
}

VSmartTArray<VVelmoraMediaType> CVideoOSDFilter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (VVelmoraTransformVideoFilter t = m_transform) {
    CAutoUnlockAll unlock(m_mutex);
    return t->GetDestSupportedMediaTypes();
  }
  VSmartTArray<VVelmoraMediaType> types;
  // Without a transform the stage converts nothing, so the stored type is the only one offered;
  // before a type is set the list is empty.
  if (types && m_type) types->Add(VelmoraToObject(m_type.get()));
  return types;
}

int CVideoOSDFilter::IsMediaUnitUsed() {
  VVelmoraOSDFilter filter;
  {
    CAutoLock lock(m_mutex);
    if (m_hw) return 1;
    filter = m_filter;
  }
  return filter ? filter->IsOSD() : -1;
}

int CVideoOSDFilter::SetDestMedia(IVelmoraDestMedia* dest) {
  VVelmoraTransformVideoFilter t;
  {
    CAutoLock lock(m_mutex);
    m_downstream = dest;
    t = m_transform;
    // With a transform, m_direct belongs to the filter and must not be redirected. m_bypass needs
    // no update either, as InitFilter derives it from m_downstream when the route changes.
    if (!t) {
      m_bypass = dest;
      m_direct = nullptr;
      if (dest) m_direct.QueryFrom(VelmoraToObject(dest));
    }
  }
  return t ? t->SetDestMedia(dest) : 0;
}

int CVideoOSDFilter::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  VVelmoraDestMediaDirect direct;
  {
    CAutoLock lock(m_mutex);
    direct = m_direct;
  }
  return direct ? direct->GetBuffer(buffer, size, time, flags) : kMediaNotSupported;
}

int CVideoOSDFilter::GetBufferInfo(int* freeSamples, int* freeBytes) {
  VVelmoraDestMediaDirect direct;
  {
    CAutoLock lock(m_mutex);
    direct = m_direct;
  }
  return direct ? direct->GetBufferInfo(freeSamples, freeBytes) : kMediaNotSupported;
}

int CVideoOSDFilter::OnAction(SPoint, SInterAction) { return 0; }

int CVideoOSDFilter::SetDistortion(fixpoint<16> distortion) {
  VVelmoraOSDFilter filter = GetOSDFilter();
  return filter ? filter->SetDistortion(distortion) : 0;
}

VVelmoraOSDFilter CVideoOSDFilter::GetOSDFilter() {
  CAutoLock lock(m_mutex);
  return m_filter;
}

int CVideoOSDFilter::OSDSendSample(void*, int, int64_t, uint32_t) { return 1; }

// ---- CComplexOSDFilter ----

CComplexOSDFilter::CComplexOSDFilter() {
  if (VVelmoraMediaEventFactory events = VVelmoraMediaEventFactory(VelmoraCreate))
    m_updateEvent = events->CreateEvent_UpdateRenderer();
  // A filter is hosted from the start. m_bit2 and m_bit5 begin false, so a first NotifyCaps with
  // both bits clear keeps this one.
  InitFilter(SVideoRendererCAPS{});
}

CComplexOSDFilter::~CComplexOSDFilter() = default;

int CComplexOSDFilter::DisplayChanged() {
  VVelmoraOSDFilter filter = GetOSDFilter();
  return filter ? filter->DisplayChanged() : 0;
}

void CComplexOSDFilter::ReadRect() {
  VVelmoraOSDFilter filter = GetOSDFilter();
  if (!filter) return;
  const SRect r = filter->GetVisibleRect();
  {
    std::lock_guard<std::mutex> g(m_rectLock);
    // An unchanged rectangle sends no event. The comparison and the store share one lock, so two
    // threads reading the same change report it once.
    if (r == m_visible) return;
    m_visible = r;
  }
  VVelmoraEventReceiver receiver;
  VVelmoraEvent event;
  {
    CAutoLock lock(m_mutex);
    receiver = m_receiver;
    event = VVelmoraEvent(static_cast<IVelmoraEvent*>(m_updateEvent.get()));
  }
  if (receiver && event) receiver->SendEvent(event);
}

// Pictures are then held until the next CheckResize, unless the visible rectangle is empty too and
// so already equal.
void CComplexOSDFilter::ClearApplied() {
  std::lock_guard<std::mutex> g(m_rectLock);
  m_applied = SRect{};
}

SRect CComplexOSDFilter::GetAppliedRect() {
  std::lock_guard<std::mutex> g(m_rectLock);
  return m_applied;
}

SRect CComplexOSDFilter::GetVisibleRectangle() {
  std::lock_guard<std::mutex> g(m_rectLock);
  return m_visible;
}

int CComplexOSDFilter::OSDSetMediaType(IVelmoraMediaType*) {
  ReadRect();
  return 1;
}

int CComplexOSDFilter::OSDSendSample(void*, int, int64_t, uint32_t) {
  std::lock_guard<std::mutex> g(m_rectLock);
  // If the visible rectangle grows from 640 x 360 to 1280 x 720, the applied one keeps the old
  // size and pictures are dropped until CheckResize copies the new one.
  return m_applied == m_visible ? 1 : 0;
}

void CComplexOSDFilter::OSDEndOfStream() { ClearApplied(); }

void CComplexOSDFilter::CheckResize() {
  std::lock_guard<std::recursive_mutex> layout(m_layout);
  {
    std::lock_guard<std::mutex> g(m_rectLock);
    if (m_visible == m_applied) return;
    // Stored before OnResizeInt, so the hook sees the new size in GetAppliedRect, which takes
    // m_rectLock itself and would deadlock if it were still held. A change during the hook makes
    // the two differ again and is left to the next CheckResize.
    m_applied = m_visible;
  }
  OnResizeInt();
}

int CComplexOSDFilter::UpdateRects() {
  std::lock_guard<std::recursive_mutex> layout(m_layout);
  // Resizing comes first so that UpdateRectsInt works on the applied size, and the flush comes
  // last to include both. CheckResize takes the layout lock again, which therefore has to be
  // recursive.
  CheckResize();
  UpdateRectsInt();
  if (VVelmoraOSDFilter filter = GetOSDFilter()) filter->FlushOSD();
  return 0;
}

int CComplexOSDFilter::NotifyDistortion(fixpoint<16> distortion) {
  CAutoLock lock(m_mutex);
  SetDistortion(distortion);
  // Read again because the distortion may have moved the visible rectangle.
  ReadRect();
  return 0;
}

int CComplexOSDFilter::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  VVelmoraOSDFilter filter = m_filter;
  const int r = filter ? filter->Init(init) : kMediaFailed;
  if (!init) m_fileOpened = false;
  if (r >= 0) {
    // The record is what NotifyCaps replays into a newly chosen filter; a successful null Init
    // empties it.
    if (init)
      m_record = *init;
    else
      m_record.reset();
    ReadRect();
  }
  if (!init) HidePanelsInt(true);
  return r;
}

int CComplexOSDFilter::OnHolded(bool held) {
  VVelmoraOSDFilter filter;
  {
    CAutoLock lock(m_mutex);
    // Remembered even without a filter, so NotifyCaps can pass the state to the next one.
    m_held = held;
    filter = m_filter;
  }
  return filter ? filter->OnHolded(held) : 0;
}

int CComplexOSDFilter::NotifyCaps(const SVideoRendererCAPS& caps) {
  CAutoLock lock(m_mutex);
  const bool bit2 = (caps.caps & kOSDHostCapsBit2) != 0, bit5 = (caps.caps & kOSDHostCapsBit5) != 0;
  // Only these two bits rebuild the filter: 0x4 to 0x24 does, 0x4 to 0x5 just forwards the caps
  // below.
  if (bit2 != m_bit2 || bit5 != m_bit5) {
    m_bit2 = bit2;
    m_bit5 = bit5;
    OSDEndOfStream();
    // This shuts the old filter down through the filter's own Init, not the host's, so m_record
    // survives for the replay.
    InitFilter(caps);
    if (m_record) {
      // Init assigns to m_record, so it is given a copy and not a pointer into the record itself.
      SVideoRendererHWNDInit copy = *m_record;
      Init(&copy);
    } else {
      Init(nullptr);
    }
    if (m_filter) m_filter->OnHolded(m_held);
  }
  if (m_filter) {
    VVelmoraVideoRendererCAPSAcceptor acceptor;
    acceptor.QueryFrom(m_filter.Object());
    if (acceptor) acceptor->SetVideoRendererCAPS(caps);
  }
  return 0;
}

int CComplexOSDFilter::IsOSD() {
  VVelmoraOSDFilter filter = GetOSDFilter();
  return filter ? filter->IsOSD() : 1;
}

int CComplexOSDFilter::SetEventCallback(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  m_receiver = receiver;
  return 0;
}

int CComplexOSDFilter::FileOpened() {
  CAutoLock lock(m_mutex);
  m_fileOpened = true;
  return 0;
}

int CComplexOSDFilter::GetActivitySilenceState() {
  VVelmoraOSDFilter filter = GetOSDFilter();
  // Only the low byte is passed on: 0x1FF becomes 0xFF, and 0x100 becomes 0.
  return filter ? (filter->GetActivitySilenceState() & 0xFF) : 0;
}

int CComplexOSDFilter::OnActionHW(SPoint point, SInterAction action) {
  // Held through OnActionInt, so no other thread can lay the display out between mapping the point
  // and acting on it. The result is 1 whenever the action does not reach the hook: not
  // accelerated, no file opened, no pipe, or a point that cannot be mapped back.
  std::lock_guard<std::recursive_mutex> layout(m_layout);
  if (!HardwareMode() || !m_fileOpened) return 1;
  VVelmoraOSDFilter filter = GetOSDFilter();
  Var<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>> pipe;
  if (filter) pipe.QueryFrom(filter.Object());
  if (!pipe) return 1;
  SPoint out;
  if (pipe->TransformBackward(&out, &point) != 0) return 1;
  return OnActionInt(out, action);
}

VUString CComplexOSDFilter::GetComments() {
  VVelmoraOSDFilter filter = GetOSDFilter();
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  if (filter) module.QueryFrom(filter.Object());
  return module ? UStrFromUtf8(module->GetModuleName()) : CStringOperator::UEmpty();
}
