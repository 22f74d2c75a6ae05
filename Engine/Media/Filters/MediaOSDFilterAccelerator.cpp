/*
 * Shows OSD pictures as accelerator layers over the video instead of drawing them into the frames.
 * A control passes its position and display size to its image, and the image creates, moves or
 * deletes its one accelerator item to match. All of them share one kernel, which holds the
 * accelerator, the origin of OSD coordinates, the sum of the alphas and the flush-pending flag.
 * Changes go to the items as they happen, and one later Flush covers all that were marked as
 * pending.
 */
#include "Engine/Media/Filters/MediaOSDFilterAccelerator.h"

#include <algorithm>

using namespace velmora;

namespace {
// Inverted edges count as empty too, so SetImage falls back to the whole bitmap for them.
bool Empty(const SRect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

// ---- kernel ----

CMediaOSDFilterAcceleratorKernel::CMediaOSDFilterAcceleratorKernel() : m_accelerator(VelmoraCreate) {}

// Affects only layers created from now on. An image that has an item keeps the viewport it came
// from in m_viewport, so the later delete goes to the viewport that made it.
void CMediaOSDFilterAcceleratorKernel::SetAccelerator(IVelmoraMobileAccelerator* accelerator) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  m_accelerator = accelerator;
}

VVelmoraMobileAccelerator CMediaOSDFilterAcceleratorKernel::GetAccelerator() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_accelerator;
}

VVelmoraMobileAcceleratorViewPort CMediaOSDFilterAcceleratorKernel::GetViewPort() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_accelerator ? m_accelerator->GetMainViewPort() : VVelmoraMobileAcceleratorViewPort();
}

// The flag is cleared even without an accelerator, so true means that a flush was pending, not
// that an accelerator was called.
bool CMediaOSDFilterAcceleratorKernel::Flush() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  if (!m_flushPending) return false;
  m_flushPending = false;
  if (m_accelerator) m_accelerator->Flush();
  return true;
}

bool CMediaOSDFilterAcceleratorKernel::CheckFlush() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_flushPending;
}

void CMediaOSDFilterAcceleratorKernel::Invalidate() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  m_flushPending = true;
}

// Callers pass differences, which keeps m_alphaSum equal to the sum over the living images: going
// from 100 to 40 passes -60.
void CMediaOSDFilterAcceleratorKernel::AddAlpha(int delta) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  m_alphaSum += delta;
}

int CMediaOSDFilterAcceleratorKernel::GetAlphaSum() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_alphaSum;
}

void CMediaOSDFilterAcceleratorKernel::SetOrigin(SPoint origin) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  m_origin = origin;
}

SPoint CMediaOSDFilterAcceleratorKernel::GetOrigin() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_origin;
}

// ---- image ----

CMediaOSDFilterAcceleratorImage::CMediaOSDFilterAcceleratorImage(const CKernelRef& kernel) : m_kernel(kernel) {}

// Takes the image's share out of the alpha sum and deletes its item, so an image released while
// visible leaves neither a layer nor a stale sum that IsOSD would read.
CMediaOSDFilterAcceleratorImage::~CMediaOSDFilterAcceleratorImage() {
  if (!m_kernel) return;
  m_kernel->AddAlpha(-m_alpha);
  if (m_item) {
    if (m_viewport) m_viewport->DeleteItem(m_item);
    m_item = nullptr;
    m_kernel->Invalidate();
  }
}

// Drives the item's life: a positive alpha creates it if there is none, 0 deletes it, and steps
// between positive values only change its opacity. The value already held changes nothing and
// marks no flush.
int CMediaOSDFilterAcceleratorImage::SetAlpha(int alpha) {
  CAutoLock lock(m_mutex);
  if (alpha == m_alpha) return 0;
  // Must run before m_alpha is overwritten, because the sum needs the difference from the old
  // value.
  m_kernel->AddAlpha(alpha - m_alpha);
  m_alpha = alpha;
  if (m_item) {
    m_item->SetAlpha(alpha);
    if (alpha == 0) {
      if (m_viewport) m_viewport->DeleteItem(m_item);
      m_item = nullptr;
      m_viewport = nullptr;
    }
  } else if (alpha > 0) {
    m_viewport = m_kernel->GetViewPort();
    const SPoint at = ItemPosition();
    if (m_viewport)
      m_item = m_viewport->CreateItem(SRect{at.x, at.y, at.x + m_rect.Width(), at.y + m_rect.Height()}, nullptr);
    // A new item knows nothing of earlier calls, so the size, display size, alpha and whole
    // picture gathered while the image was hidden are handed over here.
    if (m_item) {
      m_item->SetSize(SSize{m_rect.Width(), m_rect.Height()});
      if (m_destSize.width > 0) m_item->SetDestSize(m_destSize);
      m_item->SetAlpha(alpha);
      if (m_bitmap) m_item->UpdateImage(m_bitmap, SRect{0, 0, m_bitmap->GetWidth(), m_bitmap->GetHeight()});
    } else {
      // The alpha stays recorded although there is no item; a later call with a different positive
      // alpha tries again.
      m_viewport = nullptr;
    }
  }
  m_kernel->Invalidate();
  return 0;
}

