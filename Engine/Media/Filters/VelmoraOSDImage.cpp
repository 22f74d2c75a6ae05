/*
 * Turns a bitmap with alpha into planar 4:2:0 planes and blends them into video frames. SetImage
 * draws the bitmap on m_canvas and converts it into m_picture; PreProcessImage then takes the
 * alpha planes from the canvas, and ProcessImage multiplies picture and alpha into the m_pre
 * planes, which PutImage blends. UpdateImage and UpdatePIC renew a part of the picture and repeat
 * just the later steps they need, in that same order. The image's mutex guards all these buffers,
 * and PreProcessImage, ProcessImage and the two convert methods expect the caller to hold it.
 */
#include "Engine/Media/Filters/VelmoraOSDImage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace velmora;

namespace {

// At this limit width x height x 4 is 2^30, so the byte count of a 32-bit picture still fits an
// int.
constexpr int kMaxSide = 16384;  // a bitmap's largest side

int RoundDown4(int v) { return v & ~3; }
int RoundUp4(int v) { return (v + 3) & ~3; }

// One row of the blend (16 bytes a step where the machine has SSE2).
void BlendRow(uint8_t* d, const uint8_t* p, const uint8_t* a, int n) {
  // Shared by both loops: the byte loop goes on where the vector loop stops, for the last n % 16
  // bytes, or does the whole row without SSE2.
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff = _mm_set1_epi8(char(0xFF));
  for (; i + 16 <= n; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i inv = _mm_sub_epi8(ff, av);  // 255 - a, no borrow
    // Bytes are widened to 16 bits for the product, which is at most 255 x 255 = 65025. That sets
    // the top bit, so the shift has to be the logical one.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(inv, zero)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(inv, zero)), 8);
    // The sum cannot wrap as long as p was premultiplied with this same alpha: the two terms are
    // at most 255 x a / 256 and 255 x (255 - a) / 256, together below 255.
    const __m128i mixed = _mm_add_epi8(pv, _mm_packus_epi16(lo, hi));
    // Without this mask a frame byte of 100 under alpha 0 would become (100 x 255) >> 8 = 99, and
    // transparent parts would dim the frame.
    const __m128i keep = _mm_cmpeq_epi8(av, zero);  // alpha 0: the frame byte stays
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, mixed)));
  }
#endif
  for (; i < n; ++i) {
    const unsigned av = a[i];
    if (av == 0) continue;
    // Source 200 at alpha 128 arrives here as p = 100; over a frame byte of 100 the result is 100
    // + ((100 x 127) >> 8) = 149.
    d[i] = av == 255 ? p[i] : uint8_t(p[i] + ((unsigned(d[i]) * (255 - av)) >> 8));
  }
}

// Multiplies the picture's alpha by the image's global alpha g: 255 at g = 128 gives 127. The
// rectangle must already lie inside the plane.
void ScaleAlpha(uint8_t* dst, const uint8_t* src, int g, SRect r, int pitch) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const size_t i = size_t(y) * size_t(pitch) + size_t(x);
      dst[i] = uint8_t((unsigned(src[i]) * unsigned(g)) >> 8);
    }
}

}  // namespace

// Multiplies source by alpha, (s x a) >> 8, at the same offset in all three planes; the rectangle
// is not clipped here. Dividing by 256 and not 255 makes 200 at alpha 255 come out as 199. memcpy
// allows rows that are not aligned to 4 bytes.
void OSDPremultiply(uint8_t* dst, const uint8_t* src, const uint8_t* alpha, SRect r, int pitch) {
  for (int y = r.top; y < r.bottom; ++y) {
    const size_t row = size_t(y) * size_t(pitch);
    int x = r.left;
    for (; x + 4 <= r.right; x += 4) {
      uint32_t s, a;
      std::memcpy(&s, src + row + x, 4);
      std::memcpy(&a, alpha + row + x, 4);
      // Each product is below 65536, so after its shift it fits one byte and the four results can
      // be joined without touching each other. Bytes are stored back in the order they were
      // loaded, whatever the machine's byte order.
      const uint32_t out = ((s & 0xFF) * (a & 0xFF) >> 8) | ((((s >> 8) & 0xFF) * ((a >> 8) & 0xFF) >> 8) << 8) |
                           ((((s >> 16) & 0xFF) * ((a >> 16) & 0xFF) >> 8) << 16) |
                           (((s >> 24) * (a >> 24) >> 8) << 24);
      std::memcpy(dst + row + x, &out, 4);
    }
    for (; x < r.right; ++x) dst[row + x] = uint8_t((unsigned(src[row + x]) * alpha[row + x]) >> 8);
  }
}

