/*
 * Runs one desktop window on SDL and OpenGL, between the window system, an owner callback that
 * paints and answers pointer actions, and a hook that takes keys. Create makes the window and its
 * GL context, joins the main loop and reports the first size; Destroy undoes this. HandleSDLEvent
 * sorts events into pointer, key and size handling, which mark rectangles dirty or set
 * m_needsComposite, and AfterEvents then composes canvas, video views and overlay into one frame.
 * Create and all SDL and GL work belong to the main thread; the mutex guards the fields that
 * setters write.
 */
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/X11Pointer.h"
#include "Engine/LinuxDesktop/X11WindowWatch.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"

namespace {

bool AllZero(const SRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// HandleKey stops at these keys. Of them only Ctrl and Alt are reported to the hook, through
// SyncModifiers.
bool IsModifierKey(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_MODE:
      return true;
    default:
      return false;
  }
}

// One log line per key the table has no code for, for the life of the process.
void LogUnmappedKeyOnce(SDL_Scancode sc) {
  // The set is shared by all windows of the process, hence a lock of its own.
  static std::mutex lock;
  static std::bitset<SDL_NUM_SCANCODES> logged;
  // The scancode is used as an index into the bitset, so values outside it must leave first.
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  {
    // Test and set happen under one lock, so two threads cannot both log the same key; the logger
    // is called after it is released.
    std::lock_guard<std::mutex> g(lock);
    if (logged[size_t(sc)]) return;
    logged[size_t(sc)] = true;
  }
  VAXLogger log(VelmoraCreate);
  if (!log || log->IsDisabled()) return;
  const std::string line = std::string("Window: no key code for ") + SDL_GetScancodeName(sc) + " (scancode " +
                           std::to_string(int(sc)) + "), key dropped";
  log->AddLogString(UStrFromUtf8(line.c_str()));
}

// A key-table code: HandleKey compares it with the translated code, not with the SDL scancode.
constexpr int kReturnKeyCode = 36;

// The modifiers whose keys take part in combinations ("Ctrl+left", "Alt+Enter"), with
// their key-table codes. Shift stays out (it is part of typing), and so does the Super
// key (the host's menu keys; Super+Return is a stroke of its own).
struct SModifier {
  // Covers the left and the right key together, so letting go of one Ctrl while the other is held
  // changes nothing.
  uint16_t mask;
  uint32_t code;
};
// An entry's index is its bit in m_modifiersDown: Ctrl is bit 0, Alt is bit 1. Reordering the
// table changes the meaning of the bits.
constexpr SModifier kModifiers[] = {{KMOD_CTRL, 59}, {KMOD_ALT, 58}};

std::string TitleText(const VUString& title) {
  return velmora::U16ToUtf8ForPrint(std::u16string_view(title.Text(), size_t(title.Length())));
}

}  // namespace

CVelmoraMobileWindow::CVelmoraMobileWindow()
    : m_canvas(VelmoraCreate), m_overlayRecorder(COverlayRecorder::FromEnvironment()) {
  // The drawer borrows the recorder; m_overlayRecorder owns it.
  m_layerDrawer.SetRecorder(m_overlayRecorder.get());
}

void CVelmoraMobileWindow::RecordOverlay(const std::string& folder) {
  // The assignment frees the former recorder, so the drawer must get the new pointer before it
  // draws again.
  m_overlayRecorder = std::make_unique<COverlayRecorder>(folder);
  m_layerDrawer.SetRecorder(m_overlayRecorder.get());
}

CVelmoraMobileWindow::~CVelmoraMobileWindow() { Destroy(); }

// Resizable counts only together with titled: an untitled window gives 0, a titled one 7, a titled
// and resizable one 15. The difference, bit 8, is what SDLFlagsForStyle and Create test.
unsigned CVelmoraMobileWindow::StyleMask(unsigned style) {
  if (!(style & kStyleTitled)) return 0;
  return (style & kStyleResizable) ? 15 : 7;
}

uint32_t CVelmoraMobileWindow::SDLFlagsForStyle(unsigned style) {
  const unsigned mask = StyleMask(style);
  if (mask == 0) return SDL_WINDOW_BORDERLESS;
  return (mask & 8) ? SDL_WINDOW_RESIZABLE : 0;
}

// Returned by value from under the mutex, so that a caller tests and uses the same callback even
// when SetCallback runs in between.
CVelmoraMobileWindow::VCallback CVelmoraMobileWindow::Callback() {
  CAutoLock lock(m_mutex);
  return m_callback;
}

CVelmoraMobileWindow::VHook CVelmoraMobileWindow::Hook() {
  CAutoLock lock(m_mutex);
  return m_hook;
}

// Stores the title at once and leaves the SDL call to the main thread. ApplyTitle reads m_title
// when it runs, so after several quick changes from another thread the last title is the one
// shown. Without a window Create picks the title up.
int CVelmoraMobileWindow::SetMainTitle(IUString* title) {
  CAutoLock lock(m_mutex);
  m_title = title;
  if (!m_window) return kResultOK;
  if (CDesktopMainLoop::OnMainThread()) {
    ApplyTitle();
  } else if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) {
    // The posted call holds the window until it has run.
    Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> self(this);
    loop->Post([self] { static_cast<CVelmoraMobileWindow*>(self.get())->ApplyTitle(); });
  }
  return kResultOK;
}

void CVelmoraMobileWindow::ApplyTitle() {
  CAutoLock lock(m_mutex);
  // A posted call may run after Destroy, so the window is tested again here.
  if (m_window && m_title && !Gone()) SDL_SetWindowTitle(m_window, TitleText(m_title).c_str());
}

