// Records, picture layouts, audio descriptions and the format-block readers of the
// media operations toolbox.
#include "Engine/Media/Core/VelmoraMediaOps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using namespace velmora;

namespace {

// Callers pass a 32-bit height widened to 64 bits, so the negation cannot overflow: -2147483648
// gives 2147483648.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
// Exact for v of zero or more and a positive m: 10 with m 4 gives 13 / 4 * 4 = 12, and 12 stays
// 12.
int64_t RoundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

// Copied with memcpy because a field of a format block may lie at an address not aligned for a
// 32-bit read.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Reads 16 bytes without a size check; VelmoraReadVideoBlock tests the block length before it
// calls this.
SRect GetRect(const uint8_t* p) {
  SRect r;
  r.left = int32_t(Get32(p));
  r.top = int32_t(Get32(p + 4));
  r.right = int32_t(Get32(p + 8));
  r.bottom = int32_t(Get32(p + 12));
  return r;
}

// The two planar codes differ here only in chroma order: kYV12 stands for V before U, kIYUV for U
// before V. The converters below rely on this to carry the order through a single compression
// field.
constexpr uint32_t kYV12 = VelmoraFourCC("YV12");
constexpr uint32_t kIYUV = VelmoraFourCC("IYUV");

// Bytes per pixel of plain RGB: the bit count raised to a multiple of 8, divided by 8.
int64_t RGBBytesPerPixel(int bitCount) { return (int64_t(bitCount) + 7) / 8; }

// What counts is the storage, not the colour model: CalculatePitch and CalculateWidth take two
// bytes per pixel in one plane for a code in this list, so a code of another pixel size must not
// be added.
bool IsPackedYUV(uint32_t fourcc) {
  static constexpr uint32_t kCodes[] = {VelmoraFourCC("YUY2"), VelmoraFourCC("UYVY"), VelmoraFourCC("YVYU"),
                                        VelmoraFourCC("R444"), VelmoraFourCC("R555"), VelmoraFourCC("R565"),
                                        VelmoraFourCC("RD4K")};
  for (uint32_t c : kCodes)
    if (c == fourcc) return true;
  return false;
}

// Rotation taken modulo 4 into 0, 1, 2 or -1 (three quarter turns).
int NormalizeRotation(int r) {
  r %= 4;
  // The remainder keeps the sign of r: -1 stays -1, becomes 3 here and is returned as -1, while -6
  // gives -2 and then 2.
  if (r < 0) r += 4;
  return r == 3 ? -1 : r;
}

}  // namespace

// Needs no alignment of block + offset; the caller must make sure that four bytes are there, since
// no length is passed.
void VelmoraPutBlock32(uint8_t* block, int offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }
void VelmoraPutBlock64(uint8_t* block, int offset, uint64_t v) { std::memcpy(block + offset, &v, 8); }
// Same field order as GetRect reads, so a rectangle written here reads back unchanged.
void VelmoraPutBlockRect(uint8_t* block, int offset, const SRect& r) {
  VelmoraPutBlock32(block, offset, uint32_t(r.left));
  VelmoraPutBlock32(block, offset + 4, uint32_t(r.top));
  VelmoraPutBlock32(block, offset + 8, uint32_t(r.right));
  VelmoraPutBlock32(block, offset + 12, uint32_t(r.bottom));
}

