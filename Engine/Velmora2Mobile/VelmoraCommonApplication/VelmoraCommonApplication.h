// CVelmoraCommonApplication: the base of every application object a host window drives
// (IMainBrowser 382 with IVelmoraMediaInteractivity 372, IVelmoraEventReceiver 257,
// IVelmoraMobilePostActions 646, IVelmoraPingable 11; nothing else answers).
//
// It keeps what every application needs whatever its pages are: the host callback and
// its event dispatcher, an event manager (the derived class connects it), the media event
// factory, the file system, the video accelerator renderer host (delegate-renderer events
// are handed to it) and the window's canvas and screen rectangle. Modules that cannot be
// made leave their field empty; every use checks.
//
//   SetCallback: 0; the dispatcher is asked of the callback and handed to the renderer
//     host; null detaches the application from the host.
//   SendEvent: 0 when the renderer host took a delegate-renderer event (1150), else 1
//     (the derived class goes on with its own handling).
//   Ping: sends a ping event to the dispatcher (which delivers it on the main thread); 0.
//   InitScreenRect: keeps the canvas (or makes one of the new rectangle's size when none
//     is given); 1 when the size did not change, 0 when it did.
//
// Threads: the main thread, except Ping (the kernel thread), which reads the callback
// under the object's lock and sends outside it.
#pragma once

#include "Engine/API/IMainBrowser.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraVideoAcceleratorRenderer.h"
#include "Engine/Common/VelmoraImplements.h"

typedef Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> VVelmoraEventManager;

class CVelmoraCommonApplication
    : public CImplements4<IMainBrowser, CVIDTemplate<GID_IMainBrowser>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraMobilePostActions,
                          CVIDTemplate<GID_IVelmoraMobilePostActions>, IVelmoraPingable,
                          CVIDTemplate<GID_IVelmoraPingable>, CVelmoraObject> {
 public:
  CVelmoraCommonApplication();
  ~CVelmoraCommonApplication() override;

  // IMainBrowser: what the base does itself; the rest is the derived class's.
  int CmdLine(IUString*) override { return 0; }
  SRect GetVideoWindowPosition() override { return SRect{}; }
  int IsPopupMenu() override { return 1; }
  int InitScreen(IVelmoraCanvas* canvas, int width, int height, int a, int b, int c) override;
  int InitScreenRect(IVelmoraCanvas* canvas, SRect rect, int a, int b, int c) override;
  int Paint(SRect, SPoint, SRect*) override { return 0; }
  int ShowContextMenu(SPoint) override { return 0; }
  int SetCallback(IMainBrowserCallback* callback) override;
  int SetBackground(IVelmoraDIB*, IVelmoraDIB*) override { return 0; }

  int PostActions() override;
  int Ping() override;
  int SendEvent(IVelmoraEvent* e) override;

  // The window's canvas and the rectangle last given (tests, painting).
  IVelmoraCanvas* GetCanvas() { return m_pCanvas.get(); }
  SRect GetScreenRect() const { return m_rcScreen; }

 protected:
  // The callback and dispatcher as they are now (new references, taken under the lock).
  VMainBrowserCallback Callback();
  VVelmoraEventReceiver Dispatcher();

  VMainBrowserCallback m_pCallback;
  VVelmoraEventReceiver m_pDispatcher;
  VVelmoraVideoAcceleratorRendererHost m_pRendererHost;
  VVelmoraMediaEventFactory m_pEventFactory;
  VVelmoraEventManager m_pEventManager;
  VFileSystem m_pFileSystem;
  VVelmoraCanvas m_pCanvas;
  SRect m_rcScreen{};
  SRect m_rcClient{};
};
