// Test doubles around the shell's browser callback, all writing into one shared call log
// so that a test sees the order of calls across objects:
//
//   FakeMainBrowser    the application (382 with 257 and 646): records its calls, Start
//                      answers `startAnswer`, GetVideoWindowPosition answers `videoRect`
//   RecordingWindow    a native window (637/640) that records what its owner does to it;
//                      Create makes a content view of `position`'s size
//   FakeAccelerators   an accelerators manager (384) with a fixed key -> command table
//   ShellTest          a registry test with a desktop main loop (no video) and rows 382,
//                      637 and 384 served by the fakes above
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/API/IMainBrowser.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeView.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

using ShellCallLog = std::vector<std::string>;

// Writes the edges in the order left, top, right, bottom with commas and no spaces, so a rectangle
// reads as 0,0,640,360 inside a log entry. Tests that compare whole entries depend on this exact
// form.
inline std::string RectText(const SRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// One object answers for three interfaces, so calls made through any of them land in the same log,
// each entry starting with "browser.". IsPopupMenu, GetStatistics, UpdateRects, ShowContextMenu
// and SetBackground leave no entry.
class FakeMainBrowser
    : public CImplements3<IMainBrowser, CVIDTemplate<GID_IMainBrowser>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraMobilePostActions,
                          CVIDTemplate<GID_IVelmoraMobilePostActions>, CVelmoraObject> {
 public:
  // The log must not be null: Note writes through it unchecked.
  explicit FakeMainBrowser(std::shared_ptr<ShellCallLog> log) : m_log(std::move(log)) {}

  int OnAction(SPoint p, SInterAction a) override {
    return Note("OnAction(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(a.kind) + ")");
  }
  int Start(IUString* path, IUString* unused, IVelmoraMobilePlayerSettings* bank,
            EVelmoraMobilePlayerType type) override {
    // The path is copied here because the log entry leaves it out. A null path and an empty one
    // both end as an empty startPath.
    startPath = path ? std::u16string(UView(path)) : std::u16string();
    // The entry tells only whether the second and third arguments were given, as in
    // Start(null,bank,1). It is written before the answer, so a start that startAnswer makes fail
    // is logged too.
    Note(std::string("Start(") + (unused ? "text" : "null") + "," + (bank ? "bank" : "null") + "," +
         std::to_string(int(type)) + ")");
    return startAnswer;
  }
  int Started() override { return Note("Started"); }
  int Stop() override { return Note("Stop"); }
  int CmdLine(IUString*) override { return Note("CmdLine"); }
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject sign) override {
    std::string v = "-";
    // A dash stands both for no value and for a value that is not a boxed int. Id 5 with a boxed 1
    // and a sign gives OnID2(5,1,sign); without value and sign it gives OnID2(5,-).
    if (value)
      if (VVelmoraInt i = VVelmoraInt::Query(value)) v = std::to_string(i->GetValue());
    return Note("OnID2(" + std::to_string(id) + "," + v + (sign ? ",sign" : "") + ")");
  }
  SRect GetVideoWindowPosition() override {
    Note("GetVideoWindowPosition");
    return videoRect;
  }
  int IsPopupMenu() override { return 0; }
  VUString GetStatistics() override { return VUString(); }
  int InitScreen(IVelmoraCanvas*, int, int, int, int, int) override { return Note("InitScreen"); }
  // The last three numbers run together without commas: 1, 0, 1 after the rectangle 0,0,640,360
  // reads InitScreenRect(0,0,640,360,101).
  int InitScreenRect(IVelmoraCanvas*, SRect rect, int a, int b, int c) override {
    return Note("InitScreenRect(" + RectText(rect) + "," + std::to_string(a) + std::to_string(b) +
                std::to_string(c) + ")");
  }
  // The rectangle comes before the @ and the offset after it. The third argument is left
  // unwritten.
  int Paint(SRect rect, SPoint offset, SRect*) override {
    return Note("Paint(" + RectText(rect) + "@" + std::to_string(offset.x) + "," + std::to_string(offset.y) + ")");
  }
  int UpdateRects() override { return 0; }
  int ShowContextMenu(SPoint) override { return 0; }
  // Kept in host so that a test can call back into the shell as the application would; a null
  // callback clears it.
  int SetCallback(IMainBrowserCallback* callback) override {
    host = callback;
    return Note(callback ? "SetCallback(host)" : "SetCallback(null)");
  }
  int SetBackground(IVelmoraDIB*, IVelmoraDIB*) override { return 0; }
  int SendEvent(IVelmoraEvent* e) override {
    return Note("SendEvent(" + std::to_string(e ? e->GetEventID() : 0u) + ")");
  }
  // The counter grows even when logPostActions is false. Switching the logging off keeps these
  // calls from shifting the positions of other entries.
  int PostActions() override {
    ++postActions;
    if (logPostActions) Note("PostActions");
    return 0;
  }

  int startAnswer = 0;
  SRect videoRect{};
  bool logPostActions = true;
  int postActions = 0;
  std::u16string startPath;
  VMainBrowserCallback host;

 private:
  // Returns 0 so that a method can log and answer in one expression.
  int Note(const std::string& s) {
    m_log->push_back("browser." + s);
    return 0;
  }
  std::shared_ptr<ShellCallLog> m_log;
};

