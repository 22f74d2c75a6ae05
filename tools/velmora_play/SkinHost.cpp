/*
 * Hosts a skin as the user interface of a player window and keeps skin and playback in step. Load
 * clones the skin's root and, if present, its on-screen display, joins both to one property bank
 * and gives the player its window callbacks and OSD filter. Input arrives on two paths, window
 * callbacks and property notices, and both end in SState's commands; Follow carries playback back
 * to the skin as properties. Tick must run repeatedly after Load, since animation, OSD layout and
 * position updates happen there. The player's times are divided by 10000 to get milliseconds.
 */
#include "tools/velmora_play/SkinHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Media/Sources/SourceText.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphUpdateDriver.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileSkinTranslator, CVIDTemplate<GID_IVelmoraMobileSkinTranslator>> VTranslator;
typedef Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> VCanvas;

constexpr int kBrowserRows = 8;
constexpr int kSeekRange = 1000;  // the panel slider's positions
// The least time between two of Tick's position updates, so at most about four a second.
constexpr long long kSeekFollowMs = 250;
// Tick runs the OSD's UpdateRects again after this long even when no event asked for it, which is
// what keeps fades and slides moving.
constexpr long long kOSDUpdateMs = 20;
constexpr int kKeySeekMs = 10000;  // Left and Right
constexpr int kVolumeStep = 10;    // Up and Down
// Keys the window passes by their code (the platform table's) with no command of their own.
constexpr int kKeyF = 3, kKeyM = 46;

// Accelerator command ids the host answers.
enum : uint32_t {
  kCmdOSDInfo = 138,
  kCmdEscape = 146,
  kCmdLeft = 147,
  kCmdRight = 148,
  kCmdUp = 149,
  kCmdDown = 150,
  kCmdFire = 151,
  kCmdEnter = 775,
};

// The steady clock keeps Tick's deadlines valid when the system time is changed; only differences
// between two readings mean anything.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A null string gives an empty one, so results of getters can be passed straight in.
std::string Utf8(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string();
}

// A null name matches nothing, so the result of a failed query can be compared without a check of
// its own.
bool Is(IUString* name, std::u16string_view text) {
  return name && std::u16string_view(name->GetText(), size_t(name->GetLength())) == text;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string TimeText(int64_t ms) {
  // Negative times count as zero and part seconds are cut off: 59999 ms gives "0:59", and 3725900
  // ms gives s = 3725 and so "1:02:05".
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                  (long long)(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
  return text;
}

std::string RectText(const SRect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

// The table ends at the row with an empty name. The first row with the code wins, and an id
// without a row reads as "?".
const char* CommandName(uint32_t id) {
  for (const SAcceleratorsMap* row = CAcceleratorsManager::kCommands; row->name[0] != 0; ++row)
    if (row->code == id) return row->name;
  return "?";
}

VVelmoraObject Int(int value) {
  VVelmoraInt v(VelmoraCreate);
  if (v) v->SetValue(value);
  return VVelmoraObject(v.Object());
}

VVelmoraObject Text(const std::string& text) { return VVelmoraObject(UStrFromUtf8(text.c_str()).Object()); }

// The names the player root's controls post and the host answers.
constexpr const char16_t* kPlayerNotices[] = {u"button_play.click", u"button_pause.click", u"button_fullscreen.click",
                                              u"progress_bar.deferredPosition", u"volume.position",
                                              u"volume-mute.state"};

}  // namespace

// Declared ahead because SState holds references to both while their inline methods use SState's
// members.
class CHostWindow;
class CHostRoot;

// The OSD host's events, from the media thread: a change of its visible rectangle (an
// update-renderer event) asks the main thread to lay the OSD out again, without which it
// holds every picture back.
class CHostEvents
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (!e || e->GetEventID() != GID_IVelmoraMediaEvent_UpdateRenderer) return -1;
    // The flag is set before the post, so a Tick that follows the posted task finds it. The task
    // itself is empty: the layout is done by Tick on the main thread, not here.
    relayout = true;
    if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->Post([] {});
    return 0;
  }
  // Written on the media thread and taken by Tick with an exchange, so several events between two
  // ticks lead to one update.
  std::atomic<bool> relayout{false};
};

