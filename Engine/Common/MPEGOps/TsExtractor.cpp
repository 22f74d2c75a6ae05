/*
 * Collects the payloads of successive transport packets in one buffer until a section or PES
 * packet is complete, then passes it to the receiver if the filter matches. Both entry points
 * locate the payload, add to the buffer and end a unit by delivering or dropping it, which empties
 * the buffer. They share that buffer and its expected length, so call Init before switching one
 * extractor between them.
 */
#include "Engine/Common/MPEGOps/TsExtractor.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kPacketSize = 188;
constexpr int kSectionHeader = 3;
constexpr int kPESHeader = 6;
constexpr int kPESIdOffset = 3;
}  // namespace

// The filter, the receiver and the drop count are kept.
void CTsExtractor::Init() {
  m_size = 0;
  m_expected = 0;
  m_unbounded = false;
}

// The packet must have all 188 bytes readable. An adaptation length of 7 puts the payload at 12
// with 176 bytes; the limit of 182 leaves at least one.
bool CTsExtractor::Payload(const unsigned char* packet, const unsigned char** payload, int* size) {
  if (!packet || packet[0] != 0x47) return false;
  const int control = (packet[3] >> 4) & 3;
  if (!(control & 1)) return false;
  int start = 4;
  if (control & 2) {
    if (packet[4] > 182) return false;
    start += packet[4] + 1;
  }
  *payload = packet + start;
  *size = kPacketSize - start;
  return true;
}

// Does no bounds check: callers must keep m_size + size within kCapacity.
void CTsExtractor::Append(const unsigned char* data, int size) {
  std::memcpy(m_buffer + m_size, data, size_t(size));
  m_size += size;
}

// A unit the filter rejects is discarded without counting as dropped. Filter E0 with mask F0
// passes IDs E0 to EF.
void CTsExtractor::Deliver(int idOffset) {
  if (m_receiver && m_size > idOffset && ((m_buffer[idOffset] ^ m_id) & m_mask) == 0)
    m_receiver->OnTsUnit(m_buffer, m_size);
  Init();
}

void CTsExtractor::Drop() {
  ++m_dropped;
  Init();
}

void CTsExtractor::Ts2PsiSection(const unsigned char* packet) {
  const unsigned char* p;
  int n;
  if (!Payload(packet, &p, &n)) return;
  const bool unitStart = (packet[1] >> 6) & 1;
  bool atStart = false;  // the next byte begins a section
  if (unitStart) {
    int pointer = p[0];
    ++p;
    --n;
    if (pointer > n) {
      if (m_size) Drop();
      return;
    }
    if (m_size) {
      // The bytes before the pointer finish the section begun earlier.
      if (m_size < kSectionHeader) {
        int k = std::min(kSectionHeader - m_size, pointer);
        Append(p, k);
        if (m_size == kSectionHeader)
          m_expected = (((m_buffer[1] & 0x0F) << 8) | m_buffer[2]) + kSectionHeader;
        p += k;
        n -= k;
        pointer -= k;
      }
      if (m_expected && m_size + pointer == m_expected)
        Append(p, pointer), Deliver(0);
      else
        Drop();
    }
    p += pointer;
    n -= pointer;
    atStart = true;
  } else if (m_size == 0) {
    return;  // the continuation of a section whose start was not seen
  }
  while (n > 0) {
    if (m_size == 0) {
      if (!atStart) return;
      if (p[0] == 0xFF) return;  // stuffing
      // Too short to hold the section length, so the bytes wait with m_expected still 0 until the
      // next packet completes the header.
      if (n < kSectionHeader) {
        Append(p, n);
        return;
      }
      m_expected = (((p[1] & 0x0F) << 8) | p[2]) + kSectionHeader;
    } else if (m_size < kSectionHeader) {
      int k = std::min(kSectionHeader - m_size, n);
      Append(p, k);
      p += k;
      n -= k;
      if (m_size < kSectionHeader) return;
      m_expected = (((m_buffer[1] & 0x0F) << 8) | m_buffer[2]) + kSectionHeader;
      if (n == 0 && m_size == m_expected) {
        Deliver(0);
        return;
      }
    }
    if (m_expected > kCapacity) {
      Drop();
      return;
    }
    int k = std::min(m_expected - m_size, n);
    Append(p, k);
    p += k;
    n -= k;
    if (m_size == m_expected) {
      Deliver(0);
      atStart = unitStart;  // only a unit start may begin a second section in a packet
    }
  }
}

void CTsExtractor::Ts2PesSection(const unsigned char* packet) {
  const unsigned char* p;
  int n;
  if (!Payload(packet, &p, &n)) return;
  const bool unitStart = (packet[1] >> 6) & 1;
  if (unitStart) {
    if (m_size) {
      if (m_unbounded)
        Deliver(kPESIdOffset);
      else
        Drop();  // a bounded packet cut short
    }
    m_unbounded = false;
    m_expected = 0;
  } else if (m_size == 0) {
    return;  // no unit open
  }
  const bool known = m_unbounded || m_expected > 0;
  // After this drop m_size is 0, so the rest of the unit is ignored up to the next unit start.
  if (m_size + n > kCapacity && (!known || m_unbounded)) {
    Drop();  // longer than the buffer
    return;
  }
  if (m_expected && m_size + n > m_expected) n = m_expected - m_size;
  if (!known && m_size + n >= kPESHeader) {
    int k = kPESHeader - m_size;
    Append(p, k);
    p += k;
    n -= k;
    int length = (m_buffer[4] << 8) | m_buffer[5];
    m_unbounded = length == 0;
    m_expected = m_unbounded ? 0 : length + kPESHeader;
    if (m_expected > kCapacity) {
      Drop();
      return;
    }
    // The trim is repeated because the length has only now become known: a length of 100 expects
    // 106 bytes, so of a 184-byte payload 6 go to the header, 100 are kept and 78 ignored.
    if (m_expected && m_size + n > m_expected) n = m_expected - m_size;
  }
  Append(p, n);
  if (m_expected && m_size == m_expected) Deliver(kPESIdOffset);
}
