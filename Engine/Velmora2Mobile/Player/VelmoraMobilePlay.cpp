// The controller as a whole: construction and wiring of the chain, destruction, events of
// the chain, logging, and the small pass-through operations. Opening and closing are in
// VelmoraMobilePlayOpen.cpp, the worker and the buffering monitor in
// VelmoraMobilePlayWorker.cpp, play states and seeking in VelmoraMobilePlayCommands.cpp.
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"

namespace {

typedef Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> VGrabberUser;
typedef Var<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> VGrabber;
typedef Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>> VSkipUser;
typedef Var<IVelmoraMediaTransPlaybackSyncUser, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>> VSyncUser;

// Tells stage its next stage.
void Wire(IVelmoraObject* stage, IVelmoraObject* next) {
  // A stage that takes no grabber is passed over. If next offers no grabber, the stage is handed
  // null.
  if (VGrabberUser user = VGrabberUser::Query(stage)) user->SetMediaGrabber(VGrabber::Query(next).get());
}

}  // namespace

// Uses no member of the controller, so it works from the first line of the constructor on.
void CVelmoraMobilePlay::Log(std::u16string_view text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UFromView(text).get());
}

// A line is cut at 511 characters, the last byte of the buffer being the terminator. The logger is
// asked first, so nothing is formatted while it is disabled.
void CVelmoraMobilePlay::LogFormat(const char* format, ...) {
  VAXLogger log(VelmoraCreate);
  if (!log || log->IsDisabled()) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->AddLogString(UStrFromUtf8(line).get());
}

