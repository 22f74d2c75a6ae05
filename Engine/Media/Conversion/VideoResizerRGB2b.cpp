/*
 * Scales and crops frames of two-byte pixels by copying whole words, with the destination held to
 * the source's own format. SetMediaType picks a row of the format table, records the source header
 * and at once adopts the offered type as destination, so a conversion can follow without another
 * call. A destination type accepted later replaces a crop set before it. ConvertFrame turns the
 * crop and sizes into 16.16 steps and calls ResizeRGB2bLine once per destination line.
 */
#include "Engine/Media/Conversion/VideoResizerRGB2b.h"

#include <cstdlib>
#include <cstring>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Common/VelmoraPixels.h"

using namespace velmora;

namespace {
constexpr int kRefused = -1;
constexpr int kWrongFormat = -8;
constexpr int kNoType = -11;
constexpr int kMaxSide = 16384;

// The first character lands in the lowest byte, so "R444" becomes 0x34343452.
constexpr uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The accepted formats, in lookup order: subtype, layout compression and bit count, and
// the compression and bit count the offered header is built with.
struct SFormat {
  const SGUID* subtype;
  uint32_t compression;
  int bits;
  uint32_t headerCompression;
  int headerBits;
};
// The search in SetMediaType is bounded by a literal 4, so a row added here needs that bound
// raised as well.
const SFormat kFormats[] = {
    {&SGUID_MEDIASUBTYPE_RGB565, 0, 16, 0, 13},
    {&SGUID_MEDIASUBTYPE_RGB555, 0, 16, 0, 16},
    {&SGUID_MEDIASUBTYPE_R444, FourCC("R444"), 12, FourCC("R444"), 12},
    {&SGUID_MEDIASUBTYPE_RD4K, FourCC("RD4K"), 12, FourCC("RD4K"), 12},
};

int Abs(int v) { return v < 0 ? -v : v; }

// The height may be negative, since its sign carries the scan direction, but the pitch must be
// positive and hold two bytes per pixel even for the 12-bit formats: a width of 641 needs at least
// 1282.
bool Usable(const SVelmoraBIH& b) {
  return b.width > 0 && b.height != 0 && b.width <= kMaxSide && Abs(b.height) <= kMaxSide &&
         int64_t(b.pitch) >= 2 * int64_t(b.width);
}
}  // namespace

void ResizeRGB2bLine(const uint8_t* source, uint8_t* out, int n, int64_t step) {
  // Words copied bytewise: rows need not be 2-byte aligned.
  int64_t position = 0;
  // The upper bits of position pick the source word: a step of 32768 (4 words stretched to 8)
  // reads 0, 0, 1, 1, 2, 2, 3, 3. ConvertFrame rounds its step down, so the last index stays below
  // the source width.
  for (int k = 0; k < n; ++k, position += step) std::memcpy(out + 2 * k, source + 2 * (position >> 16), 2);
}

CVelmoraVideoResizerRGB2b_RGB2b::CVelmoraVideoResizerRGB2b_RGB2b() : m_records(VelmoraCreate), m_ops(VelmoraCreate) {}

CVelmoraVideoResizerRGB2b_RGB2b::~CVelmoraVideoResizerRGB2b_RGB2b() = default;

void CVelmoraVideoResizerRGB2b_RGB2b::Clear() {
  m_sourceType.Release();
  m_offered.Release();
  m_destType.Release();
  m_row = -1;
}

int CVelmoraVideoResizerRGB2b_RGB2b::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) {
    Clear();
    return kMediaOK;
  }
  VVelmoraDShowType record = m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  int row = -1;
  for (int i = 0; t && i < 4 && row < 0; ++i)
    if (t->subtype == *kFormats[i].subtype) row = i;
  SVelmoraBIH header;
  if (row < 0 || !m_ops || m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &header) < 0 ||
      header.compression != kFormats[row].compression || header.bitCount != kFormats[row].bits || !Usable(header)) {
    Clear();
    return kWrongFormat;
  }
  const SFormat& f = kFormats[row];
  SBitmapInfoHeader bih{};
  m_ops->ConvertResolutionToRGBVideo(&bih, f.headerCompression, f.headerBits, SSize{header.width, Abs(header.height)},
                                     header.rotation);
  VVelmoraDShowType offered = m_records->CreateDShowVideoType(int(bih.biSizeImage), &bih, header.aspectX, header.aspectY);
  if (!offered) {
    Clear();
    return kMediaFailed;
  }
  // Source, header and row must be in place before SetDestMediaType runs, because it compares the
  // offered type against them. That call locks m_mutex a second time on this thread, so the mutex
  // has to be re-entrant.
  m_sourceType = type;
  m_source = header;
  m_row = row;
  m_offered = VVelmoraMediaType(offered.get());
  m_cropSet = false;
  if (SetDestMediaType(m_offered) < 0) {
    Clear();
    return kWrongFormat;
  }
  return kMediaOK;
}

