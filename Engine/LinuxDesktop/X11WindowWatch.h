// The X server's own events about the program's windows, which SDL does not turn into
// events of its own: another client destroying a window (`xdotool windowclose`,
// XDestroyWindow), and the pointer's motion while a window follows it (X11Pointer.h).
//
// SDL hands every X event over as an SDL_SYSWMEVENT once they are asked for (when the
// desktop loop starts SDL's video), and an SDL event filter keeps only those wanted here
// (a watched window's DestroyNotify, MotionNotify while the motion is watched) and drops
// the rest before they are queued. A window the program destroys itself is forgotten first, so its
// own DestroyNotify does not count.
//
// Main thread (the one that runs SDL's video); nothing happens off X11.
#pragma once

#include <SDL.h>

namespace velmora::desktop {

// Has SDL hand the X events over to the filter (after SDL's video starts, before any
// window is made: setting the filter drops the events queued then).
void WatchX11Events();
// Starts watching window (after SDL_CreateWindow).
void WatchX11Window(SDL_Window* window);
// Whether another client destroyed window's X window: its DestroyNotify has been read
// (an event pass ago at most) while it was watched.
bool X11WindowDestroyed(SDL_Window* window);
// Like X11WindowDestroyed, but asks the server first: a round trip, after which every
// event the server made before it is in the connection's queue, where a DestroyNotify of
// window is looked for without taking anything off the queue. For a window about to draw
// with GL: the GL driver asks the server for the size of the window it draws into, and
// takes the answer's fields as they are when the window is gone (sizes it never got).
bool X11WindowDestroyedNow(SDL_Window* window);
// Stops watching window (before SDL_DestroyWindow).
void ForgetX11Window(SDL_Window* window);
// For a window another client destroyed, before SDL_DestroyWindow: SDL hides a window it
// thinks shown before destroying it and waits for the server's UnmapNotify, asking
// whether it is mapped with a request whose failure it does not check; for a window that
// is gone no such event would ever come. An UnmapNotify of the window's own is put at the
// head of the queue, which ends that wait at once (SDL drops it when nothing waits).
void EndX11WaitsFor(SDL_Window* window);

// Lets the server's pointer motion through as SDL_SYSWMEVENTs while on is in force (one
// window at a time drags).
void WatchX11Motion(bool on);

}  // namespace velmora::desktop
