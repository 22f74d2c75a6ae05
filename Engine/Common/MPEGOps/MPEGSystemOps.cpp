// The system-stream readers of CMPEGOps: pack and system headers, PES, padding and
// private-stream-2 packets, transport packets and the program association and program
// map sections; and the 33-bit time fields.
#include <cstring>

#include "Engine/Common/MPEGOps/MPEGBits.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"

using namespace velmora;

namespace {
bool StartCode(const uint8_t* p, uint8_t code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }
uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr int kTSPacketSize = 188;
constexpr int kTSPayloadMax = 184;
constexpr int kPATLoopMax = 1028;  // 256 programs and the CRC
constexpr int kCRCSize = 4;

// A PES time field of 5 bytes (PTS or DTS).
int64_t PESTime(const uint8_t* p) { return GetMPEG2PTS(p[0], BE16(p + 1), BE16(p + 3)); }
}  // namespace

// Joins 3, 15 and 15 bits into a 33-bit time. The low bit of each argument is a marker that must
// be 1, or the result is -1, which no valid time equals. The top four bits of first are ignored,
// so a prefix or a splice type may sit there. The bytes 21 00 05 BF 21 give 0, 2 and 24464, so 2 *
// 32768 + 24464 = 90000, one second at 90 kHz.
int64_t GetMPEG2PTS(uint8_t first, uint16_t middle, uint16_t last) {
  if (!(first & 1) || !(middle & 1) || !(last & 1)) return -1;
  return int64_t((first >> 1) & 7) << 30 | int64_t(middle >> 1) << 15 | int64_t(last >> 1);
}

int64_t GetMPEG1PTS(uint8_t first, uint32_t rest) {
  return GetMPEG2PTS(first, uint16_t(rest >> 16), uint16_t(rest));
}

// Unpacks a 33-bit base, split 3, 15 and 15 by markers at bits 42, 26 and 10, and then a 9-bit
// extension. The two words overlap in bytes 2 and 3, so only the low half of the second is used. A
// clear marker gives -1 and leaves *extension untouched; extension may be null.
int64_t GetMPEG2SCR(uint32_t bytes0to3, uint32_t bytes2to5, uint16_t* extension) {
  uint64_t v = uint64_t(bytes0to3) << 16 | (bytes2to5 & 0xFFFF);  // the 48 bits of bytes 0-5
  if (!(v >> 42 & 1) || !(v >> 26 & 1) || !(v >> 10 & 1)) return -1;
  if (extension) *extension = uint16_t(v >> 1 & 0x1FF);
  return int64_t((v >> 43 & 7) << 30 | (v >> 27 & 0x7FFF) << 15 | (v >> 11 & 0x7FFF));
}

int CMPEGOps::ReadPackHeader(const uint8_t* data, int length, SMPEGPackHeader* h) {
  if (!data || length < 12) return kMPEGNeedMore;
  if (!StartCode(data, 0xBA)) return kMPEGNoSync;
  h->systemClockReferenceBase = -1;
  h->systemClockReferenceExtension = 0;
  h->packStuffingLength = 0;
  // The top bits of byte 4 tell the formats apart: an MPEG-2 header opens with 01, an MPEG-1
  // header with 0010, which stays below 0x40.
  if (data[4] < 0x40) {
    h->mpeg2 = false;
    h->headerLength = 12;
    h->systemClockReferenceBase = GetMPEG1PTS(data[4], BE32(data + 5));
    if (h->systemClockReferenceBase < 0) return kMPEGMalformed;
    if (!(data[9] & 0x80) || !(data[11] & 1)) return kMPEGMalformed;
    h->programMuxRate = (uint32_t(data[9] & 0x7F) << 15) | uint32_t(data[10]) << 7 | uint32_t(data[11] >> 1);
    return kMPEGOK;
  }
  h->mpeg2 = true;
  if (length < 14) return kMPEGNeedMore;
  h->systemClockReferenceBase = GetMPEG2SCR(BE32(data + 4), BE32(data + 6), &h->systemClockReferenceExtension);
  uint32_t mux = uint32_t(data[10]) << 16 | uint32_t(data[11]) << 8 | data[12];
  h->programMuxRate = mux >> 2;
  h->packStuffingLength = data[13] & 7;
  // Gives 14 to 21 bytes. Only the first 14 were required above, so headerLength may exceed
  // length.
  h->headerLength = 14 + h->packStuffingLength;
  // The markers are judged after the fields are stored, so h holds the header length even when the
  // result is malformed.
  if ((mux & 3) != 3) return kMPEGMalformed;
  if (h->systemClockReferenceBase < 0) return kMPEGMalformed;
  return kMPEGOK;
}

