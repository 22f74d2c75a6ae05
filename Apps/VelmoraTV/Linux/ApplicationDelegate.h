// CApplicationDelegate: the application's side of the run loop. It makes the event
// delegate (whose deliveries reach the browser callback, followed by a second
// CheckUpdate) and the browser callback, drives the 10 ms update timer while the
// application asks for continuous updates, and ends the application:
//
//   - BeginDynamic/EndDynamic: a flag, not a count; a begin restarts the timer's phase.
//     While dynamic, each pass of Run waits at most until the next tick and a tick runs
//     the browser callback's CheckUpdate; otherwise Run waits for input without a timer.
//   - PostDelayedTerminate: termination kTerminateDelayMs later (the earliest request
//     wins); the user closing the last window terminates at once.
//   - Terminate: the browser callback's Stop, the event delegate's target cleared (later
//     engine events are dropped), both released; Run then returns the exit status.
//   - A message box or the login sheet (ModalSheet.h) waits in passes of its own: the
//     loop's modal pass is this RunOnce, so events, posted calls and ticks go on under
//     it. Such a nested pass never terminates (the box's caller is still on the stack):
//     a quit or a due termination waits for the outermost pass; and a tick is not run
//     inside a modal window that the tick's own work opened.
//
// The host menu (HostMenu.h) is translated once in AwakeFromNib; its keys are taken on the
// main window before the skin's accelerators see them (press and release alike), and its
// actions run here: the about box, full screen (command 258) and quit. The quit key also
// works while a message box or the login sheet waits: they give way and the program ends.
//
// The clock is injectable (milliseconds, monotonic) so that tests step the timer.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/BrowserCallback.h"
#include "Apps/VelmoraTV/Linux/HostMenu.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/VelmoraEventDelegate.h"

class CApplicationDelegate final : public IBrowserCallbackOwner {
 public:
  typedef std::function<int64_t()> TClock;
  // Shows the about box (title, text); the default is the system dialog factory's box.
  typedef std::function<void(const std::string& title, const std::string& text)> TAboutPresenter;

  static constexpr int kTimerIntervalMs = 10;
  static constexpr int kTerminateDelayMs = 200;
  // Longest single wait of Run when nothing is due (the loop wakes for any input).
  static constexpr int kIdleWaitMs = 60000;

  explicit CApplicationDelegate(CDesktopMainLoop& loop, TClock clock = nullptr);
  ~CApplicationDelegate();
  CApplicationDelegate(const CApplicationDelegate&) = delete;
  CApplicationDelegate& operator=(const CApplicationDelegate&) = delete;

  // The start-up: event delegate, browser callback (its StartUp with the folder). When
  // Start fails, one line on stderr names the log file and termination is posted with
  // exit status 1. Answers the main browser's Start.
  int AwakeFromNib(const std::string& settingsFolder);

  // Passes until terminated; answers the exit status (0, or 1 after a failed start).
  int Run();
  // One pass: waits at most maxWaitMs for input (less when a tick or the termination is
  // due), then runs what is due.
  void RunOnce(int maxWaitMs);
  void Terminate();
  bool IsTerminated() const { return m_terminated; }
  int ExitStatus() const { return m_exitStatus; }

  bool IsDynamic() const { return m_dynamic; }
  // Timer ticks run so far.
  int Ticks() const { return m_ticks; }
  // Milliseconds on the clock at which termination is due, or -1.
  int64_t TerminateAt() const { return m_terminateAt; }

  CBrowserCallback* GetBrowserCallback() { return m_browserCallback.get(); }
  CVelmoraEventDelegate* GetEventDelegateObject() { return m_eventDelegate.get(); }

  // IBrowserCallbackOwner
  void BeginDynamic() override;
  void EndDynamic() override;
  void PostDelayedTerminate() override;
  VVelmoraEventReceiver GetEventDelegate() override;

  // Menu actions.
  void ToggleFullscreen();
  void PerformMenuAction(velmora::tv::EHostMenuAction action);
  const std::vector<velmora::tv::SHostMenuItem>& Menu() const { return m_menu; }
  void SetAboutPresenter(TAboutPresenter presenter) { m_showAbout = std::move(presenter); }
  // The main window's key filter: true for a host key (taken from the window).
  bool HandleHostKey(const SDL_KeyboardEvent& key);
  // The loop's key filter while a modal window waits: true for the quit key (taken).
  bool HandleQuitKey(const SDL_KeyboardEvent& key);

 private:
  class CReceiver;
  // An engine event arriving on the main thread.
  void DeliverEvent(IVelmoraEvent* e);
  int64_t Now() const { return m_clock(); }

  CDesktopMainLoop& m_loop;
  TClock m_clock;
  Var<CReceiver> m_receiver;
  Var<CVelmoraEventDelegate> m_eventDelegate;
  Var<CBrowserCallback> m_browserCallback;
  bool m_dynamic = false;
  int64_t m_nextTick = 0;
  int m_ticks = 0;
  int64_t m_terminateAt = -1;
  bool m_terminated = false;
  int m_passDepth = 0;   // passes on the stack (more than one inside a modal window)
  bool m_inTick = false;  // a tick's CheckUpdate is on the stack
  int m_exitStatus = 0;
  std::vector<velmora::tv::SHostMenuItem> m_menu;
  TAboutPresenter m_showAbout;
  std::set<int> m_takenKeys;  // scancodes whose press was a host key
};
