/*
 * Keeps picture layers in memory and hands them to the overlay that draws them. A viewport and the
 * items it makes share one CAcceleratorViewState, which holds their lock and the list of items. A
 * setter stores the new value under that lock, recomputes the frame if the geometry changed, and
 * calls Changed to have the overlay compose. The overlay fetches the layers through VisitLayers. A
 * viewport is tied to its overlay when it is made, so Init has to come before the viewports that
 * are to be seen.
 */
#include "Engine/LinuxDesktop/MobileAccelerator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_nextItemId{1};
std::atomic<uint64_t> g_nextGeneration{1};

// A shift would round down instead: -98304 gives -1 here, not -2.
int64_t TruncDiv65536(int64_t v) { return v / 65536; }  // toward zero

}  // namespace

// ---- change record ----

void CMobileAcceleratorKernel::Mark() {
  std::lock_guard<std::mutex> g(m_lock);
  m_pending = true;
}

bool CMobileAcceleratorKernel::IsUpdateNeeded() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_pending;
}

// ---- viewport state ----

CAcceleratorViewState::CAcceleratorViewState(std::shared_ptr<CMobileAcceleratorKernel> k, CNativeOverlayView* o)
    : kernel(std::move(k)), overlay(o) {}

void CAcceleratorViewState::Changed() {
  if (kernel) kernel->Mark();
  if (overlay) overlay->layersChanged();
}

void CAcceleratorViewState::ReOrder(CMobileAcceleratorItem* item) {
  // The caller has stored the new z and the rest of the list is in order, so at most one of the
  // two loops moves the item. Both stop at an equal z: with 1, 5, 5, 9, lowering the 9 to 5 leaves
  // it in front of the fives, and raising the 1 to 5 leaves it behind them.
  int i = int(items.size()) - 1;
  while (i >= 0 && items[size_t(i)].get() != item) --i;
  // An item already deleted from the viewport may still be held and changed elsewhere.
  if (i < 0) return;
  const int z = item->ZLocked();
  while (i > 0 && items[size_t(i - 1)]->ZLocked() > z) {
    std::swap(items[size_t(i - 1)], items[size_t(i)]);
    --i;
  }
  while (i + 1 < int(items.size()) && items[size_t(i + 1)]->ZLocked() < z) {
    std::swap(items[size_t(i)], items[size_t(i + 1)]);
    ++i;
  }
}

void CAcceleratorViewState::VisitLayers(const std::function<void(const SOverlayLayer&)>& draw) {
  std::lock_guard<std::recursive_mutex> g(lock);
  for (const auto& item : items) {
    // The layer points into the item's canvas, so the lock has to stay held while draw uses it.
    // The dirty area is cleared only after draw has been told of it.
    const SOverlayLayer layer = item->LayerLocked();
    draw(layer);
    item->ClearDirtyLocked();
  }
}

// ---- item ----

CMobileAcceleratorItem::CMobileAcceleratorItem(std::shared_ptr<CAcceleratorViewState> state, const SRect& placement,
                                               const SSize* displaySize)
    : m_state(std::move(state)),
      m_id(g_nextItemId.fetch_add(1)),
      m_x(placement.left),
      m_y(placement.top),
      m_width(placement.Width()),
      m_height(placement.Height()) {
  if (displaySize) {
    m_destWidth = displaySize->width;
    m_destHeight = displaySize->height;
  }
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  PlaceLocked();
}

SRect CMobileAcceleratorItem::RotatedFrame(int x, int y, int w, int h, fixpoint<16> rotation) {
  if (rotation.raw == 0) return SRect{x, y, x + w, y + h};
  // The box grows right and down from (x, y). A 100 x 50 picture with s = 65536 and c = 0 becomes
  // 50 x 100. With s = c = 46341 both sides are 70 + 35 = 105; truncating the sum instead would
  // give 106.
  const int64_t s = BaseSin(rotation).raw, c = BaseCos(rotation).raw;
  const int64_t W = w, H = h;
  const int64_t rw = std::llabs(TruncDiv65536(H * s)) + std::llabs(TruncDiv65536(W * c));
  const int64_t rh = std::llabs(TruncDiv65536(W * s)) + std::llabs(TruncDiv65536(H * c));
  return SRect{x, y, int32_t(std::min<int64_t>(x + rw, INT32_MAX)), int32_t(std::min<int64_t>(y + rh, INT32_MAX))};
}

