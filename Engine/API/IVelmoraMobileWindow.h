// The native top-level window that hosts an engine window, and what it calls back.
//
// The owner (the application's host, or a skin dialog) creates the window by id 637,
// sets it up (title, style, position, callback) and calls Create, which puts it on the
// screen. From then on the window reports through the owner's
// IVelmoraMobileWindowCallback: pointer actions, size changes (PositionChanging while the
// user drags a frame, PositionChanged once the size has changed), painting and update
// checks. Engine rectangles have their origin at the top left; the window converts.
//
// Threads: every operation runs on the main thread (the thread of the desktop main loop,
// Engine/LinuxDesktop/DesktopMainLoop.h), except that the locked operations (SetMainTitle,
// SetStyle, IsAlpha, SetCallback, SetHook, GetMainWindow, AddVideoView, GetVideoView) may
// be called from any thread (the video renderer asks for the video view on its own). Callbacks are made on the main thread and never under the window's lock.
//
// The window holds counted references to its callback, hook and parent; views handed to
// AddVideoView are retained (Engine/LinuxDesktop/NativeView.h).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

struct SDL_Window;
class CNativeView;
class IVelmoraCanvas;

// What a window calls on its owner. OnAction (from IVelmoraMediaInteractivity) delivers
// pointer actions in client coordinates.
class IVelmoraMobileWindowCallback
    : public CInherits1<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> {
 public:
  // While the user resizes: proposed is the new frame (origin 0, 0); the owner may
  // change result (which starts as a copy).
  virtual int PositionChanging(const SRect& proposed, SRect& result) = 0;
  // After a size change: the old and the new client rectangle (origin 0, 0).
  virtual int PositionChanged(IVelmoraCanvas* canvas, const SRect& oldRect, const SRect& newRect,
                              bool fullscreen) = 0;
  // Paints rect of the window into canvas; result receives what was painted.
  virtual int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) = 0;
  // Lets the owner run its pending actions.
  virtual int CheckUpdate() = 0;
  virtual int Minimize(bool minimize) = 0;
};

// Asked by the window after a size change, to place the video view.
class IVelmoraMobileWindowCallbackEx : public CInherits0 {
 public:
  // The video area in client coordinates.
  virtual SRect GetVideoWindowPosition() = 0;
};

// Keys and miniaturise notifications of the window.
class IVelmoraMobileWindowMacHook : public CInherits0 {
 public:
  virtual int OnKeyAction(bool down, int keyCode) = 0;
  virtual int WindowDidMiniaturize() = 0;
  virtual int WindowWillDeminiaturize() = 0;
  virtual int WindowMaximize() = 0;
};

class IVelmoraMobileWindow : public CInherits0 {
 public:
  virtual int SetMainTitle(IUString* title) = 0;
  // Schedules a repaint of rect when redraw is true.
  virtual int UpdateRect(const SRect& rect, bool redraw) = 0;
  // Not offered: -1.
  virtual int MoveRect(const SRect* rect, const SPoint* offset, SRect* result) = 0;
  virtual int UpdateCursor() = 0;
  virtual int SetParent(IVelmoraMobileWindow* parent) = 0;
  virtual int UpdateRegion() = 0;
  // Bit 0 titled (else borderless), bit 2 resizable (with bit 0); used by the next Create.
  virtual int SetStyle(unsigned style) = 0;
  virtual int SetOnTop(bool onTop) = 0;
  virtual int SetMain(bool main) = 0;
  virtual int EnableAlpha(bool alpha) = 0;
  virtual bool IsAlpha() = 0;
  virtual int SetCallback(IVelmoraMobileWindowCallback* callback) = 0;
  // Screen rectangle of the client area; a side below 100 gives (0, 0, 100, 100).
  virtual int SetPosition(const SRect& position) = 0;
  virtual SRect GetPosition() = 0;
  virtual int SetFullscreen(bool fullscreen) = 0;
  // Puts the window on the screen: 0, or -1 when it exists already or the window
  // system refuses it.
  virtual int Create() = 0;
  virtual int Destroy() = 0;
  // Whether the next Create shows the window.
  virtual int Enable(bool enable) = 0;
  // A shadow when levels is above 0; dx and dy are not used.
  virtual int SetShadow(int levels, int dx, int dy) = 0;
  virtual void UpdateAll() = 0;
};

class IVelmoraMobileWindowMac : public CInherits1<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> {
 public:
  virtual int SetHook(IVelmoraMobileWindowMacHook* hook) = 0;
  // The SDL window, or null before Create.
  virtual SDL_Window* GetMainWindow() = 0;
  // The view that fills the client area, or null before Create.
  virtual CNativeView* GetContentView() = 0;
  // On-screen display layers over the window; not offered yet (-1 and null).
  virtual int AddOverlay(SDL_Window* window) = 0;
  virtual CNativeView* GetOverlay() = 0;
  // Adds view to the content view and keeps it (retained) as the video view.
  virtual int AddVideoView(CNativeView* view) = 0;
  virtual CNativeView* GetVideoView() = 0;
  // Places the video view over rect (client coordinates); an all-zero rect is ignored.
  virtual void UpdateVideoView(const SRect& rect) = 0;
};
