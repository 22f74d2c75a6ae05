// The elementary-stream readers of CMPEGOps: MPEG audio, ADTS, AC-3, DVD LPCM frame
// information, MPEG video picture and sequence headers, and their searches.
#include "Engine/Common/MPEGOps/MPEGOps.h"

#include <cstring>

#include "Engine/Common/MPEGOps/MPEGBits.h"

using namespace velmora;

namespace {
// Reads up to four bytes unchecked, so callers make sure they are there.
bool StartCode(const uint8_t* p, uint8_t code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }
constexpr int kQuantiserMatrixBytes = 64;
constexpr int kSequenceHeaderBytes = 12;
constexpr int kSequenceExtensionBytes = 10;
}  // namespace

// The fields add up to exactly 32 bits. FF FB 90 00 gives versionID 3, layer 1, protectionBit 1
// and bitrateIndex 9. The sync word is read as 11 bits because MPEG-2.5 has versionID 0.
int CMPEGOps::ReadAudioHeader(const uint8_t* data, int length, SMPEGAudioHeader* h) {
  if (!data || length < 4) return kMPEGNeedMore;
  CMPEGBits b(data, 4);
  h->syncword = uint16_t(b.Get(11));
  if (h->syncword != 0x7FF) return kMPEGNoSync;
  h->versionID = uint8_t(b.Get(2));
  h->layer = uint8_t(b.Get(2));
  h->protectionBit = uint8_t(b.Get(1));
  h->bitrateIndex = uint8_t(b.Get(4));
  h->samplingFrequency = uint8_t(b.Get(2));
  h->paddingBit = uint8_t(b.Get(1));
  h->privateBit = uint8_t(b.Get(1));
  h->mode = uint8_t(b.Get(2));
  h->modeExtension = uint8_t(b.Get(2));
  h->copyright = uint8_t(b.Get(1));
  h->original = uint8_t(b.Get(1));
  h->emphasis = uint8_t(b.Get(2));
  // Version 1, layer 0 and sampling code 3 are reserved, and bitrate index 15 is forbidden. Index
  // 0 is the free format, whose bit rate the header does not tell. These checks also weed out
  // chance sync patterns for FindAudioHeaderRaw.
  if (h->versionID == 1 || h->layer == 0 || h->bitrateIndex == 0 || h->bitrateIndex == 15 ||
      h->samplingFrequency == 3)
    return kMPEGMalformed;
  return kMPEGOK;
}

// Tests the 11 sync bits first, lets ReadAudioHeader judge the rest, and moves on by one byte
// after a refusal. Refused candidates also write to h, so its contents count only when the result
// is 0.
int CMPEGOps::FindAudioHeaderRaw(const uint8_t* data, SMPEGAudioHeader* h, int length, int* position) {
  if (!data || length < 4) return kMPEGNoSync;
  for (int i = 0; i + 4 <= length; ++i) {
    if (data[i] != 0xFF || (data[i + 1] & 0xE0) != 0xE0) continue;
    if (ReadAudioHeader(data + i, length - i, h) == kMPEGOK) {
      if (position) *position = i;
      return kMPEGOK;
    }
  }
  return kMPEGNoSync;
}

int CMPEGOps::FindAudioHeader(const SMPEGPESPacket* p, SMPEGAudioHeader* h) {
  if (!p || p->streamId < 0xC0 || p->streamId > 0xDF) return kMPEGNoSync;
  return FindAudioHeaderRaw(p->data, h, p->dataLength);
}

