/*
 * Moves frames between packed 4:2:2 and planar 4:2:0 by copying bytes: two plain loops do the
 * copying, and two converter classes check the types and pick the rows. The source type comes
 * first, since accepting it stores the geometry and also tries to install a default destination,
 * which a later call may replace. ConvertFrame works from that stored state and answers kNoType
 * while either side is missing. A refused source type drops the destination too, so no frame runs
 * with pitches of an earlier type. SetMediaType calls other locking methods while it holds
 * m_mutex, so the mutex has to be re-entrant.
 */
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"

#include <cstdlib>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Media/Conversion/PlanarLayout.h"

using namespace velmora;

namespace {
constexpr int kRefused = -1;
constexpr int kWrongFormat = -8;
constexpr int kNoType = -11;
constexpr int kNullBuffer = -13;
constexpr int kNotVideo = -24;
constexpr unsigned kFeatureSSE2 = 0x08;
constexpr uint32_t kYUY2 = uint32_t('Y') | uint32_t('U') << 8 | uint32_t('Y') << 16 | uint32_t('2') << 24;

// An order without its own case is matched against the YUY2 subtype, so a new enumerator needs a
// case here as well as byte positions in both row routines.
const SGUID& SubtypeOf(EPackedOrder order) {
  switch (order) {
    case EPackedOrder::kYVYU: return SGUID_MEDIASUBTYPE_YVYU;
    case EPackedOrder::kUYVY: return SGUID_MEDIASUBTYPE_UYVY;
    default: return SGUID_MEDIASUBTYPE_YUY2;
  }
}
}  // namespace

// Works pair by pair: four source bytes give two luma samples and one sample each of U and V. Row
// offsets are formed in 64 bits, so that a large pitch times a row number cannot overflow int.
void PackedToPlanar(EPackedOrder order, const uint8_t* source, int sourcePitch, uint8_t* y, uint8_t* u, uint8_t* v,
                    int pitchY, int pitchUV, int width, int height) {
  // Byte positions of Y0, U, Y1, V in a pair.
  int y0 = 0, cu = 1, y1 = 2, cv = 3;
  if (order == EPackedOrder::kYVYU) cu = 3, cv = 1;
  // For pair 3 of a "UYVY" row the bytes 12 to 15 are U, Y0, V, Y1: luma goes to columns 6 and 7
  // and chroma to column 3.
  if (order == EPackedOrder::kUYVY) y0 = 1, cu = 0, y1 = 3, cv = 2;
  const int pairs = width / 2;
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = source + int64_t(i) * sourcePitch;
    uint8_t* ly = y + int64_t(i) * pitchY;
    for (int p = 0; p < pairs; ++p) {
      ly[2 * p] = s[4 * p + y0];
      ly[2 * p + 1] = s[4 * p + y1];
    }
    // Odd rows have delivered their luma by now. Skipping them here means chroma row i / 2 is
    // written once: row 4 fills chroma row 2 and row 5 leaves it alone.
    if (i & 1) continue;
    uint8_t* lu = u + int64_t(i / 2) * pitchUV;
    uint8_t* lv = v + int64_t(i / 2) * pitchUV;
    for (int p = 0; p < pairs; ++p) {
      lu[p] = s[4 * p + cu];
      lv[p] = s[4 * p + cv];
    }
  }
}

void PlanarToYUY2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitchY, int pitchUV, uint8_t* out,
                  int outPitch, int width, int height) {
  const int pairs = width / 2;
  // Each pass writes output rows 2k and 2k + 1, both from chroma row k; for k = 3 these are rows 6
  // and 7. With an odd height the division leaves the last output row untouched.
  for (int k = 0; k < height / 2; ++k) {
    const uint8_t* lu = u + int64_t(k) * pitchUV;
    const uint8_t* lv = v + int64_t(k) * pitchUV;
    for (int r = 0; r < 2; ++r) {
      const uint8_t* ly = y + int64_t(2 * k + r) * pitchY;
      uint8_t* o = out + int64_t(2 * k + r) * outPitch;
      for (int p = 0; p < pairs; ++p) {
        o[4 * p] = ly[2 * p];
        o[4 * p + 1] = lu[p];
        o[4 * p + 2] = ly[2 * p + 1];
        o[4 * p + 3] = lv[p];
      }
    }
  }
}

// ---- Packed to planar ----

