/*
 * Converts planar 4:2:0 frames to RGB in one pass, choosing a source row for each destination line
 * or column and sampling along it. SetMediaType checks the source and adopts the offered type as
 * the first destination; SetDestMediaType fixes pixel layout, rotation mode and crop. ConvertFrame
 * has Prepare rebuild the row table and step when they are stale, then hands source rows to Row,
 * which runs vector code where it applies and LineOf for the rest. Turned output takes the same
 * path, with a whole pitch as the step between pixels.
 */
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Media/Conversion/PlanarLayout.h"

using namespace velmora;

namespace {
constexpr int kRefused = -1;
constexpr int kWrongFormat = -8;
constexpr int kNoType = -11;
constexpr int kMaxSide = 16384;
constexpr unsigned kFeatureSSE2 = 0x08;

int Abs(int v) { return v < 0 ? -v : v; }

// Quarter turns reduced to 0, 1, 2 or 3.
int Turns(int r) { return ((r % 4) + 4) % 4; }

// Kept inside this file so that the per-pixel path inlines (the exported names below
// cannot be inlined across the shared library's interposable symbols).
inline int Channel(int v) { return std::clamp(((v - 16) * 298 + 128) >> 8, 0, 255); }

// channel(i - 219) for the RGB32 values -219 .. 473.
const std::array<uint8_t, 693>& Table32() {
  static const std::array<uint8_t, 693> table = [] {
    std::array<uint8_t, 693> t{};
    // Luma 16 gives 0 and 235 gives 255: 219 × 298 + 128 = 65390, and 65390 >> 8 is 255. Entries
    // outside that range are clamped.
    for (int i = 0; i < 693; ++i) t[size_t(i)] = uint8_t(Channel(i - 219));
    return t;
  }();
  return table;
}

// channel(i - 256) for the 16-bit layouts' values -256 .. 473: indexed by the sums before
// their offset, which for 8-bit inputs stay inside 0 .. 729.
const std::array<uint8_t, 730>& Table16() {
  static const std::array<uint8_t, 730> table = [] {
    std::array<uint8_t, 730> t{};
    for (int i = 0; i < 730; ++i) t[size_t(i)] = uint8_t(Channel(i - 256));
    return t;
  }();
  return table;
}

// t: Table32() for RGB32, Table16() for the 16-bit layouts.
template <ERGBOut L>
inline uint32_t Pixel(const uint8_t* t, int y, int cb, int cr) {
  if constexpr (L == ERGBOut::kRGB32) {
    // Neutral chroma (128) leaves the luma alone: 176 × 128 + 5568 = 28096, which is 219 × 128 +
    // 64, so the index is y + 219 and the entry is channel(y). The extra 64 rounds the chroma term
    // to nearest.
    const int r = t[std::clamp((128 * y + 176 * cr + 5568) >> 7, 0, 692)];
    const int g = t[std::clamp((128 * y - 44 * cb - 88 * cr + 44992) >> 7, 0, 692)];
    // Luma 0 with Cb 0 gives -1 here: below the table, channel 0 like every low value.
    const int b = t[std::clamp((128 * y + 220 * cb - 64) >> 7, 0, 692)];
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
  } else {
    // channel(((128y + 176cr + 10240) >> 7) - 256) and likewise, read from the table.
    const int r = t[(128 * y + 176 * cr + 10240) >> 7];
    // With both chroma samples at 128 the shift gives y + 1024, so the index is y + 256, the same
    // neutral point as for red and blue. No rounding half is added in this branch, so a channel
    // can come out slightly lower than in RGB32.
    const int g = t[((128 * y - 44 * cb - 88 * cr + 147968) >> 7) - 768];
    const int b = t[(128 * y + 220 * cb + 4608) >> 7];
    if constexpr (L == ERGBOut::kRGB555) return uint32_t((b >> 3) | (g >> 3) << 5 | (r >> 3) << 10);
    return uint32_t((b >> 3) | (g >> 2) << 5 | (r >> 3) << 11);
  }
}

// One output line of `count` pixels from 16.16 positions step apart, starting half a step in.
template <ERGBOut L>
void LineOf(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int64_t outStep, int count,
            int64_t step) {
  const uint8_t* t = L == ERGBOut::kRGB32 ? Table32().data() : Table16().data();
  // With step 131072 (two to one) luma is read at 1, 3, 5 and chroma, shifted one bit more, at 0,
  // 1, 2. The last position stays below count × step, hence inside the crop.
  int64_t position = step / 2;
  for (int j = 0; j < count; ++j, position += step, out += outStep) {
    const uint32_t p = Pixel<L>(t, y[position >> 16], cb[position >> 17], cr[position >> 17]);
    if constexpr (L == ERGBOut::kRGB32) {
      std::memcpy(out, &p, 4);
    } else {
      const uint16_t w = uint16_t(p);
      std::memcpy(out, &w, 2);
    }
  }
}
}  // namespace

