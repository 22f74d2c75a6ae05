// The application object a host window drives, and what it asks of its host.
//
//   IMainBrowser (382): the application (module "VelmoraTV" for the TV application). The
//     host gives it its callback (SetCallback, before Start), starts it with the settings
//     path, a second text (unused, the host passes null), its settings bank and the player
//     type, feeds it pointer actions, commands, screen changes and paint requests, and
//     stops it before dropping its last reference. The same object answers
//     IVelmoraEventReceiver (257, engine events arriving on the main thread),
//     IVelmoraMobilePostActions (646, the pass after every action) and IVelmoraPingable
//     (11, the kernel's ping).
//   IMainBrowserCallback (383): the host side: window updates, continuous-update
//     requests, full screen, exit, the cursor, the video place and the event dispatcher
//     that delivers events on the main thread. Its first slot comes from
//     IVelmoraMobileMenuManager (990).
//
// Results: 0 done, 1 "not handled, go on" where a caller chains handlers, negative
// failure. Everything runs on the main thread except Ping (the kernel thread).
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

// What the host runs the application as; the TV host passes 7. Nothing in the
// application decides on its value.
enum EVelmoraMobilePlayerType : int {
  eVelmoraMobilePlayerTypeTV = 7,
};

// Shows the application's menu in the host's menu bar.
class IVelmoraMobileMenuManager : public CInherits0 {
 public:
  virtual int SetMenu(IVelmoraMobileMenuItemSubmenu* menu, bool show, int flags) = 0;
};

class IMainBrowserCallback
    : public CInherits1<IVelmoraMobileMenuManager, CVIDTemplate<GID_IVelmoraMobileMenuManager>> {
 public:
  virtual int UpdateRect(const SRect& rect, bool redraw) = 0;
  // Not offered by every host: -1.
  virtual int MoveRect(const SRect* rect, const SPoint* offset) = 0;
  virtual int StartDynamic() = 0;
  virtual int StopDynamic() = 0;
  virtual int StartDynamic2() = 0;
  virtual int StopDynamic2() = 0;
  virtual int SetMainTitle(IUString* title) = 0;
  virtual int SetSubTitle(IUString* title) = 0;
  virtual int UpdateButtons(unsigned buttons) = 0;
  virtual int SetFullscreen(bool fullscreen) = 0;
  // Ends the process a little later (after the current event).
  virtual int PostExit() = 0;
  virtual int Minimize() = 0;
  virtual int UpdateCursor() = 0;
  virtual int OptionalCompressMemory() = 0;
  virtual int PrepareVideoScreen(const SRect& rect) = 0;
  virtual int NotifyPlayback(bool playing) = 0;
  virtual Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetMainWindow() = 0;
  // The receiver whose events are delivered on the main thread, without the sender
  // waiting.
  virtual VVelmoraEventReceiver GetEventDispatcher() = 0;
};
typedef Var<IMainBrowserCallback, CVIDTemplate<GID_IMainBrowserCallback>> VMainBrowserCallback;

class IMainBrowser : public CInherits1<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> {
 public:
  virtual int Start(IUString* settingsPath, IUString* unused, IVelmoraMobilePlayerSettings* settings,
                    EVelmoraMobilePlayerType type) = 0;
  virtual int Started() = 0;
  virtual int Stop() = 0;
  virtual int CmdLine(IUString* text) = 0;
  // A command or event id with an optional value and an optional sign.
  virtual int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject sign) = 0;
  virtual SRect GetVideoWindowPosition() = 0;
  virtual int IsPopupMenu() = 0;
  virtual VUString GetStatistics() = 0;
  virtual int InitScreen(IVelmoraCanvas* canvas, int width, int height, int a, int b, int c) = 0;
  // 1 when the size is the one given before, 0 when it changed.
  virtual int InitScreenRect(IVelmoraCanvas* canvas, SRect rect, int a, int b, int c) = 0;
  virtual int Paint(SRect rect, SPoint offset, SRect* result) = 0;
  virtual int UpdateRects() = 0;
  virtual int ShowContextMenu(SPoint point) = 0;
  virtual int SetCallback(IMainBrowserCallback* callback) = 0;
  virtual int SetBackground(IVelmoraDIB* background, IVelmoraDIB* overlay) = 0;
};
typedef Var<IMainBrowser, CVIDTemplate<GID_IMainBrowser>> VMainBrowser;

// The pass an application runs after every pointer action, key and delivered event.
class IVelmoraMobilePostActions : public CInherits0 {
 public:
  virtual int PostActions() = 0;
};
typedef Var<IVelmoraMobilePostActions, CVIDTemplate<GID_IVelmoraMobilePostActions>> VVelmoraMobilePostActions;