// Gives the same bytes as OSDBlendByteArray, one at a time and without vector code. A change to
// the blend formula has to be made in both.
void OSDBlendByteArrayPlain(uint8_t* dest, const uint8_t* premultiplied, const uint8_t* alpha, SPoint destAt,
                            SPoint sourceAt, SSize size, int destPitch, int sourcePitch) {
  if (size.width < 2 || size.height == 0) return;
  for (int y = 0; y < size.height; ++y) {
    uint8_t* d = dest + ptrdiff_t(destAt.y + y) * destPitch + destAt.x;
    const ptrdiff_t s = ptrdiff_t(sourceAt.y + y) * sourcePitch + sourceAt.x;
    for (int x = 0; x < size.width; ++x) {
      const unsigned a = alpha[s + x];
      if (a == 0) continue;
      d[x] = a == 255 ? premultiplied[s + x] : uint8_t(premultiplied[s + x] + ((unsigned(d[x]) * (255 - a)) >> 8));
    }
  }
}

void OSDBlendByteArray(uint8_t* dest, const uint8_t* premultiplied, const uint8_t* alpha, SPoint destAt,
                       SPoint sourceAt, SSize size, int destPitch, int sourcePitch) {
  // Nothing below checks the planes' bounds: the caller has to clip position and size first, as
  // PutImage does.
  if (size.width < 2 || size.height == 0) return;
  for (int y = 0; y < size.height; ++y) {
    const ptrdiff_t s = ptrdiff_t(sourceAt.y + y) * sourcePitch + sourceAt.x;
    BlendRow(dest + ptrdiff_t(destAt.y + y) * destPitch + destAt.x, premultiplied + s, alpha + s, size.width);
  }
}

CVelmoraOSDImage::CVelmoraOSDImage(CCachedOSDConverter* cache)
    : m_cache(cache),
      m_canvas(VelmoraCreate),
      m_ops(VelmoraCreate),
      m_types(VelmoraCreate),
      m_records(VelmoraCreate) {
  if (m_cache) m_cache->AddAlpha(m_alpha);
}

// Takes back exactly what the constructor and SetAlpha have added, so that a destroyed image
// leaves nothing in the cache's total.
CVelmoraOSDImage::~CVelmoraOSDImage() {
  if (m_cache) m_cache->AddAlpha(-m_alpha);
}

int CVelmoraOSDImage::SetAlpha(int alpha) {
  CAutoLock lock(m_mutex);
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == m_alpha) return 0;
  // The cache gets the difference, not the value: going from 255 to 128 adds -127.
  if (m_cache) m_cache->AddAlpha(alpha - m_alpha);
  m_alpha = alpha;
  // Every premultiplied byte depends on the global alpha, so the whole picture is redone. At alpha
  // 0 ProcessImage leaves the planes as they are; they are rebuilt here when the alpha rises
  // again.
  ProcessImage(true, Whole());
  return 0;
}

