// The player as it was before it ran on the playback controller: the chain wired by hand,
// kept for the benchmarks' comparison of the controller's first-frame latency with the
// bare chain's.
#include "bench/support/DirectPlayer.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Media/Sources/SourceText.h"
#include "tools/velmora_play/Player.h"

namespace velmora {
namespace {

typedef Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> VVelmoraEventManager;
typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayState;
typedef Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> VGrabberUser;
typedef Var<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> VGrabber;
typedef Var<IVelmoraMediaTransPlaybackSyncUser, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>> VSyncUser;
typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VHWNDInit;
typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;
typedef Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> VTimeSeek;
typedef Var<IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>> VThumbProvider;

// Milliseconds since the first player of the process was made, for the report.
long long Ms() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// How the chain reports underflows and the end of the data (the controller's underflow
// flags, without the buffering policy a network player adds).
class CUnderflowFlags : public CImplements1<IVelmoraBufferUnderflowCallback,
                                            CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>, CVelmoraObject> {
 public:
  int SetPlayState(EPlayState state) override {
    m_state = state;
    return 0;
  }
  EPlayState GetPlayState() override { return m_state; }
  int SplitterUnderflow(int) override { return 0; }
  int BufferUnderflow(int) override { return 0; }
  int PlaybackUnderflow(int) override { return 0; }
  int FinishStream(bool finished) override {
    m_finished = finished;
    return 0;
  }
  bool Finished() const { return m_finished; }

 private:
  std::atomic<EPlayState> m_state{ePlayStateStopped};
  std::atomic<bool> m_finished{false};
};

// The number of the progress event that names a stream no decoder takes.
constexpr unsigned kNotPlayedEvent = GID_IVelmoraCantRenderStreamCallback;

// The decoding stage's can't-render callback: a stream no decoder takes becomes a
// progress event naming its type (through the chain's event manager, on whatever thread
// the stage asks from). It answers as if no one had been asked (-1): the stream is left
// unconnected and the rest plays on.
class CUnplayedStreams : public CImplements1<IVelmoraCantRenderStreamCallback,
                                             CVIDTemplate<GID_IVelmoraCantRenderStreamCallback>, CVelmoraObject> {
 public:
  explicit CUnplayedStreams(IVelmoraEventReceiver* events) : m_events(events) {}
  int CantRenderStream(VSmartTArray<VVelmoraMediaType> types) override {
    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaEventFactory factory(VelmoraCreate);
    VVelmoraMediaType type = types && types->Count() > 0 ? types->TGetIndexed(0) : VVelmoraMediaType();
    VUString text = ops && type ? ops->PrintMediaType(type) : CStringOperator::UFromBufferConst(u"no type");
    if (factory && m_events)
      if (VVelmoraEvent e = VVelmoraEvent::Query(factory->CreateEvent_Progress(kNotPlayedEvent, text).Object()))
        m_events->SendEvent(e);
    return kMediaFailed;
  }

 private:
  const Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_events;
};

// The chain's events, delivered on the event manager's thread.
class CPlayerEvents
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (!e) return -1;
    switch (e->GetEventID()) {
      case GID_IVelmoraMediaEvent_Progress: {
        auto* p = VelmoraFromObject<IVelmoraMediaEvent_Progress>(e->QueryInterfaceID(GID_IVelmoraMediaEvent_Progress));
        if (!p || p->GetID() != kNotPlayedEvent) return -1;
        VUString text = p->GetComment();
        CAutoLock lock(m_mutex);
        m_notPlayed.push_back(text ? U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength())))
                                   : std::string());
        break;
      }
      case GID_IVelmoraMediaEvent_CantOpenFile: {
        auto* p = VelmoraFromObject<IVelmoraMediaEvent_CantOpenFile>(
            e->QueryInterfaceID(GID_IVelmoraMediaEvent_CantOpenFile));
        m_error = p ? p->GetParam() : kSourceFailed;
        m_ended = true;
        break;
      }
      case GID_IVelmoraMediaEvent_ConnectionClosed:
        m_error = kSourceNoConnection;
        m_ended = true;
        break;
      case GID_IVelmoraMediaEvent_PlaybackFinished:
        m_ended = true;
        break;
      default:
        return -1;
    }
    if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->Post([] {});
    return 0;
  }
  bool Ended() const { return m_ended; }
  int Error() const { return m_error; }
  // The types of the streams no decoder took since the last call.
  std::vector<std::string> TakeNotPlayed() {
    CAutoLock lock(m_mutex);
    return std::exchange(m_notPlayed, {});
  }

 private:
  std::vector<std::string> m_notPlayed;
  std::atomic<bool> m_ended{false};
  std::atomic<int> m_error{0};
};

