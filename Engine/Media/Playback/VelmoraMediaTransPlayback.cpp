/*
 * Turns incoming streams into playback managers kept in one list, and relays commands, states and
 * questions between the callers, those managers and the shared clock. AddStream sets a manager up
 * and renders its stream before listing it, then ManageMainStream elects the manager whose
 * destination the clock follows. Volume, speed mode and data-lack limits are stored as well as
 * relayed, so a manager made later can start with the same values. A fade passes through
 * SetPlayState twice: once to begin, and again from SendEvent when the delayed event arrives.
 * Questions about the picture go to m_video and get a fixed answer while it is null.
 */
#include "Engine/Media/Playback/VelmoraMediaTransPlayback.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraStageManagers.h"
#include "Engine/Core/EventManager.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>> VVolume;
typedef Var<IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>> VAudioExt;
typedef Var<IVelmoraMediaEvent_SetPlayState, CVIDTemplate<GID_IVelmoraMediaEvent_SetPlayState>> VSetPlayStateEvent;

// The pointer serves only as a yes or no, so a null object and an object without the audio facet
// both give false.
bool IsAudioManager(IVelmoraObject* m) { return m && m->QueryInterfaceID(GID_IVelmoraMediaAudioManager); }

// The identity of an object's destination facet, for comparisons.
IVelmoraObject* DestIdentity(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraDestMedia) : nullptr; }

// Every manager of the list that is an audio manager.
template <class F>
void ForEachAudioManager(ISmartArray* managers, F f) {
  // The count is read once, so f must not add or remove managers. Entries without the audio facet
  // give a null Var and are passed over.
  const int n = managers->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaAudioManager a = VVelmoraMediaAudioManager::Query(managers->GetIndexed(i).get())) f(a.get());
}

}  // namespace

CVelmoraMediaTransPlayback::CVelmoraMediaTransPlayback() : m_clock(VelmoraCreate), m_events(VelmoraCreate) {
  // The stage names itself as the receiver, which is how a delayed fade event comes back to it
  // through SendEvent.
  if (m_events) m_events->Init(this, false, nullptr);
}

CVelmoraMediaTransPlayback::~CVelmoraMediaTransPlayback() {
  if (m_events) m_events->Init(nullptr, false, nullptr);  // a pending fade event goes nowhere
}

// ---- Streams ----

int CVelmoraMediaTransPlayback::AddStream(IVelmoraMediaStream* stream) {
  // The election runs whatever the result was, and under the same lock, so no other locked call
  // can meet a newly listed manager before the main one is settled.
  CAutoLock lock(m_mutex);
  const int r = AddStreamLocked(stream);
  ManageMainStream();
  return r;
}

