/*
 * Turns the pictures of accelerated controls into images and controls of an OSD filter. The port
 * hands out items and keeps them in a list; an item makes its filter objects at its first
 * UpdateImage, and later moves and alpha changes act on them directly. An item takes the filter
 * and scale the port has when it is created, so SetFilter and SetScale reach only items made
 * afterwards. Only the global alpha is passed on to existing items. A size change drops an item's
 * filter objects, and the next UpdateImage builds them again.
 */
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanelPort.h"

#include <algorithm>

namespace {

constexpr SRGBColor kClear{0, 0, 0, 0};

SRect Whole(IVelmoraImage* image) { return SRect{0, 0, image->GetWidth(), image->GetHeight()}; }

}  // namespace

VVelmoraCanvasRef MakeOSDCanvas(SSize size) {
  if (size.width <= 0 || size.height <= 0) return VVelmoraCanvasRef();
  VVelmoraCanvasRef canvas(VelmoraCreate);
  if (!canvas || canvas->Init(size.width, size.height, 0, nullptr, 0) != 0) return VVelmoraCanvasRef();
  canvas->FillColor(canvas->GetCropRect(), kClear);
  return canvas;
}

void ScaleOSDPicture(IVelmoraCanvas* to, IVelmoraDIB* source, fixpoint<8> scale) {
  if (!to || !source) return;
  const int w = source->GetWidth(), h = source->GetHeight();
  const int sw = to->GetWidth(), sh = to->GetHeight();
  if (scale.raw == 128) {
    to->DownScale(SPoint{0, 0}, source);
    // An odd source leaves one row and one column the halving does not write.
    to->FillColor(SRect{0, h / 2, sw, sh + h / 2} * to->GetCropRect(), kClear);
    // With a source 101 wide the target is 51 wide (50.5 rounded up) and halving writes columns 0
    // to 49, so the clipped rectangle clears column 50. With a source 100 wide it starts at the
    // target's right edge and is empty.
    to->FillColor(SRect{w / 2, 0, sw + w / 2, sh} * to->GetCropRect(), kClear);
  } else {
    to->ScaleImage(Whole(to), source, 0, nullptr);
  }
}

// ---- item ----

CControlOSDPanelItem::CControlOSDPanelItem(IVelmoraOSDFilter* filter, fixpoint<8> scale)
    : m_filter(filter), m_scale(scale) {}

// The filter holds the control on its own account, so it must be taken out here or the picture
// would stay on the video.
CControlOSDPanelItem::~CControlOSDPanelItem() {
  if (m_filter && m_control) m_filter->RemoveControl(m_control.get());
}

// Called with the item's lock held. The control leaves the filter before its reference is
// released. Clearing m_source is what makes the next UpdateImage start afresh; the rectangle, the
// destination size and both alphas are kept.
void CControlOSDPanelItem::Drop() {
  if (m_filter && m_control) m_filter->RemoveControl(m_control.get());
  m_control = nullptr;
  m_image = nullptr;
  m_source = nullptr;
  m_scaled = nullptr;
}

int CControlOSDPanelItem::UpdateImage(IVelmoraDIB* picture, const SRect& given) {
  CAutoLock lock(m_mutex);
  const SSize size{m_rect.Width(), m_rect.Height()};
  if (size.width <= 0 || size.height <= 0 || !picture || !m_filter) return 0;
  SRect area = given;
  // The first picture is kept as the source, and later calls read from it whatever `picture` they
  // bring, until SetSize drops it. The first pass has to cover the whole picture, so the given
  // area is replaced.
  if (!m_source) {
    m_source = picture;
    if (m_scale.raw != 256) m_scaled = MakeOSDCanvas(BaseMulSize(size, m_scale));
    m_image = nullptr;
    area = SRect{0, 0, size.width, size.height};
  } else if (m_scaled) {
    area = SRect{0, 0, size.width, size.height};
  }
  area = m_filter->CorrectInvalidRect(m_source.get(), &area) * Whole(m_source.get());

  IVelmoraDIB* from = m_source.get();
  if (m_scaled) {
    ScaleOSDPicture(m_scaled.get(), m_source.get(), m_scale);
    from = m_scaled.get();
    // The scaled copy has just been redrawn completely, and the area must be in its coordinates,
    // not the source's.
    area = Whole(m_scaled.get());
  }
  if (m_image) {
    m_image->UpdateImage(from, area);
  } else {
    m_image = m_filter->CreateImage(from, nullptr, true);
    // After a failure here or at CreateControl the source stays, and the next call tries again to
    // make what is missing.
    if (!m_image) return -1;
    m_image->SetAlpha(ImageAlpha());
  }
  // Only the value handed to the filter is scaled; m_rect stays unscaled. At scale 128, (101, 40)
  // becomes (51, 20).
  const SPoint at = BaseMulPoint(m_rect.TopLeft(), m_scale);
  if (m_control) {
    m_control->SetImage(m_image.get());
    m_control->SetPosition(at);
  } else {
    m_control = m_filter->CreateControl(m_image.get(), at);
    if (!m_control) return -1;
    // Set before AddControl, so the filter does not get the control without its display size. A
    // width of 0 means none was asked for.
    if (m_destSize.width > 0) m_control->SetDestSize(BaseMulSize(m_destSize, m_scale));
    m_filter->AddControl(m_control.get());
  }
  return 0;
}

