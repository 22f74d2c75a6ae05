/*
 * Turns one planar 4:2:0 frame into another by cropping, scaling and adding borders. SetMediaType
 * comes first: it records the source layout, derives a default destination and hands that to
 * SetDestMediaType, which picks the bilinear pass order and sizes the scratch buffers.
 * ConvertFrame then clips both rectangles and either copies the three planes or sends each through
 * ResamplePlane, with FillBorders last. The setters and ConvertFrame share the layouts, rectangles
 * and scratch buffers under m_mutex, and a released m_sourceType or m_destType is the sign that no
 * conversion can run.
 */
#include "Engine/Media/Conversion/VideoResizerYV12.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Media/Conversion/PlanarLayout.h"

using namespace velmora;
using namespace yv12resize;

namespace {

constexpr int kRefused = -1;
constexpr unsigned kFeatureMMX = 0x01;
constexpr unsigned kFeatureSSE2 = 0x08;
// Record heights may be negative, so sizes are taken from the magnitude.
int Abs(int v) { return v < 0 ? -v : v; }
bool Empty(const SRect& r) { return r.left >= r.right || r.top >= r.bottom; }
// A rectangle wholly outside collapses to an empty one: left 700 and right 800 in a width of 640
// both become 640, which ConvertFrame then refuses through Empty.
SRect Clip(const SRect& r, int width, int height) {
  return SRect{std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
               std::clamp(r.bottom, 0, height)};
}

// Equal in every field but the frame duration, which the media operations leave 0.
bool SameLayout(const SVelmoraYUVVideo& a, const SVelmoraYUVVideo& b) {
  return a.valid == b.valid && a.width == b.width && a.height == b.height && a.pitchY == b.pitchY &&
         a.pitchUV == b.pitchUV && a.offsetU == b.offsetU && a.offsetV == b.offsetV && a.aspectX == b.aspectX &&
         a.aspectY == b.aspectY && a.bufferSize == b.bufferSize && a.sizeY == b.sizeY && a.sizeUV == b.sizeUV &&
         a.rotation == b.rotation && a.visible.left == b.visible.left && a.visible.top == b.visible.top &&
         a.visible.right == b.visible.right && a.visible.bottom == b.visible.bottom;
}

// With equal pitches the single copy ends at the last row's bytes, not at its padding: pitch 704,
// 640 bytes and 480 rows give 704 × 479 + 640 = 337,856 bytes. A cropped source therefore isn't
// read beyond its last row's end.
void CopyRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int bytes, int rows) {
  if (srcPitch == dstPitch) {
    // One block: every row and the padding between them.
    std::memcpy(dst, src, size_t(int64_t(srcPitch) * (rows - 1) + bytes));
    return;
  }
  for (int r = 0; r < rows; ++r) std::memcpy(dst + int64_t(r) * dstPitch, src + int64_t(r) * srcPitch, size_t(bytes));
}

// The right and bottom edges are exclusive. The width must not be negative, since it becomes a
// size_t; FillBorders skips empty bands for that reason.
void Fill(uint8_t* plane, int pitch, int left, int top, int right, int bottom, uint8_t value) {
  for (int r = top; r < bottom; ++r) std::memset(plane + int64_t(r) * pitch + left, value, size_t(right - left));
}

}  // namespace

CVelmoraVideoResizerYV12_YV12_Nearest::CVelmoraVideoResizerYV12_YV12_Nearest()
    : m_types(VelmoraCreate), m_ops(VelmoraCreate) {
  // Without a services object the feature word is 0, which selects the plain 2×2 reduction and the
  // 12-bit bilinear passes.
  IVelmoraServices* services = m_p;
  SetCPUFeatures(services ? services->GetCPUInfo() : 0);
}

CVelmoraVideoResizerYV12_YV12_Nearest::~CVelmoraVideoResizerYV12_YV12_Nearest() = default;

