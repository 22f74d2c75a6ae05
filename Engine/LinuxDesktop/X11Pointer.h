// The pointer as the X server reports it, for a window that moves itself with the
// pointer. SDL's global mouse state is refreshed only by XInput2's raw motion, which
// pointers driven through XTEST (and some drivers) do not send; and SDL drops a motion
// whose window-relative point equals the last one, which is every motion of a window that
// follows the pointer exactly. So while such a drag runs the window asks for the server's
// own motion events (SDL_SYSWMEVENT, X11WindowWatch.h) and takes their screen points.
#pragma once

#include <SDL.h>

namespace velmora::desktop {

// The pointer in the X root window's coordinates (top-down) for window's display; false
// when window is not an X11 window or the server does not answer.
bool QueryX11Pointer(SDL_Window* window, int* x, int* y);

// Whether event is an X pointer motion over window (an SDL_SYSWMEVENT, handed over while
// WatchX11Motion(true) is in force); its point in the window and on the screen (root
// coordinates), top-down.
bool X11MotionOf(const SDL_Event& event, SDL_Window* window, int* windowX, int* windowY, int* rootX, int* rootY);

}  // namespace velmora::desktop