// Answers OK also when nothing is marked: before Create, or when no redraw is asked for.
int CVelmoraMobileWindow::UpdateRect(const SRect& rect, bool redraw) {
  if (m_contentView && redraw) MarkDirty(rect);
  return kResultOK;
}

void CVelmoraMobileWindow::UpdateAll() {
  if (m_contentView) MarkDirty(SRect{0, 0, m_clientWidth, m_clientHeight});
}

void CVelmoraMobileWindow::MarkDirty(const SRect& rect) {
  const SRect r = rect * SRect{0, 0, m_clientWidth, m_clientHeight};
  // Set before the early returns, so an empty rectangle or one already covered still brings a new
  // frame, only without more painting.
  m_needsComposite = true;
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // A rectangle inside one already waiting adds nothing.
  for (const SRect& d : m_dirty)
    if (d.left <= r.left && d.top <= r.top && r.right <= d.right && r.bottom <= d.bottom) return;
  // Smaller rectangles already waiting inside the new one stay in the list; only the new one is
  // tested.
  m_dirty.push_back(r);
}

// Rounds a side up to a multiple of 16: 1 gives 1 - 0 + 15 = 16, 16 gives 16 - 15 + 15 = 16, and
// 17 gives 17 - 0 + 15 = 32. Zero and negative sides give 0.
int CVelmoraMobileWindow::CanvasSide(int side) {
  if (side <= 0) return 0;
  return side - ((side + 15) % 16) + 15;
}

// Makes the canvas anew only when a rounded side changes: widening the client from 801 to 810
// keeps a canvas of width 816. m_canvasInits counts the successful calls alone.
void CVelmoraMobileWindow::UpdateCanvas(int w, int h) {
  if (!m_canvas) return;
  const int cw = CanvasSide(w), ch = CanvasSide(h);
  if (m_canvas->GetWidth() == cw && m_canvas->GetHeight() == ch) return;
  if (m_canvas->Init(cw, ch, 1, nullptr, 0) == 0) ++m_canvasInits;
}

std::vector<SRect> CVelmoraMobileWindow::PaintDirty() {
  std::vector<SRect> dirty;
  // The list is taken away before the owner paints, so a rectangle marked during Paint goes into
  // m_dirty for a later Compose instead of changing the vector this loop walks.
  dirty.swap(m_dirty);
  for (const SRect& r : dirty) {
    SRect painted{};
    Paint(m_canvas.get(), r, &painted);
  }
  return dirty;
}

// Goes on after a failed rectangle, so that the others still reach the texture, and returns the
// first error.
int CVelmoraMobileWindow::UploadPainted(const std::vector<SRect>& painted) {
  int error = 0;
  for (const SRect& r : painted) {
    const int e = m_canvasDrawer.Upload(m_canvas.get(), r);
    if (!error) error = e;
  }
  return error;
}

// True once another X client has destroyed the window, whether already noted here or so far known
// only to the watch. Without a window it is false.
bool CVelmoraMobileWindow::Gone() {
  return m_window && (m_destroyedElsewhere || velmora::desktop::X11WindowDestroyed(m_window));
}

int CVelmoraMobileWindow::SetParent(IVelmoraMobileWindow* parent) {
  CAutoLock lock(m_mutex);
  m_parent = parent;
  return kResultOK;
}

// Borders and flags follow the style only at the next Create. SetMain and UpdateOverlay read the
// new value from their next call on.
int CVelmoraMobileWindow::SetStyle(unsigned style) {
  CAutoLock lock(m_mutex);
  m_style = style;
  return kResultOK;
}

// Only a titled window becomes the main (active) one; a borderless one keeps the flag.
int CVelmoraMobileWindow::SetMain(bool main) {
  CAutoLock lock(m_mutex);
  m_main = main;
  // Raising is an SDL call, so from another thread only the flag changes.
  if (main && m_window && (m_style & kStyleTitled) && CDesktopMainLoop::OnMainThread() && !Gone())
    SDL_RaiseWindow(m_window);
  return kResultOK;
}

// Opacity of the client area has no window-system counterpart here; the flag is kept.
int CVelmoraMobileWindow::EnableAlpha(bool alpha) {
  CAutoLock lock(m_mutex);
  m_alpha = alpha;
  return kResultOK;
}

bool CVelmoraMobileWindow::IsAlpha() {
  CAutoLock lock(m_mutex);
  return m_alpha;
}

int CVelmoraMobileWindow::SetCallback(IVelmoraMobileWindowCallback* callback) {
  CAutoLock lock(m_mutex);
  m_callback = callback;
  return kResultOK;
}

int CVelmoraMobileWindow::SetHook(IVelmoraMobileWindowMacHook* hook) {
  CAutoLock lock(m_mutex);
  m_hook = hook;
  return kResultOK;
}

SDL_Window* CVelmoraMobileWindow::GetMainWindow() {
  CAutoLock lock(m_mutex);
  return m_window;
}

// Create reads this to show or hide the new window and to decide whether to raise it; a window
// already open is not touched.
int CVelmoraMobileWindow::Enable(bool enable) {
  CAutoLock lock(m_mutex);
  m_enabled = enable;
  return kResultOK;
}

// The window system draws (or not) its own shadow; the flag is kept.
int CVelmoraMobileWindow::SetShadow(int levels, int, int) {
  CAutoLock lock(m_mutex);
  m_shadow = levels > 0;
  return kResultOK;
}

bool CVelmoraMobileWindow::HasShadow() {
  CAutoLock lock(m_mutex);
  return m_shadow;
}

