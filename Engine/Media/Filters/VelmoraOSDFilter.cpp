/*
 * Draws the added controls into passing frames and converts between frame and virtual coordinates.
 * FilterSetMediaType and SetDistortion both run UpdateAspect, which leaves the reduced pair in
 * m_ax and m_ay; the coordinate methods and CreateImage use that pair only where AspectApplies
 * holds. SendSample clears the change mark, and FilterProcess walks the controls. The cache is
 * handed to the images and controls created here, which is how their changes reach IsFilterNeeded
 * and IsFilterUpdateNeeded.
 */
#include "Engine/Media/Filters/VelmoraOSDFilter.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "Engine/Media/Filters/VelmoraOSDControl.h"
#include "Engine/Media/Filters/VelmoraOSDImage.h"

using namespace velmora;

namespace {

// The pair in lowest terms, halved while a side exceeds max and reduced again; the
// products that make it may exceed 32 bits.
SSize NormalizePair(int64_t a, int64_t b, int64_t max) {
  a = std::llabs(a);
  b = std::llabs(b);
  // gcd(0, 0) is 0, so the test also keeps a pair of zeros from being divided by zero.
  if (int64_t g = std::gcd(a, b); g > 0) a /= g, b /= g;
  bool halved = false;
  // Halving truncates, which can create a new common factor: (1921, 1080) becomes (960, 540) and
  // then (16, 9). A very lopsided pair can end with a side of 0, which AspectApplies takes as no
  // correction.
  while (a > max || b > max) {
    a /= 2;
    b /= 2;
    halved = true;
  }
  if (halved)
    if (int64_t g = std::gcd(a, b); g > 0) a /= g, b /= g;
  return SSize{int(a), int(b)};
}

// (a x b + c / 2) / c with the half's sign following a: the nearest integer.
int MulFractionRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // With c positive, halves go away from zero: 3 x 1 / 2 gives 2 and -3 x 1 / 2 gives -2.
  const int64_t h = (c / 2) * (a > 0 ? 1 : a < 0 ? -1 : 0);
  return BaseClamp32((a * b + h) / c);
}

}  // namespace

CVelmoraOSDFilter::CVelmoraOSDFilter() : m_cache(VelmoraNew<CCachedOSDConverter>()) {}

CVelmoraOSDFilter::~CVelmoraOSDFilter() = default;

int CVelmoraOSDFilter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  // Cleared before the frame is processed, not after, so that a change arriving during the drawing
  // stays marked for the next frame.
  if (m_cache) m_cache->UpdateIsNeeded(false);
  return CVideoTransInPlaceFilter::SendSample(data, size, time, flags);
}

int CVelmoraOSDFilter::SetIgnoreAspect(int ignore) {
  CAutoLock lock(m_mutex);
  m_ignoreAspect = ignore != 0;
  return 0;
}

VVelmoraOSDImage CVelmoraOSDFilter::CreateImage(IVelmoraDIB* bitmap, SRect* crop, bool set) {
  CAutoLock lock(m_mutex);
  Var<CVelmoraOSDImage> image = VelmoraNew<CVelmoraOSDImage>(m_cache.get());
  if (!image) return nullptr;
  if (set) {
    SRect c = crop ? *crop : (bitmap ? SRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()} : SRect{});
    SSize pair{1, 1};
    // The pair is the factor from virtual rows to frame rows. For a 720 x 576 video shown at 16:9
    // it is 16 x 576 : 9 x 720, reduced to 64:45, so a bitmap 45 rows high takes 64 rows of the
    // frame. It is fixed in the image here; a later SetIgnoreAspect does not stretch existing
    // images anew.
    if (AspectApplies())
      pair = NormalizePair(int64_t(m_ax) * std::abs(m_record->height), int64_t(m_ay) * m_record->width, 1024);
    image->SetImage(bitmap, c, pair, SSize{}, SSize{}, 1);
    image->SetAlpha(255);
  }
  return VVelmoraOSDImage(image.get());
}

