/*
 * Converts planar 4:2:0 frames to RGB32, two picture rows and one chroma row at a time.
 * SetMediaType has to come first: it copies the source layout and builds a default destination,
 * which SetDestMediaType may then replace. ConvertFrame gathers both layouts and the buffers in an
 * SJob and has HyperThread run as parts 0 and 1, each choosing a row routine from the feature word
 * and the width. The layouts m_source and m_dest count only while m_sourceType and m_destType are
 * set.
 */
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Media/Conversion/PlanarLayout.h"

using namespace velmora;

namespace {
constexpr int kWrongFormat = -8;
constexpr int kNoType = -11;
constexpr int kNullBuffer = -13;
constexpr int kNotVideo = -24;
constexpr unsigned kFeatureMMX = 0x01;
constexpr unsigned kFeatureSSE2 = 0x08;

// Clamps each channel to 0..255 before shifting it, so an overshoot cannot spill into the
// neighbouring byte. The top byte stays 0.
inline uint32_t Pack(int r, int g, int b) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return c(b) | c(g) << 8 | c(r) << 16;
}
inline int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
}  // namespace

void YUVToRGB32Plain(const SYUVRowPair& rows, int first, int end) {
  for (int j = end - 1; j >= first; --j) {
    const int u = rows.u[j] - 128, v = rows.v[j] - 128;
    // Division rounds toward zero, unlike the shifts in the other two routines: for u = -1 the
    // blue term is -28370 / 16384 = -1, where a shift would give -2.
    const int rt = 22487 * v / 16384, gt = (-11436 * v - 5498 * u) / 16384, bt = 28370 * u / 16384;
    for (int k = 0; k < 2; ++k) {
      const int a = rows.y0[2 * j + k] - 16, b = rows.y1[2 * j + k] - 16;
      rows.out0[2 * j + k] = Pack(a + rt, a + gt, a + bt);
      rows.out1[2 * j + k] = Pack(b + rt, b + gt, b + bt);
    }
  }
}

void YUVToRGB32MMX(const SYUVRowPair& rows, int first, int end) {
  for (int j = end - 1; j >= first; --j) {
    const int u = rows.u[j] - 128, v = rows.v[j] - 128;
    // The terms carry 7 fraction bits and can pass 16 bits: u = 127 gives 2098675 >> 6 = 32791,
    // held at 32767.
    const int bt = Sat16((16525 * u) >> 6), gt = Sat16((-3209 * u - 6660 * v) >> 6), rt = Sat16((13075 * v) >> 6);
    auto pixel = [&](int y) {
      // Luma below 16 counts as black. Y = 235 gives 219 * 19077 >> 7 = 32639, and the final shift
      // by 7 makes that 254 when both chroma terms are 0.
      const int l = Sat16((std::max(y - 16, 0) * 19077) >> 7);
      return Pack(Sat16(l + rt) >> 7, Sat16(l + gt) >> 7, Sat16(l + bt) >> 7);
    };
    for (int k = 0; k < 2; ++k) {
      rows.out0[2 * j + k] = pixel(rows.y0[2 * j + k]);
      rows.out1[2 * j + k] = pixel(rows.y1[2 * j + k]);
    }
  }
}

void YUVToRGB32Blocks(const SYUVRowPair& rows, int count) {
  // The 6-bit arithmetic of the SSE2 routine, one lane at a time (every value fits 16 bits).
  for (int j = 0; j < 8 * count; ++j) {
    const int u = rows.u[j] - 128, v = rows.v[j] - 128;
    // The black level, 16 * 75 / 64 or about 19, is taken off here once per chroma sample instead
    // of once per pixel. With neutral chroma, Y = 16 gives 18 - 19 = -1, which Pack clamps to 0.
    const int bt = ((129 * u) >> 6) - 19, gt = ((-25 * u - 52 * v) >> 6) - 19, rt = ((102 * v) >> 6) - 19;
    for (int k = 0; k < 2; ++k) {
      const int a = (75 * rows.y0[2 * j + k]) >> 6, b = (75 * rows.y1[2 * j + k]) >> 6;
      rows.out0[2 * j + k] = Pack(a + rt, a + gt, a + bt);
      rows.out1[2 * j + k] = Pack(b + rt, b + gt, b + bt);
    }
  }
}

// The state of one conversion, read by both parts. It is a local of ConvertFrame, so both parts
// must be done with it before that method returns.
struct CVelmoraVideoConverterYUV_RGB32::SJob {
  SVelmoraYUVVideo source;
  uint8_t* destination;
  const uint8_t* sourceData;
  // These describe the destination; the sign of height gives its storage order. The source pitches
  // are in source.
  int width, height, pitch;
};

CVelmoraVideoConverterYUV_RGB32::CVelmoraVideoConverterYUV_RGB32()
    : m_types(VelmoraCreate), m_records(VelmoraCreate), m_ops(VelmoraCreate) {
  IVelmoraServices* services = m_p;
  // Without services the word is 0, which selects the plain arithmetic.
  m_features = services ? services->GetCPUInfo() : 0;
  m_threads.Create();
}

CVelmoraVideoConverterYUV_RGB32::~CVelmoraVideoConverterYUV_RGB32() = default;

void CVelmoraVideoConverterYUV_RGB32::Clear() {
  m_sourceType.Release();
  m_destType.Release();
  m_offered.Release();
}