void CVelmoraVideoResizerYV12_YV12_Nearest::SetCPUFeatures(unsigned features) {
  CAutoLock lock(m_mutex);
  const bool sse2 = (features & kFeatureSSE2) != 0;
  // The feature bit alone decides between cubic and bilinear, because a null m_cubicLanes sends
  // ResampleHQ to the bilinear passes. A build without the SSE2 kernels still runs the cubic with
  // the plain lanes, which give the same bytes.
  m_cubicLanes = sse2 ? (HaveSSE2Kernels() ? &CubicLanesSSE2 : &CubicLanesPlain) : nullptr;
  m_mmx = !sse2 && (features & kFeatureMMX) != 0;
  m_downSample = sse2 && HaveSSE2Kernels() ? &DownSample2x2SSE2 : &DownSample2x2;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::SetQuality(bool high) {
  CAutoLock lock(m_mutex);
  // Both values replace mode 1, so a linear resizer leaves the 16-bit bilinear once this is
  // called.
  m_mode = high ? 2 : 0;
  return kMediaOK;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::ForceResolution(SSize size) {
  CAutoLock lock(m_mutex);
  // Read only by SetMediaType, so it must be set before the source type to have an effect. A width
  // of 0 or less means no forced size.
  m_forced = size;
  return kMediaOK;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraVideoType video = type && m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* v = video ? video->GetVideoType() : nullptr;
  if (!v || !PlanarRecordFits(*v) || !m_ops) {
    m_sourceType.Release();
    m_default.Release();
    return kRefused;
  }
  const int height = Abs(v->height);
  const SSize size = m_forced.width > 0 ? m_forced : SSize{v->width, height};
  SVelmoraYUVVideo d;
  m_ops->ConvertResolutionToYUVVideo(&d, size, SSize{0, 0}, 0, false);
  // For a 640 × 480 source with V at 307,200 and U at 384,000, a default with U at 307,200 passes
  // this first test. The swap is kept only when SameLayout finds every other compared field equal
  // too, so a source with unusual pitches keeps the default layout.
  if (m_forced.width <= 0 && d.offsetU == v->offsetV) {
    // The source's own chroma plane order when that makes the two layouts equal.
    SVelmoraYUVVideo swapped = d;
    std::swap(swapped.offsetU, swapped.offsetV);
    if (SameLayout(swapped, *v)) d = swapped;
  }
  VVelmoraVideoType made = PlanarRecordFits(d) && m_types ? m_types->VideoType(&d) : VVelmoraVideoType();
  if (!made) {
    m_sourceType.Release();
    m_default.Release();
    return kRefused;
  }
  // SetDestMediaType reads m_source and m_sourceRect, so they are assigned before it is called. It
  // also locks m_mutex again on this thread, so the mutex has to be recursive.
  m_sourceType = video;
  m_source = *v;
  // Any crop set earlier is dropped here, so SetSourceRect belongs after SetMediaType.
  m_sourceRect = SRect{0, 0, v->width, height};
  m_default = VVelmoraMediaType(made.get());
  SetDestMediaType(m_default);
  return kMediaOK;
}

// An unset destination rectangle is empty and stands for the whole frame. The result isn't
// clipped; ConvertFrame does that.
SRect CVelmoraVideoResizerYV12_YV12_Nearest::Target() const {
  if (m_destRect.right - m_destRect.left > 0 && m_destRect.bottom - m_destRect.top > 0) return m_destRect;
  return SRect{0, 0, m_dest.width, Abs(m_dest.height)};
}

// Buffers grow and are kept when a later type needs less. A source of 1280 × 720 with pitch 1280
// and a destination of 640 × 1080 with pitch 640 need 1080 × 1280 = 1,382,400 bytes for each
// scratch plane, enough for either pass order and for the transposed cubic intermediate.
bool CVelmoraVideoResizerYV12_YV12_Nearest::SizeScratch() {
  const int64_t rows = std::max(Abs(m_source.height), Abs(m_dest.height));
  const int64_t pitch = std::max(m_source.pitchY, m_dest.pitchY);
  const int64_t scratch = rows * pitch;
  // The cubic passes have rows as long as the source width, then the output height. Staging holds
  // eight such rows, each rounded up to 16 bytes as StagingPitch does: a side of 1280 takes 10,240
  // bytes.
  const int64_t side = std::max({m_source.width, Abs(m_source.height), Abs(m_dest.height)});
  const int64_t staging = 8 * ((side + 15) & ~int64_t(15));
  if (scratch > m_scratchSize) {
    m_intermediate.reset(new (std::nothrow) uint8_t[size_t(scratch)]);
    m_reduction.reset(new (std::nothrow) uint8_t[size_t(scratch)]);
    // The size counts only when both planes were allocated; otherwise it returns to 0 so that the
    // next call allocates again.
    m_scratchSize = m_intermediate && m_reduction ? scratch : 0;
    if (!m_scratchSize) {
      m_intermediate.reset();
      m_reduction.reset();
      return false;
    }
  }
  if (staging > m_stagingSize) {
    m_staging.reset(new (std::nothrow) uint8_t[size_t(staging)]);
    m_stagingSize = m_staging ? staging : 0;
    if (!m_staging) return false;
  }
  return true;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraVideoType video = type && m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* v = video ? video->GetVideoType() : nullptr;
  if (!v || !PlanarRecordFits(*v)) {
    m_destType.Release();
    return kRefused;
  }
  // Target and SizeScratch read m_dest, so it is stored before either runs. If the scratch can't
  // be had, releasing m_destType keeps ConvertFrame from using this layout.
  m_dest = *v;
  const SRect t = Target();
  // True as soon as one axis doesn't grow: 640 × 480 to 1280 × 480 runs the horizontal bilinear
  // pass first, while 640 × 480 to 1280 × 960 may start with the vertical one.
  m_reduceFirst = t.right - t.left <= m_sourceRect.right - m_sourceRect.left ||
                  t.bottom - t.top <= m_sourceRect.bottom - m_sourceRect.top;
  if (!SizeScratch()) {
    m_destType.Release();
    return kRefused;
  }
  m_destType = video;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraVideoResizerYV12_YV12_Nearest::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType ? VVelmoraMediaType(m_destType.get()) : VVelmoraMediaType();
}

VSmartTArray<VVelmoraMediaType> CVelmoraVideoResizerYV12_YV12_Nearest::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return OfferedTypeList(m_default);
}

int CVelmoraVideoResizerYV12_YV12_Nearest::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return m_destType ? m_dest.bufferSize : 0;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::SetSourceRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  if (!rect) {
    // Null restores the whole frame, or an empty rectangle while no source type is set.
    m_sourceRect = m_sourceType ? SRect{0, 0, m_source.width, Abs(m_source.height)} : SRect{};
    return kMediaOK;
  }
  if (Empty(*rect) || rect->left < 0 || rect->top < 0) return kRefused;
  // The source frame is known before any crop is asked for: one reaching outside it is
  // refused rather than read past the planes.
  if (m_sourceType && (rect->right > m_source.width || rect->bottom > Abs(m_source.height))) return kRefused;
  m_sourceRect = *rect;
  return kMediaOK;
}

