#include "Engine/LinuxDesktop/X11WindowWatch.h"

// Xlib's macros (None, Bool, Status, ...) stay in this file.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::desktop {
namespace {

struct SWatch {
  std::mutex lock;
  std::vector<::Window> watched;
  std::vector<::Window> destroyed;  // watched windows another client destroyed
  bool motion = false;
};

SWatch& State() {
  static SWatch* state = new SWatch;  // never destroyed: SDL may call the filter at exit
  return *state;
}

bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11 && info->info.x11.display;
}

// SDL's event filter: any thread calls it for every event pushed; X events come from the
// main thread's pump. Answers 0 to drop the event.
int Filter(void*, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT) return 1;
  const SDL_SysWMmsg* msg = event->syswm.msg;
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return 1;
  const XEvent& x = msg->msg.x11.event;
  SWatch& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (x.type == MotionNotify) return s.motion ? 1 : 0;
  if (x.type != DestroyNotify) return 0;
  const ::Window gone = x.xdestroywindow.window;
  if (std::find(s.watched.begin(), s.watched.end(), gone) == s.watched.end()) return 0;
  if (std::find(s.destroyed.begin(), s.destroyed.end(), gone) == s.destroyed.end()) s.destroyed.push_back(gone);
  return 1;  // wakes the loop
}

}  // namespace

void WatchX11Events() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // Setting a filter drops every queued event: it is set before any window has events
  // queued, once per event loop (SDL's event quit takes it away, and switches
  // SDL_SYSWMEVENT off again).
  SDL_EventFilter filter = nullptr;
  void* data = nullptr;
  if (!SDL_GetEventFilter(&filter, &data) || filter != &Filter) SDL_SetEventFilter(&Filter, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void WatchX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return;
  SWatch& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.watched.push_back(info.info.x11.window);
}

void ForgetX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return;
  SWatch& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  const ::Window w = info.info.x11.window;
  s.watched.erase(std::remove(s.watched.begin(), s.watched.end(), w), s.watched.end());
  s.destroyed.erase(std::remove(s.destroyed.begin(), s.destroyed.end(), w), s.destroyed.end());
}

namespace {

// XCheckIfEvent's predicate: notes a DestroyNotify of the window and takes nothing.
Bool SeesDestroyNotify(Display*, XEvent* event, XPointer arg) {
  auto* seen = reinterpret_cast<std::pair<::Window, bool>*>(arg);
  if (event->type == DestroyNotify && event->xdestroywindow.window == seen->first) seen->second = true;
  return False;
}

}  // namespace

bool X11WindowDestroyedNow(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  const ::Window w = info.info.x11.window;
  SWatch& s = State();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (std::find(s.watched.begin(), s.watched.end(), w) == s.watched.end()) return false;
    if (std::find(s.destroyed.begin(), s.destroyed.end(), w) != s.destroyed.end()) return true;
  }
  Display* display = info.info.x11.display;
  XSync(display, False);
  std::pair<::Window, bool> seen{w, false};
  XEvent unused;
  XCheckIfEvent(display, &unused, &SeesDestroyNotify, reinterpret_cast<XPointer>(&seen));
  if (!seen.second) return false;
  std::lock_guard<std::mutex> lock(s.lock);
  if (std::find(s.destroyed.begin(), s.destroyed.end(), w) == s.destroyed.end()) s.destroyed.push_back(w);
  return true;
}

void EndX11WaitsFor(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return;
  XEvent unmap{};
  unmap.xunmap.type = UnmapNotify;
  unmap.xunmap.send_event = True;
  unmap.xunmap.display = info.info.x11.display;
  unmap.xunmap.event = info.info.x11.window;
  unmap.xunmap.window = info.info.x11.window;
  XPutBackEvent(info.info.x11.display, &unmap);
}

bool X11WindowDestroyed(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  SWatch& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return std::find(s.destroyed.begin(), s.destroyed.end(), info.info.x11.window) != s.destroyed.end();
}

void WatchX11Motion(bool on) {
  SWatch& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.motion = on;
}

}  // namespace velmora::desktop
