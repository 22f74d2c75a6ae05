// Comparing, reading, measuring, re-rating, fitting, printing, saving and loading media
// types (the media operations toolbox).
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"

using namespace velmora;

namespace {

// The interface id of the on-screen-display type; no class offers it.
constexpr unsigned int kOSDTypeInterfaceID = 267;

// The 64-bit parameter lets the smallest 32-bit height be negated without overflow.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

template <class V>
V Query(IVelmoraObject* o) {
  return V::Query(o);
}

IVelmoraObject* Root(IVelmoraMediaType* t) { return t ? VelmoraToObject(t) : nullptr; }

// The four bytes of a code as text, control bytes shown as '.'.
void AddFourCC(CStrBufBase& out, uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    // The lowest byte comes first, so 0x31435641 reads "AVC1".
    const uint8_t c = uint8_t(code >> (8 * i));
    out.AddUChar(c < 0x20 ? u'.' : char16_t(c));
  }
}

// The format blocks of these four begin with the same fields up to the average frame time.
// SetRates depends on that when it writes at SVideoInfoHeader offsets.
bool IsVideoInfoFormat(const SGUID& f) {
  return f == SGUID_FORMAT_VideoInfo || f == SGUID_FORMAT_MPEGVideo || f == SGUID_FORMAT_VideoInfo2 ||
         f == SGUID_FORMAT_MPEG2Video;
}

}  // namespace

// ---- reading types ----

int CVelmoraMediaOps::ExtractVideoSizes(IVelmoraMediaType* type, SSize* size, SSize* aspect, int* rotation) {
  if (!type) return kMediaFailed;
  IVelmoraObject* o = Root(type);
  auto video = Query<VVelmoraVideoType>(o);
  auto record = Query<VVelmoraDShowType>(o);
  // Either interface is enough; an object that offers both is read twice below.
  if (!video && !record) return kMediaFailed;
  SSize s, a;
  int r = 0;
  if (video) {
    const SVelmoraYUVVideo* d = video->GetVideoType();
    s = SSize{d->width, d->height};
    a = SSize{d->aspectX, d->aspectY};
    r = d->rotation;
  }
  // The record has the last word: its values replace those of the video interface, and a record
  // that cannot be parsed fails the whole call.
  if (record) {
    SVelmoraBIH b;
    int e = ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &b);
    if (e < 0) return e;
    s = SSize{b.width, b.height};
    a = SSize{b.aspectX, b.aspectY};
    r = b.rotation;
  }
  // Each output is optional and is written only on success, so after an error the caller's
  // variables keep their old values.
  if (size) *size = s;
  if (aspect) *aspect = a;
  if (rotation) *rotation = r;
  return kMediaOK;
}

// Works for types of every kind that can be turned into a record. Unlike ExtractVideoSizes, it
// writes the outputs on failure too, with default-constructed GUIDs.
int CVelmoraMediaOps::ExtractGUIDs(IVelmoraMediaType* type, SGUID* major, SGUID* sub) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  SGUID m, s;
  if (record) {
    m = record->GetMajorType();
    s = record->GetSubType();
  }
  if (major) *major = m;
  if (sub) *sub = s;
  return record ? kMediaOK : kMediaFailed;
}

// Returns the subtype wrapped in an object of its own, or null if there is no record or the object
// cannot be created.
VVelmoraGUID CVelmoraMediaOps::ExtractGUID(IVelmoraMediaType* type) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  if (!record) return nullptr;
  VVelmoraGUID g(VelmoraCreate);
  if (!g) return nullptr;
  SGUID sub = record->GetSubType();
  g->SetValue(&sub);
  return g;
}

// Answers 1 for video, 2 for audio, 3 for text and 0 for anything else. The interfaces are asked
// first, which saves creating a record for the common types.
int CVelmoraMediaOps::GetStreamType(IVelmoraMediaType* type) {
  if (!type) return 0;
  IVelmoraObject* o = Root(type);
  if (o->QueryInterfaceID(GID_IVelmoraVideoType)) return 1;
  if (o->QueryInterfaceID(GID_IVelmoraAudioType)) return 2;
  SGUID major;
  if (ExtractGUIDs(type, &major, nullptr) < 0) return 0;
  if (major == SGUID_MEDIATYPE_Video) return 1;
  if (major == SGUID_MEDIATYPE_Audio) return 2;
  if (major == SGUID_MEDIATYPE_Text) return 3;
  return 0;
}