// Everything that lives from a Load to its Close. CHostWindow and CHostRoot keep raw pointers to
// it and may be referenced elsewhere for longer, so Close detaches both before this is freed.
struct CSkinHost::SState {
  CSkinHost* owner = nullptr;
  VVelmoraMobileGlyphServices hub{VelmoraCreate};
  Var<CVelmoraMobilePropertyManager> bank{VelmoraNew<CVelmoraMobilePropertyManager>()};
  Var<CMobileGlyphUpdateDriver> driver{VelmoraNew<CMobileGlyphUpdateDriver>()};
  Var<CAcceleratorsManager> accelerators{VelmoraNew<CAcceleratorsManager>()};
  VVelmoraMobileSkin skin;
  VVelmoraMobileStyle root;
  VTranslator translator;
  VVelmoraMobileStyle osdStyle;
  Var<CMobileOSDFilter> osd;
  Var<CHostEvents> osdEvents{VelmoraNew<CHostEvents>()};
  VVelmoraMobileBrowser browser;
  Var<CHostWindow> window;
  Var<CHostRoot> glyphs;
  SSize client;
  // In client coordinates; it is the whole client area when the skin has no "video" glyph with a
  // real size.
  SRect video;
  // Set while the OSD owns a press: until the release, moves and the release go to it even when
  // the pointer has left the video.
  bool pointerToOSD = false;
  // Where the last pointer action was, hit probes aside; OnAction compares it with the new place
  // to notice the pointer leaving the video.
  bool pointerInVideo = false;
  bool quit = false;
  // Layout only asks for the picture; the next Tick paints it after the driver's cycle has run.
  bool dumpPending = false;
  bool seekPlaced = false;
  bool cursorSet = false;
  // The player root (a "progress_bar" in the root): its controls are answered and kept
  // up to date.
  bool controls = false;
  bool fullscreen = false;
  bool muted = false;
  int volume = 100;
  // What Follow last wrote to the bank, so that it writes changes only. SeekTo clears the position
  // to force a new write.
  std::string shownPosition, shownState;
  int64_t shownDuration = -1;
  // The last answer of IsAnyPanelActive, where 0 means a panel is on screen. The -1 stands for not
  // asked yet and keeps the first answer from being reported as a panel that went away.
  int panelActive = -1;
  int panelPictures = 0;
  uint64_t panelKey = 0;  // what the last written panel picture showed, and where
  // Both deadlines are NowMs times; starting from 0 makes them due on the first Tick.
  long long nextSeekFollow = 0;
  long long nextOSDUpdate = 0;
  std::string repaintFolder;
  bool reportLayout = false;

  // Lines are dropped when the player has no report function. The owner is set right after
  // construction, so that Load can report its own failures.
  void Say(const std::string& line) {
    if (owner && owner->Player().report) owner->Player().report(line);
  }
  void Layout(int width, int height);
  void Place(const char16_t* name);
  void DumpRepaint();
  void DumpPanel();
  void ShowPanel(const char* by);
  // The player root's commands.
  void TogglePause();
  void ToggleFullscreen();
  // Here and in SetVolume, tellSkin is false when the skin's own control made the change and
  // already shows it, and true when a key did and the bank must be told.
  void SetMuted(bool on, bool tellSkin);
  void SetVolume(int percent, bool tellSkin);
  void SeekTo(int64_t ms);
  // The player root's properties: the position, its text and the play state.
  void Follow();
  int OnAction(SPoint point, SInterAction action);
  void OnKey(bool down, int code);
  int Paint(IVelmoraCanvas* canvas, const SRect& rect);
};

// The window's owner: painting, size changes, the video rectangle, pointer and keys.
class CHostWindow
    : public CImplements3<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                          IVelmoraMobileWindowCallbackEx, CVIDTemplate<GID_IVelmoraMobileWindowCallbackEx>,
                          IVelmoraMobileWindowMacHook, CVIDTemplate<GID_IVelmoraMobileWindowMacHook>,
                          CVelmoraObject> {
 public:
  explicit CHostWindow(CSkinHost::SState* s) : m_s(s) {}
  // After this the window may still call in: input and painting do nothing and the video rectangle
  // is empty.
  void Detach() { m_s = nullptr; }

  int OnAction(SPoint point, SInterAction action) override { return m_s ? m_s->OnAction(point, action) : 0; }
  int PositionChanging(const SRect&, SRect&) override { return 0; }
  // Only the size matters, since the root is laid out from the client's own corner.
  int PositionChanged(IVelmoraCanvas*, const SRect&, const SRect& newRect, bool) override {
    if (m_s) m_s->Layout(newRect.right - newRect.left, newRect.bottom - newRect.top);
    return 0;
  }
  int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) override {
    if (result) *result = rect;
    return m_s ? m_s->Paint(canvas, rect) : 0;
  }
  int CheckUpdate() override { return 0; }
  int Minimize(bool) override { return 0; }
  SRect GetVideoWindowPosition() override { return m_s ? m_s->video : SRect{}; }
  int OnKeyAction(bool down, int code) override {
    if (m_s) m_s->OnKey(down, code);
    return 0;
  }
  int WindowDidMiniaturize() override { return 0; }
  int WindowWillDeminiaturize() override { return 0; }
  int WindowMaximize() override { return 0; }

 private:
  CSkinHost::SState* m_s;
};