CVelmoraPackedToYV12::CVelmoraPackedToYV12(EPackedOrder order)
    : m_order(order), m_types(VelmoraCreate), m_records(VelmoraCreate), m_ops(VelmoraCreate) {
  IVelmoraServices* services = m_p;
  // Without a services object the feature word is 0, which selects the plain rows.
  SetCPUFeatures(services ? services->GetCPUInfo() : 0);
}

void CVelmoraPackedToYV12::SetCPUFeatures(unsigned features) {
  CAutoLock lock(m_mutex);
  // Both conditions are needed: the processor bit does not tell whether this build contains vector
  // rows.
  m_sse2 = (features & kFeatureSSE2) && HavePackedYUVSSE2();
}

CVelmoraPackedToYV12::~CVelmoraPackedToYV12() = default;

int CVelmoraPackedToYV12::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // The caller's type is turned into a record first, because the subtype and the bitmap header are
  // read from there.
  VVelmoraDShowType record = type && m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  if (!t) {
    m_destType.Release();
    m_known = false;
    // A null type is a normal way to disconnect, while a type without a usable record is an error.
    // The state is cleared in both cases.
    return type ? kNotVideo : kMediaOK;
  }
  if (t->subtype != SubtypeOf(m_order) || !m_ops) {
    m_destType.Release();
    m_known = false;
    return kWrongFormat;
  }
  SVelmoraBIH header;
  const int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &header);
  if (r < 0) {
    m_destType.Release();
    m_known = false;
    return r;
  }
  m_width = header.width;
  // The sign of the height is dropped: rows are read in memory order from the first one, whatever
  // direction the header states.
  m_height = std::abs(header.height);
  m_pitch = header.pitch;
  m_aspect = SSize{header.aspectX, header.aspectY};
  // Rows shorter than the pixels they claim make no usable source.
  m_known = m_width > 0 && m_height > 0 && int64_t(m_pitch) >= 2 * int64_t(m_width);
  // The old destination was checked against the former size, so it goes even if the new geometry
  // turns out to be unusable.
  m_destType.Release();
  if (!m_known) return kWrongFormat;
  VSmartTArray<VVelmoraMediaType> offered = GetDestSupportedMediaTypes();
  // The result is not passed on. If the first offered type is not accepted, the source stays set
  // and ConvertFrame answers kNoType until a destination is.
  if (offered && offered->Count() > 0) SetDestMediaType(offered->TGetIndexed(0));
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaType> CVelmoraPackedToYV12::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  // An unknown source gives an empty list, not an error.
  if (!types || !m_known || !m_ops || !m_types) return types;
  SVelmoraYUVVideo d;
  m_ops->ConvertResolutionToYUVVideo(&d, SSize{m_width, m_height}, m_aspect, 0, false);
  VVelmoraVideoType video = m_types->VideoType(&d);
  if (video) types->Add(video.Object());
  return types;
}

int CVelmoraPackedToYV12::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Released before any check, so a refused type leaves the converter without a destination
  // instead of with the previous one.
  m_destType.Release();
  if (!type || !m_types) return kRefused;
  VVelmoraVideoType video = m_types->QueryVideoType(type);
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  // There is no scaling, so the size must equal the source cut to even numbers: a 721 × 481 source
  // accepts only 720 × 480. The height may carry either sign.
  if (!d || !m_known || !PlanarRecordFits(*d) || d->width != (m_width & ~1) ||
      std::abs(d->height) != (m_height & ~1))
    return kRefused;
  // The record is copied so that ConvertFrame has offsets and pitches at hand. The copy counts
  // only while m_destType is set.
  m_dest = *d;
  m_destType = video;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraPackedToYV12::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType ? VVelmoraMediaType(m_destType.get()) : VVelmoraMediaType();
}

int CVelmoraPackedToYV12::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return m_destType ? m_dest.bufferSize : 0;
}

int CVelmoraPackedToYV12::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_known || !m_destType) return kNoType;
  if (!source || !destination) return kNullBuffer;
  auto* out = static_cast<uint8_t*>(destination);
  (m_sse2 ? PackedToPlanarSSE2 : PackedToPlanar)(m_order, static_cast<const uint8_t*>(source), m_pitch, out,
                                                 out + m_dest.offsetU, out + m_dest.offsetV, m_dest.pitchY,
                                                 m_dest.pitchUV, m_dest.width, std::abs(m_dest.height));
  return kMediaOK;
}

// ---- Planar to "YUY2" ----

