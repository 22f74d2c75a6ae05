/*
 * Converts 16, 24 and 32-bit RGB frames to planar 4:2:0, averaging the chroma of each 2×2 block.
 * SetMediaType validates the source and installs a default destination, and SetDestMediaType may
 * swap in one of the same or a smaller size, which crops and does not scale. ConvertFrame asks
 * Frame for the shared area, orients the source rows and sends row pairs through Convert, which
 * picks the vector or the template rows. Every kind but kRGB32Fast splits this work in two through
 * HyperThread when a thread object is available; kRGB32Fast runs in the calling thread and is the
 * one kind that converts regions.
 */
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"

#include <algorithm>
#include <new>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/ConverterDestination.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Media/Conversion/PlanarLayout.h"

using namespace velmora;

namespace {
constexpr int kNotVideo = -24;
constexpr int kWrongFormat = -8;
constexpr unsigned kFeatureSSE2 = 0x08;

// Signed channels, because the chroma sums below subtract and may go negative.
struct SRGB {
  int r, g, b;
};

// Reads blue, green, red and leaves a fourth byte alone, so it serves 24-bit pixels too without
// reading past the last one.
inline SRGB Pixel32(const uint8_t* p) { return {p[2], p[1], p[0]}; }
// Built from single bytes, so the source row needs no 16-bit alignment.
inline uint16_t Word16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Gives 16 for black and 235 for white: 220 * 255 + 128 = 56228, shifted to 219, plus 16. The
// result fits a byte without clamping.
inline uint8_t StudioY(const SRGB& c) { return uint8_t(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16); }
// Full range without the offset of 16: black is 0. Each term is truncated on its own, so white
// gives 31 + 15 + 127 + 15 + 63 = 251.
inline uint8_t FastY(const SRGB& c) { return uint8_t((c.b >> 3) + (c.g >> 4) + (c.g >> 1) + (c.r >> 4) + (c.r >> 2)); }

// One 2×2 block: pixels a, b of the upper row and c, d of the lower one.
template <ERGBSource K>
inline void Block(const uint8_t* upper, const uint8_t* lower, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  const uint32_t* table) {
  // The 16-bit kinds take luma and chroma ready-made from the table and average the four chroma
  // values, rounding down. They need a non-null table; the other kinds ignore it.
  if constexpr (K == ERGBSource::kRGB555 || K == ERGBSource::kRGB565) {
    const uint32_t a = table[Word16(upper)], b = table[Word16(upper + 2)];
    const uint32_t c = table[Word16(lower)], d = table[Word16(lower + 2)];
    y0[0] = uint8_t(a), y0[1] = uint8_t(b), y1[0] = uint8_t(c), y1[1] = uint8_t(d);
    *v = uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255)) >> 2);
    *u = uint8_t((((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255)) >> 2);
  } else {
    constexpr int step = K == ERGBSource::kRGB24 ? 3 : 4;
    const SRGB a = Pixel32(upper), b = Pixel32(upper + step), c = Pixel32(lower), d = Pixel32(lower + step);
    // Chroma is computed from the sums of four pixels, so the shifts below include two extra bits
    // for the division by four.
    const int sr = a.r + b.r + c.r + d.r, sg = a.g + b.g + c.g + d.g, sb = a.b + b.b + c.b + d.b;
    if constexpr (K == ERGBSource::kRGB32Fast) {
      y0[0] = FastY(a), y0[1] = FastY(b), y1[0] = FastY(c), y1[1] = FastY(d);
      *u = uint8_t((28 * sb - 18 * sg - 9 * sr + 32832) >> 8);
      *v = uint8_t((7 * sr - 6 * sg - sb + 8208) >> 6);
    } else {
      // The chroma results stay within 16 to 240, so no clamp is needed: pure blue gives (112 *
      // 1020 + 512) >> 10 = 112, plus 128 = 240.
      y0[0] = StudioY(a), y0[1] = StudioY(b), y1[0] = StudioY(c), y1[1] = StudioY(d);
      *u = uint8_t(((112 * sb - 74 * sg - 38 * sr + 512) >> 10) + 128);
      *v = uint8_t(((112 * sr - 94 * sg - 18 * sb + 512) >> 10) + 128);
    }
  }
}

