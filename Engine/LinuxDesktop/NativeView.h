// CNativeView: a rectangle of a window's client area that the window composes on the
// main thread (the content view filling the client area, and the video view inside it).
//
// Coordinates: a view's frame is in its superview's coordinates with the origin at the
// bottom left (as GL's window coordinates); the content view's frame is (0, 0, client
// width, client height), so a subview's frame is directly a GL window rectangle. Engine
// rectangles (origin top left) are flipped into a view with the view's height taken as
// an integer (SRectToInvertedFloatRect).
//
// Ownership: a view is counted with retain and release (it starts with one reference,
// owned by whoever made it); a superview retains its subviews and a window retains its
// video view. TNativeRef holds one reference.
//
// Threads: retain, release, frame, setFrame, isHidden, setHidden and setNeedsDisplay from
// any thread (under the view's lock); the view tree (addSubview, removeFromSuperview,
// superview, subviews, setHost) on the main thread only.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Engine/LinuxDesktop/VelmoraPlatformConversions.h"

// The window that composes a tree of views: told when a view has changed.
class INativeViewHost {
 public:
  // Main thread: compose the window again after the current loop pass.
  virtual void ViewNeedsDisplay() = 0;

 protected:
  ~INativeViewHost() = default;
};

class CNativeView {
 public:
  explicit CNativeView(const velmora::SFloatRect& frame);
  CNativeView(const CNativeView&) = delete;
  CNativeView& operator=(const CNativeView&) = delete;

  void retain();
  void release();
  int retainCount() const { return m_retainCount.load(); }

  velmora::SFloatRect frame() const;
  virtual void setFrame(const velmora::SFloatRect& frame);
  bool isHidden() const;
  virtual void setHidden(bool hidden);

  // Adds view on top of the subviews (moves it there when it is one already), taking it
  // from its previous superview.
  void addSubview(CNativeView* view);
  void removeFromSuperview();
  CNativeView* superview() const { return m_superview; }
  const std::vector<CNativeView*>& subviews() const { return m_subviews; }

  // The window of a content view (not counted; the window clears it before it goes).
  void setHost(INativeViewHost* host) { m_host = host; }
  // The window this view is shown in, through its superviews; null when none.
  INativeViewHost* host() const;
  // Asks the window to compose again; from another thread the request is posted to
  // the main thread.
  void setNeedsDisplay();

 protected:
  virtual ~CNativeView();

  // The view's own lock (recursive). Subclasses guard their state with it too.
  mutable std::recursive_mutex m_viewLock;

 private:
  std::atomic<int> m_retainCount{1};
  velmora::SFloatRect m_frame;
  bool m_hidden = false;
  CNativeView* m_superview = nullptr;
  std::vector<CNativeView*> m_subviews;  // retained
  INativeViewHost* m_host = nullptr;
};

// One reference to a view (retained on assignment, released when dropped).
template <class T>
class TNativeRef {
 public:
  TNativeRef() = default;
  explicit TNativeRef(T* p) : m_p(p) {
    if (m_p) m_p->retain();
  }
  // Takes over the reference a new view starts with.
  static TNativeRef Adopt(T* p) {
    TNativeRef r;
    r.m_p = p;
    return r;
  }
  TNativeRef(const TNativeRef& o) : TNativeRef(o.m_p) {}
  TNativeRef(TNativeRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~TNativeRef() { reset(); }
  TNativeRef& operator=(const TNativeRef& o) {
    TNativeRef copy(o);
    std::swap(m_p, copy.m_p);
    return *this;
  }
  TNativeRef& operator=(TNativeRef&& o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  void reset(T* p = nullptr) {
    if (p) p->retain();
    T* old = m_p;
    m_p = p;
    if (old) old->release();
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
