/*
 * Paints a skin picture that either moves and cross-fades between two rectangles and two images,
 * or stays in the first rectangle under a time-driven colour effect. Style loading sets the
 * anchors, images and effect, and Resize turns the anchors into rectangles. The MobileDynamic
 * callbacks set m_progress (0 to 256) and ask for a repaint; OnPaint then picks the rectangle and
 * image for that progress and hands them to Draw. Cross-fades and effects share one scratch
 * canvas, m_work, which is filled anew for each paint that uses it.
 */
#include "Engine/Velmora2Mobile/Skin/ControlAnimator.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"

using namespace glyph_rect;

namespace {

// An anchor is a fraction of the parent's size in 256ths plus a pixel offset: fx 128 and x 5 in a
// parent 200 wide give 128 * 200 >> 8 = 100, plus 5, so 105 from its left edge. The product is
// taken in 64 bits so that it cannot overflow.
SRect FromAnchors(const SRect& p, const SAnchorPoint& tl, const SAnchorPoint& br) {
  const int32_t w = p.right - p.left, h = p.bottom - p.top;
  auto part = [](int32_t fraction, int32_t length) { return int32_t(int64_t(fraction) * length >> 8); };
  return SRect{p.left + part(tl.fx, w) + tl.x, p.top + part(tl.fy, h) + tl.y, p.left + part(br.fx, w) + br.x,
               p.top + part(br.fy, h) + br.y};
}

// Blending is chosen when IsAlphaUsed answers 0. If the bitmap cannot be examined, the answer is
// allowed, so a picture that may have alpha is still blended.
bool NeedsBlend(IVelmoraDIB* dib, bool allowed) {
  if (!dib || !allowed) return allowed;
  VVelmoraCanvas c(VelmoraCreate);
  if (!c || c->InitDIB(dib) < 0) return allowed;
  return c->IsAlphaUsed(nullptr) == 0;
}

// Locks a bitmap's rows while they are read or written (bitmaps without the facet need none).
class CRowsLock {
 public:
  explicit CRowsLock(IVelmoraDIB* dib) {
    if (IVelmoraObject* f = dib ? VelmoraToObject(dib)->QueryInterfaceID(GID_IVelmoraDIBLock) : nullptr) {
      m_lock = VelmoraFromObject<IVelmoraDIBLock>(f);
      m_lock->LockDIB();
    }
  }
  ~CRowsLock() {
    if (m_lock) m_lock->UnlockDIB();
  }
  // A copy would unlock the same bitmap a second time.
  CRowsLock(const CRowsLock&) = delete;
  CRowsLock& operator=(const CRowsLock&) = delete;

 private:
  IVelmoraDIBLock* m_lock = nullptr;
};

}  // namespace

// A bell curve centred on index 128: 256 there, falling to 16 at index 0 and 17 at index 255.
std::vector<int32_t> AnimatorGaussTable() {
  std::vector<int32_t> g(256);
  for (int i = 0; i < 256; ++i) g[size_t(i)] = int32_t(256.0 * std::exp(-double((i - 128) * (i - 128)) / 6000.0));
  return g;
}

// Builds a brightness map whose bump is centred on level s - 128 and swings with the sine. The two
// other factors are zero at levels 200 and 255, so those keep their value. With s = 228, level 100
// has factors 208, 239 and 256, so x = 194 and the result is 100 * 450 / 256 = 175. As x is not
// negative, no level gets darker.
void AnimatorVelmoraTable(int64_t time, const std::vector<int32_t>& gauss, uint8_t out[256]) {
  // The clamp lets the shifted indices run off either end, where the curve's edge value is used.
  auto G = [&](int i) { return gauss[size_t(std::clamp(i, 0, 255))]; };
  const int32_t turn = int32_t(uint32_t(uint64_t(time / 608)));
  const int s = ((BaseSin(fixpoint<16>(turn)).raw / 256 + 256) >> 1) + 128;
  for (int i = 0; i < 256; ++i) {
    const int x = ((256 - G(328 - i)) * ((256 - G(383 - i)) * G(s - i) / 256)) / 256;
    out[i] = uint8_t(std::min(255, i * (256 + x) / 256));
  }
}

// A sawtooth over 256 positions, half of it zero: at time 0 position 1 holds 254, position 127
// holds 2, and positions 128 to 255 hold 0. Each 39062 time units shift it one position down, so
// it repeats after 256 steps. Cutting f to 16 bits causes no jump, since 65536 is a multiple of
// the 512 cycle.
void AnimatorProgressRamp(int64_t time, int32_t out[256]) {
  const uint16_t f = uint16_t(int64_t(-2) * (time / 39062));
  for (int i = 0; i < 256; ++i) {
    const int v = (int(f) - 2 * i) & 0x1FF;
    out[i] = (v & 0x100) ? v - 256 : 0;
  }
}