int CMPEGOps::ReadADTSHeader(const uint8_t* data, int length, SMPEGADTSHeader* h) {
  if (!data || length < 7) return kMPEGNeedMore;
  CMPEGBits b(data, 7);
  h->syncword = uint16_t(b.Get(12));
  if (h->syncword != 0xFFF) return kMPEGNoSync;
  h->id = uint8_t(b.Get(1));
  h->layer = uint8_t(b.Get(2));
  h->protectionAbsent = uint8_t(b.Get(1));
  h->profile = uint8_t(b.Get(2));
  h->samplingFrequencyIndex = uint8_t(b.Get(4));
  h->privateBit = uint8_t(b.Get(1));
  h->channelConfiguration = uint8_t(b.Get(3));
  h->originalCopy = uint8_t(b.Get(1));
  h->home = uint8_t(b.Get(1));
  h->copyrightIdentificationBit = uint8_t(b.Get(1));
  h->copyrightIdentificationStart = uint8_t(b.Get(1));
  h->frameLength = uint16_t(b.Get(13));
  h->bufferFullness = uint16_t(b.Get(11));
  h->numberOfRawDataBlocks = uint8_t(b.Get(2));
  h->crc = 0;
  // A zero protectionAbsent means that two CRC bytes follow the 7 fixed ones, making the header 9
  // bytes long.
  if (!h->protectionAbsent) {
    if (length < 9) return kMPEGMalformed;
    h->crc = uint16_t(data[7] << 8 | data[8]);
  }
  if (h->samplingFrequencyIndex >= 12) return kMPEGMalformed;
  return kMPEGOK;
}

int CMPEGOps::FindADTSHeader(const uint8_t* data, int length, SMPEGADTSHeader* h, int* position) {
  if (!data || length < 2) return kMPEGNoSync;
  for (int i = 0; i + 1 < length; ++i) {
    if (data[i] != 0xFF || data[i + 1] < 0xF0) continue;
    // A header cut short by the end of the data fails here as well, so a caller reading in pieces
    // cannot tell it from an absent one.
    if (ReadADTSHeader(data + i, length - i, h) == kMPEGOK) {
      if (position) *position = i;
      return kMPEGOK;
    }
  }
  return kMPEGNoSync;
}

int CMPEGOps::FindADTSHeader(const SMPEGPESPacket* p, SMPEGADTSHeader* h) {
  return p ? FindADTSHeader(p->data, p->dataLength, h) : kMPEGNoSync;
}

int CMPEGOps::ReadAC3Header(const uint8_t* data, int length, SMPEGAC3Header* h) {
  if (!data || length < 8) return kMPEGNoSync;
  CMPEGBits b(data, 8);
  h->syncword = uint16_t(b.Get(16));
  if (h->syncword != 0x0B77) return kMPEGNoSync;
  h->crc1 = uint16_t(b.Get(16));
  h->fscod = uint8_t(b.Get(2));
  h->frmsizecod = uint8_t(b.Get(6));
  h->bsid = uint8_t(b.Get(5));
  h->bsmod = uint8_t(b.Get(3));
  h->acmod = uint8_t(b.Get(3));
  // lfeon has no fixed place: acmod 1 puts it at bit 51, 2 at bit 53 and 7 at bit 55, so the skips
  // depend on acmod. Even the longest case ends within 7 bytes.
  if ((h->acmod & 1) && h->acmod != 1) b.Skip(2);  // cmixlev
  if (h->acmod & 4) b.Skip(2);                      // surmixlev
  if (h->acmod == 2) b.Skip(2);                     // dsurmod
  h->lfeon = uint8_t(b.Get(1));
  if (h->fscod == 3 || h->frmsizecod > 37) return kMPEGNoSync;
  return kMPEGOK;
}

int CMPEGOps::FindAC3Header(const uint8_t* data, int length, SMPEGAC3Header* h, int* position) {
  if (!data) return kMPEGNoSync;
  for (int i = 0; i + 1 < length; ++i) {
    if (data[i] != 0x0B || data[i + 1] != 0x77) continue;
    if (ReadAC3Header(data + i, length - i, h) == kMPEGOK) {
      if (position) *position = i;
      return kMPEGOK;
    }
  }
  return kMPEGNoSync;
}

int CMPEGOps::FindAC3Header(const SMPEGPESPacket* p, SMPEGAC3Header* h, int* position) {
  return p ? FindAC3Header(p->data, p->dataLength, h, position) : kMPEGNoSync;
}

// Moves one byte at a time, not by frame length, so every offset that reads as a header is
// counted. Null data gives count 0, first -1 and still result 0.
int CMPEGOps::CountAC3Headers(const uint8_t* data, int length, int* count, int* first) {
  int n = 0, at = -1;
  SMPEGAC3Header h;
  for (int i = 0; data && i + 1 < length; ++i) {
    if (data[i] != 0x0B || data[i + 1] != 0x77) continue;
    if (ReadAC3Header(data + i, length - i, &h) == kMPEGOK) {
      if (at < 0) at = i;
      ++n;
    }
  }
  if (count) *count = n;
  if (first) *first = at;
  return kMPEGOK;
}