int CVelmoraVideoResizerYV12_YV12_Nearest::SetDestRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  if (!rect) {
    m_destRect = SRect{};
    return kMediaOK;
  }
  // The destination frame may still change (the type is chosen after the rectangles),
  // so only a rectangle that can lie in no frame is refused; conversions clip.
  if (Empty(*rect) || rect->left < 0 || rect->top < 0) return kRefused;
  m_destRect = *rect;
  return kMediaOK;
}

// Gives 1 only when a conversion would change neither size nor layout. Swapped chroma planes
// differ in offsetU and offsetV and so give 0.
int CVelmoraVideoResizerYV12_YV12_Nearest::IsHollow() {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType) return 0;
  const int dw = m_dest.width, dh = Abs(m_dest.height);
  const SRect t = Target();
  return m_sourceRect.right - m_sourceRect.left == dw && m_sourceRect.bottom - m_sourceRect.top == dh &&
                 t.right - t.left == dw && t.bottom - t.top == dh && m_source.pitchY == m_dest.pitchY &&
                 m_source.pitchUV == m_dest.pitchUV && m_source.offsetU == m_dest.offsetU &&
                 m_source.offsetV == m_dest.offsetV
             ? 1
             : 0;
}

void CVelmoraVideoResizerYV12_YV12_Nearest::ResampleHQ(const uint8_t* src, int srcPitch, SRect r, uint8_t* dst,
                                                       int dstPitch, int W, int H) {
  const uint8_t* in = src + int64_t(r.top) * srcPitch + r.left;
  int inPitch = srcPitch;
  int w = r.right - r.left, h = r.bottom - r.top;
  // Both axes must be at least twice too large. 1920 × 1080 to 400 × 200 is halved to 960 × 540
  // and 480 × 270, then the loop stops because 480 is below 800. An odd last column or row is
  // dropped by the halving.
  while (w >= 2 * W && h >= 2 * H) {
    const int hw = w / 2, hh = h / 2;
    if (hw == W && hh == H) {
      m_downSample(in, inPitch, W, H, dst, dstPitch);
      return;
    }
    // From the second round on this reduces m_reduction in place, which works only because the
    // pitch stays srcPitch.
    m_downSample(in, inPitch, hw, hh, m_reduction.get(), srcPitch);
    in = m_reduction.get();
    inPitch = srcPitch;
    w = hw;
    h = hh;
  }
  uint8_t* inter = m_intermediate.get();
  if (m_cubicLanes) {
    // Columns resampled to H rows and stored as rows, then those rows resampled to W and
    // stored back as columns: both passes filter along memory.
    CubicPassT(in, inPitch, h, w, inter, H, H, m_staging.get(), m_cubicLanes);
    // For 480 × 270 to 400 × 200 the intermediate holds 480 rows of 200 bytes, and this pass turns
    // them into 200 rows of 400.
    CubicPassT(inter, H, w, H, dst, dstPitch, W, m_staging.get(), m_cubicLanes);
    return;
  }
  auto horizontal = m_mmx ? &BilinearH8 : &BilinearH12;
  auto vertical = m_mmx ? &BilinearV8 : &BilinearV12;
  // The vertical pass goes first only while its rows fit the intermediate's pitch.
  if (m_reduceFirst || w > dstPitch) {
    // The intermediate holds h rows of W bytes here, but H rows of w bytes in the other order;
    // both use dstPitch.
    horizontal(in, inPitch, w, h, inter, dstPitch, W);
    vertical(inter, dstPitch, h, W, dst, dstPitch, H);
  } else {
    vertical(in, inPitch, h, w, inter, dstPitch, H);
    horizontal(inter, dstPitch, w, H, dst, dstPitch, W);
  }
}

