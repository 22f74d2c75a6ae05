#include "tools/velmora_play/Player.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/VelmoraBoxedValues.h"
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
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/SoundDeviceStatus.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/MultipleMonitors.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Media/Sources/SourceText.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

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

// An open that has not answered for this long (ms) waits for its server, and says so.
constexpr long long kOpenWaitMs = 1500;

// Whether the URL is read over the network: it names a scheme, and not the file scheme.
bool IsNetworkURL(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme != "file";
}

// The number of the progress event that names a stream no decoder takes.
constexpr unsigned kNotPlayedEvent = GID_IVelmoraCantRenderStreamCallback;
// The seek mode that moves to the key picture at or before the time.
constexpr int kSeekToKeyBefore = -1;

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
      case GID_IVelmoraMediaEvent_FileOpened:
        m_opened = true;
        break;
      case GID_IVelmoraMediaEvent_TotalDataLack: {
        auto* p = VelmoraFromObject<IVelmoraMediaEvent_TotalDataLack>(
            e->QueryInterfaceID(GID_IVelmoraMediaEvent_TotalDataLack));
        if (p) m_lacking = p->GetParam();
        break;
      }
      default:
        return -1;
    }
    if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->Post([] {});
    return 0;
  }
  bool Opened() const { return m_opened; }
  bool Ended() const { return m_ended; }
  void ClearEnded() { m_ended = false; }
  int Error() const { return m_error; }
  // Whether the playback stage lacks content (the controller's TotalDataLack reports).
  bool Lacking() const { return m_lacking; }
  // The types of the streams no decoder took since the last call.
  std::vector<std::string> TakeNotPlayed() {
    CAutoLock lock(m_mutex);
    return std::exchange(m_notPlayed, {});
  }

 private:
  std::vector<std::string> m_notPlayed;
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_lacking{false};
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

// The display size of the first video stream of the opened sources; zero when none.
SSize FirstVideoSize(ISmartArray* sources) {
  VVelmoraMediaOps ops(VelmoraCreate);
  for (int i = 0; ops && sources && i < sources->Count(); ++i) {
    VVelmoraMediaTransSourceURL source = VVelmoraMediaTransSourceURL::Query(sources->GetIndexed(i).get());
    VSmartTArray<VVelmoraMediaStream> streams = source ? source->GetStreams() : VSmartTArray<VVelmoraMediaStream>();
    for (int k = 0; streams && k < streams->Count(); ++k) {
      VVelmoraMediaType type = streams->TGetIndexed(k)->GetDestMediaType();
      VVelmoraDShowType record = type ? type->CreateDShowType() : VVelmoraDShowType();
      SVelmoraBIH b;
      if (record && record->IsVideoType() &&
          ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &b) >= 0 && b.width > 0)
        return DisplaySize(b.width, b.height < 0 ? -b.height : b.height, b.aspectX, b.aspectY);
    }
  }
  return SSize{};
}

}  // namespace

// One player: the playback controller, made by its id as the applications make it, and
// the window its video path draws into.
struct CPlayer::SState {
  VVelmoraMobilePlay play{VelmoraCreate};
  Var<CPlayerEvents> receiver{VelmoraNew<CPlayerEvents>()};
  Var<CUnplayedStreams> unplayed{VelmoraNew<CUnplayedStreams>(receiver.get())};
  VVelmoraInt sign{VelmoraCreate};  // the list's sign (one list per player)
  VWindow window;
  TNativeRef<CNativeVideoView> view;
  SVideoRendererHWNDInit init;
  std::string url;
  bool open = false;
  // A seek asked for at this moment (Ms), -1 none: until the clock has moved twice (its
  // jump to the target, then playing on), a standing clock is the seek's, not the end's.
  long long seekAt = -1;
  int64_t seekLast = 0;
  int64_t seekTarget = 0;
  int seekMoves = 0;
  bool seekRetried = false;
  bool waiting = false;  // the controller waits for data from the network
  SSize shown;  // the size the picture is shown at (the window's client area)