velmora::SFloatSize CVelmoraMobileWindow::GetMinimumSize() {
  CAutoLock lock(m_mutex);
  return m_minimumSize;
}

int CVelmoraMobileWindow::GetTitleBarHeight() {
  CAutoLock lock(m_mutex);
  return m_titleBarHeight;
}

int CVelmoraMobileWindow::SetPosition(const SRect& position) {
  SRect kept = position;
  // One side too short replaces the whole rectangle, place included: the window goes to 0, 0 as a
  // square of kSmallestSide.
  if (position.Width() < kSmallestSide || position.Height() < kSmallestSide)
    kept = SRect{0, 0, kSmallestSide, kSmallestSide};
  {
    CAutoLock lock(m_mutex);
    m_position = kept;
  }
  // The size change comes back as a window event, which runs PositionChanged.
  if (m_window && !Gone()) {
    SDL_SetWindowPosition(m_window, kept.left, kept.top);
    SDL_SetWindowSize(m_window, kept.Width(), kept.Height());
  }
  return kResultOK;
}

SRect CVelmoraMobileWindow::GetPosition() {
  // Once PositionChanged has run, m_position holds the client area counted from 0, 0, so an open
  // window's place on the screen is asked of SDL.
  if (!m_window) {
    CAutoLock lock(m_mutex);
    return m_position;
  }
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  SDL_GetWindowSize(m_window, &w, &h);
  return SRect{x, y, x + w, y + h};
}

// Fails when a window is already open, when called off the main thread or without a loop, and when
// video does not start. Members are set only after the window, the context and the drawer have all
// been made.
int CVelmoraMobileWindow::Create() {
  // Held to the end, while UpdateOverlay, Callback and PositionChanged below take it again on the
  // same thread: the mutex has to be recursive.
  CAutoLock lock(m_mutex);
  if (m_window) return kResultFailed;
  CDesktopMainLoop* loop = CDesktopMainLoop::Current();
  if (!loop || !loop->IsMainThread() || !loop->StartVideo()) return kResultFailed;

  // SDL reads the GL attributes when it creates the window and the context, so they are set first;
  // the reset clears what earlier code asked for.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  // An inverted rectangle counts as size 0. SDL still gets at least 1 x 1, while the client size
  // kept below stays 0.
  const int width = std::max(0, m_position.Width());
  const int height = std::max(0, m_position.Height());
  uint32_t flags = SDL_WINDOW_OPENGL | SDLFlagsForStyle(m_style) | (m_enabled ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  const std::string title = m_title ? TitleText(m_title) : std::string();
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), m_position.left, m_position.top, std::max(1, width), std::max(1, height), flags);
  if (!window) return kResultFailed;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  // m_window is not set yet, so Destroy would find nothing to close: each failure from here frees
  // the local handles itself.
  if (!context) {
    SDL_DestroyWindow(window);
    return kResultFailed;
  }
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(1);
  if (!m_drawer.Init()) {
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return kResultFailed;
  }
  // Feeds the answers Gone relies on; ForgetX11Window in Destroy is the counterpart.
  velmora::desktop::WatchX11Window(window);
  m_window = window;
  m_context = context;
  m_windowID = SDL_GetWindowID(window);
  m_destroyedElsewhere = false;

  int top = 0;
  // The border size can be unavailable or zero, as for a borderless window; kTitleBarHeight is
  // used then.
  if (SDL_GetWindowBordersSize(window, &top, nullptr, nullptr, nullptr) != 0 || top <= 0) top = kTitleBarHeight;
  m_titleBarHeight = top;
  // This height includes the title bar, while the minimum given to SDL below is for the client
  // area alone.
  m_minimumSize = {float(kMinimumWidth), float(m_titleBarHeight + kMinimumContentHeight)};
  if (StyleMask(m_style) & 8) SDL_SetWindowMinimumSize(window, kMinimumWidth, kMinimumContentHeight);

  // The requested size: when the window system chose another, its size event tells the
  // owner.
  m_clientWidth = width;
  m_clientHeight = height;
  m_contentView = TNativeRef<CNativeView>::Adopt(new CNativeView({{0, 0}, {float(width), float(height)}}));
  // The view points back at this window without owning it, so Destroy clears the host before it
  // lets the view go.
  m_contentView->setHost(this);
  UpdateCanvas(width, height);
  m_dirty.clear();
  MarkDirty(SRect{0, 0, width, height});

  if (m_enabled && m_main && (m_style & kStyleTitled)) SDL_RaiseWindow(window);
  // Joined only when the window, context and client size are set, because the loop's calls use
  // them.
  loop->AddClient(this);
  m_needsComposite = true;
  // The overlay outlives Destroy, so that the accelerator's viewports stay in it.
  if (!m_overlay) m_overlay = TNativeRef<CNativeOverlayView>::Adopt(new CNativeOverlayView());
  m_overlay->setHost(this);
  AddOverlay(window);
  // The owner learns its client size and the canvas to paint into, as after a resize: a
  // window the window system leaves at its requested size sends no size event. That
  // binds the accelerator too; without an owner it is bound here.
  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
  // The empty old rectangle tells that there was no size before. The reference above keeps the
  // window alive if the owner lets go of it inside the call.
  PositionChanged(nullptr, SRect{}, SRect{0, 0, width, height}, false);
  if (!Callback()) ReInitAccelerator();
  return kResultOK;
}

int CVelmoraMobileWindow::AddOverlay(SDL_Window* window) {
  if (!window || window != m_window) return kResultFailed;
  UpdateOverlay();
  return kResultOK;
}