int CVelmoraOSDImage::SetImage(IVelmoraDIB* bitmap, SRect crop, SSize aspect, SSize scaleFrom, SSize scaleTo,
                               int clearTransparent) {
  CAutoLock lock(m_mutex);
  if (!bitmap || !m_canvas || !m_ops || !m_types || !m_records) return kMediaFailed;

  // 1. Crop.
  VVelmoraDIB source(bitmap);
  const int bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
  // A crop without width or height stands for the whole bitmap, and then no copy is made.
  const bool whole = crop.left == crop.right || crop.top == crop.bottom || crop == SRect{0, 0, bw, bh};
  if (!whole) {
    VVelmoraDIB part(VelmoraCreate);
    VVelmoraCanvas c(VelmoraCreate);
    if (!part || !c || part->Init(crop.Width(), crop.Height(), 0, nullptr, 0) < 0) return kMediaFailed;
    c->InitDIB(part);
    c->FillColor(c->GetCropRect(), SRGBColor{});
    c->BlitImagePart(SPoint{0, 0}, crop, bitmap, 0);
    source = part;
  }

  // 2 to 5. Sizes: virtual, scaled, aspect, padded.
  const int vw = source->GetWidth(), vh = source->GetHeight();
  int64_t w = vw, h = vh;
  // All four sides must be nonzero, which also rules out a division by zero. From 1920 x 1080 to
  // 1280 x 720, a 300 x 90 bitmap becomes 200 x 60.
  if (scaleFrom.width && scaleFrom.height && scaleTo.width && scaleTo.height) {
    w = w * scaleTo.width / scaleFrom.width;
    h = h * scaleTo.height / scaleFrom.height;
  }
  if (aspect.width && aspect.height) {
    m_aspectNum = aspect.width;
    m_aspectDen = aspect.height;
  }
  // The pair outlives the call: a later SetImage with an empty aspect uses the last one again, and
  // UpdateImage relies on it too.
  if (!m_aspectNum || !m_aspectDen) m_aspectNum = m_aspectDen = 1;
  // The aspect stretches the height alone: 64:45 turns 90 rows into 128.
  h = int64_t(m_aspectNum) * h / m_aspectDen;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return kMediaFailed;
  // 300 x 45 is padded to 304 x 46. A width divisible by 8 and an even height make the chroma
  // planes exactly half as large each way, with a chroma width divisible by 4.
  const int W = int((w + 7) & ~7), H = int((h + 1) & ~1);
  // The virtual size is that of the cropped bitmap, before scaling, stretching and padding.
  m_virtualW = vw;
  m_virtualH = vh;

  // 6. The canvas, its padding transparent.
  if (m_canvas->GetWidth() != W || m_canvas->GetHeight() != H) {
    VVelmoraDIB surface(VelmoraCreate);
    if (!surface || surface->Init(W, H, -1, nullptr, 0) < 0) return kMediaFailed;
    m_canvas->InitDIB(surface);
  }
  // A canvas of the right size is used again with its old pixels, so the strips beyond the new
  // picture have to be cleared.
  if (W > w) m_canvas->FillColor(SRect{int(w), 0, W, H}, SRGBColor{});
  if (H > h) m_canvas->FillColor(SRect{0, int(h), W, H}, SRGBColor{});

  // 7. Drawing.
  if (vw == w && vh == h) {
    m_canvas->BlitImage(SPoint{0, 0}, source);
  } else if (clearTransparent) {
    // Clears the colour hidden under fully transparent pixels, so that it cannot mix into visible
    // edges when scaled. Without a crop, source is the caller's own bitmap, which is changed here.
    for (int y = 0; y < vh; ++y)
      if (SRGBColor* row = source->ScanLine(y))
        for (int x = 0; x < vw; ++x)
          if (row[x].a == 0) row[x] = SRGBColor{};
    m_canvas->ScaleImage(SRect{0, 0, int(w), int(h)}, source, 0, nullptr);
  } else {
    m_canvas->ScaleImageFast(SRect{0, 0, int(w), int(h)}, source, 0);
  }

  // 8. Conversion to planar 4:2:0.
  SVelmoraBIH bih;
  m_ops->ConvertResolutionToRGBVideoEx(&bih, 0, 32, SSize{W, H}, m_canvas->GetPitch(), SSize{0, 0}, 0, 0);
  VVelmoraDShowType from = m_records->CreateDShowVideoTypeEx(0, nullptr, &bih);
  SVelmoraYUVVideo yuv;
  m_ops->ConvertResolutionToYUVVideo(&yuv, SSize{W, H}, SSize{0, 0}, 0, false);
  VVelmoraVideoType to = m_types->VideoType(&yuv);
  const int r = Convert(from, to, m_canvas->GetSurface());
  // The end of the farther chroma plane; a shorter picture would let the later steps read past its
  // end.
  const size_t needed = size_t(std::max(yuv.offsetU, yuv.offsetV)) + size_t(yuv.sizeUV);
  if (r < 0 || m_picture.size() < needed) {
    // Planes of another size cannot be blended: without a conversion there is no picture.
    if (W != m_planeW || H != m_planeH || m_picture.size() < needed) {
      m_hasPlanes = false;
      m_planeW = m_planeH = -1;
    }
    return r < 0 ? r : kMediaFailed;
  }
  m_offsetU = yuv.offsetU;
  m_offsetV = yuv.offsetV;
  m_hasPlanes = true;

  // 9. Planes.
  m_hasPic = false;
  // The resizer kept here was set up for the old planes' pitch and offsets, so UpdatePIC has to
  // build a new one.
  m_pic = SPicRecord{};
  m_planeW = W;
  m_planeH = H;
  // Starting from zero leaves rows that the canvas cannot deliver transparent.
  m_alphaPlane.assign(size_t(W) * size_t(H), 0);
  m_halfAlpha.assign(size_t(W) * size_t(H) / 4, 0);

  // 10. Alpha and premultiplication.
  PreProcessImage(Whole());
  // Has to follow PreProcessImage, whose alpha planes it multiplies into the picture.
  ProcessImage(true, Whole());
  if (m_cache) m_cache->UpdateIsNeeded(true);
  return 0;
}

