// CMPEGCommon: MPEG-1 and MPEG-2 video values and types, DVD sub-pictures and
// DVD attributes.
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "Engine/Plugins/MPEGCommon/MPEGTypeRecords.h"

namespace {

constexpr int kPelsPerMetre = 2000;

// 100-ns units per frame by frame-rate code, as numerator / denominator.
struct SFrameTime {
  // Kept as a fraction so that the sequence extension's factors can be applied before the one
  // division. Code 4 is 10010000 / 30, which the callers cut to 333666 units.
  int64_t numerator, denominator;
};
// Entry 0 serves a null header and codes outside the table. It equals code 4, so an unknown rate
// is timed as 29.97 frames per second.
constexpr SFrameTime kFrameTimes[9] = {{10010000, 30}, {10010000, 24}, {10000000, 24}, {10000000, 25}, {10010000, 30},
                                       {10000000, 30}, {10000000, 50}, {10010000, 60}, {10000000, 60}};

// Codes 1 to 4 give a ratio; any other code sets both values to 0 and answers false, so callers
// never read them unset.
bool AspectOfCode(int code, int* x, int* y) {
  static const int kAspects[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
  if (code < 1 || code > 4) {
    *x = *y = 0;
    return false;
  }
  *x = kAspects[code][0];
  *y = kAspects[code][1];
  return true;
}

// The readers below add the extension's high bits only when this holds, and
// CreateVideoMediaTypeRecord picks MPEG-2 or MPEG-1 by it.
bool HasSequenceExtension(const SMPEGSequenceHeaderAndExt* h) { return h->extensionStartCodeIdentifier == 1; }

// The extension's bits sit above the 12 bits of the base value: a width of 7680 is extension 1
// (4096) plus base 3584.
int Width(const SMPEGSequenceHeaderAndExt* h) {
  return h->horizontalSize | (HasSequenceExtension(h) ? h->horizontalSizeExtension << 12 : 0);
}
int Height(const SMPEGSequenceHeaderAndExt* h) {
  return h->verticalSize | (HasSequenceExtension(h) ? h->verticalSizeExtension << 12 : 0);
}
// Bits per second: the 18-bit value, with the extension's 12 bits above it.
int64_t BitRate(const SMPEGSequenceHeaderAndExt* h) {
  // The sum can fill 30 bits and is multiplied by 400 next, which would overflow 32 bits; hence
  // the 64-bit value.
  int64_t value = h->bitRateValue | (HasSequenceExtension(h) ? int64_t(h->bitRateExtension) << 18 : 0);
  return value * 400;
}

SBitmapInfoHeader PictureHeader(int width, int height) {
  SBitmapInfoHeader b;
  b.biSize = sizeof(SBitmapInfoHeader);
  b.biWidth = width;
  b.biHeight = height;
  b.biXPelsPerMeter = kPelsPerMetre;
  b.biYPelsPerMeter = kPelsPerMetre;
  return b;
}

// The MPEG-1 video-info block of a sequence header.
void FillMPEG1VideoInfo(std::vector<uint8_t>* format, const SMPEGSequenceHeaderAndExt* h) {
  // headerLength is not checked here. One caller tests it against the limits first, the DVD path
  // sets it to 12.
  SMpeg1VideoInfo info;
  int64_t num, den;
  CMPEGCommon::GetFrameTime(h, &num, &den);
  info.hdr.AvgTimePerFrame = num / den;
  info.hdr.dwBitRate = uint32_t(BitRate(h));
  // Only the base sizes are used, without extension bits, unlike the MPEG-2 block.
  info.hdr.bmiHeader = PictureHeader(h->horizontalSize, h->verticalSize);
  info.cbSequenceHeader = uint32_t(h->headerLength);
  // The block is the fixed part up to the offset, then the raw sequence header. Assigning may move
  // the buffer, so a pbFormat taken from it earlier is no longer valid.
  format->assign(size_t(kMpeg1SequenceHeaderOffset + h->headerLength), 0);
  std::memcpy(format->data(), &info, kMpeg1SequenceHeaderOffset);
  std::memcpy(format->data() + kMpeg1SequenceHeaderOffset, h->header, size_t(h->headerLength));
}

}  // namespace

// A whole number of frames per second, with 23.976 counted as 24 and 29.97 as 30. A null header or
// a code outside 1 to 8 gives -1. The extension scales by (N + 1) / (D + 1): code 3 with N = 1 and
// D = 0 gives 25 * 2 / 1 = 50.
int CMPEGCommon::GetVideoFramerate(const SMPEGSequenceHeaderAndExt* h) {
  static const int kRates[9] = {-1, 24, 24, 25, 30, 30, 50, 60, 60};
  if (!h || h->frameRateCode < 1 || h->frameRateCode > 8) return -1;
  int rate = kRates[h->frameRateCode];
  if (HasSequenceExtension(h) && (h->frameRateExtensionN || h->frameRateExtensionD))
    rate = rate * (h->frameRateExtensionN + 1) / (h->frameRateExtensionD + 1);
  return rate;
}

void CMPEGCommon::GetFrameTime(const SMPEGSequenceHeaderAndExt* h, int64_t* numerator, int64_t* denominator) {
  SFrameTime t = kFrameTimes[h && h->frameRateCode <= 8 ? h->frameRateCode : 0];
  if (h && HasSequenceExtension(h)) {
    // A frame's time is the inverse of the rate, so D goes into the numerator and N into the
    // denominator. Code 3 with N = 1, D = 0 gives 10000000 / 50 = 200000 units.
    t.numerator *= h->frameRateExtensionD + 1;
    t.denominator *= h->frameRateExtensionN + 1;
  }
  *numerator = t.numerator;
  *denominator = t.denominator;
}

bool CMPEGCommon::GetVideoAspect(const SMPEGSequenceHeaderAndExt* h, int* x, int* y) {
  // A null header counts as code 0, which yields 0, 0 and false.
  return AspectOfCode(h ? h->aspectRatioInformation : 0, x, y);
}

// Reads bits 4 to 6 of the indication, so 0x48 gives field 4 and result 2. The result 6 stands for
// no match and makes FillMPEG2VideoInfo refuse the header. h must not be null.
int CMPEGCommon::GetProfile(const SMPEGSequenceHeaderAndExt* h) {
  switch ((h->profileAndLevelIndication >> 4) & 7) {
    case 1:
      return 5;
    case 2:
    case 3:
      return 3;
    case 4:
      return 2;
    case 5:
      return 1;
    default:
      return 6;
  }
}

// Reads the low four bits, so 0x48 gives 8 and result 2. The result 5 stands for no match and is
// refused by FillMPEG2VideoInfo.
int CMPEGCommon::GetLevel(const SMPEGSequenceHeaderAndExt* h) {
  switch (h->profileAndLevelIndication & 0xF) {
    case 4:
      return 4;
    case 6:
      return 3;
    case 8:
      return 2;
    case 10:
      return 1;
    default:
      return 5;
  }
}

int CMPEGCommon::FillMPEG2VideoInfo(std::vector<uint8_t>* format, const SMPEGSequenceHeaderAndExt* h, int aspectX,
                                    int aspectY) {
  // Every check comes before the block is written, so a result of -1 leaves *format as it was.
  if (!format || !h || h->headerLength < 12 || h->headerLength > velmora::kMPEGSequenceHeaderMax) return -1;
  const int profile = GetProfile(h), level = GetLevel(h);
  int x = aspectX, y = aspectY;
  // The caller's ratio wins when both parts are positive. Otherwise AspectOfCode overwrites the
  // pair from the header, and an unknown code fails the call.
  if (!(x > 0 && y > 0) && !AspectOfCode(h->aspectRatioInformation, &x, &y)) return -1;
  if (profile == 6 || level == 5) return -1;
  SMpeg2VideoInfo info;
  int64_t num, den;
  GetFrameTime(h, &num, &den);
  info.hdr.AvgTimePerFrame = num / den;
  info.hdr.dwBitRate = uint32_t(BitRate(h));
  info.hdr.dwPictAspectRatioX = uint32_t(x);
  info.hdr.dwPictAspectRatioY = uint32_t(y);
  info.hdr.bmiHeader = PictureHeader(Width(h), Height(h));
  info.dwProfile = uint32_t(profile);
  info.dwLevel = uint32_t(level);
  info.cbSequenceHeader = uint32_t(h->headerLength);
  format->assign(size_t(kMpeg2SequenceHeaderOffset + h->headerLength), 0);
  std::memcpy(format->data(), &info, kMpeg2SequenceHeaderOffset);
  std::memcpy(format->data() + kMpeg2SequenceHeaderOffset, h->header, size_t(h->headerLength));
  return 0;
}

// On success record->pbFormat points into *format, so the vector must outlive the record and stay
// unchanged. On false the record is untouched.
bool CMPEGCommon::CreateVideoMediaTypeRecord(const SMPEGSequenceHeaderAndExt* h, int aspectX, int aspectY,
                                             SAMMediaType* record, std::vector<uint8_t>* format) {
  if (!h || !record || !format || h->headerLength < 12 || h->headerLength > velmora::kMPEGSequenceHeaderMax)
    return false;
  if (HasSequenceExtension(h)) {
    if (FillMPEG2VideoInfo(format, h, aspectX, aspectY) < 0) return false;
    mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_MPEG2Video, SGUID_FORMAT_MPEG2Video, format,
                          true, false);
    return true;
  }
  // The aspect arguments have no effect on this path.
  FillMPEG1VideoInfo(format, h);
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_MPEG1Payload, SGUID_FORMAT_MPEGVideo, format,
                        false, true);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateVideoMediaType(const SMPEGSequenceHeaderAndExt* h, int aspectX, int aspectY) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  // The record points into the local format, so its pbFormat is good only until this function
  // returns.
  return CreateVideoMediaTypeRecord(h, aspectX, aspectY, &record, &format) ? MakeType(record) : nullptr;
}