int CMPEGOps::ReadSystemHeader(const uint8_t* data, int length, SMPEGSystemHeader* h) {
  if (!data || length < 6) return kMPEGNeedMore;
  if (!StartCode(data, 0xBB)) return kMPEGNoSync;
  const int headerLength = BE16(data + 4);
  if (length < headerLength + 6) return kMPEGNeedMore;
  h->headerLength = headerLength + 6;
  h->streamCount = 0;
  // The fixed part alone takes 6 bytes; a shorter length would also put the end of the stream loop
  // before its start.
  if (headerLength < 6) return kMPEGMalformed;
  // The reads follow the bit order and must not be rearranged: 1 + 22 + 1 + 6 + 4 + 1 + 5 + 1 = 41
  // bits, with the last 7 of the 48 left unread.
  CMPEGBits b(data + 6, 6);
  bool m1 = b.Flag();
  h->rateBound = b.Get(22);
  bool m2 = b.Flag();
  h->audioBound = uint8_t(b.Get(6));
  h->fixedFlag = uint8_t(b.Get(1));
  h->cspsFlag = uint8_t(b.Get(1));
  h->systemAudioLockFlag = uint8_t(b.Get(1));
  h->systemVideoLockFlag = uint8_t(b.Get(1));
  bool m3 = b.Flag();
  h->videoBound = uint8_t(b.Get(5));
  h->packetRateRestrictionFlag = uint8_t(b.Get(1));
  if (!m1 || !m2 || !m3) return kMPEGMalformed;
  const uint8_t* p = data + 12;
  const uint8_t* end = data + 6 + headerLength;
  // An entry takes 3 bytes and opens with a stream ID whose top bit is set; a clear top bit ends
  // the list. Entries past the 32nd are ignored without an error. E0 E0 E6 gives scale 1 and size
  // bound 230.
  while (end - p >= 3 && (p[0] & 0x80) && h->streamCount < 32) {
    if ((p[1] & 0xC0) != 0xC0) return kMPEGMalformed;
    SMPEGSystemHeaderStream& s = h->streams[h->streamCount++];
    s.streamId = p[0];
    s.bufferBoundScale = (p[1] >> 5) & 1;
    s.bufferSizeBound = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    p += 3;
  }
  return kMPEGOK;
}

int CMPEGOps::ReadPrivate2(const uint8_t* data, int length, SMPEGPrivate2Packet* packet) {
  if (!data || length < 6) return kMPEGNeedMore;
  if (!StartCode(data, 0xBF)) return kMPEGNoSync;
  int n = BE16(data + 4);
  if (length < n + 6) return kMPEGNeedMore;
  // Points into the caller's buffer, so it is valid only as long as that buffer is.
  packet->data = data + 6;
  packet->length = n;
  return kMPEGOK;
}

int CMPEGOps::ReadPadding(const uint8_t* data, int length, SMPEGPaddingPacket* packet) {
  if (!data || length < 6) return kMPEGNeedMore;
  if (!StartCode(data, 0xBE)) return kMPEGNoSync;
  int n = BE16(data + 4);
  if (length < n + 6) return kMPEGNeedMore;
  packet->data = data + 6;
  packet->length = n;
  // The n > 0 test must come first: with an empty packet, data[6] may lie past the input.
  packet->firstByte0F = n > 0 && data[6] == 0x0F;
  return kMPEGOK;
}