// The order counts: the event manager exists before the stamp receiver that forwards to it, and
// the stages exist before they are wired. An early return leaves the later members null, which is
// why operations test m_missing before they touch a stage or a section.
CVelmoraMobilePlay::CVelmoraMobilePlay() {
  Log(u"Starting Mobile Play...");
  // Each step makes what it names; the first required module that cannot be made ends
  // the construction (the controller then refuses to open anything).
  auto need = [this](const auto& made, unsigned int id) {
    // Keeps the first missing id and answers by it, not by the module just made, so a later
    // success cannot hide an earlier failure.
    if (!made.Object() && !m_missing) m_missing = id;
    return m_missing == 0;
  };
  m_systemInfo = VSystemInfoUtils(VelmoraCreate);
  m_lack = 1;
  m_lackReported = 0;
  m_totalLack = 1;
  m_totalLackReported = 0;
  if (!need(m_systemInfo, GID_IVelmoraSystemInfoUtils)) { Incomplete(); return; }
  m_globalPlayState = VVelmoraDirectScreenAccessState(VelmoraCreate);
  if (!need(m_globalPlayState, GID_IVelmoraDirectScreenAccessState)) { Incomplete(); return; }
  m_notificator = VNotificator(VelmoraCreate);
  if (!need(m_notificator, GID_IVelmoraMobileNotificator)) { Incomplete(); return; }
  m_resumeState = ePlayStatePlaying;
  m_sleep = VSleep(VelmoraCreate);
  if (!need(m_sleep, GID_IVelmoraSleep)) { Incomplete(); return; }
  m_eventFactory = VVelmoraMediaEventFactory(VelmoraCreate);
  if (!need(m_eventFactory, GID_IVelmoraMediaEventFactory)) { Incomplete(); return; }
  m_videoInit = SVideoRendererHWNDInit{};
  m_openClose = VCriticalSection(VelmoraCreate);
  m_pendingSection = VCriticalSection(VelmoraCreate);
  if (!need(m_openClose, GID_IVelmoraCriticalSection) || !need(m_pendingSection, GID_IVelmoraCriticalSection))
    { Incomplete(); return; }
  m_nextCheckTime = g_pGlobal ? g_pGlobal->GetGlobalTime() : 0;
  m_eventManager = VEventManager(VelmoraCreate);
  if (!need(m_eventManager, GID_IVelmoraEventManager)) { Incomplete(); return; }
  // From here the manager delivers to this object's SendEvent; the destructor undoes it by passing
  // a null receiver.
  m_eventManager->Init(static_cast<IVelmoraEventReceiver*>(this), false, nullptr);
  m_sourceEvents = VelmoraNew<CSourceEndStamp>(m_eventManager.get(), m_seeks);
  // The stamp receiver is reported under the event manager's id, so that id in the log can mean
  // either of the two.
  if (!need(m_sourceEvents, GID_IVelmoraEventManager)) { Incomplete(); return; }

  m_speedMode = eSpeedTroubleshootingSkipAll;
  m_fileSettings = VVelmoraFileSettingsManager(VelmoraCreate);
  if (!need(m_fileSettings, GID_IVelmoraFileSettingsManager)) { Incomplete(); return; }
  m_source = VVelmoraMediaTransSourceURLManager(VelmoraCreate);
  if (!need(m_source, GID_IVelmoraMediaTransSourceURLManager)) { Incomplete(); return; }
  m_buffer = VVelmoraMediaTransBuffer(VelmoraCreate);
  if (!need(m_buffer, GID_IVelmoraMediaTransBuffer)) { Incomplete(); return; }
  m_decoder = VVelmoraMediaTransDecoder(VelmoraCreate);
  if (!need(m_decoder, GID_IVelmoraMediaTransDecoder)) { Incomplete(); return; }
  m_converter = VVelmoraMediaTransConverter(VelmoraCreate);
  if (!need(m_converter, GID_IVelmoraMediaTransConverter)) { Incomplete(); return; }
  m_playback = VVelmoraMediaTransPlayback(VelmoraCreate);
  if (!need(m_playback, GID_IVelmoraMediaTransPlayback)) { Incomplete(); return; }
  m_filter = VVelmoraMediaTransFilter(VelmoraCreate);
  if (!need(m_filter, GID_IVelmoraMediaTransFilter)) { Incomplete(); return; }
  m_rendering = VVelmoraRenderingManager(VelmoraCreate);
  if (!need(m_rendering, GID_IVelmoraRenderingManager)) { Incomplete(); return; }
  // The CPU meter (66) has no implementation in this system: it is not asked for.
  m_interManager = VVelmoraMediaInterManager(VelmoraCreate);
  if (!need(m_interManager, GID_IVelmoraMediaInterManager)) { Incomplete(); return; }

  // The fixed chain, each stage told the next one.
  Wire(m_source.Object(), m_buffer.Object());
  Wire(m_buffer.Object(), m_decoder.Object());
  m_buffer->SetTransPlayback(m_playback.get());
  Wire(m_decoder.Object(), m_converter.Object());
  Wire(m_converter.Object(), m_playback.Object());
  Wire(m_playback.Object(), m_filter.Object());
  Wire(m_filter.Object(), m_rendering.Object());

  // Both stages must share one flags object: its rule wants the counts above 0 together, and with
  // separate objects each would see the other's count stay at 0.
  m_underflow = VelmoraNew<CBufferUnderflowCallback>();
  if (!m_underflow) {
    m_missing = GID_IVelmoraBufferUnderflowCallback;
    Incomplete();
    return;
  }
  m_buffer->SetBufferUnderflowCallback(m_underflow.get());
  m_playback->SetBufferUnderflowCallback(m_underflow.get());

  // Optional wiring: a decoder without this facet is not counted as a missing module.
  if (VSkipUser skipUser = VSkipUser::Query(m_decoder.Object()))
    skipUser->SetTimeSeek(VVelmoraSkipManager::Query(m_playback.Object()).get());

  // Failing to make this array is not fatal either; the pointer-action manager is then left
  // without a chain. The buffer stage is not among the stages listed.
  VSmartArray chain(VelmoraCreate);
  if (chain) {
    for (IVelmoraObject* stage : {m_source.Object(), m_decoder.Object(), m_converter.Object(), m_playback.Object(),
                                  m_filter.Object(), m_rendering.Object()})
      chain->Add(stage);
    m_interManager->SetChain(chain->Enumerate(false).get());
  }

  SetSpeedTroubleshootingMode(m_speedMode);
}

void CVelmoraMobilePlay::Incomplete() {
  LogFormat("CVelmoraMobilePlay: required module %u is missing; nothing can be played", m_missing);
}

// An incomplete controller skips the close, since its sections and stages may be null. The rest
// tests each member for itself and so runs in both cases.
CVelmoraMobilePlay::~CVelmoraMobilePlay() {
  if (!m_missing) {
    CAutoLock lock(m_mutex);
    // An open in progress is given up first, so the close below does not wait for the
    // network.
    CancelOpening();
    Close();
  }
  // Releasing the thread waits for the worker, so a sleeping worker is woken first. The object
  // lock was given up at the end of the block above: the worker's buffering check takes it, and
  // joining while holding it could deadlock.
  if (m_sleep) m_sleep->Wake();
  m_thread.Release();  // ends the worker (joins it)
  if (m_eventManager) {
    // Other holders can keep the manager alive longer than this object, so it must forget the
    // receiver before the controller is gone.
    m_eventManager->Init(nullptr, false, nullptr);
    // Undelivered events may hold streams of the chain, whose sources hold this event
    // manager: dropped here, so that nothing keeps the chain alive.
    m_eventManager->Clear();
  }
  if (m_source) m_source->SetCallback(nullptr);
  // The members go in reverse order of declaration.
}

