/*
 * Keeps a tree of reference-counted rectangles and reports changes to the window showing them.
 * Changes of frame, visibility or tree call setNeedsDisplay, which climbs to the root view's host
 * on the main thread or posts that step there.
 */
#include "Engine/LinuxDesktop/NativeView.h"

#include <algorithm>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"

CNativeView::CNativeView(const velmora::SFloatRect& frame) : m_frame(frame) {}

CNativeView::~CNativeView() {
  for (CNativeView* v : m_subviews) {
    // A subview may outlive this view through other references, so its back pointer is cleared
    // first.
    v->m_superview = nullptr;
    v->release();
  }
}

void CNativeView::retain() { m_retainCount.fetch_add(1, std::memory_order_relaxed); }

void CNativeView::release() {
  // fetch_sub returns the count before the decrement, so 1 means the last reference is gone.
  if (m_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

velmora::SFloatRect CNativeView::frame() const {
  std::lock_guard<std::recursive_mutex> lock(m_viewLock);
  return m_frame;
}

void CNativeView::setFrame(const velmora::SFloatRect& frame) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_viewLock);
    m_frame = frame;
  }
  setNeedsDisplay();
}

bool CNativeView::isHidden() const {
  std::lock_guard<std::recursive_mutex> lock(m_viewLock);
  return m_hidden;
}

void CNativeView::setHidden(bool hidden) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_viewLock);
    if (m_hidden == hidden) return;
    m_hidden = hidden;
  }
  setNeedsDisplay();
}

void CNativeView::addSubview(CNativeView* view) {
  if (!view || view == this) return;
  // Retained before removal, which could otherwise drop the last reference; this one becomes the
  // new superview's.
  view->retain();
  view->removeFromSuperview();
  view->m_superview = this;
  m_subviews.push_back(view);
  view->setNeedsDisplay();
}

void CNativeView::removeFromSuperview() {
  CNativeView* parent = m_superview;
  if (!parent) return;
  parent->setNeedsDisplay();
  auto& list = parent->m_subviews;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_superview = nullptr;
  // Comes last, as it may delete this view.
  release();
}

INativeViewHost* CNativeView::host() const {
  const CNativeView* v = this;
  while (v->m_superview) v = v->m_superview;
  return v->m_host;
}

void CNativeView::setNeedsDisplay() {
  CDesktopMainLoop* loop = CDesktopMainLoop::Current();
  if (!loop) return;
  if (loop->IsMainThread()) {
    if (INativeViewHost* h = host()) h->ViewNeedsDisplay();
    return;
  }
  // The reference keeps the view alive until the call runs, and the tree is walked only on the
  // main thread.
  loop->Post([view = TNativeRef<CNativeView>(this)] {
    if (INativeViewHost* h = view->host()) h->ViewNeedsDisplay();
  });
}
