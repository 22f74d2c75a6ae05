// The TV application's screen: the host's rectangle and canvas, painting (background
// cache, root, the page's video area kept free), the root's invalidations turned into
// host repaints, the window title, and the continuous updates with their 20 ms throttle.
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

namespace texts = velmora::tv;

// 20 ms in 100-ns units.
constexpr int64_t kDynamicPeriod = 200000;
constexpr int64_t kUnitsPerMillisecond = 10000;

SRect Shift(const SRect& r, int dx, int dy) { return SRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

// The size is scaled up, keeping its proportions, until it covers the whole rect, then centred, so
// parts may stick out. A 100x50 picture for a 200x200 rect becomes 200x100, then 400x200, and is
// placed at left -100, right 300. A picture already larger both ways keeps its size, and one with
// a zero side skips the scaling. The products are 64-bit so that large sides do not overflow.
SRect CVelmoraTV::GetStretchRect(SRect rect, SSize size) {
  int64_t w = size.width, h = size.height;
  const int64_t rw = rect.Width(), rh = rect.Height();
  if (w > 0 && h > 0) {
    if (w < rw) {
      h = h * rw / w;
      w = rw;
    }
    // Works on the size the width step left; it can only enlarge, so the width stays covered.
    if (h < rh) {
      w = w * rh / h;
      h = rh;
    }
  }
  const int64_t left = (int64_t(rect.left) + rect.right) / 2 - w / 2;
  const int64_t top = (int64_t(rect.top) + rect.bottom) / 2 - h / 2;
  return SRect{int32_t(left), int32_t(top), int32_t(left + w), int32_t(top + h)};
}

int CVelmoraTV::InitScreenRect(IVelmoraCanvas* canvas, SRect rect, int a, int b, int c) {
  // 1.
  const bool same = CVelmoraCommonApplication::InitScreenRect(canvas, rect, a, b, c) == 1;
  // 2.
  const bool landscape = rect.Width() >= rect.Height();
  // Written only on a change of orientation; a square screen counts as landscape.
  if (landscape != m_bLandscape) {
    m_bLandscape = landscape;
    SetPropertyEx(nullptr, texts::kLandscapeState,
                  UStr(landscape ? texts::kLandscapeOn : texts::kLandscapeOff).Object(), false);
  }
  // 3.
  if (m_pRoot) m_pRoot->SetPosition(rect, false);
  if (Var<CVelmoraTV_Page> page = GetPage(m_eState)) page->UpdatePosition();
  // 4.
  if (!same) m_bBackgroundDirty = true;
  // 5. No accelerated item is ever made, so there is none to let go.
  if (m_pGlyphServices) m_pGlyphServices->Call(kGlyphServiceScreenChange);
  PostActions();
  return 0;
}

// The dirty flag is cleared before anything can fail, so a build that fails leaves the cache empty
// and is not tried again on each paint, only after the next change of screen or mode.
void CVelmoraTV::BuildBackground() {
  m_bBackgroundDirty = false;
  m_pBackgroundCache.Release();
  if (!m_pBackgroundImage || m_eBackground == eVelmoraBackgroundNone) return;
  m_rcClient = m_rcScreen;
  if (m_pRoot)
    if (VVelmoraMobileGlyph area = m_pRoot->FindGlyph(UStr(texts::kClientArea), true)) {
      const SRect at = area->GetPosition(), root = m_pRoot->GetPosition();
      // Relative to the root's corner, since Paint adds the screen's corner when it blits. A root
      // at left 100 with the area at left 120 gives 20.
      m_rcClient = Shift(at, -root.left, -root.top);
    }
  const int w = m_rcClient.Width(), h = m_rcClient.Height();
  if (w <= 0 || h <= 0) return;
  ++m_iBackgroundBuilds;
  // At the exact size the cache shares the image itself, with no copy and no scaling.
  if (w == m_pBackgroundImage->GetWidth() && h == m_pBackgroundImage->GetHeight()) {
    m_pBackgroundCache = m_pBackgroundImage;
    return;
  }
  VVelmoraDIB cache(VelmoraCreate);
  VVelmoraCanvas painter(VelmoraCreate);
  if (!cache || !painter || cache->Init(w, h, 0, nullptr, 0) != 0 || painter->InitDIB(cache) != 0) return;
  const SSize size{m_pBackgroundImage->GetWidth(), m_pBackgroundImage->GetHeight()};
  painter->ScaleImage(GetStretchRect(SRect{0, 0, w, h}, size), m_pBackgroundImage.get(), 0, nullptr);
  painter->InitDIB(nullptr);
  m_pBackgroundCache = cache;
}

// The origin is the screen point that falls on the canvas's (0, 0), so rectangles are shifted by
// its negative: with origin x 100, a screen left of 120 is drawn at 20. The exclude rectangle is
// emptied first, so that every early way out leaves it defined.
int CVelmoraTV::Paint(SRect dirty, SPoint origin, SRect* exclude) {
  if (exclude) *exclude = SRect{};
  IVelmoraCanvas* canvas = m_pCanvas.get();
  if (!canvas) return 0;
  // 1. Nothing is drawn outside the screen and the dirty rectangle.
  const SRect crop = canvas->GetCropRect();
  // The canvas's own crop stays part of the limit, and is put back unchanged at the end.
  canvas->SetCropRect(Shift(m_rcScreen * dirty, -origin.x, -origin.y) * crop);
  // 2. Before the pages exist there is nothing of the application's own.
  if (m_eState != eVelmoraTVStateNoSkin) {
    // 3.
    if (m_bBackgroundDirty) BuildBackground();
    // 4.
    if (m_pBackgroundCache) {
      // A client area smaller than the screen leaves margins that the cached picture does not
      // reach, so they are filled first.
      if (!(m_rcScreen == m_rcClient) && dirty.HitTest(m_rcScreen))
        canvas->FillColor(Shift(dirty, -origin.x, -origin.y), SRGBColor{0, 0, 0, 0});
      if (!m_pRoot || m_pRoot->CheckPaint(&dirty) != 0)
        canvas->BlitImage(SPoint{m_rcScreen.left + m_rcClient.left - origin.x, m_rcScreen.top + m_rcClient.top - origin.y},
                          m_pBackgroundCache.get());
    }
    // 5.
    if (m_pRoot) m_pRoot->OnPaint(canvas, origin, &dirty);
    // 6. The video area, which the host must not paint over.
    if (Var<CVelmoraTV_Page> page = GetPage(m_eState))
      if (exclude) *exclude = page->GetExcludeRect(dirty);
  }
  // 8.
  canvas->SetCropRect(crop);
  return 0;
}

// The page's answer, -1 without a page, counts only when there is no root translator; with one the
// result is 0.
int CVelmoraTV::UpdateRects() {
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  const int answer = page ? page->UpdateRects() : -1;
  if (!m_pRootTranslator) return answer;
  m_pRootTranslator->UpdateRects();
  return 0;
}

SRect CVelmoraTV::GetVideoWindowPosition() {
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  return page ? page->GetVideoWindowPosition() : SRect{};
}

// A null area means the whole root. Without a callback the request is dropped and still answered
// with 0.
int CVelmoraTV::Invalidate(IVelmoraMobileGlyph*, const SRect* area) {
  VMainBrowserCallback callback = Callback();
  if (!callback) return 0;
  if (area)
    callback->UpdateRect(*area, true);
  else if (m_pRoot)
    callback->UpdateRect(m_pRoot->GetPosition(), true);
  return 0;
}

// Only the root may ask; another child gets 1. The false passed on is what sets this request apart
// from Invalidate.
int CVelmoraTV::InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) {
  if (!child || child != m_pRoot.get()) return 1;
  if (VMainBrowserCallback callback = Callback()) callback->UpdateRect(area, false);
  return 0;
}