int CMPEGOps::ReadPictureHeader(const uint8_t* data, int length, SMPEGPictureHeader* h) {
  if (!data || length < 8) return kMPEGNeedMore;
  if (!StartCode(data, 0x00)) return kMPEGNoSync;
  // 00 0F FF F8 after the start code gives temporalReference 0, pictureCodingType 1 and vbvDelay
  // 0xFFFF; the last 3 bits stay unread.
  CMPEGBits b(data + 4, 4);
  h->temporalReference = uint16_t(b.Get(10));
  h->pictureCodingType = uint8_t(b.Get(3));
  h->vbvDelay = uint16_t(b.Get(16));
  // Type 4, the D picture of MPEG-1, is refused along with the reserved values.
  if (h->pictureCodingType < 1 || h->pictureCodingType > 3) return kMPEGMalformed;
  return kMPEGOK;
}

int CMPEGOps::FindPictureHeader(const uint8_t* data, int length, int* position, unsigned char* codingType) {
  SMPEGPictureHeader h;
  for (int i = 0; data && i <= length - 9; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0) continue;
    if (ReadPictureHeader(data + i, length - i, &h) == kMPEGOK) {
      if (position) *position = i;
      if (codingType) *codingType = h.pictureCodingType;
      return kMPEGOK;
    }
  }
  return kMPEGNoSync;
}

int CMPEGOps::ReadSequenceHeaderAndExt(const uint8_t* data, int length, SMPEGSequenceHeaderAndExt* h) {
  if (!data || length < kSequenceHeaderBytes) return kMPEGNeedMore;
  if (!StartCode(data, 0xB3)) return kMPEGNoSync;
  CMPEGBits b(data + 4, size_t(length - 4));
  h->horizontalSize = uint16_t(b.Get(12));
  h->verticalSize = uint16_t(b.Get(12));
  h->aspectRatioInformation = uint8_t(b.Get(4));
  h->frameRateCode = uint8_t(b.Get(4));
  h->bitRateValue = b.Get(18);
  if (!b.Flag()) return kMPEGMalformed;  // marker bit
  h->vbvBufferSize = uint16_t(b.Get(10));
  h->constrainedParametersFlag = uint8_t(b.Get(1));
  h->loadIntraQuantiserMatrix = uint8_t(b.Get(1));
  int size = kSequenceHeaderBytes;
  // The fields so far end one bit before byte 12. Without an intra matrix that bit is the
  // non-intra flag. With one it is already the matrix's first bit, and the flag moves to the last
  // bit of byte 75.
  if (h->loadIntraQuantiserMatrix) {
    size += kQuantiserMatrixBytes;
    // Skip checks nothing, so the length is tested before it.
    if (length < size) return kMPEGNeedMore;
    b.Skip(8 * kQuantiserMatrixBytes);
  }
  h->loadNonIntraQuantiserMatrix = uint8_t(b.Get(1));
  if (h->loadNonIntraQuantiserMatrix) {
    size += kQuantiserMatrixBytes;
    if (length < size) return kMPEGNeedMore;
  }
  h->hasExtension = 0;
  h->extensionStartCodeIdentifier = 0;
  // An extension that is absent, cut short or of another kind is no error: the plain sequence
  // header is returned and the remaining extension fields stay untouched.
  if (length - size >= kSequenceExtensionBytes && StartCode(data + size, 0xB5)) {
    CMPEGBits e(data + size + 4, kSequenceExtensionBytes - 4);
    uint8_t identifier = uint8_t(e.Get(4));
    if (identifier == 1) {
      h->extensionStartCodeIdentifier = identifier;
      h->profileAndLevelIndication = uint8_t(e.Get(8));
      h->progressiveSequence = uint8_t(e.Get(1));
      h->chromaFormat = uint8_t(e.Get(2));
      h->horizontalSizeExtension = uint8_t(e.Get(2));
      h->verticalSizeExtension = uint8_t(e.Get(2));
      h->bitRateExtension = uint16_t(e.Get(12));
      h->hasExtension = uint8_t(e.Get(1));  // marker bit
      h->vbvBufferSizeExtension = uint8_t(e.Get(8));
      h->lowDelay = uint8_t(e.Get(1));
      h->frameRateExtensionN = uint8_t(e.Get(2));
      h->frameRateExtensionD = uint8_t(e.Get(5));
      size += kSequenceExtensionBytes;
    }
  }
  // size is at most 12 + 64 + 64 + 10 = 150, the capacity of header, and each part was checked
  // against length above.
  std::memcpy(h->header, data, size_t(size));
  h->headerLength = size;
  return kMPEGOK;
}

