/*
 * Fits a picture into a window rectangle, connects a renderer for its type, with converters in
 * front where needed, and forwards samples to the head of that chain. Init only records the wanted
 * geometry; UpdateType, run by SetMediaType and before each sample, compares it with what is in
 * force and leaves the connection alone, initialises the renderer again or has ConnectRenderer
 * build a new one. The operations called from outside take the mutex, while the private helpers
 * rely on the caller holding it. m_head, m_renderer and m_adapters describe one chain and must be
 * changed together.
 */
#include "Engine/Media/Rendering/HWNDRendererManager.h"

#include <cstdlib>
#include <utility>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/VelmoraNumeric.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>> VStream;
typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VInit;
typedef Var<IVelmoraVideoRendererHWNDRings, CVIDTemplate<GID_IVelmoraVideoRendererHWNDRings>> VRings;

int InitRenderer(IVelmoraVideoRendererHWND* renderer, SVideoRendererHWNDInit* record) {
  VInit init = VInit::Query(VelmoraToObject(renderer));
  return init ? init->Init(record) : kMediaFailed;
}

}  // namespace

CHWNDRendererManager::CHWNDRendererManager()
    : m_ops(VelmoraCreate), m_adapters(VelmoraCreate), m_inter(VelmoraCreate) {}

CHWNDRendererManager::~CHWNDRendererManager() {
  if (m_adapters) m_adapters->Clean();
}

// ---- Geometry ----

namespace {

// The picture the renderer shows of a type: a frame whose record names a visible part (a
// filter that put the picture in bands) shows only that part, so the type of that part,
// its display aspect worked out from the frame's; otherwise the type itself.
VVelmoraMediaType ShownPicture(IVelmoraMediaType* type) {
  VVelmoraMediaType whole(type);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types ? types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  if (!d) return whole;
  // The height may be negative; its size is used for the arithmetic and its sign is put back
  // below.
  const int64_t W = d->width, H = std::abs(d->height);
  const SRect frame{0, 0, int(W), int(H)};
  const SRect part = d->visible * frame;
  if (part.Width() <= 0 || part.Height() <= 0 || part == frame) return whole;
  SVelmoraYUVVideo shown = *d;
  const bool pair = d->aspectX > 0 && d->aspectY > 0;
  // A 1920 x 1080 frame at 16:9 with 1920 x 800 visible gives 16 * 1920 * 1080 : 9 * 800 * 1920 =
  // 12:5. Without a stated aspect W:H is used, and the result is the part's own width to height.
  if (!BaseScalePair(pair ? d->aspectX : W, pair ? d->aspectY : H, int64_t(part.Width()) * H,
                     int64_t(part.Height()) * W, &shown.aspectX, &shown.aspectY))
    return whole;
  shown.width = part.Width();
  shown.height = d->height < 0 ? -part.Height() : part.Height();
  // Cleared since the new type describes the part alone, and the old coordinates referred to the
  // whole frame.
  shown.visible = SRect{};
  VVelmoraMediaType made(types->VideoType(&shown).get());
  return made ? made : whole;
}

// Whether place has the display aspect of the picture of type exactly (turned as the
// record turns it).
bool HasPictureAspect(IVelmoraMediaOps* ops, IVelmoraMediaType* type, const SRect& place, int rotation) {
  SSize size, aspect;
  int own = 0;
  if (ops->ExtractVideoSizes(type, &size, &aspect, &own) < 0) return false;
  if (aspect.width <= 0 || aspect.height <= 0) aspect = SSize{std::abs(size.width), std::abs(size.height)};
  // The remainder keeps the sign of a negative difference, so rotation 0 with own 1 gives -1, then
  // 3. Odd turns exchange the sides.
  const int turn = (((rotation - own) % 4) + 4) % 4;
  if (turn == 1 || turn == 3) std::swap(aspect.width, aspect.height);
  const int64_t w = place.Width(), h = place.Height();
  // Cross-multiplied in 64 bits, so nothing is rounded: 640 x 360 at 16:9 gives 5760 on both
  // sides.
  return w > 0 && h > 0 && aspect.width > 0 && aspect.height > 0 && w * aspect.height == h * aspect.width;
}

}  // namespace