// Works the overlay's rectangle out again from the client size, style, fullscreen state and strip.
// It has to run after a change to the size, the fullscreen state or the strip, as OnClientResized,
// SetFullscreen and SetOverlayStrip see to.
void CVelmoraMobileWindow::UpdateOverlay() {
  if (!m_overlay) return;
  bool titled, fullscreen;
  int strip;
  {
    CAutoLock lock(m_mutex);
    titled = (m_style & kStyleTitled) != 0;
    fullscreen = m_fullscreen;
    strip = m_overlayStrip;
  }
  m_overlay->setOverlayRect(CNativeOverlayView::OverlayRect(m_clientWidth, m_clientHeight, titled, fullscreen, strip));
  m_needsComposite = true;
}

void CVelmoraMobileWindow::SetOverlayStrip(int strip) {
  {
    CAutoLock lock(m_mutex);
    // A negative strip counts as none.
    m_overlayStrip = std::max(0, strip);
  }
  UpdateOverlay();
}

SRect CVelmoraMobileWindow::OverlayRect() { return m_overlay ? m_overlay->overlayRect() : SRect{}; }

void CVelmoraMobileWindow::SetAccelerator(IVelmoraMobileAccelerator* accelerator) {
  m_accelerator = accelerator;
  // Without a window the accelerator is only kept; Create binds it.
  if (m_window) ReInitAccelerator();
}

// Binds the accelerator to the overlay at the current m_position, making a default one when none
// was set. One without the HWOSD interface is kept but not bound.
void CVelmoraMobileWindow::ReInitAccelerator() {
  if (!m_accelerator) m_accelerator = VVelmoraMobileAccelerator(VelmoraCreate);
  if (!m_accelerator) return;
  auto hw = VVelmoraMobileAcceleratorHWOSD::Query(m_accelerator.Object());
  if (!hw) return;
  SRect position;
  {
    CAutoLock lock(m_mutex);
    position = m_position;
  }
  // An empty area first ends the former binding; Init below still runs with the empty rectangle.
  if (position.Width() < 1 || position.Height() < 1) hw->UnInit();
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) {
    char line[160];
    std::snprintf(line, sizeof line, "Accelerator rect {{%d, %d}, {%d, %d}}", position.left, position.top,
                  position.Width(), position.Height());
    log->AddLogString(UStrFromUtf8(line));
  }
  hw->Init(m_overlay.get(), position);
}

// Leaves the loop first, then ends a drag, detaches the views, and frees the GL objects, the
// context and the window in that order. The overlay and the accelerator are kept for a later
// Create. A second call finds no window and does nothing.
int CVelmoraMobileWindow::Destroy() {
  if (!m_window) return kResultOK;
  // Comes first, so that the loop does not hand events or a frame to a window half closed.
  if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->RemoveClient(this);
  // Ends the watch of a drag still under way; otherwise the next window would start with
  // m_watchingServer set and ignore SDL's motions.
  WatchServerMotion(false);
  m_isDragged = false;
  m_isResized = false;
  m_direction = 1;
  // The view may have been moved to another parent since; it is taken out only while it still sits
  // in this window.
  if (m_videoView && m_videoView->superview() == m_contentView.get()) m_videoView->removeFromSuperview();
  if (m_contentView) m_contentView->setHost(nullptr);
  m_contentView.reset();
  // A window another client destroyed gets no GL call and no wait for the server's word
  // about it: the context takes its objects along.
  const bool gone = Gone() || velmora::desktop::X11WindowDestroyedNow(m_window);
  if (!gone) SDL_GL_MakeCurrent(m_window, m_context);
  // GL objects can be deleted only while their context is current, so the drawers let go before
  // the context is unbound and deleted.
  m_drawer.Release(!gone);
  m_canvasDrawer.Release(!gone);
  m_layerDrawer.Release(!gone);
  if (m_overlay) m_overlay->setHost(nullptr);
  m_dirty.clear();
  SDL_GL_MakeCurrent(m_window, nullptr);
  SDL_GL_DeleteContext(m_context);
  velmora::desktop::ForgetX11Window(m_window);
  if (gone) velmora::desktop::EndX11WaitsFor(m_window);
  SDL_DestroyWindow(m_window);
  // GetMainWindow may be called from other threads, so the handles are cleared under the mutex.
  CAutoLock lock(m_mutex);
  m_window = nullptr;
  m_context = nullptr;
  m_windowID = 0;
  m_needsComposite = false;
  return kResultOK;
}

int CVelmoraMobileWindow::AddVideoView(CNativeView* view) {
  CAutoLock lock(m_mutex);
  if (m_contentView && view) m_contentView->addSubview(view);
  // A null view is not added above, but it does clear the kept one. Before Create a view is kept
  // without a parent.
  if (view != m_videoView.get()) m_videoView.reset(view);
  return kResultOK;
}

CNativeView* CVelmoraMobileWindow::GetVideoView() {
  CAutoLock lock(m_mutex);
  return m_videoView.get();
}

void CVelmoraMobileWindow::UpdateVideoView(const SRect& rect) {
  // An all-zero rectangle leaves the view's frame as it was.
  if (!m_videoView || AllZero(rect)) return;
  const int height = m_contentView ? static_cast<int>(m_contentView->frame().size.height) : 0;
  m_videoView->setFrame(velmora::SRectToInvertedFloatRect(rect, height));
}

int CVelmoraMobileWindow::OnAction(SPoint point, SInterAction action) {
  VCallback cb = Callback();
  if (!cb) return 0;
  int answer = cb->OnAction(point, action);
  cb->CheckUpdate();
  return answer;
}

