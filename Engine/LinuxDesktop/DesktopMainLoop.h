// CDesktopMainLoop: the one run loop of the desktop host, on the main thread.
//
// The main thread owns SDL, every window and the only GL context of each window. Other
// threads never call into them; they hand work over with Post, which queues a call under
// a lock and wakes the loop with an SDL user event, without waiting. RunOnce is one pass
// of the loop:
//   1. wait (up to the given time) for an SDL event or a posted call;
//   2. hand every pending SDL event to the registered clients (windows pick their own);
//   3. run the posted calls, oldest first (a call posted meanwhile waits for the next pass);
//   4. let each client draw what became dirty (AfterEvents).
// Calls posted from one thread run in the order they were posted, also when a call opens
// a modal window whose wait runs passes of its own (RunModal): the calls take their turn
// one at a time from the one queue. A client is not asked to draw again while its own
// drawing is on the stack.
//
// Modal windows (ModalSheet.h: message boxes, the login sheet) do not stop the program:
// while one waits for its answer, RunModal runs the loop's passes, and the windows under
// it get every event but input. See RunModal.
//
// Lifetime: construct it on the main thread before any window and destroy it after the
// last window and after every engine thread that posts to it has stopped. It becomes the
// process's current loop (Current()); one loop at a time. Calls still queued at
// destruction are destroyed without running (whatever they hold is released).
//
// Threads: Post, Quit, IsMainThread and PendingCalls from any thread; everything else on
// the main thread (the thread that constructed the loop).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A window (or anything else) served by the loop on the main thread.
class IDesktopLoopClient {
 public:
  // Every SDL event of a pass; a client ignores events of other windows.
  virtual void HandleSDLEvent(const SDL_Event& event) = 0;
  // After a pass's events and calls.
  virtual void AfterEvents() = 0;

 protected:
  ~IDesktopLoopClient() = default;
};

class CDesktopMainLoop {
 public:
  typedef std::function<void()> TCall;

  // Longest wait of Run between passes when nothing happens.
  static constexpr int kIdleWaitMs = 100;

  // Brings up SDL's event subsystem; IsStarted tells whether it came up.
  CDesktopMainLoop();
  ~CDesktopMainLoop();
  CDesktopMainLoop(const CDesktopMainLoop&) = delete;
  CDesktopMainLoop& operator=(const CDesktopMainLoop&) = delete;

  bool IsStarted() const { return m_started; }
  // The loop of this process, or null.
  static CDesktopMainLoop* Current();
  bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }
  // True on the main thread of the current loop.
  static bool OnMainThread();

  // Brings up SDL's video subsystem once (main thread); false when there is no display.
  bool StartVideo();

  // Queues call to run on the main thread; never waits. Dropped (destroyed at once) when
  // the loop is closing.
  void Post(TCall call);
  // One pass; waits at most timeoutMs (0: does not wait) for the first event. Answers the
  // number of SDL events and calls handled.
  int RunOnce(int timeoutMs);
  // Passes until Quit or an SDL quit request (the user closed the last window).
  void Run();
  // Makes Run return after its current pass; any thread.
  void Quit();
  bool QuitRequested() const { return m_quit.load(); }

  // A modal window's event handler: true once the window has its answer.
  typedef std::function<bool(const SDL_Event&)> TModalHandler;
  // What one pass of a modal window's wait runs: the application's own pass (its timers
  // with the loop's pass), given the longest wait; null for RunOnce.
  typedef std::function<void(int maxWaitMs)> TPass;
  // Nested modal windows at most; a deeper one waits alone (CanRunModal false).
  static constexpr int kMaxModalDepth = 4;
  // Longest wait of a modal pass.
  static constexpr int kModalWaitMs = 100;

  // Runs passes (the modal pass, else RunOnce) until the modal window `windowID` has its
  // answer; main thread. Meanwhile every pass routes
  //   - input (keys, text, pointer, wheel, touch, drops, the window system's own events),
  //     wherever SDL addressed it, to the handler (but the keys the modal key filter
  //     takes): the windows under the modal window get
  //     none (the handler ignores what is not its own, but keys are the modal window's);
  //   - the modal window's own window events to the handler, and exposures of the modal
  //     windows it covers to theirs;
  //   - another window's close request nowhere (it is held while the modal window is up);
  //   - a quit request (the user's, SIGTERM, SIGINT) to the handler, which ends the wait,
  //     and back into SDL's queue for the pass that opened the modal window; Quit()
  //     meanwhile ends it the same way (the handler gets an SDL_QUIT);
  //   - everything else as any pass does: other windows' window events, posted calls,
  //     drawing.
  // A call run meanwhile may open another modal window, which then takes the input until
  // it has its answer.
  void RunModal(uint32_t windowID, const TModalHandler& handle);
  // Whether RunModal may run: on the main thread of a started loop, with fewer than
  // kMaxModalDepth modal windows waiting.
  bool CanRunModal() const;
  int ModalDepth() const { return m_modalDepth; }
  void SetModalPass(TPass pass) { m_modalPass = std::move(pass); }
  // Keys the application keeps for itself while a modal window is up (its quit key): the
  // filter sees every key press and release first and answers true for those it took,
  // which the modal window then does not get. Null: the modal window gets every key.
  typedef std::function<bool(const SDL_KeyboardEvent&)> TKeyFilter;
  void SetModalKeyFilter(TKeyFilter filter) { m_modalKeys = std::move(filter); }

  // Clients are called in the order they were added; a client removed during a pass is
  // not called again.
  void AddClient(IDesktopLoopClient* client);
  void RemoveClient(IDesktopLoopClient* client);

  size_t PendingCalls() const;

 private:
  void Wake();  // under m_lock
  int RunCalls();
  bool HasClient(IDesktopLoopClient* client) const;
  void Dispatch(const SDL_Event& event);
  // The event for the modal windows; false when it goes to the clients.
  bool ToModal(const SDL_Event& event);
  void Draw();

  struct SModal {
    uint32_t window;
    const TModalHandler* handle;
    SModal* below;  // the modal window it covers, or null
    bool done;
  };

  std::thread::id m_mainThread;
  bool m_started = false;
  bool m_video = false;
  uint32_t m_wakeType = 0;
  std::atomic<bool> m_quit{false};

  mutable std::mutex m_lock;  // guards the calls and m_closing
  std::deque<TCall> m_calls;
  bool m_closing = false;

  std::vector<IDesktopLoopClient*> m_clients;  // main thread only
  std::vector<IDesktopLoopClient*> m_drawing;  // clients whose AfterEvents is on the stack
  SModal* m_modal = nullptr;                   // the newest modal window waiting
  int m_modalDepth = 0;
  TPass m_modalPass;
  TKeyFilter m_modalKeys;
};
