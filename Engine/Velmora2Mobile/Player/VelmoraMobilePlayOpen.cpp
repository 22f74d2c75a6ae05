// Opening and closing URL lists. The caller's thread only stores the request and wakes
// the worker; the worker's Open does the slow part holding the open/close section, and a
// StartClose during an open cancels it instead of waiting for it.
//
// URL lists: the caller's list becomes a try playlist (424); each item holds
// alternatives, and one alternative is what the source stage opens at once (the pending
// list). The alternative index counts within the current item.
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {

// Element index of item's alternatives, or none.
VSmartTArray<VUString> Alternative(IVelmoraTryPlaylistItem* item, int index) {
  // The explicit nullptr matters: a default constructed array is a new empty one, and callers
  // recognise "no alternative" by a null array.
  if (!item || index < 0) return VSmartTArray<VUString>(nullptr);
  VTryURLSets sets = item->GetURLList();
  if (!sets || index >= sets->Count()) return VSmartTArray<VUString>(nullptr);
  return sets->TGetIndexed(index);
}

typedef Var<IVelmoraMediaPlayState, CVIDTemplate<GID_IVelmoraMediaPlayState>> VMediaPlayState;

}  // namespace

// ---- Alternatives (object lock held) ----

void CVelmoraMobilePlay::ResetPlaylist(ISmartArray* urls) {
  // Every trace of the former list goes, the redirect mark included, so a null list leaves a state
  // in which NextAlternative finds nothing.
  m_playlistRedirected = 0;
  m_tryPlaylist = nullptr;
  m_currentItem = nullptr;
  m_alternative = -1;
  if (!urls) return;
  m_tryPlaylist = VVelmoraTryPlaylist(VelmoraCreate);
  if (m_tryPlaylist) m_tryPlaylist->Init(VSmartTArray<VUString>(urls));
}

VSmartTArray<VUString> CVelmoraMobilePlay::FirstAlternative() {
  if (!m_tryPlaylist) return VSmartTArray<VUString>(nullptr);
  // An empty playlist has no head, so the result is null; OpenURLs then stores a null pending list
  // and Open leaves without opening anything.
  m_currentItem = m_tryPlaylist->GetHead();
  m_alternative = 0;
  return Alternative(m_currentItem.get(), 0);
}

VSmartTArray<VUString> CVelmoraMobilePlay::NextAlternative(bool sameItem) {
  // The choice is made first and kept only when it names an alternative: an exhausted
  // list leaves the state as it was.
  if (!m_tryPlaylist) return VSmartTArray<VUString>(nullptr);
  // Take an item with two alternatives and m_alternative 0. With sameItem the index becomes 1 and
  // is kept; the next call tries 2, gets null and leaves 1 in place. Without sameItem the
  // following item is tried at index 0.
  VVelmoraTryPlaylistItem item = m_currentItem;
  int index = 0;
  // A redirected item starts over at its first alternative whatever sameItem says. The mark is
  // cleared only once that alternative exists.
  if (m_playlistRedirected) {
    index = 0;
  } else if (sameItem) {
    index = m_alternative + 1;
  } else {
    item = m_tryPlaylist->GetNext(m_currentItem.get());
  }
  VSmartTArray<VUString> next = Alternative(item.get(), index);
  if (!next) return next;
  m_playlistRedirected = 0;
  m_currentItem = item;
  m_alternative = index;
  return next;
}

// ---- Caller's side ----

bool CVelmoraMobilePlay::IsOpening() {
  if (!m_pendingSection) return false;
  m_pendingSection->Enter();
  // m_openRunning makes this stay true until Open has posted its answer and cleaned up, which is
  // longer than SourceOpening, so a handler of FileOpened may already query the source.
  const bool opening = m_openPending || m_pending || m_openRunning;
  m_pendingSection->Leave();
  return opening;
}

bool CVelmoraMobilePlay::SourceOpening() {
  if (!m_pendingSection) return false;
  m_pendingSection->Enter();
  // The open clears the pending list just before it posts FileOpened or CantOpenFile.
  const bool opening = m_openPending || m_pending;
  m_pendingSection->Leave();
  return opening;
}