CVelmoraVideoConverterYUV_YUY2::CVelmoraVideoConverterYUV_YUY2()
    : m_types(VelmoraCreate), m_records(VelmoraCreate), m_ops(VelmoraCreate) {
  IVelmoraServices* services = m_p;
  SetCPUFeatures(services ? services->GetCPUInfo() : 0);
}

void CVelmoraVideoConverterYUV_YUY2::SetCPUFeatures(unsigned features) {
  CAutoLock lock(m_mutex);
  m_sse2 = (features & kFeatureSSE2) && HavePackedYUVSSE2();
}

CVelmoraVideoConverterYUV_YUY2::~CVelmoraVideoConverterYUV_YUY2() = default;

// Only the type references are dropped. m_source and m_header keep old values, which mean nothing
// until the matching references are set again.
void CVelmoraVideoConverterYUV_YUY2::Clear() {
  m_sourceType.Release();
  m_default.Release();
  m_destType.Release();
}

int CVelmoraVideoConverterYUV_YUY2::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraVideoType video = type && m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* v = video ? video->GetVideoType() : nullptr;
  if (!v) {
    Clear();
    return type ? kNotVideo : kMediaOK;
  }
  if (!PlanarRecordFits(*v) || !m_ops || !m_records) {
    Clear();
    return kWrongFormat;
  }
  const SSize size{v->width, std::abs(v->height)};
  SBitmapInfoHeader bih{};
  // The header is filled in a local and stored only after all steps succeed, so the members never
  // mix two source types.
  SVelmoraBIH header;
  m_ops->ConvertResolutionToRGBVideo(&bih, kYUY2, 16, size, v->rotation);
  m_ops->ConvertResolutionToRGBVideoEx(&header, kYUY2, 16, size, 0, SSize{v->aspectX, v->aspectY}, v->rotation,
                                       size.height);
  VVelmoraDShowType made = m_records->CreateDShowVideoType(int(bih.biSizeImage), &bih, v->aspectX, v->aspectY);
  if (!made) {
    Clear();
    return kMediaFailed;
  }
  m_sourceType = video;
  m_source = *v;
  m_header = header;
  m_default = VVelmoraMediaType(made.get());
  // The default "YUY2" type is active at once, so frames can be converted without a call to
  // SetDestMediaType. m_default stays as the offered type when another destination is chosen.
  m_destType = m_default;
  return kMediaOK;
}

int CVelmoraVideoConverterYUV_YUY2::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType) return kNoType;
  m_destType.Release();
  // Null leaves no destination, not the default one: ConvertFrame then answers kNoType until a
  // type is set.
  if (!type) return kMediaOK;
  auto record = VVelmoraDShowType::Query(VelmoraToObject(type));
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  SVelmoraBIH header;
  // The tests are chained so that the header is read only after a successful extraction. The width
  // must match exactly, and a row must hold two bytes for each pixel.
  if (!t || t->subtype != SGUID_MEDIASUBTYPE_YUY2 || !m_ops ||
      m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &header) < 0 || header.width != m_source.width ||
      std::abs(header.height) != std::abs(m_source.height) || int64_t(header.pitch) < 2 * int64_t(header.width))
    return kRefused;
  // The buffer the caller sizes from the type must hold every row at this pitch.
  if (m_ops->GetBufferSize(type) < int64_t(header.pitch) * (std::abs(header.height) - 1) + 2 * int64_t(header.width))
    return kRefused;
  // Reached only with a large enough buffer. For 720 × 480 at pitch 1472 the least is 1472 * 479 +
  // 1440 = 706528 bytes, as the last row needs no padding.
  m_header = header;
  m_destType = type;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraVideoConverterYUV_YUY2::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType;
}

VSmartTArray<VVelmoraMediaType> CVelmoraVideoConverterYUV_YUY2::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return OfferedTypeList(m_default);
}

int CVelmoraVideoConverterYUV_YUY2::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return m_destType && m_ops ? m_ops->GetBufferSize(m_destType) : 0;
}

int CVelmoraVideoConverterYUV_YUY2::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType) return kNoType;
  if (!source || !destination) return kNullBuffer;
  const auto* s = static_cast<const uint8_t*>(source);
  (m_sse2 ? PlanarToYUY2SSE2 : PlanarToYUY2)(s, s + m_source.offsetU, s + m_source.offsetV, m_source.pitchY,
                                             m_source.pitchUV, static_cast<uint8_t*>(destination), m_header.pitch,
                                             m_source.width, std::abs(m_source.height));
  return kMediaOK;
}