// Expects m_mutex to be held. The manager lives only in a local variable until RenderStream
// accepts the stream, so each early return leaves the list and the manager fields as they were. On
// success the caller gets RenderStream's own answer, not a fixed kMediaOK.
int CVelmoraMediaTransPlayback::AddStreamLocked(IVelmoraMediaStream* stream) {
  if (!stream) return kMediaFailed;
  VVelmoraMediaType type = stream->GetDestMediaType();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  // The media type is converted to a DShow record only to read its major type, which selects the
  // kind of manager. A missing type or a failed conversion ends the call here.
  VVelmoraDShowType record = (type && records) ? records->CreateDShowTypeFromMedia(type) : nullptr;
  if (!record) return kMediaFailed;
  const SGUID major = record->GetMajorType();

  enum { kAudio, kVideo, kSecondVideo } kind;
  VVelmoraMediaPlaybackManager manager;
  if (major == SGUID_MEDIATYPE_Audio) {
    kind = kAudio;
    manager = VVelmoraMediaAudioManager(VelmoraCreate);
  } else if (major == SGUID_MEDIATYPE_Video && !m_video) {
    kind = kVideo;
    VVelmoraMediaVideoManager video(VelmoraCreate);
    if (video) {
      video->DisableBlackScreen(m_blackScreenDisabled);
      video->SetQualityResourceManager(m_quality);
      // The OSD has to be known before RenderStream, because CMediaVideoManager reports the
      // renderer's capabilities to it at the end of that call.
      video->SetOSD(m_osd);
    }
    manager = video;
  } else if (major == SGUID_MEDIATYPE_Video) {
    // m_pip and m_pop are read at this moment only, so SetPIP or InitPOP has to come before the
    // second video stream is added. Setting them later does not bring back a stream already
    // declined.
    if (m_secondVideo || (!m_pip && !m_pop)) return kMediaDeclined;
    kind = kSecondVideo;
    VVelmoraMediaVideoManager video(VelmoraCreate);
    if (video) {
      video->DisableBlackScreen(m_blackScreenDisabled);
      // Must precede RenderStream, which connects the stream to the PIP sink instead of the next
      // stage when one is set. Either setting also makes CanBeMain false in CMediaVideoManager, so
      // ManageMainStream passes this manager over.
      video->SetPIP(m_pip);
      video->SetPOPMode(m_pop);
    }
    manager = video;
  } else if (major == SGUID_MEDIATYPE_OSDVideoFilter) {
    return m_next ? m_next->AddStream(stream) : kMediaFailed;
  } else {
    return kMediaFailed;
  }
  if (!manager) return kMediaFailed;

  // RenderStream adds the manager's output to this next stage, so it has to be set first.
  manager->SetMediaGrabber(m_next);
  manager->SetSync(m_clock);
  manager->SetSpeedTroubleshootingMode(m_speedMode);
  const int r = manager->RenderStream(stream);
  if (r < 0) return r;  // the manager goes; nothing else changed

  if (auto volume = VVolume::Query(manager.Object())) volume->SetVolume(m_volume);
  // The clock is asked directly because GetPlayState would report a running fade as paused or
  // playing, and the new manager would then differ from the others.
  manager->SetPlayState(m_clock ? m_clock->GetPlayState() : ePlayStateStopped);  // 9 and 10 as they are
  m_managers->Add(manager.Object());

  switch (kind) {
    case kVideo:
      m_video = VVelmoraMediaVideoManager::Query(manager.Object());
      // Both limits must be positive. Their initial -1 leaves the manager's own thresholds in
      // place.
      if (m_dataLackMs > 0 && m_totalDataLackMs > 0) m_video->SetDataLackParameters(m_dataLackMs, m_totalDataLackMs);
      break;
    case kAudio:
      // A further audio stream gets a manager of its own; the first stays the audio manager.
      if (!m_audio) {
        m_audio = VVelmoraMediaAudioManager::Query(manager.Object());
        if (m_totalDataLackMs > 0) m_audio->SetDataLackParameters(m_totalDataLackMs);
      }
      break;
    case kSecondVideo:
      if (!m_secondVideo) m_secondVideo = VVelmoraMediaVideoManager::Query(manager.Object());
      break;
  }
  return r;
}

// Expects m_mutex to be held. The first eligible manager is taken provisionally and the scan goes
// on for an audio one: with video, audio, audio in the list, the video manager is chosen first,
// the first audio manager replaces it and the loop ends. If none is eligible, chosen stays null
// and the clock is left without a main stream.
void CVelmoraMediaTransPlayback::ManageMainStream() {
  VVelmoraMediaPlaybackManager chosen;
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i);
    if (!m || !m->CanBeMain() || !m->GetDestMedia()) continue;
    if (!chosen) chosen = m;
    if (IsAudioManager(m.Object())) {
      chosen = m;
      break;
    }
  }
  if (chosen.get() != m_main.get()) {
    // The old main manager loses the callback before the new one gets it. CMediaVideoManager
    // reports -1 and +1 to the callback on these calls, so taking away and giving have to stay
    // paired.
    if (m_main) m_main->SetBufferUnderflowCallback(nullptr);
    if (chosen) chosen->SetBufferUnderflowCallback(m_underflowCallback);
    m_main = chosen;
  }
  // The clock is told even when the same manager stays main, since its destination may have
  // changed in the meantime.
  VVelmoraDestMedia mainStream = chosen ? chosen->GetDestMedia() : nullptr;
  if (m_clock) m_clock->SetMainStream(mainStream);
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i)) m->SetMainManager(chosen);
}