// Raises each side of the proposal to the minimum on its own. The caller passes result filled with
// the proposal, starting at 0, 0, so right and bottom are width and height: with a minimum of 400
// x 300, a proposal of 350 x 500 becomes 400 x 500. The return value is the same either way;
// PointerDragged reads result.
int CVelmoraMobileWindow::PositionChanging(const SRect& proposed, SRect& result) {
  VCallback cb = Callback();
  if (!cb) return kResultFailed;
  const velmora::SFloatSize minimum = GetMinimumSize();
  if (minimum.height > float(proposed.Height())) result.bottom = static_cast<int32_t>(minimum.height);
  if (minimum.width > float(proposed.Width())) result.right = static_cast<int32_t>(minimum.width);
  cb->CheckUpdate();
  return kResultFailed;
}

int CVelmoraMobileWindow::PositionChanged(IVelmoraCanvas*, const SRect& oldRect, const SRect& newRect, bool) {
  VCallback cb = Callback();
  // Without an owner nothing below happens, which is why Create then binds the accelerator itself.
  if (!cb) return kResultFailed;
  bool fullscreen;
  {
    CAutoLock lock(m_mutex);
    m_position = newRect;
    fullscreen = m_fullscreen;
  }
  // Reads m_position, so it must follow the assignment above.
  ReInitAccelerator();
  int answer = cb->PositionChanged(m_canvas.get(), oldRect, newRect, fullscreen);
  // Only an owner that also has the extended interface places the video view.
  auto ex = Var<IVelmoraMobileWindowCallbackEx, CVIDTemplate<GID_IVelmoraMobileWindowCallbackEx>>::Query(cb.Object());
  if (ex) UpdateVideoView(ex->GetVideoWindowPosition());
  // The owner hears of the new size before the canvas changes. Marking the whole area afterwards
  // makes it paint everything into the canvas of the new size.
  UpdateCanvas(newRect.Width(), newRect.Height());
  MarkDirty(newRect);
  cb->CheckUpdate();
  return answer;
}

// Paints into m_canvas, whatever canvas the caller passes.
int CVelmoraMobileWindow::Paint(IVelmoraCanvas*, SRect rect, SRect* result) {
  VCallback cb = Callback();
  if (!cb) return 0;
  return cb->Paint(m_canvas.get(), rect, result);
}

int CVelmoraMobileWindow::Minimize(bool minimize) {
  VCallback cb = Callback();
  return cb ? cb->Minimize(minimize) : 0;
}

// Passes a key to the hook as a key-table code, with the modifiers brought up to date first.
// Ctrl+Return arrives as 59 down, 36 down, then 36 up and 59 up as the keys are let go; Ctrl
// pressed alone sends nothing.
void CVelmoraMobileWindow::HandleKey(const SDL_KeyboardEvent& key) {
  // A filter that answers true takes the event entirely: the hook does not see it and
  // m_modifiersDown stays as it was.
  if (m_keyFilter && m_keyFilter(key)) return;
  VHook hook = Hook();
  if (!hook) return;
  const SDL_Scancode sc = key.keysym.scancode;
  if (IsModifierKey(sc)) {
    // A modifier reaches the hook only with a key it modifies; its release then ends the
    // combination.
    if (key.type == SDL_KEYUP) SyncModifiers(hook, key.keysym.mod);
    return;
  }
  uint32_t code = 0;
  if (!AcceleratorKeyCodeFromScancode(int(sc), &code)) {
    LogUnmappedKeyOnce(sc);
    return;
  }
  const bool down = key.type == SDL_KEYDOWN;
  // The modifiers held with the key, as SDL knows them now: a release missed while the
  // window had no focus is not held against the next key.
  SyncModifiers(hook, key.keysym.mod);
  hook->OnKeyAction(down, int(code));
  // Super+Return is a whole key stroke on its press.
  if (down && code == kReturnKeyCode && (key.keysym.mod & KMOD_GUI)) hook->OnKeyAction(false, int(code));
}

// Sends only the differences between the modifiers held and those the hook was told of. With none
// told, Ctrl held sends 59 down and makes m_modifiersDown 1; Alt added sends 58 down and makes it
// 3; with nothing held, both are sent up.
void CVelmoraMobileWindow::SyncModifiers(IVelmoraMobileWindowMacHook* hook, uint16_t held) {
  for (size_t i = 0; i < std::size(kModifiers); ++i) {
    const bool down = (held & kModifiers[i].mask) != 0;
    const uint32_t bit = 1u << i;
    if (down == ((m_modifiersDown & bit) != 0)) continue;
    // Stored before the hook is called, so a nested call from the hook does not report the same
    // change twice.
    m_modifiersDown = down ? (m_modifiersDown | bit) : (m_modifiersDown & ~bit);
    hook->OnKeyAction(down, int(kModifiers[i].code));
  }
}

// The bottom edge of the window's display in SDL's coordinates, not just its height: a display
// starting at y 200 and 1080 high gives 1280. It is 0 when the display cannot be told.
int CVelmoraMobileWindow::ScreenHeight() {
  SDL_Rect bounds{};
  const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : -1;
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.h > 0) return bounds.y + bounds.h;
  return 0;
}

// The frame in bottom-up coordinates, the form MoveFrame and ResizeFrame work in; PointerDragged
// turns their outcome back for SDL.
velmora::desktop::SFrame CVelmoraMobileWindow::ScreenFrame() {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  SDL_GetWindowSize(m_window, &w, &h);
  return velmora::desktop::ToBottomUp({x, y, w, h}, ScreenHeight());
}