int CMPEGOps::FindSequenceHeaderAndExt(const SMPEGPESPacket* p, SMPEGSequenceHeaderAndExt* h) {
  if (!p || !p->data || p->streamId < 0xE0 || p->streamId > 0xEF) return kMPEGNoSync;
  // The first start code decides: whatever the reader answers there is returned, -12 for a cut-off
  // matrix included, and later start codes are not tried.
  for (int i = 0; i + kSequenceHeaderBytes <= p->dataLength; ++i)
    if (StartCode(p->data + i, 0xB3)) return ReadSequenceHeaderAndExt(p->data + i, p->dataLength - i, h);
  return kMPEGNoSync;
}

// Packs the fields the way ReadSequenceHeaderAndExt takes them apart and leaves the bytes from 12
// on as they are. For 720 x 576, bytes 4 to 6 become 2D 02 40.
int CMPEGOps::WriteSequenceHeaderCopy(SMPEGSequenceHeaderAndExt* h) {
  uint8_t* p = h->header;
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = 0xB3;
  p[4] = uint8_t(h->horizontalSize >> 4);
  p[5] = uint8_t((h->horizontalSize & 0xF) << 4 | ((h->verticalSize >> 8) & 0xF));
  p[6] = uint8_t(h->verticalSize);
  p[7] = uint8_t((h->aspectRatioInformation & 0xF) << 4 | (h->frameRateCode & 0xF));
  uint32_t rate = h->bitRateValue & 0x3FFFF;
  p[8] = uint8_t(rate >> 10);
  p[9] = uint8_t(rate >> 2);
  // bit rate (2 bits), marker, vbv buffer size (10 bits), three flags
  uint32_t v = (rate & 3) << 14 | 1u << 13 | uint32_t(h->vbvBufferSize & 0x3FF) << 3 |
               uint32_t(h->constrainedParametersFlag & 1) << 2 | uint32_t(h->loadIntraQuantiserMatrix & 1) << 1;
  // With an intra matrix the last bit is the matrix's first; else the non-intra flag.
  v |= h->loadIntraQuantiserMatrix ? (p[11] & 1u) : uint32_t(h->loadNonIntraQuantiserMatrix & 1);
  // Byte 11 was read above for the matrix bit, so it is written only now. Rate 15000, buffer size
  // 112 and no flags give v = 0x2380, thus 23 80.
  p[10] = uint8_t(v >> 8);
  p[11] = uint8_t(v);
  if (h->headerLength < kSequenceHeaderBytes) h->headerLength = kSequenceHeaderBytes;
  return kMPEGOK;
}

// There is no sync word, so data must point at the frame information itself and -1 is never
// returned. 00 01 80 reads as 16 bits, 48 kHz, two channels and dynamicRange 0x80.
int CMPEGOps::ReadLPCMAudioFrameInfo(const uint8_t* data, int length, SMPEGLPCMAudioFrameInfo* f) {
  if (!data || length < 3) return kMPEGNeedMore;
  CMPEGBits b(data, 3);
  f->emphasis = uint8_t(b.Get(1));
  f->mute = uint8_t(b.Get(1));
  b.Skip(1);
  f->frameNumber = uint8_t(b.Get(5));
  f->quantisationWordLength = uint8_t(b.Get(2));
  f->samplingFrequency = uint8_t(b.Get(2));
  b.Skip(1);
  f->numberOfChannels = uint8_t(b.Get(3));
  f->dynamicRange = uint8_t(b.Get(8));
  if (f->quantisationWordLength == 3 || f->samplingFrequency >= 2) return kMPEGMalformed;
  return kMPEGOK;
}
