// The format blocks of media types, byte for byte as demultiplexers write them and
// decoders read them: the bitmap header, the wave formats, the four video-information
// headers and the three Vorbis descriptions.
//
// Every record here is packed (alignment 1, no padding) and its size and every field
// offset are checked below, so a pointer to any byte of a format block may be read as
// one of these records. Where a block may sit at an odd address, read its fields by
// value (copy them to locals): a reference bound to a field there (std::max, test
// macros) is misaligned. Integers are little-endian on this machine, as in the blocks.
// Fields are 32-bit where the layouts say 32-bit (int32_t / uint32_t, never long).
//
// A format block travels in SAMMediaType::pbFormat (Engine/API/IVelmoraMedia.h); its
// format type GUID (Engine/API/VelmoraMediaGUIDs.h) says which record it starts with:
//   SGUID_FORMAT_WaveFormatEx    SWaveFormatEx (18 + cbSize bytes), or the 40-byte
//                                SWaveFormatExtensible when wFormatTag is 0xFFFE
//   SGUID_FORMAT_VideoInfo       SVideoInfoHeader (bitmap header at 48)
//   SGUID_FORMAT_MPEGVideo       SMpeg1VideoInfo (sequence header at 96)
//   SGUID_FORMAT_VideoInfo2      SVideoInfoHeader2 (bitmap header at 72)
//   SGUID_FORMAT_MPEG2Video      SMpeg2VideoInfo (sequence header at 132)
//   SGUID_FORMAT_VorbisFormat    SVorbisFormat (22 bytes; the headers come in the stream)
//   SGUID_FORMAT_VorbisFormat2   SVorbisFormat2 (24 bytes, then the three headers)
// A wave format with tag kWaveFormatTagVorbis is an SVorbisWaveFormat (24 bytes, then the
// three headers).
//
// Records read from outside bytes are checked against the block size (cbFormat) before
// a field is read: a record pointer into a block shorter than the record is never
// dereferenced. Nothing here allocates or locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Common/VelmoraGeometry.h"

// A four-character code: its first character in the lowest byte.
constexpr uint32_t VelmoraFourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

// Format tags of SWaveFormatEx::wFormatTag that the engine names.
inline constexpr uint16_t kWaveFormatTagPCM = 0x0001;
inline constexpr uint16_t kWaveFormatTagFloat = 0x0003;
inline constexpr uint16_t kWaveFormatTagMPEG = 0x0050;        // MPEG-1 audio layers 1 and 2
inline constexpr uint16_t kWaveFormatTagMP3 = 0x0055;
inline constexpr uint16_t kWaveFormatTagAAC = 0x00FF;
inline constexpr uint16_t kWaveFormatTagVorbis = 0x474F;      // SVorbisWaveFormat
inline constexpr uint16_t kWaveFormatTagExtensible = 0xFFFE;  // SWaveFormatExtensible

// SBitmapInfoHeader::biCompression values besides FourCCs.
inline constexpr uint32_t kBitmapCompressionRGB = 0;
inline constexpr uint32_t kBitmapCompressionBitFields = 3;

#pragma pack(push, 1)

// The bitmap information header (40 bytes). biHeight is negative for top-down rows.
// The engine keeps a picture rotation in the two pixels-per-metre fields (see the media
// operations toolbox, SetRotationToBitmapInfoHeader).
struct SBitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// The wave format (18 bytes); cbSize extra bytes follow it in the block.
struct SWaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// The extensible wave format (40 bytes): wFormatTag 0xFFFE, cbSize 22.
struct SWaveFormatExtensible {
  SWaveFormatEx Format;
  uint16_t wValidBitsPerSample = 0;  // also samples per block or reserved, by sub-format
  uint32_t dwChannelMask = 0;
  SGUID SubFormat;
};

// The video-information header (88 bytes). Rectangles are left, top, right, bottom;
// AvgTimePerFrame is the duration of one frame in 100-ns units.
struct SVideoInfoHeader {
  SRect rcSource;
  SRect rcTarget;
  uint32_t dwBitRate = 0;
  uint32_t dwBitErrorRate = 0;
  int64_t AvgTimePerFrame = 0;
  SBitmapInfoHeader bmiHeader;
};

