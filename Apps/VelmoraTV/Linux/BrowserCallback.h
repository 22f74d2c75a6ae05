// CBrowserCallback: the one object through which the application object (the main
// browser, IMainBrowser 382) reaches its window and its update loop. It owns the main
// native window, the accelerators manager, the video view and the main browser, and it is
// the receiver of the window's calls (636/372, 1076), its key and miniaturise hook (641)
// and of engine events delivered on the main thread (257).
//
// QueryInterfaceID: 1, 383 and 990 the object itself; 636 and 372 the window-callback
// facet; 1076 the extension facet; 641 the hook facet; 257 the event receiver.
//
// Start-up (StartUp): video view 640 x 480; accelerators manager (384), given Page Up and
// Page Down as the previous and next channel (158, 159); window (637, kept
// as 640) with the hook, the callback, title "VelmoraTV", style 5, main, not on top,
// alpha and shadow (1, 0, 0); the settings folder (created 0700); a settings bank (388);
// the main browser (382) with SetCallback and Start(folder/settings.xml, null, bank, 7);
// only when Start answers 0 or more: the window's Create, the context record's main
// window, AddVideoView, the video view hidden, Started.
//
// Stop: the main browser's Stop and SetCallback(null), the reference dropped, then the
// window's callback and hook cleared. From then on nothing reaches the application:
// every operation that would call it does nothing (SDL may still hand over queued input).
//
// Commands the shell sends: 167 miniaturised, 166 restored, 258 full screen, and the
// accelerators' ids for keys with a boxed integer 1 (press) or 0 (release); each action
// is followed by CheckUpdate (the main browser's PostActions).
//
// With VELMORA_TRACE_COMMANDS=1 in the environment each of them is also written to the
// program's log: "Key <code> down|up: command <id>" (or ": no command") and
// "Command <id>". Off by default: key codes of letters are what a user typed.
//
// Main thread only; the object's mutex is not taken.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/API/IMainBrowser.h"
#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"

// What the browser callback asks of the application delegate that made it.
class IBrowserCallbackOwner {
 public:
  // Continuous updates: PostActions every 10 ms from now on (a start restarts the phase;
  // starts do not nest).
  virtual void BeginDynamic() = 0;
  virtual void EndDynamic() = 0;
  // Ends the application a little later; answers at once.
  virtual void PostDelayedTerminate() = 0;
  // The event dispatcher (a new reference), or null.
  virtual VVelmoraEventReceiver GetEventDelegate() = 0;

 protected:
  ~IBrowserCallbackOwner() = default;
};

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VMobileWindowMac;

class CBrowserCallback
    : public CImplements5<IMainBrowserCallback, CVIDTemplate<GID_IMainBrowserCallback>, IVelmoraMobileWindowCallback,
                          CVIDTemplate<GID_IVelmoraMobileWindowCallback>, IVelmoraMobileWindowCallbackEx,
                          CVIDTemplate<GID_IVelmoraMobileWindowCallbackEx>, IVelmoraMobileWindowMacHook,
                          CVIDTemplate<GID_IVelmoraMobileWindowMacHook>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  static constexpr char16_t kWindowTitle[] = u"VelmoraTV";
  static constexpr unsigned kWindowStyle = 5;
  static constexpr char kSettingsFileName[] = "settings.xml";
  static constexpr int kVideoViewWidth = 640;
  static constexpr int kVideoViewHeight = 480;
  // Where the window goes when nobody placed it before Create.
  static constexpr SRect kDefaultPosition{64, 64, 64 + 800, 64 + 600};

  static constexpr unsigned kCommandRestore = 166;
  static constexpr unsigned kCommandMiniaturise = 167;
  static constexpr unsigned kCommandFullscreen = 258;
  // The key table's Page Up and Page Down, and the previous- and next-file commands
  // ("PrevFilePressed", "NextFilePressed") that step through the channels.
  static constexpr uint32_t kPageUpKeyCode = 116, kPageDownKeyCode = 121;
  static constexpr uint32_t kPreviousChannelCommand = 158, kNextChannelCommand = 159;

  explicit CBrowserCallback(IBrowserCallbackOwner* owner);
  ~CBrowserCallback() override;

  // Runs the start-up in order; answers the main browser's Start (-1 when there is no
  // main browser or window to start).
  int StartUp(const std::string& settingsFolder);
  void Stop();
  VMainBrowser GetMainBrowser() { return m_mainBrowser; }
  VMobileWindowMac GetWindow() { return m_window; }
  CNativeVideoView* GetVideoView() { return m_videoView.get(); }
  bool IsStarted() const { return m_started; }
  // Start succeeded but the window system refused the window (no display).
  bool WindowFailed() const { return m_windowFailed; }
  const std::string& GetSettingsPath() const { return m_settingsPath; }

  // IMainBrowserCallback (IVelmoraMobileMenuManager)
  int SetMenu(IVelmoraMobileMenuItemSubmenu*, bool, int) override { return 0; }
  int UpdateRect(const SRect& rect, bool redraw) override;
  int MoveRect(const SRect*, const SPoint*) override { return -1; }
  int StartDynamic() override;
  int StopDynamic() override;
  int StartDynamic2() override { return StartDynamic(); }
  int StopDynamic2() override { return StopDynamic(); }
  int SetMainTitle(IUString* title) override;
  int SetSubTitle(IUString*) override { return 0; }
  int UpdateButtons(unsigned) override { return 0; }
  int SetFullscreen(bool fullscreen) override;
  int PostExit() override;
  int Minimize() override { return 0; }
  int UpdateCursor() override;
  int OptionalCompressMemory() override { return 0; }
  int PrepareVideoScreen(const SRect& rect) override;
  int NotifyPlayback(bool playing) override;
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetMainWindow() override;
  VVelmoraEventReceiver GetEventDispatcher() override;

  // IVelmoraMobileWindowCallback
  int OnAction(SPoint point, SInterAction action) override;
  int PositionChanging(const SRect& proposed, SRect& result) override;
  int PositionChanged(IVelmoraCanvas* canvas, const SRect& oldRect, const SRect& newRect, bool fullscreen) override;
  int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) override;
  int CheckUpdate() override;
  int Minimize(bool) override { return 0; }

  // IVelmoraMobileWindowCallbackEx
  SRect GetVideoWindowPosition() override;

  // IVelmoraMobileWindowMacHook
  int OnKeyAction(bool down, int keyCode) override;
  int WindowDidMiniaturize() override;
  int WindowWillDeminiaturize() override;
  int WindowMaximize() override { return 0; }

  // IVelmoraEventReceiver
  int SendEvent(IVelmoraEvent* e) override;

  // The menu's full-screen action: OnID2(258) to the main browser, then CheckUpdate.
  int ToggleFullscreen();

 private:
  int SendCommand(unsigned id);
  void Trace(const char* line);

  IBrowserCallbackOwner* m_owner;
  VMobileWindowMac m_window;
  VMainBrowser m_mainBrowser;
  VAcceleratorsManager m_accelerators;
  TNativeRef<CNativeVideoView> m_videoView;
  std::string m_settingsPath;
  bool m_started = false;
  bool m_windowFailed = false;
  bool m_traceCommands = false;
};