// The range counts row pairs, not rows: pair i reads source rows 2i and 2i + 1 and writes chroma
// row i. Disjoint ranges therefore write disjoint rows. firstColumn also counts pairs and lets a
// caller start further right.
template <ERGBSource K>
void Rows(const SRGBToYV12Frame& f, int firstPair, int endPair, const uint32_t* table, int firstColumn) {
  constexpr int bytes = K == ERGBSource::kRGB24 ? 3 : (K == ERGBSource::kRGB555 || K == ERGBSource::kRGB565) ? 2 : 4;
  const int pairs = f.width / 2;
  for (int i = firstPair; i < endPair; ++i) {
    const uint8_t* upper = f.source + int64_t(2 * i) * f.sourcePitch;
    // The pitch may be negative for bottom-up sources, in which case the next picture row lies at
    // a lower address.
    const uint8_t* lower = upper + f.sourcePitch;
    uint8_t* y0 = f.y + int64_t(2 * i) * f.pitchY;
    uint8_t* y1 = y0 + f.pitchY;
    uint8_t* u = f.u + int64_t(i) * f.pitchUV;
    uint8_t* v = f.v + int64_t(i) * f.pitchUV;
    for (int j = firstColumn; j < pairs; ++j)
      Block<K>(upper + 2 * j * bytes, lower + 2 * j * bytes, y0 + 2 * j, y1 + 2 * j, u + j, v + j, table);
  }
}
}  // namespace

// Fills one entry for each possible 16-bit pixel, so the table must have room for 65536 values.
void BuildRGB16Table(bool rgb565, uint32_t* table) {
  for (uint32_t p = 0; p < 65536; ++p) {
    int r, g, b;
    if (rgb565) {
      // Channels are shifted up without filling the low bits, so full red is 248, not 255, and
      // full six-bit green is 252.
      r = int((p >> 11) & 31) << 3, g = int((p >> 5) & 63) << 2, b = int(p & 31) << 3;
    } else {
      r = int((p >> 10) & 31) << 3, g = int((p >> 5) & 31) << 3, b = int(p & 31) << 3;
    }
    const int y = std::clamp((77 * r + 150 * g + 29 * b) >> 8, 0, 255);
    const int cr = std::clamp((128 * r - 107 * g - 21 * b + 32768) >> 8, 0, 255);
    const int cb = std::clamp((-43 * r - 85 * g + 128 * b + 32768) >> 8, 0, 255);
    // Luma sits in the low byte, then Cr, then Cb, the layout that Block unpacks. Full red in 555,
    // pixel 0x7C00, gives Y 74, Cr 252 and Cb 86.
    table[p] = uint32_t(y) | uint32_t(cr) << 8 | uint32_t(cb) << 16;
  }
}

void ConvertRGBToYV12Rows(ERGBSource kind, const SRGBToYV12Frame& frame, int firstPair, int endPair,
                          const uint32_t* table, int firstColumnPair) {
  switch (kind) {
    case ERGBSource::kRGB555: Rows<ERGBSource::kRGB555>(frame, firstPair, endPair, table, firstColumnPair); break;
    case ERGBSource::kRGB565: Rows<ERGBSource::kRGB565>(frame, firstPair, endPair, table, firstColumnPair); break;
    case ERGBSource::kRGB24: Rows<ERGBSource::kRGB24>(frame, firstPair, endPair, table, firstColumnPair); break;
    case ERGBSource::kRGB32: Rows<ERGBSource::kRGB32>(frame, firstPair, endPair, table, firstColumnPair); break;
    case ERGBSource::kRGB32Fast: Rows<ERGBSource::kRGB32Fast>(frame, firstPair, endPair, table, firstColumnPair); break;
  }
}