int StudioChannel(int v) { return Channel(v); }

uint32_t YUVPixel(ERGBOut layout, int y, int cb, int cr) {
  switch (layout) {
    case ERGBOut::kRGB32: return Pixel<ERGBOut::kRGB32>(Table32().data(), y, cb, cr);
    case ERGBOut::kRGB555: return Pixel<ERGBOut::kRGB555>(Table16().data(), y, cb, cr);
    default: return Pixel<ERGBOut::kRGB565>(Table16().data(), y, cb, cr);
  }
}

CFResizerYUV_RGB::CFResizerYUV_RGB(bool rgb32)
    : m_rgb32(rgb32),
      m_layout(rgb32 ? ERGBOut::kRGB32 : ERGBOut::kRGB565),
      m_types(VelmoraCreate),
      m_records(VelmoraCreate),
      m_ops(VelmoraCreate) {
  IVelmoraServices* services = m_p;
  SetCPUFeatures(services ? services->GetCPUInfo() : 0);
}

CFResizerYUV_RGB::~CFResizerYUV_RGB() = default;

void CFResizerYUV_RGB::SetCPUFeatures(unsigned features, bool avx2) {
  CAutoLock lock(m_mutex);
  m_sse2 = (features & kFeatureSSE2) && HaveYUVToRGB16SSE2();
  // AVX2 needs the SSE2 flag too, because Row reaches the AVX2 rows only inside its SSE2 branch
  // and leaves their remainder to the SSE2 rows.
  m_avx2 = m_sse2 && avx2 && HaveYUVToRGB16AVX2();
}

IVelmoraObject* CFResizerYUV_RGB::QueryInterfaceID(unsigned int id) {
  // Only the 16-bit resizer takes part in buffer negotiation.
  if (id == GID_IVelmoraBufferCapsRequirements && m_rgb32) return nullptr;
  return CFResizerYUVBase::QueryInterfaceID(id);
}

void CFResizerYUV_RGB::ClearDest() {
  m_destType.Release();
  // ConvertFrame compares only the crop with the prepared one, so a changed destination size or
  // rotation has to invalidate the row table here.
  m_prepared = false;
}

int CFResizerYUV_RGB::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_prepared = false;
  VVelmoraVideoType video = type && m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* v = video ? video->GetVideoType() : nullptr;
  SBitmapInfoHeader bih{};
  VVelmoraDShowType offered;
  if (v && PlanarRecordFits(*v) && m_ops && m_records) {
    // 13 bits name the 5-6-5 layout (the header then says 16).
    m_ops->ConvertResolutionToRGBVideo(&bih, 0, m_rgb32 ? 32 : 13, SSize{v->width, Abs(v->height)}, v->rotation);
    offered = m_records->CreateDShowVideoType(int(bih.biSizeImage), &bih, v->aspectX, v->aspectY);
  }
  if (!offered) {
    m_sourceType.Release();
    m_offered.Release();
    ClearDest();
    return kRefused;
  }
  // Source and offered type are stored first because SetDestMediaType works against the source and
  // then installs the offered type. It locks the same mutex again, which therefore has to be
  // re-entrant.
  m_sourceType = video;
  m_source = *v;
  m_crop = SRect{0, 0, v->width, Abs(v->height)};
  m_cropSet = false;
  m_offered = VVelmoraMediaType(offered.get());
  if (SetDestMediaType(m_offered) < 0) {
    m_sourceType.Release();
    m_offered.Release();
    return kRefused;
  }
  return kMediaOK;
}

