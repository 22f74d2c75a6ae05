// CNativeVideoView: the view on which the video renderer shows its pictures.
//
// The host makes one at start-up (640 by 480), hands it to the window (AddVideoView) and
// keeps it hidden until playback. The renderer fills the view's frame buffer with packed
// 4:2:2 pictures (bytes U, Y0, V, Y1 per pixel pair, rows pitch × 2 bytes apart, see
// UYVYFrame.h) and asks the view to show them; the view places itself over the video area
// and keeps a viewport that covers the visible part of the picture.
//
// Hand-over to the main thread: the main thread owns the window's only GL context and
// does every GL call. On the renderer's thread, per picture:
//     reallocFramebuffer(bytes); lockFramebuffer(); ...write frameBuffer()...;
//     setPitch(stride / 2); setSize({W, H}); unlockFramebuffer(); render(); flush();
// render marks the buffer as the picture to show; flush posts one presentation call to
// the main loop (at most one is queued at a time: a slower screen shows the newest
// picture). On the main thread that call first places and shows the view when its
// frame is not valid (a hidden view is shown only after the first flush), then has the
// window compose: the window uploads the buffer and draws it (drawPicture) with the view's
// frame as the clip and the viewport inside it, then swaps.
//
// Locks: the view's lock guards the placement (frame, hidden, flags, rectangles,
// viewport); the frame-buffer lock (lockFramebuffer) guards the buffer, its pitch, size
// and picture flag. Where both are taken, the view's lock comes first: never call an
// operation that takes the view's lock (render, flush, updateViewport, the rectangle
// setters, setFrame, setHidden) between lockFramebuffer and unlockFramebuffer. The main
// thread holds both while it uploads, so the renderer waits for an upload in progress and
// never frees or resizes a buffer that is being read.
//
// Threads: the renderer calls from any thread; unhideAndUpdateFrame and drawPicture run
// on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Engine/LinuxDesktop/GLVideoDrawer.h"
#include "Engine/LinuxDesktop/NativeView.h"

namespace velmora {
// The GL viewport of a view placed over clipping that shows destination: the destination
// in the view's own coordinates, origin bottom left (both rectangles origin top left).
SFloatRect VideoViewportFor(const SFloatRect& destination, const SFloatRect& clipping);
}  // namespace velmora

class CNativeVideoView : public CNativeView {
 public:
  // The largest frame buffer reallocFramebuffer accepts.
  static constexpr size_t kMaxFramebufferBytes = size_t(512) << 20;

  // Made with an invalid frame, a pending viewport and no frame buffer.
  explicit CNativeVideoView(const velmora::SFloatRect& frame);

  // Frame buffer (any thread).
  void lockFramebuffer();
  void unlockFramebuffer();
  // Resizes (keeping the content up to the smaller size) or makes the buffer; false when
  // bytes is 0, above kMaxFramebufferBytes or refused, and the old buffer stays. Until the
  // next render the view has no picture to show.
  bool reallocFramebuffer(size_t bytes);
  // Between lockFramebuffer and unlockFramebuffer.
  uint8_t* frameBuffer() const { return m_frameBuffer; }
  size_t frameBufferSize() const { return m_frameBufferSize; }
  void setPitch(int pitch);
  int pitch() const;
  void setSize(const velmora::SFloatSize& size);
  velmora::SFloatSize size() const;

  // Placement (any thread).
  void setIsFrameValid(bool valid);
  bool isFrameValid() const;
  void setNeedSetViewport(bool need);
  bool needSetViewport() const;
  void setViewport(const velmora::SFloatRect& viewport);
  velmora::SFloatRect viewport() const;
  void setClippingRect(const velmora::SFloatRect& rect);
  velmora::SFloatRect clippingRect() const;
  void setDestinationRect(const velmora::SFloatRect& rect);
  velmora::SFloatRect destinationRect() const;
  // Viewport from the destination and clipping rectangles; sets needSetViewport.
  void updateViewport();

  // Marks the buffer as the picture to show; nothing without a frame buffer.
  void render();
  // Presents: posts the presentation to the main thread (see above).
  void flush();

  // Placing also validates the frame and asks for the viewport again.
  void setFrame(const velmora::SFloatRect& frame) override;
  // Hiding frees the frame buffer and invalidates the frame.
  void setHidden(bool hidden) override;

  // Main thread: when the frame is not valid, places the view over the clipping
  // rectangle (flipped into the superview); shows it when hidden.
  void unhideAndUpdateFrame();
  // Main thread, with the window's GL context current: hands the rendered picture and
  // the view's place to draw (the window's CGLVideoDrawer::Draw) while holding both
  // locks, and answers its answer; 0 without calling it when there is nothing to draw
  // (hidden, no buffer, nothing rendered, a pitch or size the buffer cannot hold). A frame
  // that is not valid is placed over the clipping rectangle first: the viewport follows a
  // new rectangle at once, and the old frame would clip what is drawn before the next
  // picture comes (a window just resized showed a corner of its picture).
  int drawPicture(const std::function<int(const SVideoPicture&)>& draw);
  // A rendered picture waits to be shown (frame-buffer lock).
  bool hasPicture() const;
  // Presentations run on the main thread so far.
  int presentations() const;
  // Pictures rendered into the view so far (several may go to one presentation).
  int renders() const;

 protected:
  ~CNativeVideoView() override;

 private:
  void presentOnMainThread();
  // When the frame is not valid: the view over the clipping rectangle, flipped into the
  // superview (view's lock).
  void placeFrameOverClipping();

  // Frame-buffer lock.
  mutable std::recursive_mutex m_bufferLock;
  uint8_t* m_frameBuffer = nullptr;
  size_t m_frameBufferSize = 0;
  int m_pitch = 0;
  velmora::SFloatSize m_size;
  bool m_hasPicture = false;

  // View lock.
  bool m_isFrameValid = false;
  bool m_needSetViewport = true;
  velmora::SFloatRect m_viewport;
  velmora::SFloatRect m_clippingRect;
  velmora::SFloatRect m_destinationRect;
  bool m_presentPosted = false;
  bool m_unhideRequested = false;
  int m_presentations = 0;
  int m_renders = 0;
};
