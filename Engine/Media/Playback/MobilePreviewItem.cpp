/*
 * Runs the decoding chain of one channel preview and keeps its URL open across failures. Start
 * builds the stages and leaves the URL in m_pendingURL; the opener thread moves it to m_currentURL
 * and opens it, and a failed opening or a closing event moves it back with a longer delay. The two
 * URLs are therefore the state that the opener, the event threads and Stop share under the mutex.
 * Pictures take a separate path, from the renderer through UpdatePicture to the property bank.
 */
#include "Engine/Media/Playback/MobilePreviewItem.h"

#include <algorithm>
#include <utility>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraCollections.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayState;
typedef Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> VCancelAction;
typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VSimpleThread;

void SetState(IVelmoraObject* stage, EPlayState state) {
  VPlayState control = VPlayState::Query(stage);
  if (control) control->SetPlayState(state);
}

void Cancel(IVelmoraObject* source) {
  VCancelAction cancel = VCancelAction::Query(source);
  if (cancel) cancel->CancelAction();
}

VUString Text(const char16_t* text) {
  VUString s;
  s.Construct(text);
  return s;
}

// The state the chain passes through before it stops: managers drop what arrives.
constexpr EPlayState kPlayStateClosing = EPlayState(6);

}  // namespace

CMobilePreviewItem::CMobilePreviewItem(CMobilePreviewInvalids* queue) : m_queue(queue) {}

CMobilePreviewItem::~CMobilePreviewItem() { Stop(); }

int CMobilePreviewItem::SetItemInfo(IVelmoraMobilePreviewItemInfo* info) {
  CAutoLock lock(m_mutex);
  m_info = info;
  return kMediaOK;
}

void CMobilePreviewItem::SetRetryDelays(int firstMs, int maxMs) {
  CAutoLock lock(m_mutex);
  m_firstRetry = std::max(1, firstMs);
  // The upper limit never falls below the first delay: (5000, 1000) gives 5000 for both.
  m_maxRetry = std::max(m_firstRetry, maxMs);
  m_nextRetry = m_firstRetry;
}

VUString CMobilePreviewItem::PreviewURL(IUString* url, bool lightDecoding) {
  VURLManager urls(VelmoraCreate);
  // A URL that cannot be parsed is no error here: it goes to the source unchanged.
  if (!url || !urls || urls->LoadFromString(url) < 0) return url;
  VVelmoraURL parsed = urls->GetURL();
  VInetURL inet = VInetURL::Query(parsed.Object());
  if (!inet) return url;
  if (lightDecoding) inet->SetParameter(Text(u"bframes"), Text(u"off"));
  inet->SetParameter(Text(u"preview"), Text(u"on"));
  VUString text = inet->SaveToString();
  return text ? text : VUString(url);
}

int CMobilePreviewItem::Start(IUString* url, IVelmoraMobileGlyph*, IUString* property,
                              IVelmoraMobilePropertyBank* bank, bool lightDecoding) {
  // A second Start replaces the running chain, so the old one must be taken down before its
  // members are overwritten.
  Stop();
  VVelmoraMobilePreviewItemInfo info;
  {
    CAutoLock lock(m_mutex);
    m_property = property;
    m_bank = bank;
    info = m_info;
  }
  VMobilePreviewRenderer renderer = VelmoraNew<CMobilePreviewRenderer>(m_queue.get(), this, info.get());
  VVelmoraMediaTransSourceURLManager source(VelmoraCreate);
  VVelmoraMediaTransDecoder decoder(VelmoraCreate);
  VVelmoraMediaTransPlayback playback(VelmoraCreate);
  VVelmoraRenderingManager rendering(VelmoraCreate);
  // No stage has been stored in a member yet, so after a failure the item stays stopped and only
  // the property and bank are new.
  if (!renderer || !source || !decoder || !playback || !rendering) {
    if (renderer) renderer->Clear();
    return kMediaFailed;
  }
  source->SetCallback(static_cast<IVelmoraEventReceiver*>(this));
  playback->DisableBlackScreen(true);
  rendering->ForceRenderer(renderer);
  source->SetMediaGrabber(decoder);
  SVelmoraDecoderSettings settings;
  settings.m_nMode = lightDecoding ? kDecoderModeNoB : kDecoderModeAll;
  decoder->SetSettings(settings);
  decoder->SetMediaGrabber(playback);
  playback->SetMediaGrabber(rendering);

  VUString opened = PreviewURL(url, lightDecoding);
  VSimpleThread thread(VelmoraCreate);
  CAutoLock lock(m_mutex);
  m_renderer = renderer;
  m_source = source;
  m_decoder = decoder;
  m_playback = playback;
  m_rendering = rendering;
  m_running = true;
  m_retryDelay = 0;
  m_nextRetry = m_firstRetry;
  m_pendingURL = opened;
  m_thread = thread;
  // The thread calls back at once and takes the mutex; it waits for Start to return.
  if (m_thread) m_thread->SetCallback(this, "MobilePreviewItem Opener");
  return kMediaOK;
}