// The second video-information header (112 bytes): the picture aspect ratio at 56, 60.
struct SVideoInfoHeader2 {
  SRect rcSource;
  SRect rcTarget;
  uint32_t dwBitRate = 0;
  uint32_t dwBitErrorRate = 0;
  int64_t AvgTimePerFrame = 0;
  uint32_t dwInterlaceFlags = 0;
  uint32_t dwCopyProtectFlags = 0;
  uint32_t dwPictAspectRatioX = 0;
  uint32_t dwPictAspectRatioY = 0;
  uint32_t dwControlFlags = 0;
  uint32_t dwReserved2 = 0;
  SBitmapInfoHeader bmiHeader;
};

// MPEG-1 video information: the video-information header, then cbSequenceHeader bytes
// of sequence header from byte 96 (the 4-byte array is the start of that run; the block
// is kMpeg1SequenceHeaderOffset + cbSequenceHeader bytes, at least sizeof).
struct SMpeg1VideoInfo {
  SVideoInfoHeader hdr;
  uint32_t dwStartTimeCode = 0;
  uint32_t cbSequenceHeader = 0;
  uint8_t bSequenceHeader[4] = {};
};
inline constexpr int kMpeg1SequenceHeaderOffset = 96;

// MPEG-2 video information, also the H.264 format block: the second video-information
// header, then profile, level, flags and cbSequenceHeader bytes of sequence header from
// byte 132. For H.264 the sequence header is the parameter sets, each preceded by its
// 16-bit big-endian length, and dwFlags is the size in bytes (1, 2 or 4) of the length
// field before each NAL unit in the samples.
struct SMpeg2VideoInfo {
  SVideoInfoHeader2 hdr;
  uint32_t dwStartTimeCode = 0;
  uint32_t cbSequenceHeader = 0;
  uint32_t dwProfile = 0;
  uint32_t dwLevel = 0;
  uint32_t dwFlags = 0;
  uint32_t dwSequenceHeader[1] = {};
};
inline constexpr int kMpeg2SequenceHeaderOffset = 132;

// Vorbis described by format type SGUID_FORMAT_VorbisFormat (22 bytes): the three
// header packets arrive in the stream. The bit rates are -1 when unknown.
struct SVorbisFormat {
  int16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  int32_t nMinBitsPerSec = 0;
  int32_t nAvgBitsPerSec = 0;
  int32_t nMaxBitsPerSec = 0;
  float fQuality = 0;
};

// Vorbis described by format type SGUID_FORMAT_VorbisFormat2 (24 bytes): the three
// header packets follow the record, one after the other, of the sizes given.
struct SVorbisFormat2 {
  uint32_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nBitsPerSample = 0;
  uint32_t headerSize[3] = {};
};

// Vorbis in a wave format with tag kWaveFormatTagVorbis (24 bytes): nBlockAlign is the
// fixed packet size (1 means one packet per sample), then the three header sizes; the
// header packets follow, one after the other.
struct SVorbisWaveFormat {
  SWaveFormatEx wfx;
  uint16_t headerSize[3] = {};
};

#pragma pack(pop)

// Sizes and offsets are the layouts' own; a change here breaks every reader.
static_assert(sizeof(SBitmapInfoHeader) == 40 && alignof(SBitmapInfoHeader) == 1);
static_assert(offsetof(SBitmapInfoHeader, biWidth) == 4 && offsetof(SBitmapInfoHeader, biHeight) == 8 &&
              offsetof(SBitmapInfoHeader, biPlanes) == 12 && offsetof(SBitmapInfoHeader, biBitCount) == 14 &&
              offsetof(SBitmapInfoHeader, biCompression) == 16 && offsetof(SBitmapInfoHeader, biSizeImage) == 20 &&
              offsetof(SBitmapInfoHeader, biXPelsPerMeter) == 24 &&
              offsetof(SBitmapInfoHeader, biYPelsPerMeter) == 28 && offsetof(SBitmapInfoHeader, biClrUsed) == 32 &&
              offsetof(SBitmapInfoHeader, biClrImportant) == 36);

static_assert(sizeof(SWaveFormatEx) == 18 && alignof(SWaveFormatEx) == 1);
static_assert(offsetof(SWaveFormatEx, nChannels) == 2 && offsetof(SWaveFormatEx, nSamplesPerSec) == 4 &&
              offsetof(SWaveFormatEx, nAvgBytesPerSec) == 8 && offsetof(SWaveFormatEx, nBlockAlign) == 12 &&
              offsetof(SWaveFormatEx, wBitsPerSample) == 14 && offsetof(SWaveFormatEx, cbSize) == 16);

