#include "Engine/LinuxDesktop/DesktopMainLoop.h"

#include <algorithm>
#include <utility>

#include "Engine/LinuxDesktop/X11Errors.h"

namespace {

std::atomic<CDesktopMainLoop*> g_currentLoop{nullptr};

// Events handled in one pass at most, so that posted calls and drawing are not starved
// by a flood of input.
constexpr int kMaxEventsPerPass = 512;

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
  m_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (m_video) velmora::desktop::LogX11ProtocolErrors();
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
  std::deque<TCall> batch;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    batch.swap(m_calls);
  }
  int n = 0;
  for (TCall& call : batch) {
    TCall c = std::move(call);
    c();
    ++n;
  }
  return n;
}

bool CDesktopMainLoop::HasClient(IDesktopLoopClient* client) const {
  return std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

void CDesktopMainLoop::Dispatch(const SDL_Event& event) {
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
    for (int budget = kMaxEventsPerPass; got && budget > 0; --budget) {
      if (e.type != m_wakeType) {
        Dispatch(e);
        ++handled;
      }
      got = SDL_PollEvent(&e);
    }
  }
  handled += RunCalls();
  std::vector<IDesktopLoopClient*> clients = m_clients;
  for (IDesktopLoopClient* c : clients)
    if (HasClient(c)) c->AfterEvents();
  return handled;
}

void CDesktopMainLoop::HandleWhileModal(const SDL_Event& event) {
  if (!IsMainThread() || event.type != SDL_WINDOWEVENT) return;
  if (event.window.event != SDL_WINDOWEVENT_EXPOSED && event.window.event != SDL_WINDOWEVENT_SHOWN) return;
  Dispatch(event);
  std::vector<IDesktopLoopClient*> clients = m_clients;
  for (IDesktopLoopClient* c : clients)
    if (HasClient(c)) c->AfterEvents();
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
