// The tests' host of the stand-alone player on the engine's real chain, in process:
//
//   - services whose context names the main window (the player places its video there),
//     a module registry with PlayerKit.h's recording system dialogs and a settings bank
//     whose skin path the test names;
//   - the desktop main loop on SDL's offscreen video driver and disk audio driver, a
//     window (800 x 600) with its video view, whose canvas the player paints into;
//   - the player made by its id, with a host callback that queues the events it is
//     sent and delivers them on the main thread to the player's SendEvent, each followed
//     by the player's PostActions (as a host's dispatcher does), records the host calls, and hands skin property changes to the
//     player's SetPropertyNoDelegate.
//
// Pump() runs one loop pass, delivers the queued events, ticks the glyph service hub the
// skin was loaded with (its animations: the OSD panels' fades) and, while the player or an
// animation asks for continuous updates, runs the player's PostActions; PumpUntil waits for a condition (bounded). Everything runs on the test's thread (the loop's main thread).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/ISysDialogFactory.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphUpdateDriver.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/Velmora2Mobile/MobilePlayer/PlayerKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

// The shell's context record as the player reads it: the main window first.
struct SVelmoraContext {
  IVelmoraMobileWindowMac* mainWindow = nullptr;
};

namespace velmora::test {

constexpr int kHostWidth = 800, kHostHeight = 600;

inline std::string Text(IUString* s) { return s ? u8(UView(s)) : std::string("(none)"); }

// Events for the player, from any thread; delivered on the main thread.
class QueuedEvents
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (!e) return -1;
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.emplace_back(e);
    return 0;
  }
  // Hands the queued events to the player, each followed by a PostActions pass; the ones
  // delivered are kept in `delivered`.
  void Deliver(IVelmoraMobilePlayer* player) {
    for (;;) {
      VVelmoraEvent e;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_queue.empty()) return;
        e = m_queue.front();
        m_queue.pop_front();
      }
      delivered.push_back(e);
      if (!player) continue;
      static_cast<IVelmoraEventReceiver*>(static_cast<CVelmoraMobilePlayer*>(player))->SendEvent(e);
      player->PostActions();
    }
  }
  int Count(unsigned id) const {
    int n = 0;
    for (const VVelmoraEvent& e : delivered) n += e->GetEventID() == id;
    return n;
  }
  std::vector<VVelmoraEvent> delivered;

 private:
  std::mutex m_lock;
  std::deque<VVelmoraEvent> m_queue;
};

class RealPlayerHost;

// The window's owner: painting, size changes and pointer input go to the player.
class HostWindowOwner
    : public CImplements2<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                          IVelmoraMobileWindowCallbackEx, CVIDTemplate<GID_IVelmoraMobileWindowCallbackEx>,
                          CVelmoraObject> {
 public:
  int OnAction(SPoint point, SInterAction action) override { return player ? player->OnAction(point, action) : 0; }
  int PositionChanging(const SRect&, SRect&) override { return 0; }
  int PositionChanged(IVelmoraCanvas* canvas, const SRect&, const SRect& newRect, bool) override {
    if (player && canvas) player->InitScreenRect(canvas, newRect, false, false, false);
    return 0;
  }
  int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) override {
    if (result) *result = rect;
    if (!canvas) return 0;
    ++paints;
    canvas->FillColor(rect, SRGBColor{0, 0, 0, 255});
    SRect exclude;
    return player ? player->Paint(rect, SPoint{0, 0}, &exclude) : 0;
  }
  int CheckUpdate() override { return 0; }
  int Minimize(bool) override { return 0; }
  SRect GetVideoWindowPosition() override {
    return player ? static_cast<CVelmoraMobilePlayer*>(player)->GetExcludeRect() : SRect{};
  }

  IVelmoraMobilePlayer* player = nullptr;  // not held
  int paints = 0;
};