int CVelmoraTV::UpdateBound(IVelmoraMobileGlyph*) { return 0; }
int CVelmoraTV::Update(IVelmoraMobileGlyph*) { return 0; }

int CVelmoraTV::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (!child || child != m_pRoot.get()) return -1;
  VMainBrowserCallback callback = Callback();
  return callback ? callback->MoveRect(&source, &destination) : -1;
}

// Only marks the cache; the next Paint rebuilds it, and no repaint is requested here.
int CVelmoraTV::SetBackground(EVelmoraBackground mode) {
  if (mode != m_eBackground) m_bBackgroundDirty = true;
  m_eBackground = mode;
  return 0;
}

// A null name gives the bare application name; "News" gives "Velmora TV - News".
int CVelmoraTV::SetName(IUString* name) {
  std::u16string title(texts::kApplicationName);
  if (name) {
    title += u" - ";
    title += UView(name);
  }
  VUString text = UStr(title.c_str());
  VMainBrowserCallback callback = Callback();
  if (callback) callback->SetMainTitle(text);
  if (m_pWindow) m_pWindow->SetMainTitle(text);
  SetPropertyEx(nullptr, texts::kWindowTitle, text.Object(), false);
  return 0;
}

int CVelmoraTV::ReDrawAll() {
  if (m_pWindow)
    m_pWindow->UpdateAll();
  else if (Callback())
    Invalidate(nullptr, nullptr);
  return 0;
}

