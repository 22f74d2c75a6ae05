// velmora_play: plays one file or stream URL in a window with sound.
//
//   velmora_play URL
//
// The chain is wired the way the player application's playback controller wires it:
// source → buffering → decoding → conversion → playback → filter → rendering, with the
// window host's video view under the rendering stage and SDL audio behind it. It plays
// until the media ends, the window is closed or the source fails, and prints what
// happened on standard output, one line per fact ("opened", "window", "first picture",
// "ended", "failed"). Exit status: 0 the media played to its end or the window was closed;
// 2 the URL could not be opened (the source stage's code is printed); 3 no display; 1
// any other failure.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Media/Sources/SourceText.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {

using namespace velmora;

typedef Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> VVelmoraEventManager;
typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayState;
typedef Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> VGrabberUser;
typedef Var<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> VGrabber;
typedef Var<IVelmoraMediaTransPlaybackSyncUser, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>> VSyncUser;
typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VHWNDInit;
typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

// Milliseconds since the player started, for the report.
long long Ms() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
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

// The chain's events, delivered on the event manager's thread.
class CPlayerEvents
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (!e) return -1;
    switch (e->GetEventID()) {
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

 private:
  std::atomic<bool> m_ended{false};
  std::atomic<int> m_error{0};
};

std::string Text(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string();
}

// A plain message for an open failure.
const char* OpenMessage(int code) {
  switch (code) {
    case kSourceHttpNotFound:
      return "not found";
    case kSourceNoConnection:
      return "the connection cannot be made";
    case kSourceHttpUnauthorized:
      return "access refused";
    case kSourceCannotRender:
      return "no stream of it can be played";
    default:
      return VelmoraIsNetworkFailure(code) ? "the network failed" : "the file cannot be read or is not a media file";
  }
}

// The chain of one player: created once, wired as the controller wires it.
struct SChain {
  VVelmoraMediaTransSourceURLManager source{VelmoraCreate};
  VVelmoraMediaTransBuffer buffer{VelmoraCreate};
  VVelmoraMediaTransDecoder decoder{VelmoraCreate};
  VVelmoraMediaTransConverter converter{VelmoraCreate};
  VVelmoraMediaTransPlayback playback{VelmoraCreate};
  VVelmoraMediaTransFilter filter{VelmoraCreate};
  VVelmoraRenderingManager rendering{VelmoraCreate};
  VVelmoraEventManager events{VelmoraCreate};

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
    return events ? nullptr : "event manager";
  }
  static int SetState(IVelmoraObject* stage, EPlayState state) {
    VPlayState control = VPlayState::Query(stage);
    return control ? control->SetPlayState(state) : 0;
  }
  void Wire(IVelmoraBufferUnderflowCallback* flags) {
    for (int i = 0; i < 6; ++i) {
      VGrabberUser user = VGrabberUser::Query(Stage(i));
      if (user) user->SetMediaGrabber(VGrabber::Query(Stage(i + 1)));
    }
    // Late pictures: the decoder skips through the playback stage's skip manager.
    typedef Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>> VSkipUser;
    typedef Var<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>> VSkipManager;
    if (VSkipUser skipper = VSkipUser::Query(decoder.Object()))
      skipper->SetTimeSeek(VSkipManager::Query(playback.Object()));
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

// The size of the first video stream of the opened sources, when there is one.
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
        *width = b.width;
        *height = b.height < 0 ? -b.height : b.height;
        return true;
      }
    }
  }
  return false;
}