// Only begins the shutdown: the stages, the thread and m_running stay as they are until Stop. Both
// URLs are cleared before the cancel, so that the opening it breaks off finds its URL gone and
// does not queue it again.
int CMobilePreviewItem::PreStop() {
  VVelmoraMediaTransSourceURLManager source;
  VVelmoraMediaTransPlayback playback;
  VVelmoraRenderingManager rendering;
  {
    CAutoLock lock(m_mutex);
    if (!m_source) return kMediaOK;
    m_pendingURL = nullptr;
    m_currentURL = nullptr;
    source = m_source;
    playback = m_playback;
    rendering = m_rendering;
  }
  Cancel(source.Object());
  SetState(source.Object(), kPlayStateClosing);
  SetState(playback.Object(), kPlayStateClosing);
  SetState(rendering.Object(), kPlayStateClosing);
  return kMediaOK;
}

// The members are moved into locals under the mutex, so a repeated call finds no source and
// returns early. The teardown itself runs without the mutex: the opener takes it in
// CallSimpleThread, and joining that thread while holding it could wait forever.
int CMobilePreviewItem::Stop() {
  VSimpleThread thread;
  VMobilePreviewRenderer renderer;
  VVelmoraMediaTransSourceURLManager source;
  VVelmoraMediaTransDecoder decoder;
  VVelmoraMediaTransPlayback playback;
  VVelmoraRenderingManager rendering;
  {
    CAutoLock lock(m_mutex);
    m_running = false;
    if (!m_source) return kMediaOK;
    m_pendingURL = nullptr;
    m_currentURL = nullptr;
    m_retryDelay = 0;
    m_sign = nullptr;
    thread = std::move(m_thread);
    renderer = std::move(m_renderer);
    source = std::move(m_source);
    decoder = std::move(m_decoder);
    playback = std::move(m_playback);
    rendering = std::move(m_rendering);
  }
  // The cancel comes before the join because the opener may be inside OpenURLs, and the join would
  // have to sit out that opening.
  Cancel(source.Object());
  thread.Release();  // joins the opener (woken from any wait)
  for (EPlayState state : {kPlayStateClosing, ePlayStateStopped}) {
    SetState(source.Object(), state);
    SetState(playback.Object(), state);
    SetState(rendering.Object(), state);
  }
  source->SetCallback(nullptr);
  source.Release();
  decoder.Release();
  playback.Release();
  rendering.Release();
  if (renderer) renderer->Clear();
  return kMediaOK;
}

bool CMobilePreviewItem::IsRunning() {
  CAutoLock lock(m_mutex);
  return m_running;
}

// With the default delays repeated failures wait 2, 4, 8, 16 and 32 seconds, then 60, since 64 is
// cut to the limit. The URL is moved rather than copied, so that a second event for the same
// failure finds no current URL and does not double the delay again.
void CMobilePreviewItem::Requeue() {
  m_pendingURL = std::move(m_currentURL);
  m_retryDelay = m_nextRetry;
  m_nextRetry = std::min(m_maxRetry, m_nextRetry * 2);
}