  // The controller's class, for what only a host playing to the end asks (the end of
  // the data, the picture's size): module 476 is always CVelmoraMobilePlay.
  CVelmoraMobilePlay* Controller() const { return static_cast<CVelmoraMobilePlay*>(play.get()); }
  const char* Missing() const {
    if (!play || Controller()->MissingModule()) return "playback controller (or a stage of its chain)";
    return receiver && unplayed && sign ? nullptr : "memory";
  }
  void PlaceVideo(const SRect& rect) {
    init.video = init.picture = rect;
    play->Init(&init);
  }
};

const char* CPlayer::FailureText(int code) {
  switch (code) {
    case kSourceHttpNotFound:
      return "not found";
    case kSourceNoConnection:
      return "the connection cannot be made";
    case kSourceHttpUnauthorized:
      return "access refused";
    case kSourceCannotRender:
      return "no stream of it can be played";
    case kSourceKindNotPlayed:
      return "fragmented MP4 is not played";
    case kSourceNetworkStalled:
      return "the server stopped sending";
    case kSourceNetworkNoAnswer:
      return "the server did not answer";
    case kSourceNetworkShortBody:
      return "the server sent too little";
    case kSourceNetworkNoLength:
      return "the server gave no length";
    case kSourceHttpUnavailable:
      return "the server answered that it is unavailable";
    case kSourceHttpServerError:
    case kSourceHttpClientError:
    case kSourceHttpMethodNotAllowed:
      return "the server answered with an error";
    case kSourceNetworkNoRanges:
      return "the server does not take ranges";
    default:
      return VelmoraIsNetworkFailure(code) ? "the network failed" : "the file cannot be read or is not a media file";
  }
}

CPlayer::CPlayer(CDesktopMainLoop& loop) : m_loop(loop) {
  Ms();
  report = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
}

CPlayer::~CPlayer() { Close(); }

void CPlayer::Say(const std::string& line) {
  if (report) report(line);
}

CNativeVideoView* CPlayer::VideoView() const { return m_state ? m_state->view.get() : nullptr; }

IVelmoraMobileWindow* CPlayer::Window() const { return m_state ? m_state->window.get() : nullptr; }

CVelmoraMobilePlay* CPlayer::Controller() const { return m_state ? m_state->Controller() : nullptr; }

void CPlayer::PlaceVideo(const SRect& rect) {
  if (m_state) m_state->PlaceVideo(rect);
}

int64_t CPlayer::MediaTime() const { return m_state ? std::max<int64_t>(m_state->play->GetTimePosition(), 0) : 0; }

int64_t CPlayer::Duration() const { return m_state ? m_state->play->GetTimeDuration() : -1; }

SSize CPlayer::AnnouncedPictureSize() const {
  return m_state ? FirstVideoSize(m_state->play->ObtainSources().get()) : SSize{};
}

std::string CPlayer::NoDisplay(CDesktopMainLoop& loop) {
  // The displays the environment names, which SDL tried.
  std::string named;
  for (const auto& [variable, kind] :
       {std::pair{"DISPLAY", "display "}, std::pair{"WAYLAND_DISPLAY", "Wayland display "}})
    if (const char* value = std::getenv(variable); value && *value)
      named += (named.empty() ? "" : " or ") + std::string(kind) + value;
  if (!loop.IsStarted() || !loop.StartVideo())
    return named.empty() ? SDL_GetError() : "cannot reach " + named + ": " + SDL_GetError();
  // With no X11 or Wayland display SDL falls back to a driver that draws where nobody
  // sees; only a driver asked for by name (SDL_VIDEODRIVER, as the tests do) may be one.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (!asked || !*asked) && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
    return named.empty() ? "none to open: set DISPLAY or WAYLAND_DISPLAY" : "cannot reach " + named;
  return std::string();
}