// ---- comparing ----

int CVelmoraMediaOps::CompareDSTypes(const SAMMediaType* a, const SAMMediaType* b) {
  // This also makes two null pointers equal; after the next test both are valid.
  if (a == b) return 0;
  if (!a || !b) return -1;
  // Field by field from the major type up to pUnk (never the padding or the block pointer).
  if (a->majortype != b->majortype || a->subtype != b->subtype || a->bFixedSizeSamples != b->bFixedSizeSamples ||
      a->bTemporalCompression != b->bTemporalCompression || a->lSampleSize != b->lSampleSize ||
      a->formattype != b->formattype || a->pUnk != b->pUnk)
    return -1;

  // Vorbis in a wave format: the headers after the wave format do not count.
  if (a->majortype == SGUID_MEDIATYPE_Audio && a->subtype == VelmoraFourCCGUID(kWaveFormatTagVorbis) &&
      a->cbFormat > 17) {
    // So far only the size of a's block is known to cover a wave format, so b's size and both
    // pointers are tested before memcmp reads them.
    constexpr uint32_t n = sizeof(SWaveFormatEx);
    if (b->cbFormat < n || !a->pbFormat || !b->pbFormat) return -1;
    return std::memcmp(a->pbFormat, b->pbFormat, n) == 0 ? 0 : -1;
  }

  // H.264: the pictures the two describe, with reduced aspects, not the parameter sets.
  if (a->majortype == SGUID_MEDIATYPE_Video && a->subtype == VelmoraFourCCGUID("AVC1")) {
    SVelmoraBIH x, y;
    if (ExtractBitmapInfoHeaderFromAMEx(nullptr, a, &x) < 0 || ExtractBitmapInfoHeaderFromAMEx(nullptr, b, &y) < 0)
      return 0;
    // Reducing first makes 16:9 and 32:18 compare as the same aspect.
    BaseNodSymplify(x.aspectX, x.aspectY);
    BaseNodSymplify(y.aspectX, y.aspectY);
    return x == y ? 0 : -1;
  }

  if (a->cbFormat != b->cbFormat) return -1;
  if (!a->cbFormat) return 0;
  // The sizes are equal and not zero here. A missing block matches only another missing block, and
  // memcmp never gets a null pointer.
  if (!a->pbFormat || !b->pbFormat) return a->pbFormat == b->pbFormat ? 0 : -1;
  return std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0 ? 0 : -1;
}

// The first kind of interface that both objects share decides the result, and later kinds are not
// consulted. The answer is 0 for equal and -1 for different, with no ordering between types.
int CVelmoraMediaOps::CompareMediaTypes(IVelmoraMediaType* a, IVelmoraMediaType* b) {
  if (!a || !b) return a == b ? 0 : -1;
  IVelmoraObject* oa = Root(a);
  IVelmoraObject* ob = Root(b);
  // Two interface pointers can belong to one object, so identity is tested on the base interface
  // and not on a and b.
  if (oa->QueryInterfaceID(GID_IVelmoraObject) == ob->QueryInterfaceID(GID_IVelmoraObject)) return 0;
  {
    auto va = Query<VVelmoraVideoType>(oa), vb = Query<VVelmoraVideoType>(ob);
    if (va && vb) return *va->GetVideoType() == *vb->GetVideoType() ? 0 : -1;
  }
  {
    auto aa = Query<VVelmoraAudioType>(oa), ab = Query<VVelmoraAudioType>(ob);
    if (aa && ab) {
      const SVelmoraPCMAudio &x = *aa->GetAudioType(), &y = *ab->GetAudioType();
      return x.sampleRate == y.sampleRate && x.bitsPerSample == y.bitsPerSample && x.channels == y.channels &&
                     x.blockAlign == y.blockAlign && x.channelMask == y.channelMask
                 ? 0
                 : -1;
    }
  }
  if (oa->QueryInterfaceID(kOSDTypeInterfaceID) && ob->QueryInterfaceID(kOSDTypeInterfaceID)) return 0;
  {
    // Existing records are compared in place, without creating new ones.
    auto ra = Query<VVelmoraDShowType>(oa), rb = Query<VVelmoraDShowType>(ob);
    if (ra && rb) return CompareDSTypes(ra->GetDShowType(), rb->GetDShowType()) == 0 ? 0 : -1;
  }
  // Mixed pairs, such as a video type against a record, have no interface in common and can be
  // compared only after both are converted.
  VVelmoraDShowType ra = a->CreateDShowType(), rb = b->CreateDShowType();
  if (!ra || !rb) return -1;
  return CompareDSTypes(ra->GetDShowType(), rb->GetDShowType()) == 0 ? 0 : -1;
}