namespace {

// The optional fields of an MPEG-2 PES header, inside the header data bytes.
int ReadPES2Fields(const uint8_t* p, int n, SMPEGPESPacket* r) {
  int result = kMPEGOK;
  int at = 0;
  auto need = [&](int k) { return at + k <= n; };
  if (r->ptsDtsFlags == 1) return kMPEGMalformed;  // forbidden
  if (r->ptsDtsFlags == 2) {
    if (!need(5)) return kMPEGMalformed;
    r->pts = PESTime(p + at);
    if (r->pts < 0) r->ptsDtsFlags = 0;
    at += 5;
  } else if (r->ptsDtsFlags == 3) {
    if (!need(10)) return kMPEGMalformed;
    r->pts = PESTime(p + at);
    r->dts = PESTime(p + at + 5);
    at += 10;
    // Without a valid PTS the DTS is discarded too; if only the DTS is bad, the flags fall from 3
    // to 2 and the PTS is kept. The flags thus always match the times left in r.
    if (r->pts < 0) {
      r->ptsDtsFlags = 0;
      r->dts = -1;
      result = kMPEGMalformed;
    } else if (r->dts < 0) {
      r->ptsDtsFlags = 2;
      result = kMPEGMalformed;
    }
  }
  if (r->escrFlag) {
    if (!need(6)) return kMPEGMalformed;
    r->escrBase = GetMPEG2SCR(BE32(p + at), BE32(p + at + 2), &r->escrExtension);
    if (r->escrBase < 0) {
      r->escrFlag = 0;
      result = kMPEGMalformed;
    }
    at += 6;
  }
  if (r->esRateFlag) {
    if (!need(3)) return kMPEGMalformed;
    uint32_t v = uint32_t(p[at]) << 16 | uint32_t(p[at + 1]) << 8 | p[at + 2];
    r->esRate = (v >> 1) & 0x3FFFFF;
    if (!(v & 0x800000) || !(v & 1)) result = kMPEGMalformed;
    at += 3;
  }
  // These fields would sit before the CRC and the extension and are not decoded here, so going on
  // would read the later ones at wrong offsets.
  if (r->dsmTrickModeFlag || r->additionalCopyInfoFlag) return kMPEGMalformed;
  if (r->crcFlag) {
    if (!need(2)) return kMPEGMalformed;
    r->previousPESPacketCRC = BE16(p + at);
    at += 2;
  }
  if (r->extensionFlag) {
    if (!need(1)) return kMPEGMalformed;
    uint8_t flags = p[at++];
    bool privateData = flags & 0x80, packHeader = flags & 0x40, counter = flags & 0x20, pstd = flags & 0x10,
         extension2 = flags & 0x01;
    // Private data and a pack header would precede the counter. They are not decoded, so at could
    // not be moved past them.
    if (privateData || packHeader || extension2) return kMPEGMalformed;
    if (counter) {
      if (!need(2)) return kMPEGMalformed;
      if (!(p[at] & 0x80) || !(p[at + 1] & 0x80)) return kMPEGMalformed;
      r->packetSequenceCounter = p[at] & 0x7F;
      r->mpeg1Mpeg2Identifier = (p[at + 1] >> 6) & 1;
      r->originalStuffLength = p[at + 1] & 0x3F;
      at += 2;
    }
    if (pstd) {
      if (!need(2)) return kMPEGMalformed;
      // The field must open with the bits 01; then come one scale bit and 13 size bits, so 60 20
      // gives scale 1 and size 32.
      if ((p[at] & 0xC0) != 0x40) return kMPEGMalformed;
      r->pstdBufferScale = (p[at] >> 5) & 1;
      r->pstdBufferSize = uint16_t((p[at] & 0x1F) << 8 | p[at + 1]);
      at += 2;
    }
  }
  r->stuffingLength = n - at;
  return result;
}

// The MPEG-1 packet header between the 6-byte header and the data.
int ReadPES1Fields(const uint8_t* p, int n, SMPEGPESPacket* r, int* used) {
  int at = 0;
  while (at < n && p[at] == 0xFF) {
    ++r->stuffingCount;
    ++at;
  }
  if (at < n && (p[at] & 0xC0) == 0x40) {
    if (at + 2 > n) return kMPEGMalformed;
    r->stdBufferFlag = 1;
    r->stdBufferScale = (p[at] >> 5) & 1;
    r->stdBufferSize = uint16_t((p[at] & 0x1F) << 8 | p[at + 1]);
    at += 2;
  }
  // A body that is empty or ends before the mandatory part is malformed; the test also guards the
  // read in the switch.
  if (at >= n) return kMPEGMalformed;
  switch (p[at] >> 4) {
    case 2:
      if (at + 5 > n) return kMPEGMalformed;
      r->ptsDtsFlags = 2;
      r->pts = PESTime(p + at);
      at += 5;
      if (r->pts < 0) return kMPEGMalformed;
      break;
    case 3:
      if (at + 10 > n) return kMPEGMalformed;
      r->ptsDtsFlags = 3;
      r->pts = PESTime(p + at);
      r->dts = PESTime(p + at + 5);
      at += 10;
      if (r->pts < 0 || r->dts < 0) return kMPEGMalformed;
      break;
    default:
      if (p[at] != 0x0F) return kMPEGMalformed;
      ++at;
  }
  *used = at;
  return kMPEGOK;
}

}  // namespace

