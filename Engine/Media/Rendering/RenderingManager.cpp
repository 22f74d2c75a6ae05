/*
 * Runs the rendering stage, where each connected stream gets a renderer manager of its own and
 * settings are spread over those managers. AddStream decides whether the stream may join, prepares
 * a manager and lists it once the connection succeeds; RemoveStream takes it off the list. The
 * play state, forced renderer and two window records are kept here so that streams added later
 * start with them. List order matters, because the first manager with a window renderer uses the
 * main record and the second the pop record.
 */
#include "Engine/Media/Rendering/RenderingManager.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/Common/VelmoraStageManagers.h"

using namespace velmora;

namespace {

void Log(const char* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(line).get());
}

bool AnswersWindowRecord(IVelmoraRendererManager* m) {
  // The manager's current renderer is asked, not the manager, so a manager without a renderer
  // doesn't count as a window.
  VVelmoraRenderer r = m ? m->GetCurrentRenderer() : nullptr;
  return r && r.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit);
}

}  // namespace

CRenderingManager::CRenderingManager() : m_ops(VelmoraCreate) {}

CRenderingManager::~CRenderingManager() {
  m_popGeometry.object = nullptr;
  m_mainGeometry.object = nullptr;
  m_forced = nullptr;
  m_managers = nullptr;
  m_ops = nullptr;
}

VVelmoraRendererManager CRenderingManager::WindowManager(int n) {
  const int count = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < count; ++i) {
    VVelmoraRendererManager m = m_managers->TGetIndexed(i);
    // The test order matters, as n drops only for managers that have a window. With audio, video A
    // and video B listed, WindowManager(1) skips audio, lowers n to 0 at A and returns B.
    if (AnswersWindowRecord(m) && n-- == 0) return m;
  }
  return nullptr;
}

// ---- Streams ----

int CRenderingManager::AddStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) {
    Log("[Playback] NULL stream");
    return kMediaFailed;
  }
  XRESULT result{kMediaFailed};
  // The logger is given the address of result, which is declared first and so outlives it.
  // Connect's answer is stored there before the block ends.
  CAXBlockLogger log("[Playback] Rendering..", "[Playback] Rendered:", &result);
  result.m_iStatus = Connect(stream);
  return result.m_iStatus;
}

int CRenderingManager::Connect(IVelmoraMediaStream* stream) {
  if (!m_managers || !m_ops) return kMediaFailed;
  if (m_forced) {
    if (m_managers->Count() > 0) return kMediaDeclined;  // a forced renderer serves one stream
  } else {
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    VVelmoraMediaType type = stream->GetDestMediaType();
    VVelmoraDShowType record = (records && type) ? records->CreateDShowTypeFromMedia(type) : nullptr;
    const SAMMediaType* am = record ? record->GetDShowType() : nullptr;
    // IsVideo tells whether there is room for one more video: one in total normally, two while
    // m_pop is set. A stream whose type can't be read passes this test and is left to
    // ConnectMedia.
    if (am && am->majortype == SGUID_MEDIATYPE_Video && !IsVideo(m_pop)) return kMediaDeclined;
  }

  VVelmoraRendererManager manager(VelmoraCreate);
  if (!manager) return kMediaFailed;
  // The new manager isn't listed yet, so this looks at earlier streams only.
  SVideoRendererHWNDInit* geometry = WindowManager(0) ? &m_popGeometry : &m_mainGeometry;
  // These three calls come before ConnectMedia so that a type set during the connection finds the
  // settings in place. Init and SetPlayState answer kMediaFailed while there is no renderer but
  // store their values, so their results are not checked.
  manager->ForceRenderer(m_forced);
  manager->Init(geometry);
  manager->SetPlayState(m_state);
  const int r = m_ops->ConnectMedia(stream, manager, false, true, nullptr, true);
  if (r >= 0) {
    manager->SetPlayState(m_state);
    // Listed only after success; on failure the local reference is released and the stage is
    // unchanged.
    m_managers->Add(manager.Object());
  }
  return r;
}

int CRenderingManager::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  const int i = VelmoraFindManagerOf(m_managers, dest);
  if (i < 0) return kMediaFailed;
  // If the first of two window managers goes, the other becomes WindowManager(0) and receives
  // later Init calls.
  m_managers->DeleteIndexed(i);
  return kMediaOK;
}

int CRenderingManager::NewSegment() { return kMediaOK; }

int CRenderingManager::ForceRenderer(IVelmoraRenderer* renderer) {
  CAutoLock lock(m_mutex);
  // Affects streams added from now on; managers already listed keep what they were given in
  // Connect.
  m_forced = renderer;
  return kMediaOK;
}

VSmartTArray<VVelmoraRendererManager> CRenderingManager::GetRenderers() {
  CAutoLock lock(m_mutex);
  // Callers get a clone of the list, so they can walk it without the mutex while streams come and
  // go.
  return m_managers ? m_managers->TClone(false) : VSmartTArray<VVelmoraRendererManager>();
}

bool CRenderingManager::IsVideo(bool allowOne) {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraRendererManager m = m_managers->TGetIndexed(i);
    VVelmoraRenderer r = m ? m->GetCurrentRenderer() : nullptr;
    if (!r || !r.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererManagerHWND)) continue;
    // The first video found uses up the allowance and the next one returns false. With one video
    // listed, IsVideo(true) is true and IsVideo(false) is false. Connect calls this with m_mutex
    // already held, so the mutex must be recursive.
    if (!allowOne) return false;
    allowOne = false;
  }
  return true;
}

// ---- Fanned out to the managers ----

int CRenderingManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // Kept for streams that Connect adds later. Results from single managers are ignored, so one
  // without a renderer doesn't stop the others.
  m_state = state;
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i)
    if (VVelmoraRendererManager m = m_managers->TGetIndexed(i)) m->SetPlayState(state);
  return kMediaOK;
}

EPlayState CRenderingManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CRenderingManager::DisplayChanged() {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i)
    if (VVelmoraRendererManager m = m_managers->TGetIndexed(i)) m->DisplayChanged();
  return kMediaOK;
}

int CRenderingManager::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!init) return kMediaFailed;
  // Stored even when no window exists yet, for Connect to pass to the first one.
  m_mainGeometry = *init;
  if (VVelmoraRendererManager m = WindowManager(0)) m->Init(&m_mainGeometry);
  return kMediaOK;
}

int CRenderingManager::InitPOP(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!init) {
    // Stops a second video from being added, but leaves one that is already playing and the stored
    // record alone.
    m_pop = false;
    return kMediaOK;
  }
  m_pop = true;
  m_popGeometry = *init;
  if (VVelmoraRendererManager m = WindowManager(1)) m->Init(&m_popGeometry);
  return kMediaOK;
}

int CRenderingManager::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraRendererManager m = m_managers->TGetIndexed(i);
    const int r = m ? m->TransformBackward(out, in) : kMediaNotSupported;
    // Any answer other than kMediaNotSupported ends the search, errors included. If an audio
    // manager gives kMediaNotSupported and the video after it kMediaFailed, the caller gets
    // kMediaFailed.
    if (r != kMediaNotSupported) return r;
  }
  return kMediaNotSupported;
}