// ---- Events ----

bool CVelmoraMobilePlay::HasReceiver() {
  // Without this section the construction stopped early; such a controller reports no receiver.
  if (!m_pendingSection) return false;
  m_pendingSection->Enter();
  const bool has = m_receiver.Object() != nullptr;
  m_pendingSection->Leave();
  return has;
}

// The sign passed in replaces the one the event came with, so a seek stamp on a PlaybackFinished
// does not reach the receiver. If no re-signed event can be made, nothing is sent.
void CVelmoraMobilePlay::PostTo(IVelmoraEventReceiver* receiver, IVelmoraObject* sign, IVelmoraEvent* e) {
  if (!receiver || !e) return;
  VVelmoraEvent signed_ = e->ChangeSign(sign);
  if (signed_) receiver->SendEvent(signed_.get());
}

void CVelmoraMobilePlay::Post(IVelmoraEvent* e) {
  if (!m_pendingSection) return;
  m_pendingSection->Enter();
  // Receiver and sign are copied in one visit to the section, so they belong together. The sending
  // happens after leaving it, so that the receiver's code does not run while the section is held
  // here.
  VVelmoraEventReceiver receiver = m_receiver;
  VVelmoraObject sign = m_sign;
  m_pendingSection->Leave();
  PostTo(receiver.get(), sign.get(), e);
}

// Takes the object lock before the pending section, as the lock order demands. The object lock
// also makes it wait for a SendEvent in progress, so events handled there afterwards go to the new
// receiver.
int CVelmoraMobilePlay::SetCallback(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  if (!m_pendingSection) {
    m_receiver = receiver;
    return 0;
  }
  m_pendingSection->Enter();
  m_receiver = receiver;
  m_pendingSection->Leave();
  return 0;
}

// Answers 0 for an event posted on or dropped as outdated, and -1 for null, for events it does not
// know and for TryPlaylist, which is used here and not posted.
int CVelmoraMobilePlay::SendEvent(IVelmoraEvent* e) {
  if (!e) return -1;
  Log(u"CVelmoraMobilePlay::SendEvent +");
  CAutoLock lock(m_mutex);
  int result = -1;
  switch (e->GetEventID()) {
    case GID_IVelmoraMediaEvent_Reconnect:
    case GID_IVelmoraMediaEvent_ThumbLoaded:
    case GID_IVelmoraMediaEvent_DVD:
      Post(e);
      result = 0;
      break;
    case GID_IVelmoraMediaEvent_PlaybackFinished:
      // With the count at 3, an end stamped 2 is dropped, while one stamped 3 or without a stamp
      // goes on to be posted. A seek holds the object lock too, so the count cannot belong to a
      // seek that is half done.
      if (CSourceEndStamp::SentBefore(e, m_seeks->load())) {
        // The source met this end before a seek moved it: the playback goes on.
        Log(u"CVelmoraMobilePlay::PlaybackFinished of a position left by a seek: dropped");
        result = 0;
        break;
      }
      // An end that is still current is posted like the two failures below and shares their log
      // line.
      [[fallthrough]];
    case GID_IVelmoraMediaEvent_CantOpenFile:
    case GID_IVelmoraMediaEvent_ConnectionClosed:
      Log(u"CVelmoraMobilePlay::ConnectionClosed");
      Post(e);
      result = 0;
      break;
    case GID_IVelmoraMediaEvent_TryPlaylist: {
      VVelmoraMediaEvent_TryPlaylist facet = VVelmoraMediaEvent_TryPlaylist::Query(e);
      // Without a try playlist, a current item or the event's own facet, the event changes
      // nothing.
      if (m_tryPlaylist && m_currentItem && facet) {
        VVelmoraTryPlaylist other = facet->GetParam();
        m_currentItem = m_tryPlaylist->Playlist(other.get(), m_currentItem.get());
        m_playlistRedirected = 1;
      }
      break;
    }
    default:
      break;
  }
  Log(u"CVelmoraMobilePlay::SendEvent -");
  return result;
}