// ---- measures ----

int CVelmoraMediaOps::GetBufferSize(IVelmoraMediaType* type) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  if (!record) return 0;
  const SAMMediaType* t = record->GetDShowType();
  if (t->majortype == SGUID_MEDIATYPE_Video) {
    SVelmoraBIH b;
    if (ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &b) < 0) return int(t->lSampleSize);
    // A depth below 8, including 0, counts as one byte per pixel so that the estimate does not
    // vanish.
    const int64_t bits = b.bitCount > 8 ? b.bitCount : 8;
    // Rows are padded to four bytes: 101 pixels of 24 bits take 303 bytes and become 304.
    const int64_t row = (bits * b.width / 8 + 3) & ~int64_t(3);
    int64_t size;
    // An overflowing product saturates here and is clamped to 32 bits on return. The height may be
    // negative, so its magnitude is used.
    if (__builtin_mul_overflow(row, Abs64(b.height), &size)) size = INT64_MAX;
    // The header's own image size can raise the estimate but never lower it.
    if (b.imageSize > size) size = b.imageSize;
    return size ? BaseClamp32(size) : int(t->lSampleSize);
  }
  const SWaveFormatEx* w = nullptr;
  if (t->majortype == SGUID_MEDIATYPE_Audio && ExtractWaveFormatExFromAM(&w, t) >= 0) {
    const int64_t align = w->nBlockAlign, rate = w->nSamplesPerSec, channels = w->nChannels;
    // The unit in which the buffer grows: the block alignment, or the sample size where there is
    // none.
    int64_t b = align ? align : int64_t(t->lSampleSize);
    int64_t need;
    if (t->subtype == SGUID_MEDIASUBTYPE_PCM) {
      need = align * rate * 2;  // two seconds
    } else {
      // The division comes first and truncates: two channels at 48000 give 96000 / 344 = 279,
      // times 192 = 53568 bytes.
      need = channels * rate / 344 * 192;
      // Rounded up to whole blocks: with an alignment of 1152, 53568 becomes 47 blocks, or 54144
      // bytes.
      if (align) need = (need + align - 1) / align * align;
    }
    // A unit smaller than the need is repeated until it covers it: with no alignment and samples
    // of 4096 bytes, 53568 becomes 14 * 4096 = 57344. A unit that is already large enough stays as
    // it is.
    if (b > 0 && b < need) b = (need + b - 1) / b * b;
    return b ? BaseClamp32(b) : int(t->lSampleSize);
  }
  return int(t->lSampleSize);
}

// A video block is tried before a wave format. Wave formats count bytes, so the rate is multiplied
// by 8 in 64 bits and clamped instead of wrapping. 0 means that no rate is known.
int CVelmoraMediaOps::GetBitrate(IVelmoraMediaType* type) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  if (!record) return 0;
  const SAMMediaType* t = record->GetDShowType();
  SVelmoraVideoBlock v;
  if (VelmoraReadVideoBlock(t, &v) >= 0) return BaseClamp32(v.bitrate);
  const SWaveFormatEx* w = nullptr;
  if (ExtractWaveFormatExFromAM(&w, t) >= 0) return BaseClamp32(int64_t(w->nAvgBytesPerSec) * 8);
  return 0;
}

