/*
 * Shows one picture in a glyph, taken from the skin's bank or set through a property at run time.
 * Loading and the property both end in UpdateBlend, which settles whether painting copies or
 * blends. PictureRect is the one source of the picture's place: painting, hit testing, the bound
 * and the property's choice of repaint all ask it, so they agree with each other. It reads
 * m_runtime, m_boxed, m_position and m_prefSize, so these have to be up to date before it is
 * called.
 */
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"

#include <algorithm>
#include <cstdint>

#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"
#include "Engine/Velmora2Mobile/Skin/TextureGeometry.h"

using namespace glyph_rect;

CControlBitmap::CControlBitmap(CControlBitmap* prototype)
    : CMobileGlyphPosition(prototype),
      m_blend(prototype ? prototype->m_blend : false),
      m_alphaAllowed(prototype ? prototype->m_alphaAllowed : true),
      m_boxed(prototype ? prototype->m_boxed : false),
      m_runtime(prototype ? prototype->m_runtime : false),
      m_bitmap(prototype ? prototype->m_bitmap : VVelmoraDIB()) {}

CControlBitmap::~CControlBitmap() { m_bitmap = nullptr; }

int CControlBitmap::OnAction(SPoint point, SInterAction action) { return OnActionNormal(point, action); }

bool CControlBitmap::HasBox() const {
  return m_boxed && m_position.right > m_position.left && m_position.bottom > m_position.top;
}

int CControlBitmap::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int result = CMobileGlyphPosition::LoadGlyphPosition(element, server);
  if (!element || !server) return result;
  // One corner alone takes its size from the picture: that is no area of the skin's.
  int corners = 0;
  for (const char16_t* corner : {u"topleft", u"topright", u"bottomleft", u"bottomright"})
    if (server->GetParameter(element, corner, nullptr)) ++corners;
  // No corner at all also counts as a box, as the position then comes from elsewhere. Two corners
  // give true, none gives true, and one gives true only together with a prefSize.
  m_boxed = corners != 1 || server->GetParameter(element, u"prefSize", nullptr);
  return result;
}

SRect CControlBitmap::PictureRect() const {
  const SRect natural{m_position.left, m_position.top, m_position.left + m_prefSize.width,
                      m_position.top + m_prefSize.height};
  // A 400 x 400 picture set at run time in a 200 x 100 area is fitted to 100 x 100 and centred, 50
  // pixels in from the left. If one condition fails, the natural size is used, so TextureStretch
  // is given only sizes above zero.
  if (!m_runtime || !FitsPictures() || !HasBox() || m_prefSize.width <= 0 || m_prefSize.height <= 0) return natural;
  const SSize area{m_position.Width(), m_position.Height()};
  const SSize fitted = TextureStretch(area, m_prefSize, eTextureFit, nullptr);
  // A very flat picture can round down to a height of 0. Keeping at least one pixel leaves
  // something to paint and to hit.
  return TextureAlign(m_position, SSize{std::max(fitted.width, 1), std::max(fitted.height, 1)}, 0, 0);
}

VVelmoraMobileGlyph CControlBitmap::GetGlyphAt(SPoint point) {
  if (!m_bitmap) return VVelmoraMobileGlyph();
  if (HasBox() && (point.x < m_position.left || point.y < m_position.top || point.x >= m_position.right ||
                   point.y >= m_position.bottom))
    return VVelmoraMobileGlyph();
  const SRect at = PictureRect();
  // This test also protects the divisions below, since no point lies inside a rectangle of zero
  // width or height. A picture 400 pixels wide shown 100 wide maps a point 25 pixels in to column
  // 25 * 400 / 100 = 100; the product is taken in 64 bits so that it cannot overflow.
  if (point.x < at.left || point.y < at.top || point.x >= at.right || point.y >= at.bottom) return VVelmoraMobileGlyph();
  // The picture's pixel under the point (the same one at natural size).
  const int dx = int(int64_t(point.x - at.left) * m_bitmap->GetWidth() / at.Width());
  const int dy = int(int64_t(point.y - at.top) * m_bitmap->GetHeight() / at.Height());
  if (dx < 0 || dy < 0 || dx >= m_bitmap->GetWidth() || dy >= m_bitmap->GetHeight()) return VVelmoraMobileGlyph();
  const SRGBColor* row = m_bitmap->ScanLine(dy);
  if (!row || row[dx].a == 0) return VVelmoraMobileGlyph();
  return VVelmoraMobileGlyph(GlyphFacet());
}

// The shape is whatever OnPaint draws, with no dirty rectangle to limit it. The call is virtual,
// so a derived class that paints differently gets a matching shape. A shaped button builds its hit
// mask from this.
int CControlBitmap::GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) { return OnPaint(canvas, origin, nullptr); }

int CControlBitmap::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  return PaintBitmap(canvas, origin, dirty);
}