void CVelmoraVideoResizerYV12_YV12_Nearest::ResamplePlane(const uint8_t* src, int srcPitch, SRect r, uint8_t* dst,
                                                          int dstPitch, int W, int H) {
  // Besides having nothing to write, a zero size would break the halving loop's test in
  // ResampleHQ, which relies on W and H being at least 1.
  if (W <= 0 || H <= 0) return;
  const uint8_t* corner = src + int64_t(r.top) * srcPitch + r.left;
  const int w = r.right - r.left, h = r.bottom - r.top;
  switch (m_mode) {
    case 1: ResizeBilinear16(corner, srcPitch, w, h, dst, dstPitch, W, H); break;
    // This call takes the plane's start and the rectangle, since ResampleHQ adds the corner
    // itself; the other two get the corner pointer.
    case 2: ResampleHQ(src, srcPitch, r, dst, dstPitch, W, H); break;
    default: ResizeNearest(corner, srcPitch, w, h, dst, dstPitch, W, H); break;
  }
}

void CVelmoraVideoResizerYV12_YV12_Nearest::FillBorders(uint8_t* frame, const SRect& t) {
  const int dw = m_dest.width, dh = Abs(m_dest.height);
  // The side bands span only the target's rows, so they don't overlap the top and bottom bands in
  // luma.
  const SRect bands[4] = {{0, 0, dw, t.top}, {0, t.bottom, dw, dh}, {0, t.top, t.left, t.bottom},
                          {t.right, t.top, dw, t.bottom}};
  for (const SRect& b : bands) {
    if (Empty(b)) continue;
    Fill(frame, m_dest.pitchY, b.left, b.top, b.right, b.bottom, 0);
    // Chroma edges round outward. With the target's left edge at 101 the left band fills chroma
    // columns 0 to 50, including column 50, where the scaled chroma begins.
    const int l = b.left / 2, top = b.top / 2, r = (b.right + 1) / 2, bottom = (b.bottom + 1) / 2;
    Fill(frame + m_dest.offsetU, m_dest.pitchUV, l, top, r, bottom, 128);
    Fill(frame + m_dest.offsetV, m_dest.pitchUV, l, top, r, bottom, 128);
  }
}