// Has to run after each change of position, size, display size or rotation, since LayerLocked
// takes the frame from m_view. Width alone decides about the display size: 0 x 50 counts as none.
void CMobileAcceleratorItem::PlaceLocked() {
  const bool display = m_destWidth > 0;
  const int w = display ? m_destWidth : m_width;
  const int h = display ? m_destHeight : m_height;
  m_view.frame = RotatedFrame(m_x, m_y, w, h, m_rotation);
  m_view.scaling = display && (m_destWidth != m_width || m_destHeight != m_height) ? 1 : 0;
  m_view.degrees = double(m_rotation.raw) * 360.0 / 65536.0;
}

SOverlayLayer CMobileAcceleratorItem::LayerLocked() {
  SOverlayLayer l;
  l.id = m_id;
  l.generation = m_generation;
  l.pixels = m_canvas.empty() ? nullptr : m_canvas.data();
  // Pitch, width and height describe the canvas, drawWidth and drawHeight the size to draw. After
  // SetSize the old canvas stays until the next UpdateImage, and smooth is set because the two
  // differ.
  l.pitch = m_canvasWidth * 4;
  l.width = m_canvasWidth;
  l.height = m_canvasHeight;
  l.dirty = m_dirty;
  l.frame = m_view.frame;
  const bool display = m_destWidth > 0;
  l.drawWidth = display ? m_destWidth : m_width;
  l.drawHeight = display ? m_destHeight : m_height;
  l.degrees = m_view.degrees;
  l.alpha = std::clamp(m_view.alpha, 0.0f, 1.0f);
  l.opaque = m_alpha == kOpaqueAlpha;
  l.smooth = m_rotation.raw != 0 || l.drawWidth != m_canvasWidth || l.drawHeight != m_canvasHeight;
  return l;
}

int CMobileAcceleratorItem::UpdateImage(IVelmoraDIB* picture, const SRect& area) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (!picture) return kFailed;
  // The old canvas goes before the new size is checked, so a refused size leaves the item with no
  // canvas.
  if (!m_canvas.empty() && (m_canvasWidth != m_width || m_canvasHeight != m_height)) {
    m_canvas.clear();
    m_canvas.shrink_to_fit();
    m_canvasWidth = m_canvasHeight = 0;
  }
  if (m_canvas.empty()) {
    // Both limits count: 8192 x 8192 is exactly 1 << 26 pixels and passes, while 16384 x 16384
    // keeps to the side limit but has 1 << 28 and is refused.
    if (m_width <= 0 || m_height <= 0 || m_width > kMaxSide || m_height > kMaxSide ||
        int64_t(m_width) * m_height > kMaxPixels)
      return kFailed;
    m_canvas.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    m_canvasWidth = m_width;
    m_canvasHeight = m_height;
    m_generation = g_nextGeneration.fetch_add(1);
    m_dirty = SRect{0, 0, m_width, m_height};
  }
  // Cut to canvas and picture, so the copy below stays inside both. They share coordinates: an
  // area from 50 to 150 across, a canvas 100 wide and a picture 80 wide leave 50 to 80.
  const SRect part =
      area * SRect{0, 0, m_canvasWidth, m_canvasHeight} * SRect{0, 0, picture->GetWidth(), picture->GetHeight()};
  if (part.Width() > 0 && part.Height() > 0) {
    const size_t pitch = size_t(m_canvasWidth) * 4;
    for (int y = part.top; y < part.bottom; ++y) {
      const SRGBColor* row = picture->ScanLine(y);
      if (!row) continue;
      std::memcpy(&m_canvas[size_t(y) * pitch + size_t(part.left) * 4], row + part.left, size_t(part.Width()) * 4);
    }
    // Areas add up until VisitLayers clears them; an empty one is replaced so that its zero corner
    // plays no part.
    m_dirty = (m_dirty.Width() > 0 && m_dirty.Height() > 0) ? m_dirty + part : part;
  }
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetPosition(SPoint p, bool) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  // An unchanged value returns early here and in the other setters, so it neither marks the change
  // record nor asks for a composition.
  if (p.x == m_x && p.y == m_y) return 0;
  m_x = p.x;
  m_y = p.y;
  PlaceLocked();
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetSize(SSize s) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (s.width == m_width && s.height == m_height) return 0;
  m_width = s.width;
  m_height = s.height;
  PlaceLocked();
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetDestSize(SSize s) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (s.width == m_destWidth && s.height == m_destHeight) return 0;
  m_destWidth = s.width;
  m_destHeight = s.height;
  PlaceLocked();
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetAlpha(int alpha) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  // A new item has m_alpha 255 but opacity 1.0, so a first SetAlpha(255) changes nothing; after
  // another value it gives 255 / 256.
  if (alpha == m_alpha) return 0;
  m_alpha = alpha;
  m_view.alpha = alpha > 256 ? 1.0f : float(alpha) / 256.0f;
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetZOrder(int z) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (z == m_z) return 0;
  m_z = z;
  // ReOrder reads m_z, so the new value has to be stored first.
  m_state->ReOrder(this);
  m_state->Changed();
  return 0;
}