int CPlayer::Open(const std::string& url) {
  Close();
  if (const std::string why = NoDisplay(m_loop); !why.empty()) {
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
  s.play->SetCallback(s.receiver.get());
  s.play->SetCantRenderCallback(s.unplayed.get());
  // Half a second without a sample while playing counts as a lack of content: after the
  // end of the data that is how the player sees that the last picture and sound are out.
  s.play->SetDataLackParams(500, 500);
  if (m_host.osd) s.play->SetOSD(m_host.osd);

  // The window comes first: the rendering stage needs its video view when streams connect.
  Var<CVelmoraMobileWindow> native = VelmoraNew<CVelmoraMobileWindow>();
  // Nothing covers the bottom of a titled window here: the OSD layers may use the whole
  // client area (a panel lies along the video's bottom edge).
  if (native) native->SetOverlayStrip(0);
  s.window = VWindow(native.get());
  s.view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 360}}));
  const bool hosted = m_host.callback != nullptr;
  SSize size = hosted ? m_host.size : SSize{640, 360};
  SRect client{64, 64, 64 + size.width, 64 + size.height};
  // A host's window (as large as its skin prefers) is centred on the first display's
  // usable area and no larger than it, so that the whole of it is on the screen.
  if (const std::vector<desktop::SDisplay> displays = desktop::ListDisplays(); hosted && !displays.empty()) {
    const SRect area = displays.front().usable;
    size.width = std::min(size.width, area.right - area.left);
    size.height = std::min(size.height, area.bottom - area.top);
    const int left = area.left + (area.right - area.left - size.width) / 2;
    const int top = area.top + (area.bottom - area.top - size.height) / 2;
    client = SRect{left, top, left + size.width, top + size.height};
  }
  s.window->SetStyle(hosted ? CVelmoraMobileWindow::kStyleTitled | CVelmoraMobileWindow::kStyleResizable
                            : CVelmoraMobileWindow::kStyleTitled);
  s.window->SetPosition(client);
  // The program's one window: when another client destroys it, the program ends as at a
  // close.
  s.window->SetMain(true);
  if (hosted) {
    s.window->SetCallback(m_host.callback);
    s.window->SetHook(m_host.hook);
  }
  if (s.window->Create() < 0) {
    Say("failed: the window cannot be created");
    Close();
    return kFailed;
  }
  s.open = true;
  s.window->AddVideoView(s.view.get());
  s.window->SetMainTitle(VelmoraURLForDisplay(UStrFromUtf8(url.c_str())));  // no user info or tokens on screen
  s.init.window = s.window.get();
  if (hosted) {
    const SRect at = s.window->GetPosition();
    m_host.callback->PositionChanged(nullptr, SRect{}, SRect{0, 0, at.right - at.left, at.bottom - at.top}, false);
  } else {
    s.PlaceVideo(SRect{0, 0, 640, 360});
  }
  m_loop.RunOnce(0);

  // The controller opens on its worker and starts the chain itself; the window follows
  // the events it posts.
  VSmartArray list(VelmoraCreate);
  list->Add(UStrFromUtf8(url.c_str()).Object());
  if (s.play->OpenURLs(list.get(), nullptr, s.sign.get(), nullptr) < 0) {
    Say(Format("failed: the engine cannot open %s", ForDisplay(url).c_str()));
    Close();
    return kFailed;
  }
  // An open that waits for the network is told as a play that waits is: its line and the
  // window's title, while the loop goes on taking a close.
  const long long openStart = Ms();
  const bool network = IsNetworkURL(url);
  bool openWaits = false;
  while (!s.receiver->Opened() && s.receiver->Error() == 0 && !m_loop.QuitRequested()) {
    m_loop.RunOnce(5);
    if (network && !openWaits && Ms() - openStart >= kOpenWaitMs) {
      openWaits = true;
      ShowWaiting(true);
      Say(Format("waiting: for data at %lld ms, opening", Ms()));
    }
    // The open ended with neither answer (no source stage event will come).
    if (!s.Controller()->IsOpening() && !s.receiver->Opened() && s.receiver->Error() == 0) {
      m_loop.RunOnce(0);
      if (!s.receiver->Opened() && s.receiver->Error() == 0) break;
    }
  }
  if (!s.receiver->Opened()) {
    const int code = s.receiver->Error() < 0 ? s.receiver->Error() : kSourceFailed;
    if (m_loop.QuitRequested()) {
      Say("ended: the window was closed while opening");
      Close();
      return kPlayed;
    }
    Say(Format("failed: cannot open %s: %s (code %d)", ForDisplay(url).c_str(), FailureText(code), code));
    Close();
    return kCannotOpen;
  }
  if (openWaits) {
    ShowWaiting(false);
    Say(Format("waiting: over at %lld ms", Ms()));
  }
  const SSize announced = AnnouncedPictureSize();
  if (!hosted) SizeWindow(announced);
  Say(Format("opened: %s (video %dx%d)", ForDisplay(url).c_str(), announced.width, announced.height));
  SayNotPlayed();
  return kPlayed;
}

