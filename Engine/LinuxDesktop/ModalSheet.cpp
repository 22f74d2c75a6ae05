#include "Engine/LinuxDesktop/ModalSheet.h"

#include <algorithm>
#include <vector>

#include "Engine/API/VelmoraString.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/VelmoraDDB.h"
#include "Engine/LinuxDesktop/X11Errors.h"

namespace {

constexpr char16_t kFamily[] = u"DejaVu Sans";
constexpr uint32_t kFrame = 0xFFB8B8B8u, kFace = 0xFFE4E4E4u, kFocusFrame = 0xFF3A78C8u, kInk = 0xFF202020u;
constexpr int kWaitMs = 100;

SRGBColor Colour(uint32_t c) { return SRGBColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)}; }

// The sheets' windows open now, oldest first (main thread).
std::vector<SDL_Window*>& OpenSheets() {
  static std::vector<SDL_Window*> sheets;
  return sheets;
}

// Room between a sheet and the one it would cover: a window manager's title bar and frame.
constexpr int kSheetGap = 40;

// Where a sheet of width x height goes beside the sheet `covered` on the usable area:
// centred across, under it, else above it; false when neither fits.
bool PlaceBeside(const CModalSheet::SBox& covered, const CModalSheet::SBox& area, int width, int height, int* x,
                 int* y) {
  *x = area.x + (area.w - width) / 2;
  if (covered.y + covered.h + kSheetGap + height <= area.y + area.h) {
    *y = covered.y + covered.h + kSheetGap;
    return true;
  }
  if (covered.y - kSheetGap - height >= area.y) {
    *y = covered.y - kSheetGap - height;
    return true;
  }
  return false;
}

}  // namespace

CModalSheet::CModalSheet(int width, int height) : m_width(width), m_height(height) {
  m_ddb = VVelmoraDDB(static_cast<IVelmoraDDB*>(VelmoraNew<CVelmoraDDB>()));
  if (m_ddb) {
    m_ddb->Init(width, height);
    m_ddb->Clear(SSize{width, height});
  }
}

CModalSheet::~CModalSheet() {
  if (!m_window) return;
  std::vector<SDL_Window*>& open = OpenSheets();
  open.erase(std::remove(open.begin(), open.end(), m_window), open.end());
  SDL_DestroyWindow(m_window);
}

VVelmoraFont CModalSheet::Font(int size, bool bold) {
  return m_ddb ? m_ddb->CreateNewFont(UStr(kFamily), size, 0, bold ? 1 : 0, 0, 0, EFontQuality(0)) : VVelmoraFont();
}

int CModalSheet::TextWidth(IVelmoraFont* font, IUString* text) {
  return m_ddb && font && text ? m_ddb->GetTextWidth(font, text) : 0;
}

void CModalSheet::Fill(const SBox& b, uint32_t colour) {
  void* memory = nullptr;
  int pitch = 0;
  if (!m_ddb || m_ddb->Lock(SRect{0, 0, m_width, m_height}, &memory, &pitch) < 0 || !memory) return;
  for (int y = std::max(b.y, 0); y < b.y + b.h && y < m_height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + size_t(y) * size_t(pitch));
    for (int x = std::max(b.x, 0); x < b.x + b.w && x < m_width; ++x) row[x] = colour;
  }
  m_ddb->Unlock();
}

void CModalSheet::Print(int x, int y, IVelmoraFont* font, IUString* text, uint32_t colour) {
  if (m_ddb && font && text) m_ddb->PrintText(SPoint{x, y}, font, text, Colour(colour), nullptr);
}

void CModalSheet::Button(const SBox& b, IVelmoraFont* font, IUString* caption, bool focused) {
  const int frame = focused ? 2 : 1;
  Fill(b, focused ? kFocusFrame : kFrame);
  Fill(SBox{b.x + frame, b.y + frame, b.w - 2 * frame, b.h - 2 * frame}, kFace);
  const int width = TextWidth(font, caption);
  const int height = font ? font->GetHeight() : 0;
  Print(b.x + (b.w - width) / 2, b.y + (b.h - height) / 2, font, caption, kInk);
}

