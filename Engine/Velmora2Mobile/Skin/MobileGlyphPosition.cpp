/*
 * Places a glyph inside its parent's rectangle, keeps its bound and property subscriptions up to
 * date, and reads its geometry from a skin element. Two anchors and a preferred size come from the
 * loaders or a prototype; the parent asks for the resulting rectangle and hands it back through
 * SetPosition, which stores it and recomputes the bound. Hit testing, painting checks and
 * invalidation then work from that bound. Subscriptions follow the callback and the property name,
 * so both are changed between an unlisten and a listen. Most virtual defaults do nothing or answer
 * for a glyph without children.
 */
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Skin/SkinText.h"

using namespace glyph_rect;

CMobileGlyphPosition::CMobileGlyphPosition() {
  m_bottomRight.fx = 256;
  m_bottomRight.fy = 256;
}

CMobileGlyphPosition::CMobileGlyphPosition(CMobileGlyphPosition* prototype) { CopyFrom(prototype); }

// The destructor releases its references and unsubscribes nothing: a glyph still attached
// is held by its parent, so it cannot be destroyed while subscribed.
CMobileGlyphPosition::~CMobileGlyphPosition() = default;

// Position, bound, hidden flag, callback and listened names are left out, so a clone starts
// detached and unplaced. The property name is copied without a PropertyNameUpdated call; a derived
// glyph that builds state there has to copy that state itself.
void CMobileGlyphPosition::CopyFrom(CMobileGlyphPosition* prototype) {
  if (!prototype) return;
  m_prefSize = prototype->m_prefSize;
  m_topLeft = prototype->m_topLeft;
  m_bottomRight = prototype->m_bottomRight;
  m_services = prototype->m_services;
  m_stylePropertyName = prototype->m_stylePropertyName;
  m_propertyName = prototype->m_propertyName;
  m_enabled = prototype->m_enabled;
}

int CMobileGlyphPosition::OnAction(SPoint, SInterAction) { return 0; }
int CMobileGlyphPosition::UpdateProperty(IUString*, IVelmoraObject*) { return 0; }
void CMobileGlyphPosition::OnService(EVelmoraMobileGlyphService) {}

int CMobileGlyphPosition::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // Must run before the assignment: UnlistenProperties talks to m_callback, which still has to be
  // the callback holding the subscriptions.
  UnlistenProperties();
  m_callback = callback;
  if (callback) ListenProperties();
  return 0;
}

int CMobileGlyphPosition::ReplaceChild(IVelmoraMobileGlyph*, IVelmoraMobileGlyph*) { return 0; }

void CMobileGlyphPosition::SetServices(IVelmoraMobileGlyphServices* services, bool) { m_services = services; }

int CMobileGlyphPosition::SetPosition(const SRect& rect, bool) {
  const SRect old = m_position;
  // Stored before Resize or Move so that overrides already see the new position; the bound is
  // computed after them because it may depend on what they rearranged. A change of both size and
  // place, such as {0,0,10,10} to {5,5,20,15}, calls Resize alone, so a Resize override must
  // handle the new origin too.
  m_position = rect;
  if (rect.right - rect.left != old.right - old.left || rect.bottom - rect.top != old.bottom - old.top)
    Resize(rect, old);
  else if (!(rect == old))
    Move(rect, old);
  m_bound = CalcBoundRect();
  return 0;
}

SRect CMobileGlyphPosition::GetPrefPosition(const SRect& p) {
  // 32-bit products on purpose (the skin's arithmetic), computed without signed overflow.
  auto part = [](int32_t fraction, int32_t length) {
    // A fraction of 256 is the whole length: 128 of 100 gives 12800 >> 8 = 50, and -128 of 101
    // gives -12928 >> 8 = -51. With fraction 256 the product wraps once the length reaches
    // 8388608.
    return int32_t(uint32_t(fraction) * uint32_t(length)) >> 8;
  };
  const int32_t w = p.right - p.left, h = p.bottom - p.top;
  return SRect{p.left + m_topLeft.x + part(m_topLeft.fx, w), p.top + m_topLeft.y + part(m_topLeft.fy, h),
               p.left + m_bottomRight.x + part(m_bottomRight.fx, w), p.top + m_bottomRight.y + part(m_bottomRight.fy, h)};
}

