// What crosses the wire between two reliable-UDP peers, and the configuration they
// exchange. Every field is written and read one by one, little-endian, except IPv4
// addresses, which keep the socket's network order (first octet first).
//
//   packet header   32 bits: sequence (0-22), parity flag (23), group index (24-30; 0x7F
//                   marks the stream channel), control flag (31, clear)
//   fragment        16-bit header: length (0-13), first (14), last (15); a length of 0
//                   ends a packet's payload
//   sample frame    word 0: reliable flag (31) and sample number; word 1: latest reliable
//                   sample sent before (bit 31 clear); then the payload
//   ack frame       word 0: highest sample received; word 1: acknowledged number with
//                   bit 31 set; span; n; n missing offsets; 3 bytes of padding
//   control packet  88 bytes: kind, magic words, addresses and ports, configuration
//
// Everything read from a peer is checked against what the datagram holds; the
// configuration a peer sends is accepted only within the stated ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

// ---- Configuration (13 signed 32-bit words) ----
inline constexpr int kRudpConfigWords = 13;
enum ERudpConfigWord : int {
  kRudpPacketSize = 0,      // bytes with the 4-byte header
  kRudpParityGroup = 1,     // data packets per parity packet; 0 off
  kRudpReserved2 = 2,
  kRudpReorderDepth = 3,    // packets that may wait behind a gap
  kRudpReorderWait = 4,     // ms a gap is waited for
  kRudpSendQueueLimit = 5,  // packets waiting before writers are refused
  kRudpPaddingDelay = 6,    // ms before a partly filled packet goes out
  kRudpConnectTimeout = 7,  // ms
  kRudpReserved8 = 8,
  kRudpInviteInterval = 9,  // ms between invites
  kRudpSocketBuffer = 10,   // UDP send and receive buffer, bytes
  kRudpAckDelay = 11,       // ms
  kRudpAckInterval = 12,    // ms
};

struct SVelmoraRUDPConfig {
  int32_t words[kRudpConfigWords] = {1372, 0, 200, 10, 200, 300, 100, 6000, 10000, 1000, 0x40000, 200, 1000};
  int32_t& operator[](int i) { return words[i]; }
  int32_t operator[](int i) const { return words[i]; }
  int PacketSize() const { return words[kRudpPacketSize]; }
  int Payload() const { return words[kRudpPacketSize] - 4; }
  int GroupSize() const { return words[kRudpParityGroup]; }
};

// Ranges a configuration must keep (ours and a peer's): packet size 64..1472, parity
// group 0..126 (127 marks the stream channel), and every other word within a bound that
// keeps timers and queues sane.
inline constexpr int kRudpMinPacketSize = 64;
inline constexpr int kRudpMaxPacketSize = 1472;
inline constexpr int kRudpMaxParityGroup = 126;
bool RudpConfigValid(const SVelmoraRUDPConfig& c);
// Words 0 and 1 agreed between ours and the peer's: the smaller packet size; the smaller
// group size when both are above 0, else whichever is not 0. The rest stays ours.
SVelmoraRUDPConfig RudpNegotiate(const SVelmoraRUDPConfig& ours, const SVelmoraRUDPConfig& theirs);

// ---- Packet header ----
inline constexpr uint32_t kRudpSeqMask = 0x7FFFFF;
inline constexpr uint32_t kRudpParityFlag = 0x800000;
inline constexpr int kRudpStreamIndex = 0x7F;
inline constexpr uint32_t kRudpControlFlag = 0x80000000u;
inline constexpr int kRudpHeaderSize = 4;

inline uint32_t RudpHeader(uint32_t seq, int index, bool parity) {
  return (seq & kRudpSeqMask) | (parity ? kRudpParityFlag : 0) | (uint32_t(index & 0x7F) << 24);
}
inline uint32_t RudpSeq(uint32_t header) { return header & kRudpSeqMask; }
inline bool RudpIsParity(uint32_t header) { return (header & kRudpParityFlag) != 0; }
inline int RudpIndex(uint32_t header) { return int((header >> 24) & 0x7F); }
inline bool RudpIsStream(uint32_t header) { return RudpIndex(header) == kRudpStreamIndex; }
// The signed 23-bit distance from a to b: positive when b follows a.
inline int RudpCompareSeq(uint32_t a, uint32_t b) {
  return int32_t(uint32_t((b - a) << 9)) >> 9;
}

inline uint32_t RudpLoad32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void RudpStore32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint16_t RudpLoad16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void RudpStore16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// ---- Fragments ----
inline constexpr uint16_t kRudpFragFirst = 0x4000;
inline constexpr uint16_t kRudpFragLast = 0x8000;
inline constexpr uint16_t kRudpFragLengthMask = 0x3FFF;
inline constexpr uint16_t kRudpEndMarker = kRudpFragFirst | kRudpFragLast;

// ---- Sample and acknowledgement frames ----
inline constexpr uint32_t kRudpReliableFlag = 0x80000000u;
inline constexpr uint32_t kRudpAckFlag = 0x80000000u;
inline constexpr uint32_t kRudpNumberMask = 0x7FFFFFFF;
inline constexpr int kRudpSampleHeader = 8;
inline constexpr int kRudpAckHeader = 10;  // words 0 and 1, span, n
inline constexpr int kRudpAckPadding = 3;
inline constexpr int kRudpMaxSpan = 255;

struct SRudpAck {
  uint32_t highest = 0;       // highest sample received
  uint32_t acknowledged = 0;  // last reliable sample delivered in order
  int span = 0;
  std::vector<uint8_t> missing;  // offsets 1..span not received, ascending
};
// A frame that is neither too short nor marked unusable (word 0 bits 0-30 all set).
bool RudpFrameUsable(const uint8_t* frame, size_t size);
inline bool RudpIsAck(const uint8_t* frame) { return (RudpLoad32(frame + 4) & kRudpAckFlag) != 0; }
// The acknowledgement frame: 13 + n bytes.
std::vector<uint8_t> RudpBuildAck(const SRudpAck& ack);
// Reads an ack frame: a frame under 13 bytes is span 0 and no offsets; offsets are read
// only where the frame holds them, and only those from 1 to span count.
SRudpAck RudpParseAck(const uint8_t* frame, size_t size);

// ---- Control packets ----
inline constexpr int kRudpControlSize = 88;
inline constexpr uint32_t kRudpInvite = 0x80000001u;
inline constexpr uint32_t kRudpAnswer = 0xC0000001u;
inline constexpr uint32_t kRudpBye = 0x80000002u;
inline constexpr uint32_t kRudpMagic1 = 0x58E5497Fu;
inline constexpr uint32_t kRudpMagic2 = 0x7A8F1E94u;

struct SVelmoraRUDPInvite {
  uint32_t kind = kRudpInvite;
  uint32_t ownAddress = 0;   // network order, as the socket holds it
  uint32_t peerAddress = 0;
  uint16_t ownPort = 0;
  uint16_t peerPort = 0;
  SVelmoraRUDPConfig config;
  bool magicOK = true;  // read: both magic words matched
};
void RudpWriteControl(const SVelmoraRUDPInvite& c, uint8_t out[kRudpControlSize]);
// False when fewer than 88 bytes.
bool RudpReadControl(const uint8_t* data, size_t size, SVelmoraRUDPInvite* out);

}  // namespace velmora
