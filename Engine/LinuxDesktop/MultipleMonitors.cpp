/*
 * Turns SDL's display list into edge rectangles and answers two questions from it: the union of
 * the screens, and the screen that best fits a given rectangle. Both service methods build a new
 * list through ListDisplays and keep nothing between calls. An index from PickDisplay is valid
 * only for the list it was given, so GetMonitorFromRect picks and reads from the same one.
 */
#include "Engine/LinuxDesktop/MultipleMonitors.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"

namespace velmora::desktop {

namespace {

SRect FromSDL(const SDL_Rect& r) { return SRect{r.x, r.y, r.x + r.w, r.y + r.h}; }

bool Empty(const SRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Shared area in pixels. Widening to 64 bits before subtracting keeps distant coordinates from
// overflowing, and both sides are tested because two negative gaps would multiply to a positive
// area.
int64_t Overlap(const SRect& a, const SRect& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the rectangles (0 when they meet).
int64_t Distance(const SRect& a, const SRect& b) {
  // At most one gap per axis is positive for well-formed rectangles. A display ending at 1920 and
  // a rect starting at 2000 give dx = 80, so 6400 when their rows meet.
  const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
  const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

std::vector<SDisplay> ListDisplays() {
  std::vector<SDisplay> list;
  // On the main loop's thread the loop brings video up, so that screens are known before
  // the first window opens.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    CDesktopMainLoop* loop = CDesktopMainLoop::Current();
    if (!loop || !loop->IsMainThread() || !loop->StartVideo()) return list;
  }
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds, usable;
    // A skipped display leaves no hole, so positions in the list can differ from SDL's own
    // indices.
    if (SDL_GetDisplayBounds(i, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
    SDisplay d;
    d.bounds = FromSDL(bounds);
    d.usable = SDL_GetDisplayUsableBounds(i, &usable) == 0 && usable.w > 0 && usable.h > 0 ? FromSDL(usable) : d.bounds;
    float hdpi = 0;
    // Rounds to the nearest whole number (95.6 becomes 96); a failed query leaves dpi at 0.
    if (SDL_GetDisplayDPI(i, nullptr, &hdpi, nullptr) == 0 && hdpi > 0) d.dpi = int(hdpi + 0.5f);
    list.push_back(d);
  }
  return list;
}

SRect VirtualScreen(const std::vector<SDisplay>& displays) {
  SRect v;
  bool first = true;
  for (const SDisplay& d : displays) {
    // The first display seeds the union, so v's initial value never stretches it.
    if (first) {
      v = d.bounds;
      first = false;
      continue;
    }
    v.left = std::min(v.left, d.bounds.left);
    v.top = std::min(v.top, d.bounds.top);
    v.right = std::max(v.right, d.bounds.right);
    v.bottom = std::max(v.bottom, d.bounds.bottom);
  }
  return v;
}

int PickDisplay(const std::vector<SDisplay>& displays, const SRect& rect) {
  int best = -1;
  int64_t bestOverlap = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const int64_t o = Overlap(displays[i].bounds, rect);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = int(i);
    }
  }
  if (best >= 0) return best;
  // An empty rect (a point) or one off every display: the nearest display.
  int64_t bestDistance = INT64_MAX;
  SRect probe = rect;
  // Raises right and bottom to at least left and top, so that an inverted rect is measured from
  // its top-left corner: {100, 50, 40, 20} becomes {100, 50, 100, 50}.
  if (Empty(probe)) probe = SRect{rect.left, rect.top, std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
  for (size_t i = 0; i < displays.size(); ++i) {
    const int64_t d = Distance(displays[i].bounds, probe);
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return best;
}

}  // namespace velmora::desktop

SRect CMultipleMonitors::GetVScreenRect() { return velmora::desktop::VirtualScreen(velmora::desktop::ListDisplays()); }

int CMultipleMonitors::GetMonitorFromRect(SRect* rect,
                                          Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>* monitor,
                                          bool usable) {
  if (!rect) return kResultNoMonitor;
  const std::vector<velmora::desktop::SDisplay> displays = velmora::desktop::ListDisplays();
  const int index = velmora::desktop::PickDisplay(displays, *rect);
  if (index < 0) return kResultNoMonitor;
  // The monitor object is optional, and on kResultNoMonitor it is left untouched. usable changes
  // only the rectangle handed back; the choice itself goes by full bounds.
  if (monitor) {
    const velmora::desktop::SDisplay& d = displays[size_t(index)];
    *monitor = Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>(
        VelmoraNew<CSingleMonitor>(usable ? d.usable : d.bounds, d.dpi));
  }
  return kResultOK;
}