std::string Text(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string();
}

std::string ForDisplay(const std::string& url) { return Text(VelmoraURLForDisplay(UStrFromUtf8(url.c_str()))); }

// The size a picture of width x height with the given picture aspect (none: square
// pixels) is shown at: its height, and the width the aspect gives it (even), as ffplay
// sizes its window.
SSize DisplaySize(int width, int height, int aspectX, int aspectY) {
  if (width <= 0 || height <= 0 || aspectX <= 0 || aspectY <= 0) return SSize{width, height};
  const int64_t shown = (int64_t(height) * aspectX + aspectY / 2) / aspectY / 2 * 2;
  return SSize{int32_t(std::clamp<int64_t>(shown, 2, 16384)), height};
}

// The display size of the first video stream of the opened sources, when there is one.
bool FirstVideoSize(IVelmoraMediaTransSourceURLManager* source, int* width, int* height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VSmartTArray<VVelmoraMediaTransSourceURL> sources = source->GetCurrentSources();
  for (int i = 0; ops && sources && i < sources->Count(); ++i) {
    VSmartTArray<VVelmoraMediaStream> streams = sources->TGetIndexed(i)->GetStreams();
    for (int k = 0; streams && k < streams->Count(); ++k) {
      VVelmoraMediaType type = streams->TGetIndexed(k)->GetDestMediaType();
      VVelmoraDShowType record = type ? type->CreateDShowType() : VVelmoraDShowType();
      SVelmoraBIH b;
      if (record && record->IsVideoType() &&
          ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &b) >= 0 && b.width > 0) {
        const SSize shown = DisplaySize(b.width, b.height < 0 ? -b.height : b.height, b.aspectX, b.aspectY);
        *width = shown.width;
        *height = shown.height;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// The chain of one player: created once, wired as the controller wires it.
struct CDirectPlayer::SState {
  VVelmoraMediaTransSourceURLManager source{VelmoraCreate};
  VVelmoraMediaTransBuffer buffer{VelmoraCreate};
  VVelmoraMediaTransDecoder decoder{VelmoraCreate};
  VVelmoraMediaTransConverter converter{VelmoraCreate};
  VVelmoraMediaTransPlayback playback{VelmoraCreate};
  VVelmoraMediaTransFilter filter{VelmoraCreate};
  VVelmoraRenderingManager rendering{VelmoraCreate};
  VVelmoraEventManager events{VelmoraCreate};
  Var<CUnderflowFlags> flags{VelmoraNew<CUnderflowFlags>()};
  Var<CPlayerEvents> receiver{VelmoraNew<CPlayerEvents>()};
  Var<CUnplayedStreams> unplayed{VelmoraNew<CUnplayedStreams>(events.get())};
  VWindow window;
  TNativeRef<CNativeVideoView> view;
  SVideoRendererHWNDInit init;
  std::string url;
  bool open = false;
  SSize shown;  // the size the picture is shown at (the window's client area)

  // The stages in the controller's order (source, buffer, decoder, converter, playback,
  // filter, rendering).
  IVelmoraObject* Stage(int i) const {
    switch (i) {
      case 0: return source.Object();
      case 1: return buffer.Object();
      case 2: return decoder.Object();
      case 3: return converter.Object();
      case 4: return playback.Object();
      case 5: return filter.Object();
      default: return rendering.Object();
    }
  }
  const char* Missing() const {
    static const char* names[] = {"source stage", "buffering stage", "decoding stage", "conversion stage",
                                  "playback stage", "filter stage", "rendering stage"};
    for (int i = 0; i < 7; ++i)
      if (!Stage(i)) return names[i];
    if (!flags || !receiver || !unplayed) return "memory";
    return events ? nullptr : "event manager";
  }
  static int SetState(IVelmoraObject* stage, EPlayState state) {
    VPlayState control = VPlayState::Query(stage);
    return control ? control->SetPlayState(state) : 0;
  }
  void Wire() {
    for (int i = 0; i < 6; ++i) {
      VGrabberUser user = VGrabberUser::Query(Stage(i));
      if (user) user->SetMediaGrabber(VGrabber::Query(Stage(i + 1)));
    }
    // Late pictures: the decoder skips through the playback stage's skip manager.
    typedef Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>> VSkipUser;
    typedef Var<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>> VSkipManager;
    if (VSkipUser skipper = VSkipUser::Query(decoder.Object()))
      skipper->SetTimeSeek(VSkipManager::Query(playback.Object()));
    decoder->SetCantRenderCallback(unplayed);
    buffer->SetTransPlayback(playback);
    buffer->SetBufferUnderflowCallback(flags);
    playback->SetBufferUnderflowCallback(flags);
    // Half a second without a sample while playing counts as a lack of content: after the
    // end of the data that is how the player sees that the last picture and sound are out.
    playback->SetDataLackParams(500, 500);
  }
  void HandClock(IVelmoraMediaTransPlaybackSync* sync) {
    for (int i = 0; i < 7; ++i) {
      VSyncUser user = VSyncUser::Query(Stage(i));
      if (user) user->SetTransSyncPlaybackSync(sync);
    }
  }
  void PlaceVideo(int w, int h) {
    init.video = init.picture = SRect{0, 0, w, h};
    VHWNDInit target = VHWNDInit::Query(rendering.Object());
    if (target) target->Init(&init);
  }
  // Closing: a running chain is told it closes before it stops; then every stage stops
  // and lets go of the clock.
  void Stop() {
    VPlayState running = VPlayState::Query(playback.Object());
    if (running && running->GetPlayState() != ePlayStateStopped) {
      for (int i : {0, 1, 2, 4}) SetState(Stage(i), ePlayStateClosing);
      for (int i : {1, 2, 4, 6, 0}) SetState(Stage(i), ePlayStateStopped);
    }
    for (int i : {0, 1, 2, 4, 6}) SetState(Stage(i), ePlayStateStopped);
    HandClock(nullptr);
  }
};

CDirectPlayer::CDirectPlayer(CDesktopMainLoop& loop) : m_loop(loop) {
  Ms();
  report = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
}

CDirectPlayer::~CDirectPlayer() { Close(); }

void CDirectPlayer::Say(const std::string& line) {
  if (report) report(line);
}

CNativeVideoView* CDirectPlayer::VideoView() const { return m_state ? m_state->view.get() : nullptr; }

int64_t CDirectPlayer::MediaTime() const {
  if (!m_state) return 0;
  VVelmoraMediaTransPlaybackSync clock = m_state->playback->GetSync();
  return clock ? clock->GetMediaTime() : 0;
}

int64_t CDirectPlayer::Duration() const {
  VTimeSeek seek = m_state ? VTimeSeek::Query(m_state->source.Object()) : VTimeSeek();
  return seek ? seek->GetTimeDuration() : -1;
}

int CDirectPlayer::Open(const std::string& url) {
  Close();
  if (const std::string why = CPlayer::NoDisplay(m_loop); !why.empty()) {
    Say("failed: no display (" + why + ")");
    return kNoDisplay;
  }
  m_state = std::make_unique<SState>();
  SState& s = *m_state;
  s.url = url;
  if (const char* missing = s.Missing()) {
    Say(Format("failed: the engine has no %s", missing));
    m_state.reset();
    return kFailed;
  }
  s.events->Init(s.receiver, false, nullptr);
  s.Wire();

  // The window comes first: the rendering stage needs its video view when streams connect.
  s.window = VWindow(VelmoraNew<CVelmoraMobileWindow>());
  s.view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 360}}));
  SRect client{64, 64, 64 + 640, 64 + 360};
  s.window->SetStyle(1);
  s.window->SetPosition(client);
  if (s.window->Create() < 0) {
    Say("failed: the window cannot be created");
    Close();
    return kFailed;
  }
  s.open = true;
  s.window->AddVideoView(s.view.get());
  s.window->SetMainTitle(VelmoraURLForDisplay(UStrFromUtf8(url.c_str())));  // no user info or tokens on screen
  s.init.window = s.window.get();
  s.PlaceVideo(640, 360);
  m_loop.RunOnce(0);

  s.source->SetCallback(s.events);
  VSmartArray list(VelmoraCreate);
  list->Add(UStrFromUtf8(url.c_str()).Object());
  const int opened = s.source->OpenURLs(list.get(), nullptr);
  if (opened < 0) {
    Say(Format("failed: cannot open %s: %s (code %d)", ForDisplay(url).c_str(), CPlayer::FailureText(opened), opened));
    Close();
    return kCannotOpen;
  }
  int width = 0, height = 0;
  if (FirstVideoSize(s.source, &width, &height)) SizeWindow(SSize{width, height});
  Say(Format("opened: %s (video %dx%d)", ForDisplay(url).c_str(), width, height));

  // Prepared as the controller does: clock to every stage, rendering and source prepared,
  // the final state to the source.
  s.HandClock(s.playback->GetSync());
  s.SetState(s.rendering.Object(), ePlayStatePaused);
  s.SetState(s.source.Object(), ePlayStatePaused);
  if (s.SetState(s.source.Object(), ePlayStateFinal) == kSourceCannotRender) {
    Say(Format("failed: cannot open %s: %s (code %d)", ForDisplay(url).c_str(),
               CPlayer::FailureText(kSourceCannotRender),
               kSourceCannotRender));
    Close();
    return kCannotOpen;
  }
  SayNotPlayed();
  return kPlayed;
}

