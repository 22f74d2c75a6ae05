/*
 * Reads the pointer's position from X11, either by asking the server or by unpacking a motion
 * event SDL passed on. Both functions first confirm through SDL that the window belongs to X11,
 * and write their outputs only when they return true.
 */
#include "Engine/LinuxDesktop/X11Pointer.h"

// Xlib's macros (None, Bool, Status, ...) stay in this file.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace velmora::desktop {

bool QueryX11Pointer(SDL_Window* window, int* x, int* y) {
  if (!window) return false;
  SDL_SysWMinfo info;
  // SDL reads this version to know which structure layout the caller was built with, so it must be
  // set before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  // Also returns False when the pointer is on another screen than the window.
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &windowX, &windowY,
                     &mask))
    return false;
  *x = rootX;
  *y = rootY;
  return true;
}

bool X11MotionOf(const SDL_Event& event, SDL_Window* window, int* windowX, int* windowY, int* rootX, int* rootY) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11 || !window)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  // The event is a union, so xmotion may be read only once the type is known.
  if (x.type != MotionNotify) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || x.xmotion.window != info.info.x11.window)
    return false;
  *windowX = x.xmotion.x;
  *windowY = x.xmotion.y;
  *rootX = x.xmotion.x_root;
  *rootY = x.xmotion.y_root;
  return true;
}

}  // namespace velmora::desktop