// The window object above the root: damage goes to the window, properties to the bank;
// it listens to the skin's notices the host answers and is the browser's callback.
class CHostRoot
    : public CImplements3<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                          IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                          IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>,
                          CSimpleVelmoraObject> {
 public:
  // The bank is referenced separately from the state, so the property calls below need no check
  // and still work after Detach.
  explicit CHostRoot(CSkinHost::SState* s) : m_s(s), m_bank(s->bank) {}
  void Detach() { m_s = nullptr; }

  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override {
    IVelmoraMobileWindow* window = m_s ? m_s->owner->Player().Window() : nullptr;
    if (!window) return 0;
    // The given area comes first, then the child's bounds, then the whole client area. Before the
    // first Layout the client size is zero, and the test below drops the request.
    const SRect r = area ? *area : (child ? child->GetBound() : SRect{0, 0, m_s->client.width, m_s->client.height});
    if (r.right > r.left && r.bottom > r.top) window->UpdateRect(r, true);
    return 0;
  }
  int InvalidateNoPaint(IVelmoraMobileGlyph*, const SRect&) override { return 0; }
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph*) override { return 0; }
  // Pixels are repainted rather than moved.
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return -1; }

  int ListenProperty(IVelmoraMobilePropertyListener* l, IUString* name) override { return m_bank->ListenProperty(l, name); }
  int UnlistenProperty(IVelmoraMobilePropertyListener* l, IUString* name) override {
    return m_bank->UnlistenProperty(l, name);
  }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* l, IUString* name) override {
    return m_bank->GetProperty(l, name);
  }
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    return m_bank->SetProperty(l, name, v);
  }
  int PostProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    return m_bank->PostProperty(l, name, v);
  }

  // The skin's notices: the "osd" button, and the panel slider's committed position.
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    if (!m_s) return 0;
    if (Is(name, u"osd.click")) {
      m_s->ShowPanel("the osd button");
    } else if (Is(name, u"button_play.click") || Is(name, u"button_pause.click")) {
      m_s->TogglePause();
    } else if (Is(name, u"button_fullscreen.click")) {
      m_s->ToggleFullscreen();
    } else if (Is(name, u"progress_bar.deferredPosition")) {
      if (VVelmoraInt p = VVelmoraInt::Query(value)) m_s->SeekTo(p->GetValue());
    } else if (Is(name, u"volume.position")) {
      if (VVelmoraInt p = VVelmoraInt::Query(value)) m_s->SetVolume(p->GetValue(), false);
    } else if (Is(name, u"volume-mute.state")) {
      // A value that is not a string compares as unequal and so counts as sound on.
      m_s->SetMuted(Is(VUString::Query(value).get(), u"volume-mute-on"), false);
    } else if (Is(name, u"seek.deferredPosition")) {
      VVelmoraInt p = VVelmoraInt::Query(value);
      const int64_t duration = m_s->owner->Player().Duration();
      if (p && duration > 0) {
        // Multiplied before dividing to keep precision: position 250 of 1000 in a two minute file
        // of 1200000000 units gives 300000000, reported as 30000 ms. Slider values outside the
        // range are clamped first.
        const int64_t to = duration * std::clamp<int64_t>(p->GetValue(), 0, kSeekRange) / kSeekRange;
        m_s->Say("seek: to " + std::to_string(to / 10000) + " ms");
        // Goes to the player directly, as the slider works in the player's units; SeekTo takes
        // milliseconds and refreshes the player root's controls.
        m_s->owner->Player().Seek(to);
      }
    }
    return 0;
  }

  int MobileBrowserItemSelected(IVelmoraMobileBrowser*, int index, IVelmoraMobileBrowserItem*,
                                EBrowserSelectedAction action) override {
    if (m_s) m_s->Say("browser: row " + std::to_string(index) + " chosen (action " + std::to_string(int(action)) + ")");
    return 0;
  }
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override { return 0; }

 private:
  CSkinHost::SState* m_s;
  Var<CVelmoraMobilePropertyManager> m_bank;
};

void CSkinHost::SState::Layout(int width, int height) {
  // An empty size leaves the last good layout in place.
  if (!root || width <= 0 || height <= 0) return;
  client = SSize{width, height};
  // The root is placed first because the position of the "video" glyph, read next, comes out of
  // this layout.
  root->SetPosition(SRect{0, 0, width, height}, false);
  SRect at;
  if (VVelmoraMobileGlyph v = root->FindGlyph(UStr(u"video"), true)) at = v->GetPosition();
  // A skin without a usable video glyph gets its video over the whole client area.
  if (at.right <= at.left || at.bottom <= at.top) at = SRect{0, 0, width, height};
  video = at;
  owner->Player().PlaceVideo(video);
  if (IVelmoraMobileWindow* w = owner->Player().Window()) {
    // Only a window that offers the Mac interface has a separate video view to move; on others the
    // query gives nothing.
    if (auto mac = Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>>::Query(w))
      mac->UpdateVideoView(video);
    w->UpdateRect(SRect{0, 0, width, height}, true);
  }
  // The OSD host holds pictures back from a change of its rectangle until it is laid out.
  if (osd) osd->UpdateRects();
  hub->Call(kGlyphServiceScreenChange);
  if (reportLayout) {
    Say("layout: client " + std::to_string(width) + " " + std::to_string(height) + " video " + RectText(video));
    for (const char16_t* name : {u"toggle", u"osd", u"look", u"mainBrowser", u"progress_bar", u"volume",
                                 u"button_fullscreen", u"movie_name"})
      Place(name);
  }
  seekPlaced = false;  // told again once the panel is laid out at the new size
  dumpPending = !repaintFolder.empty();
}

// A name the skin lacks prints nothing, so one list of names serves both kinds of root.
void CSkinHost::SState::Place(const char16_t* name) {
  if (VVelmoraMobileGlyph g = root ? root->FindGlyph(UStr(name), true) : VVelmoraMobileGlyph())
    Say("place: " + Utf8(UStr(name).get()) + " " + RectText(g->GetPosition()));
}