void CHWNDRendererManager::FitTarget(SRect* out) {
  SRect target = m_requested.picture;
  fixpoint<16> distortion{fixpoint<16>::kOne};
  const VVelmoraMediaType shown = m_ops && m_input ? ShownPicture(m_input) : VVelmoraMediaType();
  if (shown &&
      m_ops->CorrectTargetRectAspect(shown, &target, m_requested.rotation, m_requested.scale1, m_requested.scale2,
                                     m_requested.scale3, m_requested.flag != 0, &distortion) >= 0) {
    const bool unzoomed = m_requested.scale1.raw == fixpoint<16>::kOne && m_requested.scale2.raw == fixpoint<16>::kOne;
    if (unzoomed && HasPictureAspect(m_ops, shown, m_requested.picture, m_requested.rotation))
      target = m_requested.picture;
    if (out) *out = target;
  }
  // Without an input nothing was fitted, so the last distortion stays.
  if (m_input) m_distortion = distortion;
}

int CHWNDRendererManager::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!init || init->picture.Width() <= 0 || init->picture.Height() <= 0) return kMediaFailed;
  m_requested = *init;
  m_dirty = true;
  // Renews the distortion at once; m_effective, and with it GetActualTargetRect, waits for
  // UpdateType.
  if (m_input) FitTarget(nullptr);
  return kMediaOK;
}

SRect CHWNDRendererManager::GetActualTargetRect() {
  CAutoLock lock(m_mutex);
  return m_effective.picture;
}

fixpoint<16> CHWNDRendererManager::GetDistortion() {
  CAutoLock lock(m_mutex);
  return m_distortion;
}

// ---- Type and connection ----

int CHWNDRendererManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  return UpdateType(type);
}

// A null type means that only pending geometry is to be applied, as before each sample. keep stays
// true while neither the type nor the effective record has changed.
int CHWNDRendererManager::UpdateType(IVelmoraMediaType* type) {
  bool keep = true;
  if (type && (!m_ops || m_ops->CompareMediaTypes(type, m_input) != 0)) {
    m_input = type;
    m_rendered = type;
    m_dirty = true;
    keep = false;
  }
  if (!m_dirty) return kMediaOK;
  // Cleared before the attempt, so a failed connection is not tried again for every sample.
  m_dirty = false;

  const SVideoRendererHWNDInit before = m_effective;
  m_effective = m_requested;
  if (m_input) FitTarget(&m_effective.picture);
  if (keep && !(m_effective == before)) keep = false;

  if (keep && m_renderer) {
    // With the same type and record nothing is left to do; without a type the renderer is
    // initialised again in place, and a refusal falls through to ConnectRenderer.
    if (type) return kMediaOK;
    int r = InitRenderer(m_renderer, &m_effective);
    if (r >= 0) r = m_renderer->SetMediaType(m_rendered);
    if (r >= 0) return r;
  }
  if (!m_input) {
    if (!keep) InteractivityUpdate();
    return kMediaOK;
  }
  const int r = ConnectRenderer(VVelmoraVideoRendererHWND(m_renderer));
  if (r < 0)
    FinishStream();
  else
    InteractivityUpdate();
  return r;
}

VVelmoraSimpleVideoConverterAdapter CHWNDRendererManager::CreateConverter() {
  VVelmoraSimpleVideoConverterAdapter adapter(VelmoraCreate);
  VVelmoraSimpleVideoConverterManager manager(VelmoraCreate);
  if (!adapter || !manager || adapter->SetConverter(manager) < 0) return nullptr;
  return adapter;
}

int CHWNDRendererManager::ConnectDirect(IVelmoraVideoRendererHWND* renderer) {
  m_adapters->Clean();
  int result = renderer->SetMediaType(m_input);
  if (result >= 0) {
    m_head = VVelmoraDestMedia(renderer);
    m_rendered = m_input;
    return result;
  }
  VVelmoraSimpleVideoConverterAdapter adapter = CreateConverter();
  if (!adapter) return result < 0 ? result : kMediaFailed;
  result = adapter->SetMediaType(m_input);
  if (result >= 0) result = m_ops->ConnectMedia(adapter, renderer, false, true, nullptr, true);
  if (result >= 0) {
    // Recorded only once the whole link holds, so a failed pass leaves no converter behind.
    m_adapters->Add(adapter.Object());
    m_head = VVelmoraDestMedia(adapter.get());
    // Later initialisations offer the renderer what leaves the converter, not the input type.
    m_rendered = adapter->GetDestMediaType();
  }
  return result;
}

