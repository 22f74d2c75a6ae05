/*
 * Turns frames into packet-sized runs of fragments and back. WriteFrame appends fragments, each
 * behind a 16-bit header, to the channel's open packet, and HandDown passes that packet to the
 * packet layer. IncomingData feeds a datagram to the same layer, then drains every packet that
 * became readable and hands finished frames to the callback. Index 0 of the write and read arrays
 * is the main channel, index 1 the stream channel.
 */
#include "Engine/Networking/Rudp/RudpFrame.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

CVelmoraRUDPFrame::CVelmoraRUDPFrame(const SVelmoraRUDPSettings& s)
    : m_packets(s),
      m_clock(s.clock),
      m_payload(s.config.Payload()),
      m_paddingDelay(int64_t(s.config[kRudpPaddingDelay]) * 10000),
      m_packet(size_t(s.config.Payload()), 0) {
  for (SWrite& w : m_write) w.open.reserve(size_t(m_payload));
}

int64_t CVelmoraRUDPFrame::Now() const { return m_clock ? m_clock() : VelmoraGlobalTime(); }

int CVelmoraRUDPFrame::HandDown(SWrite& w, bool stream) {
  const int r = m_packets.WritePacket(w.open.data(), int(w.open.size()), stream);
  w.open.clear();
  w.timer = Now();
  return r;
}

int CVelmoraRUDPFrame::WriteFrame(const uint8_t* data, int size, bool stream) {
  CAutoLock lock(m_mutex);
  if (!data || size <= 0) return kRudpFailed;
  SWrite& w = m_write[stream ? 1 : 0];
  int done = 0;
  int result = kRudpOK;
  while (done < size) {
    // A fragment needs its two header bytes and at least one data byte. With a payload of 100, an
    // open packet of 97 bytes still takes one data byte; one of 98 is handed down.
    if (int(w.open.size()) + 2 >= m_payload) result = HandDown(w, stream);
    const int room = m_payload - int(w.open.size()) - 2;
    // With a payload of 100, a length mask that allows it and an empty open packet, a 250-byte
    // frame is cut into 98, 98 and 54 bytes. The first carries the first flag, the last the last
    // flag, and 56 bytes stay open for the next frame.
    const int n = std::min({size - done, room, int(kRudpFragLengthMask)});
    uint16_t header = uint16_t(n);
    if (done == 0) header |= kRudpFragFirst;
    if (done + n == size) header |= kRudpFragLast;
    const size_t at = w.open.size();
    w.open.resize(at + 2 + size_t(n));
    RudpStore16(w.open.data() + at, header);
    std::memcpy(w.open.data() + at + 2, data + done, size_t(n));
    done += n;
    if (int(w.open.size()) + 2 >= m_payload) result = HandDown(w, stream);
  }
  return result < 0 ? result : kRudpOK;
}

int CVelmoraRUDPFrame::CloseEarly(SWrite& w, bool stream) {
  if (w.open.empty()) return kRudpNoData;
  // The marker ends the fragment list, so the reader does not take the rest of the packet for
  // fragments.
  if (int(w.open.size()) + 2 <= m_payload) {
    const size_t at = w.open.size();
    w.open.resize(at + 2);
    RudpStore16(w.open.data() + at, kRudpEndMarker);
  }
  return HandDown(w, stream);
}

int CVelmoraRUDPFrame::Flush(bool stream) {
  CAutoLock lock(m_mutex);
  CloseEarly(m_write[stream ? 1 : 0], stream);
  return m_packets.Flush();
}

bool CVelmoraRUDPFrame::CheckPadding() {
  CAutoLock lock(m_mutex);
  const int64_t now = Now();
  bool sent = false;
  for (int c = 0; c < 2; ++c) {
    SWrite& w = m_write[c];
    if (w.open.empty()) continue;
    // The timer holds the time of the channel's last packet, not of its oldest waiting byte. It
    // starts at -1, so a channel that has sent nothing yet is closed without delay.
    if (w.timer >= 0 && now - w.timer < m_paddingDelay) continue;
    if (CloseEarly(w, c == 1) >= 0) sent = true;
  }
  return sent;
}

int CVelmoraRUDPFrame::IncomingData(const uint8_t* data, int length, uint32_t address, int port,
                                     IRudpFrameCallback* callback, int* lost) {
  CAutoLock lock(m_mutex);
  // No loss counter is passed here; losses are added up below from what ReadPacket reports.
  const int r = m_packets.IncomingData(data, length, address, port, nullptr);
  if (r < 0) return r;
  int packetLost = 0;
  bool stream = false;
  while (m_packets.ReadPacket(m_packet.data(), &packetLost, &stream) == kRudpOK) {
    if (lost) *lost += packetLost;
    SRead& rd = m_read[stream ? 1 : 0];
    // The frame being joined may miss its middle, so it is dropped. Its later fragments then find
    // no frame to extend, and the broken flag stays up until the next complete frame reports it.
    if (packetLost > 0) {
      rd.frame.clear();
      rd.broken = true;
    }
    const uint8_t* p = m_packet.data();
    int left = m_payload;
    while (left >= 2) {
      const uint16_t header = RudpLoad16(p);
      p += 2;
      left -= 2;
      int n = header & kRudpFragLengthMask;
      if (n == 0) break;
      // A length that runs past the packet is cut to the bytes left.
      n = std::min(n, left);
      const bool first = header & kRudpFragFirst, last = header & kRudpFragLast;
      if ((first && rd.frame.empty()) || (!first && !rd.frame.empty())) {
        if (rd.frame.size() + size_t(n) > size_t(kRudpMaxFrame)) {
          rd.frame.clear();
          rd.broken = true;
        } else {
          rd.frame.insert(rd.frame.end(), p, p + n);
        }
      } else {
        rd.frame.clear();
        rd.broken = true;
      }
      p += n;
      left -= n;
      if (last) {
        if (!rd.frame.empty()) {
          if (callback) callback->IncomingFrame(rd.frame.data(), int(rd.frame.size()), rd.broken, stream);
          rd.frame.clear();
          rd.broken = false;
        } else {
          rd.broken = true;
        }
      }
    }
  }
  return r;
}

void CVelmoraRUDPFrame::UpdateConfig(const SVelmoraRUDPConfig& c) {
  CAutoLock lock(m_mutex);
  // Must come before the packet layer changes: WritePacket refuses data longer than its current
  // payload, so a packet filled to the old size would be lost after a reduction.
  for (int s = 0; s < 2; ++s) CloseEarly(m_write[s], s == 1);
  m_packets.UpdateConfig(c);
  m_payload = c.Payload();
  m_paddingDelay = int64_t(c[kRudpPaddingDelay]) * 10000;
  m_packet.assign(size_t(m_payload), 0);
}
