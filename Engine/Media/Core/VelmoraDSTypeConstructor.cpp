/*
 * Builds record-form media types from bitmap headers, wave formats, raw descriptions or bare
 * GUIDs. Video requests end in CreateDShowVideoTypeCommon, which lays out the format block; audio
 * requests end in CreateDShowAudioType, and types without a block in CreatePlain. All three fill a
 * temporary record on the stack and hand it to CreateDShowType, which returns an object with its
 * own copy. Raw video takes one step more: it becomes an SVelmoraBIH, from which
 * CreateDShowVideoTypeEx makes a bitmap header.
 */
#include "Engine/Media/Core/VelmoraDSTypeConstructor.h"

#include <cstring>
#include <vector>

#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"

using namespace velmora;

CVelmoraDSTypeConstructor::CVelmoraDSTypeConstructor() : m_ops(VVelmoraMediaOps(VelmoraCreate)) {}

CVelmoraDSTypeConstructor::CVelmoraDSTypeConstructor(IVelmoraMediaOps* ops) : m_ops(ops) {}

SGUID CVelmoraDSTypeConstructor::ConvertBiCompression2SubType(uint32_t compression, int bitCount) {
  if (compression == 0x3231D659u) return SGUID_MEDIASUBTYPE_HTC_IYUV;
  if (compression == kBitmapCompressionBitFields) return SGUID_MEDIASUBTYPE_RGB565;
  // Upper case makes spellings such as yv12 and YV12 give the same subtype.
  if (compression != 0) return VelmoraFourCCGUID(VelmoraUpcaseFourCC(compression));
  // Without a compression code the bit depth alone decides. A depth of 13 selects RGB565 here,
  // while plain 16 means RGB555, as is usual for uncompressed bitmaps.
  switch (bitCount) {
    case 1: return SGUID_MEDIASUBTYPE_RGB1;
    case 4: return SGUID_MEDIASUBTYPE_RGB4;
    case 8: return SGUID_MEDIASUBTYPE_RGB8;
    case 13: return SGUID_MEDIASUBTYPE_RGB565;
    case 16: return SGUID_MEDIASUBTYPE_RGB555;
    case 24: return SGUID_MEDIASUBTYPE_RGB24;
    case 32: return SGUID_MEDIASUBTYPE_RGB32;
    default: return SGUID_NULL;
  }
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowType(const SAMMediaType* record) {
  if (!record || !m_ops) return nullptr;
  return VelmoraNewDShowType(*record, m_ops);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowVideoTypeCommon(int sampleSize,
                                                                       const SBitmapInfoHeader* header, int width,
                                                                       int height, int aspectX, int aspectY,
                                                                       int64_t frameDuration, SRect source,
                                                                       SRect target) {
  if (!header) return nullptr;
  // A larger biSize means that extra bytes follow the header, and they are carried along: 70 keeps
  // 30 bytes beyond the standard 40. A smaller biSize is treated as 40.
  const uint32_t headerSize = header->biSize > sizeof(SBitmapInfoHeader) ? header->biSize : sizeof(SBitmapInfoHeader);
  // The size may come from a file, so it is limited before it sets the length of the block and of
  // the copy.
  if (headerSize > kMaxHeaderSize) return nullptr;
  SAMMediaType t;
  t.majortype = SGUID_MEDIATYPE_Video;
  // The subtype is taken from the header as given, before a depth of 13 is rewritten in the copy
  // below; afterwards RGB565 could no longer be told from RGB555.
  t.subtype = ConvertBiCompression2SubType(header->biCompression, header->biBitCount);
  t.bFixedSizeSamples = sampleSize > 0 ? 1 : 0;
  t.bTemporalCompression = 1;
  t.lSampleSize = uint32_t(sampleSize);
  // A zero width or height means that the caller leaves the dimension to the header.
  if (width == 0) width = header->biWidth;
  if (height == 0) height = header->biHeight;

  const int64_t absHeight = height < 0 ? -int64_t(height) : height;
  // The second header form is used when the aspect ratio differs from the picture's own shape,
  // compared by cross multiplication. For 720x576 at 4:3, 3 * 720 = 2160 differs from 4 * 576 =
  // 2304, so the aspect is stored; for 640x480 both products are 1920 and the shorter form is
  // enough.
  const bool second = aspectX > 0 && aspectY > 0 && int64_t(aspectY) * width != int64_t(aspectX) * absHeight;
  const int offset = second ? int(offsetof(SVideoInfoHeader2, bmiHeader)) : int(offsetof(SVideoInfoHeader, bmiHeader));
  // The block starts as zeros, so fields not written below, such as the bit rate, read as 0.
  std::vector<uint8_t> block(size_t(offset) + headerSize, 0);
  t.formattype = second ? SGUID_FORMAT_VideoInfo2 : SGUID_FORMAT_VideoInfo;
  // Offsets of the first structure serve both forms, because the two begin with the same fields up
  // to and including the frame time.
  VelmoraPutBlock64(block.data(), offsetof(SVideoInfoHeader, AvgTimePerFrame), uint64_t(frameDuration));
  if (second) {
    VelmoraPutBlock32(block.data(), offsetof(SVideoInfoHeader2, dwPictAspectRatioX), uint32_t(aspectX));
    VelmoraPutBlock32(block.data(), offsetof(SVideoInfoHeader2, dwPictAspectRatioY), uint32_t(aspectY));
  }
  // The whole header as its size field says (the caller's memory holds it).
  std::memcpy(block.data() + offset, header, header->biSize > sizeof(SBitmapInfoHeader) ? headerSize
                                                                                         : sizeof(SBitmapInfoHeader));
  auto* h = reinterpret_cast<SBitmapInfoHeader*>(block.data() + offset);
  h->biCompression = header->biCompression;
  // The depth of 13 is a marker between these methods; the finished header states the 16 bits that
  // a pixel really takes.
  if (h->biBitCount == 13) h->biBitCount = 16;
  // A rectangle without an area is replaced by the whole picture, so callers can pass an empty one
  // for no cropping.
  if (source.Width() <= 0 || source.Height() <= 0) source = SRect{0, 0, width, height};
  if (target.Width() <= 0 || target.Height() <= 0) target = SRect{0, 0, width, height};
  VelmoraPutBlockRect(block.data(), offsetof(SVideoInfoHeader, rcSource), source);
  VelmoraPutBlockRect(block.data(), offsetof(SVideoInfoHeader, rcTarget), target);
  t.cbFormat = uint32_t(block.size());
  // The record borrows the local vector, so the copy has to be made before this method returns.
  t.pbFormat = block.data();
  return CreateDShowType(&t);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowVideoType(int sampleSize, const SBitmapInfoHeader* header,
                                                                   int aspectX, int aspectY) {
  // The zero size and empty rectangles make the common builder take both from the header.
  return CreateDShowVideoTypeCommon(sampleSize, header, 0, 0, aspectX, aspectY, 0, SRect{}, SRect{});
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowVideoTypeEx(int sampleSize, const SBitmapInfoHeader* header,
                                                                     const SVelmoraBIH* picture) {
  if ((!header && !picture) || !m_ops) return nullptr;
  int width = 0, height = 0, bitmapWidth = 0, bitmapHeight = 0, aspectX = 0, aspectY = 0;
  int64_t frameDuration = 0;
  SRect source, target;
  if (picture) {
    const SVelmoraBIH& p = *picture;
    width = p.width;
    height = p.height;
    // When the pitch is just what the width needs, the rows have no padding. Otherwise the bitmap
    // width is worked back from the pitch, so that padded rows are described correctly.
    bitmapWidth = m_ops->CalculatePitch(width, p.bitCount, p.compression) == p.pitch
                      ? width
                      : m_ops->CalculateWidth(p.pitch, p.bitCount, p.compression);
    // 64-bit: the fields come from files and may be anything.
    const int64_t extra = p.bitCount == 12 ? int64_t(p.pitch) - width : 0;
    // A buffer that holds more than the image points to extra rows, counted by dividing by the
    // pitch: 1049760 bytes at pitch 2160 make 486 rows, though a 480-row image needs 1036800. For
    // 12-bit pictures a buffer short by pitch - width still counts as exact. A zero pitch keeps
    // the picture height, which also avoids dividing by zero.
    bitmapHeight = p.bufferSize && p.bufferSize != p.imageSize && p.bufferSize != int64_t(p.imageSize) - extra && p.pitch
                       ? int(int64_t(p.bufferSize) / p.pitch)
                       : height;
    aspectX = p.aspectX;
    aspectY = p.aspectY;
    frameDuration = p.frameDuration;
    source = p.source;
    // When the bitmap differs in size from the picture, the rectangles have to say which part is
    // the picture. A given source rectangle is kept, and the target then gets the picture's size.
    if (bitmapWidth != width || bitmapHeight != height) {
      if (source != SRect{})
        target = SRect{0, 0, width, height};
      else
        source = target = SRect{0, 0, width, height};
    }
  }
  // A caller's header keeps its own dimensions; the picture adds size, aspect, frame time and
  // rectangles. The bitmap size worked out above is used just for the header built below.
  if (header)
    return CreateDShowVideoTypeCommon(sampleSize, header, width, height, aspectX, aspectY, frameDuration, source,
                                      target);
  // From here picture is not null, because the check at the top refused the case where both are
  // missing.
  SBitmapInfoHeader h;
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biPlanes = 1;
  h.biWidth = bitmapWidth;
  h.biHeight = bitmapHeight;
  h.biBitCount = uint16_t(picture->bitCount);
  h.biCompression = picture->compression;
  h.biSizeImage = uint32_t(picture->imageSize);
  // The rotation has to be put into the header now, since the common builder takes no rotation and
  // copies the header as it finds it.
  m_ops->SetRotationToBitmapInfoHeader(&h, picture->rotation);
  return CreateDShowVideoTypeCommon(sampleSize, &h, width, height, aspectX, aspectY, frameDuration, source, target);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowAudioType(int sampleSize, const SWaveFormatEx* format,
                                                                   const SGUID* subtype) {
  if (!format) return nullptr;
  SAMMediaType t;
  t.majortype = SGUID_MEDIATYPE_Audio;
  // An explicit subtype wins. Next comes the sub-format of an extensible header, read only if
  // cbSize covers those extra fields; otherwise the format tag is turned into a GUID.
  if (subtype)
    t.subtype = *subtype;
  else if (format->wFormatTag == kWaveFormatTagExtensible &&
           format->cbSize >= sizeof(SWaveFormatExtensible) - sizeof(SWaveFormatEx))
    std::memcpy(&t.subtype, reinterpret_cast<const uint8_t*>(format) + offsetof(SWaveFormatExtensible, SubFormat),
                sizeof(SGUID));
  else
    t.subtype = VelmoraFourCCGUID(format->wFormatTag);
  t.formattype = SGUID_FORMAT_WaveFormatEx;
  t.bFixedSizeSamples = sampleSize > 0 ? 1 : 0;
  t.bTemporalCompression = 0;
  t.lSampleSize = uint32_t(sampleSize);
  // The caller's format holds its 18 + cbSize bytes; the new object copies them.
  t.cbFormat = uint32_t(sizeof(SWaveFormatEx)) + format->cbSize;
  // The cast just suits the field's type; the caller's bytes are not written to.
  t.pbFormat = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(format));
  return CreateDShowType(&t);
}

// These types have no format block and are told apart by their GUIDs. A sample size of 0 marks
// samples of varying size.
VVelmoraDShowType CVelmoraDSTypeConstructor::CreatePlain(const SGUID& major, const SGUID& sub, int sampleSize) {
  SAMMediaType t;
  t.majortype = major;
  t.subtype = sub;
  t.formattype = SGUID_FORMAT_None;
  t.bFixedSizeSamples = sampleSize > 0 ? 1 : 0;
  t.lSampleSize = uint32_t(sampleSize);
  return CreateDShowType(&t);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowTextType(SGUID subtype, int sampleSize) {
  return CreatePlain(SGUID_MEDIATYPE_Text, subtype, sampleSize);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowSubtitlesType(SGUID subtype, int sampleSize) {
  return CreatePlain(SGUID_MEDIATYPE_SUB, subtype, sampleSize);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateOSDVideoFilterType() {
  return CreatePlain(SGUID_MEDIATYPE_OSDVideoFilter, SGUID_MEDIASUBTYPE_None, 0);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateVirtualVideoType() {
  // Although the major type is video, CMediaTypeConstructor::QueryVideoType gives null for this
  // record, as it has no video format block.
  return CreatePlain(SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_VirtualVideo, 0);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowTypeFromMedia(IVelmoraMediaType* type) {
  if (!type) return nullptr;
  IVelmoraObject* o = VelmoraToObject(type);
  // A type that is already a record is returned as the same object, with no copy.
  if (VVelmoraDShowType record = VVelmoraDShowType::Query(o)) return record;
  // A failed query passes null, which the helper answers with null, so the chain moves on to audio
  // without a separate test.
  if (VVelmoraDShowType record = CreateDShowTypeFromVideo(VVelmoraVideoType::Query(o))) return record;
  return CreateDShowTypeFromAudio(VVelmoraAudioType::Query(o));
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowTypeFromAudio(IVelmoraAudioType* type) {
  const SVelmoraPCMAudio* d = type ? type->GetAudioType() : nullptr;
  if (!d || !m_ops) return nullptr;
  // The extensible structure has room for either wave form; the conversion fills it, and cbSize
  // then tells how much of it is copied.
  SWaveFormatExtensible w;
  if (m_ops->ConvertPCMAudioToWaveFormatEx(&w, d) < 0) return nullptr;
  // One block, a sample for every channel, is the sample size. The null subtype leaves the choice
  // to the format just filled in.
  return CreateDShowAudioType(d->blockAlign, &w.Format, nullptr);
}

VVelmoraDShowType CVelmoraDSTypeConstructor::CreateDShowTypeFromVideo(IVelmoraVideoType* type) {
  const SVelmoraYUVVideo* d = type ? type->GetVideoType() : nullptr;
  if (!d || !m_ops) return nullptr;
  SVelmoraBIH b;
  if (m_ops->ConvertVelmoraYUVVideoToBIH(&b, d) < 0) return nullptr;
  // With no header passed, the bitmap header is built from the picture, and the image size serves
  // as the sample size.
  return CreateDShowVideoTypeEx(b.imageSize, nullptr, &b);
}