CVelmoraRGBToYV12::CVelmoraRGBToYV12(ERGBSource kind)
    : m_kind(kind), m_types(VelmoraCreate), m_records(VelmoraCreate), m_ops(VelmoraCreate) {
  IVelmoraServices* services = m_p;
  SetCPUFeatures(services ? services->GetCPUInfo() : 0);
}

void CVelmoraRGBToYV12::SetCPUFeatures(unsigned features) {
  CAutoLock lock(m_mutex);
  // Only the 32-bit layouts have a vector routine.
  m_sse2 = (features & kFeatureSSE2) && HaveRGBToYV12SSE2() &&
           (m_kind == ERGBSource::kRGB32 || m_kind == ERGBSource::kRGB32Fast);
}

// The plain branch passes m_table as it is, null for kinds that do not use it. For the 16-bit
// kinds the table must exist before this call.
void CVelmoraRGBToYV12::Convert(const SRGBToYV12Frame& f, int firstPair, int endPair) const {
  if (m_sse2)
    ConvertRGB32ToYV12RowsSSE2(m_kind, f, firstPair, endPair);
  else
    ConvertRGBToYV12Rows(m_kind, f, firstPair, endPair, m_table.get());
}

CVelmoraRGBToYV12::~CVelmoraRGBToYV12() = default;

IVelmoraObject* CVelmoraRGBToYV12::QueryInterfaceID(unsigned int id) {
  // Only the shift-and-add converter converts regions.
  if (id == GID_IVelmoraSimpleVideoConverterRegion && m_kind != ERGBSource::kRGB32Fast) return nullptr;
  return CVelmoraRGBToYV12Base::QueryInterfaceID(id);
}

// The default goes together with the source, so nothing is offered after a refused type.
void CVelmoraRGBToYV12::Clear() {
  m_source.Release();
  m_dest.Release();
  m_default.Release();
  m_header = SVelmoraBIH{};
}

int CVelmoraRGBToYV12::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraDShowType record = type && m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  if (!record) {
    Clear();
    return type ? kNotVideo : kMediaOK;
  }
  // Both arrays are indexed by the numeric value of m_kind, so their order has to follow
  // ERGBSource. The last two entries are equal because both 32-bit kinds take the same input and
  // differ in formula and row handling.
  static const SGUID* const kSubtypes[] = {&SGUID_MEDIASUBTYPE_RGB555, &SGUID_MEDIASUBTYPE_RGB565,
                                           &SGUID_MEDIASUBTYPE_RGB24, &SGUID_MEDIASUBTYPE_RGB32,
                                           &SGUID_MEDIASUBTYPE_RGB32};
  static const int kBits[] = {16, 16, 24, 32, 32};
  const int k = int(m_kind);
  const SAMMediaType* t = record->GetDShowType();
  if (!t || t->subtype != *kSubtypes[k] || !m_ops) {
    Clear();
    return kWrongFormat;
  }
  SVelmoraBIH header;
  const int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &header);
  if (r < 0) {
    Clear();
    return r;
  }
  // Only uncompressed headers of the expected depth pass. A negative height is allowed here and
  // marks top-down rows; zero is not.
  if (header.compression != 0 || header.bitCount != kBits[k] || header.width <= 0 || header.height == 0) {
    Clear();
    return kWrongFormat;
  }
  SVelmoraYUVVideo d;
  const int height = header.height < 0 ? -header.height : header.height;
  m_ops->ConvertResolutionToYUVVideo(&d, SSize{header.width, height}, SSize{header.aspectX, header.aspectY},
                                     header.rotation, false);
  VVelmoraVideoType video = m_types ? m_types->VideoType(&d) : VVelmoraVideoType();
  if (!video) {
    Clear();
    return kMediaFailed;
  }
  // Stored only after the destination type was made, so a failure on the way leaves the converter
  // cleared, not half updated.
  m_source = record;
  m_header = header;
  m_dest = video;
  m_default = VVelmoraMediaType(video.get());
  return kMediaOK;
}