// The root's full repaint of the client area, as the screen should show it outside the
// video rectangle.
void CSkinHost::SState::DumpRepaint() {
  // Cleared first, so a canvas that cannot be made is not tried again on each Tick; the next
  // Layout asks anew.
  dumpPending = false;
  VCanvas canvas(VelmoraCreate);
  if (!canvas || canvas->Init(client.width, client.height, 1, nullptr, 0) < 0) return;
  const SRect all{0, 0, client.width, client.height};
  // Uses the same Paint as the window does, so the file shows what the window is given.
  Paint(canvas.get(), all);
  const std::string path =
      repaintFolder + "/root-" + std::to_string(client.width) + "x" + std::to_string(client.height) + ".ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << client.width << " " << client.height << "\n255\n";
  std::string row(size_t(client.width) * 3, '\0');
  for (int y = 0; y < client.height; ++y) {
    const SRGBColor* line = canvas->ScanLine(y);
    for (int x = 0; x < client.width; ++x) {
      // The P6 format has three bytes a pixel, so the alpha value is left out.
      row[size_t(x) * 3] = char(line[x].r);
      row[size_t(x) * 3 + 1] = char(line[x].g);
      row[size_t(x) * 3 + 2] = char(line[x].b);
    }
    out.write(row.data(), std::streamsize(row.size()));
  }
  if (out) Say("repaint: " + path);
}

// The panel's picture while it is fully shown, as the OSD takes it (RGBA, straight
// alpha), with its place in the picture, each time it differs from the last one written:
// the screen's panel region is checked against ffmpeg's frame with it blended over.
void CSkinHost::SState::DumpPanel() {
  // Only the style's first panel is examined.
  VSmartArray panels = osdStyle ? osdStyle->GetOSDPanels() : VSmartArray();
  auto* panel =
      panels && panels->Count() > 0 ? dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get()) : nullptr;
  if (!panel) return;
  if (panel->HiddenLevel() != 0) {
    panelKey = 0;  // each full show writes its picture
    return;
  }
  // The scaled canvas is preferred whenever the panel has one; the size and pixels below must come
  // from the same canvas.
  IVelmoraCanvas* canvas = panel->ScaledCanvas() ? panel->ScaledCanvas() : panel->Canvas();
  IVelmoraOSDControl* control = panel->Control();
  if (!canvas || !control) return;
  const int w = canvas->GetWidth(), h = canvas->GetHeight();
  const SRect at = control->GetPosition();
  uint64_t key = 14695981039346656037ull;  // FNV-1a over the place and the pixels
  auto mix = [&key](uint64_t v) { key = (key ^ v) * 1099511628211ull; };
  // The place is part of the key, so a panel that moved without changing its pixels is written
  // again. The casts to 32 bits keep a negative left or top from spreading into the other half.
  mix(uint64_t(uint32_t(at.left)) << 32 | uint32_t(at.top));
  std::string pixels(size_t(w) * size_t(h) * 4, '\0');
  for (int y = 0; y < h; ++y) {
    const SRGBColor* line = canvas->ScanLine(y);
    // A row without a scan line stays zero, which is fully transparent black.
    for (int x = 0; line && x < w; ++x) {
      char* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = char(line[x].r);
      p[1] = char(line[x].g);
      p[2] = char(line[x].b);
      p[3] = char(line[x].a);
      // Each byte goes through uint8_t because char may be signed, and a value such as 200 would
      // otherwise set all the higher bits of the word.
      mix(uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[1])) << 8 | uint64_t(uint8_t(p[2])) << 16 |
          uint64_t(uint8_t(p[3])) << 24);
    }
  }
  // Tick calls this after each UpdateRects, so a panel standing still must not produce a file each
  // time.
  if (key == panelKey) return;
  panelKey = key;
  const std::string path = repaintFolder + "/panel-" + std::to_string(++panelPictures) + ".pam";
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(pixels.data(), std::streamsize(pixels.size()));
  // Closed before the test, so that an error in writing the last buffered bytes also keeps the
  // line from being reported.
  out.close();
  if (out) Say("panel: picture " + path + " at " + std::to_string(at.left) + " " + std::to_string(at.top));
}

int CSkinHost::SState::Paint(IVelmoraCanvas* canvas, const SRect& rect) {
  if (!canvas) return 0;
  // Opaque black goes down first, so places the root leaves uncovered or half transparent do not
  // show old pixels.
  canvas->FillColor(rect, SRGBColor{0, 0, 0, 255});
  if (root) root->OnPaint(canvas, SPoint{0, 0}, &rect);
  return 0;
}

void CSkinHost::SState::ShowPanel(const char* by) {
  // Reported only when the OSD answers 0; a skin without an OSD ignores the request.
  if (osd && osd->ShowPanel(u"osdpanel") == 0) Say(std::string("panel: shown (by ") + by + ")");
}

void CSkinHost::SState::TogglePause() {
  CPlayer& player = owner->Player();
  // The player's own state decides, not a copy kept here, so the toggle is right even if playback
  // was paused by other means.
  const bool pause = !player.Paused();
  player.SetPaused(pause);
  Say(std::string(pause ? "playback: paused at " : "playback: playing from ") +
      std::to_string(player.MediaTime() / 10000) + " ms");
  // Updates the play state at once, so the buttons need not wait for Tick's next update.
  Follow();
}

void CSkinHost::SState::ToggleFullscreen() {
  // The flag and the property change only when the player accepted the switch, so a refusal leaves
  // the skin as it was.
  if (!owner->Player().SetFullscreen(!fullscreen)) return;
  fullscreen = !fullscreen;
  bank->SetProperty(nullptr, UStr(u"player.state"), Text(fullscreen ? "fullscreen" : "player").get());
  Say(fullscreen ? "fullscreen: on" : "fullscreen: off");
}