// The player's host callback.
class HostCallback
    : public CImplements1<IVelmoraMobilePlayerCallback, CVIDTemplate<GID_IVelmoraMobilePlayerCallback>,
                          CVelmoraObject> {
 public:
  int InvalidateRect(const SRect& r, bool) override { return window ? window->UpdateRect(r, true) : 0; }
  int MoveRect(const SRect&, const SPoint&) override { return -1; }
  int StartDynamic() override { return dynamic = true, 0; }
  int StartDynamic2() override { return 0; }
  int StopDynamic() override { return dynamic = false, 0; }
  int StopDynamic2() override { return 0; }
  int SetMenu(IVelmoraMobileMenuItemSubmenu* m, bool, int) override { return menu = m, 0; }
  int SetTitle(IUString*) override { return 0; }
  int SetSubTitle(IUString*) override { return 0; }
  int NotifyPlayback(bool) override { return 0; }
  int SetFullscreen(bool) override { return 0; }
  int PostExit() override { return 0; }
  int Minimize() override { return 0; }
  int OnFullScreenTick() override { return 0; }
  VVelmoraEventReceiver GetEventReceiver() override { return VVelmoraEventReceiver(events.get()); }
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* value) override {
    return player ? player->SetPropertyNoDelegate(l, name, value) : -1;
  }
  VUString GetNextFile(int, VUString*) override { return VUString(); }
  int CompressMemory() override { return 0; }
  int PostID(unsigned int id, IVelmoraObject*) override { return posted.push_back(id), 0; }
  int FileClosing(bool, int) override { return 0; }
  int FileClosed(IUString* url) override { return closed.push_back(Text(url)), 0; }
  int FileOpening(IUString* url, IVelmoraFileBookmark*, bool) override { return opening.push_back(Text(url)), 0; }
  int SetVideoRect(const SRect&) override { return 0; }

  IVelmoraMobilePlayer* player = nullptr;     // not held
  IVelmoraMobileWindowMac* window = nullptr;  // not held
  Var<QueuedEvents> events{VelmoraNew<QueuedEvents>()};
  bool dynamic = false;  // the player's PostActions run on every pass
  VVelmoraMobileMenuItemSubmenu menu;
  std::vector<unsigned> posted;
  std::vector<std::string> opening;
  std::vector<std::string> closed;
};

class RealPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    KeepGLDriversLoaded();
  }
  void SetUp() override {
    audioFile = scratch.file("audio.raw");
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("VELMORA_RESOURCES", scratch.path().c_str(), 1);
    services.context = &context;
    services.Start();
    dialogs = VelmoraNew<RecordingDialogs>();
    services.registry->SetRow(GID_ISysDialogFactory, {Fixed(dialogs->QueryInterfaceID(GID_IVelmoraObject))});
    services.registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[this]() -> VarBaseShort {
                                Var<PathsSettings> s(VelmoraNew<PathsSettings>());
                                s->paths = {skinPath};
                                return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                              }});
    loop = std::make_unique<CDesktopMainLoop>();
    ASSERT_TRUE(loop->IsStarted());
    ASSERT_TRUE(loop->StartVideo());
  }
  void TearDown() override {
    if (player) {
      player->Stop();
      player->SetCallback(nullptr);
      Pump();
    }
    owner->player = nullptr;
    host->player = nullptr;
    player.Release();
    if (window) {
      window->SetCallback(nullptr);
      window->Destroy();
    }
    context.mainWindow = nullptr;
    host->window = nullptr;
    window.Release();
    view = TNativeRef<CNativeVideoView>();
    host.Release();
    owner.Release();
    if (driver) driver->Detach();
    driver.Release();
    hub.Release();
    dialogs.Release();
    loop.reset();
    services.Stop();
    unsetenv("VELMORA_RESOURCES");
    unsetenv("SDL_DISKAUDIOFILE");
  }

  // The test skin with the player's video area ("mainVideo", a translator in the window
  // root) at place, written next to the skin's pictures. The skin's own "main" has none.
  std::string PlayerSkin(const std::string& place) {
    RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/make_test_skin.py") + " " +
               SourceTreePath("tests/data/skin/test-skin/skin.xml") + " " + scratch.path());
    const std::string path = scratch.file("test-skin/skin.xml");
    std::ifstream in(path);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string root = "<translator name=\"main\" store=\"true\" position=\"parent\">";
    const size_t at = xml.find(root);
    if (at == std::string::npos) return std::string();
    // Last in the root, so that it lies over what the root paints.
    const size_t end = xml.find("</translator>", at);
    xml.insert(end, "  <translator property=\"mainVideo\" " + place + "/>\n  ");
    std::ofstream(path) << xml;
    return path;
  }

  // The window with its video view, then the player started with the skin and given the
  // window's canvas. Check HasFatalFailure() after it.
  void StartPlayer(const std::string& skin, int type = 0) {
    skinPath = skin;
    owner = VelmoraNew<HostWindowOwner>();
    host = VelmoraNew<HostCallback>();
    auto* w = VelmoraNew<CVelmoraMobileWindow>();
    window = Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>>(w);
    window->SetStyle(CVelmoraMobileWindow::kStyleTitled);
    window->SetPosition(SRect{0, 0, kHostWidth, kHostHeight});
    window->SetCallback(owner.get());
    ASSERT_EQ(window->Create(), 0);
    context.mainWindow = window.get();
    host->window = window.get();
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {float(kHostWidth), float(kHostHeight)}}));
    window->AddVideoView(view.get());
    view->setHidden(true);

    VVelmoraMobilePlayer made(VelmoraCreate);
    ASSERT_TRUE(made);
    player = Var<CVelmoraMobilePlayer>(static_cast<CVelmoraMobilePlayer*>(made.get()));
    host->player = player.get();
    owner->player = player.get();
    player->SetCallback(host);
    hub = VVelmoraMobileGlyphServices(VelmoraCreate);
    driver = VelmoraNew<CMobileGlyphUpdateDriver>();
    driver->Attach(hub.get(), nullptr, nullptr);
    ASSERT_GE(player->Start(UStrFromUtf8(scratch.file("settings.xml").c_str()), nullptr, nullptr,
                            EVelmoraMobilePlayerType(type), hub),
              0)
        << (dialogs->boxes.empty() ? std::string() : dialogs->boxes.back());
    player->Started();
    const SRect at = window->GetPosition();
    player->InitScreenRect(w->GetCanvas(), SRect{0, 0, at.right - at.left, at.bottom - at.top}, false, false, false);
    window->UpdateRect(SRect{0, 0, at.right - at.left, at.bottom - at.top}, true);
    Pump();
  }

  void Pump(int waitMs = 5) {
    loop->RunOnce(waitMs);
    host->events->Deliver(player.get());
    if (driver) driver->Tick();
    if ((host->dynamic || (driver && driver->AnimationNeeded())) && player) player->PostActions();
  }
  // Pumps until done() holds or timeoutMs passed; answers done().
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end) Pump();
    return done();
  }
  void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) Pump();
  }
  void Open(const std::string& path) { player->OpenFile(UStrFromUtf8(path.c_str()), nullptr, false, nullptr); }
  CVelmoraMobileWindow* Window() { return static_cast<CVelmoraMobileWindow*>(window.get()); }
  int Delivered(unsigned id) const { return host ? host->events->Count(id) : 0; }

  ScratchDir scratch;
  std::string audioFile;
  std::string skinPath;
  SVelmoraContext context;
  RegistryServices services;
  Var<RecordingDialogs> dialogs;
  std::unique_ptr<CDesktopMainLoop> loop;
  Var<HostWindowOwner> owner;
  Var<HostCallback> host;
  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> window;
  TNativeRef<CNativeVideoView> view;
  VVelmoraMobileGlyphServices hub;
  Var<CMobileGlyphUpdateDriver> driver;
  Var<CVelmoraMobilePlayer> player;
};

}  // namespace velmora::test
