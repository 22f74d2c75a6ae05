// How a window root repaints: directly through its parent, through a back buffer fed from
// a list of dirty rectangles, or through an item of the platform accelerator that shows
// the back buffer as a layer.
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"

#include <algorithm>

using namespace glyph_rect;

namespace {

// Fully clear pixels: CreateCanvas starts a buffer with them, and UpdateCanvas wipes with them
// wherever an accelerated root has no covering child.
constexpr SRGBColor kTransparent{0, 0, 0, 0};

// Turns a rectangle from the coordinates of m_position into those of a picture whose top-left lies
// at by: left 110 with by.x 100 becomes 10.
SRect Shifted(const SRect& r, SPoint by) { return Offset(r, -by.x, -by.y); }

}  // namespace

// ---- damage ----

int CControlTranslator::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  const SRect r = area ? *area : (child ? child->GetBound() : m_position);
  // Without a dirty list the repaint happens at once; with one, the rectangle waits in m_dirty
  // until UpdateRects runs.
  if (!m_hasDirtyList) return InvalidateNoBuffer(r, child, true);
  if (IsEmpty(r)) return 0;
  if (m_accelerated && !r.HitTest(m_position)) return 0;
  m_dirty.push_back(r);
  return 0;
}

// Sends the collected damage on to InvalidateNoBuffer. Without a callback it returns early and
// m_dirty stays as it is, so the damage is kept for a later call.
int CControlTranslator::UpdateRects() {
  if (!m_hasDirtyList || m_dirty.empty() || !m_callback) return 0;
  // The product is taken in 64 bits and the threshold capped at INT32_MAX, so a huge rectangle
  // cannot overflow. A root of 1600 x 900 gives 1440000 / 16 = 90000.
  const int64_t area = int64_t(std::max(0, m_position.Height())) * int64_t(std::max(0, m_position.Width()));
  const int threshold = int(std::min<int64_t>(area / 16, INT32_MAX));
  std::vector<SRect> rects;
  // The list is emptied before any painting, so a rectangle added by a child while it paints lands
  // in the fresh m_dirty and waits for the next call instead of changing the list being walked.
  rects.swap(m_dirty);
  rects.resize(size_t(OptimizeInvalidates(rects.data(), int(rects.size()), threshold)));
  for (const SRect& r : rects) {
    if (!IsEmpty(m_exclude) && r.HitTest(m_exclude)) {
      SRect pieces[4];
      // What lies inside m_exclude is left out: up to four pieces around it are repainted, and the
      // unused ones stay empty and are skipped.
      r.Disjunction(m_exclude, pieces[0], pieces[1], pieces[2], pieces[3]);
      for (const SRect& p : pieces)
        if (!IsEmpty(p)) InvalidateNoBuffer(p, GlyphFacet(), true);
    } else {
      InvalidateNoBuffer(r, GlyphFacet(), true);
    }
  }
  return 0;
}

int CControlTranslator::InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph* glyph, bool paint) {
  if (IsEmpty(rect)) return 0;
  if (m_backBuffer && m_bufferActive) {
    // True means the buffer was just replaced and holds no picture yet, so everything is painted,
    // even when paint is false. A buffer that was kept needs only the given rectangle.
    if (CreateCanvas())
      UpdateCanvas(nullptr);
    else if (paint)
      UpdateCanvas(&rect);
    return 0;
  }
  // An accelerated root is shown through its item alone, so without an active buffer there is
  // nothing to repaint and the parent is not asked.
  if (m_accelerated) return 0;
  return paint ? CMobileGlyphParent::Invalidate(glyph ? glyph : GlyphFacet(), &rect)
               : CMobileGlyphParent::InvalidateNoPaint(glyph ? glyph : GlyphFacet(), rect);
}