// No buffer sizes are passed: planes are found purely from the accepted records' pitches and
// offsets, so both buffers must be as large as those records say.
int CVelmoraVideoResizerYV12_YV12_Nearest::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType || !source || !destination) return kRefused;
  const int sw = m_source.width, sh = Abs(m_source.height), dw = m_dest.width, dh = Abs(m_dest.height);
  // Rectangles set for earlier frames are held to the frames of now.
  const SRect r = Clip(m_sourceRect, sw, sh);
  // Clipping shrinks the target but not the crop, so the whole crop is squeezed into what remains:
  // a target from 600 to 800 in a 640-wide frame is scaled to 40 columns.
  const SRect t = Clip(Target(), dw, dh);
  if (Empty(r) || Empty(t)) return kRefused;
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int W = t.right - t.left, H = t.bottom - t.top;

  if (w == dw && h == dh && W == dw && H == dh) {
    // Unscaled: rows of the source rectangle, or whole planes when the layouts agree.
    CopyRows(s + int64_t(r.top) * m_source.pitchY + r.left, m_source.pitchY, d, m_dest.pitchY, dw, dh);
    // A crop at left 10, top 6 with a chroma pitch of 320 starts at 3 × 320 + 5 = 965. Odd corners
    // round down to the chroma sample that covers them.
    const int64_t chroma = int64_t(r.top / 2) * m_source.pitchUV + r.left / 2;
    CopyRows(s + m_source.offsetU + chroma, m_source.pitchUV, d + m_dest.offsetU, m_dest.pitchUV, dw / 2, dh / 2);
    CopyRows(s + m_source.offsetV + chroma, m_source.pitchUV, d + m_dest.offsetV, m_dest.pitchUV, dw / 2, dh / 2);
    return kMediaOK;
  }
  // Only mode 2 uses the scratch buffers; the other modes write straight to the destination.
  if (m_mode == 2 && (!m_intermediate || !m_reduction || !m_staging)) return kRefused;

  ResamplePlane(s, m_source.pitchY, r, d + int64_t(t.top) * m_dest.pitchY + t.left, m_dest.pitchY, W, H);
  // Chroma: the halved rectangle, at least one sample each way.
  SRect c{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
  // A one-pixel crop from 4 to 5 halves to 2 and 2, which would be empty; this makes it 2 to 3.
  c.right = std::max(c.right, c.left + 1);
  c.bottom = std::max(c.bottom, c.top + 1);
  const int64_t at = int64_t(t.top / 2) * m_dest.pitchUV + t.left / 2;
  // Rounded up so an odd target keeps its last chroma sample: W of 5 gives 3.
  const int cw = (W + 1) / 2, ch = (H + 1) / 2;
  ResamplePlane(s + m_source.offsetU, m_source.pitchUV, c, d + m_dest.offsetU + at, m_dest.pitchUV, cw, ch);
  ResamplePlane(s + m_source.offsetV, m_source.pitchUV, c, d + m_dest.offsetV + at, m_dest.pitchUV, cw, ch);
  // Must follow the chroma scaling, because at odd target edges both write the same chroma samples
  // and the border value is the one kept.
  FillBorders(d, t);
  return kMediaOK;
}