int CVelmoraVideoConverterYUV_RGB32::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraVideoType video = type && m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* v = video ? video->GetVideoType() : nullptr;
  if (!v) {
    Clear();
    // A null type is a plain reset and succeeds; either way the old types are gone.
    return type ? kNotVideo : kMediaOK;
  }
  if (!PlanarRecordFits(*v) || !m_ops || !m_records) {
    Clear();
    return kWrongFormat;
  }
  SBitmapInfoHeader bih{};
  m_ops->ConvertResolutionToRGBVideo(&bih, 0, 32, SSize{v->width, v->height}, v->rotation);
  VVelmoraDShowType offered = m_records->CreateDShowVideoType(int(bih.biSizeImage), &bih, v->aspectX, v->aspectY);
  SVelmoraBIH layout;
  if (!offered || !offered->GetDShowType() ||
      m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, offered->GetDShowType(), &layout) < 0) {
    Clear();
    return kMediaFailed;
  }
  // Members change only from here on, once every step has succeeded; each failure above clears the
  // types instead. A destination chosen earlier is replaced by the new default.
  m_sourceType = video;
  m_source = *v;
  m_offered = VVelmoraMediaType(offered.get());
  m_destType = m_offered;
  m_dest = layout;
  return kMediaOK;
}

int CVelmoraVideoConverterYUV_RGB32::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Released before any check, so after a refused or null type there is no destination and
  // ConvertFrame returns -11 until one is set.
  m_destType.Release();
  if (!m_sourceType) return kNoType;
  if (!type) return kMediaOK;
  VVelmoraDShowType record = m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  if (!t) return kNotVideo;
  if (t->subtype != SGUID_MEDIASUBTYPE_RGB32) return kWrongFormat;
  SVelmoraBIH layout;
  // m_ops needs no test here: SetMediaType keeps a source type only when m_ops exists.
  const int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &layout);
  if (r < 0) return r;
  // Heights are compared without sign because the sign only tells bottom-up from top-down. The
  // pitch may include padding but must hold a full row, for example 400 bytes at width 100.
  if (layout.bitCount != 32 || layout.compression != 0 || layout.width != m_source.width ||
      std::abs(layout.height) != std::abs(m_source.height) || layout.rotation != m_source.rotation ||
      int64_t(layout.pitch) < 4 * int64_t(layout.width))
    return kWrongFormat;
  m_dest = layout;
  m_destType = type;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraVideoConverterYUV_RGB32::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType;
}

VSmartTArray<VVelmoraMediaType> CVelmoraVideoConverterYUV_RGB32::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  // Built from m_offered, so the list stays the same when SetDestMediaType picks or refuses
  // another type.
  return OfferedTypeList(m_offered);
}

int CVelmoraVideoConverterYUV_RGB32::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return PackedDestBytes(m_destType, m_dest);
}

int CVelmoraVideoConverterYUV_RGB32::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType) return kNoType;
  if (!source || !destination) return kNullBuffer;
  SJob job{m_source, static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), m_dest.width,
           m_dest.height, m_dest.pitch};
  // Without the threading service both halves run here in turn, with the same result.
  if (!m_threads) {
    HyperThread(0, &job);
    HyperThread(1, &job);
    return kMediaOK;
  }
  m_threads->Run(2, this, &job, nullptr, -1, false);
  return kMediaOK;
}

// Takes no lock, since ConvertFrame already holds the mutex while the parts run.
void CVelmoraVideoConverterYUV_RGB32::HyperThread(int part, void* data) {
  const SJob& job = *static_cast<const SJob*>(data);
  const int W = job.width, H = std::abs(job.source.height);
  // Both parts use H / 4 as their common border, so no chroma row is skipped or done twice: H = 6
  // gives row 0 to part 0 and rows 1 and 2 to part 1.
  const int first = part == 0 ? 0 : H / 4, end = part == 0 ? H / 4 : H / 2;
  // Picture row 0 first, whatever the storage order.
  int pitch = job.pitch, height = -job.height;
  auto* top = static_cast<uint8_t*>(BaseCorrectScanDirection(job.destination, pitch, height));
  const bool sse2 = (m_features & kFeatureSSE2) && W >= 16;
  const bool mmx = !sse2 && (m_features & kFeatureMMX) && W > 1;
  const SVelmoraYUVVideo& s = job.source;
  for (int i = first; i < end; ++i) {
    SYUVRowPair rows{reinterpret_cast<uint32_t*>(top + int64_t(2 * i) * pitch),
                     reinterpret_cast<uint32_t*>(top + int64_t(2 * i + 1) * pitch),
                     job.sourceData + int64_t(2 * i) * s.pitchY,
                     job.sourceData + int64_t(2 * i + 1) * s.pitchY,
                     job.sourceData + s.offsetU + int64_t(i) * s.pitchUV,
                     job.sourceData + s.offsetV + int64_t(i) * s.pitchUV};
    if (sse2) {
      YUVToRGB32BlocksSSE2(rows, W / 16);
      // Continues at the first chroma sample after the blocks: width 100 makes 6 blocks, or 96
      // pixels, leaving samples 48 and 49 for the last 4 pixels.
      YUVToRGB32Plain(rows, 8 * (W / 16), W / 2);
    } else if (mmx) {
      YUVToRGB32MMX(rows, 0, W / 2);
    } else {
      YUVToRGB32Plain(rows, 0, W / 2);
    }
  }
}