// Lets pending damage follow pixels that MoveRect has copied, since stale pixels are still stale
// at their new place. The old area stays in the rectangle too: with a source from 0 to 100 moved
// by 20, damage 10..30 also covers 30..50 and becomes 10..50.
void CControlTranslator::MoveInvalidates(const SRect& source, const SPoint& to) {
  const int dx = to.x - source.left, dy = to.y - source.top;
  for (SRect& d : m_dirty) {
    if (!d.HitTest(source)) continue;
    d = d + Offset(d * source, dx, dy);
  }
}

// ---- the back buffer ----

SSize CControlTranslator::BufferSize() {
  if (m_accelerated) {
    if (m_accelSize.width > 0 && m_accelSize.height > 0) return m_accelSize;
    return SSize{m_position.Width(), m_position.Height()};
  }
  return m_prefSize;
}

// True only when a new, cleared buffer was made. False covers three cases: no usable size, a
// buffer that already has the size, and a failed creation. After a failure m_backBuffer is null,
// as the old one is dropped first.
bool CControlTranslator::CreateCanvas() {
  const SSize want = BufferSize();
  if (want.width <= 0 || want.height <= 0) return false;
  if (m_backBuffer) {
    if (m_backBuffer->GetWidth() == want.width && m_backBuffer->GetHeight() == want.height) return false;
    m_backBuffer = nullptr;
  }
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> canvas(VelmoraCreate);
  if (!canvas || canvas->Init(want.width, want.height, 1, nullptr, 0) != 0) return false;
  canvas->FillColor(canvas->GetCropRect(), kTransparent);
  m_backBuffer = canvas;
  return true;
}

void CControlTranslator::UpdateCanvas(const SRect* rect) {
  if (!m_backBuffer) return;
  const SRect r = rect ? *rect : m_position;
  const SPoint origin = m_position.TopLeft();
  const std::vector<VVelmoraMobileGlyph> children = Children();
  size_t lowest = 0;
  bool covered = false;
  // Looks from the topmost child down for one that fully covers the rectangle, since whatever lies
  // below it need not be painted. With five children and number 3 covering, only 3 and 4 paint.
  // Child 0 is not asked, because painting starts there anyway.
  for (size_t i = children.size(); i-- > 1;) {
    if (children[i]->CheckPaint(&r) == 0) {
      lowest = i;
      covered = true;
      break;
    }
  }
  // Children may blend with what is already in the buffer, so without a covering child the old
  // pixels have to go first or they would show through the layer.
  if (!covered && m_accelerated) m_backBuffer->FillColor(Shifted(r, origin), kTransparent);
  for (size_t i = lowest; i < children.size(); ++i) children[i]->OnPaint(m_backBuffer.get(), origin, &r);
  InvalidateAccelerated(rect);
}

// Hands the changed part of the buffer to the item. The rectangle is moved to buffer coordinates
// and clipped to the buffer; null stands for an area of the size of m_position, starting at 0, 0.
int CControlTranslator::InvalidateAccelerated(const SRect* rect) {
  if (!m_item || !m_backBuffer) return 0;
  SRect part = rect ? Shifted(*rect, m_position.TopLeft()) : SRect{0, 0, m_position.Width(), m_position.Height()};
  part = part * m_backBuffer->GetCropRect();
  if (IsEmpty(part)) return 0;
  return m_item->UpdateImage(m_backBuffer.get(), part);
}

int CControlTranslator::SetUpdateMode(bool buffered, IVelmoraDIB* groundPicture, IVelmoraDIB* groundTarget,
                                      IVelmoraDIB* buffer) {
  if (buffered) {
    m_hasDirtyList = true;
  } else {
    m_hasDirtyList = false;
    // Damage still waiting is dropped, not painted.
    m_dirty.clear();
  }
  if (groundTarget && buffer) {
    m_backBuffer = Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>>(VelmoraCreate);
    if (m_backBuffer) m_backBuffer->InitDIB(buffer);
    m_groundPicture = groundPicture;
    m_groundCanvas = Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>>(VelmoraCreate);
    if (m_groundCanvas) m_groundCanvas->InitDIB(groundTarget);
  } else {
    // Any call without both groundTarget and buffer also drops an existing back buffer, so a
    // caller that wants a new one must create it after this call.
    m_backBuffer = nullptr;
    m_groundPicture = nullptr;
    m_groundCanvas = nullptr;
  }
  return 0;
}

