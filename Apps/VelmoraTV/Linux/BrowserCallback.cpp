/*
 * Builds the video view, key bindings, window and main browser in a fixed order, then passes calls
 * between them. Requests from the browser go to the window or to the owner; window calls, keys and
 * engine events go to the browser. Handlers that enter the browser mostly hold a local reference
 * first, because the work inside may lead to Stop, which drops the member. Once that member is
 * null the handlers return early, so input that arrives before StartUp or after Stop has no
 * effect.
 */
#include "Apps/VelmoraTV/Linux/BrowserCallback.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Apps/VelmoraTV/Linux/ShellContext.h"
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/VelmoraPlatformConversions.h"

namespace {

// StartUp reads an all-zero rectangle as "not placed yet"; a window at the origin with a real size
// does not match.
bool AllZero(const SRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Creates each missing folder of path; the last one is made 0700 (it holds the settings
// and the service file). Errors are left to whoever opens files in it.
void MakePrivateFolder(const std::string& path) {
  // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
  // name. For "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes "/a/b/c". mkdir
  // fails on a folder that exists and leaves its mode alone.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

CBrowserCallback::CBrowserCallback(IBrowserCallbackOwner* owner) : m_owner(owner) {
  const char* trace = std::getenv("VELMORA_TRACE_COMMANDS");
  // Read once, here: a later change of the environment has no effect, and values other than
  // exactly "1" leave tracing off.
  m_traceCommands = trace && std::strcmp(trace, "1") == 0;
}

void CBrowserCallback::Trace(const char* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(line));
}

// Drops references only. The callback and hook pointers held by the browser and the window are
// cleared in Stop, so Stop has to run before the last reference goes.
CBrowserCallback::~CBrowserCallback() {
  if (m_videoView) m_videoView->removeFromSuperview();
  m_videoView.reset();
  m_accelerators.Release();
  m_mainBrowser.Release();
  m_window.Release();
}

int CBrowserCallback::StartUp(const std::string& settingsFolder) {
  m_videoView = TNativeRef<CNativeVideoView>::Adopt(
      new CNativeVideoView({{0, 0}, {float(kVideoViewWidth), float(kVideoViewHeight)}}));
  m_accelerators = VAcceleratorsManager(VelmoraCreate);
  // Page Up and Page Down step through the channels as Ctrl+left and Ctrl+right do;
  // combinations added before (the manager's own) keep those keys if they name them.
  if (m_accelerators) {
    m_accelerators->Add(kPageUpKeyCode, kPreviousChannelCommand);
    m_accelerators->Add(kPageDownKeyCode, kNextChannelCommand);
  }

  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> window(VelmoraCreate);
  // A null result does not end the start-up here: the browser is still made and started, and the
  // test after Start turns the missing window into -1.
  m_window = VMobileWindowMac::Query(window.Object());
  if (m_window) {
    // Set before Create, so calls the window makes while it is being created already arrive here.
    // Each cast picks the base class whose interface the window expects.
    m_window->SetHook(static_cast<IVelmoraMobileWindowMacHook*>(this));
    m_window->SetCallback(static_cast<IVelmoraMobileWindowCallback*>(this));
    m_window->SetMainTitle(UStr(kWindowTitle));
    m_window->SetStyle(kWindowStyle);
    m_window->SetMain(true);
    m_window->SetOnTop(false);
    m_window->EnableAlpha(true);
    m_window->SetShadow(1, 0, 0);
    // Nothing covers the bottom of a titled window here: the OSD layers may use the
    // whole client area (the playback panel lies along the video's bottom edge).
    if (auto* native = dynamic_cast<CVelmoraMobileWindow*>(m_window.get())) native->SetOverlayStrip(0);
  }

  if (!settingsFolder.empty()) MakePrivateFolder(settingsFolder);
  m_settingsPath = settingsFolder.empty() ? std::string() : settingsFolder + "/" + kSettingsFileName;

  VVelmoraMobilePlayerSettings bank(VelmoraCreate);
  m_mainBrowser = VMainBrowser(VelmoraCreate);
  if (!m_mainBrowser) return -1;
  m_mainBrowser->SetCallback(static_cast<IMainBrowserCallback*>(this));
  VUString path = m_settingsPath.empty() ? VUString() : UStrFromUtf8(m_settingsPath.c_str());
  const int started = m_mainBrowser->Start(path, nullptr, bank, eVelmoraMobilePlayerTypeTV);
  // A negative answer from Start is passed on unchanged; a missing window gives -1 even when Start
  // answered 0 or more.
  if (started < 0 || !m_window) return started < 0 ? started : -1;

  // A position set earlier, for instance during Start, is kept. Otherwise the window runs from
  // 64,64 to 864,664, which is 800 x 600.
  if (AllZero(m_window->GetPosition())) m_window->SetPosition(kDefaultPosition);
  // The flag lets a caller tell this -1 from one that Start returned.
  if (m_window->Create() < 0) {
    m_windowFailed = true;
    return -1;
  }
  // The context gets a plain pointer without a reference, which is why Stop has to take it back.
  if (g_pGlobal)
    if (SVelmoraContext* context = g_pGlobal->GetContext()) context->mainWindow = m_window.get();
  m_window->AddVideoView(m_videoView.get());
  m_videoView->setHidden(true);
  m_started = true;
  if (m_mainBrowser) m_mainBrowser->Started();
  return started;
}

void CBrowserCallback::Stop() {
  // The local reference keeps the browser alive through its own Stop. The callback is cleared only
  // afterwards, so requests made while stopping still get through. A second call finds the member
  // null and skips this block.
  if (VMainBrowser browser = m_mainBrowser) {
    browser->Stop();
    browser->SetCallback(nullptr);
    m_mainBrowser.Release();
  }
  if (m_window) {
    m_window->SetCallback(nullptr);
    m_window->SetHook(nullptr);
  }
  // Cleared only while it still names this window, so a record that has since been pointed at
  // another window is left alone.
  if (g_pGlobal)
    if (SVelmoraContext* context = g_pGlobal->GetContext(); context && context->mainWindow == m_window.get())
      context->mainWindow = nullptr;
}

int CBrowserCallback::UpdateRect(const SRect& rect, bool redraw) {
  return m_window ? m_window->UpdateRect(rect, redraw) : -1;
}

int CBrowserCallback::StartDynamic() {
  if (m_owner) m_owner->BeginDynamic();
  return 0;
}

int CBrowserCallback::StopDynamic() {
  if (m_owner) m_owner->EndDynamic();
  return 0;
}

int CBrowserCallback::SetMainTitle(IUString* title) { return m_window ? m_window->SetMainTitle(title) : -1; }

int CBrowserCallback::SetFullscreen(bool fullscreen) {
  if (m_window) m_window->SetFullscreen(fullscreen);
  return 0;
}

int CBrowserCallback::PostExit() {
  if (m_owner) m_owner->PostDelayedTerminate();
  return 0;
}

int CBrowserCallback::UpdateCursor() {
  if (m_window) m_window->UpdateCursor();
  return 0;
}

int CBrowserCallback::PrepareVideoScreen(const SRect& rect) {
  // Only a hidden view is placed; a visible one keeps its frame, and the answer is 0 either way.
  if (!m_videoView || !m_videoView->isHidden() || !m_window) return 0;
  CNativeView* content = m_window->GetContentView();
  const int height = content ? int(content->frame().size.height) : 0;
  m_videoView->setFrame(velmora::SRectToInvertedFloatRect(rect, height));
  m_videoView->setIsFrameValid(false);
  return 0;
}

int CBrowserCallback::NotifyPlayback(bool playing) {
  if (playing) {
    if (!m_mainBrowser) return 0;
    // The window goes first. PrepareVideoScreen then acts only if the view is still hidden, and
    // the browser is tested again because the window's call may have come back here.
    if (m_window) m_window->UpdateVideoView(m_mainBrowser->GetVideoWindowPosition());
    if (m_mainBrowser) PrepareVideoScreen(m_mainBrowser->GetVideoWindowPosition());
  } else if (m_videoView && !m_videoView->isHidden()) {
    m_videoView->setHidden(true);
  }
  return 0;
}

Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> CBrowserCallback::GetMainWindow() {
  return Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>>::Query(m_window.Object());
}

VVelmoraEventReceiver CBrowserCallback::GetEventDispatcher() {
  return m_owner ? m_owner->GetEventDelegate() : VVelmoraEventReceiver();
}

int CBrowserCallback::OnAction(SPoint point, SInterAction action) {
  VMainBrowser browser = m_mainBrowser;
  return browser ? browser->OnAction(point, action) : 0;
}

int CBrowserCallback::PositionChanging(const SRect& proposed, SRect& result) {
  result = proposed;
  return 0;
}

int CBrowserCallback::PositionChanged(IVelmoraCanvas* canvas, const SRect&, const SRect& newRect, bool) {
  if (VMainBrowser browser = m_mainBrowser) browser->InitScreenRect(canvas, newRect, 1, 1, 1);
  return 0;
}

int CBrowserCallback::Paint(IVelmoraCanvas*, SRect rect, SRect* result) {
  // Without a browser the answer is 0 and result is left unwritten.
  VMainBrowser browser = m_mainBrowser;
  return browser ? browser->Paint(rect, SPoint{0, 0}, result) : 0;
}

int CBrowserCallback::CheckUpdate() {
  VMainBrowser browser = m_mainBrowser;
  if (!browser) return 0;
  if (VVelmoraMobilePostActions post = VVelmoraMobilePostActions::Query(browser.Object())) post->PostActions();
  return 0;
}

SRect CBrowserCallback::GetVideoWindowPosition() {
  VMainBrowser browser = m_mainBrowser;
  return browser ? browser->GetVideoWindowPosition() : SRect{};
}

int CBrowserCallback::OnKeyAction(bool down, int keyCode) {
  if (!m_accelerators) return 0;
  uint32_t id = 0;
  // A negative answer means no binding, and id is then not used. Page Up (116), if StartUp's
  // binding holds, sends 158 twice: with 1 on the press and with 0 on the release.
  const bool bound = m_accelerators->Accelerate(uint32_t(keyCode), down, id) >= 0;
  if (m_traceCommands) {
    char line[96];
    if (bound)
      std::snprintf(line, sizeof line, "Key %d %s: command %u", keyCode, down ? "down" : "up", id);
    else
      std::snprintf(line, sizeof line, "Key %d %s: no command", keyCode, down ? "down" : "up");
    Trace(line);
  }
  if (!bound) return 0;
  VVelmoraInt value(VelmoraCreate);
  if (value) value->SetValue(down ? 1 : 0);
  if (VMainBrowser browser = m_mainBrowser) browser->OnID2(id, value.Object(), nullptr);
  CheckUpdate();
  return 0;
}

int CBrowserCallback::SendCommand(unsigned id) {
  VMainBrowser browser = m_mainBrowser;
  if (!browser) return 0;
  if (m_traceCommands) {
    char line[48];
    std::snprintf(line, sizeof line, "Command %u", id);
    Trace(line);
  }
  // No boxed value goes along, unlike a key's command, as there is no press or release to tell
  // apart.
  browser->OnID2(id, nullptr, nullptr);
  CheckUpdate();
  return 0;
}

int CBrowserCallback::WindowDidMiniaturize() { return SendCommand(kCommandMiniaturise); }
int CBrowserCallback::WindowWillDeminiaturize() { return SendCommand(kCommandRestore); }
int CBrowserCallback::ToggleFullscreen() { return SendCommand(kCommandFullscreen); }

int CBrowserCallback::SendEvent(IVelmoraEvent* e) {
  VMainBrowser browser = m_mainBrowser;
  if (!browser) return 0;
  // An event is dropped when the browser offers no receiver interface, but the update below still
  // runs.
  if (VVelmoraEventReceiver receiver = VVelmoraEventReceiver::Query(browser.Object())) receiver->SendEvent(e);
  CheckUpdate();
  return 0;
}