fixpoint<8> CVelmoraMediaOps::GetFramerate(IVelmoraMediaType* type) {
  SVelmoraBIH b;
  if (ExtractBIHFromMediaType(type, &b) < 0) return fixpoint<8>(0);
  // Durations are in units of 100 ns and are cut to whole milliseconds, so the rate is
  // approximate. 400000 gives 40 ms and 256000 / 40 = 6400, exactly 25 frames per second; 333667
  // gives 33 ms and about 30.3. Below one millisecond the result is 0.
  const int64_t ms = b.frameDuration / 10000;
  return fixpoint<8>(ms > 0 ? BaseClamp32(256000 / ms) : 0);
}

// Builds a new type and leaves the given one unchanged. In a video block a negative bitrate or
// rate means "keep the present value". Null is returned if the type has neither a known video
// block nor a wave format.
VVelmoraMediaType CVelmoraMediaOps::SetRates(IVelmoraMediaType* type, int bitrate, fixpoint<8> rate) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  if (!record) return nullptr;
  SAMMediaType copy;
  if (CopyMediaType(&copy, record->GetDShowType()) < 0) {
    FreeMediaType(&copy);
    return nullptr;
  }
  bool changed = false;
  SVelmoraVideoBlock v;
  const SWaveFormatEx* w = nullptr;
  // Both tests are needed: the block must be readable, and its layout must be one in which the two
  // offsets below are valid.
  if (VelmoraReadVideoBlock(&copy, &v) >= 0 && IsVideoInfoFormat(copy.formattype)) {
    if (bitrate >= 0) VelmoraPutBlock32(copy.pbFormat, offsetof(SVideoInfoHeader, dwBitRate), uint32_t(bitrate));
    if (rate.raw >= 0) {
      // The inverse of GetFramerate: 10,000,000 units per second times 256, divided by the raw
      // rate, so 6400 gives 400000. A rate of 0 is stored as duration 0, which avoids the
      // division.
      const int64_t duration = rate.raw ? int64_t(2560000000LL) / rate.raw : 0;
      VelmoraPutBlock64(copy.pbFormat, offsetof(SVideoInfoHeader, AvgTimePerFrame), uint64_t(duration));
    }
    changed = true;
  } else if (ExtractWaveFormatExFromAM(&w, &copy) >= 0) {
    // Wave formats store bytes per second, so 128000 bits become 16000. The frame rate plays no
    // part here.
    VelmoraPutBlock32(copy.pbFormat, offsetof(SWaveFormatEx, nAvgBytesPerSec), uint32_t(bitrate / 8));
    changed = true;
  }
  VVelmoraMediaType result;
  // The new object makes its own copy of the format block, which is why the local copy is freed
  // afterwards in either case.
  if (changed) result = VVelmoraMediaType(VelmoraNewDShowType(copy, this));
  FreeMediaType(&copy);
  return result;
}

// ---- fitting a picture into a rectangle ----