// Recomposes one rectangle, given in buffer coordinates, of the ground canvas from the ground
// picture and the back buffer. Does nothing unless SetUpdateMode was given both target and buffer.
void CControlTranslator::UpdateGroundRect(const SRect& rect) {
  if (!m_groundCanvas || !m_backBuffer) return;
  const SRect whole = m_backBuffer->GetCropRect();
  m_groundCanvas->MergeAlpha(rect, m_groundPicture.get(), whole, rect.TopLeft(), m_backBuffer.get(), whole,
                             rect.TopLeft(), nullptr, SRect{}, SPoint{});
}

// Moves a painted part without repainting it, by one of three routes: composing into the ground
// canvas, copying inside the active back buffer, or asking the parent. If the move is refused, a
// nonzero result comes back and m_dirty is left unchanged.
int CControlTranslator::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  const SRect dest{destination.x, destination.y, destination.x + source.Width(), destination.y + source.Height()};
  const SPoint origin = m_position.TopLeft();
  if (m_groundCanvas && m_backBuffer) {
    const SRect whole = m_backBuffer->GetCropRect();
    const SRect d = Shifted(dest, origin);
    m_groundCanvas->MergeAlpha(d, m_groundPicture.get(), whole, d.TopLeft(), m_backBuffer.get(), whole,
                               Shifted(source, origin).TopLeft(), m_backBuffer.get(), whole, d.TopLeft());
    // The pixels are already composed, so the parent is told of the area without a paint.
    InvalidateNoBuffer(dest, GlyphFacet(), false);
  } else if (m_bufferActive) {
    if (!m_backBuffer) return 1;
    // The part goes through a copy: source and destination may overlap.
    const SRect src = Shifted(source, origin) * m_backBuffer->GetCropRect();
    if (!IsEmpty(src)) {
      VVelmoraDIB copy(VelmoraCreate);
      if (copy && copy->Init(src.Width(), src.Height(), 1, nullptr, 0) == 0) {
        for (int y = 0; y < src.Height(); ++y)
          std::copy_n(m_backBuffer->ScanLine(src.top + y) + src.left, src.Width(), copy->ScanLine(y));
        // Clipping may have cut the source on the left or top, and the target has to shift by the
        // same amount. With origin 0, a source starting at -10 and destination 20, src starts at 0
        // and the copy goes to 20 + 10 = 30.
        const SPoint at{destination.x - origin.x + (src.left - (source.left - origin.x)),
                        destination.y - origin.y + (src.top - (source.top - origin.y))};
        m_backBuffer->BlitImagePart(at, SRect{0, 0, src.Width(), src.Height()}, copy.get(), 0);
      }
    }
    const SRect both = source + dest;
    InvalidateAccelerated(&both);
  } else {
    const int r = CMobileGlyphParent::MoveRect(child, source, destination);
    if (r != 0) return r;
  }
  MoveInvalidates(source, destination);
  return 0;
}

// ---- painting ----

