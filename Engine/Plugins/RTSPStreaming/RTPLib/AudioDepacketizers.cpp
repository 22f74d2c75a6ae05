/*
 * Cuts RTP payloads of MPEG audio into single frames, using the length computed from each frame
 * header. Payload bytes are appended to a pending buffer, complete frames are emitted from its
 * front, and an unfinished tail waits for the next packet. The timestamp moves on by each emitted
 * frame's duration, so frames sharing a packet get their own times. Data that cannot be used is
 * dropped and counted as lost.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/AudioDepacketizers.h"

#include "Engine/Common/ByteReader.h"

namespace {
// kbit/s by [MPEG-1?][layer 1..3][index].
constexpr unsigned kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
// MPEG-1 rates; the MPEG-2 and 2.5 rates are a half and a quarter of these.
constexpr unsigned kRates[3] = {44100, 48000, 32000};
}  // namespace

unsigned MPEGAudioFrameLength(uint32_t header, unsigned* duration90kHz) {
  if ((header >> 21) != 0x7FF) return 0;  // frame sync
  const unsigned version = (header >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1
  // The bits count downwards: 3 is layer 1, 1 is layer 3, and the reserved 0 becomes 4, refused
  // below.
  const unsigned layer = 4 - ((header >> 17) & 3);
  const unsigned bitrateIndex = (header >> 12) & 15;
  const unsigned rateIndex = (header >> 10) & 3;
  const unsigned padding = (header >> 9) & 1;
  if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  unsigned rate = kRates[rateIndex];
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  const unsigned bitrate = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrateIndex] * 1000;
  unsigned samples, length;
  if (layer == 1) {
    samples = 384;
    // Layer 1 counts its length in four-byte slots, so the division must come before the
    // multiplication by 4.
    length = (12 * bitrate / rate + padding) * 4;
  } else {
    samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    // MPEG-1 layer 3 at 128 kbit/s and 44100 Hz without padding: 144 * 128000 / 44100 = 417 bytes,
    // lasting 1152 * 90000 / 44100 = 2351 units.
    length = samples / 8 * bitrate / rate + padding;
  }
  if (duration90kHz) *duration90kHz = samples * 90000 / rate;
  return length;
}

void MPADepacketizer::Reset() {
  if (!m_pending.empty()) ++m_lostUnits;
  m_pending.clear();
}

void MPADepacketizer::Packet(const SRTPHeader& packet, RTPFrameQueue& out) {
  CByteReader r(packet.payload, packet.payloadSize);
  r.Skip(2);  // must be zero
  const size_t offset = r.BE16();
  if (r.Failed()) {
    ++m_lostUnits;
    return;
  }
  const size_t n = r.Remaining();
  const uint8_t* data = r.Take(n);
  if (offset == 0) {
    // A new start while bytes are still held means their rest never came; Reset counts that loss.
    if (!m_pending.empty()) Reset();
    m_timestamp = packet.timestamp;
  } else if (offset != m_pending.size() || m_pending.empty()) {
    Reset();
    ++m_lostUnits;  // a piece that does not continue what is held
    return;
  }
  if (m_pending.size() + n > kMaxRTPFrameSize) {
    Reset();
    return;
  }
  m_pending.insert(m_pending.end(), data, data + n);
  size_t at = 0;
  uint32_t timestamp = m_timestamp;
  // Fewer than four bytes cannot hold a header and wait for the next packet.
  while (m_pending.size() - at >= 4) {
    CByteReader h(m_pending.data() + at, 4);
    unsigned duration = 0;
    const unsigned length = MPEGAudioFrameLength(h.BE32(), &duration);
    if (length == 0) {
      // Free format or not a frame header: the rest is one frame.
      if (at == 0 && offset == 0) {
        // Offset 0 means the buffer holds just this packet's payload, so it can go out whole.
        out.Emit(m_pending, timestamp);
      } else {
        ++m_lostUnits;
      }
      m_pending.clear();
      return;
    }
    if (length > m_pending.size() - at) break;  // the rest follows
    out.Emit(m_pending.data() + at, length, timestamp);
    at += length;
    timestamp += duration;
  }
  m_pending.erase(m_pending.begin(), m_pending.begin() + long(at));
  // The tail begins after the emitted frames, so it keeps the time reached there for when it is
  // completed.
  if (!m_pending.empty()) m_timestamp = timestamp;
}