// Works in two steps: the format GUID decides where the bitmap header starts, then one length test
// covers all the reads that follow. On failure *v is left untouched. On success v->header points
// into t's format block and is valid only as long as that block, while the other fields are
// copies.
int VelmoraReadVideoBlock(const SAMMediaType* t, SVelmoraVideoBlock* v) {
  if (!t) return kMediaNullArgument;
  if (t->majortype != SGUID_MEDIATYPE_Video) return kMediaWrongType;
  int offset;
  bool second;
  if (t->formattype == SGUID_FORMAT_VideoInfo || t->formattype == SGUID_FORMAT_MPEGVideo) {
    offset = int(offsetof(SVideoInfoHeader, bmiHeader));
    second = false;
  } else if (t->formattype == SGUID_FORMAT_VideoInfo2 || t->formattype == SGUID_FORMAT_MPEG2Video) {
    offset = int(offsetof(SVideoInfoHeader2, bmiHeader));
    second = true;
  } else {
    return kMediaWrongType;
  }
  // The bitmap header comes after the other fields read here, so a block that holds it whole holds
  // them too. With the 40-byte header the least sizes are 48 + 40 = 88 and 72 + 40 = 112 bytes.
  // Longer blocks, such as MPEG ones with sequence data behind the header, pass.
  if (!t->pbFormat || t->cbFormat < uint32_t(offset) + sizeof(SBitmapInfoHeader)) return kMediaWrongType;
  const uint8_t* b = t->pbFormat;
  v->header = reinterpret_cast<const SBitmapInfoHeader*>(b + offset);
  v->headerOffset = offset;
  // Both header versions begin with the same fields up to the frame duration, so the first
  // version's offsets serve for either.
  v->source = GetRect(b + offsetof(SVideoInfoHeader, rcSource));
  v->target = GetRect(b + offsetof(SVideoInfoHeader, rcTarget));
  v->bitrate = Get32(b + offsetof(SVideoInfoHeader, dwBitRate));
  std::memcpy(&v->frameDuration, b + offsetof(SVideoInfoHeader, AvgTimePerFrame), 8);
  // Only the second version stores an aspect ratio; for the first, 0 by 0 means that none was
  // given.
  v->aspectX = second ? int32_t(Get32(b + offsetof(SVideoInfoHeader2, dwPictAspectRatioX))) : 0;
  v->aspectY = second ? int32_t(Get32(b + offsetof(SVideoInfoHeader2, dwPictAspectRatioY))) : 0;
  return kMediaOK;
}

CVelmoraMediaOps::CVelmoraMediaOps() : m_com(VVelmoraCOM(VelmoraCreate)) {}

// With a null service the allocating methods report failure: CreateCleanMediaType returns null,
// and CopyMediaType copies the record without its format block.
CVelmoraMediaOps::CVelmoraMediaOps(IVelmoraCOM* com) : m_com(com) {}

// ---- audio ----

int CVelmoraMediaOps::PrepareSVelmoraPCMAudio(SVelmoraPCMAudio* d) {
  if (!d) return kMediaNullArgument;
  // Fills only a missing mask, with one low bit for each channel: 2 channels give 3, 6 give 63.
  // The & 31 keeps the shift count in the range the language defines.
  if (d->channelMask == 0) d->channelMask = (uint32_t(1) << (uint32_t(d->channels) & 31)) - 1;
  // Bits per frame rounded up to whole bytes: 16 bits in 2 channels give 39 / 8 = 4, and 20 bits
  // in 1 channel give 27 / 8 = 3.
  if (d->blockAlign == 0) d->blockAlign = BaseClamp32((int64_t(d->bitsPerSample) * d->channels + 7) / 8);
  return kMediaOK;
}

int CVelmoraMediaOps::GetNChannelsFromDMask(uint32_t mask) { return __builtin_popcount(mask); }

int CVelmoraMediaOps::ConvertPCMAudioToWaveFormatEx(SWaveFormatExtensible* w, const SVelmoraPCMAudio* d) {
  if (!w || !d) return kMediaFailed;
  // Clearing first leaves cbSize and SubFormat zero for the plain PCM form, which sets neither.
  std::memset(static_cast<void*>(w), 0, sizeof(*w));
  w->Format.wFormatTag = kWaveFormatTagPCM;
  w->Format.nChannels = uint16_t(d->channels);
  w->Format.nSamplesPerSec = uint32_t(d->sampleRate);
  w->Format.nBlockAlign = uint16_t(d->blockAlign);
  w->Format.wBitsPerSample = uint16_t(d->bitsPerSample);
  w->Format.nAvgBytesPerSec = uint32_t(d->blockAlign) * uint32_t(d->sampleRate);
  w->wValidBitsPerSample = uint16_t(d->bitsPerSample);
  w->dwChannelMask = d->channelMask;
  // Above two channels the speaker layout has to travel with the format, so the extensible form is
  // used; 22 is the size of the part behind the 18-byte base. For one or two channels cbSize stays
  // 0, and ConstructPCMAudioFromFormatEx ignores the mask and derives one from the channel count.
  if (d->channels > 2) {
    w->Format.wFormatTag = kWaveFormatTagExtensible;
    w->Format.cbSize = 22;
    w->SubFormat = SGUID_MEDIASUBTYPE_PCM;
  }
  return kMediaOK;
}