int CVelmoraVideoResizerRGB2b_RGB2b::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Released before any check, so a refused type leaves no destination and ConvertFrame returns
  // kNoType until one is accepted.
  m_destType.Release();
  if (!m_sourceType) return kNoType;
  if (!type) return kMediaOK;
  VVelmoraDShowType record = m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  if (!t) return kWrongFormat;
  SVelmoraBIH d;
  const int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &d);
  if (r < 0) return r;
  const SFormat& f = kFormats[m_row];
  // Words are copied as they are: the destination must name the source's own layout.
  if (t->subtype != *f.subtype || d.bitCount != f.bits || d.compression != f.compression ||
      d.rotation != m_source.rotation || !Usable(d))
    return kWrongFormat;
  // A source rectangle of the whole frame (its height signed like the frame's) is no crop.
  if (DestAsksForCrop(d)) {
    // d.source is measured in the destination's frame, so it is projected onto the source frame,
    // in whose pixels ConvertFrame reads m_crop.
    m_crop = SRect{0, 0, d.width, Abs(d.height)}.ProjectRect(d.source, SRect{0, 0, m_source.width, Abs(m_source.height)});
    m_cropSet = true;
  } else {
    m_cropSet = false;
  }
  m_dest = d;
  m_destType = type;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraVideoResizerRGB2b_RGB2b::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_destType;
}

VSmartTArray<VVelmoraMediaType> CVelmoraVideoResizerRGB2b_RGB2b::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return OfferedTypeList(m_offered);
}

int CVelmoraVideoResizerRGB2b_RGB2b::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  return PackedDestBytes(m_destType, m_dest);
}

int CVelmoraVideoResizerRGB2b_RGB2b::SetSourceRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  // A null or too small rectangle also brings back the whole frame, although the call returns
  // kRefused. Edges beyond the frame pass here and are cut in ConvertFrame.
  if (!rect || rect->right - rect->left <= 1 || rect->bottom - rect->top <= 1) {
    m_cropSet = false;
    return kRefused;
  }
  m_crop = *rect;
  m_cropSet = true;
  return kMediaOK;
}

int CVelmoraVideoResizerRGB2b_RGB2b::SetDestRect(SRect*) { return kMediaOK; }

int CVelmoraVideoResizerRGB2b_RGB2b::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  if (!m_sourceType || !m_destType || !source || !destination) return kNoType;
  const auto* start = static_cast<const uint8_t*>(source);
  int w = m_source.width, h = m_source.height;
  if (m_cropSet) {
    // The cut rectangle is stored back, so m_crop stays narrowed for later frames. If nothing of
    // it is left, the call succeeds with the destination untouched.
    m_crop = m_crop * SRect{0, 0, m_source.width, Abs(m_source.height)};
    w = m_crop.right - m_crop.left;
    h = m_crop.bottom - m_crop.top;
    if (w <= 0 || h <= 0) return kMediaOK;
    // Crop rows count from the first row in memory.
    start += int64_t(m_crop.top) * m_source.pitch + 2 * int64_t(m_crop.left);
  }
  const int W = m_dest.width;
  int H = m_dest.height;
  if (!w || !h || !W || !H) return kMediaOK;
  int sourcePitch = m_source.pitch, destPitch = m_dest.pitch;
  const auto* s = static_cast<const uint8_t*>(BaseCorrectScanDirection(start, sourcePitch, h));
  auto* d = static_cast<uint8_t*>(BaseCorrectScanDirection(destination, destPitch, H));
  const int64_t sx = int64_t(w) * 65536 / W, sy = int64_t(Abs(h)) * 65536 / Abs(H);
  int64_t e = 0;
  for (int i = 0; i < Abs(H); ++i) {
    ResizeRGB2bLine(s, d + int64_t(i) * destPitch, W, sx);
    // Only a change in the whole part of e moves s: 3 rows to 2 give sy = 98304, e goes 0, 98304,
    // 196608, and the lines read rows 0 and 1. The fraction stays in e, so it is not lost from
    // line to line.
    const int64_t next = e + sy;
    s += ((next >> 16) - (e >> 16)) * sourcePitch;
    e = next;
  }
  return kMediaOK;
}