// Both links must hold: converter j to the second adapter with output type k, then that adapter to
// the renderer. The search stops at the first pair that works and otherwise goes on to the next
// type or converter.
int CHWNDRendererManager::ConnectTwoStage(IVelmoraVideoRendererHWND* renderer) {
  int result = kMediaFailed;
  for (int j = 0; result < 0 && g_pGlobal; ++j) {
    VVelmoraSimpleVideoConverter converter = g_pGlobal->GetModule<VVelmoraSimpleVideoConverter>(j);
    if (!converter) break;
    VVelmoraSimpleVideoConverterAdapter first(VelmoraCreate);
    if (!first || first->SetConverter(converter) < 0 || first->SetMediaType(m_input) < 0) continue;
    VSmartTArray<VVelmoraMediaType> outputs = first->GetDestSupportedMediaTypes();
    const int n = outputs ? outputs->Count() : 0;
    for (int k = 0; k < n && result < 0; ++k) {
      VVelmoraSimpleVideoConverterAdapter second = CreateConverter();
      if (!second) break;
      result = m_ops->ConnectMedia(first, second, false, false, outputs->TGetIndexed(k), true);
      if (result >= 0) result = m_ops->ConnectMedia(second, renderer, false, true, nullptr, true);
      if (result >= 0) {
        // Stream order matters: InteractivityUpdate and GetComments walk the list as the picture
        // travels.
        m_adapters->Add(first.Object());
        m_adapters->Add(second.Object());
        m_head = VVelmoraDestMedia(first.get());
        m_rendered = second->GetDestMediaType();
      }
    }
  }
  return result;
}

// Tries the existing chain first, then drops it and searches. On failure m_renderer can still hold
// the last renderer tried, so callers must run FinishStream.
int CHWNDRendererManager::ConnectRenderer(IVelmoraVideoRendererHWND* current) {
  if (!m_ops || !m_adapters) return kMediaFailed;
  // Same renderer, same rendered type: the converters stay, unless they were built for an
  // input type that has since changed.
  const bool adaptersFit =
      m_adapters->Count() == 0 || (m_adaptersInput && m_ops->CompareMediaTypes(m_adaptersInput, m_input) == 0);
  if (current && m_rendered && adaptersFit) {
    int r = InitRenderer(current, &m_effective);
    if (r >= 0) r = current->SetMediaType(m_rendered);
    if (r >= 0) return r;
  }

  m_rendered = nullptr;
  m_adapters->Clean();
  m_head = nullptr;
  m_adaptersInput = m_input;
  m_renderer = current;
  VVelmoraVideoRendererHWND renderer(current);
  int result = kMediaFailed;
  // Index -1 stands for the current renderer; with none, the search goes straight to index 0. The
  // loop ends at the first success or when no renderer is left, and result then holds the last
  // failure.
  for (int i = -1; result < 0; ++i) {
    if (i >= 0) {
      renderer = g_pGlobal ? g_pGlobal->GetModule<VVelmoraVideoRendererHWND>(i) : nullptr;
      if (!renderer) break;
    } else if (!renderer) {
      continue;
    }
    m_renderer = renderer;
    result = InitRenderer(renderer, &m_effective);
    if (result < 0) continue;
    VRings rings = VRings::Query(renderer.Object());
    const int passes = rings ? rings->GetRingCount() : 1;
    // Rings are tried from the highest number down, so 3 rings give 2, 1, 0; a renderer without
    // the interface gets one pass. The two-stage attempt comes after that and so runs with ring 0
    // selected.
    for (int ring = passes - 1; ring >= 0; --ring) {
      if (rings) rings->SelectRing(ring);
      result = ConnectDirect(renderer);
      if (result >= 0) break;
    }
    if (result < 0) result = ConnectTwoStage(renderer);
  }
  return result;
}

void CHWNDRendererManager::FinishStream() {
  // The end is announced while the reference is still held; the update at the bottom then gives
  // the mapper an empty chain.
  if (m_renderer) m_renderer->EndOfStream();
  m_head = nullptr;
  m_renderer = nullptr;
  if (m_adapters) m_adapters->Clean();
  InteractivityUpdate();
}