int CVelmoraMediaOps::ConstructPCMAudioFromFormatEx(SVelmoraPCMAudio* d, const SWaveFormatEx* w,
                                                    uint16_t* formatTag) {
  if (!d || !w) return kMediaNullArgument;
  const uint16_t tag = w->wFormatTag;
  // Handed out before the checks, so the caller learns the tag even when the call fails. Tags
  // other than the extensible one are not tested here; a caller that needs plain PCM has to look
  // at this value.
  if (formatTag) *formatTag = tag;
  uint32_t mask = 0;
  if (tag == kWaveFormatTagExtensible) {
    // The extensible part must be there before it is read.
    if (w->cbSize < sizeof(SWaveFormatExtensible) - sizeof(SWaveFormatEx)) return kMediaFailed;
    const auto* x = reinterpret_cast<const SWaveFormatExtensible*>(w);
    SGUID sub;
    std::memcpy(&sub, reinterpret_cast<const uint8_t*>(x) + offsetof(SWaveFormatExtensible, SubFormat), 16);
    if (sub != SGUID_MEDIASUBTYPE_PCM) return kMediaFailed;
    mask = x->dwChannelMask;
  }
  *d = SVelmoraPCMAudio{};
  d->sampleRate = int32_t(w->nSamplesPerSec);
  d->bitsPerSample = w->wBitsPerSample;
  d->channels = w->nChannels;
  d->blockAlign = w->nBlockAlign;
  d->channelMask = mask;
  // Supplies the mask, which is still 0 for non-extensible formats, and a block size that the
  // source left at 0.
  return PrepareSVelmoraPCMAudio(d);
}

// ---- picture layouts ----

int CVelmoraMediaOps::CalculatePitch(int width, int bitCount, uint32_t fourcc) {
  // The result is the bytes of one row raised to a multiple of 4: a width of 5 at 24 bits takes 15
  // bytes and gives 16. Codes not named below count one byte per pixel, which for planar pictures
  // is the pitch of the luma plane.
  const int64_t w = width;
  if (fourcc == kBitmapCompressionRGB || fourcc == kBitmapCompressionBitFields || fourcc == VelmoraFourCC("BGRA"))
    return BaseClamp32((w * RGBBytesPerPixel(bitCount) + 3) / 4 * 4);
  if (IsPackedYUV(fourcc)) return BaseClamp32((2 * w + 3) / 4 * 4);
  if (fourcc == VelmoraFourCC("BGR3") || fourcc == VelmoraFourCC("R888")) return BaseClamp32((3 * w + 3) / 4 * 4);
  if (fourcc == VelmoraFourCC("A888")) return BaseClamp32(4 * w);
  return BaseClamp32((w + 3) / 4 * 4);
}

// Counts row padding as pixels, so it can return more than the width CalculatePitch was given: 3
// pixels at 16 bits have a pitch of 8, which reads back as 4.
int CVelmoraMediaOps::CalculateWidth(int pitch, int bitCount, uint32_t fourcc) {
  if (fourcc == kBitmapCompressionRGB || fourcc == kBitmapCompressionBitFields) {
    const int64_t bpp = RGBBytesPerPixel(bitCount);
    // The range test also keeps a bit count of 0 from causing a division by zero.
    return bpp >= 2 && bpp <= 4 ? int(pitch / bpp) : pitch;
  }
  if (IsPackedYUV(fourcc)) return pitch / 2;
  if (fourcc == VelmoraFourCC("A888")) return pitch / 4;
  if (fourcc == VelmoraFourCC("R888")) return pitch / 3;
  return pitch;
}