// Fills m_picture with the converted canvas. The converter is looked up through the manager once
// and kept, since UpdateImage needs it for its regions.
int CVelmoraOSDImage::Convert(IVelmoraMediaType* from, IVelmoraMediaType* to, const void* data) {
  if (!m_converter) {
    Var<IVelmoraSimpleVideoConverterManager, CVIDTemplate<GID_IVelmoraSimpleVideoConverterManager>> manager(
        VelmoraCreate);
    if (manager && manager->SetMediaType(from) >= 0 && manager->SetDestMediaType(to) >= 0) {
      m_converter = manager->GetCurrentConverter();
      m_region = VVelmoraSimpleVideoConverterRegion::Query(m_converter.Object());
      m_regionSupported = m_region && m_region->IsRegionsSupported() == 0;
    }
  }
  if (!m_converter) return kMediaFailed;
  // A kept converter still has the last picture's destination type, which is dropped before the
  // new source type is set.
  m_converter->SetDestMediaType(nullptr);
  int r = m_converter->SetMediaType(from);
  if (r >= 0) r = m_converter->SetDestMediaType(to);
  if (r < 0) {
    // A converter that refuses the types is given up together with its region interface, so the
    // next call looks for another; this call still fails.
    m_converter = nullptr;
    m_region = nullptr;
    m_regionSupported = false;
    return r;
  }
  const int size = m_converter->GetDestBufferSize();
  if (size <= 0) return kMediaFailed;
  // Resizing may move the buffer, so plane pointers taken before this point must not be used after
  // it.
  m_picture.resize(size_t(size));
  const int c = m_converter->ConvertFrame(data, m_picture.data());
  return c < 0 ? c : 0;
}

int CVelmoraOSDImage::ConvertRegion(const void* data, void* planes, SRect rect) {
  if (!m_converter) return kMediaNotConnected;
  // m_regionSupported is set only along with a valid m_region. Otherwise the whole canvas is
  // converted again and rect has no effect.
  if (m_regionSupported) return m_region->ConvertFrameRegion(data, planes, rect);
  return m_converter->ConvertFrame(data, planes);
}

SSize CVelmoraOSDImage::GetVirtualSize() {
  CAutoLock lock(m_mutex);
  return SSize{m_virtualW, m_virtualH};
}

int CVelmoraOSDImage::HitTest(SPoint point) {
  CAutoLock lock(m_mutex);
  if (m_alpha <= 0 || m_virtualH <= 0 || m_planeH <= 0 || m_alphaPlane.empty()) return 0;
  // Rows are rescaled from virtual to plane: with a virtual height of 45 and 64 plane rows, row 20
  // reads row 28. x is used as it is.
  const int64_t y = int64_t(point.y) * m_planeH / m_virtualH;
  if (point.x < 0 || point.x >= m_planeW || y < 0 || y >= m_planeH) return 0;
  const unsigned a = m_alphaPlane[size_t(y) * size_t(m_planeW) + size_t(point.x)];
  // At a global alpha of 128, a pixel with alpha 2 gives 1 and is hit, while one with alpha 1
  // gives 0 and is missed.
  return ((a * unsigned(m_alpha)) >> 8) > 0 ? 1 : 0;
}