void CSkinHost::SState::SetMuted(bool on, bool tellSkin) {
  // Ends repeated requests, including a notice that comes back from this method's own property
  // write, since muted is set before the bank is told.
  if (on == muted) return;
  muted = on;
  // The level is kept while muted: at 70, muting sends 0 to the player and unmuting sends 70
  // again.
  owner->Player().SetVolume(muted ? 0 : volume);
  if (tellSkin)
    bank->SetProperty(nullptr, UStr(u"volume-mute.state"), Text(muted ? "volume-mute-on" : "volume-mute-off").get());
  Say(muted ? "sound: off" : "sound: on at " + std::to_string(volume));
}

void CSkinHost::SState::SetVolume(int percent, bool tellSkin) {
  // Key steps may run past either end: Up at 95 asks for 105 and gets 100.
  percent = std::clamp(percent, 0, 100);
  const bool changed = percent != volume;
  // Stored before the unmute below, which sends this value to the player; otherwise the old level
  // would be heard first.
  volume = percent;
  // A level chosen is heard: the sound comes on again.
  if (muted) SetMuted(false, true);
  owner->Player().SetVolume(volume);
  if (tellSkin) bank->SetProperty(nullptr, UStr(u"volume.position"), Int(volume).get());
  if (changed) Say("volume: " + std::to_string(volume));
}

void CSkinHost::SState::SeekTo(int64_t ms) {
  const int64_t duration = owner->Player().Duration() / 10000;
  // Without a known duration there is no range to seek in, so the request is dropped.
  if (duration <= 0) return;
  // The last reachable place is one millisecond before the end: in a 60000 ms file, a request for
  // 90000 becomes 59999.
  ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(duration - 1, 0));
  Say("seek: to " + std::to_string(ms) + " ms");
  owner->Player().Seek(ms * 10000);
  // A seek within the same second leaves the text unchanged, and Follow would then not move the
  // bar to the true position. Clearing the text makes it write both.
  shownPosition.clear();
  Follow();
}

void CSkinHost::SState::Follow() {
  if (!controls) return;
  CPlayer& player = owner->Player();
  const int64_t duration = std::max<int64_t>(player.Duration() / 10000, 0);
  // Never past the duration, so the bar stays in its range; while the duration is unknown it
  // counts as 0 and so does the position.
  const int64_t at = std::min(player.MediaTime() / 10000, duration);
  // The duration is written before the position, so the bar has its new range when the position
  // arrives.
  if (duration != shownDuration) {
    shownDuration = duration;
    // The property is an int, so times beyond about 24.8 days in milliseconds are held at the
    // largest int.
    bank->SetProperty(nullptr, UStr(u"progress_bar.duration"), Int(int(std::min<int64_t>(duration, INT32_MAX))).get());
  }
  const std::string position = TimeText(at) + " / " + TimeText(duration);
  // The text is compared rather than the milliseconds, so normal playback writes the position
  // about once a second however often this runs.
  if (position != shownPosition) {
    shownPosition = position;
    bank->SetProperty(nullptr, UStr(u"progress_bar.position"), Int(int(std::min<int64_t>(at, INT32_MAX))).get());
    bank->SetProperty(nullptr, UStr(u"playback_position.text"), Text(position).get());
  }
  const std::string state = player.Paused() ? "paused" : "playing";
  if (state != shownState) {
    shownState = state;
    bank->SetProperty(nullptr, UStr(u"playback.state"), Text(state).get());
  }
}

int CSkinHost::SState::OnAction(SPoint point, SInterAction action) {
  if (!root) return 0;
  // A probe only asks what is at a point, so it changes neither the pointer state nor the OSD's
  // hold on a press.
  if (action.kind == kGlyphActionHitProbe) return root->OnAction(point, action);
  // The OSD host works in the picture's coordinates: the video rectangle's corner is its origin.
  const SPoint inVideo{point.x - video.left, point.y - video.top};
  // The right and bottom edges are outside, so a video from 0 to 640 covers the points 0 to 639.
  const bool overVideo =
      point.x >= video.left && point.x < video.right && point.y >= video.top && point.y < video.bottom;
  const bool wasInVideo = pointerInVideo;
  pointerInVideo = overVideo;
  if (action.kind == kGlyphActionPress) {
    pointerToOSD = false;
    if (osd && overVideo) {
      // The OSD lies over the video and is asked first; an answer of 0 means it did not want the
      // press, which then goes to the root.
      const int taken = osd->OnAction(inVideo, action);
      if (taken != 0) {
        pointerToOSD = true;
        return taken;
      }
    }
    return root->OnAction(point, action);
  }
  if (pointerToOSD) {
    // No null check is needed, as pointerToOSD is set only after an existing OSD took the press.
    const int answer = osd->OnAction(inVideo, action);
    if (action.kind == kGlyphActionRelease) pointerToOSD = false;
    return answer;
  }
  // Moves over the video keep a shown panel alive; leaving the video is the OSD's leave.
  if (osd && action.kind == kGlyphActionMove) {
    // The move is passed on to the root below as well, so its own hover states keep working.
    if (overVideo) osd->OnAction(inVideo, action);
    else if (wasInVideo) osd->OnAction(inVideo, SInterAction(kGlyphActionLeave, 0));
  }
  return root->OnAction(point, action);
}

