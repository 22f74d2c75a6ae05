// CNativeOverlayView: a window's on-screen-display surface, the layers the window draws
// over its video in the same GL pass (after the skin canvas and the video views, before
// the swap). It is not part of the content view's tree and takes no input: pointer
// events always reach the window below it.
//
// The overlay rectangle is in client coordinates (origin top left). Windowed, a titled
// window's overlay is the client area less a strip at the bottom (kDefaultStrip high by
// default, a window setting); a borderless window's is the whole client area; in full
// screen it is the whole screen. Layers are placed in overlay coordinates (the overlay's
// top-left corner is their origin) and clipped to the overlay.
//
// Layer sources (the accelerator's viewports, MobileAccelerator.h) attach themselves and
// are drawn in the order they attached, each back to front. The overlay keeps them
// weakly: a source goes away with its owner, which detaches it.
//
// Locks: the overlay's lock (the window's compositor lock) guards the source list and
// the rectangle; a source's own lock (a viewport's lock) guards its layers. Order: a
// source's lock, then the overlay's lock; never the other way. The composing thread
// copies the source list under the overlay's lock, lets it go, then visits each source
// under that source's lock.
//
// Threads: attachSource, detachSource, setOverlayRect, overlayRect and layersChanged from
// any thread; visitLayers on the main thread (the window's composition).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/LinuxDesktop/NativeView.h"

// One layer as the compositor draws it. Pointers and the dirty area are valid only
// during the visit that hands them out.
struct SOverlayLayer {
  uint64_t id = 0;          // one per layer for the life of the process
  uint64_t generation = 0;  // changes whenever the picture memory is made anew
  const uint8_t* pixels = nullptr;  // B, G, R, A rows from the top; null: nothing to show yet
  int pitch = 0;
  int width = 0;   // picture size in pixels
  int height = 0;
  SRect dirty;     // picture area changed since the previous visit (empty: none)
  SRect frame;     // where it shows, overlay coordinates (a turned picture's bounding box)
  int drawWidth = 0;   // the picture's size on the screen before it is turned
  int drawHeight = 0;
  double degrees = 0;  // counter-clockwise turn about the frame's centre
  float alpha = 1.0f;  // opacity, 0 to 1
  bool opaque = false;  // the picture's alpha bytes are ignored
  bool smooth = false;  // bilinear sampling (scaled or turned), else nearest
};

class IOverlayLayerSource {
 public:
  // Calls draw for each layer, back to front, under the source's own lock, and clears
  // each layer's dirty area afterwards.
  virtual void VisitLayers(const std::function<void(const SOverlayLayer&)>& draw) = 0;

 protected:
  ~IOverlayLayerSource() = default;
};

class CNativeOverlayView : public CNativeView {
 public:
  static constexpr int kDefaultStrip = 28;

  CNativeOverlayView();

  void attachSource(const std::shared_ptr<IOverlayLayerSource>& source);
  void detachSource(const IOverlayLayerSource* source);
  int sourceCount() const;

  void setOverlayRect(const SRect& rect);
  SRect overlayRect() const;

  // A layer changed: asks the window to compose again (at most one request waits on the
  // main loop at a time; nothing without a loop or a window).
  void layersChanged();

  // Main thread: every layer of every source, sources in attach order.
  void visitLayers(const std::function<void(const SOverlayLayer&)>& draw);

  // The overlay in client coordinates for a client area of w x h.
  static SRect OverlayRect(int clientWidth, int clientHeight, bool titled, bool fullscreen, int strip);
  // The same rule in bottom-up screen terms, for a window frame and the content height a
  // titled window of that frame has: the frame itself in full screen, else the frame
  // raised by the strip and titledContentHeight - strip high.
  static velmora::SFloatRect OverlayFrame(const velmora::SFloatRect& frame, float titledContentHeight,
                                          bool fullscreen, int strip);

 protected:
  ~CNativeOverlayView() override;

 private:
  mutable std::mutex m_overlayLock;
  std::vector<std::weak_ptr<IOverlayLayerSource>> m_sources;
  std::vector<const IOverlayLayerSource*> m_sourceKeys;  // parallel to m_sources
  SRect m_rect;
  std::atomic<bool> m_changePosted{false};
};