void CPlayer::SizeWindow(SSize size) {
  SState& s = *m_state;
  if (size.width <= 0 || size.height <= 0 || size == s.shown) return;
  s.shown = size;
  const SRect at = s.window->GetPosition();
  s.window->SetPosition(SRect{at.left, at.top, at.left + size.width, at.top + size.height});
  s.PlaceVideo(SRect{0, 0, size.width, size.height});
  m_loop.RunOnce(0);
  const SRect placed = s.window->GetPosition();
  Say(Format("window: %d %d %d %d", placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top));
}

void CPlayer::ShowWaiting(bool waiting) {
  SState& s = *m_state;
  if (!s.open) return;
  const std::string title = ForDisplay(s.url) + (waiting ? " (waiting for data)" : "");
  s.window->SetMainTitle(UStrFromUtf8(title.c_str()));
}

void CPlayer::FollowPicture() {
  if (m_host.callback) return;  // the host's layout places the picture
  SSize size, aspect;
  if (m_state->Controller()->GetPictureSize(&size, &aspect))
    SizeWindow(DisplaySize(size.width, size.height, aspect.width, aspect.height));
}

void CPlayer::SayNotPlayed() {
  if (!m_state) return;
  for (const std::string& type : m_state->receiver->TakeNotPlayed())
    Say(Format("not played: %s: no decoder takes this stream", type.c_str()));
  std::string why;
  if (!m_toldNoSound && SoundDeviceMissing(&why)) {
    m_toldNoSound = true;
    Say(Format("no sound: there is no sound device (%s); the file plays without sound", why.c_str()));
  }
}

void CPlayer::Start() {
  if (!m_state) return;
  // The controller started the chain when it had opened it.
  Say(Format("playing: at %lld ms", Ms()));
}

