/*
 * Computes and paints a box turn between two rectangles, over a background that is rescaled as the
 * turn advances. CubeIn stores the pictures and places and starts the CMobileDynamic transition;
 * animation ticks reach it through OnService, and MobileDynamicUpdate turns its value into
 * m_elapsed and asks for a repaint. OnPaint derives the whole frame from Progress through
 * CubeGeometry, so no geometry is kept between frames. The pictures are held until
 * MobileDynamicEnd, so an old transition has to be forced to its end before new pictures are
 * stored.
 */
#include "Engine/Velmora2Mobile/Skin/ControlCubeAnimation.h"

#include <algorithm>
#include <climits>

#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"

using namespace glyph_rect;

namespace {

// Coordinates are in 1/256 pixel, with y growing downwards and z away from the eye. Corners start
// relative to the box centre and become relative to the eye once CubeGeometry has turned and
// shifted them.
struct S3D {
  int64_t x, y, z;
};

SRect Shrink(const SRect& r, int by) { return SRect{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Part of a picture, within the picture.
SRect WithinPicture(const SRect& part, IVelmoraDIB* dib) {
  // Without a picture there are no bounds to clip to, so the part passes through unchanged.
  return dib ? part * SRect{0, 0, dib->GetWidth(), dib->GetHeight()} : part;
}

// The corners come in the order they have on screen. The box turns about the horizontal axis only,
// so both ends of the top or bottom edge share y and z, and a point and a width describe an edge.
// A face seen edge on or from behind has its top edge level with or below its bottom edge, which
// leaves visible false.
SCubePlane Plane(const S3D& tl, const S3D& tr, const S3D& bl, const S3D& br, int64_t d, int64_t cx, int64_t cy,
                 SPoint origin) {
  SCubePlane plane;
  for (const S3D* c : {&tl, &tr, &bl, &br})
    if (c->z <= 0) return plane;  // at or behind the eye: no projection
  // The screen lies at depth d, where sizes are kept. With d = 200, a corner at x = 12800 (50
  // pixels) and z = 102400 (depth 400) lands 12800 * 200 * 256 / 102400 / 256 = 25 pixels from the
  // centre.
  auto project = [&](const S3D& c) {
    return SPoint{int32_t(c.x * d * 256 / c.z / 256 + cx - origin.x), int32_t(c.y * d * 256 / c.z / 256 + cy - origin.y)};
  };
  plane.top = project(tl);
  plane.topWidth = project(tr).x - plane.top.x;
  plane.bottom = project(bl);
  plane.bottomWidth = project(br).x - plane.bottom.x;
  plane.visible = plane.topWidth > 0 && plane.bottomWidth > 0 && plane.top.y < plane.bottom.y;
  return plane;
}

}  // namespace

SCubeGeometry CubeGeometry(int progress, const SRect& a1, const SRect& a2, int eyeDeep, int groundMove,
                           SSize background, SPoint origin) {
  SCubeGeometry g;
  const int64_t p = progress, d = std::max(eyeDeep, 1), gm = groundMove;
  const int64_t cx = (int64_t(a2.left) + a2.right) / 2, cy = (int64_t(a2.top) + a2.bottom) / 2;

  // The background shrinks by D / (D + p G / 256), centred on the second place.
  const int64_t depth = std::max<int64_t>(d + p * gm / 256, 1);
  // The scale in 1/256. With eye distance and ground move both 200, it is 256 at p = 0, 200 * 256
  // / 300 = 170 at p = 128 and 128, half size, at p = 256.
  const int64_t k = d * 256 / depth;
  const int64_t sw = background.width * k / 256, sh = background.height * k / 256;
  g.ground = SRect{int32_t(cx - sw / 2), int32_t(cy - sh / 2), int32_t(cx - sw / 2 + sw), int32_t(cy - sh / 2 + sh)};

  // The box, in 1/256 pixel.
  const int64_t w1 = a1.Width(), w2 = a2.Width();
  // Blends the widths: from 100 to 60 pixels, p = 128 gives 25600 - 40 * 128 = 20480, which is 80
  // pixels.
  const int64_t w = w1 * 256 + (w2 - w1) * p;
  const int64_t hw = w / 2;
  // Half the first height is the box's half height, half the second height its half depth. The
  // quarter turn swaps the two, so the face that arrives at the front has the second place's
  // height.
  const int64_t a = int64_t(a1.Height()) * 128, b = int64_t(a2.Height()) * 128;
  S3D c[8] = {{-hw, a, b}, {-hw, a, -b}, {hw, a, -b}, {hw, a, b}, {-hw, -a, b}, {-hw, -a, -b}, {hw, -a, -b}, {hw, -a, b}};

  const int64_t c1y = (int64_t(a1.top) + a1.bottom) / 2;
  const bool firstAbove = c1y < cy;
  // A full turn is 65536, so p = 256 gives 64 * 256 = 16384, a quarter. Dividing by 4 first makes
  // the angle advance once in four steps of p. The sign brings the upper side to the front when
  // the first place is above the second, otherwise the lower side.
  const int32_t turn = int32_t((p / 4) * 256) * (firstAbove ? 1 : -1);
  const int64_t cs = BaseCos(fixpoint<16>(turn)).raw / 256, sn = BaseSin(fixpoint<16>(turn)).raw / 256;
  auto rest = [p](int64_t t) { return t + (t * -p) / 256; };  // t (1 - p / 256)
  const int64_t wx = rest((int64_t(a1.right) + a2.left - a1.left - a2.right) / 2) * 256;
  const int64_t wy = rest(c1y - cy) * 256;
  const int64_t ha = a1.Height() / 2, hb = a2.Height() / 2;
  // Keeps the front face at depth d at both ends, so it is drawn there at true size. For heights
  // 100 and 60 and d = 200, the centre is at 230 with half depth 30 at p = 0, and at 250 with half
  // depth 50 at p = 256.
  const int64_t wz = (hb + (ha - hb) * p / 256 + d) * 256;
  for (S3D& q : c) {
    const int64_t y = ((cs * q.y) >> 8) - ((sn * q.z) >> 8);
    const int64_t z = ((cs * q.z) >> 8) + ((sn * q.y) >> 8);
    q = S3D{q.x + wx, y + wy, z + wz};
  }
  // The choice must match the sign of turn: corners 4 to 7 are the upper side, 0 to 3 the lower
  // one. Either side shares an edge with the first face, built from the same two corners, so the
  // faces meet without a gap.
  g.second = firstAbove ? Plane(c[4], c[7], c[5], c[6], d, cx, cy, origin)
                        : Plane(c[1], c[2], c[0], c[3], d, cx, cy, origin);
  g.first = Plane(c[5], c[6], c[1], c[2], d, cx, cy, origin);
  return g;
}

CControlCubeAnimation::CControlCubeAnimation() { SetUpTransition(); }

CControlCubeAnimation::CControlCubeAnimation(CControlCubeAnimation* prototype)
    : TBase(static_cast<CMobileGlyphPosition*>(prototype)) {
  if (prototype) {
    m_eyePos = prototype->m_eyePos;
    m_eyeDeep = prototype->m_eyeDeep;
    m_groundMove = prototype->m_groundMove;
    m_duration = prototype->m_duration;
    m_backgroundColor = prototype->m_backgroundColor;
    m_borderColor = prototype->m_borderColor;
    m_borderSize = prototype->m_borderSize;
  }
  // Has to follow the copy of m_duration. Pictures, places and elapsed time are not copied.
  SetUpTransition();
}

CControlCubeAnimation::~CControlCubeAnimation() { ReleasePictures(); }

// Passes the duration on in 1/10000 millisecond: 2000 becomes 20000000. The product is formed in
// 64 bits and capped at INT_MAX, which is reached just above 214748 ms.
void CControlCubeAnimation::SetUpTransition() {
  const int64_t units = int64_t(std::max(m_duration, 1)) * 10000;
  InitMobileDynamic(int(std::min<int64_t>(units, INT_MAX)), false, 0, 0, true);
}

void CControlCubeAnimation::ReleasePictures() {
  m_background = nullptr;
  m_first = nullptr;
  m_second = nullptr;
}

int CControlCubeAnimation::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  m_eyeDeep = std::max(server->GetInt(element, u"eyeDeep", 200, nullptr, true), 1);
  m_groundMove = server->GetInt(element, u"groundMove", 200, nullptr, true);
  m_borderSize = server->GetInt(element, u"borderSize", 0, nullptr, true);
  m_duration = std::max(server->GetInt(element, u"duration", 2000, nullptr, false), 1);
  if (VUString c = server->GetParameter(element, u"backgroundColor", nullptr))
    m_backgroundColor = SkinColorToPixel(server->GetColor(c, &result));
  if (VUString c = server->GetParameter(element, u"borderColor", nullptr))
    m_borderColor = SkinColorToPixel(server->GetColor(c, &result));
  if (VUString eye = server->GetParameter(element, u"eyePos", nullptr)) {
    const int mode = server->GetInt(element, u"scale2", 0, nullptr, false);
    m_eyePos = server->GetPointGrid(eye, &result, mode);
  }
  SetUpTransition();
  return result;
}

VVelmoraMobileStyle CControlCubeAnimation::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlCubeAnimation>(this));
}