// Besides logging under "window.", it keeps the callback, hook, position and views it is given, so
// a test can play the native side through them.
class RecordingWindow
    : public CImplements1<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>, CVelmoraObject> {
 public:
  explicit RecordingWindow(std::shared_ptr<ShellCallLog> log) : m_log(std::move(log)) {}

  int SetMainTitle(IUString* t) override {
    return Note("SetMainTitle(" + (t ? velmora::U16ToUtf8ForPrint(UView(t)) : std::string("null")) + ")");
  }
  // Flags are logged as 0 or 1, so a redraw of 0,0,10,10 reads UpdateRect(0,0,10,10,1).
  int UpdateRect(const SRect& r, bool redraw) override {
    return Note("UpdateRect(" + RectText(r) + "," + std::to_string(redraw) + ")");
  }
  int MoveRect(const SRect*, const SPoint*, SRect*) override { return -1; }
  int UpdateCursor() override { return Note("UpdateCursor"); }
  int SetParent(IVelmoraMobileWindow*) override { return Note("SetParent"); }
  int UpdateRegion() override { return 0; }
  int SetStyle(unsigned s) override { return Note("SetStyle(" + std::to_string(s) + ")"); }
  int SetOnTop(bool on) override { return Note("SetOnTop(" + std::to_string(on) + ")"); }
  int SetMain(bool m) override { return Note("SetMain(" + std::to_string(m) + ")"); }
  int EnableAlpha(bool a) override { return Note("EnableAlpha(" + std::to_string(a) + ")"); }
  bool IsAlpha() override { return false; }
  int SetCallback(IVelmoraMobileWindowCallback* cb) override {
    callback = cb;
    return Note(cb ? "SetCallback(set)" : "SetCallback(null)");
  }
  // Only stores the rectangle: a content view that Create has already made keeps its size.
  int SetPosition(const SRect& p) override {
    position = p;
    return Note("SetPosition(" + RectText(p) + ")");
  }
  SRect GetPosition() override { return position; }
  int SetFullscreen(bool f) override { return Note("SetFullscreen(" + std::to_string(f) + ")"); }
  int Create() override {
    Note("Create");
    // The attempt is already logged when a negative createAnswer ends it, and content stays as it
    // was. Any other value gives 0.
    if (createAnswer < 0) return createAnswer;
    // The view starts at 0,0 whatever the window's left and top are, so SetPosition has to come
    // before Create: without it the size comes from the empty rectangle.
    content = TNativeRef<CNativeView>::Adopt(
        new CNativeView({{0, 0}, {float(position.Width()), float(position.Height())}}));
    return 0;
  }
  // Logs only. The views, callback and hook stay readable afterwards, until ReleaseAll drops them.
  int Destroy() override { return Note("Destroy"); }
  int Enable(bool e) override { return Note("Enable(" + std::to_string(e) + ")"); }
  int SetShadow(int l, int dx, int dy) override {
    return Note("SetShadow(" + std::to_string(l) + "," + std::to_string(dx) + "," + std::to_string(dy) + ")");
  }
  void UpdateAll() override { Note("UpdateAll"); }
  int SetHook(IVelmoraMobileWindowMacHook* h) override {
    hook = h;
    return Note(h ? "SetHook(set)" : "SetHook(null)");
  }
  SDL_Window* GetMainWindow() override { return nullptr; }
  CNativeView* GetContentView() override { return content.get(); }
  int AddOverlay(SDL_Window*) override { return -1; }
  CNativeView* GetOverlay() override { return nullptr; }
  // The view joins the content view only if Create has run. One added earlier is kept in video,
  // but Create does not attach it later.
  int AddVideoView(CNativeView* view) override {
    video.reset(view);
    if (content && view) content->addSubview(view);
    return Note("AddVideoView");
  }
  CNativeView* GetVideoView() override { return video.get(); }
  void UpdateVideoView(const SRect& r) override { Note("UpdateVideoView(" + RectText(r) + ")"); }

  int createAnswer = 0;
  SRect position{};
  Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>> callback;
  Var<IVelmoraMobileWindowMacHook, CVIDTemplate<GID_IVelmoraMobileWindowMacHook>> hook;
  TNativeRef<CNativeView> content;
  TNativeRef<CNativeView> video;

 private:
  int Note(const std::string& s) {
    m_log->push_back("window." + s);
    return 0;
  }
  std::shared_ptr<ShellCallLog> m_log;
};