// Lays out a luma plane and two chroma planes of half its pitch and rows. A 10 by 6 layout gives
// pitchY 12, pitchUV 8, sizeY 72 and sizeUV 24; the total of 120 is raised to a bufferSize of 128.
// V then starts at 72 and U at 96, or the reverse with swapChroma. Only pitches, sizes and offsets
// are written, so the caller's other fields survive.
int CVelmoraMediaOps::FillYUVOffsets(SVelmoraYUVVideo* d, SSize layout, bool swapChroma) {
  if (!d) return kMediaFailed;
  const int64_t rows = Abs64(layout.height);
  const int64_t pitchY = RoundUp(layout.width, 4);
  const int64_t pitchUV = RoundUp(pitchY / 2, 4);
  const int64_t sizeY = pitchY * rows, sizeUV = pitchUV * (rows / 2);
  d->pitchY = BaseClamp32(pitchY);
  d->pitchUV = BaseClamp32(pitchUV);
  d->sizeY = BaseClamp32(sizeY);
  d->sizeUV = BaseClamp32(sizeUV);
  d->bufferSize = BaseClamp32(RoundUp(sizeY + 2 * sizeUV, 16));
  d->offsetV = BaseClamp32(sizeY);
  d->offsetU = BaseClamp32(sizeY + sizeUV);
  if (swapChroma) std::swap(d->offsetU, d->offsetV);
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertResolutionToYUVVideoEx(SVelmoraYUVVideo* d, SSize size, SSize aspect, int rotation,
                                                    int pitchWidth, int rows, const SRect* visible,
                                                    bool swapChroma) {
  if (!d) return kMediaFailed;
  *d = SVelmoraYUVVideo{};
  d->valid = 1;
  d->width = size.width / 2 * 2;  // the last bit dropped toward zero
  d->height = size.height / 2 * 2;
  // The planes follow the allocated size, not the picture size. A 1920 by 1080 picture stored in
  // 1088 rows has its first chroma plane at 1920 * 1088 = 2088960; using the picture height would
  // place it inside the luma plane.
  SSize layout{pitchWidth ? pitchWidth : size.width, rows ? rows : BaseClamp32(Abs64(size.height))};
  FillYUVOffsets(d, layout, swapChroma);
  d->aspectX = aspect.width;
  d->aspectY = aspect.height;
  d->rotation = rotation;
  if (visible) d->visible = *visible;
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertResolutionToYUVVideo(SVelmoraYUVVideo* d, SSize size, SSize aspect, int rotation,
                                                  bool swapChroma) {
  return ConvertResolutionToYUVVideoEx(d, size, aspect, rotation, 0, 0, nullptr, swapChroma);
}

int CVelmoraMediaOps::ConvertBitmapInfoHeaderToYUVVideo(SVelmoraYUVVideo* d, const SBitmapInfoHeader* header,
                                                        SSize aspect) {
  if (!d || !header) return kMediaFailed;
  // Any compression code but kYV12 gets U before V; ConvertVelmoraBIHToYUVVideo follows the same
  // rule.
  return ConvertResolutionToYUVVideo(d, SSize{header->biWidth, header->biHeight}, aspect,
                                     GetRotationFromBitmapInfoHeader(header), header->biCompression != kYV12);
}

int CVelmoraMediaOps::ConvertYUVVideoToBitmapInfoHeader(SBitmapInfoHeader* h, const SVelmoraYUVVideo* d) {
  // The valid mark is set by ConvertResolutionToYUVVideoEx, so a merely zeroed record is refused.
  if (!h || !d || d->valid != 1) return kMediaFailed;
  *h = SBitmapInfoHeader{};
  h->biSize = sizeof(SBitmapInfoHeader);
  h->biWidth = d->width;
  h->biHeight = d->height;
  h->biPlanes = 1;
  h->biBitCount = 12;
  h->biCompression = d->offsetV < d->offsetU ? kYV12 : kIYUV;
  // The sum of the planes without the rounding to 16 that bufferSize carries: 120 rather than 128
  // for a 10 by 6 layout.
  h->biSizeImage = uint32_t(BaseClamp32(int64_t(d->sizeY) + 2 * int64_t(d->sizeUV)));
  SetRotationToBitmapInfoHeader(h, d->rotation);
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertResolutionToRGBVideo(SBitmapInfoHeader* h, uint32_t fourcc, int bitCount, SSize size,
                                                  int rotation) {
  if (!h) return kMediaFailed;
  *h = SBitmapInfoHeader{};
  h->biSize = sizeof(SBitmapInfoHeader);
  h->biWidth = size.width;
  h->biHeight = size.height;
  h->biBitCount = uint16_t(bitCount);
  const int pitch = CalculatePitch(size.width, bitCount, fourcc);
  // biHeight keeps its sign, which tells the row order, while the size needs the plain row count.
  h->biSizeImage = uint32_t(BaseClamp32(int64_t(pitch) * Abs64(size.height)));
  h->biPlanes = 1;
  h->biCompression = fourcc;
  SetRotationToBitmapInfoHeader(h, rotation);
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertResolutionToRGBVideoEx(SVelmoraBIH* b, uint32_t fourcc, int bitCount, SSize size,
                                                    int pitch, SSize aspect, int rotation, int rows) {
  if (!b) return kMediaFailed;
  *b = SVelmoraBIH{};
  b->width = size.width;
  b->height = size.height;
  b->bitCount = bitCount;
  b->pitch = pitch ? pitch : CalculatePitch(size.width, bitCount, fourcc);
  // imageSize counts the picture's rows and bufferSize the allocated ones.
  // ConvertVelmoraBIHToYUVVideo recovers the row count from the difference, so the two must stay
  // separate.
  b->imageSize = BaseClamp32(int64_t(b->pitch) * Abs64(size.height));
  b->bufferSize = BaseClamp32(int64_t(b->pitch) * (rows ? int64_t(rows) : Abs64(size.height)));
  b->compression = fourcc;
  b->aspectX = aspect.width;
  b->aspectY = aspect.height;
  b->rotation = rotation;
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertVelmoraYUVVideoToBIH(SVelmoraBIH* b, const SVelmoraYUVVideo* d) {
  if (!b || !d) return kMediaFailed;
  ConvertResolutionToRGBVideoEx(b, d->offsetV < d->offsetU ? kYV12 : kIYUV, 12, SSize{d->width, d->height},
                                d->pitchY, SSize{d->aspectX, d->aspectY}, d->rotation, 0);
  // Replaced by the luma plane's size so that bufferSize / pitch yields the allocated luma rows on
  // the way back: 2088960 / 1920 = 1088.
  b->bufferSize = d->sizeY ? d->sizeY : d->offsetU;
  b->frameDuration = d->frameDuration;
  return kMediaOK;
}

int CVelmoraMediaOps::ConvertVelmoraBIHToYUVVideo(SVelmoraYUVVideo* d, const SVelmoraBIH* b) {
  if (!d || !b) return kMediaFailed;
  // Zero rows make ConvertResolutionToYUVVideoEx use the picture height; this happens when no
  // extra rows are recorded or when a zero pitch rules out the division.
  const int rows = b->bufferSize && b->bufferSize != b->imageSize && b->pitch ? b->bufferSize / b->pitch : 0;
  return ConvertResolutionToYUVVideoEx(d, SSize{b->width, b->height}, SSize{b->aspectX, b->aspectY}, b->rotation,
                                       b->pitch, rows, nullptr, b->compression != kYV12);
}

// The rotation lives in the two pixels-per-metre fields: horizontal -2 - r, vertical
// one less. Three quarter turns are written as -1 so that they read back (the reader
// knows -1, 1 and 2 only).
int CVelmoraMediaOps::GetRotationFromBitmapInfoHeader(const SBitmapInfoHeader* h) {
  if (!h) return 0;
  const int32_t x = h->biXPelsPerMeter, y = h->biYPelsPerMeter;
  // Both fields must match, so that ordinary pixel densities are not taken for a rotation. The
  // subtraction is done in 64 bits because x may be the smallest 32-bit value.
  if (int64_t(y) != int64_t(x) - 1) return 0;
  switch (x) {
    case -1: return -1;
    case -3: return 1;
    case -4: return 2;
    default: return 0;
  }
}

int CVelmoraMediaOps::SetRotationToBitmapInfoHeader(SBitmapInfoHeader* h, int rotation) {
  if (!h) return kMediaNullArgument;
  const int r = NormalizeRotation(rotation);
  if (r != 0) {
    h->biXPelsPerMeter = -2 - r;
    h->biYPelsPerMeter = -3 - r;
  } else if (GetRotationFromBitmapInfoHeader(h) != 0) {
    h->biXPelsPerMeter = 0;
    h->biYPelsPerMeter = 0;
  }
  return kMediaOK;
}

// With a positive direction a value goes up to the next multiple of 4 only from one below it: 7
// gives 8, but 6 gives 4. Otherwise it goes down: 7 gives 4 and -1 gives -4. Unsigned arithmetic
// keeps the addition defined at the top of the range.
int CVelmoraMediaOps::CorrectPoints(SPoint* points, int count, int direction) {
  if (!points && count > 0) return kMediaNullArgument;
  auto correct = [direction](int32_t v) {
    return int32_t((direction > 0 ? uint32_t(v) + 1 : uint32_t(v)) & ~uint32_t(3));
  };
  for (int i = 0; i < count; ++i) {
    points[i].x = correct(points[i].x);
    points[i].y = correct(points[i].y);
  }
  return kMediaOK;
}

int CVelmoraMediaOps::CorrectRect(SRect* r) {
  if (!r) return kMediaNullArgument;
  SPoint corner{r->left, r->top};
  CorrectPoints(&corner, 1, 1);
  r->left = corner.x;
  r->top = corner.y;
  // Measured from the corrected corner, so this must follow the corner step. For left 3 and right
  // 14, left becomes 4, the width of 10 is cut to 8 and right becomes 12; both edges end on
  // multiples of 4.
  SPoint size{int32_t(uint32_t(r->right) - uint32_t(r->left)), int32_t(uint32_t(r->bottom) - uint32_t(r->top))};
  CorrectPoints(&size, 1, -1);
  r->right = int32_t(uint32_t(r->left) + uint32_t(size.x));
  r->bottom = int32_t(uint32_t(r->top) + uint32_t(size.y));
  return kMediaOK;
}

// ---- records ----

SAMMediaType* CVelmoraMediaOps::CreateCleanMediaType() {
  // The record comes from the COM allocator, so it has to be given back through DeleteMediaType,
  // not with delete.
  void* p = m_com ? m_com->AllocCOMMem(int(sizeof(SAMMediaType))) : nullptr;
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(SAMMediaType));
  return new (p) SAMMediaType{};
}

// Releases what the record owns but not the record itself, so it also suits records on the stack.
// The cleared fields make a second call on the same record do nothing further.
int CVelmoraMediaOps::FreeMediaType(SAMMediaType* t) {
  if (!t) return kMediaFailed;
  if (t->pbFormat && m_com) m_com->FreeCOMMem(t->pbFormat);
  t->pbFormat = nullptr;
  t->cbFormat = 0;
  if (t->pUnk) t->pUnk->Release();
  t->pUnk = nullptr;
  std::memset(static_cast<void*>(t), 0, sizeof(*t));
  return kMediaOK;
}

// The contents go first, since t cannot be read once its memory is freed. Only for records whose
// own memory came from the COM allocator.
int CVelmoraMediaOps::DeleteMediaType(SAMMediaType* t) {
  int r = FreeMediaType(t);
  if (r == kMediaOK && m_com) m_com->FreeCOMMem(t);
  return r;
}

// Overwrites the target without releasing what it held, so it must be empty or freed beforehand.
// The result owns its own format block and one reference to pUnk, which FreeMediaType gives back.
int CVelmoraMediaOps::CopyMediaType(SAMMediaType* to, const SAMMediaType* from) {
  if (!to || !from || to == from) return kMediaFailed;
  *to = *from;
  to->pbFormat = nullptr;  // never shares the source's block
  int r = kMediaOK;
  if (from->cbFormat && from->pbFormat) {
    void* block = from->cbFormat <= kMaxFormatBlock && m_com ? m_com->AllocCOMMem(int(from->cbFormat)) : nullptr;
    if (block) {
      std::memcpy(block, from->pbFormat, from->cbFormat);
      to->pbFormat = static_cast<uint8_t*>(block);
    } else {
      // Length and pointer must agree: without a block the length is 0. The other fields stay
      // copied.
      to->cbFormat = 0;
      r = kMediaFailed;
    }
  }
  // Done after a failed block copy too, because the pointer is already in the target and
  // FreeMediaType will release it.
  if (to->pUnk) to->pUnk->AddRef();
  return r;
}

// ---- reading format blocks ----

int CVelmoraMediaOps::ExtractBitmapInfoHeaderFromAM(const SBitmapInfoHeader** header, const SAMMediaType* t,
                                                    SSize* aspect, int* bitrate) {
  // Cleared before any check, so a failed call leaves no stale pointer. On success the pointer
  // leads into t's block and is not the caller's to free.
  if (header) *header = nullptr;
  SVelmoraVideoBlock v;
  int r = VelmoraReadVideoBlock(t, &v);
  if (r < 0) return r;
  if (header) *header = v.header;
  if (aspect) *aspect = SSize{v.aspectX, v.aspectY};
  if (bitrate) *bitrate = int(v.bitrate);
  return kMediaOK;
}

int CVelmoraMediaOps::ExtractBitmapInfoHeaderFromAMEx(const SBitmapInfoHeader** header, const SAMMediaType* t,
                                                      SVelmoraBIH* b) {
  if (header) *header = nullptr;
  if (!t || (!header && !b)) return kMediaNullArgument;
  SVelmoraVideoBlock v;
  int r = VelmoraReadVideoBlock(t, &v);
  if (r < 0) return r;
  if (header) *header = v.header;
  if (b) {
    const SBitmapInfoHeader h = *v.header;
    *b = SVelmoraBIH{};
    b->compression = h.biCompression;
    b->bitCount = h.biBitCount;
    b->width = h.biWidth;
    b->height = h.biHeight;
    b->imageSize = int(h.biSizeImage);
    b->aspectX = v.aspectX;
    b->aspectY = v.aspectY;
    b->rotation = GetRotationFromBitmapInfoHeader(&h);
    b->frameDuration = v.frameDuration;
    // Taken from the stored width before the target rectangle can narrow it: a 1280-wide target in
    // a 1920-wide bitmap still has rows of 1920 pixels.
    b->pitch = CalculatePitch(h.biWidth, h.biBitCount, h.biCompression);
    b->source = v.source;
    const int32_t tw = v.target.Width(), th = v.target.Height();
    // The target size replaces the bitmap size only when the widths differ; a target that differs
    // in height alone is ignored. The new height takes the sign of biHeight to keep the row order.
    if (!(tw == 0 && th == 0) && tw != h.biWidth) {
      b->width = tw;
      // 64-bit: a hostile rectangle may give INT32_MIN, whose negation overflows.
      const int32_t ah = int32_t(std::min<int64_t>(th < 0 ? -int64_t(th) : th, INT32_MAX));
      b->height = h.biHeight < 0 ? -ah : ah;
    }
    if (t->subtype == SGUID_MEDIASUBTYPE_RGB565 || t->subtype == SGUID_MEDIASUBTYPE_RGB555 ||
        t->subtype == SGUID_MEDIASUBTYPE_RGB24 || t->subtype == SGUID_MEDIASUBTYPE_RGB32)
      b->compression = 0;
  }
  return kMediaOK;
}

int CVelmoraMediaOps::ExtractBIHFromMediaType(IVelmoraMediaType* type, SVelmoraBIH* b) {
  if (!type || !b) return kMediaFailed;
  VVelmoraDShowType record = type->CreateDShowType();
  if (!record) return kMediaFailed;
  // Passes null for the header because the record is released on return and a pointer into its
  // block would dangle; b receives copies.
  return ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), b);
}

int CVelmoraMediaOps::ExtractWaveFormatExFromAM(const SWaveFormatEx** format, const SAMMediaType* t) {
  if (!format || !t) return kMediaNullArgument;
  *format = nullptr;
  // The length test covers the 18-byte base structure. The pointer handed out leads into t's block
  // and lasts no longer than it does.
  if (t->majortype != SGUID_MEDIATYPE_Audio || t->formattype != SGUID_FORMAT_WaveFormatEx || !t->pbFormat ||
      t->cbFormat < sizeof(SWaveFormatEx))
    return kMediaWrongType;
  *format = reinterpret_cast<const SWaveFormatEx*>(t->pbFormat);
  return kMediaOK;
}