int CVelmoraMediaOps::CorrectTargetRectAspect(IVelmoraMediaType* type, SRect* target, int rotation,
                                              fixpoint<16> zoomX, fixpoint<16> zoomY, fixpoint<16>, bool,
                                              fixpoint<16>* factor) {
  constexpr int32_t kOne = 65536;
  // Set before the first test, so a caller that ignores an error still gets a neutral factor of
  // 1.0.
  if (factor) *factor = fixpoint<16>(kOne);
  if (!type || !target) return kMediaNullArgument;
  SSize size, aspect;
  int ownRotation = 0;
  int r = ExtractVideoSizes(type, &size, &aspect, &ownRotation);
  if (r < 0) return r;

  // 1. The picture's aspect, turned with the display.
  if (aspect.width == 0 || aspect.height == 0)
    aspect = SSize{BaseClamp32(Abs64(size.width)), BaseClamp32(Abs64(size.height))};
  // Rotations count quarter turns. The remainder can be negative in C++, so 4 is added: a display
  // at 0 and a picture at 1 give -1, which becomes 3.
  const int turn = (((rotation - ownRotation) % 4) + 4) % 4;
  // An odd number of quarter turns puts the picture on its side, so width and height change
  // places.
  if (turn == 1 || turn == 3) std::swap(aspect.width, aspect.height);
  BaseNodSymplify(aspect.width, aspect.height);

  // 2. Zoom.
  const int64_t W = target->Width(), H = target->Height();
  int64_t f = kOne;
  if ((zoomX.raw != kOne || zoomY.raw != kOne) && aspect.height > 0 && H > 0) {
    // The width that the unzoomed picture would have at the full target height.
    const int w0 = BaseClamp32(int64_t(aspect.width) * H / aspect.height);
    const int64_t u = BaseMulFraction(w0, zoomX.raw, kOne), v = BaseMulFraction(w0, zoomY.raw, kOne);
    // The horizontal zoom may widen the picture only up to the target, while the vertical zoom
    // sets a minimum that may go beyond it. For 4:3 in 1920x1080, w0 is 1440; zooms of 1.5 and 1.0
    // give u = 2160, cut to 1920, and v = 1440, so w is 1920 and the new aspect is 16:9.
    const int64_t w = std::max(std::min(u, W), v);
    const SSize old = aspect;
    aspect = SSize{BaseClamp32(w), BaseClamp32(H)};
    BaseNodSymplify(aspect.width, aspect.height);
    // The factor is the new aspect divided by the old one, in 1/65536: 16:9 over 4:3 gives 87381,
    // about 1.33. The products can exceed 64 bits.
    if (old.width > 0) f = int64_t(__int128(w) * old.height * kOne / (__int128(H) * old.width));
  }

  // 3. The largest rectangle of that aspect inside the target.
  const int64_t ax = aspect.width ? aspect.width : 1, ay = aspect.height ? aspect.height : 1;
  // Full height is tried first, rounded to the nearest pixel; if the width does not fit, full
  // width is used. For 16:9 in 1000x1000, D = 1778 is too wide, so D becomes 1000 and C = 9008 /
  // 16 = 563.
  int64_t D = (ax * H + ay / 2) / ay, C = H;
  if (W < D) {
    D = W;
    C = (ay * W + ax / 2) / ax;
  }

  // 4. Centred.
  SRect out;
  out.left = BaseClamp32((int64_t(target->left) + target->right + 1) / 2 - D / 2);
  // In the same example the middle is 500 and half of 563 is 281, so top is 219 and bottom is 782.
  out.top = BaseClamp32((int64_t(target->top) + target->bottom + 1) / 2 - C / 2);
  // Right and bottom are measured from the finished left and top, so rounding the centre cannot
  // change the size.
  out.right = BaseClamp32(out.left + D);
  out.bottom = BaseClamp32(out.top + C);
  CorrectRect(&out);
  *target = out;
  if (factor) *factor = fixpoint<16>(BaseClamp32(f));
  return kMediaOK;
}

// ---- printing ----