// Returning 0 means the request was stored, not that the list opened; the outcome arrives later as
// an event.
int CVelmoraMobilePlay::OpenURLs(ISmartArray* urls, IVelmoraFileBookmark* bookmark, IVelmoraObject* sign,
                                 IVelmoraUserStreamInfo* stream) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  Log(u"CVelmoraMobilePlay::OpenURLs +");
  CAutoLock lock(m_mutex);
  // Must come before entering m_openClose: the worker holds that section during Open, and without
  // the cancel this thread would wait for the whole slow open.
  CancelOpening();
  m_openClose->Enter();
  // Close also wipes the request fields, so the new request can only be stored after it.
  Close();
  m_pendingSection->Enter();
  m_sign = sign;
  ResetPlaylist(urls);
  m_pending = FirstAlternative();
  m_openPending = 1;
  // Set here and not in Open, so IsOpening is true from the request on, before the worker has
  // woken.
  m_openRunning = 1;
  m_cancelRequested = 0;
  m_bookmark = bookmark;
  m_userStream = stream;
  m_pendingSection->Leave();
  // The worker may wake at once but needs m_openClose, so its open starts only after the Leave
  // below.
  WakeWorker();
  m_openClose->Leave();
  Log(u"CVelmoraMobilePlay::OpenURLs -");
  return 0;
}

int CVelmoraMobilePlay::TryOpenNext(IVelmoraObject* sign, bool sameItem) {
  if (m_missing) return velmora::kMobilePlayListExhausted;
  // Wholly under the object lock: the TryPlaylist event changes the same choice.
  CAutoLock lock(m_mutex);
  // Chosen before anything is cancelled or closed: when the list is exhausted, whatever is open or
  // playing goes on undisturbed.
  VSmartTArray<VUString> next = NextAlternative(sameItem);
  if (!next) return velmora::kMobilePlayListExhausted;
  CancelOpening();
  m_openClose->Enter();
  Close();
  m_pendingSection->Enter();
  // Only sign and list are stored anew. Close has dropped the bookmark and the audio stream
  // choice, so the next alternative opens without them.
  m_sign = sign;
  m_pending = next;
  m_openPending = 1;
  m_openRunning = 1;
  m_cancelRequested = 0;
  m_pendingSection->Leave();
  WakeWorker();
  m_openClose->Leave();
  return 0;
}

bool CVelmoraMobilePlay::CancelOpening() {
  m_pendingSection->Enter();
  // m_openPending is cleared by Open at the moment it last looks at the cancel flag. After that an
  // open can no longer be cancelled, and false tells the caller to close in the ordinary way.
  const bool opening = m_openPending != 0;
  if (opening) {
    // The worker has not finished opening: it notices the request and closes silently.
    m_cancelRequested = 1;
    m_sign = nullptr;
  }
  m_pendingSection->Leave();
  // Called outside the pending section, which the worker also needs in order to notice the
  // request.
  if (opening) m_source->CancelAction();
  return opening;
}

void CVelmoraMobilePlay::StartClose() {
  Log(u"CVelmoraMobilePlay::StartClose +");
  CAutoLock lock(m_mutex);
  // One look decides: an open in progress is given up, anything else is closed.
  if (!CancelOpening()) Close();
  Log(u"CVelmoraMobilePlay::StartClose -");
}

int CVelmoraMobilePlay::CloseNow() {
  if (m_missing) return 0;
  CAutoLock lock(m_mutex);
  // Taken before the cancel and used only to keep the log quiet; the close itself runs in both
  // cases.
  const bool closed = Closed();
  if (!closed) Log(u"CVelmoraMobilePlay::CloseNow +");
  // An open in progress ends at once and silently; then the close needs no network.
  CancelOpening();
  // Repeated without a condition because CancelOpening calls it only for a pending open, while a
  // source that is already playing may be waiting for data too.
  m_source->CancelAction();
  Close();
  if (!closed) Log(u"CVelmoraMobilePlay::CloseNow -");
  return 0;
}

// ---- Close (caller's thread or worker) ----

