// Play states, seeking, stepping, volume, audio streams and pointer actions: the commands
// with which a caller drives an opened list.
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {

typedef Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> VTimeSeek;
typedef Var<IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>> VVolume;
typedef Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> VInteractivity;

// A seek of the source stage kept for later (the controller runs it inside its seek).
class CSourceSeekAction : public CImplements1<IVelmoraAction, CVIDTemplate<GID_IVelmoraAction>, CSimpleVelmoraObject> {
 public:
  CSourceSeekAction(IVelmoraMediaTransSourceURLManager* source, int64_t time, int mode)
      : m_source(source), m_time(time), m_mode(mode) {}
  // Returns what the source's seek returns, or -1 when the action was built without a source.
  // SeekAction does not look at this result; it reads the source's position afterwards instead.
  int Execute() override {
    return m_source ? static_cast<IVelmoraStreamTimeSeek*>(m_source.get())->SetTimePosition(m_time, m_mode) : -1;
  }

 private:
  // The handle keeps the source referenced for as long as the action lives, so the action can be
  // run later than it was made.
  VVelmoraMediaTransSourceURLManager m_source;
  int64_t m_time;
  int m_mode;
};

}  // namespace

// The result is 0 only when this call pushed states to the stages. A pause while already paused,
// for instance, returns kMobilePlayRefused, yet the steps after the switch still run.
int CVelmoraMobilePlay::SetPlayState(EPlayState state) {
  LogFormat("CVelmoraMobilePlay::SetPlayState + %d", int(state));
  if (m_missing) return velmora::kMobilePlayRefused;
  CAutoLock lock(m_mutex);
  int result = velmora::kMobilePlayRefused;
  bool held = false;
  // Source and playback get different states: the source is told to pause or resume its network
  // side while playback takes the visible state. What the stages answer is not passed on.
  auto pass = [this](EPlayState source, EPlayState playback) {
    SetStageState(m_source.Object(), source);
    SetStageState(m_playback.Object(), playback);
    return 0;
  };
  switch (state) {
    case ePlayStateStopped:
      // Dropping the playlist first means a later TryOpenNext finds no alternative and reports an
      // exhausted list. StartClose takes m_mutex again on this thread, so the lock has to be
      // re-enterable.
      ResetPlaylist(nullptr);
      StartClose();
      break;
    case ePlayStatePaused:
      m_underflow->ClearUnderflowHappened();
      m_resumeState = ePlayStatePlaying;
      if (GetPlayState() != ePlayStatePaused) result = pass(ePlayStateNetworkPause, ePlayStatePaused);
      WakeWorker();
      break;
    case ePlayStatePlaying:
      m_underflow->ClearUnderflowHappened();
      m_resumeState = ePlayStatePlaying;
      // With playback stopped there is nothing to resume, so no stage is touched and the refusal
      // stands; starting a list goes through OpenURLs.
      if (GetPlayState() != ePlayStateStopped) result = pass(ePlayStateNetworkResume, ePlayStatePlaying);
      WakeWorker();
      break;
    case ePlayStateHeld:
      m_underflow->ClearUnderflowHappened();
      if (GetPlayState() != ePlayStateHeld) result = pass(ePlayStateNetworkPause, ePlayStateHeld);
      // Only this case sets the flag, so any other state tells the display that the hold is over.
      held = true;
      WakeWorker();
      break;
    case ePlayStateBuffering:
      m_underflow->ClearUnderflowHappened();
      if (GetPlayState() != ePlayStateBuffering) result = pass(ePlayStateNetworkResume, ePlayStateBuffering);
      WakeWorker();
      break;
    case ePlayStateRender:
      SetStageState(m_playback.Object(), ePlayStateRender);
      result = 0;
      break;
    default:
      break;
  }
  // Reached for every state, including one the switch does not know or one the stages were already
  // in.
  m_underflow->SetPlayState(state);
  m_globalPlayState->SetGlobalPlayState(state);
  // The display is copied under the section and called outside it: the copy keeps it alive, and
  // the section is not held during a foreign call.
  m_pendingSection->Enter();
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();
  if (osd) osd->OnHolded(held);
  Log(u"CVelmoraMobilePlay::SetPlayState -");
  return result;
}

EPlayState CVelmoraMobilePlay::GetPlayState() {
  if (m_missing) return ePlayStateStopped;
  m_pendingSection->Enter();
  // Open clears m_openPending well before m_pending, so testing both keeps the answer at Opening
  // until the stages have been started. A cancelled open already counts as stopped, although the
  // worker may still be winding it up.
  const bool opening = m_openPending || m_pending;
  const bool cancelled = m_cancelRequested != 0;
  m_pendingSection->Leave();
  if (opening) return cancelled ? ePlayStateStopped : ePlayStateOpening;
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  return playback ? playback->GetPlayState() : ePlayStateStopped;
}