int CControlBitmap::PaintBitmap(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!m_bitmap || !canvas) return 0;
  CAutoCrop crop(canvas, origin, dirty);
  // PictureRect leaves a skin picture at its natural size even when the box is smaller, so without
  // this cut it would paint over its neighbours.
  if (HasBox()) crop.Narrow(m_position);
  const SRect place = PictureRect();
  if (place.Width() != m_bitmap->GetWidth() || place.Height() != m_bitmap->GetHeight()) {
    // A run-time picture shrunk to two thirds or less is halved first (means of 2 x 2
    // pixels, as often as it takes): the scaling reads two rows and two columns for each
    // pixel, and of a larger picture it would leave most of the pixels out.
    VVelmoraDIB picture = m_bitmap;
    // For a place of 200 x 150, a 1600 x 1200 picture becomes 800 x 600, 400 x 300 and then 200 x
    // 150, where 2 * 200 >= 3 * 200 fails and the loop ends. A side of 1 never passes the test
    // against a place of at least 1, so no side is halved to 0.
    while (m_runtime && 2 * picture->GetWidth() >= 3 * place.Width() && 2 * picture->GetHeight() >= 3 * place.Height()) {
      VVelmoraCanvas half(VelmoraCreate);
      // A step that fails leaves the last good size in picture, and the scaling below works from
      // that.
      if (!half || half->Init(picture->GetWidth() / 2, picture->GetHeight() / 2, 0, nullptr, 0) < 0 ||
          half->DownScale(SPoint{}, picture.get()) < 0)
        break;
      picture = VVelmoraDIB(static_cast<IVelmoraDIB*>(half.get()));
    }
    return canvas->ScaleImage(SRect{place.left - origin.x, place.top - origin.y, place.right - origin.x,
                                    place.bottom - origin.y},
                              picture.get(), m_blend ? 1 : 0, nullptr);
  }
  const SPoint at{place.left - origin.x, place.top - origin.y};
  return m_blend ? canvas->BlitAlphaImage(at, m_bitmap.get()) : canvas->BlitImage(at, m_bitmap.get());
}

int CControlBitmap::CheckPaint(const SRect* dirty) {
  // The answer 0 promises that the whole dirty area gets overwritten, so anything blended or
  // absent answers 1. For a letterboxed picture m_bound is the picture alone, so a dirty area
  // reaching into the strips beside it answers 1 as well.
  if (!dirty || m_blend || !m_bitmap) return 1;
  const bool inside = m_bound.left <= dirty->left && m_bound.top <= dirty->top && dirty->right <= m_bound.right &&
                      dirty->bottom <= m_bound.bottom;
  return inside ? 0 : 1;
}

int CControlBitmap::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  m_alphaAllowed = server->GetBool(element, u"alpha", true, nullptr);
  // Cleared before the attribute is read, so loading again from an element without an image leaves
  // the glyph empty instead of keeping the old picture.
  m_bitmap = nullptr;
  m_runtime = false;
  if (VUString name = server->Translate(server->GetParameter(element, u"image", nullptr), false)) {
    const int mode = server->GetInt(element, u"scale2", 0, nullptr, false);
    m_bitmap = server->GetBitmap(name, &result, mode);
  }
  // Set after the base class has loaded, so the picture's size replaces a preferred size read
  // there.
  m_prefSize = m_bitmap ? SSize{m_bitmap->GetWidth(), m_bitmap->GetHeight()} : SSize{};
  UpdateBlend();
  return result;
}

VVelmoraMobileStyle CControlBitmap::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlBitmap>(this)); }

VSmartTArray<VUString> CControlBitmap::GetPropertiesList() {
  if (!m_propertyName) return VSmartTArray<VUString>(nullptr);
  VSmartTArray<VUString> names;
  if (names) names->Add((m_propertyName + u".image").Object());
  return names;
}

SRect CControlBitmap::CalcBoundRectInt() {
  const SRect picture = PictureRect();
  if (!HasBox()) return picture;
  const SRect inside = picture * m_position;
  // Nothing of the picture in the box: an empty bound at the box's corner.
  return inside.right > inside.left && inside.bottom > inside.top
             ? inside
             : SRect{m_position.left, m_position.top, m_position.left, m_position.top};
}

int CControlBitmap::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (!ComparePropertyName(name, u".image")) return -1;
  const SSize old = m_prefSize;
  // Taken before m_runtime changes, because the place can change while the size does not: a 64 x
  // 64 skin picture in a larger box sits at its top-left, and a 64 x 64 run-time picture is fitted
  // and centred there. Comparing sizes alone would then repaint the wrong area.
  const SRect place = PictureRect();
  VVelmoraDIB bitmap = VVelmoraDIB::Query(value);
  m_bitmap = bitmap;
  m_runtime = bool(bitmap);
  m_prefSize = bitmap ? SSize{bitmap->GetWidth(), bitmap->GetHeight()} : SSize{};
  // A new picture may differ in its alpha even at the same size: the choice between copy
  // and blend follows every picture.
  UpdateBlend();
  if (bitmap && m_prefSize == old && PictureRect() == place) {
    InvalidateAll();
    return 0;
  }
  // The old area is repainted with the new one, so a smaller picture leaves nothing behind.
  UpdateBoundAll(true);
  return 0;
}

void CControlBitmap::UpdateBlend() {
  // Blending is the fallback when the alpha cannot be examined: it costs more than a copy but is
  // right for either kind of picture. A result of 0 from IsAlphaUsed means that the alpha is in
  // use.
  m_blend = m_alphaAllowed;
  if (!m_bitmap || !m_alphaAllowed) return;
  VVelmoraCanvas canvas(VelmoraCreate);
  if (!canvas || canvas->InitDIB(m_bitmap.get()) < 0) return;
  m_blend = canvas->IsAlphaUsed(nullptr) == 0;
}