int CControlTranslator::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  // Refuses the parent's paint pass when the root is drawn elsewhere: by a delegate, through its
  // active back buffer or as an item in a viewport. UpdateGroundRect below is therefore reached
  // only while m_bufferActive is false or there is no buffer.
  if (m_delegate || (m_backBuffer && m_bufferActive) || m_viewport || (m_hidden && m_accelerated)) return 1;
  if (!canvas) return 1;
  SRect paint = dirty ? *dirty : m_position;
  SRect saved;
  bool cropped = false;
  if (m_minSize.width > 0 && m_minSize.height > 0) {
    saved = canvas->GetCropRect();
    paint = paint * m_position;
    // The crop is in canvas coordinates and is intersected with the caller's, so the root never
    // paints outside the area it was allowed.
    canvas->SetCropRect(saved * Shifted(paint, origin));
    cropped = true;
  }
  const int r = CControlBody::OnPaint(canvas, origin, &paint);
  if (cropped && !IsEmpty(saved)) canvas->SetCropRect(saved);
  // Has to follow the painting of the children, as it changes the alpha of the pixels they have
  // just written, and only within the painted part of the root.
  if (r == 0 && m_forceAlpha > 0) {
    const SRect part = Shifted(m_position * paint, origin);
    if (m_forceAlphaRelative)
      canvas->AlphaMul(part, m_forceAlpha);
    else
      canvas->AlphaSolid(part, m_forceAlpha);
  }
  UpdateGroundRect(Shifted(paint, origin));
  return r;
}

SRect CControlTranslator::CalcBoundRectInt() {
  if (m_accelerated) return m_position;
  const SRect b = CControlBody::CalcBoundRectInt();
  return IsEmpty(b) ? m_position : b;
}

// ---- the accelerated item ----

VVelmoraMobileAccelerator CControlTranslator::CreateAccelerator() { return VVelmoraMobileAccelerator(VelmoraCreate); }

// Undoes CreateAccelItem. m_viewport must still be set here, because the item is deleted through
// it; callers clear or replace it afterwards.
void CControlTranslator::ReleaseItem() {
  if (m_viewport && m_item) m_viewport->DeleteItem(m_item.get());
  m_item = nullptr;
  m_backBuffer = nullptr;
  if (m_services) {
    auto* self = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
    m_services->UnregisterCallback(self, kGlyphServiceAfterUpdate);
    m_services->UnregisterCallback(self, kGlyphServiceScreenChange);
  }
}

int CControlTranslator::CreateAccelItem(bool force) {
  if (!m_viewport) return 0;
  if (!m_item) {
    const SRect port = m_viewport->GetPosition();
    // With culling, an item is made only while the root touches the viewport. An empty viewport
    // rectangle counts as no limit.
    if (!IsEmpty(m_position) && (!m_cullByViewport || IsEmpty(port) || port.HitTest(m_position))) {
      if (m_accelSize.width <= 0) {
        m_item = m_viewport->CreateItem(m_position, nullptr);
      } else {
        const SRect placement{m_position.left, m_position.top, m_position.left + m_accelSize.width,
                              m_position.top + m_accelSize.height};
        // With a fixed m_accelSize the item takes that size, while the size of m_position is
        // passed along as the shown part.
        const SSize shown{m_position.Width(), m_position.Height()};
        m_item = m_viewport->CreateItem(placement, &shown);
      }
      if (m_item) {
        m_item->SetZOrder(m_accelerated);
        if (m_services) {
          auto* self = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
          m_services->RegisterCallback(self, kGlyphServiceAfterUpdate);
          m_services->RegisterCallback(self, kGlyphServiceScreenChange);
        }
        // A new item has no picture yet, so it is filled at once even if the caller did not ask
        // for it.
        force = true;
      }
    }
  }
  if (force && m_item) {
    // The buffer must exist before the damage is flushed: InvalidateNoBuffer does nothing for an
    // accelerated root without one. Having it ready also makes UpdateCanvas receive the rectangle
    // all instead of null.
    CreateCanvas();
    const SRect all = m_accelSize.width > 0 ? SRect{m_position.left, m_position.top,
                                                    m_position.left + m_accelSize.width,
                                                    m_position.top + m_accelSize.height}
                                            : m_position;
    Invalidate(GlyphFacet(), &all);
    UpdateRects();
  }
  return 0;
}