int CVelmoraMediaTransPlayback::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  int removed = 0;
  // The search starts again after each deletion, so no index is used across a change of the list.
  // A negative index means that no manager of this destination is left.
  for (int i; (i = VelmoraFindManagerOf(m_managers, dest)) >= 0; ++removed) m_managers->DeleteIndexed(i);
  if (!removed) return kMediaFailed;
  // dest and the stored managers may be pointers to different interfaces of one object. Comparing
  // their destination facets makes them equal when the object is the same.
  IVelmoraObject* gone = DestIdentity(VelmoraToObject(dest));
  // The clock keeps an uncounted pointer: never leave it naming a destination that may go.
  if (m_clock && m_clock->GetMainStream() && m_main && DestIdentity(m_main.Object()) == gone)
    m_clock->SetMainStream(nullptr);
  // m_main may still hold the removed manager here, which lets ManageMainStream take the underflow
  // callback away from it. GetPlayState locks the mutex a second time, which works because it is
  // recursive.
  if (GetPlayState() != ePlayStateStopped) ManageMainStream();
  if (DestIdentity(m_audio.Object()) == gone) m_audio = nullptr;
  if (DestIdentity(m_video.Object()) == gone) m_video = nullptr;
  if (DestIdentity(m_secondVideo.Object()) == gone) m_secondVideo = nullptr;
  return kMediaOK;
}

// The answers of the managers, the clock and the next stage are dropped. A video manager without a
// consumer answers with a failure, and that does not fail the segment.
int CVelmoraMediaTransPlayback::NewSegment() {
  CAutoLock lock(m_mutex);
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i)) m->NewSegment();
  if (m_clock) m_clock->NewSegment();
  if (m_next) m_next->NewSegment();
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_next = next;
  // A null next stage is stored for managers made later, but those already listed keep the one
  // they have.
  if (next) VelmoraSetGrabberOfManagers(m_managers, next);
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaPlaybackManager> CVelmoraMediaTransPlayback::GetPlaybacks() {
  CAutoLock lock(m_mutex);
  // The caller gets a clone, so it can walk the list without the stage's lock while streams come
  // and go.
  return m_managers->TClone(false);
}

// ---- Commands fanned out ----

int CVelmoraMediaTransPlayback::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  const bool canFade = (GetAudioExt() & kAudioExtFades) != 0;
  // The unsigned cast refuses negative values too: -1 becomes 4294967295. The fade states are
  // refused here as well, so they arise only from the two conversions below.
  if (uint32_t(state) > uint32_t(ePlayStateClosing)) return kMediaFailed;
  if (state == ePlayStateStopped) {
    m_video = nullptr;
    m_audio = nullptr;
  }
  const EPlayState current = m_clock ? m_clock->GetPlayState() : ePlayStateStopped;
  // Only playing to paused and paused to playing become fades. When SendEvent later asks for
  // paused, the clock stands at fade-out rather than playing, so the request is not converted
  // again and the fade can end.
  if (canFade && state == ePlayStatePaused && current == ePlayStatePlaying) state = ePlayStateFadeOut;
  if (canFade && state == ePlayStatePlaying && current == ePlayStatePaused) state = ePlayStateFadeIn;

  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i)) m->SetPlayState(state);
  const int r = m_clock ? m_clock->SetPlayState(state) : kMediaFailed;

  if (m_clock && (state == ePlayStateFadeOut || state == ePlayStateFadeIn)) {
    // The clock already holds the fade state when the event is sent, so SendEvent will find the
    // matching pair unless another command comes between. The event carries the state in which the
    // fade ends.
    m_clock->StartFading();
    VVelmoraMediaEventFactory events(VelmoraCreate);
    VVelmoraEvent end = events ? events->CreateEvent_SetPlayState(state == ePlayStateFadeOut ? ePlayStatePaused
                                                                                              : ePlayStatePlaying)
                               : nullptr;
    if (end && m_events) m_events->SendDelayedEvent(end, CEventManager::DelayedWaitMs(m_clock->GetFadePeriod()));
  }
  return r;
}

