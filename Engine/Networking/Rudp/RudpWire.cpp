/*
 * Packs and unpacks the frames and control packets two peers exchange, and settles which
 * configuration words they run with. The parsers go through CByteReader and answer short input
 * with an early return, so a caller can hand them a datagram as it came. RudpReadControl judges
 * neither the configuration nor the magic words: it reports them, and its callers apply
 * RudpConfigValid and, for invites, magicOK before they negotiate. Nothing here keeps state or
 * takes a lock.
 */
#include "Engine/Networking/Rudp/RudpWire.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/ByteReader.h"

namespace velmora {

namespace {

// Both ends are allowed values. The rows of kRanges must follow the order of ERudpConfigWord, as
// RudpConfigValid pairs row and word by index.
struct SRange {
  int low, high;
};
// Bounds of every word; reserved words are carried as they come.
constexpr SRange kRanges[kRudpConfigWords] = {
    {kRudpMinPacketSize, kRudpMaxPacketSize},  // packet size
    {0, kRudpMaxParityGroup},                  // parity group
    {INT32_MIN, INT32_MAX},                    // reserved
    {1, 1000},                                 // reorder depth
    {1, 60000},                                // reorder wait, ms
    {1, 100000},                               // send-queue limit
    {1, 60000},                                // padding delay, ms
    {1, 600000},                               // connect time-out, ms
    {INT32_MIN, INT32_MAX},                    // reserved
    {1, 60000},                                // invite interval, ms
    {4096, 64 << 20},                          // socket buffers
    {1, 60000},                                // ack delay, ms
    {1, 600000},                               // ack interval, ms
};

}  // namespace

bool RudpConfigValid(const SVelmoraRUDPConfig& c) {
  for (int i = 0; i < kRudpConfigWords; ++i)
    if (c[i] < kRanges[i].low || c[i] > kRanges[i].high) return false;
  return true;
}

SVelmoraRUDPConfig RudpNegotiate(const SVelmoraRUDPConfig& ours, const SVelmoraRUDPConfig& theirs) {
  SVelmoraRUDPConfig c = ours;
  c[kRudpPacketSize] = std::min(ours[kRudpPacketSize], theirs[kRudpPacketSize]);
  const int a = ours[kRudpParityGroup], b = theirs[kRudpParityGroup];
  // Groups 10 and 4 give 4; 0 and 8 give 8, so one side can turn parity on for both. Swapping ours
  // and theirs gives the same value.
  c[kRudpParityGroup] = a > 0 && b > 0 ? std::min(a, b) : (a != 0 ? a : b);
  return c;
}

bool RudpFrameUsable(const uint8_t* frame, size_t size) {
  // The size test has to come before RudpLoad32, which reads four bytes unchecked. Masking off bit
  // 31 makes 0x7FFFFFFF and 0xFFFFFFFF equally unusable.
  return frame && size >= size_t(kRudpSampleHeader) && (RudpLoad32(frame) & kRudpNumberMask) != kRudpNumberMask;
}

std::vector<uint8_t> RudpBuildAck(const SRudpAck& ack) {
  // The zero fill also supplies the padding; two missing offsets give 10 + 2 + 3 = 15 bytes.
  std::vector<uint8_t> f(size_t(kRudpAckHeader) + ack.missing.size() + kRudpAckPadding, 0);
  RudpStore32(f.data(), ack.highest & kRudpNumberMask);
  RudpStore32(f.data() + 4, (ack.acknowledged & kRudpNumberMask) | kRudpAckFlag);
  f[8] = uint8_t(std::clamp(ack.span, 0, kRudpMaxSpan));
  // Fits the byte as long as missing holds distinct offsets from 1 to 255.
  f[9] = uint8_t(ack.missing.size());
  std::copy(ack.missing.begin(), ack.missing.end(), f.begin() + kRudpAckHeader);
  return f;
}

SRudpAck RudpParseAck(const uint8_t* frame, size_t size) {
  SRudpAck a;
  CByteReader r(frame, size);
  if (!r.Has(8)) return a;
  a.highest = r.LE32() & kRudpNumberMask;
  a.acknowledged = r.LE32() & kRudpNumberMask;
  // A frame of 8 to 12 bytes still yields both numbers.
  if (size < size_t(kRudpAckHeader + kRudpAckPadding)) return a;
  a.span = r.U8();
  // The offsets must lie inside the frame.
  const size_t n = std::min<size_t>(r.U8(), r.Remaining());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t o = r.U8();
    if (o >= 1 && o <= a.span) a.missing.push_back(o);
  }
  return a;
}

void RudpWriteControl(const SVelmoraRUDPInvite& c, uint8_t out[kRudpControlSize]) {
  // Bytes 4 to 7 and 16 to 23 get no value below, so they leave as zeros.
  std::memset(out, 0, kRudpControlSize);
  RudpStore32(out, c.kind);
  RudpStore32(out + 8, kRudpMagic1);
  RudpStore32(out + 12, kRudpMagic2);
  // Addresses keep network order: their bytes as the socket holds them.
  std::memcpy(out + 24, &c.ownAddress, 4);
  std::memcpy(out + 28, &c.peerAddress, 4);
  RudpStore16(out + 32, c.ownPort);
  RudpStore16(out + 34, c.peerPort);
  for (int i = 0; i < kRudpConfigWords; ++i) RudpStore32(out + 36 + 4 * i, uint32_t(c.config[i]));
}

bool RudpReadControl(const uint8_t* data, size_t size, SVelmoraRUDPInvite* c) {
  CByteReader r(data, size);
  if (!r.Has(size_t(kRudpControlSize))) return false;
  c->kind = r.LE32();
  r.Skip(4);
  const uint32_t m1 = r.LE32(), m2 = r.LE32();
  c->magicOK = m1 == kRudpMagic1 && m2 == kRudpMagic2;
  r.Skip(8);
  // Addresses keep network order: read as the big-endian value, stored back as the bytes.
  const uint32_t own = r.BE32(), peer = r.BE32();
  // Splitting by shifts gives the same bytes in memory on little-endian and big-endian hosts.
  const uint8_t ob[4] = {uint8_t(own >> 24), uint8_t(own >> 16), uint8_t(own >> 8), uint8_t(own)};
  const uint8_t pb[4] = {uint8_t(peer >> 24), uint8_t(peer >> 16), uint8_t(peer >> 8), uint8_t(peer)};
  std::memcpy(&c->ownAddress, ob, 4);
  std::memcpy(&c->peerAddress, pb, 4);
  c->ownPort = r.LE16();
  c->peerPort = r.LE16();
  for (int i = 0; i < kRudpConfigWords; ++i) c->config[i] = int32_t(r.LE32());
  return !r.Failed();
}

}  // namespace velmora
