// CVelmoraMobileWindow: the native top-level window (module "VelmoraMobileWindow",
// interface ids 637 and 640; its own callback facet answers 636 and 372).
//
// Create makes an SDL window with one GL context (compatibility profile, double buffered,
// 8-bit RGBA, 24-bit depth, swap interval 1) and a content view filling the client area.
// Style bit 0 makes it titled (else borderless); bit 2 with bit 0 makes it resizable.
// The minimum size is 520 wide and title bar + 340 high (the title bar counted as the
// window system reports it, or kTitleBarHeight when it reports none); resizable windows
// keep their client area at least 520 by 340. Destroy removes the SDL window, the context
// and the content view; the window keeps its settings and its video view, and Create may
// run again (AddVideoView puts the video view into the new content view).
//
// Positions are client-area rectangles in screen coordinates (SetPosition, GetPosition);
// after a size change the kept position is the client rectangle (0, 0, width, height).
// A size change reaches the owner as PositionChanged (old and new client rectangle), then
// the owner's IVelmoraMobileWindowCallbackEx places the video view (skipped when the
// owner has no such facet), then the owner's CheckUpdate.
//
// On-screen display: the window keeps one overlay (NativeOverlayView.h) from its first
// Create to its end: the client area less a strip at the bottom when titled (28 high
// unless SetOverlayStrip says otherwise), the whole client area when borderless, the
// whole screen in full screen. The shared accelerator (id 1125, MobileAccelerator.h) is
// bound to it by ReInitAccelerator after Create, after each size change (before the
// owner hears of it) and after each full-screen switch: UnInit when the kept position
// is empty, the log line "Accelerator rect {{x, y}, {w, h}}", then Init with the overlay
// and the kept position.
//
// The engine canvas: the window owns one 32-bit canvas (rows top-down, B, G, R, X) of the
// client size rounded up to multiples of 16 (CanvasSide), re-initialised only when that
// rounded size changes. The owner paints into it: UpdateRect (with redraw) and size
// changes mark rectangles dirty, and before the next composition the window asks the
// owner's Paint for each dirty rectangle (clipped to the client area) with the canvas.
//
// Composition: on the main thread, after each loop pass in which something changed (a
// size change, an exposure, UpdateRect, a view that moved or presented), the window
// paints the dirty rectangles into the canvas and uploads those parts to its canvas
// texture, clears the client area to black, draws the canvas, then each video view of
// the content view that has a picture, then the overlay's layers, and swaps.
// CaptureFrame composes the same way and reads the result back. With
// VELMORA_OVERLAY_DUMP_DIR naming a folder, each composition whose layers changed is also
// written there (OverlayRecorder.h).
//
// Pointer: with the left button, a press asks the owner's hit test (OnAction kind 6) at
// the point, then reports (3, 1); a release reports (4, 1) and the follow-up (2, 0);
// moves report (1, 1) while the button is down or a caption drag runs, else (1, 0).
// A press on the caption code (0x7FFFFC1C) moves the window with the pointer; a press on
// one of the eight edge codes resizes it from there (WindowFrameMath.h), each step's size
// going through PositionChanging, so the minimum size holds. The window does the moving
// itself, so a borderless skinned window moves and resizes with or without a window
// manager. On X the steps of such a drag follow the server's own pointer motion (its
// screen points), since SDL drops the motions of a pointer that keeps its place in a
// window following it.
//
// Keys: SDL key presses (repeats included) and releases of the window reach the hook as
// OnKeyAction(down, code), code being the key-table code of the SDL scancode
// (AcceleratorKeyCodeFromScancode). Modifier keys alone give nothing; Ctrl and Alt held
// with a key are reported pressed just before it (and released with their own release, or
// before the next key once SDL no longer holds them), so that combinations such as
// "Ctrl+left" match; Shift and Super are never reported. A key the table has no code for
// is dropped (logged once per key). Super+Return gives the press and the
// release of 36 on the key-down alone. A key filter the owner sets (SetKeyFilter) sees
// every key event first and takes those it answers true for (the host's menu keys).
// Minimising gives the hook's WindowDidMiniaturize, restoring from it
// WindowWillDeminiaturize. Without a hook nothing is reported.
//
// Destroyed from outside: when another client destroys the X window (X11WindowWatch.h),
// the pass after the one that read it (or a composition that finds it gone: each asks
// the server just before GL draws) logs it, the window composes no more, its close is
// asked for (an SDL_WINDOWEVENT_CLOSE for it) and, for a main window (SetMain), the loop
// is asked to end (CDesktopMainLoop::Quit): the program ends as at a close. From then on
// the window asks nothing of the window system (title, place, size, full screen, raise);
// Destroy lets it go without GL and without waiting for the server's word about it; the
// few requests left (SDL's own) are refused and logged.
//
// Threads: see Engine/API/IVelmoraMobileWindow.h. The window must be destroyed (its last
// reference dropped) on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileAcceleratorHWOSD.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/GLCanvasDrawer.h"
#include "Engine/LinuxDesktop/GLLayerDrawer.h"
#include "Engine/LinuxDesktop/GLVideoDrawer.h"
#include "Engine/LinuxDesktop/NativeOverlayView.h"
#include "Engine/LinuxDesktop/NativeView.h"
#include "Engine/LinuxDesktop/OverlayRecorder.h"
#include "Engine/LinuxDesktop/WindowFrameMath.h"

