/*
 * Converts between SXCompactHeader and its bit-packed form. Parser and writer walk the same field
 * sequence and share the helpers for flag bits and time width, so a change to one side needs the
 * same change in the other. Both take the layout from headerFlags; reading with other flags than
 * were used for writing misplaces the fields after the payload size. The parser tells an
 * unfinished header from bytes that cannot become one, and the writer refuses what the layout
 * cannot express before it touches the buffer.
 */
#include "Engine/Media/XContainer/XPacketHeader.h"

#include <algorithm>

using namespace velmora;

namespace {

constexpr uint32_t kShortFlags = kSampleNoTime | kSampleKeyFrame | kSampleBPicture;

bool ShortFlagsCanCarry(uint32_t flags) {
  // Key together with 0x40 does not fit, because the short form writes the 0x40 bit only when key
  // is clear.
  return (flags & ~kShortFlags) == 0 && !((flags & kSampleKeyFrame) && (flags & kSampleBPicture));
}

// The low `bits` bits of v as a signed number.
int64_t SignExtend(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t low = v & ((sign << 1) - 1);
  // Flipping the sign bit and subtracting it extends the sign: with 14 bits, 0x3FFF becomes 0x1FFF
  // - 0x2000 = -1, and 1 becomes 0x2001 - 0x2000 = 1.
  return int64_t(low ^ sign) - int64_t(sign);
}

// Three short flag bits in the order key, no-time (second coding) or no-time, key (first).
bool ReadShortFlags(CXBitBufferR& r, bool keyFirst, uint32_t* flags) {
  bool a, b;
  if (!r.ReadBool(a) || !r.ReadBool(b)) return false;
  const bool key = keyFirst ? a : b;
  const bool noTime = keyFirst ? b : a;
  *flags = (key ? kSampleKeyFrame : 0) | (noTime ? kSampleNoTime : 0);
  // A key sample has no third bit; reading one anyway would shift all later fields by a bit.
  if (!key) {
    bool pass;
    if (!r.ReadBool(pass)) return false;
    if (pass) *flags |= kSampleBPicture;
  }
  return true;
}

void WriteShortFlags(CXBitBufferW& w, bool keyFirst, uint32_t flags) {
  const bool key = (flags & kSampleKeyFrame) != 0;
  const bool noTime = (flags & kSampleNoTime) != 0;
  w.WriteBool(keyFirst ? key : noTime);
  w.WriteBool(keyFirst ? noTime : key);
  if (!key) w.WriteBool((flags & kSampleBPicture) != 0);
}

// Bits of the high part of an absolute time under the header flags (0: none).
int HighTimeBits(uint32_t headerFlags) {
  // Tested first, so the wider time wins when both flags are set.
  if (headerFlags & kXFlagExtended2) return 19;
  if (headerFlags & kXFlagExtended) return 14;
  return 0;
}

}  // namespace