VUString CVelmoraMediaOps::PrintMediaType(IVelmoraMediaType* type) {
  if (!type) return nullptr;
  VVelmoraDShowType record = type->CreateDShowType();
  CHeapBuf text;
  // Without a record both branches below are skipped and the text becomes "Unknown type".
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  SVelmoraBIH b;
  const SWaveFormatEx* w = nullptr;
  if (t && ExtractBitmapInfoHeaderFromAMEx(nullptr, t, &b) >= 0) {
    uint32_t code = b.compression;
    if (code == 0) {
      // Uncompressed pictures have code 0, which would print as four dots, so a readable name and
      // the bit depth are shown instead.
      code = VelmoraFourCC("RGB ");
      text.AddFormat(u"BitCount: %d ", b.bitCount);
    }
    text.AddFormat(u"BIH <");
    AddFourCC(text, code);
    text.AddFormat(u"> %dx%d", b.width, b.height);
    // The aspect is printed only where it differs from the picture size, because otherwise it adds
    // nothing.
    if (b.aspectX && b.aspectY && (b.aspectX != b.width || b.aspectY != BaseClamp32(Abs64(b.height))))
      text.AddFormat(u" aspect: %dx%d", b.aspectX, b.aspectY);
    if (b.pitch > 0) text.AddFormat(u" pitch: %d", b.pitch);
    if (b.source.Width() > 0 && b.source.Height() > 0)
      text.AddFormat(u" <%d, %d, %d, %d>", b.source.left, b.source.top, b.source.right, b.source.bottom);
  }
  if (t && ExtractWaveFormatExFromAM(&w, t) >= 0) {
    const uint16_t tag = w->wFormatTag;
    if (tag == 0) {
      text.AddFormat(u"WAVE FOURCC <");
      // A zero tag identifies nothing, so the code is taken from the first field of the subtype.
      AddFourCC(text, t->subtype.Data1);
      text.AddFormat(u"> ");
    } else {
      text.AddFormat(u"WAVE <0x%X> ", unsigned(tag));
    }
    text.AddFormat(u"%dx%dx%d", int(w->nChannels), int(w->nSamplesPerSec), int(w->wBitsPerSample));
  }
  if (text.GetLength() == 0) text.AddFormat(u"Unknown type");
  const int bitrate = GetBitrate(type);
  if (bitrate > 0) {
    VVelmoraToStringConverter converter(VelmoraCreate);
    VUString rate = converter ? converter->ConvertBitrateToString(bitrate) : nullptr;
    if (rate)
      text.AddFormat(u" (%lS)", rate.get());
    else
      text.AddFormat(u" (%d)", bitrate);
  }
  const int fps = GetFramerate(type).raw;
  // One decimal, truncated: 7757 gives 7757 / 256 = 30 and 77570 / 256 = 303, less 300, so "30.3".
  if (fps > 0) text.AddFormat(u" (%d.%d FPS)", fps / 256, fps * 10 / 256 - fps / 256 * 10);
  return text.ToString();
}

// ---- the saved form ----

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CVelmoraMediaOps::SaveMediaType(
    IVelmoraMediaType* type) {
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  if (!record) return nullptr;
  const SAMMediaType* t = record->GetDShowType();
  CByteWriter out;
  // LoadMediaType reads in exactly this order, so the two must change together. Writing each field
  // with a fixed byte order and width keeps structure padding and the host's byte order out of the
  // saved form; pUnk is not saved.
  for (const SGUID* g : {&t->majortype, &t->subtype, &t->formattype}) {
    out.LE32(g->Data1);
    out.LE16(g->Data2);
    out.LE16(g->Data3);
    out.Bytes(g->Data4, 8);
  }
  out.LE32(uint32_t(t->bFixedSizeSamples));
  out.LE32(uint32_t(t->bTemporalCompression));
  out.LE32(t->lSampleSize);
  // A block without a pointer is saved with length 0, so the stored length always matches the
  // bytes that follow.
  const uint32_t n = t->pbFormat ? t->cbFormat : 0;
  out.LE32(n);
  out.Bytes(t->pbFormat, n);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!buffer || out.Size() > size_t(INT32_MAX) || buffer->InitFromBuffer(out.Data(), int(out.Size())) < 0)
    return nullptr;
  return buffer;
}

VVelmoraMediaType CVelmoraMediaOps::LoadMediaType(IVelmoraDataBuffer* buffer) {
  if (!buffer) return nullptr;
  const int size = buffer->GetSize();
  const void* data = buffer->GetPointer();
  if (size < kSavedHeaderSize || !data) return nullptr;
  CByteReader in(data, size_t(size));
  SAMMediaType t;
  for (SGUID* g : {&t.majortype, &t.subtype, &t.formattype}) {
    g->Data1 = in.LE32();
    g->Data2 = in.LE16();
    g->Data3 = in.LE16();
    in.Read(g->Data4, 8);
  }
  t.bFixedSizeSamples = int32_t(in.LE32());
  t.bTemporalCompression = int32_t(in.LE32());
  t.lSampleSize = in.LE32();
  const uint32_t n = in.LE32();
  // The stored length is checked against the bytes that remain before any are taken. Bytes after
  // the block are ignored.
  if (in.Failed() || !in.Has(n)) return nullptr;
  t.cbFormat = n;
  // Until the copy is made, t only borrows memory from the buffer, so it must not be released with
  // FreeMediaType.
  t.pbFormat = n ? const_cast<uint8_t*>(in.Take(n)) : nullptr;  // copied by the new object
  return VelmoraNewDShowType(t, this);
}