int CPlayer::Run(const std::function<bool()>& tick) {
  if (!m_state) return kFailed;
  SState& s = *m_state;
  // The end: the data is finished, no sample arrives any more, and the clock (which the
  // sound output drives) has reached the duration or stands still; so what the output
  // still holds is heard before the chain stops.
  const int64_t duration = Duration();
  int status = kPlayed;
  int64_t lastTime = -1;
  long long standing = -1, lackSince = -1, nextLook = 0, finishedAt = -1, stagesFinishedAt = -1;
  constexpr int kStallMs = 5000;
  // How long the view gets to show the last picture once the playback stages have played
  // out the end, and how long after the source's end the chain is stopped whatever it
  // still holds.
  constexpr int kHandOnMs = 100, kPlayOutMs = 3000;
  while (!m_loop.QuitRequested()) {
    m_loop.RunOnce(tick ? 1 : 10);
    SayNotPlayed();
    if (Ms() >= nextLook) {
      FollowPicture();
      nextLook = Ms() + 100;
    }
    if (tick && !tick()) break;
    if (s.receiver->Ended() && s.receiver->Error() == 0 && s.seekAt >= 0 && !s.seekRetried) {
      // The chain reported its end while a seek settled (the end of the data read ahead
      // before the seek reaching the playback stage after it), and stopped: the seek is
      // asked once more. A real end shows again once the clock stands.
      s.receiver->ClearEnded();
      s.seekRetried = true;
      Say("seek: the chain ended while seeking; seeking again");
      s.play->SetTimePosition(s.seekTarget, kSeekToKeyBefore);
      s.seekAt = Ms();
      s.seekMoves = 0;
      continue;
    }
    if (s.receiver->Ended()) {
      if (s.receiver->Error() < 0) {
        Say(Format("failed: %s (code %d)", FailureText(s.receiver->Error()), s.receiver->Error()));
        status = kCannotOpen;
        break;
      }
      // The source has sent its last sample into the chain, which may still hold some:
      // the decoder gives its last pictures when the end reaches it, and a busy machine
      // gets them there a while after. The chain stops once its video stages have had
      // the end and shown what came before it (the last picture however late), at most
      // kPlayOutMs on.
      if (finishedAt < 0) finishedAt = Ms();
      const bool playedOut = s.Controller()->IsDataFinished() && s.Controller()->PicturesPlayedOut();
      if (!playedOut && Ms() - finishedAt < kPlayOutMs) {
        stagesFinishedAt = -1;
        continue;
      }
      if (stagesFinishedAt < 0) stagesFinishedAt = Ms();
      if (Ms() - stagesFinishedAt < kHandOnMs && Ms() - finishedAt < kPlayOutMs) continue;
      break;
    }
    // Paused: nothing comes and the clock stands, and neither is an end. Waiting for
    // the network (the controller buffers) is no end either: the source ends that wait
    // by its data or by its failure, which ends the playback.
    const bool waiting = s.Controller()->GetPlayState() == ePlayStateBuffering;
    if (waiting != s.waiting) {
      s.waiting = waiting;
      Say(waiting ? Format("waiting: for data at %lld ms, media time %lld ms", Ms(), (long long)(MediaTime() / 10000))
                  : Format("waiting: over at %lld ms", Ms()));
      ShowWaiting(waiting);
    }
    if (Paused() || waiting) {
      lackSince = standing = -1;
      continue;
    }
    const bool lacking = s.receiver->Lacking();
    if (lacking && lackSince < 0) lackSince = Ms();
    if (!lacking) lackSince = -1;
    if (lacking && Ms() - lackSince > kStallMs) {
      // Nothing has come for long and nothing says the data goes on: a damaged file
      // whose reader gave up without saying so.
      Say(Format("stalled: nothing to play for %d s", kStallMs / 1000));
      break;
    }
    const int64_t now = MediaTime();
    if (s.seekAt >= 0 && now != s.seekLast) {
      s.seekLast = now;
      ++s.seekMoves;
    }
    if (s.seekAt >= 0 && (s.seekMoves >= 2 || Ms() - s.seekAt > kStallMs)) s.seekAt = -1;
    if (!s.Controller()->IsDataFinished() || !lacking || s.seekAt >= 0) {
      standing = -1;
      continue;
    }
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
  const auto* native = dynamic_cast<const CVelmoraMobileWindow*>(s.window.get());
  const char* why = !m_loop.QuitRequested()                             ? ""
                    : native && native->WasDestroyedElsewhere() ? " (window destroyed by another program)"
                                                                        : " (window closed)";
  Say(Format("ended: at %lld ms, media time %lld ms of %lld%s", Ms(), (long long)(MediaTime() / 10000),
             (long long)(duration / 10000), why));
  return status;
}

int CPlayer::Seek(int64_t time) {
  if (!m_state) return kSourceFailed;
  m_state->seekAt = Ms();
  m_state->seekLast = MediaTime();
  m_state->seekMoves = 0;
  m_state->seekTarget = time;
  m_state->seekRetried = false;
  const int r = m_state->play->SetTimePosition(time, kSeekToKeyBefore);
  // An end that came before the seek (the clip played out, the chain still open) is the
  // old position's: the chain plays on from the new one. (The controller drops an end
  // its source met before the seek that it had not posted yet.)
  if (r >= 0) m_state->receiver->ClearEnded();
  return r;
}

int CPlayer::SetPaused(bool paused) {
  if (!m_state) return kSourceFailed;
  return m_state->Controller()->SetPlayState(paused ? ePlayStatePaused : ePlayStatePlaying);
}

bool CPlayer::Paused() const { return m_state && m_state->Controller()->GetPlayState() == ePlayStatePaused; }

int CPlayer::SetVolume(int percent) {
  if (!m_state) return kSourceFailed;
  return m_state->Controller()->SetVolume(std::clamp(percent, 0, 100));
}

bool CPlayer::SetFullscreen(bool on) {
  if (!m_state || !m_state->open) return false;
  return m_state->window->SetFullscreen(on) >= 0;
}

void CPlayer::Close() {
  if (!m_state) return;
  SState& s = *m_state;
  // Stopping the chain and letting go of the controller (which ends its worker) before
  // the window goes: the renderers draw into it until they stop.
  s.play->CloseNow();
  s.play->SetCallback(nullptr);
  s.play.Release();
  if (s.open) s.window->Destroy();
  // The host's objects go with the host, not with the window.
  s.window->SetCallback(nullptr);
  s.window->SetHook(nullptr);
  m_state.reset();
}

}  // namespace velmora