CControlAnimator::CControlAnimator() {
  m_mode = eTextureFit;
  SetUpTransition();
}

// The rectangles and the scratch canvas are not copied here; the clone gets them from its own
// Resize and PrepareWork.
CControlAnimator::CControlAnimator(CControlAnimator* prototype) : TBase(static_cast<CControlTexture*>(prototype)) {
  if (prototype) {
    m_topLeft1 = prototype->m_topLeft1;
    m_topLeft2 = prototype->m_topLeft2;
    m_bottomRight1 = prototype->m_bottomRight1;
    m_bottomRight2 = prototype->m_bottomRight2;
    m_image2 = prototype->m_image2;
    m_blend2 = prototype->m_blend2;
    m_effect = prototype->m_effect;
    m_tint = prototype->m_tint;
  }
  // The prototype's mode stays (the texture's clone copied it).
  m_progress = 0;
  // Must follow the copy of m_effect, which decides the duration.
  SetUpTransition();
}

CControlAnimator::~CControlAnimator() {
  m_work = nullptr;
  m_image2 = nullptr;
}

// Has to run again whenever m_effect changes, as the duration and the last argument depend on it.
void CControlAnimator::SetUpTransition() {
  InitMobileDynamic(m_effect == kNoEffect ? kMoveDuration : kEffectDuration, false, 0, 0, m_effect == kNoEffect);
}

int CControlAnimator::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlTexture::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  // Tiling is kept only when the style asks for it with a mode of its own; otherwise the picture
  // is fitted.
  if (!server->GetParameter(element, u"mode", nullptr) && m_mode == eTextureTile) m_mode = eTextureFit;
  const int scale = server->GetInt(element, u"scale2", 0, nullptr, false);
  const std::pair<const char16_t*, SAnchorPoint*> anchors[] = {{u"topleft1", &m_topLeft1},
                                                               {u"topleft2", &m_topLeft2},
                                                               {u"bottomright1", &m_bottomRight1},
                                                               {u"bottomright2", &m_bottomRight2}};
  // An anchor that the style does not name keeps its present value.
  for (const auto& [name, point] : anchors)
    if (VUString text = server->GetParameter(element, name, nullptr)) *point = server->GetPointGrid(text, &result, scale);
  if (VUString name = server->Translate(server->GetParameter(element, u"image2", nullptr), false)) {
    if (VVelmoraDIB dib = server->GetBitmap(name, &result, scale)) {
      m_image2 = dib;
      m_blend2 = NeedsBlend(dib.get(), m_alphaAllowed);
    }
  }
  if (VUString effect = server->GetParameter(element, u"effect", nullptr)) {
    if (UView(effect) == u"velmora")
      m_effect = kVelmora;
    else if (UView(effect) == u"progress")
      m_effect = kProgress;
    SetUpTransition();
  }
  if (VUString color = server->GetParameter(element, u"color", nullptr))
    m_tint = SkinColorToPixel(server->GetColor(color, &result));
  return result;
}

VVelmoraMobileStyle CControlAnimator::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlAnimator>(this)); }

VSmartTArray<VUString> CControlAnimator::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlTexture::GetPropertiesList();
  if (names && m_propertyName) {
    names->Add((m_propertyName + u".animation").Object());
    names->Add((m_propertyName + u".image2").Object());
  }
  return names;
}

// RectAt moves each edge between its two end positions, so the two end rectangles together cover
// every step between them.
SRect CControlAnimator::CalcBoundRectInt() { return m_rect1 + m_rect2; }

void CControlAnimator::Resize(const SRect& newRect, const SRect&) {
  m_rect1 = FromAnchors(newRect, m_topLeft1, m_bottomRight1);
  m_rect2 = FromAnchors(newRect, m_topLeft2, m_bottomRight2);
}

// The size is unchanged, so shifting the rectangles is enough and the anchors need not be worked
// out again.
void CControlAnimator::Move(const SRect& newRect, const SRect& oldRect) {
  const int dx = newRect.left - oldRect.left, dy = newRect.top - oldRect.top;
  m_rect1 = Offset(m_rect1, dx, dy);
  m_rect2 = Offset(m_rect2, dx, dy);
}

