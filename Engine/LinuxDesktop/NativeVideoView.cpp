/*
 * Carries pictures from a renderer's thread to the main thread's draw. reallocFramebuffer, render
 * and flush size the buffer, mark its picture and queue presentOnMainThread, which can place and
 * show the view and then requests a composition; drawPicture checks the buffer and hands it to the
 * caller's function. m_isFrameValid links these steps: hiding clears it, and a later presentation
 * or draw places the view again.
 */
#include "Engine/LinuxDesktop/NativeVideoView.h"

#include <cstdlib>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"

namespace velmora {

SFloatRect VideoViewportFor(const SFloatRect& d, const SFloatRect& c) {
  SFloatRect v;
  v.origin.x = d.origin.x - c.origin.x;
  // Flips y by measuring from the clipping rectangle's bottom edge up to the destination's.
  // Clipping y 0, height 480 and destination y 100, height 360 give 480 - 460 = 20; a destination
  // reaching below the clipping gives a negative origin.
  v.origin.y = (c.origin.y + c.size.height) - (d.origin.y + d.size.height);
  v.size = d.size;
  return v;
}

}  // namespace velmora

namespace {
// Recursive because the methods nest: placeFrameOverClipping calls setFrame, which locks again in
// the base class, and setPitch may run between lockFramebuffer and unlockFramebuffer.
typedef std::lock_guard<std::recursive_mutex> TLock;
}  // namespace

CNativeVideoView::CNativeVideoView(const velmora::SFloatRect& frame) : CNativeView(frame) {}

CNativeVideoView::~CNativeVideoView() { std::free(m_frameBuffer); }

void CNativeVideoView::lockFramebuffer() { m_bufferLock.lock(); }
void CNativeVideoView::unlockFramebuffer() { m_bufferLock.unlock(); }

bool CNativeVideoView::reallocFramebuffer(size_t bytes) {
  TLock lock(m_bufferLock);
  // Zero is refused before realloc, which may free the block for a size of 0 and leave
  // m_frameBuffer dangling.
  if (bytes == 0 || bytes > kMaxFramebufferBytes) return false;
  void* p = m_frameBuffer ? std::realloc(m_frameBuffer, bytes) : std::malloc(bytes);
  if (!p) return false;
  // realloc keeps the contents, so the picture stays drawable (a composition while the
  // renderer fills the next one still shows video) unless the size changed. Comparing
  // the address too dropped the picture for every frame where realloc moves the block
  // (always under AddressSanitizer), and a window composed for its canvas then showed
  // no video.
  if (m_frameBufferSize != bytes) m_hasPicture = false;
  m_frameBuffer = static_cast<uint8_t*>(p);
  m_frameBufferSize = bytes;
  return true;
}

void CNativeVideoView::setPitch(int pitch) {
  TLock lock(m_bufferLock);
  m_pitch = pitch;
}
int CNativeVideoView::pitch() const {
  TLock lock(m_bufferLock);
  return m_pitch;
}
void CNativeVideoView::setSize(const velmora::SFloatSize& size) {
  TLock lock(m_bufferLock);
  m_size = size;
}
velmora::SFloatSize CNativeVideoView::size() const {
  TLock lock(m_bufferLock);
  return m_size;
}
bool CNativeVideoView::hasPicture() const {
  TLock lock(m_bufferLock);
  return m_hasPicture;
}

void CNativeVideoView::setIsFrameValid(bool valid) {
  TLock lock(m_viewLock);
  m_isFrameValid = valid;
}
bool CNativeVideoView::isFrameValid() const {
  TLock lock(m_viewLock);
  return m_isFrameValid;
}
void CNativeVideoView::setNeedSetViewport(bool need) {
  TLock lock(m_viewLock);
  m_needSetViewport = need;
}
bool CNativeVideoView::needSetViewport() const {
  TLock lock(m_viewLock);
  return m_needSetViewport;
}
void CNativeVideoView::setViewport(const velmora::SFloatRect& viewport) {
  TLock lock(m_viewLock);
  m_viewport = viewport;
}
velmora::SFloatRect CNativeVideoView::viewport() const {
  TLock lock(m_viewLock);
  return m_viewport;
}
void CNativeVideoView::setClippingRect(const velmora::SFloatRect& rect) {
  TLock lock(m_viewLock);
  m_clippingRect = rect;
}
velmora::SFloatRect CNativeVideoView::clippingRect() const {
  TLock lock(m_viewLock);
  return m_clippingRect;
}
void CNativeVideoView::setDestinationRect(const velmora::SFloatRect& rect) {
  TLock lock(m_viewLock);
  m_destinationRect = rect;
}
velmora::SFloatRect CNativeVideoView::destinationRect() const {
  TLock lock(m_viewLock);
  return m_destinationRect;
}
int CNativeVideoView::presentations() const {
  TLock lock(m_viewLock);
  return m_presentations;
}

int CNativeVideoView::renders() const {
  TLock lock(m_viewLock);
  return m_renders;
}

