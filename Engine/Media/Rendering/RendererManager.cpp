/*
 * Stands between one stream and its renderer, choosing the renderer when the stream sets a type
 * and passing samples and control calls on to it. The window record, play state and forced
 * renderer may be set before there is a renderer; they are stored and applied when SetMediaType
 * makes its choice. EndOfStream drops the renderer but keeps those stored settings, so the next
 * type starts a fresh choice with them. The lending interface in m_direct is taken from m_renderer
 * and has to be renewed or cleared whenever that changes.
 */
#include "Engine/Media/Rendering/RendererManager.h"

#include "Engine/API/IVelmoraServices.h"

using namespace velmora;

CRendererManager::CRendererManager() : m_types(VelmoraCreate) {}

CRendererManager::~CRendererManager() {
  // Lets go of the window record's counted object before the renderers are released.
  m_geometry.object = nullptr;
  m_direct = nullptr;
  m_forced = nullptr;
  m_renderer = nullptr;
  m_types = nullptr;
}

template <class I, const uint32_t& G>
Var<I, CVIDTemplate<G>> CRendererManager::Facet() {
  return Var<I, CVIDTemplate<G>>::Query(m_renderer.Object());
}

// ---- Renderer choice ----

VVelmoraRenderer CRendererManager::GetRendererForType(int index, IVelmoraMediaType* type) {
  VVelmoraDShowType record = (m_types && type) ? m_types->CreateDShowTypeFromMedia(type) : nullptr;
  // The raw pointer comes from record, which therefore stays in scope for as long as the major
  // type is being compared.
  const SAMMediaType* am = record ? record->GetDShowType() : nullptr;
  if (!am || !g_pGlobal) return nullptr;
  // get() converts the audio interface to the common renderer base. The returned reference is made
  // before the temporary lets go of the module.
  if (am->majortype == SGUID_MEDIATYPE_Audio) return g_pGlobal->GetModule<VVelmoraAudioRenderer>(index).get();
  if (am->majortype == SGUID_MEDIATYPE_Video) return g_pGlobal->GetModule<VVelmoraVideoRenderer>(index).get();
  return nullptr;
}

int CRendererManager::CheckRenderer(IVelmoraRenderer* renderer, IVelmoraMediaType* type) {
  auto init = Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>>::Query(
      VelmoraToObject(renderer));
  if (init) {
    // A renderer that fails to take the window record is refused without being offered the type.
    // One that lacks this interface, such as a plain audio renderer, goes straight to the type.
    const int r = init->Init(&m_geometry);
    if (r < 0) return r;
  }
  return renderer->SetMediaType(type);
}

int CRendererManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  int result = kMediaFailed;
  bool kept = false;
  if (m_renderer) {
    result = m_renderer->SetMediaType(type);
    kept = result >= 0;
  }
  if (!kept) {
    // The refusing renderer is released before candidates are tried, so two don't stay open side
    // by side unless another thread still holds the old one.
    m_renderer = nullptr;
    if (!type) {
      m_direct = nullptr;
      return kMediaFailed;
    }
    VVelmoraRenderer chosen;
    // A forced renderer that refuses the type ends the attempt, with no fallback to the registered
    // ones.
    if (m_forced) {
      result = CheckRenderer(m_forced, type);
      if (result >= 0) chosen = m_forced;
    } else {
      // This value is returned if there is no candidate at all. Otherwise result ends as the
      // answer of the last candidate tried: with two that both refuse, the caller gets the second
      // one's error.
      result = kMediaFailed;
      for (int i = 0;; ++i) {
        VVelmoraRenderer candidate = GetRendererForType(i, type);
        if (!candidate) break;
        result = CheckRenderer(candidate, type);
        if (result >= 0) {
          chosen = candidate;
          break;
        }
      }
    }
    if (result >= 0) m_renderer = chosen;
    // Runs after success and failure alike, so GetBuffer can't go on lending buffers from the
    // previous renderer.
    m_direct.QueryFrom(m_renderer.Object());
  }
  // Needs m_renderer to be set already, because SetPlayState fails without one. It locks m_mutex a
  // second time, which works because the mutex is recursive. A kept renderer is given the state
  // again too.
  if (result >= 0) result = SetPlayState(m_state);
  return result;
}

// ---- Samples ----

int CRendererManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraRenderer renderer;
  {
    CAutoLock lock(m_mutex);
    renderer = m_renderer;
  }
  return renderer ? renderer->SendSample(data, size, time, flags) : kMediaNotConnected;
}

int CRendererManager::NewSegment() {
  CAutoLock lock(m_mutex);
  // Having no renderer is not an error here or in EndOfStream, whereas SendSample reports
  // kMediaNotConnected.
  return m_renderer ? m_renderer->NewSegment() : kMediaOK;
}

int CRendererManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  if (!m_renderer) return kMediaOK;
  const int r = m_renderer->EndOfStream();
  // Dropped whatever the renderer answered; its result is still returned to the caller.
  m_renderer = nullptr;
  m_direct = nullptr;
  return r;
}

int CRendererManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  VVelmoraDestMediaDirect direct;
  {
    CAutoLock lock(m_mutex);
    direct = m_direct;
  }
  return direct ? direct->GetBuffer(buffer, size, time, flags) : kMediaFailed;
}

int CRendererManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  return m_direct ? m_direct->GetBufferInfo(freeSamples, freeBytes) : kMediaFailed;
}

// ---- The manager ----

VVelmoraRenderer CRendererManager::GetCurrentRenderer() {
  CAutoLock lock(m_mutex);
  return m_renderer;
}

int CRendererManager::ForceRenderer(IVelmoraRenderer* renderer) {
  CAutoLock lock(m_mutex);
  // Read at the next choice in SetMediaType, so a renderer already in use stays. Null goes back to
  // the registered renderers.
  m_forced = renderer;
  return kMediaOK;
}

int CRendererManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // Stored before the renderer check, so a call that answers kMediaFailed for want of a renderer
  // still takes effect at the next choice.
  m_state = state;
  if (!m_renderer) return kMediaFailed;
  auto control = Facet<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  return control ? control->SetPlayState(state) : kMediaOK;
}

EPlayState CRendererManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  // Answers from the stored state instead of asking the renderer, so it is also valid before one
  // is chosen.
  return m_state;
}

int CRendererManager::DisplayChanged() {
  CAutoLock lock(m_mutex);
  auto init = Facet<IVelmoraVideoRendererHWNDInit, GID_IVelmoraVideoRendererHWNDInit>();
  return init ? init->DisplayChanged() : kMediaFailed;
}

int CRendererManager::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!init) return kMediaFailed;
  // A copy is kept because CheckRenderer hands the record to candidates long after this call. A
  // null argument leaves the previous record in place.
  m_geometry = *init;
  if (!m_renderer) return kMediaFailed;
  auto facet = Facet<IVelmoraVideoRendererHWNDInit, GID_IVelmoraVideoRendererHWNDInit>();
  return facet ? facet->Init(&m_geometry) : kMediaOK;
}

int CRendererManager::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  auto pipe = Facet<IVelmoraMediaInterPipe, GID_IVelmoraMediaInterPipe>();
  // CRenderingManager::TransformBackward relies on kMediaNotSupported to move on to its next
  // manager.
  return pipe ? pipe->TransformBackward(out, in) : kMediaNotSupported;
}

// ---- Passed to the renderer ----

SVideoRendererCAPS CRendererManager::GetVideoRendererCAPS() {
  CAutoLock lock(m_mutex);
  auto caps = Facet<IVelmoraVideoRendererCAPS, GID_IVelmoraVideoRendererCAPS>();
  // The empty braces zero the structure, so without a renderer no capability is reported.
  return caps ? caps->GetVideoRendererCAPS() : SVideoRendererCAPS{};
}

int64_t CRendererManager::GetMaxFadePeriod() {
  CAutoLock lock(m_mutex);
  auto fading = Facet<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  return fading ? fading->GetMaxFadePeriod() : 0;
}

int CRendererManager::NewSegmentFading(int64_t period) {
  CAutoLock lock(m_mutex);
  auto fading = Facet<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  // kMediaFailed means that the renderer or its fading interface is missing. An audio renderer
  // whose own output can't fade answers kMediaNotSupported instead, and that passes through
  // unchanged.
  return fading ? fading->NewSegmentFading(period) : kMediaFailed;
}

int64_t CRendererManager::GetSegmentTime() {
  CAutoLock lock(m_mutex);
  auto time = Facet<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>();
  return time ? time->GetSegmentTime() : -1;
}

int CRendererManager::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  auto volume = Facet<IVelmoraVolume, GID_IVelmoraVolume>();
  return volume ? volume->SetVolume(percent) : kMediaNotSupported;
}

int CRendererManager::GetVolume() {
  CAutoLock lock(m_mutex);
  auto volume = Facet<IVelmoraVolume, GID_IVelmoraVolume>();
  return volume ? volume->GetVolume() : kMediaFailed;
}

int CRendererManager::GetAudioExt() {
  CAutoLock lock(m_mutex);
  auto ext = Facet<IVelmoraMediaAudioExt, GID_IVelmoraMediaAudioExt>();
  return ext ? ext->GetAudioExt() : 0;
}

VUString CRendererManager::GetComments() {
  CAutoLock lock(m_mutex);
  auto module = Facet<IVelmoraModule, GID_IVelmoraModule>();
  const char* name = module ? module->GetModuleName() : nullptr;
  return name ? CStringOperator::ConvertBuffer(name, 0, -1) : VUString();
}