void CDirectPlayer::SizeWindow(SSize size) {
  SState& s = *m_state;
  if (size.width <= 0 || size.height <= 0 || size == s.shown) return;
  s.shown = size;
  const SRect at = s.window->GetPosition();
  s.window->SetPosition(SRect{at.left, at.top, at.left + size.width, at.top + size.height});
  s.PlaceVideo(size.width, size.height);
  m_loop.RunOnce(0);
  const SRect placed = s.window->GetPosition();
  Say(Format("window: %d %d %d %d", placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top));
}

void CDirectPlayer::FollowPicture() {
  VThumbProvider picture = VThumbProvider::Query(m_state->playback.Object());
  if (!picture) return;
  const SSize size = picture->GetNativeResolution(), aspect = picture->GetNativeAspect();
  if (size.width > 0 && size.height > 0)
    SizeWindow(DisplaySize(size.width, size.height, aspect.width, aspect.height));
}

void CDirectPlayer::SayNotPlayed() {
  if (!m_state) return;
  for (const std::string& type : m_state->receiver->TakeNotPlayed())
    Say(Format("not played: %s: no decoder takes this stream", type.c_str()));
}

void CDirectPlayer::Start() {
  if (!m_state) return;
  SState& s = *m_state;
  for (IVelmoraObject* stage : {s.decoder.Object(), s.buffer.Object(), s.source.Object(), s.playback.Object()})
    s.SetState(stage, ePlayStatePlaying);
  s.flags->FinishStream(false);
  Say(Format("playing: at %lld ms", Ms()));
}