int ParseXCompactHeader(const uint8_t* bytes, int count, uint32_t headerFlags, SXCompactHeader* out) {
  if (!bytes || count <= 0) return kXCompactNeedMore;
  const int n = std::min(count, kXMaxCompactHeaderSize);
  // Bits running out mean "wait for more" only while fewer than 128 bytes were given: a
  // header that has not ended after 128 bytes is not one.
  const int outOfBits = n < kXMaxCompactHeaderSize ? kXCompactNeedMore : kXCompactNotCompact;
  CXBitBufferR r(bytes, n);
  SXCompactHeader h;

  unsigned magic;
  if (!r.ReadFixedUInt(magic, 4)) return outOfBits;
  // Decided from the first four bits, so a wrong magic is reported at once, even when few bytes
  // were given.
  if (magic != 2) return kXCompactNotCompact;
  if (!r.ReadFloatUInt(h.stream, 1) || !r.ReadFloatUInt(h.payloadSize, 7)) return outOfBits;

  if (headerFlags & kXFlagType2) {
    bool escape;
    if (!r.ReadBool(escape)) return outOfBits;
    if (escape) {
      if (!ReadShortFlags(r, true, &h.flags)) return outOfBits;
    } else {
      unsigned word;
      if (!r.ReadFixedUInt(word, 32)) return outOfBits;
      h.flags = word;
    }
  } else if (!ReadShortFlags(r, false, &h.flags)) {
    return outOfBits;
  }

  if (!(h.flags & kSampleNoTime)) {
    bool absolute;
    if (!r.ReadBool(absolute)) return outOfBits;
    if (absolute) {
      unsigned low;
      if (!r.ReadFixedUInt(low, 32)) return outOfBits;
      const int highBits = HighTimeBits(headerFlags);
      if (highBits) {
        unsigned high;
        if (!r.ReadFixedUInt(high, highBits)) return outOfBits;
        // The high part carries the sign and the unsigned low part fills in below it: 14 high bits
        // 0x3FFF with low 0xFFFFFFFF give -1 ms.
        h.timeMS = int64_t((uint64_t(SignExtend(high, highBits)) << 32) | low);
      } else {
        h.timeMS = int32_t(low);
      }
      h.coding = EXTimeCoding::Absolute;
    } else {
      int delta;
      if (!r.ReadFloatInt(delta, 7)) return outOfBits;
      h.timeMS = delta;
      h.coding = EXTimeCoding::Delta;
    }
  }

  if (!(headerFlags & kXFlagType2)) {
    unsigned expected, stored;
    // Taken before the stored nibble is read, as the writer computes it over the fields that
    // precede it.
    r.ReadCheckSumm(expected);
    if (!r.ReadFixedUInt(stored, 4)) return outOfBits;
    if (stored != expected) return kXCompactNotCompact;
  }
  // Type2 headers have no check nibble, so the magic and this limit are their only value checks.
  if (h.payloadSize > uint32_t(kXMaxChunkSize)) return kXCompactNotCompact;
  h.length = r.GetSize();
  if (out) *out = h;
  return kXCompactOK;
}

bool WriteXCompactHeader(CXBitBufferW& w, uint32_t headerFlags, const SXCompactHeader& h) {
  const bool type2 = (headerFlags & kXFlagType2) != 0;
  const bool shortFlags = ShortFlagsCanCarry(h.flags);
  const bool timed = !(h.flags & kSampleNoTime);
  if (!type2 && !shortFlags) return false;
  if (timed && h.coding == EXTimeCoding::None) return false;
  if (timed && h.coding == EXTimeCoding::Delta && (h.timeMS < INT32_MIN || h.timeMS > INT32_MAX)) return false;

  w.Reset();
  w.WriteFixedUInt(2, 4);
  w.WriteFloatUInt(h.stream, 1);
  w.WriteFloatUInt(h.payloadSize, 7);
  if (type2) {
    // The escape bit with short flags costs 3 or 4 bits against 33 for the whole word, which is
    // kept for flags the short form would lose.
    w.WriteBool(shortFlags);
    if (shortFlags)
      WriteShortFlags(w, true, h.flags);
    else
      w.WriteFixedUInt(h.flags, 32);
  } else {
    WriteShortFlags(w, false, h.flags);
  }
  if (timed) {
    if (h.coding == EXTimeCoding::Absolute) {
      w.WriteBool(true);
      // Going through uint64_t keeps the two's complement bits: -1 is written as 0xFFFFFFFF and,
      // with 14 high bits, 0x3FFF, which the parser turns back into -1.
      w.WriteFixedUInt(uint32_t(uint64_t(h.timeMS)), 32);
      if (const int highBits = HighTimeBits(headerFlags))
        w.WriteFixedUInt(uint32_t(uint64_t(h.timeMS) >> 32) & ((1u << highBits) - 1), highBits);
    } else {
      w.WriteBool(false);
      // The range check above makes this cast lossless.
      w.WriteFloatInt(int(h.timeMS), 7);
    }
  }
  if (!type2) w.WriteCheckSumm();
  return true;
}