EPlayState CVelmoraMediaTransPlayback::GetPlayState() {
  CAutoLock lock(m_mutex);
  const EPlayState s = m_clock ? m_clock->GetPlayState() : ePlayStateStopped;
  if (s == ePlayStateFadeOut) return ePlayStatePaused;
  if (s == ePlayStateFadeIn) return ePlayStatePlaying;
  return s;
}

int CVelmoraMediaTransPlayback::SendEvent(IVelmoraEvent* e) {
  CAutoLock lock(m_mutex);
  // An event of another kind gives a null Var and is accepted without effect.
  auto ended = VSetPlayStateEvent::Query(VelmoraToObject(e));
  if (!ended || !m_clock) return kMediaOK;
  // Example: a pause puts the clock at fade-out, then the user resumes before the event is due.
  // That request is not converted, because the clock is not at paused, so the clock goes to
  // playing. The event asking for paused then finds playing and is dropped.
  const EPlayState to = ended->GetParam();
  const EPlayState now = m_clock->GetPlayState();
  // Any other pair means the user changed the state during the fade: the event is stale.
  if ((now == ePlayStateFadeOut && to == ePlayStatePaused) || (now == ePlayStateFadeIn && to == ePlayStatePlaying))
    SetPlayState(to);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) {
  CAutoLock lock(m_mutex);
  m_speedMode = mode;
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i)) m->SetSpeedTroubleshootingMode(mode);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::DenySpeedDangerous(bool deny) {
  CAutoLock lock(m_mutex);
  // Calls nest, and the audio managers hear only of a change between zero and positive: 0 to 1 is
  // passed on, 1 to 2 and 2 to 1 are not, 1 to 0 is. The count is not clamped, so each deny needs
  // exactly one matching call with false.
  const bool before = m_denySpeedDangerous > 0;
  m_denySpeedDangerous += deny ? 1 : -1;
  const bool now = m_denySpeedDangerous > 0;
  if (before != now) ForEachAudioManager(m_managers, [now](IVelmoraMediaAudioManager* a) { a->DenySpeedDangerous(now); });
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_mutex);
  m_underflowCallback = callback;  // the main manager gets it at the next change of streams
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetDataLackParams(int ms, int totalMs) {
  CAutoLock lock(m_mutex);
  // The values are kept unchecked for managers made later. Audio takes only the total limit, while
  // video takes both.
  m_dataLackMs = ms;
  m_totalDataLackMs = totalMs;
  if (m_video) m_video->SetDataLackParameters(ms, totalMs);
  if (m_audio) m_audio->SetDataLackParameters(totalMs);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::IsPlaybackContentLack(bool total) {
  CAutoLock lock(m_mutex);
  if (!total) return m_video ? m_video->IsPlaybackContentLack(false) : -1;
  // A negative value means no verdict. Audio's answer counts if it has one: audio 0 and video 1
  // give 0, audio -1 and video 1 give 1.
  int r = m_audio ? m_audio->IsPlaybackContentLack() : -1;
  if (m_video) {
    const int video = m_video->IsPlaybackContentLack(true);
    if (r < 0) r = video;
  }
  return r;
}

bool CVelmoraMediaTransPlayback::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaPlaybackManager m = m_managers->TGetIndexed(i);
    if (m && m->CheckUnderflow()) return true;
  }
  return false;
}

int CVelmoraMediaTransPlayback::GetAudioExt() {
  CAutoLock lock(m_mutex);
  int bits = 0;
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i)
    if (auto ext = VAudioExt::Query(m_managers->GetIndexed(i).get()))
      bits |= ext->GetAudioExt();
  return bits;
}

int CVelmoraMediaTransPlayback::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  // The cast turns negative values into large ones, so a single comparison admits exactly 0 to
  // 100. A refused value leaves the stored volume alone.
  if (uint32_t(percent) > 100) return kMediaFailed;
  m_volume = percent;
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i)
    if (auto volume = VVolume::Query(m_managers->GetIndexed(i).get()))
      volume->SetVolume(percent);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::GetVolume() {
  CAutoLock lock(m_mutex);
  return m_volume;
}

// ---- The video managers ----