bool CVelmoraMobilePlay::Closed() {
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  if (playback && playback->GetPlayState() != ePlayStateStopped) return false;
  m_pendingSection->Enter();
  // A streaming manager still held counts as open, even with playback stopped and no request left.
  const bool idle = !m_openPending && !m_pending && !m_openRunning && !m_streaming;
  m_pendingSection->Leave();
  return idle;
}

void CVelmoraMobilePlay::Close() {
  // Entered again by callers that already hold it (Open, OpenURLs, TryOpenNext), so the section
  // must count its entries. From another thread this waits until a running Open has left.
  m_openClose->Enter();
  const bool closed = Closed();
  if (!closed) Log(u"CVelmoraMobilePlay::Close +");
  m_pendingSection->Enter();
  VPlayStateControl guest = m_guestControl;
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();
  IVelmoraObject* guestStage = guest.Object();

  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  // Only a playback that had left the stopped state goes through the orderly stop and can post
  // PlaybackFinished. A failed or cancelled open with playback still stopped skips this and relies
  // on the plain stop below.
  if (playback && playback->GetPlayState() != ePlayStateStopped) {
    Log(u"Playback: Stopping..");
    m_pendingSection->Enter();
    m_sign = nullptr;
    m_pendingSection->Leave();
    // Ends the source's waiting first, so that the state changes that follow do not depend on the
    // network.
    m_source->CancelAction();
    // Two rounds: the stages first learn that the end is coming, and only then is each one
    // stopped. The source is left out of the second round and stopped last, after the event.
    for (IVelmoraObject* stage : {m_source.Object(), m_buffer.Object(), m_decoder.Object(), guestStage,
                                  m_playback.Object()})
      SetStageState(stage, ePlayStateClosing);
    for (IVelmoraObject* stage : {m_buffer.Object(), m_decoder.Object(), guestStage, m_playback.Object(),
                                  m_rendering.Object()})
      SetStageState(stage, ePlayStateStopped);
    if (HasReceiver()) {
      m_pendingSection->Enter();
      // Cleared before the event is posted, so a receiver asking for the state does not see an
      // open because of an old list.
      m_pending = nullptr;
      m_pendingSection->Leave();
      if (VVelmoraMediaEvent_PlaybackFinished e = m_eventFactory->CreateEvent_PlaybackFinished()) Post(e.get());
    }
    SetStageState(m_source.Object(), ePlayStateStopped);
    Log(u"Playback: Stopped");
  }
  // Also covers stages that an unfinished open had set to Paused or Final; after an orderly stop
  // it merely repeats the state.
  for (IVelmoraObject* stage : {m_source.Object(), m_buffer.Object(), m_decoder.Object(), guestStage,
                                m_playback.Object(), m_rendering.Object()})
    SetStageState(stage, ePlayStateStopped);
  if (osd) osd->Init(nullptr);
  m_pendingSection->Enter();
  // Moved out under the section but released outside it, so a last release never runs its
  // destructor while other threads wait for the section.
  VVelmoraSimpleStreamingManager streaming = std::move(m_streaming);
  m_pendingSection->Leave();
  streaming.Release();
  m_networkFile = false;
  // Withdraws the clock that Open handed out from the playback stage.
  HandClock(nullptr);

  // Each lack is left marked as already reported; Open sets the reported marks back to 0 for the
  // next list.
  m_lack = 1;
  m_lackReported = 1;
  m_totalLack = 1;
  m_totalLackReported = 1;
  m_pendingSection->Enter();
  m_pending = nullptr;
  m_bookmark = nullptr;
  m_userStream = nullptr;
  m_openPending = 0;
  m_openRunning = 0;
  m_cancelRequested = 0;
  m_pendingSection->Leave();
  if (!closed) Log(u"CVelmoraMobilePlay::Close -");
  m_openClose->Leave();
}

bool CVelmoraMobilePlay::ReadsNetworkFile() {
  typedef Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>> VSeekType;
  VSmartTArray<VVelmoraMediaTransSourceURL> sources = m_source->GetCurrentSources();
  // One source with a remote or forward-only reader is enough. A source without a splitter or
  // reader counts as type 0 and is passed over.
  for (int i = 0; sources && i < sources->Count(); ++i) {
    VVelmoraMediaSplitterManager files = VVelmoraMediaSplitterManager::Query(sources->GetIndexed(i).get());
    VSeekType reader = files ? VSeekType::Query(files->GetCurrentSourceStream().Object()) : VSeekType();
    const int type = reader ? reader->GetSeekingType() : 0;
    if (type == velmora::kSeekRandomRemote || type == velmora::kSeekForwardOnly) return true;
  }
  return false;
}