int CControlCubeAnimation::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // Detached, nothing may keep it on the window's ticks.
  if (!callback && IsDynamicRunning()) ForceMobileDynamicState(GetDynamicTarget());
  return CMobileGlyphPosition::SetCallback(callback);
}

void CControlCubeAnimation::OnService(EVelmoraMobileGlyphService id) {
  CMobileGlyphPosition::OnService(id);
  CallMobileDynamic();
}

// Brings the value back to milliseconds: 5000000 becomes 500, which Progress turns into 500 * 256
// / 2000 = 64 for the default duration.
int CControlCubeAnimation::MobileDynamicUpdate(bool, int value) {
  m_elapsed = value / 10000;
  InvalidateAll();
  return 0;
}

bool CControlCubeAnimation::MobileDynamicEnd(bool) {
  ReleasePictures();
  InvalidateAll();
  return false;
}

// A forced state gets the same cleanup as a finished turn.
int CControlCubeAnimation::MobileDynamicSet(bool target) {
  MobileDynamicEnd(target);
  return 0;
}

// m_listening keeps the registration single and paired with MobileDynamicUnlisten. Without
// services the flag stays false, so a later call can still register.
int CControlCubeAnimation::MobileDynamicListen() {
  if (!m_services || m_listening) return 0;
  m_listening = true;
  return m_services->RegisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                      kGlyphServiceAnimation);
}