velmora::desktop::SPosition CVelmoraMobileWindow::ScreenPointer(int windowX, int windowY) {
  int x = 0, y = 0;
  // The server's own pointer position where there is one: the window may have moved
  // since the event.
  if (!velmora::desktop::QueryX11Pointer(m_window, &x, &y)) {
    // Without the server's answer the event's point is added to the window's place: 20, 30 in a
    // window at 100, 50 is 120, 80 on the screen.
    SDL_GetWindowPosition(m_window, &x, &y);
    x += windowX;
    y += windowY;
  }
  return velmora::desktop::PositionToBottomUp({x, y}, ScreenHeight());
}

// Pointer and frame are taken as a pair, since a drag step is worked out from both; renewing just
// one would make the window jump.
void CVelmoraMobileWindow::TakeReference(int windowX, int windowY) {
  m_oldCursor = ScreenPointer(windowX, windowY);
  m_oldFrame = ScreenFrame();
}

void CVelmoraMobileWindow::TakePressReference(int windowX, int windowY) {
  // The window stands still until the press is handled, so the press's own point on it
  // is where the drag starts, however late the press is read: the server's pointer may
  // be far along the drag by then.
  int x = 0, y = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  m_oldCursor = velmora::desktop::PositionToBottomUp({x + windowX, y + windowY}, ScreenHeight());
  m_oldFrame = ScreenFrame();
}

// A left press decides what the drag is, by the owner's cursor code for that point: the caption
// moves the window, an edge resizes it, and the rest goes to the owner as plain actions. Motions
// follow that decision until the release clears it. Other buttons are ignored.
void CVelmoraMobileWindow::HandlePointer(const SDL_Event& event) {
  VCallback cb = Callback();
  if (!cb) return;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: {
      if (event.button.button != SDL_BUTTON_LEFT) return;
      const SPoint p{event.button.x, event.button.y};
      TakePressReference(event.button.x, event.button.y);
      // 1 stands for no resize; PointerDragged and the motion case compare with it.
      m_direction = 1;
      const int code = cb->OnAction(p, SInterAction(6, 0));
      if (code != velmora::desktop::kCursorArrow) {
        if (code == velmora::desktop::kCursorCaption) {
          m_isDragged = true;
        } else {
          // The owner may answer with a code that is no edge. It is kept all the same, but only a
          // real resize code starts the watch below.
          m_direction = cb->OnAction(p, SInterAction(6, 0));
          m_isResized = true;
        }
      }
      if (m_isDragged || velmora::desktop::IsResizeCode(m_direction)) WatchServerMotion(true);
      cb->OnAction(p, SInterAction(3, 1));
      cb->CheckUpdate();
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      if (event.button.button != SDL_BUTTON_LEFT) return;
      const SPoint p{event.button.x, event.button.y};
      // Motions read before the server's were watched are lost to a drag that started
      // late: the drag ends where the pointer is.
      int x = 0, y = 0;
      if ((m_isDragged || m_isResized) && velmora::desktop::QueryX11Pointer(m_window, &x, &y))
        PointerDragged(p, velmora::desktop::PositionToBottomUp({x, y}, ScreenHeight()));
      // Cleared before the owner hears of the release, so that whatever it does in the callback
      // finds no drag running.
      m_isDragged = false;
      m_isResized = false;
      m_direction = 1;
      WatchServerMotion(false);
      TakeReference(event.button.x, event.button.y);
      cb->OnAction(p, SInterAction(4, 1));
      cb->OnAction(p, SInterAction(2, 0));
      cb->CheckUpdate();
      break;
    }
    case SDL_MOUSEMOTION: {
      // Brings back the cursor that UpdateCursor hid.
      if (m_cursorHidden) {
        SDL_ShowCursor(SDL_ENABLE);
        m_cursorHidden = false;
      }
      const SPoint p{event.motion.x, event.motion.y};
      if (m_watchingServer) {
        // The server's own motion events carry this drag.
        return;
      } else if (event.motion.state & SDL_BUTTON_LMASK) {
        // Only a move or a resize of the frame needs the pointer's place on the screen (a
        // round trip to the X server); a drag inside the client area does not ask for it.
        const bool framing = m_isDragged || m_direction != 1;
        // The empty position is not read: PointerDragged uses its second argument only under the
        // same two conditions as framing.
        PointerDragged(p, framing ? ScreenPointer(event.motion.x, event.motion.y) : velmora::desktop::SPosition{});
      } else {
        cb->OnAction(p, SInterAction(1, m_isDragged ? 1 : 0));
      }
      cb->CheckUpdate();
      break;
    }
    default:
      break;
  }
}

// Starts only where the server answers a pointer query; elsewhere m_watchingServer stays false and
// SDL's motion events carry the drag. Stopping needs no such answer, and repeating a state does
// nothing, so Destroy and the release can always ask for a stop.
void CVelmoraMobileWindow::WatchServerMotion(bool watch) {
  int x = 0, y = 0;
  if (watch && !velmora::desktop::QueryX11Pointer(m_window, &x, &y)) return;
  if (watch == m_watchingServer) return;
  m_watchingServer = watch;
  velmora::desktop::WatchX11Motion(watch);
}