int Play(const std::string& url) {
  CDesktopMainLoop loop;
  if (!loop.IsStarted() || !loop.StartVideo()) {
    std::printf("failed: no display (%s)\n", SDL_GetError());
    return 3;
  }
  SChain chain;
  if (const char* missing = chain.Missing()) {
    std::printf("failed: the engine has no %s\n", missing);
    return 1;
  }
  Var<CUnderflowFlags> flags(VelmoraNew<CUnderflowFlags>());
  Var<CPlayerEvents> receiver(VelmoraNew<CPlayerEvents>());
  chain.events->Init(receiver, false, nullptr);
  chain.Wire(flags);

  // The window comes first: the rendering stage needs its video view when streams connect.
  VWindow window(VelmoraNew<CVelmoraMobileWindow>());
  TNativeRef<CNativeVideoView> view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 360}}));
  SRect client{64, 64, 64 + 640, 64 + 360};
  window->SetStyle(1);
  window->SetPosition(client);
  if (window->Create() < 0) {
    std::printf("failed: the window cannot be created\n");
    return 1;
  }
  window->AddVideoView(view.get());
  window->SetMainTitle(VelmoraURLForDisplay(UStrFromUtf8(url.c_str())));  // no user info or tokens on screen
  SVideoRendererHWNDInit init;
  init.window = window.get();
  auto placeVideo = [&](int w, int h) {
    init.video = init.picture = SRect{0, 0, w, h};
    VHWNDInit target = VHWNDInit::Query(chain.rendering.Object());
    if (target) target->Init(&init);
  };
  placeVideo(640, 360);
  loop.RunOnce(0);

  chain.source->SetCallback(chain.events);
  VSmartArray list(VelmoraCreate);
  list->Add(UStrFromUtf8(url.c_str()).Object());
  const int opened = chain.source->OpenURLs(list.get(), nullptr);
  if (opened < 0) {
    std::printf("failed: cannot open %s: %s (code %d)\n", Text(VelmoraURLForDisplay(UStrFromUtf8(url.c_str()))).c_str(),
                OpenMessage(opened), opened);
    chain.Stop();
    window->Destroy();
    return 2;
  }
  int width = 0, height = 0;
  if (FirstVideoSize(chain.source, &width, &height)) {
    client = SRect{client.left, client.top, client.left + width, client.top + height};
    window->SetPosition(client);
    placeVideo(width, height);
    loop.RunOnce(0);
    const SRect placed = window->GetPosition();
    std::printf("window: %d %d %d %d\n", placed.left, placed.top, placed.right - placed.left,
                placed.bottom - placed.top);
  }
  std::printf("opened: %s (video %dx%d)\n", Text(VelmoraURLForDisplay(UStrFromUtf8(url.c_str()))).c_str(), width, height);
  std::fflush(stdout);

  // Start as the controller does: clock to every stage, rendering and source prepared,
  // the final state to the source, then play.
  chain.HandClock(chain.playback->GetSync());
  chain.SetState(chain.rendering.Object(), ePlayStatePaused);
  chain.SetState(chain.source.Object(), ePlayStatePaused);
  if (chain.SetState(chain.source.Object(), ePlayStateFinal) == kSourceCannotRender) {
    std::printf("failed: cannot open %s: %s (code %d)\n", url.c_str(), OpenMessage(kSourceCannotRender),
                kSourceCannotRender);
    chain.Stop();
    window->Destroy();
    return 2;
  }
  for (IVelmoraObject* s : {chain.decoder.Object(), chain.buffer.Object(), chain.source.Object(),
                            chain.playback.Object()})
    chain.SetState(s, ePlayStatePlaying);
  flags->FinishStream(false);
  std::printf("playing: at %lld ms\n", Ms());
  std::fflush(stdout);

  // Run until the window closes, the chain reports a failure, or the data is finished
  // and nothing more is presented.
  // The end: the data is finished, no sample arrives any more, and the clock (which the
  // sound output drives) has reached the duration or stands still; so what the output
  // still holds is heard before the chain stops.
  Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> seek =
      Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>::Query(chain.source.Object());
  const int64_t duration = seek ? seek->GetTimeDuration() : -1;
  VVelmoraMediaTransPlaybackSync clock = chain.playback->GetSync();
  int status = 0;
  int64_t lastTime = -1;
  long long standing = -1, lackSince = -1;
  constexpr int kStallMs = 5000;
  while (!loop.QuitRequested()) {
    loop.RunOnce(10);
    if (receiver->Ended()) {
      if (receiver->Error() < 0) {
        std::printf("failed: %s (code %d)\n", OpenMessage(receiver->Error()), receiver->Error());
        status = 2;
      }
      break;
    }
    const bool lacking = chain.playback->IsPlaybackContentLack(true) == 0;
    if (lacking && lackSince < 0) lackSince = Ms();
    if (!lacking) lackSince = -1;
    if (lacking && Ms() - lackSince > kStallMs) {
      // Nothing has come for long and nothing says the data goes on: a damaged file
      // whose reader gave up without saying so.
      std::printf("stalled: nothing to play for %d s\n", kStallMs / 1000);
      break;
    }
    if (!flags->Finished() || !lacking) {
      standing = -1;
      continue;
    }
    const int64_t now = clock ? clock->GetMediaTime() : 0;
    if (duration > 0 && now >= duration) break;
    if (now != lastTime || standing < 0) {
      lastTime = now;
      standing = Ms();
    } else if (Ms() - standing > 1000) {
      break;
    }
  }
  std::printf("ended: at %lld ms, media time %lld ms of %lld%s\n", Ms(),
              (long long)((clock ? clock->GetMediaTime() : 0) / 10000), (long long)(duration / 10000),
              loop.QuitRequested() ? " (window closed)" : "");
  std::fflush(stdout);
  chain.Stop();
  chain.events->Init(nullptr, false, nullptr);
  window->Destroy();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-URL\n", argv[0]);
    return 1;
  }
  Ms();
  CVelmoraServices services;
  SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
  services.StartModuleManager(nullptr);
  const int status = Play(argv[1]);
  services.StopModuleManager(nullptr);
  SetGlobalPointer(nullptr);
  return status;
}