int CVelmoraRGBToYV12::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // The previous destination is gone even if the new type is refused. Null ends here with success
  // and no destination.
  m_dest.Release();
  if (!m_source) return kMediaNotConnected;
  if (!type) return kMediaOK;
  VVelmoraVideoType video = m_types ? m_types->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  if (!d) return kNotVideo;
  // Heights are compared without sign. The destination may be smaller than the source but not
  // larger, and the rotation must agree because the row loops do not turn pixels.
  const int sourceHeight = m_header.height < 0 ? -m_header.height : m_header.height;
  const int height = d->height < 0 ? -d->height : d->height;
  // The planes must lie inside the destination frame the caller sizes from the type.
  if (!PlanarRecordFits(*d) || d->width > m_header.width || height > sourceHeight || d->rotation != m_header.rotation)
    return kNotVideo;
  m_dest = video;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraRGBToYV12::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_dest ? VVelmoraMediaType(m_dest.get()) : VVelmoraMediaType();
}

VSmartTArray<VVelmoraMediaType> CVelmoraRGBToYV12::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return OfferedTypeList(m_default);
}

int CVelmoraRGBToYV12::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  const SVelmoraYUVVideo* d = m_dest ? m_dest->GetVideoType() : nullptr;
  return d ? d->bufferSize : 0;
}

// Fills in planes, pitches and the shared size, but leaves the source at the first memory row with
// a positive direction not assured: callers still have to apply the scan order.
bool CVelmoraRGBToYV12::Frame(const void* source, void* destination, SRGBToYV12Frame* f) {
  const SVelmoraYUVVideo* d = m_dest ? m_dest->GetVideoType() : nullptr;
  if (!m_source || !d || !source || !destination) return false;
  const int sourceHeight = m_header.height < 0 ? -m_header.height : m_header.height;
  const int destHeight = d->height < 0 ? -d->height : d->height;
  // The smaller of both frames, in whole 2×2 blocks: nothing outside either is touched.
  f->width = std::min(d->width, m_header.width) & ~1;
  // A 481-row source with a 480-row destination gives 480, and a single shared row gives 0, for
  // which the function returns false.
  f->height = std::min(destHeight, sourceHeight) & ~1;
  const auto* s = static_cast<const uint8_t*>(source);
  f->sourcePitch = m_header.pitch;
  f->source = s;
  auto* out = static_cast<uint8_t*>(destination);
  f->y = out;
  f->u = out + d->offsetU;
  f->v = out + d->offsetV;
  f->pitchY = d->pitchY;
  f->pitchUV = d->pitchUV;
  return f->width > 0 && f->height > 0;
}

int CVelmoraRGBToYV12::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  SRGBToYV12Frame f;
  if (!m_source || !m_dest || !source || !destination) return kMediaFailed;
  // Missing types and null buffers have failed above. A shared area without a whole 2×2 block,
  // such as a destination one pixel wide, counts as success and writes nothing.
  if (!Frame(source, destination, &f)) return kMediaOK;
  const int sourceHeight = m_header.height < 0 ? -m_header.height : m_header.height;
  if (m_kind == ERGBSource::kRGB32Fast) {
    // Top picture row first whatever the storage order; an odd height drops the top row.
    int pitch = m_header.pitch, height = -m_header.height;
    f.source = static_cast<const uint8_t*>(BaseCorrectScanDirection(source, pitch, height));
    f.sourcePitch = pitch;
    if (sourceHeight & 1) f.source += pitch;
    Convert(f, 0, f.height / 2);
    return kMediaOK;
  }
  // A positive height means the last memory row is the top of the picture. With 480 rows the walk
  // starts at row 479 and steps back one pitch at a time.
  if (m_header.height > 0) {
    // Bottom-up: output row r from memory row (source height - 1 - r), so that a smaller
    // destination gets the top of the picture.
    f.source += int64_t(sourceHeight - 1) * m_header.pitch;
    f.sourcePitch = -m_header.pitch;
  }
  // Built on the first 16-bit frame and kept for later ones, since it depends only on the kind. It
  // must be complete before the work is split, because both parts read it.
  if ((m_kind == ERGBSource::kRGB555 || m_kind == ERGBSource::kRGB565) && !m_table) {
    m_table.reset(new (std::nothrow) uint32_t[65536]);
    if (!m_table) return kMediaFailed;
    BuildRGB16Table(m_kind == ERGBSource::kRGB565, m_table.get());
  }
  if (!m_threads) m_threads.Create();
  // Without a thread object the whole frame is converted in the calling thread.
  if (!m_threads) {
    Convert(f, 0, f.height / 2);
    return kMediaOK;
  }
  return m_threads->Run(2, this, &f, m_kind == ERGBSource::kRGB32 ? "CVelmoraVideoConverterRGB32_YUV" : nullptr, -1,
                        false);
}