// Keeps the image's corner and takes only the size from the crop: corner (10, 20) with crop (5, 5,
// 105, 55) gives m_rect (10, 20, 110, 70). The crop's corner is kept apart for HitTest.
int CMediaOSDFilterAcceleratorImage::SetImage(IVelmoraDIB* bitmap, SRect crop, SSize, SSize, SSize, int) {
  CAutoLock lock(m_mutex);
  if (!bitmap) return kMediaFailed;
  if (Empty(crop)) crop = SRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
  m_cropOrigin = crop.TopLeft();
  m_rect.right = m_rect.left + crop.Width();
  m_rect.bottom = m_rect.top + crop.Height();
  if (m_item) {
    m_item->SetPosition(ItemPosition(), true);
    m_item->SetSize(SSize{m_rect.Width(), m_rect.Height()});
  }
  // Takes m_mutex a second time, so that mutex has to be recursive.
  UpdateImage(bitmap, crop);
  m_kernel->Invalidate();
  return 0;
}

SSize CMediaOSDFilterAcceleratorImage::GetVirtualSize() {
  CAutoLock lock(m_mutex);
  return SSize{m_rect.Width(), m_rect.Height()};
}

int CMediaOSDFilterAcceleratorImage::HitTest(SPoint p) {
  CAutoLock lock(m_mutex);
  if (m_alpha <= 0 || p.x < 0 || p.y < 0 || p.x >= m_rect.Width() || p.y >= m_rect.Height() || !m_bitmap) return 0;
  const int x = m_cropOrigin.x + p.x, y = m_cropOrigin.y + p.y;
  // Checked besides the crop's size because UpdateImage can swap in a smaller bitmap without
  // changing m_rect.
  if (x < 0 || y < 0 || x >= m_bitmap->GetWidth() || y >= m_bitmap->GetHeight()) return 0;
  const SRGBColor* row = m_bitmap->ScanLine(y);
  if (!row) return 0;
  // The product must reach 256 to count: pixel alpha 128 misses at image alpha 1 (128 >> 8 is 0)
  // and hits at 2 (256 >> 8 is 1).
  return ((int(row[x].a) * m_alpha) >> 8) > 0 ? 1 : 0;
}

int CMediaOSDFilterAcceleratorImage::UpdateImage(IVelmoraDIB* bitmap, SRect changed) {
  CAutoLock lock(m_mutex);
  if (!bitmap) return 0;
  m_bitmap = bitmap;
  if (m_item) {
    m_item->UpdateImage(bitmap, changed);
    m_kernel->Invalidate();
  }
  return 0;
}

VVelmoraDIB CMediaOSDFilterAcceleratorImage::GetDIB() {
  CAutoLock lock(m_mutex);
  return m_bitmap;
}

int CMediaOSDFilterAcceleratorImage::NotifyPosition(SPoint p) {
  CAutoLock lock(m_mutex);
  if (p == m_rect.TopLeft()) return 0;
  const int w = m_rect.Width(), h = m_rect.Height();
  m_rect = SRect{p.x, p.y, p.x + w, p.y + h};
  if (m_item) m_item->SetPosition(ItemPosition(), true);
  m_kernel->Invalidate();
  return 0;
}

int CMediaOSDFilterAcceleratorImage::IsVisible(int* alpha, int* alpha2) {
  CAutoLock lock(m_mutex);
  if (alpha) *alpha = m_alpha;
  if (alpha2) *alpha2 = m_alpha;
  return m_alpha > 0 && m_rect.Width() > 0 && m_rect.Height() > 0 ? 1 : 0;
}

// Marks no flush; Init does so once after notifying the images.
void CMediaOSDFilterAcceleratorImage::NotifyOrigin() {
  CAutoLock lock(m_mutex);
  if (m_item) m_item->SetPosition(ItemPosition(), true);
}

// Corner (10, 20) with a kernel origin of (100, 50) puts the layer at (110, 70).
SPoint CMediaOSDFilterAcceleratorImage::ItemPosition() const {
  const SPoint origin = m_kernel->GetOrigin();
  return SPoint{m_rect.left + origin.x, m_rect.top + origin.y};
}

void CMediaOSDFilterAcceleratorImage::NotifyDestSize(SSize size) {
  CAutoLock lock(m_mutex);
  if (size == m_destSize) return;
  m_destSize = size;
  if (m_item) m_item->SetDestSize(size);
}