int CMobilePreviewItem::SendEvent(IVelmoraEvent* e) {
  if (!e) return kMediaOK;
  const unsigned id = e->GetEventID();
  if (id != GID_IVelmoraMediaEvent_PlaybackFinished && id != GID_IVelmoraMediaEvent_CantOpenFile &&
      id != GID_IVelmoraMediaEvent_ConnectionClosed)
    return kMediaOK;
  VVelmoraObject sign = e->GetSign();
  VSimpleThread thread;
  {
    CAutoLock lock(m_mutex);
    // An event without a sign passes this test and counts for whatever URL is current.
    if (sign && sign.Object() != m_sign.Object()) return kMediaOK;  // an earlier opening's
    if (!m_currentURL) return kMediaOK;
    Requeue();
    thread = m_thread;
  }
  // The opener may be sleeping in eSimpleThreadWaitWake with nothing to open; without the wake the
  // queued URL would stay there.
  if (thread) thread->Wake();
  return kMediaOK;
}

int CMobilePreviewItem::Ping() {
  CAutoLock lock(m_mutex);
  return 0;
}

// Each tick does one thing: sit out a delay, open the pending URL, or go to sleep until woken. The
// delay is taken and zeroed under the mutex but waited for outside it. The next tick then looks at
// m_pendingURL afresh, so a Stop or PreStop during the wait leaves nothing to open.
int CMobilePreviewItem::CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep;
  int delay;
  {
    CAutoLock lock(m_mutex);
    sleep = thread->GetSleep();
    delay = m_retryDelay;
    m_retryDelay = 0;
  }
  if (delay > 0) {
    if (sleep) sleep->Wait(delay);
    return eSimpleThreadAgain;
  }
  VUString url;
  // Made new for each opening; SendEvent compares the object's identity, not a value.
  VVelmoraObject sign(VVelmoraInt(VelmoraCreate).Object());
  VVelmoraMediaTransSourceURLManager source;
  VVelmoraMediaTransPlayback playback;
  VVelmoraRenderingManager rendering;
  {
    CAutoLock lock(m_mutex);
    if (!m_pendingURL || !m_source) return eSimpleThreadWaitWake;
    m_currentURL = std::move(m_pendingURL);
    url = m_currentURL;
    // Set together with the URL before OpenURLs, because the source may already report events of
    // this opening while the call runs.
    m_sign = sign;
    source = m_source;
    playback = m_playback;
    rendering = m_rendering;
  }
  VSmartArray list(VelmoraCreate);
  if (list) list->Add(url.Object());
  const int r = list ? source->OpenURLs(list, sign) : kMediaFailed;
  if (r < 0) {
    CAutoLock lock(m_mutex);
    // Unless PreStop, Stop or an event took the URL meanwhile.
    if (m_currentURL.get() == url.get()) Requeue();
    return eSimpleThreadAgain;
  }
  SetState(rendering.Object(), ePlayStatePlaying);
  SetState(source.Object(), ePlayStatePlaying);
  SetState(playback.Object(), ePlayStatePlaying);
  // The next tick finds no pending URL and sleeps, unless an event has queued it again by then.
  return eSimpleThreadAgain;
}

void CMobilePreviewItem::UpdatePicture() {
  VVelmoraMobilePropertyBank bank;
  VUString property;
  VMobilePreviewRenderer renderer;
  {
    CAutoLock lock(m_mutex);
    bank = m_bank;
    property = m_property;
    renderer = m_renderer;
  }
  // A repaint queued before Stop can arrive after it; the renderer is gone by then and the call
  // ends here.
  if (!bank || !property || !renderer) return;
  VVelmoraDIB picture = renderer->Flip();
  if (!picture) return;
  {
    CAutoLock lock(m_mutex);
    // An item that had worked its way up to 32 seconds waits 2 again after its next failure.
    m_nextRetry = m_firstRetry;  // the channel plays
  }
  bank->SetProperty(nullptr, property, picture.Object());
}