int CHWNDRendererManager::InteractivityUpdate() {
  if (!m_inter) return kMediaFailed;
  VSmartArray chain(VelmoraCreate);
  if (!chain) return kMediaFailed;
  const int n = m_adapters ? m_adapters->Count() : 0;
  for (int i = 0; i < n; ++i) chain->Add(m_adapters->GetIndexed(i).get());
  if (m_renderer) chain->Add(m_renderer.Object());
  return m_inter->SetChain(chain->Enumerate(false));
}

int CHWNDRendererManager::DisplayChanged() {
  CAutoLock lock(m_mutex);
  if (!m_input) return kMediaOK;
  // Null keeps ConnectRenderer from reusing the current chain. m_effective is used as it stands,
  // so a pending Init still waits for UpdateType.
  const int r = ConnectRenderer(nullptr);
  if (r < 0)
    FinishStream();
  else
    InteractivityUpdate();
  return r;
}

// ---- Samples ----

int CHWNDRendererManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  const int r = UpdateType(nullptr);
  // Counted before the checks, so samples that cannot be passed on are in the rate too.
  m_statistics.PutBlock(size, false);
  if (r < 0 || !m_head) return r;
  return m_head->SendSample(data, size, time, flags);
}

int CHWNDRendererManager::NewSegment() {
  CAutoLock lock(m_mutex);
  return m_head ? m_head->NewSegment() : kMediaFailed;
}

int CHWNDRendererManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  // Stays in force until FitTarget next runs with an input.
  m_distortion = fixpoint<16>(-fixpoint<16>::kOne);
  return m_head ? m_head->EndOfStream() : kMediaFailed;
}

// ---- Mapping, capabilities, statistics ----

int CHWNDRendererManager::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  return m_inter ? m_inter->TransformBackward(out, in) : kMediaNotSupported;
}

SVideoRendererCAPS CHWNDRendererManager::GetVideoRendererCAPS() {
  CAutoLock lock(m_mutex);
  auto caps = Var<IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>>::Query(m_renderer.Object());
  return caps ? caps->GetVideoRendererCAPS() : SVideoRendererCAPS{};
}

fixpoint<8> CHWNDRendererManager::GetFPS() {
  CAutoLock lock(m_mutex);
  auto info = Var<IVelmoraFPSInfo, CVIDTemplate<GID_IVelmoraFPSInfo>>::Query(m_renderer.Object());
  if (info) {
    const fixpoint<8> own = info->GetFPS();
    if (own.raw != 0) return own;
  }
  fixpoint<8> fps;
  m_statistics.GetStatistics(&fps, nullptr, nullptr, true, nullptr);
  return fps;
}

VUString CHWNDRendererManager::GetComments() {
  CAutoLock lock(m_mutex);
  CHeapBuf text;
  m_statistics.GetStatistics(text, true);
  if (m_input && m_renderer) {
    text.Add(u": ", -1, 0, 0);
    if (VUString t = m_ops ? m_ops->PrintMediaType(m_input) : VUString()) text.Add(t.get());
    const int n = m_adapters ? m_adapters->Count() : 0;
    // Runs one past the converters: index n is the renderer. A unit that is not a module leaves
    // its line empty.
    for (int i = 0; i <= n; ++i) {
      VarBaseShort unit = i < n ? VarBaseShort(m_adapters->GetIndexed(i).get()) : VarBaseShort(m_renderer.Object());
      text.Add(u"\n    ", -1, 0, 0);
      auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(unit.get());
      if (!module) continue;
      if (const char* name = module->GetModuleName()) text.Add(CStringOperator::ConvertBuffer(name, 0, -1).get());
      auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(unit.get());
      if (VUString c = comments ? comments->GetComments() : VUString()) {
        text.AddUChar(u'[');
        text.Add(c.get());
        text.AddUChar(u']');
      }
    }
  }
  return text.ToString();
}

VSmartArray CHWNDRendererManager::GetAdapters() {
  CAutoLock lock(m_mutex);
  VSmartArray copy(VelmoraCreate);
  const int n = m_adapters ? m_adapters->Count() : 0;
  // The list is a copy that the caller can walk without the mutex, but the units in it are shared
  // with the running chain.
  for (int i = 0; copy && i < n; ++i) copy->Add(m_adapters->GetIndexed(i).get());
  return copy;
}

VVelmoraVideoRendererHWND CHWNDRendererManager::GetRenderer() {
  CAutoLock lock(m_mutex);
  return m_renderer;
}