// ---- control ----

CMediaOSDFilterAcceleratorControl::CMediaOSDFilterAcceleratorControl(const CKernelRef& kernel) : m_kernel(kernel) {}

int CMediaOSDFilterAcceleratorControl::SetImage(IVelmoraOSDImage* image) {
  CAutoLock lock(m_mutex);
  if (image == m_image.get()) return 0;
  m_image = image;
  m_virtualSize = image ? image->GetVirtualSize() : SSize{};
  m_kernel->Invalidate();
  return 0;
}

int CMediaOSDFilterAcceleratorControl::SetPosition(SPoint p) {
  CAutoLock lock(m_mutex);
  if (p == m_position) return 0;
  m_position = p;
  if (m_image) m_image->NotifyPosition(p);
  m_kernel->Invalidate();
  return 0;
}

int CMediaOSDFilterAcceleratorControl::SetDestSize(SSize size) {
  CAutoLock lock(m_mutex);
  if (size == m_destSize) return 0;
  m_destSize = size;
  // NotifyDestSize exists only on this accelerator's own image class; with another kind of image
  // the size just shows in GetPosition.
  if (auto* image = dynamic_cast<CMediaOSDFilterAcceleratorImage*>(m_image.get())) image->NotifyDestSize(size);
  return 0;
}

VVelmoraOSDImage CMediaOSDFilterAcceleratorControl::GetImage() {
  CAutoLock lock(m_mutex);
  return m_image;
}

SRect CMediaOSDFilterAcceleratorControl::GetPosition() {
  CAutoLock lock(m_mutex);
  SSize s = m_destSize.width > 0 ? m_destSize : m_virtualSize;
  // Asked again because the image's size may have changed since SetImage stored it.
  if (m_destSize.width <= 0 && m_image) s = m_image->GetVirtualSize();
  return SRect{m_position.x, m_position.y, m_position.x + s.width, m_position.y + s.height};
}

int CMediaOSDFilterAcceleratorControl::HitTest(SPoint p) {
  CAutoLock lock(m_mutex);
  return m_image ? m_image->HitTest(SPoint{p.x - m_position.x, p.y - m_position.y}) : 0;
}

// ---- filter ----

CMediaOSDFilterAccelerator::CMediaOSDFilterAccelerator()
    : m_kernel(std::make_shared<CMediaOSDFilterAcceleratorKernel>()) {}

CMediaOSDFilterAccelerator::~CMediaOSDFilterAccelerator() = default;

// Takes no lock; Init and RemoveAllControls call it with m_mutex held. The controls stay in the
// list.
void CMediaOSDFilterAccelerator::HideAll() {
  if (!m_controls) return;
  const int n = m_controls->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraOSDControl c = m_controls->TGetIndexed(i))
      if (VVelmoraOSDImage image = c->GetImage()) image->SetAlpha(0);
}

int CMediaOSDFilterAccelerator::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  m_record = init ? *init : SVideoRendererHWNDInit{};
  if (init && init->video.Width() > 0 && init->video.Height() > 0) {
    m_video = init->video;
    m_width = m_video.Width();
    m_height = m_video.Height();
    if (m_kernel->GetOrigin() != m_video.TopLeft()) {
      // Must come before the images are notified, since NotifyOrigin reads it back through
      // ItemPosition.
      m_kernel->SetOrigin(m_video.TopLeft());
      const int n = m_controls ? m_controls->Count() : 0;
      for (int i = 0; i < n; ++i)
        if (VVelmoraOSDControl c = m_controls->TGetIndexed(i))
          if (VVelmoraOSDImage image = c->GetImage())
            if (auto* own = dynamic_cast<CMediaOSDFilterAcceleratorImage*>(image.get())) own->NotifyOrigin();
      m_kernel->Invalidate();
    }
    return 0;
  }
  // Without a usable video rectangle the layers are removed and flushed now, not at the next
  // FlushOSD.
  HideAll();
  m_kernel->Flush();
  return init ? kMediaFailed : 0;
}

// The new image has alpha 0 and therefore no layer until SetAlpha raises it.
VVelmoraOSDImage CMediaOSDFilterAccelerator::CreateImage(IVelmoraDIB* bitmap, SRect* crop, bool set) {
  CAutoLock lock(m_mutex);
  Var<CMediaOSDFilterAcceleratorImage> image = VelmoraNew<CMediaOSDFilterAcceleratorImage>(m_kernel);
  if (!image) return nullptr;
  if (set && bitmap) {
    const SRect c = crop ? *crop : SRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
    image->SetImage(bitmap, c, SSize{1, 1}, SSize{}, SSize{}, 1);
  }
  return VVelmoraOSDImage(image.get());
}