class FakeAccelerators
    : public CImplements1<IAcceleratorsManager, CVIDTemplate<GID_IAcceleratorsManager>, CVelmoraObject> {
 public:
  // An unbound key gives id 0 and the answer -1. After Add(65, 7), key 65 gives id 7 and the
  // answer 0. The bool plays no part.
  int Accelerate(uint32_t key, bool, uint32_t& id) override {
    auto it = bindings.find(key);
    id = it == bindings.end() ? 0 : it->second;
    return it == bindings.end() ? -1 : 0;
  }
  // Adding a key again replaces its command.
  int Add(uint32_t key, uint32_t id) override {
    bindings[key] = id;
    return 0;
  }
  // Leaves the bindings in place.
  int Reset() override { return 0; }
  std::map<uint32_t, uint32_t> bindings;
};

class ShellEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CVelmoraObject> {
 public:
  explicit ShellEvent(unsigned int id) : m_id(id) {}
  unsigned int GetEventID() override { return m_id; }
  VVelmoraObject GetSign() override { return nullptr; }
  // The new event has the same id but drops the sign passed in, so GetSign still answers null.
  VVelmoraEvent ChangeSign(IVelmoraObject*) override { return VelmoraNew<ShellEvent>(m_id); }

 private:
  unsigned int m_id;
};

inline VVelmoraEvent MakeShellEvent(unsigned int id) { return VelmoraNew<ShellEvent>(id); }

class ShellTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    loop = std::make_unique<CDesktopMainLoop>();
    // A failed assertion leaves SetUp at once with the fakes still null, which is why ReleaseAll
    // tests window and browser before reaching into them.
    ASSERT_TRUE(loop->IsStarted());
    // Made before the fakes, which each take a share of it. A test can note log->size() before a
    // step and pass it to From: with 5 entries before and 7 after, From(5) holds the step's two.
    log = std::make_shared<ShellCallLog>();
    browser = VelmoraNew<FakeMainBrowser>(log);
    window = VelmoraNew<RecordingWindow>(log);
    accelerators = VelmoraNew<FakeAccelerators>();
    // The rows are given the same instances the fixture's fields hold, so what a test sets on
    // browser or window is what the shell meets.
    registry->SetRow(GID_IMainBrowser, {Fixed(browser->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraMobileWindow, {Fixed(window->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IAcceleratorsManager, {Fixed(accelerators->QueryInterfaceID(GID_IVelmoraObject))});
    char pattern[] = "/tmp/velmora-shell-XXXXXX";
    // Checked before temp is set, so that after a failure TearDown finds temp empty and runs no
    // rm.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp = pattern;
    // Only the path is formed; the folder is not created here.
    folder = temp + "/config/VelmoraTV";
  }
  void ReleaseAll() override {
    // The callbacks go before the fakes themselves: an object behind one of them that also holds
    // the fake would otherwise keep both alive.
    if (window) {
      window->callback.Release();
      window->hook.Release();
      window->video.reset();
      window->content.reset();
    }
    if (browser) browser->host.Release();
    browser.Release();
    window.Release();
    accelerators.Release();
    // Clears the rows set in SetUp after the fields let go, and before the loop ends, so the fakes
    // do not outlast it through the registry.
    registry->Clear();
    loop.reset();
  }
  void TearDown() override {
    // The base class finishes first, so files written during its teardown are removed with the
    // folder.
    RegistryTest::TearDown();
    if (!temp.empty()) std::system(("rm -rf '" + temp + "'").c_str());
  }
  // The log from entry `from` on.
  ShellCallLog From(size_t from) const { return ShellCallLog(log->begin() + long(from), log->end()); }

  std::unique_ptr<CDesktopMainLoop> loop;
  std::shared_ptr<ShellCallLog> log;
  Var<FakeMainBrowser> browser;
  Var<RecordingWindow> window;
  Var<FakeAccelerators> accelerators;
  std::string temp;
  std::string folder;
};

}  // namespace velmora::test