bool CMPEGCommon::CreateSubpictureMediaTypeRecord(bool withVideoInfo, const SMPEGSequenceHeaderAndExt* h,
                                                  SAMMediaType* record, std::vector<uint8_t>* format) {
  if (!record || !format) return false;
  // Without video info the vector stays empty, and FillRecord then sets a null pbFormat and a size
  // of 0, though the format type is still MPEG-2 video.
  format->clear();
  if (withVideoInfo) {
    // Declared outside the null test because h may point to it until the block is filled.
    SMPEGSequenceHeaderAndExt fallback;
    if (!h) {
      // 720 x 480, 4:3, main profile at main level.
      std::memset(&fallback, 0, sizeof fallback);
      fallback.horizontalSize = 720;
      fallback.verticalSize = 480;
      fallback.aspectRatioInformation = 2;
      fallback.extensionStartCodeIdentifier = 1;
      // Gives profile 2 and level 2; a zero here would make FillMPEG2VideoInfo fail. The
      // frame-rate code stays 0, which GetFrameTime times as 29.97.
      fallback.profileAndLevelIndication = 0x48;
      fallback.headerLength = 12;
      CMPEGOps::WriteSequenceHeaderCopy(&fallback);
      h = &fallback;
    }
    if (FillMPEG2VideoInfo(format, h) < 0) return false;
  }
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK, SGUID_MEDIASUBTYPE_DVD_SUBPICTURE,
                        SGUID_FORMAT_MPEG2Video, format, true, false);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateSubpictureMediaType(bool withVideoInfo, const SMPEGSequenceHeaderAndExt* h) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  return CreateSubpictureMediaTypeRecord(withVideoInfo, h, &record, &format) ? MakeType(record) : nullptr;
}