int CControlOSDPanelItem::SetPosition(SPoint position, bool) {
  CAutoLock lock(m_mutex);
  if (position == m_rect.TopLeft()) return 0;
  m_rect = SRect{position.x, position.y, position.x + m_rect.Width(), position.y + m_rect.Height()};
  if (m_control) m_control->SetPosition(BaseMulPoint(position, m_scale));
  return 0;
}

// The source and scaled copy belong to the old size, so a real change drops them and nothing is
// shown until the next UpdateImage. An equal size keeps the picture.
int CControlOSDPanelItem::SetSize(SSize size) {
  CAutoLock lock(m_mutex);
  if (size == SSize{m_rect.Width(), m_rect.Height()}) return 0;
  m_rect = SRect{m_rect.left, m_rect.top, m_rect.left + size.width, m_rect.top + size.height};
  Drop();
  return 0;
}

int CControlOSDPanelItem::SetDestSize(SSize size) {
  CAutoLock lock(m_mutex);
  if (size == m_destSize) return 0;
  m_destSize = size;
  if (m_control) m_control->SetDestSize(BaseMulSize(size, m_scale));
  return 0;
}

int CControlOSDPanelItem::SetAlpha(int alpha) {
  CAutoLock lock(m_mutex);
  if (alpha == m_alpha) return 0;
  m_alpha = alpha;
  if (m_image) m_image->SetAlpha(ImageAlpha());
  return 0;
}

// Kept apart from the item's own alpha, so that a panel fade does not overwrite it. Own alpha 255
// with global alpha 128 gives 32640 >> 8 = 127.
int CControlOSDPanelItem::SetGlobalAlpha(int alpha) {
  CAutoLock lock(m_mutex);
  if (alpha == m_globalAlpha) return 0;
  m_globalAlpha = alpha;
  if (m_image) m_image->SetAlpha(ImageAlpha());
  return 0;
}

SRect CControlOSDPanelItem::Rect() {
  CAutoLock lock(m_mutex);
  return m_rect;
}

IVelmoraOSDImage* CControlOSDPanelItem::Image() {
  CAutoLock lock(m_mutex);
  return m_image.get();
}

IVelmoraOSDControl* CControlOSDPanelItem::Control() {
  CAutoLock lock(m_mutex);
  return m_control.get();
}

// ---- port ----

CControlOSDPanelPort::~CControlOSDPanelPort() = default;

int CControlOSDPanelPort::SetPosition(const SRect* rect) {
  CAutoLock lock(m_mutex);
  if (rect) m_rect = *rect;
  return 0;
}

SRect CControlOSDPanelPort::GetPosition() {
  CAutoLock lock(m_mutex);
  return m_rect;
}

VVelmoraMobileAcceleratorItem CControlOSDPanelPort::CreateItem(const SRect& placement, const SSize* displaySize) {
  CAutoLock lock(m_mutex);
  if (!m_filter) return VVelmoraMobileAcceleratorItem();
  Var<CControlOSDPanelItem> item = VelmoraNew<CControlOSDPanelItem>(m_filter.get(), m_scale);
  if (!item) return VVelmoraMobileAcceleratorItem();
  // An item starts with global alpha 0, which would make its image fully transparent, so it needs
  // the port's value. No filter objects exist yet, so this and the calls below only record values
  // for the first UpdateImage.
  item->SetGlobalAlpha(m_globalAlpha);
  item->SetSize(SSize{placement.Width(), placement.Height()});
  if (displaySize) item->SetDestSize(*displaySize);
  item->SetPosition(placement.TopLeft(), false);
  // The list holds a reference, so the item stays on the video until DeleteItem, even if the
  // caller lets go of it.
  m_items.push_back(item);
  return VVelmoraMobileAcceleratorItem(item.get());
}

int CControlOSDPanelPort::DeleteItem(IVelmoraMobileAcceleratorItem* item) {
  CAutoLock lock(m_mutex);
  auto it = std::find_if(m_items.begin(), m_items.end(), [item](const Var<CControlOSDPanelItem>& i) {
    return static_cast<IVelmoraMobileAcceleratorItem*>(i.get()) == item;
  });
  // An item that is not in the list is ignored and the answer is still 0. Erasing releases only
  // the port's reference; the control leaves the filter when the last one goes.
  if (it != m_items.end()) m_items.erase(it);
  return 0;
}

void CControlOSDPanelPort::SetFilter(IVelmoraOSDFilter* filter) {
  CAutoLock lock(m_mutex);
  m_filter = filter;
}

void CControlOSDPanelPort::SetScale(fixpoint<8> scale) {
  CAutoLock lock(m_mutex);
  m_scale = scale;
}

void CControlOSDPanelPort::SetGlobalAlpha(int alpha) {
  CAutoLock lock(m_mutex);
  if (alpha == m_globalAlpha) return;
  m_globalAlpha = alpha;
  for (const Var<CControlOSDPanelItem>& item : m_items) item->SetGlobalAlpha(alpha);
}

IVelmoraOSDFilter* CControlOSDPanelPort::Filter() {
  CAutoLock lock(m_mutex);
  return m_filter.get();
}

int CControlOSDPanelPort::GlobalAlpha() {
  CAutoLock lock(m_mutex);
  return m_globalAlpha;
}

int CControlOSDPanelPort::ItemCount() {
  CAutoLock lock(m_mutex);
  return int(m_items.size());
}