// r is cleared before any check, so it must not be null, and it holds no old values whatever the
// result. The times start at -1 because 0 is a valid time.
int CMPEGOps::ReadPESPacket(const uint8_t* data, SMPEGPESPacket* r, int length, bool clip) {
  std::memset(r, 0, sizeof *r);
  r->pts = r->dts = r->escrBase = -1;
  if (!data || length < 6) return kMPEGNeedMore;
  if (data[0] != 0 || data[1] != 0 || data[2] != 1) return kMPEGNoSync;
  r->streamId = data[3];
  int packetLength = BE16(data + 4);
  if (packetLength == 0) packetLength = length - 6;  // unbounded: what was given
  // With a length field of 1000 and 506 bytes of input, clip cuts the packet to 500 bytes; without
  // clip the same input returns kMPEGNeedMore.
  if (clip && packetLength > length - 6) packetLength = length - 6;
  if (length < packetLength + 6) return kMPEGNeedMore;
  r->packetLength = packetLength;
  switch (r->streamId) {
    // Packets with these stream IDs carry no optional header, so their data follows the length
    // field directly.
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      r->data = data + 6;
      r->dataLength = packetLength;
      return kMPEGOK;
    default:
      break;
  }
  const uint8_t* p = data + 6;
  // The leading bits 10 mark an MPEG-2 header. No MPEG-1 opening accepted by ReadPES1Fields starts
  // with them, so this test alone picks the parser.
  if (packetLength >= 1 && (p[0] & 0xC0) == 0x80) {
    r->mpeg2 = true;
    if (packetLength < 3) return kMPEGMalformed;
    r->scramblingControl = (p[0] >> 4) & 3;
    r->priority = (p[0] >> 3) & 1;
    r->dataAlignmentIndicator = (p[0] >> 2) & 1;
    r->copyright = (p[0] >> 1) & 1;
    r->originalOrCopy = p[0] & 1;
    r->ptsDtsFlags = p[1] >> 6;
    r->escrFlag = (p[1] >> 5) & 1;
    r->esRateFlag = (p[1] >> 4) & 1;
    r->dsmTrickModeFlag = (p[1] >> 3) & 1;
    r->additionalCopyInfoFlag = (p[1] >> 2) & 1;
    r->crcFlag = (p[1] >> 1) & 1;
    r->extensionFlag = p[1] & 1;
    r->headerDataLength = p[2];
    if (3 + r->headerDataLength > packetLength) return kMPEGMalformed;
    // Set before the optional fields are read, so the payload is located even if they prove
    // malformed. With packetLength 100 and headerDataLength 5, the data starts 8 bytes in and is
    // 92 long.
    r->data = p + 3 + r->headerDataLength;
    r->dataLength = packetLength - 3 - r->headerDataLength;
    return ReadPES2Fields(p + 3, r->headerDataLength, r);
  }
  int used = 0;
  int result = ReadPES1Fields(p, packetLength, r, &used);
  if (result != kMPEGOK) return result;
  r->data = p + used;
  r->dataLength = packetLength - used;
  return kMPEGOK;
}