int CMobileAcceleratorItem::SetRotation(fixpoint<16> rotation) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (rotation == m_rotation) return 0;
  m_rotation = rotation;
  PlaceLocked();
  m_state->Changed();
  return 0;
}

CMobileAcceleratorItem::SView CMobileAcceleratorItem::View() {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  return m_view;
}

int CMobileAcceleratorItem::Z() {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  return m_z;
}

int CMobileAcceleratorItem::Alpha() {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  return m_alpha;
}

std::vector<uint8_t> CMobileAcceleratorItem::Canvas(int* width, int* height) {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  if (width) *width = m_canvasWidth;
  if (height) *height = m_canvasHeight;
  return m_canvas;
}

// ---- viewport ----

CMobileAcceleratorViewPort::CMobileAcceleratorViewPort(std::shared_ptr<CMobileAcceleratorKernel> kernel,
                                                       CNativeOverlayView* overlay)
    : m_state(std::make_shared<CAcceleratorViewState>(std::move(kernel), overlay)) {
  if (overlay) overlay->attachSource(m_state);
}

CMobileAcceleratorViewPort::~CMobileAcceleratorViewPort() {
  // The overlay is told to drop the source first; a visit still running holds the lock, so the
  // swap below waits for it.
  if (m_state->overlay) m_state->overlay->detachSource(m_state.get());
  // Items still held elsewhere keep the state; the list goes now, outside the lock.
  std::vector<Var<CMobileAcceleratorItem>> gone;
  {
    std::lock_guard<std::recursive_mutex> g(m_state->lock);
    gone.swap(m_state->items);
  }
}

int CMobileAcceleratorViewPort::SetPosition(const SRect* rect) {
  if (!rect) return 0;
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  m_state->position = *rect;
  m_state->Changed();
  return 0;
}

SRect CMobileAcceleratorViewPort::GetPosition() {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  return m_state->position;
}

VVelmoraMobileAcceleratorItem CMobileAcceleratorViewPort::CreateItem(const SRect& placement,
                                                                      const SSize* displaySize) {
  Var<CMobileAcceleratorItem> item = VelmoraNew<CMobileAcceleratorItem>(m_state, placement, displaySize);
  if (!item) return VVelmoraMobileAcceleratorItem();
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  // The end of the list is the front. A new item's z is the largest int, so the list stays in
  // order.
  m_state->items.push_back(item);
  m_state->Changed();
  return VVelmoraMobileAcceleratorItem(item.get());
}