VVelmoraOSDControl CVelmoraOSDFilter::CreateControl(IVelmoraOSDImage* image, SPoint position) {
  CAutoLock lock(m_mutex);
  Var<CVelmoraOSDControl> control = VelmoraNew<CVelmoraOSDControl>(m_cache.get());
  if (!control) return nullptr;
  control->SetImage(image);
  control->SetPosition(position);
  return VVelmoraOSDControl(control.get());
}

VSmartTArray<VVelmoraOSDControl> CVelmoraOSDFilter::GetControls() {
  CAutoLock lock(m_mutex);
  return m_controls;
}

int CVelmoraOSDFilter::UpdateNeeded() {
  CAutoLock lock(m_mutex);
  if (m_cache) m_cache->UpdateIsNeeded(true);
  return 0;
}

SSize CVelmoraOSDFilter::GetVirtualSize() {
  CAutoLock lock(m_mutex);
  if (!m_record) return SSize{};
  const int W = m_record->width, H = m_record->height;
  if (!AspectApplies()) return SSize{W, H};
  return SSize{W, MulFractionRound(m_ay, W, m_ax)};
}

SRect CVelmoraOSDFilter::GetVisibleRect() {
  CAutoLock lock(m_mutex);
  SRect r = m_visible;
  if (AspectApplies() && m_record->height) {
    const int64_t H = std::abs(m_record->height);
    // c is the virtual height, 405 for 720 x 576 at 16:9; a top of 72 becomes 72 x 405 / 576 = 50,
    // rounded down.
    const int64_t c = int64_t(m_ay) * m_record->width / m_ax;
    r.top = BaseClamp32(r.top * c / H);
    r.bottom = BaseClamp32(r.bottom * c / H);
  }
  return r;
}

SPoint CVelmoraOSDFilter::GetVirtualPoint(SPoint real) {
  CAutoLock lock(m_mutex);
  if (!AspectApplies()) return real;
  const int64_t H = std::abs(m_record->height);
  // Rounding makes this and GetRealPoint only nearly inverse: for 720 x 576 at 16:9, row 288
  // becomes 203, and 203 goes back to 289.
  return SPoint{real.x, MulFractionRound(real.y, int64_t(m_ay) * m_record->width, int64_t(m_ax) * H)};
}

SPoint CVelmoraOSDFilter::GetRealPoint(SPoint virtualPoint) {
  CAutoLock lock(m_mutex);
  if (!AspectApplies()) return virtualPoint;
  const int64_t H = std::abs(m_record->height);
  return SPoint{virtualPoint.x,
                MulFractionRound(virtualPoint.y, int64_t(m_ax) * H, int64_t(m_ay) * m_record->width)};
}

int CVelmoraOSDFilter::IsOSD() {
  CAutoLock lock(m_mutex);
  return m_cache ? m_cache->IsActive() : 1;
}

int CVelmoraOSDFilter::AddControl(IVelmoraOSDControl* control) {
  CAutoLock lock(m_mutex);
  if (!control || !m_controls) return kMediaFailed;
  m_controls->Add(VelmoraToObject(control));
  return 0;
}

int CVelmoraOSDFilter::RemoveControl(IVelmoraOSDControl* control) {
  CAutoLock lock(m_mutex);
  if (!control || !m_controls) return kMediaFailed;
  return m_controls->Delete(VelmoraToObject(control));
}

int CVelmoraOSDFilter::RemoveAllControls() {
  CAutoLock lock(m_mutex);
  if (!m_controls) return kMediaFailed;
  return m_controls->Clean();
}

SRect CVelmoraOSDFilter::CorrectInvalidRect(IVelmoraImage* image, SRect* rect) {
  CAutoLock lock(m_mutex);
  if (!rect) return SRect{};
  SRect r = *rect;
  // Clipping comes before the widening to even edges, so the result may pass an odd image side by
  // one: 3 to 101 in an image 101 wide becomes 2 to 102. Even edges take in whole 2 x 2 chroma
  // blocks.
  if (image) r = r * SRect{0, 0, image->GetWidth(), image->GetHeight()};
  r.left &= ~1;
  r.top &= ~1;
  r.right = (r.right + 1) & ~1;
  r.bottom = (r.bottom + 1) & ~1;
  return r;
}