void CSkinHost::SState::OnKey(bool down, int code) {
  uint32_t id = 0;
  // The id stays 0 for a key without a command. It is called for key up as well as key down, since
  // both carry commands.
  accelerators->Accelerate(uint32_t(code), down, id);
  // The player root's keys: M turns the sound off and on, F full screen, Space pauses and
  // plays on, Return is full screen, Left and Right seek, Up and Down turn the volume,
  // Escape leaves full screen before it closes. A root with a browser keeps its keys.
  if (controls && down && !browser) {
    auto said = [this](const char* key) { Say(std::string("key: ") + key); };
    // The raw code counts only when the accelerators gave no command, so a command bound to the
    // same key wins.
    if (id == 0 && code == kKeyM) {
      said("M");
      SetMuted(!muted, true);
      return;
    }
    if (id == 0 && code == kKeyF) {
      said("F");
      ToggleFullscreen();
      return;
    }
    const bool seek = id == kCmdLeft || id == kCmdRight, turn = id == kCmdUp || id == kCmdDown;
    // Escape outside full screen and the OSD info command are not taken here and go on to the
    // switch below.
    if (id == kCmdFire || id == kCmdEnter || seek || turn || (id == kCmdEscape && fullscreen)) {
      said(CommandName(id));
      if (id == kCmdFire) {
        TogglePause();
      } else if (seek) {
        // SeekTo clamps the result: Left at 4000 ms asks for -6000 and lands at 0.
        SeekTo(owner->Player().MediaTime() / 10000 + (id == kCmdLeft ? -kKeySeekMs : kKeySeekMs));
      } else if (turn) {
        SetVolume(volume + (id == kCmdUp ? kVolumeStep : -kVolumeStep), true);
      } else {
        // What is left is Enter, which switches either way, and Escape, which gets here only in
        // full screen and so leaves it.
        ToggleFullscreen();
      }
      return;
    }
  }
  if (id == 0) return;
  // A row is chosen when the key comes up, as a click on it.
  if (!down) {
    if ((id == kCmdEnter || id == kCmdFire) && translator) translator->ListFire(false);
    return;
  }
  // Commands without a case in the switch are still reported.
  Say(std::string("key: ") + CommandName(id));
  switch (id) {
    case kCmdDown:
      if (translator) translator->ListStepDown();
      break;
    case kCmdUp:
      if (translator) translator->ListStepUp();
      break;
    case kCmdEnter:
    case kCmdFire:
      if (translator) translator->ListFire(true);
      break;
    case kCmdOSDInfo:
      ShowPanel("F1");
      break;
    case kCmdEscape:
      // Only noted here: this runs inside a window callback, and closing would free the state in
      // use. Tick returns false and the caller ends the run.
      quit = true;
      break;
    default:
      break;
  }
}

CSkinHost::CSkinHost(CPlayer& player) : m_player(player) {}

CSkinHost::~CSkinHost() { Close(); }

// Kept in two places: the loaded skin takes it up at its next layout, and Load hands it to the
// skins that follow.
void CSkinHost::SetRepaintFolder(const std::string& folder) {
  if (m_state) m_state->repaintFolder = folder;
  m_repaintFolder = folder;
}

void CSkinHost::SetReportLayout(bool on) {
  if (m_state) m_state->reportLayout = on;
  m_reportLayout = on;
}

// Keeps the last part of the displayed address: "films/clip.mp4/" becomes "clip.mp4", while a lone
// "/" stays. The name reaches the skin in Load, so it has to be set before that.
void CSkinHost::SetMedia(const std::string& url) {
  std::string shown = Utf8(VelmoraURLForDisplay(UStrFromUtf8(url.c_str())).get());
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const size_t slash = shown.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < shown.size()) shown = shown.substr(slash + 1);
  m_mediaName = shown;
}

// Call it before Load, which fills in the skin's words while reading it. False means the file
// could not be opened, the service is not there or the table was refused.
bool CSkinHost::LoadTranslation(const std::string& path) {
  VFileSystem files(VelmoraCreate);
  auto table = files ? files->CreateReader(UStrFromUtf8(path.c_str()).get(), 0)
                     : Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>();
  VVelmoraInternationalizer translator(VelmoraCreate);
  return table && translator && translator->LoadTableFromStream(nullptr, table.get(), nullptr) >= 0;
}