// The queries take no controller lock: the stages are made once and answer from their
// own state, so a window's thread never waits here for a command or the worker that
// waits for the source.
int64_t CVelmoraMobilePlay::GetTimeDuration() {
  // While an open is pending the source is not asked at all, and -1 stands for an unknown
  // duration.
  if (m_missing || SourceOpening()) return -1;
  return static_cast<IVelmoraStreamTimeSeek*>(m_source.get())->GetTimeDuration();
}

int64_t CVelmoraMobilePlay::GetTimePosition() {
  if (m_missing) return -1;
  // The position comes from the playback stage, not from the source, which reads ahead of what is
  // shown.
  VTimeSeek clock = VTimeSeek::Query(m_playback.Object());
  return clock ? clock->GetTimePosition() : -1;
}

int CVelmoraMobilePlay::GetTimeSeekCapability() {
  if (m_missing || SourceOpening()) return 0;
  return static_cast<IVelmoraStreamTimeSeekInfo*>(m_source.get())->GetTimeSeekCapability();
}

int CVelmoraMobilePlay::SetTimePosition(int64_t time, int mode) {
  if (m_missing) return -1;
  // Negative times become 0, so -500 seeks to the start. The seek is wrapped in an action because
  // the source may only be moved at one point within SeekAction's sequence.
  Var<CSourceSeekAction> action = VelmoraNew<CSourceSeekAction>(m_source.get(), time < 0 ? 0 : time, mode);
  return action ? SeekAction(action.get()) : -1;
}

int CVelmoraMobilePlay::SeekAction(IVelmoraAction* action) {
  if (m_missing) return -1;
  CAutoLock lock(m_mutex);
  Log(u"SeekAction..");
  VSmartTArray<VVelmoraMediaTransSourceURL> sources = m_source->GetCurrentSources();
  // Checked before any stage is touched, so a refused seek leaves the playback as it was.
  if (!action || !sources || sources->Count() == 0) return -1;
  VSleep sleep(VelmoraCreate);
  // Waits at most 100 rounds of 10 ms, about one second, for playback to be ready for a new
  // segment, then goes on either way. The object lock is held meanwhile, so other commands wait
  // too.
  for (int i = 0; i < 100 && !m_playback->IsNewSegmentWaiting(); ++i)
    if (sleep) sleep->Sleep(10);
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  // Must be read before the loops below change the states; it is what playback returns to after
  // the seek.
  const EPlayState prior = playback ? playback->GetPlayState() : ePlayStateStopped;
  m_pendingSection->Enter();
  VPlayStateControl guest = m_guestControl;
  VVelmoraSimpleStreamingManager streaming = m_streaming;
  m_pendingSection->Leave();
  // The stages pass through a new segment and wait, emptied; the source's reader is idle
  // (its pause waits for the reader's tick) when the action moves it, so the splitter is
  // never read and moved at once. An end the reader met meanwhile is the old position's
  // and does not finish the playback (the source's reader checks for that).
  for (IVelmoraObject* stage :
       {m_source.Object(), m_buffer.Object(), m_decoder.Object(), guest.Object(), m_playback.Object()})
    SetStageState(stage, ePlayStateNewSegment);
  for (IVelmoraObject* stage : {m_source.Object(), m_buffer.Object(), m_decoder.Object()})
    SetStageState(stage, ePlayStatePaused);
  // Every end the source sent so far is the old position's (its reader is idle now).
  ++*m_seeks;
  // Data of the old position is dropped downstream before the action moves the source, so nothing
  // old can mix with what is read next.
  m_playback->NewSegment();
  m_buffer->Flush();
  m_underflow->FinishStream(false);
  action->Execute();
  // The source may land elsewhere than asked, so clock and progress bar take the position it
  // reports. A negative answer leaves the clock alone.
  const int64_t landed = static_cast<IVelmoraStreamTimeSeek*>(m_source.get())->GetTimePosition();
  if (landed >= 0)
    if (VTimeSeek clock = VTimeSeek::Query(m_playback.Object())) clock->SetTimePosition(landed, 0);
  if (m_progressBar) {
    m_progressBar->Reset(-1, -1);
    m_progressBar->SetPosition(landed, GetTimeDuration());
  }
  m_preloading = streaming && streaming->IsPreloadingReasonable() ? 1 : 0;
  if (m_preloading) {
    // If playback was already buffering, m_resumeState holds the state from before that; storing
    // Buffering over it would lose the state to return to.
    if (prior != ePlayStateBuffering) m_resumeState = prior;
    Log(u"Buffering Started (Preloading)");
    SetStageState(m_playback.Object(), ePlayStateBuffering);
  } else {
    SetStageState(m_playback.Object(), prior);
  }
  // Restarted from the consumers back to the source, so the later stages are running when data
  // arrives again. They play even if prior was paused; only the playback stage holds the picture
  // then.
  for (IVelmoraObject* stage : {guest.Object(), m_decoder.Object(), m_buffer.Object(), m_source.Object()})
    SetStageState(stage, ePlayStatePlaying);
  return 0;
}