VVelmoraOSDControl CMediaOSDFilterAccelerator::CreateControl(IVelmoraOSDImage* image, SPoint position) {
  CAutoLock lock(m_mutex);
  Var<CMediaOSDFilterAcceleratorControl> control = VelmoraNew<CMediaOSDFilterAcceleratorControl>(m_kernel);
  if (!control) return nullptr;
  // Comes before SetPosition, which passes the point on only to an image the control already
  // holds.
  control->SetImage(image);
  control->SetPosition(position);
  return VVelmoraOSDControl(control.get());
}

VSmartTArray<VVelmoraOSDControl> CMediaOSDFilterAccelerator::GetControls() {
  CAutoLock lock(m_mutex);
  return m_controls;
}

int CMediaOSDFilterAccelerator::UpdateNeeded() {
  CAutoLock lock(m_mutex);
  return m_kernel->CheckFlush() ? 0 : 1;
}

SSize CMediaOSDFilterAccelerator::GetVirtualSize() {
  CAutoLock lock(m_mutex);
  return SSize{m_width, m_height};
}

SRect CMediaOSDFilterAccelerator::GetVisibleRect() {
  CAutoLock lock(m_mutex);
  return SRect{0, 0, m_width, m_height};
}

// 1 means that no image adds alpha: alphas 0 and 0 give 1, while 0 and 200 give 0.
int CMediaOSDFilterAccelerator::IsOSD() {
  CAutoLock lock(m_mutex);
  return m_kernel->GetAlphaSum() <= 0 ? 1 : 0;
}

int CMediaOSDFilterAccelerator::FlushOSD() {
  CAutoLock lock(m_mutex);
  m_kernel->Flush();
  return 0;
}

int CMediaOSDFilterAccelerator::AddControl(IVelmoraOSDControl* control) {
  CAutoLock lock(m_mutex);
  if (!control || !m_controls) return kMediaFailed;
  m_controls->Add(VelmoraToObject(control));
  m_kernel->Invalidate();
  return 0;
}

int CMediaOSDFilterAccelerator::RemoveControl(IVelmoraOSDControl* control) {
  CAutoLock lock(m_mutex);
  if (!control) return 0;
  // Hidden first because the caller may still hold the control or its image, and the layer would
  // then outlive the removal.
  if (VVelmoraOSDImage image = control->GetImage()) image->SetAlpha(0);
  if (m_controls) m_controls->Delete(VelmoraToObject(control));
  m_kernel->Invalidate();
  return 0;
}

int CMediaOSDFilterAccelerator::RemoveAllControls() {
  CAutoLock lock(m_mutex);
  // Must precede Clean, since HideAll finds the images through the list.
  HideAll();
  if (m_controls) m_controls->Clean();
  return 0;
}

SRect CMediaOSDFilterAccelerator::CorrectInvalidRect(IVelmoraImage* image, SRect* rect) {
  if (!rect) return SRect{};
  if (!image) return *rect;
  return *rect * SRect{0, 0, image->GetWidth(), image->GetHeight()};
}

int CMediaOSDFilterAccelerator::OnHolded(bool held) {
  CAutoLock lock(m_mutex);
  if (held == m_held) return 0;
  m_held = held;
  // Flush does nothing unless one is pending, so the mark is set to force it.
  m_kernel->Invalidate();
  m_kernel->Flush();
  return 0;
}

int CMediaOSDFilterAccelerator::GetCAPs() {
  VVelmoraMobileAccelerator a = m_kernel->GetAccelerator();
  return a ? int(a->GetCaps()) : 0;
}

int CMediaOSDFilterAccelerator::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  if (!out || !in || !m_kernel || m_video.Width() <= 0 || m_video.Height() <= 0) return kMediaFailed;
  const int L = m_video.left, T = m_video.top, R = m_video.right, B = m_video.bottom;
  // The low two bits choose the quarter turn. For a video rectangle of (100, 50, 500, 350), the
  // window point (150, 80) becomes (50, 30), (30, 350), (350, 270) or (270, 50) for 0 to 3.
  switch (m_record.osd & 3) {
    case 0: *out = SPoint{in->x - L, in->y - T}; break;
    case 1: *out = SPoint{in->y - T, R - in->x}; break;
    case 2: *out = SPoint{R - in->x, B - in->y}; break;
    default: *out = SPoint{B - in->y, in->x - L}; break;
  }
  return 0;
}

int CMediaOSDFilterAccelerator::SetVideoRendererCAPS(const SVideoRendererCAPS& caps) {
  if (caps.accelerator) m_kernel->SetAccelerator(caps.accelerator);
  return 0;
}

VUString CMediaOSDFilterAccelerator::GetComments() { return CStringOperator::UEmpty(); }

int CMediaOSDFilterAccelerator::IsUpdateNeeded() { return (GetCAPs() & kAcceleratorRedeliver) ? 0 : 1; }