void CMPEGCommon::GetSizeFromVideoAttr(SDVDVideoAttr attr, int* width, int* height) {
  *width = *height = 0;
  // Bit 13 set means no size: both values stay 0, and the DVD record builder takes a zero width as
  // failure.
  if (attr.word & 0x2000) return;
  const bool lines625 = attr.word & 0x30;
  *height = lines625 ? 576 : 480;
  // Bit 13 is the top bit of this field and is clear here, so the value lies between 0 and 3. A
  // word of 0x1800 gives 3: 352 x 240.
  switch ((attr.word >> 11) & 7) {
    case 0:
      *width = 720;
      break;
    case 1:
      *width = 704;
      break;
    case 2:
      *width = 352;
      break;
    case 3:
      *width = 352;
      *height = lines625 ? 288 : 240;
      break;
    default:
      break;
  }
}

// Bits 5 to 7 choose the base and n is the stream's number. Private streams carry 0xBD in the high
// byte and the substream in the low one: field 4 with n = 1 gives 0xBDA1. n must stay within 0 to
// 7, since 0xBD80 + 8 is already the base of field 6. Other fields give 0.
int CMPEGCommon::GetMPEGIdByAudioAttr(SDVDAudioAttr attr, int n) {
  switch ((attr.word >> 5) & 7) {
    case 0:
      return 0xBD80 + n;
    case 2:
      return 0xC0 + n;
    case 4:
      return 0xBDA0 + n;
    case 6:
      return 0xBD88 + n;
    case 7:
      return 0xBD90 + n;
    default:
      return 0;
  }
}