int CMPEGOps::ReadTSPacket(const uint8_t* data, int length, SMPEGTransportPacket* t) {
  if (!data || length < 4) return kMPEGNeedMore;
  if (data[0] != 0x47) return kMPEGMalformed;
  t->transportErrorIndicator = data[1] >> 7;
  t->payloadUnitStartIndicator = (data[1] >> 6) & 1;
  t->transportPriority = (data[1] >> 5) & 1;
  t->pid = uint16_t((data[1] & 0x1F) << 8 | data[2]);
  t->scramblingControl = data[3] >> 6;
  t->adaptationFieldControl = (data[3] >> 4) & 3;
  t->continuityCounter = data[3] & 0xF;
  // Resets what an earlier packet may have left in t. The values spliceCountdown, privateData,
  // ltwValidFlag, ltwOffset, piecewiseRate and spliceType are not reset, so read them only when
  // their flag is set.
  t->adaptationFieldLength = 0;
  t->pcrFlag = t->opcrFlag = t->splicingPointFlag = t->transportPrivateDataFlag = 0;
  t->adaptationFieldExtensionFlag = t->discontinuityIndicator = t->randomAccessIndicator = 0;
  t->elementaryStreamPriorityIndicator = 0;
  t->programClockReference = t->originalProgramClockReference = t->dtsNextAU = -1;
  t->transportPrivateDataLength = t->adaptationFieldExtensionLength = 0;
  t->ltwFlag = t->piecewiseRateFlag = t->seamlessSpliceFlag = 0;
  t->payloadLength = 0;
  if (t->adaptationFieldControl == 0) return kMPEGMalformed;  // reserved
  const bool hasPayload = t->adaptationFieldControl & 1;
  int adaptationBytes = 0;
  if (t->adaptationFieldControl & 2) {
    if (length < 5) return kMPEGNeedMore;
    const int n = data[4];
    t->adaptationFieldLength = uint8_t(n);
    // With a payload, at least one byte must remain for it: 4 + 1 + 182 = 187. Without one, the
    // field must fill the packet exactly: 4 + 1 + 183 = 188.
    if (hasPayload ? n > 182 : n != 183) return kMPEGMalformed;
    if (length < 5 + n) return kMPEGNeedMore;
    adaptationBytes = n + 1;
    const uint8_t* p = data + 5;
    int at = 0;
    auto need = [&](int k) { return at + k <= n; };
    if (n > 0) {
      uint8_t f = p[at++];
      t->discontinuityIndicator = f >> 7;
      t->randomAccessIndicator = (f >> 6) & 1;
      t->elementaryStreamPriorityIndicator = (f >> 5) & 1;
      t->pcrFlag = (f >> 4) & 1;
      t->opcrFlag = (f >> 3) & 1;
      t->splicingPointFlag = (f >> 2) & 1;
      t->transportPrivateDataFlag = (f >> 1) & 1;
      t->adaptationFieldExtensionFlag = f & 1;
      // Reads 6 bytes and steps over them, so need(6) must hold first. The base has 33 bits, the
      // last one taken from the top of byte 4, and the extension 9. 00 00 AF C8 7E 00 gives 45000
      // * 2 = 90000, and times 300 that is 27000000, one second at 27 MHz.
      auto clock = [&]() {
        uint64_t base = uint64_t(BE32(p + at)) << 1 | (p[at + 4] >> 7);
        uint64_t ext = uint64_t(p[at + 4] & 1) << 8 | p[at + 5];
        at += 6;
        return int64_t(base * 300 + ext);
      };
      if (t->pcrFlag) {
        if (!need(6)) return kMPEGMalformed;
        t->programClockReference = clock();
      }
      if (t->opcrFlag) {
        if (!need(6)) return kMPEGMalformed;
        t->originalProgramClockReference = clock();
      }
      if (t->splicingPointFlag) {
        if (!need(1)) return kMPEGMalformed;
        t->spliceCountdown = int8_t(p[at++]);
      }
      if (t->transportPrivateDataFlag) {
        if (!need(1)) return kMPEGMalformed;
        t->transportPrivateDataLength = p[at++];
        // By now at is 2 or more and n is at most 183, so no more than 181 bytes are copied.
        if (!need(t->transportPrivateDataLength)) return kMPEGMalformed;
        std::memcpy(t->privateData, p + at, t->transportPrivateDataLength);
        at += t->transportPrivateDataLength;
      }
      if (t->adaptationFieldExtensionFlag) {
        // Covers the length byte and the flags byte, so the flags can be read even when the length
        // is 0. The fields after them are held to end, the extension's own limit.
        if (!need(2)) return kMPEGMalformed;
        t->adaptationFieldExtensionLength = p[at++];
        if (!need(t->adaptationFieldExtensionLength)) return kMPEGMalformed;
        const int end = at + t->adaptationFieldExtensionLength;
        uint8_t e = p[at++];
        t->ltwFlag = e >> 7;
        t->piecewiseRateFlag = (e >> 6) & 1;
        t->seamlessSpliceFlag = (e >> 5) & 1;
        if (t->ltwFlag) {
          if (at + 2 > end) return kMPEGMalformed;
          t->ltwValidFlag = p[at] >> 7;
          t->ltwOffset = uint16_t((p[at] & 0x7F) << 8 | p[at + 1]);
          at += 2;
        }
        if (t->piecewiseRateFlag) {
          if (at + 3 > end) return kMPEGMalformed;
          t->piecewiseRate = (uint32_t(p[at] & 0x3F) << 16) | uint32_t(p[at + 1]) << 8 | p[at + 2];
          at += 3;
        }
        if (t->seamlessSpliceFlag) {
          if (at + 5 > end) return kMPEGMalformed;
          t->spliceType = p[at] >> 4;
          t->dtsNextAU = GetMPEG2PTS(p[at], BE16(p + at + 1), BE16(p + at + 3));
          at += 5;
          if (t->dtsNextAU < 0) return kMPEGMalformed;
        }
      }
    }
  }
  if (hasPayload) {
    // At least 1, because a packet with a payload was held to an adaptation length of 182.
    t->payloadLength = kTSPayloadMax - adaptationBytes;
    if (length < kTSPacketSize) return kMPEGMalformed;
    std::memcpy(t->payload, data + 4 + adaptationBytes, size_t(t->payloadLength));
  }
  return kMPEGOK;
}

