/*
 * Converts H.264 NAL units between escaped, unescaped, length-prefixed and start-code forms, and
 * wraps an SPS and PPS in a video media type. GetNALUSize and ExtractNALU share one scan: a 32-bit
 * register takes in an input byte per step and is tested for 00 00 01. BuildMediaTypeRecord
 * unescapes the SPS through ExtractNALU for parsing but stores the bytes as given, and
 * BuildMediaType passes that record to the type constructor. GetNALLengthSize reads back the
 * length size the record carries in dwFlags.
 */
#include "Engine/Plugins/MPEGCommon/H264Ops.h"

#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Plugins/MPEGCommon/AvcSps.h"

namespace {

// The shift register of the start-code scans starts as if a non-zero byte came before.
constexpr uint32_t kScanStart = 0xFFFFFFFFu;

// When the last three bytes shifted in are 00 00 01 (the 01 at index i): the index of the
// start code's first byte, one earlier for a fourth zero before it.
inline bool StartCodeEnd(uint32_t reg) { return (reg & 0x00FFFFFFu) == 1u; }
// The 0xFF bytes of kScanStart keep this from going negative: 00 00 01 at the very start gives FF
// 00 00 01 at i = 2, so the result is 0, not -1.
inline int StartCodeBegin(uint32_t reg, int i) { return (reg & 0xFF000000u) == 0 ? i - 3 : i - 2; }

}  // namespace

int CH264Ops::GetNALUSize(const uint8_t* data, int length) {
  if (!data || length <= 0) return 0;
  uint32_t reg = kScanStart;
  for (int i = 0; i < length; ++i) {
    reg = (reg << 8) | data[i];
    // For 65 88 00 00 00 01 the match comes at i = 5 with a zero top byte, so the size is 2.
    if (StartCodeEnd(reg)) return StartCodeBegin(reg, i);
  }
  return length;
}