int CDirectPlayer::Run(const std::function<bool()>& tick) {
  if (!m_state) return kFailed;
  SState& s = *m_state;
  // The end: the data is finished, no sample arrives any more, and the clock (which the
  // sound output drives) has reached the duration or stands still; so what the output
  // still holds is heard before the chain stops.
  const int64_t duration = Duration();
  int status = kPlayed;
  int64_t lastTime = -1;
  long long standing = -1, lackSince = -1, nextLook = 0;
  constexpr int kStallMs = 5000;
  while (!m_loop.QuitRequested()) {
    m_loop.RunOnce(tick ? 1 : 10);
    SayNotPlayed();
    if (Ms() >= nextLook) {
      FollowPicture();
      nextLook = Ms() + 100;
    }
    if (tick && !tick()) break;
    if (s.receiver->Ended()) {
      if (s.receiver->Error() < 0) {
        Say(Format("failed: %s (code %d)", CPlayer::FailureText(s.receiver->Error()), s.receiver->Error()));
        status = kCannotOpen;
      }
      break;
    }
    const bool lacking = s.playback->IsPlaybackContentLack(true) == 0;
    if (lacking && lackSince < 0) lackSince = Ms();
    if (!lacking) lackSince = -1;
    if (lacking && Ms() - lackSince > kStallMs) {
      // Nothing has come for long and nothing says the data goes on: a damaged file
      // whose reader gave up without saying so.
      Say(Format("stalled: nothing to play for %d s", kStallMs / 1000));
      break;
    }
    if (!s.flags->Finished() || !lacking) {
      standing = -1;
      continue;
    }
    const int64_t now = MediaTime();
    if (duration > 0 && now >= duration) break;
    if (now != lastTime || standing < 0) {
      lastTime = now;
      standing = Ms();
    } else if (Ms() - standing > 1000) {
      break;
    }
  }
  if (CNativeVideoView* view = VideoView())
    Say(Format("pictures: %d rendered, %d presented", view->renders(), view->presentations()));
  Say(Format("ended: at %lld ms, media time %lld ms of %lld%s", Ms(), (long long)(MediaTime() / 10000),
             (long long)(duration / 10000), m_loop.QuitRequested() ? " (window closed)" : ""));
  return status;
}