int CVelmoraOSDFilter::GetActivitySilenceState() {
  CAutoLock lock(m_mutex);
  return m_cache ? (m_cache->GetActivitySilenceState() & 0xFF) : 0;
}

int CVelmoraOSDFilter::SetDistortion(fixpoint<16> distortion) {
  CAutoLock lock(m_mutex);
  m_distortion = distortion;
  // Before a type is set this does nothing; the stored distortion is then applied by
  // FilterSetMediaType.
  UpdateAspect();
  return 0;
}

SSize CVelmoraOSDFilter::GetAspectPair() {
  CAutoLock lock(m_mutex);
  return SSize{m_ax, m_ay};
}

void CVelmoraOSDFilter::UpdateAspect() {
  if (!m_record) return;
  int64_t ax = m_record->aspectX, ay = m_record->aspectY;
  if (!ax || !ay) {
    ax = m_record->width;
    ay = std::abs(m_record->height);
  }
  if (m_distortion.raw != fixpoint<16>::kOne) {
    // The distortion is a 16.16 number, so the other side is multiplied by 65536 to match: 4:3 at
    // 1.5 (raw 98304) gives 393216:196608, which is 2:1.
    ax *= m_distortion.raw;
    ay *= 65536;
  }
  const SSize pair = NormalizePair(ax, ay, 1024);
  m_ax = pair.width;
  m_ay = pair.height;
}

int CVelmoraOSDFilter::FilterSetMediaType() {
  // Needs m_record to be set already. The height may be negative, hence the absolute values
  // wherever it serves as a size.
  UpdateAspect();
  if (m_record->visible.Width() > 0 && m_record->visible.Height() > 0)
    m_visible = m_record->visible;
  else
    m_visible = SRect{0, 0, m_record->width, std::abs(m_record->height)};
  return CVideoTransInPlaceFilter::FilterSetMediaType();
}

int CVelmoraOSDFilter::FilterProcess(void* data, int size, int64_t, uint32_t) {
  if (!data || !m_record || !m_controls) return 0;
  const SVelmoraYUVVideo& v = *m_record;
  const int W = v.width, H = std::abs(v.height);
  // A frame smaller than its type says is passed on without drawing.
  const int64_t need = std::max<int64_t>({int64_t(v.pitchY) * H, int64_t(v.offsetU) + int64_t(v.pitchUV) * (H / 2),
                                          int64_t(v.offsetV) + int64_t(v.pitchUV) * (H / 2)});
  // need is where the farthest plane ends: a tightly packed 720 x 576 frame has chroma planes of
  // 103680 bytes after 414720 of luma, so 622080 bytes.
  if (W <= 0 || H <= 0 || v.pitchY < W || v.pitchUV < W / 2 || v.offsetU < 0 || v.offsetV < 0 || need > size) return 0;
  auto* y = static_cast<uint8_t*>(data);
  const int n = m_controls->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraOSDControl control = m_controls->TGetIndexed(i);
    if (!control) continue;
    VVelmoraOSDImage image = control->GetImage();
    if (!image) continue;
    // Only the corner is converted, because the image was already stretched to frame rows when it
    // was made.
    const SPoint at = GetRealPoint(control->GetPosition().TopLeft());
    image->PutImage(SRect{0, 0, W, H}, y, y + v.offsetU, y + v.offsetV, at, unsigned(v.pitchY), unsigned(v.pitchUV));
  }
  return 0;
}

int CVelmoraOSDFilter::IsFilterNeeded() {
  const int base = CVideoTransInPlaceFilter::IsFilterNeeded();
  // The cache has a say only when the base answers 0; another answer from the base stands.
  if (base != 0) return base;
  return m_cache ? m_cache->IsActive() : 1;
}

int CVelmoraOSDFilter::IsFilterUpdateNeeded() {
  const int base = CVideoTransInPlaceFilter::IsFilterUpdateNeeded();
  // Here the base's 1 is the answer that leaves the decision to the cache.
  if (base != 1) return base;
  return m_cache ? m_cache->IsUpdateNeeded() : 1;
}