// The flag is set even without a callback, because UpdateDynamic goes by the flags. Other services
// change nothing and just get their id back.
int CVelmoraTV::RegisterCallback(EVelmoraMobileGlyphService id) {
  VMainBrowserCallback callback = Callback();
  if (id == kGlyphServiceAnimation) {
    m_bDynamic = true;
    if (callback) callback->StartDynamic();
  } else if (id == kGlyphServiceSlowTick) {
    m_bDynamic2 = true;
    if (callback) callback->StartDynamic2();
  }
  return id;
}

// Registrations are not counted: one call ends the service however often it was registered.
int CVelmoraTV::UnregisterCallback(EVelmoraMobileGlyphService id) {
  VMainBrowserCallback callback = Callback();
  if (id == kGlyphServiceAnimation) {
    m_bDynamic = false;
    if (callback) callback->StopDynamic();
  } else if (id == kGlyphServiceSlowTick) {
    m_bDynamic2 = false;
    if (callback) callback->StopDynamic2();
  }
  return id;
}

void CVelmoraTV::UpdateDynamic() {
  if (!m_bDynamic && !m_bDynamic2) return;
  const int64_t now = VelmoraGlobalTime();
  // A call 15 ms after the last accepted one (150000 units) is dropped; at 20 ms it passes. The
  // time is stamped before the services run, so their own duration counts towards the period.
  if (now - m_tDynamic < kDynamicPeriod) return;
  m_tDynamic = now;
  if (m_pGlyphServices) {
    // Both services are called even when only one of the flags is set.
    m_pGlyphServices->Call(kGlyphServiceAnimation);
    m_pGlyphServices->Call(kGlyphServiceSlowTick);
  }
  if (m_bDynamic) {
    // IsAnimation reads this time under the same mutex.
    CAutoLock lock(m_mutex);
    m_tAnimation = VelmoraGlobalTime();
  }
}

// True while the last animation step is younger than ms, or than 10 ms if ms is not positive; a
// positive b can only shorten that. With ms 50 and b 30, a step 20 ms old gives true and one 40 ms
// old gives false.
bool CVelmoraTV::IsAnimation(int ms, int b) {
  CAutoLock lock(m_mutex);
  const int64_t since = VelmoraGlobalTime() - m_tAnimation;
  const int64_t window = int64_t(ms > 0 ? ms : 10) * kUnitsPerMillisecond;
  if (since >= window) return false;
  if (b > 0 && since >= int64_t(b) * kUnitsPerMillisecond) return false;
  return true;
}