int CMobileGlyphPosition::GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) {
  if (!canvas) return -1;
  return canvas->FillColor(Offset(m_bound, -origin.x, -origin.y), SRGBColor{255, 255, 255, 255});
}

VVelmoraMobileGlyph CMobileGlyphPosition::FindGlyph(IUString* name, bool) {
  if (name && m_propertyName && UView(name) == UView(m_propertyName)) return VVelmoraMobileGlyph(GlyphFacet());
  return VVelmoraMobileGlyph();
}

VVelmoraMobileGlyph CMobileGlyphPosition::GetGlyphAt(SPoint) { return VVelmoraMobileGlyph(); }
VSmartArray CMobileGlyphPosition::GetOSDPanels() { return VSmartArray(); }
VSmartArray CMobileGlyphPosition::GetVideoControls() { return VSmartArray(); }

int CMobileGlyphPosition::ForcePropertyName(IUString* name) {
  // Comes first because ListenProperties clears the stored names, and the old ones would then stay
  // subscribed. PropertyNameUpdated runs before listening so that names derived from the new one
  // are ready for GetPropertiesList.
  UnlistenProperties();
  m_propertyName = name;
  PropertyNameUpdated();
  ListenProperties();
  return 0;
}

// Returns 1 when the state is already as asked, 0 after a change. Only the stored bound is
// refreshed; the callback is not told and nothing is invalidated here.
int CMobileGlyphPosition::Enable(bool enable) {
  if (m_enabled == enable) return 1;
  m_enabled = enable;
  UpdateBoundRect();
  return 0;
}

void CMobileGlyphPosition::HideGlyph(IVelmoraMobileGlyphCallback*, bool hide, bool) { m_hidden = hide; }

// Swaps the pointer without touching subscriptions, unlike SetCallback; a later UnlistenProperties
// sends the stored names to the new callback. The result tells whether the pointer changed.
bool CMobileGlyphPosition::UpdateCallback(IVelmoraMobileGlyphCallback* callback) {
  if (m_callback == callback) return false;
  m_callback = callback;
  return true;
}

int CMobileGlyphPosition::UpdatePosition(const SRect& rect) {
  SetPosition(rect, m_hidden);
  return 0;
}

// Returns 1 when a dirty rectangle is given and misses the bound, else 0; a null rectangle counts
// as everything dirty.
int CMobileGlyphPosition::OnPaint(IVelmoraCanvas*, SPoint, const SRect* dirty) {
  return dirty && !dirty->HitTest(m_bound) ? 1 : 0;
}

// 1 means "does not cover the area opaquely", so a parent goes on to look for a lower child to
// start painting from.
int CMobileGlyphPosition::CheckPaint(const SRect*) { return 1; }

VSmartTArray<VUString> CMobileGlyphPosition::GetPropertiesList() { return VSmartTArray<VUString>(nullptr); }

int CMobileGlyphPosition::ListenProperties() {
  if (!m_callback) return 0;
  // The old names are dropped without unsubscribing, so a caller that is already subscribed has to
  // call UnlistenProperties first.
  m_listened.clear();
  VSmartTArray<VUString> names = GetPropertiesList();
  if (names) {
    VVelmoraTypedEnumerator<VUString> e = names->TEnumerate(false);
    while (e && e->Next())
      if (IUString* n = e->GetCurrent()) m_listened.emplace_back(n);
  }
  for (const VUString& n : m_listened) m_callback->ListenProperty(ListenerFacet(), n);
  return 0;
}

int CMobileGlyphPosition::UnlistenProperties() {
  if (!m_callback) return 0;
  // A copy: an unsubscription may reach code that lists again.
  const std::vector<VUString> names = m_listened;
  for (const VUString& n : names) m_callback->UnlistenProperty(ListenerFacet(), n);
  return 0;
}