class CVelmoraMobileWindow
    : public CImplements3<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>,
                          IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
      public IDesktopLoopClient,
      public INativeViewHost {
 public:
  static constexpr int kResultOK = 0;
  static constexpr int kResultFailed = -1;
  static constexpr unsigned kStyleTitled = 0x1;
  static constexpr unsigned kStyleResizable = 0x4;
  // Title bar height where the window system reports none.
  static constexpr int kTitleBarHeight = 22;
  static constexpr int kMinimumWidth = 520;
  static constexpr int kMinimumContentHeight = 340;
  // A position with a smaller side becomes (0, 0, kSmallestSide, kSmallestSide).
  static constexpr int kSmallestSide = 100;

  CVelmoraMobileWindow();
  ~CVelmoraMobileWindow() override;

  // IVelmoraMobileWindow
  int SetMainTitle(IUString* title) override;
  int UpdateRect(const SRect& rect, bool redraw) override;
  int MoveRect(const SRect*, const SPoint*, SRect*) override { return kResultFailed; }
  // Asks the owner's hit test at the client area's centre: 1 hides the cursor until the
  // pointer next moves, anything else shows it.
  int UpdateCursor() override;
  int SetParent(IVelmoraMobileWindow* parent) override;
  int UpdateRegion() override { return kResultOK; }
  int SetStyle(unsigned style) override;
  int SetOnTop(bool) override { return kResultOK; }
  int SetMain(bool main) override;
  int EnableAlpha(bool alpha) override;
  bool IsAlpha() override;
  int SetCallback(IVelmoraMobileWindowCallback* callback) override;
  int SetPosition(const SRect& position) override;
  SRect GetPosition() override;
  // Full screen on the window's own display (SDL's desktop full screen); leaving restores
  // the windowed frame and shows the cursor. Asking for the state the window is in does
  // nothing; before Create only the flag is kept.
  int SetFullscreen(bool fullscreen) override;
  int Create() override;
  int Destroy() override;
  int Enable(bool enable) override;
  int SetShadow(int levels, int dx, int dy) override;
  void UpdateAll() override;

  // IVelmoraMobileWindowMac
  int SetHook(IVelmoraMobileWindowMacHook* hook) override;
  SDL_Window* GetMainWindow() override;
  CNativeView* GetContentView() override { return m_contentView.get(); }
  // Places the overlay over window (this window's own SDL window only; -1 otherwise).
  int AddOverlay(SDL_Window* window) override;
  CNativeView* GetOverlay() override { return m_overlay.get(); }
  int AddVideoView(CNativeView* view) override;
  CNativeView* GetVideoView() override;
  void UpdateVideoView(const SRect& rect) override;

  // IVelmoraMobileWindowCallback (what the window's own views and events call)
  int OnAction(SPoint point, SInterAction action) override;
  int PositionChanging(const SRect& proposed, SRect& result) override;
  int PositionChanged(IVelmoraCanvas* canvas, const SRect& oldRect, const SRect& newRect, bool fullscreen) override;
  int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) override;
  int CheckUpdate() override { return kResultFailed; }
  int Minimize(bool minimize) override;

  // IVelmoraModule
  const char* GetModuleName() override { return "VelmoraMobileWindow"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileWindow; }

  // IDesktopLoopClient
  void HandleSDLEvent(const SDL_Event& event) override;
  void AfterEvents() override;
  // INativeViewHost
  void ViewNeedsDisplay() override { m_needsComposite = true; }

  // Window-system values for a style: 0 borderless, 7 titled, 15 titled and resizable;
  // and the SDL window flags that carry them.
  static unsigned StyleMask(unsigned style);
  static uint32_t SDLFlagsForStyle(unsigned style);

  // Width and title bar + 340 after Create; zero before.
  velmora::SFloatSize GetMinimumSize();
  int GetTitleBarHeight();
  bool HasShadow();
  // Main thread: composes the client area and reads it back as RGBA rows from the top
  // (without presenting it). Answers the first GL error, or -1 without a window.
  int CaptureFrame(std::vector<uint8_t>* rgba, int* width, int* height);
  // The first GL error a composition raised since the last call (0 when none).
  int TakeGLError();
  // Main thread: the compositions from now on are written into folder, in place of the
  // environment's (OverlayRecorder.h).
  void RecordOverlay(const std::string& folder);
  // Main thread: the host's key filter (null: none); answers true for a key it took.
  typedef std::function<bool(const SDL_KeyboardEvent&)> TKeyFilter;
  void SetKeyFilter(TKeyFilter filter) { m_keyFilter = std::move(filter); }
  // Whether a caption drag or an edge resize is running.
  bool IsDragged() const { return m_isDragged; }
  bool IsResized() const { return m_isResized; }
  bool IsCursorHidden() const { return m_cursorHidden; }
  bool IsFullscreen() {
    CAutoLock lock(m_mutex);
    return m_fullscreen;
  }
  // Whether the window reported itself minimised.
  bool IsMinimized() const { return m_minimized; }
  // Whether another client destroyed the window (X11WindowWatch.h) since its Create.
  bool WasDestroyedElsewhere() const { return m_destroyedElsewhere; }
  // A client side rounded up to a multiple of 16 (0 stays 0).
  static int CanvasSide(int side);
  // The engine canvas (the window's; not counted for the caller).
  IVelmoraCanvas* GetCanvas() { return m_canvas.get(); }
  // How often the canvas was re-initialised for a new size.
  int CanvasInits() const { return m_canvasInits; }
  // Height of the bottom strip a titled window's overlay leaves out (main thread).
  void SetOverlayStrip(int strip);
  // The overlay rectangle in client coordinates (empty before the first Create).
  SRect OverlayRect();
  // Binds the accelerator to the overlay and the kept position (main thread).
  void ReInitAccelerator();
  // The accelerator the window bound, or null.
  IVelmoraMobileAccelerator* GetAccelerator() { return m_accelerator.get(); }
  // Main thread: the accelerator to bind instead of one made by id 1125 (a host's own);
  // bound at once when the window exists.
  void SetAccelerator(IVelmoraMobileAccelerator* accelerator);

 private:
  typedef Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>> VCallback;

  typedef Var<IVelmoraMobileWindowMacHook, CVIDTemplate<GID_IVelmoraMobileWindowMacHook>> VHook;

  void HandlePointer(const SDL_Event& event);
  // A move with the button held: point in the window, m the pointer on the screen
  // (bottom-up).
  void PointerDragged(SPoint point, velmora::desktop::SPosition m);
  // Has SDL hand over the X server's own events while a caption drag or an edge resize
  // runs (X11Pointer.h); nothing on other drivers.
  void WatchServerMotion(bool watch);
  // The pointer in bottom-up screen coordinates, from a window-relative point.
  velmora::desktop::SPosition ScreenPointer(int windowX, int windowY);
  // The client frame in bottom-up screen coordinates.
  velmora::desktop::SFrame ScreenFrame();
  int ScreenHeight();
  void TakeReference(int windowX, int windowY);
  void TakePressReference(int windowX, int windowY);

  VCallback Callback();
  VHook Hook();
  void HandleKey(const SDL_KeyboardEvent& key);
  // Reports to the hook the presses and releases that bring the modifiers it was told of
  // (Ctrl, Alt) in line with the SDL modifier state held.
  void SyncModifiers(IVelmoraMobileWindowMacHook* hook, uint16_t held);
  void OnClientResized(int width, int height);
  // Notes a destruction by another client once: the window draws no more, and the close
  // it amounts to is asked for.
  void NoteDestroyedElsewhere();
  // Paints, then composes unless the window turned out to be gone (false then).
  bool Compose(bool present);
  // Whether another client destroyed the window, as far as the events read tell.
  bool Gone();
  // Keeps the canvas at the rounded size of a w x h client area.
  void UpdateCanvas(int w, int h);
  // Marks rect of the client area for the owner to paint.
  void MarkDirty(const SRect& rect);
  // Has the owner paint the dirty rectangles into the canvas (no GL); answers them.
  std::vector<SRect> PaintDirty();
  // Uploads the painted rectangles of the canvas (main thread, context current).
  int UploadPainted(const std::vector<SRect>& painted);
  void ApplyTitle();
  // The overlay's rectangle for the client size, style and full-screen state.
  void UpdateOverlay();

  // Owner settings (the object's mutex).
  VUString m_title;
  VCallback m_callback;
  Var<IVelmoraMobileWindowMacHook, CVIDTemplate<GID_IVelmoraMobileWindowMacHook>> m_hook;
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> m_parent;
  unsigned m_style = 0;
  SRect m_position;
  bool m_alpha = false;
  bool m_fullscreen = false;
  bool m_main = false;
  bool m_shadow = false;
  bool m_enabled = true;
  int m_titleBarHeight = 0;
  velmora::SFloatSize m_minimumSize;

  // Window-system objects (written on the main thread under the mutex).
  SDL_Window* m_window = nullptr;
  SDL_GLContext m_context = nullptr;
  uint32_t m_windowID = 0;
  TNativeRef<CNativeView> m_contentView;
  TNativeRef<CNativeView> m_videoView;

  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_canvas;

  // Main thread only.
  CGLVideoDrawer m_drawer;
  CGLCanvasDrawer m_canvasDrawer;
  CGLLayerDrawer m_layerDrawer;
  std::unique_ptr<COverlayRecorder> m_overlayRecorder;
  TNativeRef<CNativeOverlayView> m_overlay;
  VVelmoraMobileAccelerator m_accelerator;
  int m_overlayStrip = CNativeOverlayView::kDefaultStrip;
  std::vector<SRect> m_dirty;
  int m_canvasInits = 0;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  bool m_needsComposite = false;
  int m_glError = 0;
  bool m_minimized = false;
  bool m_destroyedElsewhere = false;
  TKeyFilter m_keyFilter;
  // The modifiers reported down to the hook (bits of kModifiers).
  uint32_t m_modifiersDown = 0;
  // Pointer drags (main thread).
  bool m_isDragged = false;
  bool m_isResized = false;
  int32_t m_direction = 1;
  velmora::desktop::SPosition m_oldCursor;
  velmora::desktop::SFrame m_oldFrame;
  bool m_cursorHidden = false;
  bool m_watchingServer = false;
  SRect m_windowedFrame{};  // top-down screen frame before full screen
};