int CMPEGOps::ReadTSProgramAssociationSection(const uint8_t* data, int length, SMPEGTSProgramAssociationSection* s) {
  if (!data || length < 8) return kMPEGNeedMore;
  s->tableId = data[0];
  s->sectionSyntaxIndicator = data[1] >> 7;
  s->count = 0;
  if (!s->sectionSyntaxIndicator || (data[1] & 0x40)) return kMPEGMalformed;
  s->sectionLength = uint16_t((data[1] & 0x0F) << 8 | data[2]);
  s->transportStreamId = BE16(data + 3);
  s->versionNumber = (data[5] >> 1) & 0x1F;
  s->currentNextIndicator = data[5] & 1;
  s->sectionNumber = data[6];
  s->lastSectionNumber = data[7];
  // The section length counts from byte 3, so taking off the 5 bytes up to byte 7 leaves the
  // program loop and the CRC. The limits are tested before the input length, so an oversized
  // section is refused, not waited for.
  int left = int(s->sectionLength) - 5;
  if (left > kPATLoopMax || left < kCRCSize) return kMPEGMalformed;
  if (length < s->sectionLength + 3) return kMPEGNeedMore;
  const uint8_t* p = data + 8;
  // One entry and the CRC need 8 bytes. With a section length of 13, left is 8, one program is
  // read and 4 bytes remain. The limit above holds the count to 256.
  while (left > 7) {
    SMPEGTSProgram& e = s->programs[s->count++];
    e.programNumber = BE16(p);
    e.pid = uint16_t((p[2] & 0x1F) << 8 | p[3]);
    p += 4;
    left -= 4;
  }
  return left == kCRCSize ? kMPEGOK : kMPEGMalformed;
}

int CMPEGOps::ReadTSProgramMapSection(const uint8_t* data, int length, SMPEGTSProgramMapSection* s) {
  if (!data || length < 12) return kMPEGNeedMore;
  s->tableId = data[0];
  s->sectionSyntaxIndicator = data[1] >> 7;
  s->count = 0;
  if (s->tableId != 2 || !s->sectionSyntaxIndicator || (data[1] & 0x40)) return kMPEGMalformed;
  s->sectionLength = uint16_t((data[1] & 0x0F) << 8 | data[2]);
  s->programNumber = BE16(data + 3);
  s->versionNumber = (data[5] >> 1) & 0x1F;
  s->currentNextIndicator = data[5] & 1;
  s->sectionNumber = data[6];
  s->lastSectionNumber = data[7];
  s->pcrPid = uint16_t((data[8] & 0x1F) << 8 | data[9]);
  s->programInfoLength = uint16_t((data[10] & 0x0F) << 8 | data[11]);
  if (length < s->sectionLength + 3) return kMPEGNeedMore;
  int left = int(s->sectionLength) - 9;  // after the program info length, CRC included
  // For a section length under 9, left is negative; the comparison is made in int, so even a
  // programInfoLength of 0 exceeds it and nothing is copied.
  if (s->programInfoLength > 1024 || s->programInfoLength > left) return kMPEGMalformed;
  const uint8_t* p = data + 12;
  std::memcpy(s->programInfo, p, s->programInfoLength);
  p += s->programInfoLength;
  left -= s->programInfoLength;
  // The smallest stream entry is 5 bytes, 9 with the CRC. A section length of 18 without program
  // info starts left at 9, and one stream without descriptors brings it to 4.
  while (left > 8) {
    if (s->count >= 64) return kMPEGMalformed;
    SMPEGTSStream& e = s->streams[s->count];
    e.streamType = p[0];
    e.elementaryPid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    e.esInfoLength = uint16_t((p[3] & 0x0F) << 8 | p[4]);
    if (e.esInfoLength > left - 5 || e.esInfoLength > 128) return kMPEGMalformed;
    std::memcpy(e.esInfo, p + 5, e.esInfoLength);
    ++s->count;
    p += 5 + e.esInfoLength;
    left -= 5 + e.esInfoLength;
  }
  // Exactly the CRC must remain; its value is not compared here.
  return left == kCRCSize ? kMPEGOK : kMPEGMalformed;
}