// Redraws a part of the picture that SetImage made; the bitmap has to be the full one, with
// changed given in its coordinates. Without planes or a converter from an earlier SetImage the
// call fails.
int CVelmoraOSDImage::UpdateImage(IVelmoraDIB* bitmap, SRect changed) {
  CAutoLock lock(m_mutex);
  if (!m_converter || !bitmap || !m_hasPlanes) return kMediaFailed;
  changed = changed * SRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
  if (m_aspectNum == m_aspectDen || m_aspectDen <= 0) {
    m_canvas->BlitImagePart(SPoint{changed.left, changed.top}, changed, bitmap, 0);
  } else {
    m_canvas->ScaleImage(SRect{0, 0, m_virtualW, int(int64_t(m_aspectNum) * m_virtualH / m_aspectDen)}, bitmap, 0,
                         nullptr);
    // The top rounds down and the bottom up, so that partly covered rows are included: at 64:45,
    // rows 10 to 20 become 14 to 29.
    changed.top = int(int64_t(m_aspectNum) * changed.top / m_aspectDen);
    changed.bottom = int((int64_t(m_aspectDen) + int64_t(m_aspectNum) * changed.bottom - 1) / m_aspectDen);
  }
  changed = changed * Whole();
  if (changed.Width() <= 0 || changed.Height() <= 0) return 0;
  // Colour comes first, then alpha, both from the canvas just drawn; ProcessImage goes last
  // because it multiplies the two.
  const int r = ConvertRegion(m_canvas->GetSurface(), PlaneY(), changed);
  PreProcessImage(changed);
  ProcessImage(false, changed);
  if (m_cache) m_cache->UpdateIsNeeded(true);
  return r;
}

// Scales a video frame straight into the picture planes, past the canvas. The alpha planes stay as
// they are, so the frame shows through the alpha already there, and a later UpdateImage over the
// same place converts the canvas over it.
int CVelmoraOSDImage::UpdatePIC(void* data, int size, IVelmoraMediaType* type, const SRect& target) {
  CAutoLock lock(m_mutex);
  if (!m_hasPlanes || !data || size <= 0 || !type) return kMediaFailed;
  // The frame must hold what its type says it holds.
  VVelmoraVideoType video = m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  if (!video) return kMediaFailed;
  const SVelmoraYUVVideo* v = video->GetVideoType();
  if (int64_t(std::max(v->offsetU, v->offsetV)) + v->sizeUV > size || int64_t(v->sizeY) > size) return kMediaFailed;
  // Drawn at even coordinates, where a chroma sample starts.
  SRect rect = target * Whole();
  if (rect.Width() < 2 || rect.Height() < 2) return kMediaFailed;
  // The rectangle is shifted, not widened: 5 to 16 becomes 4 to 15, with the width still 11.
  // Moving left and up cannot take it out of the planes.
  rect = SRect{rect.left & ~1, rect.top & ~1, (rect.left & ~1) + rect.Width(), (rect.top & ~1) + rect.Height()};

  // The type is compared by pointer, so an equal type in another object also sets up the resizer
  // again.
  if (m_hasPic && (m_pic.type.get() != type || m_pic.rect != rect)) {
    m_hasPic = false;
    m_pic = SPicRecord{};
  }
  if (!m_hasPic) {
    // Built in a local record and stored only after the last step has succeeded, so a failure
    // leaves m_hasPic false and the next call starts over.
    SPicRecord pic;
    pic.type = type;
    pic.rect = rect;
    pic.converter = m_p->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Linear");
    if (!pic.converter) return kMediaFailed;
    if (auto resizer = VVelmoraSimpleVideoResizerYUV::Query(pic.converter.Object())) resizer->SetQuality(true);
    if (pic.converter->SetMediaType(type) < 0) return kMediaFailed;
    SVelmoraYUVVideo d;
    d.valid = 1;
    d.width = rect.Width();
    d.height = rect.Height();
    // The pitch is that of the whole plane, not of the rectangle, so that each resized row lands
    // below the last one inside the larger picture.
    d.pitchY = m_planeW;
    d.pitchUV = m_planeW / 2;
    // The resizer writes from the rectangle's top-left: the chroma offsets are taken from
    // there, and the buffer it sees starts there.
    const ptrdiff_t u = (PlaneU() + PicChromaOffset(rect)) - (PlaneY() + PicLumaOffset(rect));
    const ptrdiff_t vv = (PlaneV() + PicChromaOffset(rect)) - (PlaneY() + PicLumaOffset(rect));
    if (u < 0 || vv < 0 || u > INT32_MAX || vv > INT32_MAX) return kMediaFailed;
    d.offsetU = int(u);
    d.offsetV = int(vv);
    // The planes as they lie in the picture buffer, so that the resizer sees a frame that
    // holds them.
    d.sizeY = m_planeW * rect.Height();
    d.sizeUV = (m_planeW / 2) * (rect.Height() / 2);
    // Counts only the bytes from the rectangle's first luma byte on, because that is where the
    // resizer's buffer begins.
    d.bufferSize = int(m_picture.size() - PicLumaOffset(rect));
    VVelmoraVideoType dest = m_types->VideoType(&d);
    if (!dest || pic.converter->SetDestMediaType(dest) < 0) return kMediaFailed;
    m_pic = pic;
    m_hasPic = true;
  }
  const int r = m_pic.converter->ConvertFrame(data, PlaneY() + PicLumaOffset(rect));
  if (r < 0) return r;
  // No PreProcessImage is needed, as only the colour has changed.
  ProcessImage(false, rect);
  if (m_cache) m_cache->UpdateIsNeeded(true);
  return 0;
}