// The empty bound also takes a disabled glyph out of hit testing, since no point lies inside
// {0,0,0,0}.
SRect CMobileGlyphPosition::CalcBoundRect() { return m_enabled ? CalcBoundRectInt() : SRect{}; }

void CMobileGlyphPosition::Resize(const SRect&, const SRect&) {}
void CMobileGlyphPosition::Move(const SRect&, const SRect&) {}

void CMobileGlyphPosition::MoveRect2(const SRect& r, const SPoint& to, const SRect& clip) {
  if (!m_callback) return;
  const int dx = to.x - r.left, dy = to.y - r.top;
  if (dx == 0 && dy == 0) return;
  const SRect moved = Offset(r, dx, dy);
  // Copying is tried only for a straight move or when the two places do not overlap. A 10 by 10
  // area moved by (3,3) would uncover an L shape, which the single rectangle below cannot
  // describe.
  if (dx == 0 || dy == 0 || !r.HitTest(moved)) {
    const SRect a = r * clip;
    // Clipping at both ends keeps the copy from reading or writing outside clip. With r
    // {0,0,10,10}, to (15,0) and clip {0,0,20,20}, b is {15,0,20,10} and the source shrinks to
    // {0,0,5,10}.
    const SRect b = Offset(a, dx, dy) * clip;
    const SRect source = Offset(b, -dx, -dy);
    if (m_callback->MoveRect(GlyphFacet(), source, b.TopLeft()) == 0) {
      const SRect o = r * clip;
      const SRect n = Offset(o, dx, dy);
      SRect uncovered = o;
      // An overlap here implies a straight move, so what is uncovered is one strip on the trailing
      // side: {0,0,10,10} moved down by 3 leaves {0,0,10,3}. Without overlap the whole old place
      // is uncovered.
      if (o.HitTest(n)) {
        if (dx == 0 && o.top < n.top)
          uncovered = SRect{o.left, o.top, n.right, n.top};
        else if (dx == 0)
          uncovered = SRect{n.left, n.bottom, o.right, o.bottom};
        else if (o.left < n.left)
          uncovered = SRect{o.left, o.top, n.left, n.bottom};
        else
          uncovered = SRect{n.right, n.top, o.right, o.bottom};
      }
      const SRect area = uncovered * clip;
      m_callback->Invalidate(GlyphFacet(), &area);
      return;
    }
  }
  const SRect first = r * clip, second = moved * clip;
  m_callback->Invalidate(GlyphFacet(), &first);
  // The first invalidation may have detached this glyph.
  if (m_callback) m_callback->Invalidate(GlyphFacet(), &second);
}

void CMobileGlyphPosition::InvalidateAll() {
  if (m_callback) m_callback->Invalidate(GlyphFacet(), nullptr);
}

bool CMobileGlyphPosition::HitTest(SPoint p) const { return Contains(m_bound, p); }

int CMobileGlyphPosition::OnActionNormal(SPoint p, SInterAction) const { return HitTest(p) ? kGlyphActionTaken : 0; }

void CMobileGlyphPosition::UpdateBoundAll(bool invalidate) {
  const SRect old = m_bound;
  UpdateBoundRect();
  if (!m_callback) return;
  m_callback->UpdateBound(GlyphFacet());
  // The callback is tested again because UpdateBound calls out and may have detached this glyph.
  if (!invalidate || !m_callback) return;
  const SRect area = IsEmpty(old) ? m_bound : Union(old, m_bound);
  m_callback->Invalidate(GlyphFacet(), &area);
}

bool CMobileGlyphPosition::ComparePropertyName(IUString* name, const char16_t* suffix) const {
  if (!name || !suffix || !m_propertyName) return false;
  const std::u16string_view n = UView(name), p = UView(m_propertyName), s(suffix);
  // The length test must stay first: it keeps substr from throwing on a name shorter than the
  // property name. For property "vol" and suffix ".max", "vol.max" matches (7 = 3 + 4) and
  // "vol.maximum" does not.
  return n.size() == p.size() + s.size() && n.substr(0, p.size()) == p && n.substr(p.size()) == s;
}