// Works out the next frame from the reference pair and the pointer's present place, lets
// PositionChanging correct the size, and asks SDL only for what differs. The owner gets the drag
// action whether or not the frame changed.
void CVelmoraMobileWindow::PointerDragged(SPoint point, velmora::desktop::SPosition m) {
  velmora::desktop::SFrame next;
  bool moving = false;
  if (m_isDragged) {
    next = velmora::desktop::MoveFrame(m_oldFrame, m, m_oldCursor);
    moving = true;
  } else if (m_direction != 1) {
    next = velmora::desktop::ResizeFrame(m_oldFrame, m, m_oldCursor, m_direction);
    moving = true;
  }
  if (moving) {
    // The owner and the minimum size decide the size of each step.
    const SRect proposal{0, 0, next.width, next.height};
    SRect result = proposal;
    PositionChanging(proposal, result);
    next.width = result.Width();
    next.height = result.Height();
    // Turned back only after the size is settled, because the top edge of a bottom-up frame
    // depends on its height.
    const velmora::desktop::SFrame topDown = velmora::desktop::ToTopDown(next, ScreenHeight());
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &w, &h);
    // A press on a plain area of the client (any code other than the caption and the
    // eight edges) keeps the frame: the window system is not asked on each move then.
    if (x != topDown.x || y != topDown.y) SDL_SetWindowPosition(m_window, topDown.x, topDown.y);
    if (w != next.width || h != next.height) SDL_SetWindowSize(m_window, next.width, next.height);
    // A move follows the pointer step by step; a resize is computed from the press.
    if (!m_isResized) {
      m_oldCursor = m;
      m_oldFrame = next;
    }
  }
  // Fetched anew, since the owner was called in PositionChanging and may have been replaced there.
  if (VCallback cb = Callback()) cb->OnAction(point, SInterAction(1, 1));
}

// Asks the owner about the middle of the client area, not the pointer's place: 801 x 601 asks at
// 400, 300. Answer 1 hides the cursor until the next motion that HandlePointer sees.
int CVelmoraMobileWindow::UpdateCursor() {
  VCallback cb = Callback();
  if (!cb || !m_window) return kResultOK;
  int w = 0, h = 0;
  SDL_GetWindowSize(m_window, &w, &h);
  const int answer = cb->OnAction(SPoint{int(w * 0.5), int(h * 0.5)}, SInterAction(6, 0));
  m_cursorHidden = answer == 1;
  SDL_ShowCursor(m_cursorHidden ? SDL_DISABLE : SDL_ENABLE);
  return kResultOK;
}

int CVelmoraMobileWindow::SetFullscreen(bool fullscreen) {
  {
    CAutoLock lock(m_mutex);
    // Asking for the state already set must not go on: a second true would save the fullscreen
    // frame over the windowed one.
    if (fullscreen == m_fullscreen) return kResultOK;
    m_fullscreen = fullscreen;
  }
  if (!m_window || Gone()) return kResultOK;
  if (fullscreen) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &w, &h);
    m_windowedFrame = SRect{x, y, x + w, y + h};
    // This mode takes the desktop's resolution instead of switching the display to another.
    SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(m_window, 0);
    // The saved frame is empty when fullscreen was asked for before there was a window; the size
    // is then left to the window system.
    if (m_windowedFrame.Width() > 0 && m_windowedFrame.Height() > 0) {
      SDL_SetWindowPosition(m_window, m_windowedFrame.left, m_windowedFrame.top);
      SDL_SetWindowSize(m_window, m_windowedFrame.Width(), m_windowedFrame.Height());
    }
    m_cursorHidden = false;
    SDL_ShowCursor(SDL_ENABLE);
  }
  // The overlay depends on the fullscreen flag itself, so it is brought up to date now. If the
  // client size changes too, its event runs this and the accelerator's binding again.
  AddOverlay(m_window);
  ReInitAccelerator();
  m_needsComposite = true;
  return kResultOK;
}

// Takes only what belongs to this window, by window id, or by X window for the server's motions.
// Size events lead to the owner, minimize and restore to the hook, and exposure just to a new
// frame.
void CVelmoraMobileWindow::HandleSDLEvent(const SDL_Event& event) {
  if (!m_window) return;
  if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) && event.button.windowID == m_windowID) {
    // The owner may close and release the window inside its callback; this reference keeps the
    // object until the handler returns.
    Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
    HandlePointer(event);
    return;
  }
  if (event.type == SDL_MOUSEMOTION && event.motion.windowID == m_windowID) {
    Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
    HandlePointer(event);
    return;
  }
  int windowX = 0, windowY = 0, rootX = 0, rootY = 0;
  // The server's event carries the point in the window, for the owner, and the point on the
  // screen, for the frame, so no further query is needed.
  if (m_watchingServer && velmora::desktop::X11MotionOf(event, m_window, &windowX, &windowY, &rootX, &rootY)) {
    Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
    PointerDragged(SPoint{windowX, windowY}, velmora::desktop::PositionToBottomUp({rootX, rootY}, ScreenHeight()));
    if (VCallback cb = Callback()) cb->CheckUpdate();
    return;
  }
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    if (event.key.windowID == m_windowID) {
      Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
      HandleKey(event.key);
    }
    return;
  }
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != m_windowID) return;
  switch (event.window.event) {
    // SDL sends this event for size changes made by the program as well as by the user, and
    // SetPosition counts on it.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      OnClientResized(event.window.data1, event.window.data2);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!m_minimized) {
        m_minimized = true;
        if (VHook hook = Hook()) hook->WindowDidMiniaturize();
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      m_needsComposite = true;
      // SDL also reports a restore when a window leaves the maximized state. The flag lets the
      // hook hear of it only after a minimize.
      if (m_minimized) {
        m_minimized = false;
        if (VHook hook = Hook()) hook->WindowWillDeminiaturize();
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    // The canvas still has its pixels, so a new frame is enough and the owner need not paint.
    case SDL_WINDOWEVENT_SHOWN:
      m_needsComposite = true;
      break;
    default:
      break;
  }
}

