/*
 * Sorts RTP payloads by the type in the low five bits of their first byte and emits the NAL units
 * they hold. Whole units go straight to the queue, Aggregate walks packets that carry several, and
 * Fragment joins pieces in m_fragment until the end bit. That joining state lives across packets
 * and sequence numbers are not looked at here, so packets must arrive in order.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/H264Depacketizer.h"

#include "Engine/Common/ByteReader.h"

namespace {
constexpr int kSTAPA = 24, kMTAP16 = 26, kMTAP24 = 27, kFUA = 28, kFUB = 29;
}

// Counts a loss only while a unit is open, so calling it again changes nothing.
void H264Depacketizer::Reset() {
  if (m_inFragment) ++m_lostUnits;
  m_inFragment = false;
  m_fragment.clear();
}

void H264Depacketizer::Packet(const SRTPHeader& packet, RTPFrameQueue& out) {
  if (packet.payloadSize < 1) return;
  const uint8_t* data = packet.payload;
  const int type = data[0] & 0x1F;
  if (type != kFUA && type != kFUB && m_inFragment) Reset();  // the unit in pieces never ended
  if (type >= 1 && type <= 23) {
    out.Emit(data, packet.payloadSize, packet.timestamp);
  } else if (type >= kSTAPA && type <= kMTAP24) {
    Aggregate(data + 1, packet.payloadSize - 1, packet.timestamp, type, out);
  } else if (type == kFUA || type == kFUB) {
    Fragment(data, packet.payloadSize, packet.timestamp, type == kFUB, out);
  } else {
    ++m_lostUnits;  // 0, 30, 31: not defined for this format
  }
}

void H264Depacketizer::Aggregate(const uint8_t* data, size_t size, uint32_t timestamp, int type, RTPFrameQueue& out) {
  CByteReader r(data, size);
  if (type != kSTAPA) r.Skip(2);  // STAP-B and MTAP: the decoding order number (base)
  if (r.Failed()) {
    ++m_lostUnits;
    return;
  }
  while (!r.AtEnd()) {
    const size_t unitSize = r.BE16();
    uint32_t offset = 0;
    if (type == kMTAP16 || type == kMTAP24) {
      r.Skip(1);  // decoding order number difference
      offset = type == kMTAP16 ? r.BE16() : r.BE24();
      if (unitSize < (type == kMTAP16 ? 3u : 4u)) {
        ++m_lostUnits;
        return;
      }
    }
    const size_t nalSize = (type == kMTAP16) ? unitSize - 3 : (type == kMTAP24) ? unitSize - 4 : unitSize;
    const uint8_t* nal = r.Take(nalSize);
    if (r.Failed() || !nal) {
      ++m_lostUnits;  // the unit overruns the packet: it and the rest are lost
      return;
    }
    // An empty unit is passed over without counting as a loss.
    if (nalSize > 0) out.Emit(nal, nalSize, timestamp + offset);
  }
}

void H264Depacketizer::Fragment(const uint8_t* data, size_t size, uint32_t timestamp, bool withDon,
                                RTPFrameQueue& out) {
  CByteReader r(data, size);
  const uint8_t indicator = r.U8();
  const uint8_t header = r.U8();
  if (r.Failed()) {
    ++m_lostUnits;
    return;
  }
  const bool start = (header & 0x80) != 0;
  const bool end = (header & 0x40) != 0;
  if (start) {
    if (m_inFragment) Reset();
    if (withDon) r.Skip(2);
    if (r.Failed()) {
      ++m_lostUnits;
      return;
    }
    m_fragment.clear();
    // The top three bits come from the indicator and the type from the FU header: 0x7C and 0x85
    // give 0x65, the first byte of the rebuilt unit.
    m_fragment.push_back(uint8_t((indicator & 0xE0) | (header & 0x1F)));
    m_inFragment = true;
    m_fragmentTimestamp = timestamp;
  } else if (!m_inFragment || timestamp != m_fragmentTimestamp) {
    // The open unit and this stray piece count as two losses.
    if (m_inFragment) Reset();
    ++m_lostUnits;  // a middle or end piece without its start
    return;
  }
  const size_t n = r.Remaining();
  // Checked before the insert, so m_fragment cannot grow past the limit however many pieces come.
  if (m_fragment.size() + n > kMaxRTPFrameSize) {
    Reset();
    return;
  }
  const uint8_t* piece = r.Take(n);
  if (n) m_fragment.insert(m_fragment.end(), piece, piece + n);
  if (end) {
    out.Emit(m_fragment, m_fragmentTimestamp);
    m_fragment.clear();
    m_inFragment = false;
  }
}