int CMobileGlyphPosition::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  if (!element || !server) return -1;
  XRESULT result;
  if (VUString size = server->GetParameter(element, u"prefSize", nullptr)) m_prefSize = server->GetSize(size, &result);
  if (result >= 0) {
    // The style's name is kept separately so that LoadGlyphPosition can return to it when the
    // placed element names no property. If the size failed to parse, both names stay as they were.
    m_stylePropertyName = server->Translate(server->GetParameter(element, u"property", nullptr), true);
    m_propertyName = m_stylePropertyName;
  }
  PropertyNameUpdated();
  return result;
}

// Expects LoadGlyphStyle to have run, since the style's property name and preferred size serve as
// defaults. An own prefSize is read before the corners because missing corners are derived from
// it.
int CMobileGlyphPosition::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  if (!element || !server) return -1;
  XRESULT result;
  if (VUString size = server->GetParameter(element, u"prefSize", nullptr)) m_prefSize = server->GetSize(size, &result);
  const int scale = server->GetInt(element, u"scale2", 0, nullptr, false);
  struct Corner {
    const char16_t* name;
    bool present = false;
    SAnchorPoint point;
  };
  Corner tl{u"topleft", false, {}}, tr{u"topright", false, {}}, bl{u"bottomleft", false, {}},
      br{u"bottomright", false, {}};
  for (Corner* c : {&tl, &tr, &bl, &br}) {
    VUString text = server->GetParameter(element, c->name, nullptr);
    if (!text) continue;
    c->present = true;
    c->point = server->GetPointGrid(text, &result, scale);
  }
  if (result >= 0) {
    const int w = m_prefSize.width, h = m_prefSize.height;
    // Only the pixel offset moves; the fractions stay. A lone topleft at (10,20) with preferred
    // size 100 by 30 gives a bottom-right offset of (110,50) with the same fractions, so the glyph
    // keeps its size when the parent is resized.
    auto shifted = [](SAnchorPoint p, int dx, int dy) {
      p.x += dx;
      p.y += dy;
      return p;
    };
    // The order of the tests sets the priority: topleft with topright takes the width from the
    // anchors and the height from the preferred size, even if bottomright is present as well. Only
    // topleft with bottomright lets both dimensions follow the parent.
    if (tl.present && tr.present)
      SetAnchors(tl.point, shifted(tr.point, 0, h));
    else if (tl.present && bl.present)
      SetAnchors(tl.point, shifted(bl.point, w, 0));
    else if (tl.present && br.present)
      SetAnchors(tl.point, br.point);
    else if (tl.present)
      SetAnchors(tl.point, shifted(tl.point, w, h));
    else if (br.present && tr.present)
      SetAnchors(shifted(tr.point, -w, 0), br.point);
    else if (br.present && bl.present)
      SetAnchors(shifted(bl.point, 0, -h), br.point);
    else if (br.present)
      SetAnchors(shifted(br.point, -w, -h), br.point);
    else if (tr.present && !bl.present)
      SetAnchors(shifted(tr.point, -w, 0), shifted(tr.point, 0, h));
    else if (bl.present)
      SetAnchors(shifted(bl.point, 0, -h), shifted(bl.point, w, 0));
    else if (SkinTextIs(server->GetParameter(element, u"position", nullptr), u"parent"))
      SetAnchors(SAnchorPoint{}, SAnchorPoint{0, 0, 256, 256});
    else
      server->SetError(SkinTranslate("UnknownGeometry", u"Can't determine geometry"), &result);
  }
  if (result >= 0) {
    m_propertyName = m_stylePropertyName;
    // PropertyNameUpdated is repeated only for a name given here, as LoadGlyphStyle has already
    // announced the style's own.
    if (VUString name = server->Translate(server->GetParameter(element, u"property", nullptr), true)) {
      m_propertyName = name;
      PropertyNameUpdated();
    }
  }
  return result;
}

// A class derived from CControlHollow needs its own CloneStyle; this one would produce a plain
// CControlHollow holding just the fields CopyFrom copies.
VVelmoraMobileStyle CControlHollow::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlHollow>(this));
}