// Takes no lock, since ConvertFrame holds m_mutex during the run and a worker waiting for it would
// block. The job points to a local of ConvertFrame and is valid only until that returns.
void CVelmoraRGBToYV12::HyperThread(int part, void* job) {
  const auto& f = *static_cast<const SRGBToYV12Frame*>(job);
  // Part 0 the upper half, part 1 the lower half, split on a chroma row.
  const int split = f.height / 4;
  if (part == 0)
    Convert(f, 0, split);
  else
    Convert(f, split, f.height / 2);
}

int CVelmoraRGBToYV12::IsRegionsSupported() { return m_kind == ERGBSource::kRGB32Fast ? 0 : -24; }

// Converts in the calling thread with the same rows as a whole frame, after moving the source and
// the three planes to the region's corner.
int CVelmoraRGBToYV12::ConvertFrameRegion(const void* source, void* destination, SRect region) {
  CAutoLock lock(m_mutex);
  if (m_kind != ERGBSource::kRGB32Fast) return -24;
  SRGBToYV12Frame f;
  if (!m_source || !m_dest || !source || !destination) return kMediaFailed;
  if (!Frame(source, destination, &f)) return kMediaOK;
  // The region within the frame both sides share, starting on whole chroma samples
  // horizontally; its odd width is rounded up when the frame has the column.
  const int left = std::clamp(region.left, 0, f.width), top = std::clamp(region.top, 0, f.height);
  // The lower bounds left and top turn a reversed or outside rectangle into an empty one, which
  // converts nothing and returns success.
  const int right = std::clamp(region.right, left, f.width), bottom = std::clamp(region.bottom, top, f.height);
  int width = right - left;
  // Columns 10 to 15 of a 720-wide frame are 5 wide and become 6. At the right edge there is no
  // column to add, and the odd one is cut off below.
  if ((width & 1) && left + width < f.width) ++width;
  int height = bottom - top;
  const int pitch = m_header.pitch;
  const auto* s = static_cast<const uint8_t*>(source);
  SRGBToYV12Frame r = f;
  // Four bytes per pixel is enough here, as only the 32-bit kRGB32Fast gets this far.
  r.source = s + BaseScanLine(pitch, top, -m_header.height) + 4 * int64_t(left);
  r.sourcePitch = m_header.height > 0 ? -pitch : pitch;
  if (height & 1) {
    // An odd height drops the region's first row, as a whole frame drops its top row.
    r.source += r.sourcePitch;
    --height;
  }
  r.width = width & ~1;
  r.height = height;
  // The planes start at the region's top even when a source row was skipped: a region of 5 rows
  // writes 4, beginning at its first output row.
  r.y = f.y + int64_t(top) * f.pitchY + left;
  r.u = f.u + int64_t(top / 2) * f.pitchUV + left / 2;
  r.v = f.v + int64_t(top / 2) * f.pitchUV + left / 2;
  Convert(r, 0, r.height / 2);
  return kMediaOK;
}