// ---- Pass-through operations ----

int CVelmoraMobilePlay::SetStageState(IVelmoraObject* stage, EPlayState state) {
  // A stage without play-state control counts as success, so callers can walk mixed stages without
  // telling them apart.
  VPlayStateControl control = VPlayStateControl::Query(stage);
  return control ? control->SetPlayState(state) : 0;
}

void CVelmoraMobilePlay::HandClock(IVelmoraMediaTransPlaybackSync* sync) {
  // The guest transformator is not in this list, so it gets no clock from here.
  for (IVelmoraObject* stage : {m_source.Object(), m_buffer.Object(), m_decoder.Object(), m_converter.Object(),
                                m_playback.Object(), m_filter.Object(), m_rendering.Object()})
    if (VSyncUser user = VSyncUser::Query(stage)) user->SetTransSyncPlaybackSync(sync);
}


int CVelmoraMobilePlay::Reconnect() {
  if (m_missing) return velmora::kMobilePlayNoStreaming;
  // The streaming manager is copied under the section and called outside it. Reconnecting inside
  // would make StartClose, IsOpening and GetPlayState wait for the network.
  m_pendingSection->Enter();
  VVelmoraSimpleStreamingManager streaming = m_streaming;
  m_pendingSection->Leave();
  return streaming ? streaming->Reconnect() : velmora::kMobilePlayNoStreaming;
}

int CVelmoraMobilePlay::SetThumbEncoder(IVelmoraThumbEncoder* encoder) {
  m_thumbEncoder = encoder;
  return 0;
}


// The flags object is made near the end of construction, so m_missing is tested before it is used.
// An incomplete controller answers false.
bool CVelmoraMobilePlay::IsDataFinished() { return !m_missing && m_underflow->CheckEOF(); }

bool CVelmoraMobilePlay::PicturesPlayedOut() {
  CAutoLock lock(m_mutex);
  if (m_missing || !m_playback) return true;
  VSmartTArray<VVelmoraMediaPlaybackManager> managers = m_playback->GetPlaybacks();
  // A missing array ends the loop at once and gives true. Managers that are not video fail the
  // query below and are skipped, so sound alone also gives true, while one unfinished video is
  // enough for false.
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraMediaVideoManager video = VVelmoraMediaVideoManager::Query(managers->TGetIndexed(i).Object());
    if (video && !video->CheckEndPlayedOut()) return false;
  }
  return true;
}

// A width or height of 0 or less means there is no picture yet: the answer is false and neither
// output is written. Either pointer may be null when the caller wants just the other value.
bool CVelmoraMobilePlay::GetPictureSize(SSize* size, SSize* aspect) {
  if (m_missing) return false;
  typedef Var<IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>> VThumbProvider;
  VThumbProvider picture = VThumbProvider::Query(m_playback.Object());
  if (!picture) return false;
  const SSize native = picture->GetNativeResolution();
  if (native.width <= 0 || native.height <= 0) return false;
  if (size) *size = native;
  if (aspect) *aspect = picture->GetNativeAspect();
  return true;
}

// m_missing is settled during construction, so it can be tested before the lock is taken.
int CVelmoraMobilePlay::SetDataLackParams(int ms, int totalMs) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  return m_playback->SetDataLackParams(ms, totalMs);
}

int CVelmoraMobilePlay::SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // The cast selects the streaming buffer interface of the source stage; the limits go there and
  // not to the buffer stage.
  return static_cast<IVelmoraStreamingBufferSettings*>(m_source.get())->SetBufferSize(minimum, maximum, speedLimit);
}

// Capturing belongs to the decoder stage. A result of -11 means the chain is incomplete and -2
// that the decoder offers no capture; other results come from the capture itself.
int CVelmoraMobilePlay::StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* muxer, bool flag) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  VVelmoraMediaCapture capture = VVelmoraMediaCapture::Query(m_decoder.Object());
  return capture ? capture->StartCapturing(out, muxer, flag) : velmora::kMobilePlayNotSupported;
}

int CVelmoraMobilePlay::StopCapturing() {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // The facet is queried again instead of being kept from StartCapturing; the decoder stage is not
  // replaced during the controller's life, so both calls reach the same stage.
  VVelmoraMediaCapture capture = VVelmoraMediaCapture::Query(m_decoder.Object());
  return capture ? capture->StopCapturing() : velmora::kMobilePlayNotSupported;
}