int CControlAnimator::UpdateProperty(IUString* name, IVelmoraObject* value) {
  const int r = CControlTexture::UpdateProperty(name, value);
  // A new first image replaces the second as well, so the old second image does not fade in;
  // OnPaint skips the merge when both are the same bitmap. The base call comes first because
  // m_bitmap and m_blend are copied from its result.
  if (value && ComparePropertyName(name, u".image")) {
    m_image2 = m_bitmap;
    m_blend2 = m_blend;
  }
  if (r >= 0) return r;
  if (ComparePropertyName(name, u".image2")) {
    if (VVelmoraDIB dib = VVelmoraDIB::Query(value)) {
      m_image2 = dib;
      m_blend2 = NeedsBlend(dib.get(), m_alphaAllowed);
      InvalidateAll();
      return 0;
    }
  }
  return r;
}

void CControlAnimator::OnService(EVelmoraMobileGlyphService id) {
  CControlTexture::OnService(id);
  CallMobileDynamic();
}

int CControlAnimator::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // Detached, nothing may keep it on the window's ticks.
  if (!callback) ForceMobileDynamicState(GetDynamicTarget());
  return CControlTexture::SetCallback(callback);
}

void CControlAnimator::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) {
  CControlTexture::HideGlyph(caller, hide, all);
  if (m_effect == kNoEffect) return;
  // Only effects stop while hidden. The table and the canvas can be dropped because PaintVelmora
  // and PrepareWork make them again when needed.
  if (hide) {
    ForceMobileDynamicState(false);
    m_gauss.clear();
    m_work = nullptr;
  } else {
    SetMobileDynamicState(true);
  }
}

// Half of kMoveDuration gives 128. With an effect the progress selects neither rectangle nor
// image, and the call serves to repaint.
int CControlAnimator::MobileDynamicUpdate(bool, int value) {
  m_progress = int(int64_t(256) * value / kMoveDuration);
  InvalidateAll();
  return 0;
}

// Sets the exact end value, which the rounded steps of MobileDynamicUpdate might not reach.
bool CControlAnimator::MobileDynamicEnd(bool target) {
  m_progress = target ? 256 : 0;
  InvalidateAll();
  return false;
}

int CControlAnimator::MobileDynamicSet(bool target) {
  MobileDynamicEnd(target);
  return 0;
}

int CControlAnimator::MobileDynamicCancel(bool target) {
  MobileDynamicEnd(target);
  return 0;
}

// m_listening prevents a second registration. MobileDynamicUnlisten asks IsDynamicFastTick again
// to choose the service, so the answer must not change while registered.
int CControlAnimator::MobileDynamicListen() {
  if (!m_services || m_listening) return 0;
  m_listening = true;
  return m_services->RegisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                      IsDynamicFastTick() ? kGlyphServiceAnimation : kGlyphServiceSlowTick);
}

int CControlAnimator::MobileDynamicUnlisten() {
  if (!m_services || !m_listening) return 0;
  m_listening = false;
  return m_services->UnregisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                        IsDynamicFastTick() ? kGlyphServiceAnimation : kGlyphServiceSlowTick);
}

// The ends are returned exactly; between them each edge moves linearly: from 10 to 50 at p = 64
// gives 10 + 64 * 40 / 256 = 20.
SRect CControlAnimator::RectAt(int p) const {
  if (m_effect != kNoEffect || p <= 0) return m_rect1;
  if (p >= 256) return m_rect2;
  auto mix = [p](int a, int b) { return a + p * (b - a) / 256; };
  return SRect{mix(m_rect1.left, m_rect2.left), mix(m_rect1.top, m_rect2.top), mix(m_rect1.right, m_rect2.right),
               mix(m_rect1.bottom, m_rect2.bottom)};
}

// The canvas is set up again only when the size changes. On failure the callers go on with the
// unprocessed image.
bool CControlAnimator::PrepareWork(int width, int height) {
  if (!m_work) m_work = VVelmoraCanvas(VelmoraCreate);
  if (!m_work) return false;
  if (m_work->GetWidth() != width || m_work->GetHeight() != height)
    if (m_work->Init(width, height, 0, nullptr, 0) < 0) return false;
  return true;
}

// Needs m_work prepared at the bitmap's size, as OnPaint does before the call.
void CControlAnimator::PaintVelmora(int64_t time) {
  if (m_gauss.empty()) m_gauss = AnimatorGaussTable();
  uint8_t j[256];
  AnimatorVelmoraTable(time, m_gauss, j);
  const int w = m_bitmap->GetWidth(), h = m_bitmap->GetHeight();
  CRowsLock a(m_bitmap.get()), b(m_work.get());
  for (int y = 0; y < h; ++y) {
    const SRGBColor* in = m_bitmap->ScanLine(y);
    SRGBColor* out = m_work->ScanLine(y);
    if (!in || !out) continue;
    for (int x = 0; x < w; ++x) {
      SRGBColor p = in[x];
      // Only fully opaque pixels whose green and blue differ are remapped; greys, translucent
      // pixels and the red channel pass through unchanged.
      if (p.a == 255 && p.g != p.b) {
        p.b = j[p.b];
        p.g = j[p.g];
      }
      out[x] = p;
    }
  }
}