static_assert(sizeof(SWaveFormatExtensible) == 40 && alignof(SWaveFormatExtensible) == 1);
static_assert(offsetof(SWaveFormatExtensible, wValidBitsPerSample) == 18 &&
              offsetof(SWaveFormatExtensible, dwChannelMask) == 20 && offsetof(SWaveFormatExtensible, SubFormat) == 24);

static_assert(sizeof(SVideoInfoHeader) == 88 && alignof(SVideoInfoHeader) == 1);
static_assert(offsetof(SVideoInfoHeader, rcSource) == 0 && offsetof(SVideoInfoHeader, rcTarget) == 16 &&
              offsetof(SVideoInfoHeader, dwBitRate) == 32 && offsetof(SVideoInfoHeader, dwBitErrorRate) == 36 &&
              offsetof(SVideoInfoHeader, AvgTimePerFrame) == 40 && offsetof(SVideoInfoHeader, bmiHeader) == 48);

static_assert(sizeof(SVideoInfoHeader2) == 112 && alignof(SVideoInfoHeader2) == 1);
static_assert(offsetof(SVideoInfoHeader2, rcSource) == 0 && offsetof(SVideoInfoHeader2, rcTarget) == 16 &&
              offsetof(SVideoInfoHeader2, dwBitRate) == 32 && offsetof(SVideoInfoHeader2, dwBitErrorRate) == 36 &&
              offsetof(SVideoInfoHeader2, AvgTimePerFrame) == 40 &&
              offsetof(SVideoInfoHeader2, dwInterlaceFlags) == 48 &&
              offsetof(SVideoInfoHeader2, dwCopyProtectFlags) == 52 &&
              offsetof(SVideoInfoHeader2, dwPictAspectRatioX) == 56 &&
              offsetof(SVideoInfoHeader2, dwPictAspectRatioY) == 60 &&
              offsetof(SVideoInfoHeader2, dwControlFlags) == 64 && offsetof(SVideoInfoHeader2, dwReserved2) == 68 &&
              offsetof(SVideoInfoHeader2, bmiHeader) == 72);

static_assert(sizeof(SMpeg1VideoInfo) == 100 && alignof(SMpeg1VideoInfo) == 1);
static_assert(offsetof(SMpeg1VideoInfo, dwStartTimeCode) == 88 && offsetof(SMpeg1VideoInfo, cbSequenceHeader) == 92 &&
              offsetof(SMpeg1VideoInfo, bSequenceHeader) == kMpeg1SequenceHeaderOffset);

static_assert(sizeof(SMpeg2VideoInfo) == 136 && alignof(SMpeg2VideoInfo) == 1);
static_assert(offsetof(SMpeg2VideoInfo, hdr) == 0 && offsetof(SMpeg2VideoInfo, dwStartTimeCode) == 112 &&
              offsetof(SMpeg2VideoInfo, cbSequenceHeader) == 116 && offsetof(SMpeg2VideoInfo, dwProfile) == 120 &&
              offsetof(SMpeg2VideoInfo, dwLevel) == 124 && offsetof(SMpeg2VideoInfo, dwFlags) == 128 &&
              offsetof(SMpeg2VideoInfo, dwSequenceHeader) == kMpeg2SequenceHeaderOffset);

static_assert(sizeof(SVorbisFormat) == 22 && alignof(SVorbisFormat) == 1);
static_assert(offsetof(SVorbisFormat, nSamplesPerSec) == 2 && offsetof(SVorbisFormat, nMinBitsPerSec) == 6 &&
              offsetof(SVorbisFormat, nAvgBitsPerSec) == 10 && offsetof(SVorbisFormat, nMaxBitsPerSec) == 14 &&
              offsetof(SVorbisFormat, fQuality) == 18);

static_assert(sizeof(SVorbisFormat2) == 24 && alignof(SVorbisFormat2) == 1);
static_assert(offsetof(SVorbisFormat2, nSamplesPerSec) == 4 && offsetof(SVorbisFormat2, nBitsPerSample) == 8 &&
              offsetof(SVorbisFormat2, headerSize) == 12);

static_assert(sizeof(SVorbisWaveFormat) == 24 && alignof(SVorbisWaveFormat) == 1);
static_assert(offsetof(SVorbisWaveFormat, headerSize) == 18);