int CControlCubeAnimation::MobileDynamicUnlisten() {
  if (!m_services || !m_listening) return 0;
  m_listening = false;
  return m_services->UnregisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                        kGlyphServiceAnimation);
}

int CControlCubeAnimation::CubeIn(IVelmoraDIB* background, SRect backgroundPart, IVelmoraDIB* first, SRect firstPart,
                                  IVelmoraDIB* second, SRect secondPart, SRect firstPlace, SRect secondPlace,
                                  bool forward) {
  SetUpTransition();
  // Must precede the assignments below, because MobileDynamicSet drops the held pictures and would
  // drop the new ones too.
  ForceMobileDynamicState(!forward);  // releases what an earlier turn left
  m_background = background;
  m_first = first;
  m_second = second;
  m_backgroundPart = background ? WithinPicture(backgroundPart, background) : backgroundPart;
  m_firstPart = WithinPicture(firstPart, first);
  m_secondPart = WithinPicture(secondPart, second);
  m_firstPlace = firstPlace * m_position;
  m_secondPlace = secondPlace * m_position;
  m_elapsed = 0;
  m_forward = forward;
  SetMobileDynamicState(forward);
  return 0;
}

int CControlCubeAnimation::CancelAnimation() {
  SetUpTransition();
  ForceMobileDynamicState(false);
  return 0;
}

