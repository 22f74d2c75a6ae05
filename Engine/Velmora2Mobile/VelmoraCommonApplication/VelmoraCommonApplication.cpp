/*
 * Connects a browser callback and its event dispatcher to the renderer host, and keeps the canvas
 * and screen rectangle. SetCallback swaps callback and dispatcher together under the lock, while
 * Ping and other readers take counted copies through Callback and Dispatcher. A delegate-renderer
 * event sent here runs the host's renderer.
 */
#include "Engine/Velmora2Mobile/VelmoraCommonApplication/VelmoraCommonApplication.h"

CVelmoraCommonApplication::CVelmoraCommonApplication()
    : m_pRendererHost(VelmoraCreate),
      m_pEventFactory(VelmoraCreate),
      m_pEventManager(VelmoraCreate),
      m_pFileSystem(VelmoraCreate) {}

CVelmoraCommonApplication::~CVelmoraCommonApplication() {
  // Explicit releases fix the order, whatever order the members are declared in: the canvas goes
  // first, the callback last.
  m_pCanvas.Release();
  m_pFileSystem.Release();
  m_pEventManager.Release();
  m_pEventFactory.Release();
  m_pRendererHost.Release();
  m_pDispatcher.Release();
  m_pCallback.Release();
}

VMainBrowserCallback CVelmoraCommonApplication::Callback() {
  CAutoLock lock(m_mutex);
  return m_pCallback;
}

VVelmoraEventReceiver CVelmoraCommonApplication::Dispatcher() {
  CAutoLock lock(m_mutex);
  return m_pDispatcher;
}

int CVelmoraCommonApplication::SetCallback(IMainBrowserCallback* callback) {
  VVelmoraEventReceiver dispatcher = callback ? callback->GetEventDispatcher() : VVelmoraEventReceiver();
  // Declared outside the locked block so that the old objects are released after the lock is
  // dropped, when their destructors may run other code.
  VMainBrowserCallback oldCallback;
  VVelmoraEventReceiver oldDispatcher;
  {
    CAutoLock lock(m_mutex);
    oldDispatcher = std::move(m_pDispatcher);
    oldCallback = std::move(m_pCallback);
    m_pCallback = callback;
    m_pDispatcher = dispatcher;
  }
  if (m_pRendererHost) {
    m_pRendererHost->SetDispatcher(nullptr);
    if (dispatcher) m_pRendererHost->SetDispatcher(dispatcher);
  }
  return 0;
}

int CVelmoraCommonApplication::SendEvent(IVelmoraEvent* e) {
  if (e && m_pRendererHost && e->GetEventID() == GID_IVelmoraMediaEvent_DelegateRenderer) {
    m_pRendererHost->CallRenderer();
    return 0;
  }
  // 1 tells the sender that the event was not handled here.
  return 1;
}

int CVelmoraCommonApplication::Ping() {
  if (!Callback()) return 0;
  VVelmoraEventReceiver dispatcher = Dispatcher();
  if (!dispatcher || !m_pEventFactory) return 0;
  VVelmoraMediaEvent_Ping ping = m_pEventFactory->CreateEvent_Ping();
  if (ping) dispatcher->SendEvent(ping);
  return 0;
}

int CVelmoraCommonApplication::PostActions() {
  UpdateRects();
  return 0;
}

int CVelmoraCommonApplication::InitScreen(IVelmoraCanvas* canvas, int width, int height, int a, int b, int c) {
  return InitScreenRect(canvas, SRect{0, 0, width, height}, a, b, c);
}

int CVelmoraCommonApplication::InitScreenRect(IVelmoraCanvas* canvas, SRect rect, int, int, int) {
  m_pCanvas = canvas;
  if (!m_pCanvas) {
    // A canvas of the new size: sized from the rectangle before, it would be a resize
    // behind (and 0 x 0 at first).
    m_pCanvas = VVelmoraCanvas(VelmoraCreate);
    if (m_pCanvas) m_pCanvas->Init(rect.Width(), rect.Height(), 0, nullptr, 0);
  }
  // Only the size is compared, so a rectangle that has merely moved gives 1. It must be computed
  // before m_rcScreen is overwritten.
  const int same = rect.Width() == m_rcScreen.Width() && rect.Height() == m_rcScreen.Height() ? 1 : 0;
  m_rcScreen = rect;
  return same;
}