// With onlyWhenOutside the item survives unless culling is on and the root is empty or lies
// outside a non-empty viewport.
int CControlTranslator::ReleaseAccelItem(bool onlyWhenOutside) {
  if (!m_viewport || !m_item) return 0;
  if (onlyWhenOutside) {
    if (!m_cullByViewport) return 0;
    if (!IsEmpty(m_position)) {
      const SRect port = m_viewport->GetPosition();
      if (IsEmpty(port) || port.HitTest(m_position)) return 0;
    }
  }
  ReleaseItem();
  return 0;
}

void CControlTranslator::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) {
  CControlBody::HideGlyph(caller, hide, flag);
  // Nothing to do when the buffer state already matches the visibility, so repeated calls do not
  // rebuild the item.
  if (!m_accelerated || m_bufferActive == !hide) return;
  m_bufferActive = !hide;
  VVelmoraMobileAccelerator accelerator = CreateAccelerator();
  if (!accelerator && !m_givenViewport) return;
  if (!hide) {
    // A viewport given from outside wins over the main one. Using accelerator unchecked relies on
    // the return above: without a given viewport it is not null here.
    m_viewport = m_givenViewport ? m_givenViewport : accelerator->GetMainViewPort();
    m_cullByViewport = !accelerator || (accelerator->GetCaps() & kCapsCullByViewport) != 0;
    // Must come before CreateAccelItem, as it turns on the dirty list and drops the back buffer
    // that CreateAccelItem then makes anew.
    SetUpdateMode(true, nullptr, nullptr, nullptr);
    CreateAccelItem(true);
  } else {
    SetUpdateMode(false, nullptr, nullptr, nullptr);
    ReleaseItem();
    m_viewport = nullptr;
  }
}

void CControlTranslator::OnService(EVelmoraMobileGlyphService id) {
  if (id == kGlyphServiceScreenChange) {
    // The item belongs to the old viewport, so it is released before m_viewport is fetched again.
    // A given viewport is kept, and the new item is painted in full.
    ReleaseAccelItem(false);
    if (m_viewport && !m_givenViewport) {
      VVelmoraMobileAccelerator accelerator = CreateAccelerator();
      m_viewport = accelerator ? accelerator->GetMainViewPort() : VVelmoraMobileAcceleratorViewPort();
    }
    CreateAccelItem(true);
  } else if (id == kGlyphServiceAfterUpdate) {
    UpdateRects();
  }
}

void CControlTranslator::Move(const SRect& newRect, const SRect& oldRect) {
  const SRect widened = Widened(newRect);
  CControlBody::Move(widened, oldRect);
  if (!m_accelerated) return;
  // Release comes first, then creation, so a root leaving the viewport loses its item and one
  // entering it gets a painted one. An item that stays is merely repositioned.
  ReleaseAccelItem(true);
  CreateAccelItem(false);
  if (m_item) m_item->SetPosition(widened.TopLeft(), true);
  const int dx = newRect.left - oldRect.left, dy = newRect.top - oldRect.top;
  // Pending rectangles are stored in the same coordinates as m_position, so they travel with the
  // root: a move from left 100 to 130 turns 110..120 into 140..150.
  for (SRect& d : m_dirty) d = Offset(d, dx, dy);
}

void CControlTranslator::Resize(const SRect& newRect, const SRect& oldRect) {
  const SRect widened = Widened(newRect);
  ManageSize(widened);
  if (m_accelSize.width <= 0) {
    CControlBody::Resize(widened, oldRect);
    if (m_accelerated) UpdateControlsChain();
    return;
  }
  // With a fixed m_accelSize the children are laid out in that size instead of the new rectangle,
  // and CControlBody::Resize is not called. A negative result from a child ends the loop early.
  const SRect inner{widened.left, widened.top, widened.left + m_accelSize.width, widened.top + m_accelSize.height};
  for (const VVelmoraMobileGlyph& child : Children())
    if (child->SetPosition(child->GetPrefPosition(inner), m_hidden) < 0) break;
  UpdateControlsChain();
}