int CFResizerYUV_RGB::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  ClearDest();
  if (!m_sourceType) return kNoType;
  if (!type) return kMediaOK;
  VVelmoraDShowType record = m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  if (!t || !m_ops) return kWrongFormat;
  ERGBOut layout;
  if (m_rgb32 && t->subtype == SGUID_MEDIASUBTYPE_RGB32) layout = ERGBOut::kRGB32;
  else if (!m_rgb32 && t->subtype == SGUID_MEDIASUBTYPE_RGB565) layout = ERGBOut::kRGB565;
  else if (!m_rgb32 && t->subtype == SGUID_MEDIASUBTYPE_RGB555) layout = ERGBOut::kRGB555;
  else return kWrongFormat;
  SVelmoraBIH d;
  const int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &d);
  if (r < 0) return r;
  const int bytes = m_rgb32 ? 4 : 2;
  if (d.width <= 0 || d.height == 0 || d.width > kMaxSide || Abs(d.height) > kMaxSide ||
      int64_t(d.pitch) < int64_t(bytes) * d.width)
    return kWrongFormat;
  // A source at rotation 1 and a destination at 0 differ by -1, which Turns makes 3, so m_mode
  // becomes 1; a difference of 1 makes it -1.
  const int turn = Turns(d.rotation - m_source.rotation);
  if (turn == 2) return kWrongFormat;
  m_mode = turn == 0 ? 0 : (turn == 3 ? 1 : -1);
  // A source rectangle of the whole frame (its height signed like the frame's) is no crop.
  if (DestAsksForCrop(d)) {
    // The destination's crop, turned with its frame into the source's orientation.
    const int back = Turns(d.rotation - m_source.rotation);
    // Frame and rectangle are turned by the same amount about the same point, so they keep their
    // relation when projected onto the source frame. A turn can exchange opposite edges; the swaps
    // below put them back in order, since Prepare needs a positive width and height.
    const SRect frame = SRect{0, 0, d.width, Abs(d.height)}.Rotate(back, SPoint{0, 0});
    const SRect turned = d.source.Rotate(back, SPoint{0, 0});
    SRect crop = frame.ProjectRect(turned, SRect{0, 0, m_source.width, Abs(m_source.height)});
    if (crop.left > crop.right) std::swap(crop.left, crop.right);
    if (crop.top > crop.bottom) std::swap(crop.top, crop.bottom);
    m_crop = crop;
    m_cropSet = true;
  } else {
    m_cropSet = false;
  }
  m_layout = layout;
  m_dest = d;
  m_destType = type;
  return kMediaOK;
}

VVelmoraMediaType CFResizerYUV_RGB::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType;
}

VSmartTArray<VVelmoraMediaType> CFResizerYUV_RGB::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return OfferedTypeList(m_offered);
}

int CFResizerYUV_RGB::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return PackedDestBytes(m_destType, m_dest);
}

int CFResizerYUV_RGB::SetSourceRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  m_prepared = false;
  if (!rect || rect->right - rect->left <= 2 || rect->bottom - rect->top <= 2) {
    // A refusal still changes state: the earlier crop is dropped and the next frame uses the whole
    // source.
    m_cropSet = false;
    return kRefused;
  }
  m_crop = *rect;
  m_cropSet = true;
  return kMediaOK;
}

int CFResizerYUV_RGB::SetDestRect(SRect*) { return kMediaOK; }

int CFResizerYUV_RGB::AcceptBufferCaps(const SVelmoraBufferCaps* caps) {
  // A null record is accepted in every mode. The flag counts only while the output is turned, so
  // the answer can change with the destination type.
  return m_mode != 0 && caps && (caps->flags[2] & 0x08) ? kRefused : kMediaOK;
}

SRect CFResizerYUV_RGB::Crop() const {
  const SRect frame{0, 0, m_source.width, Abs(m_source.height)};
  return m_cropSet ? m_crop * frame : frame;
}

void CFResizerYUV_RGB::Prepare(const SRect& crop) {
  const int W = m_dest.width, H = Abs(m_dest.height);
  // n counts the source rows to fetch and length the pixels made from each; a quarter turn
  // exchanges the two, as source rows become destination columns.
  const int n = m_mode == 0 ? H : W, length = m_mode == 0 ? W : H;
  const int cropH = crop.bottom - crop.top;
  m_rows.resize(size_t(n));
  // The centre is worked out in half rows and then halved: 4 rows to 2 give 1 and 3, and 2 rows to
  // 4 give 0, 0, 1, 1. The result stays below cropH.
  for (int i = 0; i < n; ++i) m_rows[size_t(i)] = int((int64_t(2 * i + 1) * cropH / n) / 2);
  m_step = int(int64_t(crop.right - crop.left) * 65536 / length);
  m_preparedCrop = crop;
  m_prepared = true;
}