bool CSkinHost::Load(const std::string& skinPath) {
  // An earlier skin is fully taken down first. If this load then fails there is no skin at all,
  // and Tick, ShowPanel and Close do nothing.
  Close();
  m_state = std::make_unique<SState>();
  SState& s = *m_state;
  s.owner = this;
  s.repaintFolder = m_repaintFolder;
  s.reportLayout = m_reportLayout;
  if (!s.hub || !s.bank || !s.driver || !s.accelerators) {
    s.Say("failed: skin: the engine has no skin services");
    m_state.reset();
    return false;
  }
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VUString message;
  // The skin's "$Key$" words are the TV program's, from the translation table.
  if (settings)
    s.skin = settings->LoadSkin(UStrFromUtf8(skinPath.c_str()), player, &message, nullptr, s.hub.get(), nullptr,
                                nullptr, CVelmoraTV::SkinWords(), nullptr);
  // A skin that loaded with a message (a missing picture, say) is as broken as one that did not load.
  if (!s.skin || (message && message->GetLength() > 0)) {
    s.Say("failed: skin: " + (message && message->GetLength() > 0 ? Utf8(message.get()) : std::string("not loaded")));
    // Resetting is enough on these early exits: no callback, listener or player host has been set
    // that points to the state.
    m_state.reset();
    return false;
  }
  // The "player" style is preferred over "main". The host works on a clone, so the skin's
  // prototype is not altered.
  VVelmoraMobileStyle prototype = s.skin->GetStyle(u"player");
  if (!prototype) prototype = s.skin->GetStyle(u"main");
  if (prototype) s.root = prototype->CloneStyle();
  if (!s.root) {
    s.Say("failed: skin: it has no window root");
    m_state.reset();
    return false;
  }
  s.Say("skin: loaded " + Utf8(s.skin->GetSkinName().get()));
  // Both get a raw pointer to the state, which holds because it is on the heap and stays at one
  // address until Close.
  s.window = VelmoraNew<CHostWindow>(&s);
  s.glyphs = VelmoraNew<CHostRoot>(&s);
  s.driver->Attach(s.hub.get(), s.bank.get(), nullptr);
  // Null when the root is no translator; the list keys then do nothing.
  s.translator = VTranslator::Query(s.root.Object());
  s.root->SetServices(s.hub.get(), true);
  s.root->SetCallback(s.glyphs.get());
  s.bank->ListenProperty(s.glyphs.get(), UStr(u"osd.click"));
  // The player root: the file's name, the sound at its full level, the seek bar in
  // milliseconds (a click moves by 30 s, a step is 10 s).
  if (s.root->FindGlyph(UStr(u"progress_bar"), true)) {
    s.controls = true;
    for (const char16_t* name : kPlayerNotices) s.bank->ListenProperty(s.glyphs.get(), UStr(name));
    s.bank->SetProperty(nullptr, UStr(u"movie_name.text"), Text(m_mediaName).get());
    s.bank->SetProperty(nullptr, UStr(u"player.state"), Text("player").get());
    // 101 positions, for the levels 0 to 100 with both ends included.
    s.bank->SetProperty(nullptr, UStr(u"volume.duration"), Int(101).get());
    s.bank->SetProperty(nullptr, UStr(u"volume.weight"), Int(kVolumeStep).get());
    s.bank->SetProperty(nullptr, UStr(u"volume.position"), Int(s.volume).get());
    s.bank->SetProperty(nullptr, UStr(u"progress_bar.weight"), Int(30000).get());
    s.bank->SetProperty(nullptr, UStr(u"progress_bar.step"), Int(kKeySeekMs).get());
    // The first call finds nothing shown yet and so gives the controls their duration, position
    // and play state.
    s.Follow();
  }

  // The browser: eight rows, the root's default list.
  if (VVelmoraMobileGlyph b = s.root->FindGlyph(UStr(u"mainBrowser"), true)) {
    s.browser = VVelmoraMobileBrowser::Query(b.Object());
    if (s.browser) {
      VSmartTArray<VVelmoraMobileBrowserItem> rows;
      for (int i = 0; rows && i < kBrowserRows; ++i) {
        VVelmoraMobileBrowserItem item(VelmoraCreate);
        // A row that cannot be made is left out, and the others still go in.
        if (!item) continue;
        item->SetType(1);
        item->SetCAPS(kBrowserItemEnabled);
        const std::string text = "Channel " + std::to_string(i + 1);
        item->SetMainText(UStrFromUtf8(text.c_str()));
        rows->Add(item.Object());
      }
      s.browser->SetBrowserCallback(s.glyphs.get());
      s.browser->SetState(rows.get());
      s.browser->UpdateContent(0);
      // The default list is the one the arrow and Enter keys work on through the translator.
      if (s.translator)
        if (VVelmoraMobileList list = VVelmoraMobileList::Query(b.Object())) s.translator->SetDefaultList(list.get());
    }
  }

  // The on-screen display: "fullscreen_osd" in the OSD host, its panels on the bank.
  if (VVelmoraMobileStyle osdPrototype = s.skin->GetStyle(u"fullscreen_osd")) {
    s.osdStyle = osdPrototype->CloneStyle();
    s.osd = VelmoraNew<CMobileOSDFilter>();
    if (s.osdStyle && s.osd) {
      s.osdStyle->SetServices(s.hub.get(), true);
      s.osd->SetOSDStyle(s.osdStyle.get());
      s.osd->SetPropertyBank(s.bank.get());
      s.osd->EnablePanels(true, false);
      s.osd->SetEventCallback(s.osdEvents.get());
      // This slider is on the OSD panel, so its notice is wanted only when there is an OSD.
      s.bank->ListenProperty(s.glyphs.get(), UStr(u"seek.deferredPosition"));
      s.bank->SetProperty(nullptr, UStr(u"seek.duration"), Int(kSeekRange).get());
    } else {
      // Both are dropped together, so code that has checked osd may use osdStyle without a check
      // of its own.
      s.osd = nullptr;
      s.osdStyle = nullptr;
    }
  }

  CPlayer::SHost host;
  // One object serves as the window's callback and as its hook.
  host.callback = s.window.get();
  host.hook = s.window.get();
  host.osd = s.osd ? static_cast<IVelmoraComplexOSDFilter*>(s.osd.get()) : nullptr;
  // The root's own preferred size (the player root's prefSize), else what it takes in a
  // window of 800 x 480.
  SSize pref = s.root->GetPrefSize();
  if (pref.width <= 0 || pref.height <= 0) {
    const SRect r = s.root->GetPrefPosition(SRect{0, 0, 800, 480});
    pref = SSize{r.right - r.left, r.bottom - r.top};
  }
  // Smaller sizes are not used, and the host keeps its default size: 520 x 340 is accepted, 520 x
  // 339 is not.
  if (pref.width >= 520 && pref.height >= 340) host.size = pref;
  m_player.SetHost(host);
  return true;
}