void CMPEGCommon::CreateSeqHeader(SDVDVideoAttr attr, SMPEGSequenceHeaderAndExt* h) {
  // Clearing first leaves the size, bit-rate and frame-rate extensions at 0, so they change
  // nothing when the readers apply them.
  std::memset(h, 0, sizeof *h);
  int width, height;
  GetSizeFromVideoAttr(attr, &width, &height);
  h->horizontalSize = uint16_t(width);
  h->verticalSize = uint16_t(height);
  h->aspectRatioInformation = ((attr.word >> 2) & 3) == 3 ? 3 : 2;
  h->frameRateCode = (attr.word & 0x30) ? 3 : 4;  // 25 or 29.97 frames per second
  h->extensionStartCodeIdentifier = 1;
  h->hasExtension = 1;
  h->profileAndLevelIndication = 0x48;
  // BitRate multiplies this by 400, giving 83,886,000 bits per second. It fits the 18 base bits,
  // so the extension can stay 0.
  h->bitRateValue = 209715;
  h->headerLength = 12;
  CMPEGOps::WriteSequenceHeaderCopy(h);
}

bool CMPEGCommon::CreateVideoMediaTypeRecord(bool dvdPack, SDVDVideoAttr attr, SAMMediaType* record,
                                             std::vector<uint8_t>* format) {
  if (!record || !format) return false;
  SMPEGSequenceHeaderAndExt h;
  CreateSeqHeader(attr, &h);
  if (!h.horizontalSize) return false;
  const SGUID major = dvdPack ? SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK : SGUID_MEDIATYPE_Video;
  // Bits 6 and 7 choose the coding: 1 builds an MPEG-2 record, 0 an MPEG-1 record, and 2 or 3 are
  // refused.
  switch ((attr.word >> 6) & 3) {
    case 1: {
      const int aspect = (attr.word >> 2) & 3;
      int x = aspect == 0 ? 4 : aspect == 3 ? 16 : 1, y = aspect == 0 ? 3 : aspect == 3 ? 9 : 1;
      // The ratio passed is positive, so the code in h is not consulted.
      if (FillMPEG2VideoInfo(format, &h, x, y) < 0) return false;
      mpegtypes::FillRecord(record, major, SGUID_MEDIASUBTYPE_MPEG2Video, SGUID_FORMAT_MPEG2Video, format, true, false);
      return true;
    }
    case 0:
      // CreateSeqHeader marked an extension; clearing the mark makes BitRate and GetFrameTime use
      // the base values alone.
      h.extensionStartCodeIdentifier = 0;
      FillMPEG1VideoInfo(format, &h);
      mpegtypes::FillRecord(record, major, SGUID_MEDIASUBTYPE_MPEG1Payload, SGUID_FORMAT_MPEGVideo, format, false,
                            true);
      return true;
    default:
      return false;
  }
}

VVelmoraMediaType CMPEGCommon::CreateSimpleMediaTypeFromDVD(IVelmoraMediaType* type) {
  if (!type) return nullptr;
  VVelmoraDShowType ds = type->CreateDShowType();
  // Types outside DVD packs are handed back as they are, without a new type being built.
  if (!ds || !(ds->GetMajorType() == SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK)) return VVelmoraMediaType(type);
  SAMMediaType record = *ds->GetDShowType();
  const SGUID sub = record.subtype;
  const bool video = sub == SGUID_MEDIASUBTYPE_MPEG2Video || sub == SGUID_MEDIASUBTYPE_MPEG1Payload ||
                     sub == SGUID_MEDIASUBTYPE_MPEG1Video;
  // Only the major type changes; the subtype and the format block carry over to the new type.
  record.majortype = video ? SGUID_MEDIATYPE_Video : SGUID_MEDIATYPE_Audio;
  return MakeType(record);
}