void CModalSheet::WithPixels(const std::function<void(const uint32_t*, int)>& use) {
  void* memory = nullptr;
  int pitch = 0;
  if (!m_ddb || m_ddb->Lock(SRect{0, 0, m_width, m_height}, &memory, &pitch) < 0 || !memory) return;
  use(static_cast<const uint32_t*>(memory), pitch);
  m_ddb->Unlock();
}

bool CModalSheet::Open(const std::string& title) {
  // Centred on the screen; over a sheet that is still up (it waits for this one), under
  // or above it, so that both can be read.
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (!OpenSheets().empty()) {
    SDL_Window* below = OpenSheets().back();
    SBox covered{0, 0, 0, 0};
    SDL_GetWindowPosition(below, &covered.x, &covered.y);
    SDL_GetWindowSize(below, &covered.w, &covered.h);
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(below)), &usable) == 0 &&
        !PlaceBeside(covered, SBox{usable.x, usable.y, usable.w, usable.h}, m_width, m_height, &x, &y))
      x = y = SDL_WINDOWPOS_CENTERED;
  }
  m_window = SDL_CreateWindow(title.c_str(), x, y, m_width, m_height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!m_window) return false;
  OpenSheets().push_back(m_window);
  // The window's surface before it shows: SDL may draw a surface through a renderer of its
  // own, and to get one it makes the window system's window anew. Done while it is shown,
  // the window that came up first goes again (and with it whatever found it by its id).
  SDL_GetWindowSurface(m_window);
  SDL_ShowWindow(m_window);
  return true;
}

uint32_t CModalSheet::WindowID() const { return m_window ? SDL_GetWindowID(m_window) : 0; }

void CModalSheet::Present() {
  if (!m_window) return;
  WithPixels([&](const uint32_t* pixels, int pitch) {
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (!target) return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), m_width, m_height, 32,
                                                             pitch, SDL_PIXELFORMAT_RGB888);
    if (source) {
      SDL_BlitSurface(source, nullptr, target, nullptr);
      SDL_FreeSurface(source);
    }
    SDL_UpdateWindowSurface(m_window);
  });
}

int CModalSheet::Run(const std::function<int(const SDL_Event&)>& handle, const std::function<void()>& paint) {
  paint();
  const uint32_t own = WindowID();
  // The answer to an event of the sheet's: kNone while it has none.
  auto take = [&](const SDL_Event& e) {
    // The application is asked to end: the sheet gives way and leaves the request for the
    // application's own loop, which would otherwise never see it.
    if (e.type == SDL_QUIT) return kQuit;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return kClosed;
    const int answer = handle(e);
    paint();
    return answer;
  };
  // The program goes on under the sheet: its loop's passes run while the sheet waits.
  CDesktopMainLoop* loop = CDesktopMainLoop::Current();
  if (loop && own != 0 && loop->CanRunModal()) {
    int answer = kQuit;
    loop->RunModal(own, [&](const SDL_Event& e) {
      answer = take(e);
      return answer != kNone;
    });
    return answer == kNone ? kQuit : answer;
  }
  // Without the program's loop (or too deep in modal windows) the sheet waits alone:
  // other windows' events are dropped.
  for (;;) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, kWaitMs)) continue;
    if (e.type == SDL_QUIT) {
      SDL_Event again = e;
      SDL_PushEvent(&again);
      return kQuit;
    }
    if (e.type == SDL_WINDOWEVENT && own != 0 && e.window.windowID != own) continue;
    const int answer = take(e);
    if (answer != kNone) return answer;
  }
}

CModalSheet::CVideo::CVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    m_ready = true;
    return;
  }
  velmora::desktop::LogX11ProtocolErrors();  // also the one SDL puts back at its stop
  m_own = m_ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (m_ready) velmora::desktop::LogX11ProtocolErrors();
}

CModalSheet::CVideo::~CVideo() {
  if (m_own) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
