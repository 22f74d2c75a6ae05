/*
 * Keeps a list of layer sources and a rectangle under one lock, and asks the window to compose
 * again when either changes. Composition then comes back through visitLayers, which hands each
 * live source the draw callback. The two static functions compute where the overlay lies, from
 * their arguments alone.
 */
#include "Engine/LinuxDesktop/NativeOverlayView.h"

#include <algorithm>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"

CNativeOverlayView::CNativeOverlayView() : CNativeView({{0, 0}, {0, 0}}) {}

CNativeOverlayView::~CNativeOverlayView() = default;

void CNativeOverlayView::attachSource(const std::shared_ptr<IOverlayLayerSource>& source) {
  if (!source) return;
  {
    std::lock_guard<std::mutex> g(m_overlayLock);
    // The raw pointer serves as identity, so attaching the same source twice neither draws it
    // twice nor requests a composition.
    if (std::find(m_sourceKeys.begin(), m_sourceKeys.end(), source.get()) != m_sourceKeys.end()) return;
    m_sources.push_back(source);
    m_sourceKeys.push_back(source.get());
  }
  // Called after the lock is released, since the host may call back into methods that take this
  // non-recursive mutex.
  layersChanged();
}

void CNativeOverlayView::detachSource(const IOverlayLayerSource* source) {
  {
    std::lock_guard<std::mutex> g(m_overlayLock);
    // Matching by key works even when the weak pointer has already expired, as it has while the
    // source is being destroyed.
    auto it = std::find(m_sourceKeys.begin(), m_sourceKeys.end(), source);
    if (it == m_sourceKeys.end()) return;
    const auto index = it - m_sourceKeys.begin();
    m_sourceKeys.erase(it);
    m_sources.erase(m_sources.begin() + index);
  }
  layersChanged();
}

int CNativeOverlayView::sourceCount() const {
  std::lock_guard<std::mutex> g(m_overlayLock);
  return int(m_sources.size());
}

void CNativeOverlayView::setOverlayRect(const SRect& rect) {
  {
    std::lock_guard<std::mutex> g(m_overlayLock);
    if (m_rect == rect) return;
    m_rect = rect;
  }
  layersChanged();
}

SRect CNativeOverlayView::overlayRect() const {
  std::lock_guard<std::mutex> g(m_overlayLock);
  return m_rect;
}

void CNativeOverlayView::layersChanged() {
  CDesktopMainLoop* loop = CDesktopMainLoop::Current();
  if (!loop) return;
  if (loop->IsMainThread()) {
    if (INativeViewHost* h = host()) h->ViewNeedsDisplay();
    return;
  }
  // One request on its way is enough: the composition it causes draws every change made
  // until then.
  if (m_changePosted.exchange(true)) return;
  loop->Post([view = TNativeRef<CNativeOverlayView>(this)] {
    // Cleared before the request, so a change arriving from here on posts anew instead of being
    // lost.
    view->m_changePosted.store(false);
    if (INativeViewHost* h = view->host()) h->ViewNeedsDisplay();
  });
}

void CNativeOverlayView::visitLayers(const std::function<void(const SOverlayLayer&)>& draw) {
  // Strong references keep the sources alive through the visit, even if one is detached meanwhile;
  // expired ones are skipped.
  std::vector<std::shared_ptr<IOverlayLayerSource>> sources;
  {
    std::lock_guard<std::mutex> g(m_overlayLock);
    sources.reserve(m_sources.size());
    for (const auto& w : m_sources)
      if (auto s = w.lock()) sources.push_back(std::move(s));
  }
  for (const auto& s : sources) s->VisitLayers(draw);
}

SRect CNativeOverlayView::OverlayRect(int clientWidth, int clientHeight, bool titled, bool fullscreen, int strip) {
  const int w = std::max(0, clientWidth), h = std::max(0, clientHeight);
  if (fullscreen || !titled) return SRect{0, 0, w, h};
  // A client height of 720 with a strip of 28 gives 692; a strip taller than the client gives an
  // empty overlay.
  return SRect{0, 0, w, std::max(0, h - std::max(0, strip))};
}

velmora::SFloatRect CNativeOverlayView::OverlayFrame(const velmora::SFloatRect& frame, float titledContentHeight,
                                                     bool fullscreen, int strip) {
  if (fullscreen) return frame;
  // With y growing upwards, a frame at y = 100, content height 720 and strip 28 give y = 128 and
  // height 692.
  return {{frame.origin.x, frame.origin.y + float(strip)}, {frame.size.width, titledContentHeight - float(strip)}};
}