int CVelmoraOSDImage::IsVisible(int* alpha, int* alpha2) {
  CAutoLock lock(m_mutex);
  if (alpha) *alpha = m_alpha;
  if (alpha2) *alpha2 = m_alpha;
  return m_alpha > 0 ? 1 : 0;
}

int CVelmoraOSDImage::PutImage(SRect frame, uint8_t* y, uint8_t* u, uint8_t* v, SPoint position, unsigned pitchY,
                               unsigned pitchUV) {
  CAutoLock lock(m_mutex);
  if (m_alpha == 0 || !m_hasPlanes || m_preY.empty() || !y) return 0;
  // Rounded down to even, also below zero (-3 becomes -4), so that luma and chroma stay in step.
  position.x &= ~1;
  position.y &= ~1;
  const SRect r = SRect{position.x, position.y, position.x + m_planeW, position.y + m_planeH} * frame;
  if (r.Width() < 2 || r.Height() < 2) return 0;
  // The part cut off at the left or top is skipped in the source: an image at x = -10 is read from
  // its column 10 and drawn at column 0.
  const SPoint src{std::max(0, r.left - position.x), std::max(0, r.top - position.y)};
  const uint8_t* alpha = EffectiveAlpha(false);
  OSDBlendByteArray(y, m_preY.data(), alpha, r.TopLeft(), src, SSize{r.Width(), r.Height()}, int(pitchY), m_planeW);
  if (!u || !v) return 0;
  const uint8_t* half = EffectiveAlpha(true);
  // The position is even, so with a frame starting at 0 these halves are exact: source column 10
  // is chroma column 5.
  const SPoint at{r.left / 2, r.top / 2}, from{src.x / 2, src.y / 2};
  const SSize size{r.Width() / 2, r.Height() / 2};
  OSDBlendByteArray(u, m_preU.data(), half, at, from, size, int(pitchUV), m_planeW / 2);
  OSDBlendByteArray(v, m_preV.data(), half, at, from, size, int(pitchUV), m_planeW / 2);
  return 0;
}

SSize CVelmoraOSDImage::GetPlaneSize() {
  CAutoLock lock(m_mutex);
  return SSize{m_planeW, m_planeH};
}

// The lock covers just the lookup. The pointer can go stale once a later SetImage changes the
// plane size.
const uint8_t* CVelmoraOSDImage::PremultipliedPlane(int plane) {
  CAutoLock lock(m_mutex);
  const std::vector<uint8_t>& p = plane == 0 ? m_preY : plane == 1 ? m_preU : m_preV;
  return p.empty() ? nullptr : p.data();
}

const uint8_t* CVelmoraOSDImage::PicturePlane(int plane) {
  CAutoLock lock(m_mutex);
  // Plane 3 is the alpha before the global alpha is applied; 0, 1 and 2 are the colour planes
  // before premultiplication.
  if (plane == 3) return m_alphaPlane.empty() ? nullptr : m_alphaPlane.data();
  return plane == 0 ? PlaneY() : plane == 1 ? PlaneU() : PlaneV();
}