int CMobileAcceleratorViewPort::DeleteItem(IVelmoraMobileAcceleratorItem* item) {
  if (!item) return 0;
  // Keeps the item alive past the inner block, so a last release happens after the lock is let go.
  Var<CMobileAcceleratorItem> gone;
  {
    std::lock_guard<std::recursive_mutex> g(m_state->lock);
    auto& items = m_state->items;
    auto it = std::find_if(items.begin(), items.end(), [item](const Var<CMobileAcceleratorItem>& i) {
      return static_cast<IVelmoraMobileAcceleratorItem*>(i.get()) == item;
    });
    if (it == items.end()) return 0;
    gone = *it;
    items.erase(it);
    m_state->Changed();
  }
  return 0;
}

std::vector<Var<CMobileAcceleratorItem>> CMobileAcceleratorViewPort::Items() {
  std::lock_guard<std::recursive_mutex> g(m_state->lock);
  return m_state->items;
}

// ---- accelerator ----

CMobileAccelerator::CMobileAccelerator() : m_kernel(std::make_shared<CMobileAcceleratorKernel>()) {}

CMobileAccelerator::~CMobileAccelerator() = default;

VVelmoraMobileAcceleratorViewPort CMobileAccelerator::GetMainViewPort() {
  CAutoLock lock(m_mutex);
  return VVelmoraMobileAcceleratorViewPort(m_main.get());
}

VVelmoraMobileAcceleratorViewPort CMobileAccelerator::CreateViewPort(const SRect* rect) {
  CAutoLock lock(m_mutex);
  // The viewport takes the overlay of this moment; a later Init does not rebind it.
  Var<CMobileAcceleratorViewPort> v = VelmoraNew<CMobileAcceleratorViewPort>(m_kernel, m_overlay.get());
  if (!v) return VVelmoraMobileAcceleratorViewPort();
  v->SetPosition(rect);
  m_viewports.push_back(v);
  return VVelmoraMobileAcceleratorViewPort(v.get());
}

int CMobileAccelerator::DeleteViewPort(IVelmoraMobileAcceleratorViewPort* viewport) {
  // Declared before the lock and so destroyed after it: if this is the last reference, the
  // viewport's destructor calls the overlay without the accelerator lock.
  Var<CMobileAcceleratorViewPort> gone;
  CAutoLock lock(m_mutex);
  if (!viewport || static_cast<IVelmoraMobileAcceleratorViewPort*>(m_main.get()) == viewport) return 0;
  auto it = std::find_if(m_viewports.begin(), m_viewports.end(), [viewport](const Var<CMobileAcceleratorViewPort>& v) {
    return static_cast<IVelmoraMobileAcceleratorViewPort*>(v.get()) == viewport;
  });
  if (it != m_viewports.end()) {
    gone = *it;
    m_viewports.erase(it);
  }
  return 0;
}

// Needs no accelerator lock: m_kernel is fixed at construction and has a lock of its own.
uint32_t CMobileAccelerator::GetCaps() { return kCaps | (m_kernel->IsUpdateNeeded() ? kCapsChangesPending : 0); }

int CMobileAccelerator::Init(CNativeView* overlay, const SRect& rect) {
  CAutoLock lock(m_mutex);
  m_overlay.reset(dynamic_cast<CNativeOverlayView*>(overlay));
  // A second Init moves the main viewport but leaves it with its first overlay; viewports made
  // later get the new one.
  if (!m_main) {
    m_main = VelmoraNew<CMobileAcceleratorViewPort>(m_kernel, m_overlay.get());
    if (!m_main) return -1;
    m_viewports.push_back(m_main);
  }
  m_main->SetPosition(&rect);
  return 0;
}

int CMobileAccelerator::UnInit() {
  // Every viewport leaves the collection, the main one last; they go (with the items only
  // they held) once the lock is let go.
  std::vector<Var<CMobileAcceleratorViewPort>> gone;
  Var<CMobileAcceleratorViewPort> main;
  {
    CAutoLock lock(m_mutex);
    // Swapping under the lock empties the accelerator at once; a later Init finds no m_main and
    // makes a new one.
    gone.swap(m_viewports);
    main = m_main;
    m_main = Var<CMobileAcceleratorViewPort>();
  }
  return 0;
}

int CMobileAccelerator::ViewPortCount() {
  CAutoLock lock(m_mutex);
  return int(m_viewports.size());
}