int CDirectPlayer::Seek(int64_t time) {
  if (!m_state) return kSourceFailed;
  SState& s = *m_state;
  VTimeSeek source = VTimeSeek::Query(s.source.Object());
  VSmartTArray<VVelmoraMediaTransSourceURL> current = s.source->GetCurrentSources();
  if (!source || !current || current->Count() == 0) return kSourceFailed;
  // The playback stage has taken the running segment's first sample, or a second passed.
  for (int i = 0; i < 100 && !s.playback->IsNewSegmentWaiting(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const EPlayState prior = VPlayState::Query(s.playback.Object())->GetPlayState();
  // The stages below the source pass through a new segment and wait, emptied; the source
  // is moved before it is woken: a reader that had already read to the end would report
  // the end of the data (and playback would finish) between its wake-up and the move.
  for (int i : {1, 2, 4}) s.SetState(s.Stage(i), ePlayStateNewSegment);
  for (int i : {1, 2}) s.SetState(s.Stage(i), ePlayStatePaused);
  s.playback->NewSegment();
  s.buffer->Flush();
  s.flags->FinishStream(false);
  const int moved = source->SetTimePosition(time < 0 ? 0 : time, 0);
  s.SetState(s.Stage(0), ePlayStateNewSegment);
  s.SetState(s.Stage(0), ePlayStatePaused);
  const int64_t landed = source->GetTimePosition();
  if (landed >= 0)
    if (VTimeSeek clock = VTimeSeek::Query(s.playback.Object())) clock->SetTimePosition(landed, 0);
  s.SetState(s.playback.Object(), prior);
  for (int i : {2, 1, 0}) s.SetState(s.Stage(i), ePlayStatePlaying);
  return moved;
}

void CDirectPlayer::Close() {
  if (!m_state) return;
  SState& s = *m_state;
  s.Stop();
  s.events->Init(nullptr, false, nullptr);
  if (s.open) s.window->Destroy();
  m_state.reset();
}

}  // namespace velmora