// Picks the alpha that ProcessImage premultiplied with; blending with another one could make the
// sum in BlendRow wrap. PutImage calls this with the mutex held, so the mutex has to be recursive.
const uint8_t* CVelmoraOSDImage::EffectiveAlpha(bool half) {
  CAutoLock lock(m_mutex);
  const std::vector<uint8_t>& a =
      m_alpha == 255 ? (half ? m_halfAlpha : m_alphaPlane) : (half ? m_scaledHalfAlpha : m_scaledAlpha);
  return a.empty() ? nullptr : a.data();
}

void CVelmoraOSDImage::PreProcessImage(SRect rect) {
  if (m_planeW <= 0 || m_planeH <= 0) return;
  const SRect r = rect * Whole();
  const size_t W = size_t(m_planeW);
  for (int y = r.top; y < r.bottom; ++y) {
    const SRGBColor* row = m_canvas->ScanLine(y);
    if (!row) continue;
    for (int x = r.left; x < r.right; ++x) m_alphaPlane[size_t(y) * W + size_t(x)] = row[x].a;
  }
  const SRect c = SRect{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2} * SRect{0, 0, m_planeW / 2, m_planeH / 2};
  for (int j = c.top; j < c.bottom; ++j)
    for (int i = c.left; i < c.right; ++i) {
      const uint8_t* a = &m_alphaPlane[size_t(2 * j) * W + size_t(2 * i)];
      // A chroma sample gets the mean alpha of its 2 x 2 pixels, rounded down: 255, 255, 0, 0
      // gives 127.
      m_halfAlpha[size_t(j) * (W / 2) + size_t(i)] = uint8_t((unsigned(a[0]) + a[1] + a[W] + a[W + 1]) >> 2);
    }
}

void CVelmoraOSDImage::ProcessImage(bool resize, SRect rect) {
  if (m_alpha == 0 || !m_hasPlanes || m_planeW <= 0 || m_planeH <= 0) return;
  const int W = m_planeW, H = m_planeH;
  const size_t full = size_t(W) * size_t(H), quarter = full / 4;
  // Resized planes have no valid content around rect, so the whole picture is redone whatever was
  // asked for.
  if (resize || m_preY.size() != full || m_preU.size() != quarter || m_preV.size() != quarter) {
    m_preY.resize(full);
    m_preU.resize(quarter);
    m_preV.resize(quarter);
    rect = Whole();
  }
  const SRect R = SRect{RoundDown4(rect.left), rect.top, RoundUp4(rect.right), rect.bottom} * Whole();
  // Edges go outward to cover every chroma sample touched: columns 5 to 18 and rows 3 to 7 give
  // luma columns 4 to 20 and chroma columns 0 to 12, rows 1 to 4.
  const SRect C = SRect{RoundDown4(R.left / 2), R.top / 2, RoundUp4((R.right + 1) / 2), (R.bottom + 1) / 2} *
                  SRect{0, 0, W / 2, H / 2};
  if (R.Width() <= 0 || R.Height() <= 0) return;
  if (m_alpha != 255) {
    // Planes of another size hold nothing worth keeping and are scaled in full; otherwise the
    // changed part is enough.
    if (m_scaledAlpha.size() != full || m_scaledHalfAlpha.size() != quarter) {
      m_scaledAlpha.resize(full);
      m_scaledHalfAlpha.resize(quarter);
      ScaleAlpha(m_scaledAlpha.data(), m_alphaPlane.data(), m_alpha, Whole(), W);
      ScaleAlpha(m_scaledHalfAlpha.data(), m_halfAlpha.data(), m_alpha, SRect{0, 0, W / 2, H / 2}, W / 2);
    } else {
      ScaleAlpha(m_scaledAlpha.data(), m_alphaPlane.data(), m_alpha, R, W);
      ScaleAlpha(m_scaledHalfAlpha.data(), m_halfAlpha.data(), m_alpha, C, W / 2);
    }
  }
  // The scaled planes must be current before this point. The choice has to match EffectiveAlpha.
  const uint8_t* a = m_alpha == 255 ? m_alphaPlane.data() : m_scaledAlpha.data();
  const uint8_t* ha = m_alpha == 255 ? m_halfAlpha.data() : m_scaledHalfAlpha.data();
  OSDPremultiply(m_preY.data(), PlaneY(), a, R, W);
  if (C.Width() > 0 && C.Height() > 0) {
    OSDPremultiply(m_preU.data(), PlaneU(), ha, C, W / 2);
    OSDPremultiply(m_preV.data(), PlaneV(), ha, C, W / 2);
  }
}