void CFResizerYUV_RGB::Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int64_t outStep,
                           int count) const {
  // The vector rows write adjacent pixels, which outStep == 2 ensures, and read one luma sample
  // per pixel, which a step of 65536 ensures.
  if (m_sse2 && m_layout != ERGBOut::kRGB32 && m_step == 65536 && outStep == 2) {
    // Unscaled: thirty-two or sixteen pixels at a time, the plain line for what is left
    // (an even count done, so the chroma of the rest starts at half of it).
    auto advance = [&](int done) {
      y += done;
      cb += done / 2;
      cr += done / 2;
      out += 2 * done;
      count -= done;
    };
    // With 50 pixels AVX2 writes 32, SSE2 then writes 16 of the remaining 18, and LineOf the last
    // 2. Each call returns what it wrote, so a 0 leaves the pointers where they were.
    if (m_avx2) advance(YUVToRGB16RowAVX2(y, cb, cr, out, count, m_layout == ERGBOut::kRGB555));
    advance(YUVToRGB16RowSSE2(y, cb, cr, out, count, m_layout == ERGBOut::kRGB555));
  }
  switch (m_layout) {
    case ERGBOut::kRGB32: LineOf<ERGBOut::kRGB32>(y, cb, cr, out, outStep, count, m_step); break;
    case ERGBOut::kRGB555: LineOf<ERGBOut::kRGB555>(y, cb, cr, out, outStep, count, m_step); break;
    default: LineOf<ERGBOut::kRGB565>(y, cb, cr, out, outStep, count, m_step); break;
  }
}

int CFResizerYUV_RGB::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType || !source || !destination) return kNoType;
  const SRect crop = Crop();
  if (crop.right - crop.left <= 0 || crop.bottom - crop.top <= 0) return kRefused;
  if (!m_prepared || !(crop == m_preparedCrop)) Prepare(crop);
  const int W = m_dest.width, H = Abs(m_dest.height), bytes = m_rgb32 ? 4 : 2;
  int pitch = m_dest.pitch, height = m_mode == 1 ? H : -m_dest.height;
  auto* d = static_cast<uint8_t*>(BaseCorrectScanDirection(destination, pitch, height));
  const auto* s = static_cast<const uint8_t*>(source);
  const uint8_t* y = s + int64_t(crop.top) * m_source.pitchY + crop.left;
  const uint8_t* cb = s + m_source.offsetU + int64_t(crop.top / 2) * m_source.pitchUV + crop.left / 2;
  // Both chroma planes share pitchUV, so one fixed distance leads from a Cb sample to its Cr
  // sample. A crop at left 10, top 6 starts at chroma column 5, row 3.
  const uint8_t* cr = cb + (m_source.offsetV - m_source.offsetU);
  auto row = [&](int r, uint8_t* out, int64_t step, int count) {
    const int64_t c = int64_t(r / 2) * m_source.pitchUV;
    Row(y + int64_t(r) * m_source.pitchY, cb + c, cr + c, out, step, count);
  };
  if (m_mode == 0) {
    for (int c = 0; c < H; ++c) {
      uint8_t* out = d + int64_t(c) * pitch;
      // A source row feeding several rows is converted once and copied.
      if (c > 0 && m_rows[size_t(c)] == m_rows[size_t(c - 1)])
        std::memcpy(out, out - pitch, size_t(W) * bytes);
      else
        row(m_rows[size_t(c)], out, bytes, W);
    }
    return kMediaOK;
  }
  // Each source row fills one destination column, so the step is the pitch and the count is H.
  // Mode 1 fills column x from table entry x; the other turn reads the table backwards, which puts
  // its first entry in the last column.
  for (int x = 0; x < W; ++x) row(m_rows[size_t(m_mode == 1 ? x : W - 1 - x)], d + int64_t(x) * bytes, pitch, H);
  return kMediaOK;
}