int CH264Ops::ExtractNALU(uint8_t* out, const uint8_t* data, int length, int* consumed) {
  if (!data || length <= 0) {
    if (consumed) *consumed = 0;
    return 0;
  }
  uint32_t reg = kScanStart;
  int written = 0;
  int zeros = 0;  // zero bytes written in a row
  for (int i = 0; i < length; ++i) {
    const uint8_t b = data[i];
    // The register follows the raw input, dropped bytes included. 00 00 03 01 therefore comes out
    // as 00 00 01 without being taken for a start code.
    reg = (reg << 8) | b;
    if (StartCodeEnd(reg)) {
      // The start code's zeros were written already (never dropped): take them back.
      const int begin = StartCodeBegin(reg, i);
      written -= i - begin;
      if (consumed) *consumed = begin;
      return written;
    }
    // The byte after the 03 is not looked at. The zero count restarts, so a second 03 directly
    // behind this one is kept.
    if (b == 3 && zeros >= 2) {
      zeros = 0;
      continue;
    }
    out[written++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (consumed) *consumed = length;
  return written;
}

int CH264Ops::ConvertRBSPToNALU(uint8_t* out, const uint8_t* data, int length) {
  if (!data || length <= 0) return 0;
  int written = 0;
  int zeros = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t b = data[i];
    // The count restarts at the inserted byte, and b itself may begin a new run: 00 00 00 00
    // becomes 00 00 03 00 00. At most one byte is added per two input bytes, which the caller's
    // buffer size relies on.
    if (zeros >= 2 && b <= 3) {
      out[written++] = 3;
      zeros = 0;
    }
    out[written++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return written;
}

int CH264Ops::AVC1SampleToNALU(uint8_t* out, const uint8_t* sample, int length, int lengthSize) {
  if (!sample || length <= 0) return 0;
  const int fieldSize = lengthSize == 1 || lengthSize == 2 ? lengthSize : 4;
  size_t pos = 0;
  size_t written = 0;
  const size_t total = size_t(length);
  while (total - pos >= size_t(fieldSize)) {
    uint32_t n = 0;
    for (int i = 0; i < fieldSize; ++i) n = (n << 8) | sample[pos + i];
    pos += size_t(fieldSize);
    // pos is already past the length field, so continue tries the very next bytes as a new length.
    // A length of 0 passes this test and writes a bare start code.
    if (n > 0x7FFFFFFFu || n > total - pos) continue;
    out[written] = 0;
    out[written + 1] = 0;
    out[written + 2] = 0;
    out[written + 3] = 1;
    std::memcpy(out + written + 4, sample + pos, n);
    written += 4 + size_t(n);
    pos += n;
  }
  return int(written);
}

// Zero-length units grow the most: ten 1-byte lengths of 0 become 40 bytes. The added fieldSize
// makes up for the rounded-down division: 7 bytes holding one 4-byte length and 3 data bytes need
// 7, and the bound is 7 / 4 * 4 + 4 = 8.
int CH264Ops::AVC1SampleToNALUBound(int length, int lengthSize) {
  if (length <= 0) return 0;
  const int fieldSize = lengthSize == 1 || lengthSize == 2 ? lengthSize : 4;
  // Each unit turns fieldSize + n input bytes into 4 + n: at most 4 / fieldSize times.
  const int64_t bound = int64_t(length) / fieldSize * 4 + fieldSize;
  return bound > 0x7FFFFFFF ? 0x7FFFFFFF : int(bound);
}

bool CH264Ops::BuildMediaTypeRecord(uint32_t fourcc, const uint8_t* sps, int spsLength, const uint8_t* pps,
                                    int ppsLength, SAMMediaType* record, std::vector<uint8_t>* format) {
  if (!record || !format || !sps || spsLength <= 1) return false;
  if (!pps || ppsLength < 0) ppsLength = 0;
  // The SPS without its emulation-prevention bytes, then parsed.
  std::vector<uint8_t> rbsp(static_cast<size_t>(spsLength));
  // Unescaping never lengthens the data, so spsLength bytes are enough. The SPS must come without
  // a start code, as ExtractNALU stops at the first one.
  const int rbspLength = ExtractNALU(rbsp.data(), sps, spsLength);
  SAVC_SPS parsed;
  int width = 0;
  int height = 0;
  if (!avc_readSPS(&parsed, rbsp.data(), rbspLength) || !AvcPictureSize(parsed, &width, &height)) return false;
  // The 2-byte length fields cap each set at 65535 bytes.
  if (spsLength > 0xFFFF || ppsLength > 0xFFFF) return false;

  const bool annexB = VelmoraUpcaseFourCC(fourcc) == VelmoraFourCC("H264");
  // The 4 extra bytes are the two 2-byte length fields: an SPS of 20 bytes and a PPS of 4 give 28.
  // A missing PPS still gets its field, holding 0.
  const uint32_t sequenceSize = annexB ? 0 : uint32_t(spsLength + ppsLength + 4);
  format->assign(sizeof(SMpeg2VideoInfo) + sequenceSize, 0);
  SMpeg2VideoInfo info;
  info.hdr.bmiHeader.biSize = sizeof(SBitmapInfoHeader);
  info.hdr.bmiHeader.biWidth = width;
  info.hdr.bmiHeader.biHeight = height;
  info.hdr.bmiHeader.biPlanes = 1;
  info.hdr.bmiHeader.biBitCount = 24;
  info.hdr.bmiHeader.biCompression = fourcc;
  info.hdr.bmiHeader.biSizeImage = uint32_t(width) * uint32_t(height);
  info.dwStartTimeCode = 0;
  info.cbSequenceHeader = sequenceSize;
  info.dwProfile = uint32_t(parsed.profile_idc);
  info.dwLevel = uint32_t(parsed.level_idc);
  // This describes the samples. The parameter sets in the block itself use 2-byte lengths whatever
  // stands here.
  info.dwFlags = uint32_t(velmora::kH264DefaultNalLengthSize);
  std::memcpy(format->data(), &info, kMpeg2SequenceHeaderOffset);
  if (sequenceSize) {
    uint8_t* p = format->data() + kMpeg2SequenceHeaderOffset;
    *p++ = uint8_t(spsLength >> 8);
    *p++ = uint8_t(spsLength);
    std::memcpy(p, sps, size_t(spsLength));
    p += spsLength;
    *p++ = uint8_t(ppsLength >> 8);
    *p++ = uint8_t(ppsLength);
    if (ppsLength) std::memcpy(p, pps, size_t(ppsLength));
  }

  *record = SAMMediaType{};
  record->majortype = SGUID_MEDIATYPE_Video;
  record->subtype = VelmoraFourCCGUID(fourcc);
  record->bFixedSizeSamples = 0;
  record->bTemporalCompression = 1;
  record->lSampleSize = 0;
  record->formattype = SGUID_FORMAT_MPEG2Video;
  record->cbFormat = uint32_t(format->size());
  // The pointer is taken once the block has its final size; resizing the vector afterwards could
  // leave it dangling.
  record->pbFormat = format->data();
  return true;
}

VVelmoraMediaType CH264Ops::BuildMediaType(uint32_t fourcc, const uint8_t* sps, int spsLength, const uint8_t* pps,
                                           int ppsLength) {
  SAMMediaType record;
  // Backs record.pbFormat, so it has to stay in scope until CreateDShowType has returned.
  std::vector<uint8_t> format;
  if (!BuildMediaTypeRecord(fourcc, sps, spsLength, pps, ppsLength, &record, &format)) return nullptr;
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!constructor) return nullptr;
  return VVelmoraMediaType(constructor->CreateDShowType(&record));
}

int CH264Ops::GetNALLengthSize(const SAMMediaType* type) {
  // The block has to reach just to the end of dwFlags, not to the full structure size. The value
  // is copied out with memcpy because pbFormat need not be aligned.
  if (!type || !type->pbFormat || type->formattype != SGUID_FORMAT_MPEG2Video ||
      type->cbFormat < offsetof(SMpeg2VideoInfo, dwFlags) + sizeof(uint32_t))
    return velmora::kH264DefaultNalLengthSize;
  uint32_t flags;
  std::memcpy(&flags, type->pbFormat + offsetof(SMpeg2VideoInfo, dwFlags), sizeof flags);
  return flags == 1 || flags == 2 || flags == 4 ? int(flags) : velmora::kH264DefaultNalLengthSize;
}

int CH264Ops::ReadVarSize(int fieldSize, const uint8_t* p) {
  if (!p) return 0;
  switch (fieldSize) {
    case 1: return p[0];
    case 2: return (p[0] << 8) | p[1];
    // The bytes are widened to unsigned before shifting, so a set top bit does not overflow a
    // signed shift. Such a value comes back negative: FF FF FF FE gives -2.
    case 4: return int((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    default: return 0;
  }
}