// The bitmap's channels serve as data, not colour: red picks the place on the ramp, blue is the
// strength where the ramp is 0, and green takes over as it rises.
void CControlAnimator::PaintProgress(int64_t time) {
  int32_t ramp[256];
  AnimatorProgressRamp(time, ramp);
  const int w = m_bitmap->GetWidth(), h = m_bitmap->GetHeight();
  CRowsLock a(m_bitmap.get()), b(m_work.get());
  for (int y = 0; y < h; ++y) {
    const SRGBColor* in = m_bitmap->ScanLine(y);
    SRGBColor* out = m_work->ScanLine(y);
    if (!in || !out) continue;
    for (int x = 0; x < w; ++x) {
      const SRGBColor p = in[x];
      if (p.a == 0) {
        out[x] = p;
        continue;
      }
      const int64_t r = ramp[p.r];
      // At most 255 * 255 + 1 = 65026, so the division by 65536 keeps each tinted channel within a
      // byte.
      const int64_t i = r * p.g + int64_t(p.b) * (255 - r) + 1;
      out[x] = SRGBColor{uint8_t(m_tint.b * i / 65536), uint8_t(m_tint.g * i / 65536), uint8_t(m_tint.r * i / 65536),
                         p.a};
    }
  }
}

// r is in window coordinates and the canvas in its own, hence the shift by the origin. Tile and
// normal modes draw at the source size; the others scale the picture and centre it: 60 wide in a
// span of 0 to 100 starts at 20.
int CControlAnimator::Draw(IVelmoraCanvas* canvas, SPoint origin, const SRect& r, IVelmoraImage* image, int w, int h,
                           bool blend) {
  const SRect local = Offset(r, -origin.x, -origin.y);
  if (m_mode == eTextureTile) return canvas->DrawImageTexture(local, image, blend ? 1 : 0, 0, 0);
  if (m_mode == eTextureNormal)
    return blend ? canvas->BlitAlphaImage(local.TopLeft(), image) : canvas->BlitImage(local.TopLeft(), image);
  if (w <= 0 || h <= 0) return 0;
  const SSize size = TextureStretch(SSize{r.Width(), r.Height()}, SSize{w, h}, m_mode, nullptr);
  const int x = (local.left + local.right - size.width) / 2, y = (local.top + local.bottom - size.height) / 2;
  CAutoCrop crop(canvas, origin, nullptr);
  // The scaled size may exceed r in some modes, so drawing is cut to r within the crop already in
  // force.
  crop.Narrow(r);
  return canvas->ScaleImage(SRect{x, y, x + size.width, y + size.height}, image, blend ? 1 : 0, nullptr);
}

int CControlAnimator::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!canvas) return -1;
  const SRect r = RectAt(m_progress);
  if (!m_bitmap) return 0;
  IVelmoraImage* image = m_bitmap.get();
  int w = m_bitmap->GetWidth(), h = m_bitmap->GetHeight();
  bool blend = m_blend;
  // Progress 1 to 254 merges both images, and from 255 the second is drawn alone. The merge canvas
  // takes the larger width and the larger height, so neither image is cut off.
  if (m_effect == kNoEffect && m_image2 && m_progress >= 1 && m_image2.get() != m_bitmap.get()) {
    if (m_progress <= 254) {
      const int cw = std::max(w, m_image2->GetWidth()), ch = std::max(h, m_image2->GetHeight());
      if (PrepareWork(cw, ch)) {
        m_work->MergeAlphaPlain(SPoint{}, m_bitmap.get(), m_image2.get(), m_progress);
        image = m_work.get();
        w = cw;
        h = ch;
        blend = m_blend || m_blend2;
      }
    } else {
      image = m_image2.get();
      w = m_image2->GetWidth();
      h = m_image2->GetHeight();
      blend = m_blend2;
    }
  }
  // Draw narrows this crop further and restores it; the caller's crop comes back when this guard
  // ends.
  CAutoCrop crop(canvas, origin, dirty);
  // The merge above runs only without an effect, so w and h are still the first bitmap's size,
  // which the effect loops rely on.
  if (m_effect != kNoEffect && w > 0 && h > 0 && PrepareWork(w, h)) {
    if (m_effect == kVelmora)
      PaintVelmora(VelmoraGlobalTime());
    else
      PaintProgress(VelmoraGlobalTime());
    image = m_work.get();
    blend = true;
  }
  return Draw(canvas, origin, r, image, w, h, blend);
}