void CNativeVideoView::updateViewport() {
  {
    TLock lock(m_viewLock);
    // The rectangle setters leave the viewport alone, so this must run after them for a new
    // rectangle to take effect.
    m_viewport = velmora::VideoViewportFor(m_destinationRect, m_clippingRect);
    m_needSetViewport = true;
  }
  setNeedsDisplay();
}

void CNativeVideoView::render() {
  TLock view(m_viewLock);
  TLock buffer(m_bufferLock);
  if (!m_frameBuffer) return;
  // The main thread applies the stored viewport whenever it draws.
  m_needSetViewport = false;
  m_hasPicture = true;
  ++m_renders;
}

void CNativeVideoView::flush() {
  TLock lock(m_viewLock);
  // Recorded before the early return below, so a presentation already queued picks the request up
  // too.
  if (!m_isFrameValid) m_unhideRequested = true;
  if (m_presentPosted) return;
  CDesktopMainLoop* loop = CDesktopMainLoop::Current();
  if (!loop) return;
  m_presentPosted = true;
  loop->Post([view = TNativeRef<CNativeVideoView>(this)] { view->presentOnMainThread(); });
}

void CNativeVideoView::presentOnMainThread() {
  bool unhide;
  {
    TLock lock(m_viewLock);
    // Cleared before the composition is requested, so a flush from here on queues a new call for
    // its picture.
    m_presentPosted = false;
    unhide = m_unhideRequested;
    m_unhideRequested = false;
    ++m_presentations;
  }
  if (unhide) unhideAndUpdateFrame();
  setNeedsDisplay();
}

void CNativeVideoView::setFrame(const velmora::SFloatRect& frame) {
  TLock lock(m_viewLock);
  CNativeView::setFrame(frame);
  m_isFrameValid = true;
  m_needSetViewport = true;
}

void CNativeVideoView::setHidden(bool hidden) {
  TLock view(m_viewLock);
  CNativeView::setHidden(hidden);
  if (!hidden) return;
  TLock buffer(m_bufferLock);
  // Runs even when the view was hidden already. Clearing m_isFrameValid below makes the next flush
  // ask for the view to be shown again.
  std::free(m_frameBuffer);
  m_frameBuffer = nullptr;
  m_frameBufferSize = 0;
  m_hasPicture = false;
  m_isFrameValid = false;
}

void CNativeVideoView::placeFrameOverClipping() {
  TLock lock(m_viewLock);
  if (m_isFrameValid) return;
  const velmora::SFloatRect c = m_clippingRect;
  const int h = superview() ? static_cast<int>(superview()->frame().size.height) : 0;
  m_needSetViewport = true;
  // With superview height 480, clipping y 40 and height 360, the bottom edge is 480 - 40 - 360 =
  // 80. setFrame validates the frame, so further calls return early until it is invalidated.
  setFrame({{c.origin.x, static_cast<float>(h) - c.origin.y - c.size.height}, c.size});
}

void CNativeVideoView::unhideAndUpdateFrame() {
  TLock lock(m_viewLock);
  placeFrameOverClipping();
  if (isHidden()) setHidden(false);
}

int CNativeVideoView::drawPicture(const std::function<int(const SVideoPicture&)>& draw) {
  TLock view(m_viewLock);
  if (isHidden()) return 0;
  // An empty clipping rectangle leaves the frame as it is. Placing requests another composition
  // from within this draw, but the next draw finds the frame valid and does not repeat it.
  if (m_clippingRect.size.width > 0 && m_clippingRect.size.height > 0) placeFrameOverClipping();
  TLock buffer(m_bufferLock);
  if (!m_frameBuffer || !m_hasPicture) return 0;
  const velmora::SFloatRect f = frame();
  const int width = static_cast<int>(m_size.width);
  const int height = static_cast<int>(m_size.height);
  // Rows are pitch × 2 bytes: whole 4-byte texels, and the picture within the row.
  if (m_pitch <= 0 || (m_pitch & 1) || width <= 0 || height <= 0 || width > m_pitch) return 0;
  // The 64-bit product cannot overflow int: pitch 640 and height 480 need 640 × 2 × 480 = 614400
  // bytes.
  if (uint64_t(m_pitch) * 2 * uint64_t(height) > m_frameBufferSize) return 0;
  SVideoPicture p;
  p.data = m_frameBuffer;
  p.texelsPerRow = m_pitch / 2;
  p.width = width;
  p.height = height;
  p.clip = {static_cast<int>(f.origin.x), static_cast<int>(f.origin.y), static_cast<int>(f.size.width),
            static_cast<int>(f.size.height)};
  // The viewport is relative to the view, so the clip's origin is added: clip y 80 and viewport y
  // 20 place the picture at 100.
  p.place = {p.clip.x + static_cast<int>(m_viewport.origin.x), p.clip.y + static_cast<int>(m_viewport.origin.y),
             static_cast<int>(m_viewport.size.width), static_cast<int>(m_viewport.size.height)};
  return draw(p);
}
