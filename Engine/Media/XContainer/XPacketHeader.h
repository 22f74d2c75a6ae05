// Bit-packed packet headers of the X container (HEADER flag 0x02): a few bytes in the
// bit coding of CXBitBufferR/W that replace a PACKETEX chunk. The payload follows the
// header's last byte directly; neither is padded.
//
// Fields in order: magic Fixed(4) = 2; stream FloatUInt(1); payload size FloatUInt(7);
// sample flags; time unless the flags hold 0x1; check nibble Fixed(4) unless HEADER flag
// 0x10 is set.
// - Flags without 0x10: bit no-time (0x1), bit key (0x4), and only when not key a bit
//   for 0x40. With 0x10: an escape bit; 1: key, no-time and (not key) 0x40 bits as
//   before; 0: the whole flag word as Fixed(32).
// - Time: a bit, 1 absolute: Fixed(32) low bits of the milliseconds, then with HEADER
//   flag 0x40 Fixed(19) high bits (a signed 51-bit time), else with 0x20 Fixed(14) (46
//   bits), else the 32 bits are signed; 0 delta: FloatInt(7) milliseconds relative to
//   the last absolute time the reader received.
// A header is at most 128 bytes long.
//
// Plain functions: no state; any thread.
#pragma once

#include <cstdint>

#include "Engine/Common/XBitBuffer.h"
#include "Engine/Media/XContainer/XFormat.h"

namespace velmora {
inline constexpr int kXMaxCompactHeaderSize = 128;

// Results of ParseXCompactHeader.
inline constexpr int kXCompactOK = 0;
inline constexpr int kXCompactNeedMore = 1;    // the bytes ended inside the header
inline constexpr int kXCompactNotCompact = 2;  // no bit-packed header stands here
}  // namespace velmora

struct SXCompactHeader {
  uint32_t stream = 0;
  uint32_t payloadSize = 0;
  uint32_t flags = 0;  // as coded: no 0x8 is added for a delta without reference
  EXTimeCoding coding = EXTimeCoding::None;
  // Absolute: the time in ms (sign-extended from 32, 46 or 51 bits). Delta: the signed
  // difference in ms.
  int64_t timeMS = 0;
  int32_t length = 0;  // header bytes (bits consumed rounded up)
};

// Parses the header at the first count bytes (at most 128 are looked at).
// kXCompactOK: out holds the fields. kXCompactNeedMore: the bytes ended inside the header
// and fewer than 128 were given. kXCompactNotCompact: the magic is not 2, the check nibble
// differs, the payload size exceeds kXMaxChunkSize, or the header runs past 128 bytes
// (more data cannot help). out is written only on success.
int ParseXCompactHeader(const uint8_t* bytes, int count, uint32_t headerFlags, SXCompactHeader* out);

// Writes the header of h (its length field is ignored) into w, which is emptied first
// (the check nibble covers everything in w). Without HEADER flag 0x10
// only the flags 0x1, 0x4 and 0x40 (0x40 not with 0x4) can be coded: other flags give
// false and w is left as it was; so does a timed packet without a coding or a delta
// outside 32 bits. An absolute time is cut to the bits the header flags carry.
bool WriteXCompactHeader(CXBitBufferW& w, uint32_t headerFlags, const SXCompactHeader& h);