void CVelmoraMobileWindow::OnClientResized(int width, int height) {
  // A size event that repeats the known size ends here, such as one confirming the size Create has
  // already reported.
  if (width == m_clientWidth && height == m_clientHeight) return;
  const SRect oldRect{0, 0, m_clientWidth, m_clientHeight};
  const SRect newRect{0, 0, width, height};
  // The client size is set before PositionChanged, because MarkDirty there cuts to it; with the
  // old size a grown window would stay partly unpainted.
  m_clientWidth = width;
  m_clientHeight = height;
  if (m_contentView) m_contentView->setFrame({{0, 0}, {float(width), float(height)}});
  UpdateOverlay();
  m_needsComposite = true;
  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> keep(this);
  PositionChanged(nullptr, oldRect, newRect, false);
}

// Runs once the waiting events are handled, so however many of them asked for a frame, one is
// composed.
void CVelmoraMobileWindow::AfterEvents() {
  if (!m_window) return;
  NoteDestroyedElsewhere();
  if (m_needsComposite && !m_destroyedElsewhere) Compose(true);
}

void CVelmoraMobileWindow::NoteDestroyedElsewhere() {
  if (m_destroyedElsewhere || !velmora::desktop::X11WindowDestroyed(m_window)) return;
  // Set first, so the report below is made once for a window; Create clears it for the next one.
  m_destroyedElsewhere = true;
  m_needsComposite = false;
  bool main;
  {
    CAutoLock lock(m_mutex);
    main = m_main;
  }
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled())
    log->AddLogString(UStrFromUtf8(main ? "Window: destroyed by another program; the program ends as at a close"
                                        : "Window: destroyed by another program; it is closed"));
  // What the window system's close button would have brought: a close request for the
  // window, and for the main window the program's end (its owner saves and stops).
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = m_windowID;
  // Queued rather than acted on here, as the caller may be in the middle of Compose and still
  // using the window.
  SDL_PushEvent(&close);
  if (main)
    if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->Quit();
}

// Draws one frame and answers false when the window turns out to be gone. CaptureFrame passes
// present as false to read the frame before it is shown. The first error is kept, but drawing goes
// on after it.
bool CVelmoraMobileWindow::Compose(bool present) {
  // The owner paints first, without GL; then the server is asked whether the window is
  // still there, just before GL draws into it: the GL driver takes the size of a window
  // that is gone from an answer it never got, and draws past what it then allocates.
  const std::vector<SRect> painted = PaintDirty();
  if (velmora::desktop::X11WindowDestroyedNow(m_window)) {
    NoteDestroyedElsewhere();
    return false;
  }
  SDL_GL_MakeCurrent(m_window, m_context);
  int w = 0, h = 0;
  // The viewport is in drawable pixels, which on a scaled display can differ from the client size
  // the drawers also get.
  SDL_GL_GetDrawableSize(m_window, &w, &h);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, w, h);
  int error = UploadPainted(painted);
  // Set again so that the drawing below does not depend on the viewport Upload leaves behind.
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!error) error = static_cast<int>(glGetError());
  // The skin canvas, then the video views bottom to top.
  if (int e = m_canvasDrawer.Draw(m_clientWidth, m_clientHeight); e && !error) error = e;
  if (m_contentView) {
    std::vector<CNativeView*> views = m_contentView->subviews();
    for (CNativeView* v : views) {
      // Subviews of other kinds are not drawn.
      if (auto* video = dynamic_cast<CNativeVideoView*>(v)) {
        int e = video->drawPicture([this](const SVideoPicture& p) { return m_drawer.Draw(p); });
        if (!error) error = e;
      }
    }
  }
  // The on-screen display over everything.
  if (m_overlay) {
    const int e = m_layerDrawer.Draw(*m_overlay.get(), m_clientWidth, m_clientHeight, w, h);
    if (!error) error = e;
  }
  // Holds the first error over several frames until TakeGLError fetches it.
  if (error && !m_glError) m_glError = error;
  if (present) SDL_GL_SwapWindow(m_window);
  // A frame drawn only for capture has not reached the screen, so the next AfterEvents still
  // composes one.
  m_needsComposite = !present;
  return true;
}

// Composes without a swap and reads the back buffer, whose content is undefined after a swap. Rows
// are returned from the top, 4 bytes a pixel; the three out pointers must not be null.
int CVelmoraMobileWindow::CaptureFrame(std::vector<uint8_t>* rgba, int* width, int* height) {
  if (!m_window || Gone() || !Compose(false)) return kResultFailed;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(m_window, &w, &h);
  std::vector<uint8_t> rows(size_t(w) * size_t(h) * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  int error = static_cast<int>(glGetError());
  rgba->resize(rows.size());
  // GL gives the bottom row first, so the rows are turned over: with h 3, row 0 of the result is
  // row 2 of what was read.
  const size_t rowBytes = size_t(w) * 4;
  for (int r = 0; r < h; ++r)
    std::copy_n(rows.data() + size_t(h - 1 - r) * rowBytes, rowBytes, rgba->data() + size_t(r) * rowBytes);
  *width = w;
  *height = h;
  // An error of the read comes first; the one kept from composing then stays stored for the next
  // TakeGLError.
  return error ? error : TakeGLError();
}

// Fetching clears the stored error, so it is reported once.
int CVelmoraMobileWindow::TakeGLError() {
  int e = m_glError;
  m_glError = 0;
  return e;
}