// ---- Open (worker, open/close section held by the tick) ----

void CVelmoraMobilePlay::Open() {
  Log(u"CVelmoraMobilePlay::Open +");
  m_openClose->Enter();
  m_lack = 1;
  m_lackReported = 0;
  m_totalLack = 1;
  m_totalLackReported = 0;

  // The request is copied in one go, so the rest of Open works on one consistent set and the
  // section stays free during the slow calls.
  m_pendingSection->Enter();
  VSmartTArray<VUString> pending = m_pending;
  VVelmoraFileBookmark bookmark = m_bookmark;
  VVelmoraUserStreamInfo stream = m_userStream;
  VVelmoraObject sign = m_sign;
  const bool cancelledEarly = m_cancelRequested != 0;
  VPlayStateControl guest = m_guestControl;
  VVelmoraComplexOSDFilter osd = m_osd;
  SVideoRendererHWNDInit videoInit = m_videoInit;
  m_pendingSection->Leave();
  IVelmoraObject* guestStage = guest.Object();

  // Reads the live flag, because a cancel can arrive after the copy above was taken, typically
  // while the source is opening.
  auto cancelRequested = [this] {
    m_pendingSection->Enter();
    const bool cancelled = m_cancelRequested != 0;
    m_pendingSection->Leave();
    return cancelled;
  };
  // A cancelled open fails silently. The flag has to be read before Close, which resets it.
  // withCode changes only the log text; the event carries the result in both cases.
  auto failed = [this, &cancelRequested](int result, bool withCode) {
    if (HasReceiver() && !cancelRequested()) {
      m_pendingSection->Enter();
      m_pending = nullptr;
      m_pendingSection->Leave();
      if (withCode)
        LogFormat("Playback: Event: Can't Open File xres=%d", result);
      else
        Log(u"Playback: Event: Can't Open File");
      if (VVelmoraMediaEvent_CantOpenFile e = m_eventFactory->CreateEvent_CantOpenFile(result)) Post(e.get());
    }
    Close();
  };

  // Runs once; each break leads to the common reset after the loop, so no way out leaves the
  // opening flags set.
  do {
    if (!pending) break;
    if (cancelledEarly) {
      // Closed before the worker came to it: nothing is opened at all.
      Log(u"Playback: Opening is Canceled");
      Close();
      break;
    }
    m_source->SetCallback(m_sourceEvents.get());
    Log(u"Playback: Opening file..");
    m_buffer->SetAudioStream(stream.get());

    // The slow call. No pending section is held here, so CancelOpening can set its flag and cancel
    // the source from the caller's thread.
    int result = m_source->OpenURLs(pending.get(), sign.get());
    EPlayState startState = ePlayStatePlaying;
    // A bookmark replaces Playing as the first state, so a list saved while paused comes up
    // paused. Failing to load the mark does not fail the open, since the fallback seek sets the
    // result back to 0.
    if (result >= 0 && bookmark) {
      startState = bookmark->GetPlayState();
      VMediaPlayState marks = VMediaPlayState::Query(m_source.Object());
      result = marks ? marks->LoadBookmark(bookmark.get()) : -1;
      if (result < 0) {
        // The source cannot go to the mark itself: seek to its start instead.
        static_cast<IVelmoraStreamTimeSeek*>(m_source.get())->SetTimePosition(bookmark->GetStart(), 0);
        result = 0;
      }
    }

    VSmartTArray<VVelmoraMediaTransSourceURL> sources = m_source->GetCurrentSources();
    // The first source that offers a streaming manager is used and the search ends. If the open
    // failed, the Close inside failed() releases the manager again.
    for (int i = 0; sources && i < sources->Count(); ++i) {
      VVelmoraSimpleStreamingManager streaming = VVelmoraSimpleStreamingManager::Query(sources->GetIndexed(i).get());
      if (!streaming) continue;
      streaming->SetBufferUnderflowCallback(m_underflow.get());
      m_pendingSection->Enter();
      m_streaming = streaming;
      m_pendingSection->Leave();
      break;
    }

    if (result < 0) {
      failed(result, true);
      break;
    }
    m_networkFile = ReadsNetworkFile();

    HandClock(m_playback->GetSync().get());

    // Clearing m_openPending and reading the cancel flag happen in one entry. A cancel therefore
    // either came earlier and is seen here, or comes later, finds nothing pending and closes
    // normally. m_pending stays set, so the state still reads as Opening.
    m_pendingSection->Enter();
    m_openPending = 0;
    const bool cancelled = m_cancelRequested != 0;
    m_cancelRequested = 0;
    m_pendingSection->Leave();
    if (cancelled) {
      Log(u"Playback: Opening is Canceled");
      Close();
      break;
    }

    Log(u"Playback: Rendering..");
    SetStageState(m_rendering.Object(), ePlayStatePaused);
    SetStageState(guestStage, ePlayStatePaused);
    SetStageState(m_source.Object(), ePlayStatePaused);
    if (osd) {
      osd->NotifyCaps(SVideoRendererCAPS{});
      osd->Init(&videoInit);
    }
    if (HasReceiver())
      if (VVelmoraMediaEvent_SourceCreated e = m_eventFactory->CreateEvent_SourceCreated()) Post(e.get());
    SetStageState(guestStage, ePlayStateFinal);
    // The source goes to Final last, once rendering, guest and display are prepared, and its
    // answer decides whether the list can be shown. No cancel can be pending by now, so a receiver
    // gets CantOpenFile.
    if (SetStageState(m_source.Object(), ePlayStateFinal) == velmora::kSourceCannotRender) {
      failed(velmora::kSourceCannotRender, false);
      break;
    }

    SetSpeedTroubleshootingMode(m_speedMode);
    m_underflow->SetUnderflowMode(!static_cast<IVelmoraFastStreamInfo*>(m_source.get())->IsFastStreamMode());
    // The source starts after the stages that consume its data. Playing is only a passing state
    // for playback: the branch below sets it to Buffering or to startState.
    for (IVelmoraObject* stage : {guestStage, m_decoder.Object(), m_buffer.Object(), m_source.Object(),
                                  m_playback.Object()})
      SetStageState(stage, ePlayStatePlaying);
    m_pendingSection->Enter();
    VVelmoraSimpleStreamingManager streaming = m_streaming;
    m_pendingSection->Leave();
    m_preloading = streaming && streaming->IsPreloadingReasonable() ? 1 : 0;
    if (m_preloading) {
      // With a paused bookmark and preloading, playback buffers now and Paused is kept as the
      // state to resume.
      m_resumeState = startState;
      Log(u"Buffering Started (Preloading)");
      SetStageState(m_playback.Object(), ePlayStateBuffering);
    } else {
      SetStageState(m_playback.Object(), startState);
    }

    m_underflow->CheckUnderflowHappened();
    m_underflow->FinishStream(false);
    Log(u"Playback: Playing..");
    // Done before FileOpened is posted: from here on GetPlayState gives the playback's own state
    // and the duration can be queried, so the receiver may ask at once.
    m_pendingSection->Enter();
    m_pending = nullptr;
    m_pendingSection->Leave();
    if (osd) osd->FileOpened();
    if (HasReceiver()) {
      Log(u"Playback: Event: File Opened");
      if (VVelmoraMediaEvent_FileOpened e = m_eventFactory->CreateEvent_FileOpened()) Post(e.get());
    }
  } while (false);

  // This cannot wipe a newer request: OpenURLs and TryOpenNext store theirs only while holding
  // m_openClose, which is still held here.
  m_pendingSection->Enter();
  m_pending = nullptr;
  m_bookmark = nullptr;
  m_userStream = nullptr;
  m_openPending = 0;
  m_openRunning = 0;  // the answer (FileOpened or CantOpenFile) is posted by now
  m_cancelRequested = 0;
  m_pendingSection->Leave();
  Log(u"CVelmoraMobilePlay::Open -");
  m_openClose->Leave();
}
