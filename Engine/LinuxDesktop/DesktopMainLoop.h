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
// Calls posted from one thread run in the order they were posted.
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

  // While a modal window runs its own event loop (ModalSheet.h): an event of another
  // window that it takes out of SDL's queue. Exposures go to the clients, which then draw
  // (so a window repaints what a closed modal window uncovered); everything else is
  // dropped, as a modal window does. Main thread.
  void HandleWhileModal(const SDL_Event& event);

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

  std::thread::id m_mainThread;
  bool m_started = false;
  bool m_video = false;
  uint32_t m_wakeType = 0;
  std::atomic<bool> m_quit{false};

  mutable std::mutex m_lock;  // guards the calls and m_closing
  std::deque<TCall> m_calls;
  bool m_closing = false;

  std::vector<IDesktopLoopClient*> m_clients;  // main thread only
};