// One turn of the main loop. False means the user asked to quit; without a loaded skin it answers
// true, so the loop goes on.
bool CSkinHost::Tick() {
  if (!m_state) return true;
  SState& s = *m_state;
  // The driver's cycle comes first, so that the painting and the cursor placement below work on a
  // finished layout.
  s.driver->Tick();
  s.driver->EndCycle();
  // The browser's rows exist once the first cycle laid it out: the cursor starts on the first.
  if (!s.cursorSet && s.browser && s.translator && s.translator->ListSetCursorPosition(0, false, true, false) >= 0)
    s.cursorSet = true;
  if (s.dumpPending) s.DumpRepaint();
  // With an OSD the branch below calls Follow, on the same deadline.
  if (s.controls && !s.osd && NowMs() >= s.nextSeekFollow) {
    s.nextSeekFollow = NowMs() + kSeekFollowMs;
    s.Follow();
  }
  if (s.osd) {
    // Laid out again on its event, and whenever what it shows differs from what it laid
    // out (an end of stream or a capability switch forgets the layout without an event).
    // The panels move on (fades, slides, repaints) when the OSD host runs UpdateRects: on
    // every animation step.
    const long long now = NowMs();
    // The flag is taken before UpdateRects, so an event that arrives during the update is kept for
    // the next Tick.
    const bool asked = s.osdEvents->relayout.exchange(false);
    if (asked || now >= s.nextOSDUpdate || !(s.osd->GetVisibleRectangle() == s.osd->GetAppliedRect())) {
      s.nextOSDUpdate = now + kOSDUpdateMs;
      s.osd->UpdateRects();
      // After UpdateRects, so the panel's canvas already shows this step.
      if (!s.repaintFolder.empty()) s.DumpPanel();
    }
    const int active = s.osd->IsAnyPanelActive();
    if (active != s.panelActive) {
      if (s.panelActive >= 0) s.Say(active == 0 ? "panel: on screen" : "panel: gone");
      s.panelActive = active;
    }
    if (now >= s.nextSeekFollow) {
      s.nextSeekFollow = now + kSeekFollowMs;
      s.Follow();
      const int64_t duration = m_player.Duration();
      if (duration > 0) {
        // At 30 s of 120 s this gives 250. It is clamped to 999, the last of the slider's 1000
        // positions, when playback reaches the end.
        const int64_t at = m_player.MediaTime() * kSeekRange / duration;
        s.bank->SetProperty(nullptr, UStr(u"seek.position"),
                            Int(int(std::clamp<int64_t>(at, 0, kSeekRange - 1))).get());
      }
    }
    // Waits for a visible panel, as its slider has a width only once the panel is laid out; it is
    // reported once per Layout.
    if (s.reportLayout && !s.seekPlaced && active == 0)
      if (VVelmoraMobileGlyph seek = s.osdStyle->FindGlyph(UStr(u"seek"), true)) {
        const SRect r = seek->GetPosition();
        if (r.right > r.left) {
          s.seekPlaced = true;
          // OSD positions start at the video's corner, so that is added to get client coordinates:
          // left 20 in a video at 100 is reported as 120.
          s.Say("place: seek " + RectText(SRect{r.left + s.video.left, r.top + s.video.top, r.right + s.video.left,
                                                r.bottom + s.video.top}));
        }
      }
  }
  return !s.quit;
}

void CSkinHost::ShowPanel(const char* who) {
  if (m_state) m_state->ShowPanel(who);
}

// The pointer is borrowed: it is good until Close or the next Load, and null when the skin has no
// OSD.
IVelmoraMobileStyle* CSkinHost::OSDStyle() const { return m_state ? m_state->osdStyle.get() : nullptr; }

// Undoes Load and may be called repeatedly, since it ends at once when there is no state. The
// destructor and each Load rely on that.
void CSkinHost::Close() {
  if (!m_state) return;
  SState& s = *m_state;
  // The player closes first, while the callbacks and the OSD filter it was given are still alive.
  m_player.Close();
  // Both are detached before anything else is taken down, so a late call or a notice set off by
  // the steps below cannot act on a state that is partly gone.
  if (s.window) s.window->Detach();
  if (s.glyphs) s.glyphs->Detach();
  if (s.bank && s.glyphs) {
    s.bank->UnlistenProperty(s.glyphs.get(), UStr(u"osd.click"));
    // Done whether or not there is an OSD; the player's notices are removed only if they were
    // added.
    s.bank->UnlistenProperty(s.glyphs.get(), UStr(u"seek.deferredPosition"));
    if (s.controls)
      for (const char16_t* name : kPlayerNotices) s.bank->UnlistenProperty(s.glyphs.get(), UStr(name));
  }
  if (s.browser) s.browser->SetBrowserCallback(nullptr);
  if (s.translator) s.translator->SetDefaultList(nullptr);
  if (s.osd) {
    // The callback is cleared before the cleanup, so events it may raise do not reach the
    // receiver.
    s.osd->SetEventCallback(nullptr);
    s.osd->Cleanup();
  }
  if (s.root) s.root->SetCallback(nullptr);
  // Needs no check, as Load keeps a state only if the driver was created.
  s.driver->Detach();
  if (s.hub) s.hub->UnregisterAll();
  // Last, because the objects above are reached through it.
  m_state.reset();
}

}  // namespace velmora