int CVelmoraMobilePlay::FrameSkipped() {
  if (m_missing) return -1;
  CAutoLock lock(m_mutex);
  VVelmoraSkipManager skip = VVelmoraSkipManager::Query(m_playback.Object());
  return skip ? skip->FrameSkipped() : -1;
}

int64_t CVelmoraMobilePlay::GetSkipPosition() {
  if (m_missing) return 0;
  CAutoLock lock(m_mutex);
  VVelmoraSkipManager skip = VVelmoraSkipManager::Query(m_playback.Object());
  return skip ? skip->GetSkipPosition() : 0;
}

bool CVelmoraMobilePlay::IsSpeedTroubles() {
  if (m_missing) return false;
  CAutoLock lock(m_mutex);
  VVelmoraSkipManager skip = VVelmoraSkipManager::Query(m_playback.Object());
  return skip && skip->IsSpeedTroubles();
}

int CVelmoraMobilePlay::NextFrame() {
  if (m_missing) return -1;
  CAutoLock lock(m_mutex);
  return m_playback->NextFrame();
}

int CVelmoraMobilePlay::Sync() {
  if (m_missing) return 0;
  CAutoLock lock(m_mutex);
  m_playback->NewSegment();
  return 0;
}

int CVelmoraMobilePlay::SetVolume(int percent) {
  // Out of range values are refused, not clamped: 101 returns -1 and changes nothing.
  if (percent < 0 || percent > 100 || m_missing) return -1;
  CAutoLock lock(m_mutex);
  VVolume volume = VVolume::Query(m_playback.Object());
  const int result = volume ? volume->SetVolume(percent) : -1;
  // The bar is told the volume even when the playback stage offers no volume control and the
  // result is -1.
  if (m_progressBar) m_progressBar->SetVolume(percent);
  return result;
}

int CVelmoraMobilePlay::GetVolume() {
  if (m_missing) return -1;
  VVolume volume = VVolume::Query(m_playback.Object());
  return volume ? volume->GetVolume() : -1;
}

VSmartTArray<VVelmoraUserStreamInfo> CVelmoraMobilePlay::GetAudioStreams() {
  if (m_missing || SourceOpening()) return VSmartTArray<VVelmoraUserStreamInfo>();  // a new empty array
  CAutoLock lock(m_mutex);
  return static_cast<IVelmoraAudioStreamInfo*>(m_source.get())->GetAudioStreams();
}

int CVelmoraMobilePlay::SetActiveAudioStream(IUString*, int) { return velmora::kMobilePlayNoStreamChoice; }

int CVelmoraMobilePlay::OnAction(SPoint point, SInterAction action) {
  if (m_missing) return 0;
  CAutoLock lock(m_mutex);
  VInteractivity manager = VInteractivity::Query(m_interManager.Object());
  m_pendingSection->Enter();
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();
  int result = 0;
  bool taken = false;
  // A press is offered to the chain's own handlers first (flags + 0x100).
  if (action.kind == 3 && manager) {
    // A press of button 1 is offered as 0x101. Any result but 0 means it was taken, and then
    // neither the display nor the second offer below sees it.
    result = manager->OnAction(point, SInterAction(action.kind, action.button + 0x100));
    taken = result != 0;
  }
  // The display keeps what it takes; only what it leaves (1) reaches the chain.
  if (!taken && osd) {
    result = osd->OnActionHW(point, action);
    if (result == 1) result = manager ? manager->OnAction(point, action) : 0;
  } else if (!taken && manager) {
    result = manager->OnAction(point, action);
  }
  // This one result asks for a new playback segment; it is still returned to the caller unchanged.
  if (result == 0x7FFFFC18) Sync();
  if (m_progressBar) {
    // The bar only records what the user asked for, so it is polled after each action; a negative
    // value means no request. Both setters take m_mutex again on this thread, and a seek runs to
    // its end before OnAction returns.
    const int64_t seek = m_progressBar->GetRequestedPosition();
    if (seek >= 0) SetTimePosition(seek, 0);
    const int volume = m_progressBar->GetRequestedVolume();
    if (volume >= 0) SetVolume(volume);
  }
  if (action.kind == 1 && m_notificator) m_notificator->OnID(256, nullptr);
  return result;
}