int CVelmoraMediaTransPlayback::NextFrame() {
  CAutoLock lock(m_mutex);
  if (!m_video) return 1;
  const int r = m_video->NextFrame();
  // CMediaVideoManager only notes the request in NextFrame, so the position read here may still be
  // that of the picture before the step.
  const int64_t shown = m_video->GetTimePosition();
  ForEachAudioManager(m_managers, [shown](IVelmoraMediaAudioManager* a) { a->NextVideoFrame(shown); });
  return r;
}

bool CVelmoraMediaTransPlayback::IsNewSegmentWaiting() {
  CAutoLock lock(m_mutex);
  // The manager answers true once no segment start is pending. Without video there is none to wait
  // for, hence true.
  return m_video ? m_video->IsNewSegmentWaiting() : true;
}

VVelmoraMediaVideoManager CVelmoraMediaTransPlayback::FindVideoManager() {
  CAutoLock lock(m_mutex);
  return m_video;
}

// Needs no lock, because m_clock is const and set in the constructor.
VVelmoraMediaTransPlaybackSync CVelmoraMediaTransPlayback::GetSync() { return m_clock; }

int CVelmoraMediaTransPlayback::TempBlockRendering(bool block) {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->TempBlockRendering(block) : kMediaOK;
}

int CVelmoraMediaTransPlayback::SetQualityResourceManager(IVelmoraQualityResourceManager* manager) {
  CAutoLock lock(m_mutex);
  m_quality = manager;
  if (m_video) m_video->SetQualityResourceManager(manager);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetPIP(IVelmoraMobilePIP* pip) {
  CAutoLock lock(m_mutex);
  // Setting the same sink again must not take its clock away and give it back. A replaced sink
  // loses the clock before the stage lets go of it.
  if (pip == m_pip.get()) return kMediaOK;
  if (m_pip) m_pip->SetSync(nullptr);
  m_pip = pip;
  if (m_pip) m_pip->SetSync(m_clock);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::SetOSD(IVelmoraComplexOSDFilter* osd) {
  CAutoLock lock(m_mutex);
  if (osd == m_osd.get()) return kMediaOK;
  m_osd = osd;
  if (m_video) m_video->SetOSD(osd);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::ClearFrame(SRGBColor color, bool main) {
  CAutoLock lock(m_mutex);
  if (VVelmoraMediaVideoManager& m = main ? m_video : m_secondVideo) m->ClearFrame(color);
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::DisableBlackScreen(bool disable) {
  CAutoLock lock(m_mutex);
  m_blackScreenDisabled = disable;  // for video managers made from now on
  return kMediaOK;
}

int CVelmoraMediaTransPlayback::InitPOP(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  // Only the presence of init is kept, its contents are not read. A null pointer turns the mode
  // off.
  m_pop = init != nullptr;
  return kMediaOK;
}

SSize CVelmoraMediaTransPlayback::GetNativeResolution() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->GetNativeResolution() : SSize();
}

SSize CVelmoraMediaTransPlayback::GetNativeAspect() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->GetNativeAspect() : SSize();
}

VVelmoraDIB CVelmoraMediaTransPlayback::GetThumb() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->GetThumb() : VVelmoraDIB();
}

// ---- Time and skipping ----

int64_t CVelmoraMediaTransPlayback::GetTimeDuration() { return -1; }

int CVelmoraMediaTransPlayback::SetTimePosition(int64_t time, int) {
  return m_clock ? m_clock->SetMediaTime(time) : kMediaFailed;
}

int64_t CVelmoraMediaTransPlayback::GetTimePosition() { return m_clock ? m_clock->GetMediaTime() : 0; }

int CVelmoraMediaTransPlayback::FrameSkipped() {
  CAutoLock lock(m_mutex);
  if (m_video) m_video->FrameSkipped();
  return kMediaOK;
}

bool CVelmoraMediaTransPlayback::IsSpeedTroubles() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->IsSpeedTroubles() : false;
}

int64_t CVelmoraMediaTransPlayback::GetSkipPosition() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->GetSkipPosition() : 0;
}

bool CVelmoraMediaTransPlayback::GetSkipSilenceState() {
  CAutoLock lock(m_mutex);
  return m_video ? m_video->GetSkipSilenceState() : false;
}