int CControlCubeAnimation::Progress() const { return int(int64_t(m_elapsed) * 256 / std::max(m_duration, 1)); }

// The second face for a forward turn, the first for a backward one, and null after the pictures
// are released; CubeMoveRect reports that null as -1.
VVelmoraDIB CControlCubeAnimation::GetCubeDIB() { return m_forward ? m_second : m_first; }

int CControlCubeAnimation::CubeMoveRect(const SRect&, const SPoint&) { return GetCubeDIB() ? 1 : -1; }

int CControlCubeAnimation::InvalidateRectangle(SRect* r) {
  if (!r) return 0;
  // An empty m_invalid is replaced, not joined, so the default rectangle does not count as part of
  // the area. GetInvalidRectAndClear hands the sum out once and starts again.
  m_invalid = IsEmpty(m_invalid) ? *r : m_invalid + *r;
  return 0;
}

SRect CControlCubeAnimation::GetInvalidRectAndClear() {
  const SRect r = m_invalid;
  m_invalid = SRect{};
  return r;
}

int CControlCubeAnimation::OnPaintBorder(IVelmoraCanvas* canvas, SPoint origin, SRect* clip, SRect r) {
  if (m_borderSize <= 0 || !canvas) return 1;
  CAutoCrop crop(canvas, origin, clip);
  const SRect outer = Offset(r, -origin.x, -origin.y);
  SRect strips[4];
  // Cuts the frame between the outer and the shrunken rectangle into strips: a 100 by 60 rectangle
  // with border 2 leaves a 96 by 56 middle unpainted.
  outer.Disjunction(Shrink(outer, m_borderSize), strips[0], strips[1], strips[2], strips[3]);
  for (const SRect& s : strips)
    if (!IsEmpty(s)) canvas->FillColor(s, m_borderColor);
  return 0;
}

int CControlCubeAnimation::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!canvas || !IsDynamicRunning()) return 1;
  CAutoCrop crop(canvas, origin, dirty);
  // An edge that swings nearer than depth d is enlarged and may project beyond the control, so
  // painting is limited to its position.
  crop.Narrow(m_position);
  const SSize groundSize{m_backgroundPart.Width(), m_backgroundPart.Height()};
  const SCubeGeometry g =
      CubeGeometry(Progress(), m_firstPlace, m_secondPlace, m_eyeDeep, m_groundMove, groundSize, origin);
  auto fill = [&](const SRect& r) {
    if (!IsEmpty(r)) canvas->FillColor(Offset(r, -origin.x, -origin.y), m_backgroundColor);
  };
  if (m_background) {
    canvas->ScaleImageFast(Offset(g.ground, -origin.x, -origin.y), m_background.get(), 0);
    // The place the first face left in the background is a hole.
    const SRect hole = m_firstPart * Shrink(m_secondPart, m_borderSize);
    if (!IsEmpty(hole)) fill(m_secondPart.ProjectRect(hole, g.ground));
    SRect strips[4];
    // The shrunken background no longer covers the control; the strips around it get the
    // background colour.
    m_position.Disjunction(g.ground, strips[0], strips[1], strips[2], strips[3]);
    for (const SRect& s : strips) fill(s);
  } else {
    fill(m_position);
  }
  if (m_second && g.second.visible)
    canvas->Draw3DPlaneH(g.second.top, g.second.topWidth, g.second.bottom, g.second.bottomWidth, m_second.get(),
                         m_secondPart);
  if (m_first && g.first.visible)
    canvas->Draw3DPlaneH(g.first.top, g.first.topWidth, g.first.bottom, g.first.bottomWidth, m_first.get(),
                         m_firstPart);
  return 0;
}
