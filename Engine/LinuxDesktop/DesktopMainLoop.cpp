#include "Engine/LinuxDesktop/DesktopMainLoop.h"

#include <algorithm>
#include <utility>

#include "Engine/LinuxDesktop/X11Errors.h"
#include "Engine/LinuxDesktop/X11WindowWatch.h"

namespace {

std::atomic<CDesktopMainLoop*> g_currentLoop{nullptr};

// Events handled in one pass at most, so that posted calls and drawing are not starved
// by a flood of input.
constexpr int kMaxEventsPerPass = 512;

// What a user does to a window: held from the windows under a modal window.
bool IsInput(const SDL_Event& e) {
  return (e.type >= SDL_KEYDOWN && e.type < SDL_CLIPBOARDUPDATE) || e.type == SDL_SYSWMEVENT ||
         (e.type >= SDL_DROPFILE && e.type <= SDL_DROPCOMPLETE);
}

}  // namespace

CDesktopMainLoop::CDesktopMainLoop() : m_mainThread(std::this_thread::get_id()) {
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
    m_wakeType = SDL_RegisterEvents(1);
    m_started = m_wakeType != uint32_t(-1);
    if (!m_started) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  g_currentLoop.store(this);
}

CDesktopMainLoop::~CDesktopMainLoop() {
  std::deque<TCall> dropped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closing = true;
    dropped.swap(m_calls);
  }
  // Destroyed outside the lock: what the calls hold may post again while it goes.
  dropped.clear();
  if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (m_started) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  CDesktopMainLoop* self = this;
  g_currentLoop.compare_exchange_strong(self, nullptr);
}

CDesktopMainLoop* CDesktopMainLoop::Current() { return g_currentLoop.load(); }

bool CDesktopMainLoop::OnMainThread() {
  CDesktopMainLoop* loop = Current();
  return loop && loop->IsMainThread();
}

bool CDesktopMainLoop::StartVideo() {
  if (m_video) return true;
  if (!IsMainThread()) return false;
  // Before and after: SDL's start puts its own handler in place, and its stop the one it
  // found.
  velmora::desktop::LogX11ProtocolErrors();
  m_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (m_video) {
    velmora::desktop::LogX11ProtocolErrors();
    velmora::desktop::WatchX11Events();
  }
  return m_video;
}

void CDesktopMainLoop::Wake() {
  if (!m_started) return;
  SDL_Event e{};
  e.type = m_wakeType;
  // A full SDL queue refuses the event; the calls then run on the next pass anyway.
  SDL_PushEvent(&e);
}

void CDesktopMainLoop::Post(TCall call) {
  TCall dropped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closing) {
      dropped = std::move(call);
    } else {
      bool wasEmpty = m_calls.empty();
      m_calls.push_back(std::move(call));
      // One wake per batch: a non-empty queue already has one on its way, or the loop is
      // running the previous batch and looks again before it waits.
      if (wasEmpty) Wake();
    }
  }
}

size_t CDesktopMainLoop::PendingCalls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_calls.size();
}

int CDesktopMainLoop::RunCalls() {
  // The calls queued when the pass began, taken one at a time: a call that opens a modal
  // window leaves the rest in the queue, where the modal window's passes find them in
  // their order.
  size_t due;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    due = m_calls.size();
  }
  int n = 0;
  for (; size_t(n) < due; ++n) {
    TCall c;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_calls.empty()) break;
      c = std::move(m_calls.front());
      m_calls.pop_front();
    }
    c();
  }
  return n;
}

bool CDesktopMainLoop::HasClient(IDesktopLoopClient* client) const {
  return std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

void CDesktopMainLoop::Dispatch(const SDL_Event& event) {
  if (m_modal && ToModal(event)) return;
  if (event.type == SDL_QUIT) m_quit.store(true);
  std::vector<IDesktopLoopClient*> clients = m_clients;
  for (IDesktopLoopClient* c : clients)
    if (HasClient(c)) c->HandleSDLEvent(event);
}

int CDesktopMainLoop::RunOnce(int timeoutMs) {
  int handled = 0;
  if (m_started) {
    SDL_Event e;
    int got = (timeoutMs > 0 && PendingCalls() == 0) ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e);
    SModal* const modal = m_modal;
    for (int budget = kMaxEventsPerPass; got && budget > 0; --budget) {
      if (e.type != m_wakeType) {
        Dispatch(e);
        ++handled;
      }
      // A modal window that has its answer leaves the events after it to the pass that
      // opened it.
      if (modal && modal->done) break;
      got = SDL_PollEvent(&e);
    }
  }
  handled += RunCalls();
  Draw();
  return handled;
}

void CDesktopMainLoop::Draw() {
  std::vector<IDesktopLoopClient*> clients = m_clients;
  for (IDesktopLoopClient* c : clients) {
    if (!HasClient(c) || std::find(m_drawing.begin(), m_drawing.end(), c) != m_drawing.end()) continue;
    m_drawing.push_back(c);
    c->AfterEvents();
    m_drawing.erase(std::find(m_drawing.begin(), m_drawing.end(), c));
  }
}

bool CDesktopMainLoop::ToModal(const SDL_Event& e) {
  SModal& top = *m_modal;
  if (e.type == SDL_QUIT) {
    // The modal window gives way; the request stays for the pass that opened it.
    SDL_Event again = e;
    SDL_PushEvent(&again);
    (*top.handle)(e);
    top.done = true;
    return true;
  }
  if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && m_modalKeys) {
    // The filter may open or end modal windows of its own: a copy runs.
    const TKeyFilter filter = m_modalKeys;
    if (filter(e.key)) return true;
  }
  if (IsInput(e)) {
    if ((*top.handle)(e)) top.done = true;
    return true;
  }
  if (e.type != SDL_WINDOWEVENT) return false;
  if (e.window.windowID == top.window) {
    if ((*top.handle)(e)) top.done = true;
    return true;
  }
  for (SModal* m = top.below; m; m = m->below) {
    if (e.window.windowID != m->window) continue;
    // A covered modal window repaints what the newer one uncovers; nothing else of its
    // own reaches it before it is the newest again.
    if (e.window.event == SDL_WINDOWEVENT_EXPOSED) (*m->handle)(e);
    return true;
  }
  // The windows under a modal window are not closed while it is up.
  return e.window.event == SDL_WINDOWEVENT_CLOSE;
}

bool CDesktopMainLoop::CanRunModal() const { return m_started && IsMainThread() && m_modalDepth < kMaxModalDepth; }

void CDesktopMainLoop::RunModal(uint32_t windowID, const TModalHandler& handle) {
  SModal modal{windowID, &handle, m_modal, false};
  m_modal = &modal;
  ++m_modalDepth;
  while (!modal.done) {
    if (m_quit.load()) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      handle(quit);
      break;
    }
    if (m_modalPass) {
      TPass pass = m_modalPass;
      pass(kModalWaitMs);
    } else {
      RunOnce(kModalWaitMs);
    }
  }
  --m_modalDepth;
  m_modal = modal.below;
}

void CDesktopMainLoop::Run() {
  while (!m_quit.load()) RunOnce(kIdleWaitMs);
  m_quit.store(false);
}

void CDesktopMainLoop::Quit() {
  m_quit.store(true);
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_closing) Wake();
}

void CDesktopMainLoop::AddClient(IDesktopLoopClient* client) {
  if (client && !HasClient(client)) m_clients.push_back(client);
}

void CDesktopMainLoop::RemoveClient(IDesktopLoopClient* client) {
  m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}
