/*
 * Carries fixed-size packets over datagrams, with one parity packet per group on the main channel
 * to replace a single loss. WritePacket numbers and queues packets, and WriterStep sends them,
 * driven by the writer thread or by Flush. On the way in, IncomingData sorts out control packets
 * and passes the rest to Reorder, which restores sequence order; main packets then go through
 * ParityStep, stream packets straight to the ready queue that ReadPacket empties. One recursive
 * lock covers both directions, so these methods may call each other while holding it.
 */
#include "Engine/Networking/Rudp/RudpPacket.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {
constexpr int64_t kUnitsPerMs = 10000;
constexpr size_t kMaxFreeBuffers = 1024;
}  // namespace

// ---- CVelmoraRUDPPacketSender ----

int CVelmoraRUDPPacketSender::SendDatagram(const uint8_t* data, int size, uint32_t address, int port) {
  // The lock keeps setting the destination and writing together, so two users of one sender cannot
  // send to each other's address.
  CAutoLock lock(m_mutex);
  if (!data || size <= 0 || !m_socket) return kRudpFailed;
  int room = 0;
  int r = m_socket->PollWrite(&room);
  if (r < 0) return r;
  r = m_socket->ConnectU32(address, port, kSocketAddressOnly, 0);
  if (r < 0) return r;
  int sent = 0;
  return m_socket->WriteData(data, size, &sent);
}

void CVelmoraRUDPPacketSender::GetStatistics(CStrBufBase& text) {
  CAutoLock lock(m_mutex);
  m_statistics.GetStatistics(text, true);
}

// ---- CVelmoraRUDPPacket ----

CVelmoraRUDPPacket::CVelmoraRUDPPacket(const SVelmoraRUDPSettings& s)
    : m_clock(s.clock),
      m_config(s.config),
      m_sendQueueLimit(s.config[kRudpSendQueueLimit]),
      m_leftInGroup(s.config.GroupSize()),
      m_parity(size_t(s.config.Payload()), 0),
      m_peerAddress(s.peerAddress),
      m_peerPort(s.peerPort),
      m_receiveParity(size_t(s.config.Payload()), 0),
      m_sender(s.sender),
      m_packetSize(s.config.PacketSize()),
      m_groupSize(s.config.GroupSize()),
      m_reorderDepth(s.config[kRudpReorderDepth]),
      m_reorderWait(int64_t(s.config[kRudpReorderWait]) * kUnitsPerMs) {
  // With a clock supplied by the settings, the statistics run on the times given to PutBlock
  // instead of real time.
  if (m_clock) m_sendStatistics.SetRealtime(false);
}

CVelmoraRUDPPacket::~CVelmoraRUDPPacket() {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> writer;
  {
    // The writer is only taken out under the lock and is released outside it. Its thread needs
    // this lock in WriterStep, so joining it while holding the lock could wait forever.
    CAutoLock lock(m_mutex);
    writer = std::move(m_writer);
  }
  if (writer) {
    writer->SetCallback(nullptr, nullptr);
    writer.Release();  // joins it
  }
}

int64_t CVelmoraRUDPPacket::Now() const { return m_clock ? m_clock() : VelmoraGlobalTime(); }

void CVelmoraRUDPPacket::StartWriter() {
  CAutoLock lock(m_mutex);
  if (m_writer) return;
  m_writer = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
  // Without a thread, queued packets wait until Flush sends them.
  if (!m_writer) return;
  m_writer->SetPriority(kRudpWriterPriority);
  m_writer->SetCallback(this, "RUDP writer");
}

CVelmoraRUDPPacket::Buffer CVelmoraRUDPPacket::TakeBuffer(size_t size) {
  Buffer b;
  if (!m_free.empty()) {
    b = std::move(m_free.back());
    m_free.pop_back();
  } else {
    b.reserve(size_t(std::max(m_packetSize, kRudpControlSize)));
  }
  // Reused buffers hold old bytes. The zero fill matters for short packets, whose missing tail
  // must count as zeros in the parity.
  b.assign(size, 0);
  return b;
}

void CVelmoraRUDPPacket::FreeBuffer(Buffer&& b) {
  if (m_free.size() < kMaxFreeBuffers) m_free.push_back(std::move(b));
}

void CVelmoraRUDPPacket::Queue(Buffer&& b) {
  m_sendQueue.push_back(std::move(b));
  if (m_writer) m_writer->Wake();
}

// Clips to the accumulator's size. Whole 16-byte blocks go through memcpy, so neither pointer
// needs alignment; 40 bytes take two blocks and eight single steps.
void CVelmoraRUDPPacket::XorInto(std::vector<uint8_t>& acc, const uint8_t* data, size_t size) {
  size = std::min(size, acc.size());
  size_t i = 0;
  uint8_t* a = acc.data();
  for (; i + 16 <= size; i += 16) {
    uint64_t x[2], y[2];
    std::memcpy(x, a + i, 16);
    std::memcpy(y, data + i, 16);
    x[0] ^= y[0];
    x[1] ^= y[1];
    std::memcpy(a + i, x, 16);
  }
  for (; i < size; ++i) a[i] ^= data[i];
}

int CVelmoraRUDPPacket::WritePacket(const uint8_t* data, int length, bool stream) {
  CAutoLock lock(m_mutex);
  if (!m_open) return kRudpClosed;
  const int payload = m_packetSize - kRudpHeaderSize;
  if (!data || length <= 0 || length > payload) return kRudpBadArgument;
  Buffer b = TakeBuffer(size_t(kRudpHeaderSize + length));
  std::memcpy(b.data() + kRudpHeaderSize, data, size_t(length));
  if (stream) {
    // Stream packets have their own sequence numbers and take no part in parity groups.
    RudpStore32(b.data(), RudpHeader(m_streamSeq++, kRudpStreamIndex, false));
    Queue(std::move(b));
    return kRudpOK;
  }
  // Only the bytes present are mixed in, which equals padding the packet with zeros, as the
  // receiver does.
  XorInto(m_parity, data, size_t(length));
  // The index counts up as the group fills. For a group of 4, the packets left run 4, 3, 2, 1 and
  // give indexes 0 to 3; the parity packet then takes index 4 and the fifth sequence number.
  RudpStore32(b.data(), RudpHeader(m_mainSeq++, m_groupSize - m_leftInGroup, false));
  Queue(std::move(b));
  if (m_groupSize > 0 && --m_leftInGroup == 0) {
    Buffer p = TakeBuffer(size_t(kRudpHeaderSize + payload));
    RudpStore32(p.data(), RudpHeader(m_mainSeq++, m_groupSize, true));
    std::memcpy(p.data() + kRudpHeaderSize, m_parity.data(), size_t(payload));
    Queue(std::move(p));
    std::fill(m_parity.begin(), m_parity.end(), 0);
    m_leftInGroup = m_groupSize;
  }
  return kRudpOK;
}

int CVelmoraRUDPPacket::SendControl(const uint8_t* packet) {
  CAutoLock lock(m_mutex);
  if (!packet) return kRudpBadArgument;
  Buffer b = TakeBuffer(size_t(kRudpControlSize));
  // Always copies kRudpControlSize bytes, so the caller must supply that many.
  std::memcpy(b.data(), packet, size_t(kRudpControlSize));
  Queue(std::move(b));
  return kRudpOK;
}

// Advice to the caller only: WritePacket does not check the limit and queues beyond it.
int CVelmoraRUDPPacket::PollWrite() {
  CAutoLock lock(m_mutex);
  if (!m_open) return kRudpClosed;
  return int(m_sendQueue.size()) >= m_sendQueueLimit ? kRudpBusy : kRudpOK;
}

int CVelmoraRUDPPacket::WriterStep() {
  CAutoLock lock(m_mutex);
  if (m_sendQueue.empty()) return eSimpleThreadWaitWake;
  if (!m_sender) return eSimpleThreadExit;
  Buffer& head = m_sendQueue.front();
  // The head stays in the queue until it is sent, so a busy socket means the same packet is tried
  // again and the order is kept. Any other failure closes the connection for reading and writing.
  const int r = m_sender->SendDatagram(head.data(), int(head.size()), m_peerAddress, m_peerPort);
  ++m_packetsSent;
  if (r == kRudpBusy) return eSimpleThreadSleep10;
  if (r < 0) {
    m_open = false;
    return eSimpleThreadExit;
  }
  m_sendStatistics.PutBlock(int(head.size()), false, m_clock ? Now() : kVelmoraNoTime);
  FreeBuffer(std::move(head));
  m_sendQueue.pop_front();
  return eSimpleThreadAgain;
}

int CVelmoraRUDPPacket::Flush() {
  CAutoLock lock(m_mutex);
  for (;;) {
    // Sends on the caller's thread until something stops it. kRudpNoData is the normal end here:
    // the queue is empty.
    const int step = WriterStep();
    if (step == eSimpleThreadWaitWake) return kRudpNoData;
    if (step == eSimpleThreadSleep10) return kRudpBusy;
    if (step == eSimpleThreadExit) return kRudpClosed;
  }
}

int CVelmoraRUDPPacket::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  return WriterStep();
}

int CVelmoraRUDPPacket::IncomingData(const uint8_t* data, int length, uint32_t address, int port, int* lost) {
  CAutoLock lock(m_mutex);
  if (!data || length < kRudpHeaderSize || address != m_peerAddress || port != m_peerPort) return kRudpIgnored;
  const uint32_t word = RudpLoad32(data);
  // Anything flagged as control, or too long for a data packet, can only be one of the three known
  // control words.
  if ((word & kRudpControlFlag) || length > m_packetSize) {
    if (length < kRudpControlSize) return kRudpIgnored;
    if (word == kRudpInvite) return kRudpGotInvite;
    if (word == kRudpAnswer) return kRudpGotAnswer;
    if (word == kRudpBye) return kRudpGotBye;
    return kRudpIgnored;
  }
  // Filled up to the full packet size with zeros, so that the parity sum covers the same length
  // for every packet.
  Buffer b = TakeBuffer(size_t(m_packetSize));
  std::memcpy(b.data(), data, size_t(length));
  // Counts raw sequence gaps, which on the main channel include parity packets and packets rebuilt
  // later. The loss figure from ReadPacket is corrected for those when groups are in use.
  int delivered = 0;
  Reorder(RudpIsStream(word) ? m_stream : m_main, std::move(b), RudpIsStream(word), &delivered);
  if (lost) *lost += delivered;
  return kRudpOK;
}

void CVelmoraRUDPPacket::Reorder(SChannel& ch, Buffer&& packet, bool stream, int* lost) {
  const uint32_t seq = RudpSeq(RudpLoad32(packet.data()));
  // The first packet of a channel sets the starting point: its predecessor counts as delivered, so
  // a peer may begin at any number.
  if (ch.lastDelivered < 0) ch.lastDelivered = int64_t((seq - 1) & kRudpSeqMask);
  if (RudpCompareSeq(uint32_t(ch.lastDelivered), seq) <= 0) {
    FreeBuffer(std::move(packet));  // old, or delivered already
    return;
  }
  auto at = ch.waiting.begin();
  for (; at != ch.waiting.end(); ++at) {
    // A positive distance means the waiting packet is later, so the new one goes in front of it
    // and the list stays sorted, also across the wrap of the numbers.
    const int d = RudpCompareSeq(seq, RudpSeq(RudpLoad32(at->data())));
    if (d == 0) {
      FreeBuffer(std::move(packet));  // a copy of a waiting packet
      return;
    }
    if (d > 0) break;
  }
  ch.waiting.insert(at, std::move(packet));
  const int64_t now = Now();
  while (!ch.waiting.empty()) {
    const uint32_t first = RudpSeq(RudpLoad32(ch.waiting.front().data()));
    if (first == ((uint32_t(ch.lastDelivered) + 1) & kRudpSeqMask)) {
      Buffer p = std::move(ch.waiting.front());
      ch.waiting.erase(ch.waiting.begin());
      const int count = ch.pendingLost;
      *lost += count;
      ch.pendingLost = 0;
      ch.timer = now;
      ch.lastDelivered = first;
      if (stream)
        ToReady(std::move(p), count, true);
      else
        ParityStep(std::move(p), count);
      continue;
    }
    // The timer holds the time of the last delivery in order. It is checked only when a packet
    // arrives; a gap does not expire by itself.
    const bool waited = ch.timer >= 0 && now - ch.timer >= m_reorderWait;
    if (int(ch.waiting.size()) <= m_reorderDepth && !waited) break;
    // The gap is given up: its packets count as lost.
    ch.pendingLost += RudpCompareSeq(uint32_t(ch.lastDelivered), first) - 1;
    // Moves to just before the first waiting packet, which the next round then delivers. With 10
    // delivered and 12 waiting, one loss is noted, the position becomes 11, and 12 goes out
    // carrying that loss.
    ch.lastDelivered = int64_t((first - 1) & kRudpSeqMask);
  }
}

void CVelmoraRUDPPacket::ToReady(Buffer&& packet, int lost, bool stream) {
  SReady r;
  r.bytes = std::move(packet);
  r.lost = lost;
  r.stream = stream;
  m_ready.push_back(std::move(r));
}

void CVelmoraRUDPPacket::ParityStep(Buffer&& packet, int lost) {
  const uint32_t header = RudpLoad32(packet.data());
  const bool parity = RudpIsParity(header);
  const int index = RudpIndex(header);
  // Without groups there is nothing to rebuild, so the sequence gap itself is the loss count.
  if (m_groupSize <= 0) {
    m_carried += lost;
    if (parity) {
      FreeBuffer(std::move(packet));
      return;
    }
    ToReady(std::move(packet), m_carried, false);
    m_carried = 0;
    return;
  }
  // A data packet's index lies inside the group, a parity packet's is the group size.
  if (parity ? index != m_groupSize : index >= m_groupSize) {
    FreeBuffer(std::move(packet));
    return;
  }
  // Losses are counted from the group structure, not from the sequence gap: a gap that
  // takes a parity packet with it loses no data, and a packet the parity rebuilds is no
  // loss at all.
  const uint32_t start = (RudpSeq(header) - uint32_t(index)) & kRudpSeqMask;
  if (m_groupStart >= 0 && start != uint32_t(m_groupStart)) {
    // Both values must be taken before FlushGroup clears the slots and the group start. Take
    // groups of 4, a group at 100 with indexes 0 and 1 seen, and a packet from the group at 110: 2
    // packets were never seen, and 10 / 5 - 1 = 1 whole group was skipped, so 2 + 4 = 6 losses are
    // carried.
    const int neverSeen = m_groupSize - int(m_slots.size());
    const int distance = RudpCompareSeq(uint32_t(m_groupStart), start);
    FlushGroup();
    m_carried += std::max(neverSeen, 0);
    const int skipped = distance / (m_groupSize + 1) - 1;
    if (skipped > 0) m_carried += skipped * m_groupSize;
  } else if (m_groupStart < 0 && m_lastGroupEnd >= 0) {
    // The last group is closed, and m_lastGroupEnd is where the next should start. No group is
    // subtracted here: with 105 expected and 115 found, 10 / 5 = 2 groups, or 8 data packets, are
    // missing.
    const int skipped = RudpCompareSeq(uint32_t(m_lastGroupEnd), start) / (m_groupSize + 1);
    if (skipped > 0) m_carried += skipped * m_groupSize;
  }
  m_groupStart = start;
  const size_t payload = size_t(m_packetSize - kRudpHeaderSize);
  if (parity) {
    // Grown to the full group so that packets lost at its end show up as holes too.
    m_slots.resize(size_t(m_groupSize));
    size_t nulls = 0, hole = 0;
    for (size_t i = m_nextSlot; i < m_slots.size(); ++i)
      if (m_slots[i].empty()) {
        ++nulls;
        hole = i;
      }
    if (nulls == 1) {
      // The accumulator holds the XOR of all data received in the group, so adding the parity
      // leaves the missing packet. With bytes 5, 3 and a lost 6, the parity is 0, and 5 ^ 3 ^ 0
      // gives 6. Two or more holes cannot be separated and count as losses.
      XorInto(m_receiveParity, packet.data() + kRudpHeaderSize, payload);
      Buffer rebuilt = TakeBuffer(size_t(m_packetSize));
      // Group start plus hole: parity 19 with index 4 and hole 1 gives sequence 16.
      const uint32_t seq = RudpSeq(header) + uint32_t(hole) - uint32_t(index);
      RudpStore32(rebuilt.data(), RudpHeader(seq, int(hole), false));
      std::memcpy(rebuilt.data() + kRudpHeaderSize, m_receiveParity.data(), payload);
      m_slots[hole] = std::move(rebuilt);
    }
    FlushGroup();
    FreeBuffer(std::move(packet));
    return;
  }
  if (m_slots.size() < size_t(index) + 1) m_slots.resize(size_t(index) + 1);
  if (!m_slots[size_t(index)].empty()) {
    FreeBuffer(std::move(packet));
    return;
  }
  // Packets delivered at once are summed as well, because a later hole can be rebuilt only from
  // the whole group.
  XorInto(m_receiveParity, packet.data() + kRudpHeaderSize, payload);
  m_slots[size_t(index)] = std::move(packet);
  // Data does not wait for the parity packet: the unbroken run from the start of the group goes
  // out now. Packets behind a hole stay until the parity or another group arrives.
  while (m_nextSlot < m_slots.size() && !m_slots[m_nextSlot].empty()) {
    ToReady(std::move(m_slots[m_nextSlot]), m_carried, false);
    m_slots[m_nextSlot].clear();
    m_carried = 0;
    ++m_nextSlot;
  }
}

// Hands out what is left of the group in order, each packet carrying the holes just before it.
// Holes at the end stay in m_carried for the next packet delivered.
void CVelmoraRUDPPacket::FlushGroup() {
  for (size_t i = m_nextSlot; i < m_slots.size(); ++i) {
    if (m_slots[i].empty()) {
      ++m_carried;
    } else {
      ToReady(std::move(m_slots[i]), m_carried, false);
      m_carried = 0;
    }
  }
  m_slots.clear();
  m_nextSlot = 0;
  std::fill(m_receiveParity.begin(), m_receiveParity.end(), 0);
  // A group takes one number more than its data packets, for the parity, hence the extra 1.
  if (m_groupStart >= 0) m_lastGroupEnd = int64_t((uint32_t(m_groupStart) + uint32_t(m_groupSize) + 1) & kRudpSeqMask);
  m_groupStart = -1;
}

int CVelmoraRUDPPacket::PollRead(int* lost, bool* stream) {
  CAutoLock lock(m_mutex);
  // Once closed, packets still in the ready queue are no longer handed out.
  if (!m_open) return kRudpClosed;
  if (m_ready.empty()) return kRudpNoData;
  if (lost) *lost = m_ready.front().lost;
  if (stream) *stream = m_ready.front().stream;
  return kRudpOK;
}

int CVelmoraRUDPPacket::ReadPacket(uint8_t* buffer, int* lost, bool* stream) {
  CAutoLock lock(m_mutex);
  const int r = PollRead(lost, stream);
  if (r != kRudpOK) return r;
  SReady& head = m_ready.front();
  const size_t payload = size_t(m_packetSize - kRudpHeaderSize);
  // The buffer must hold a full payload, whatever the packet's length. The zeroed tail reads as a
  // zero fragment length in the frame layer, which stops there.
  std::memset(buffer, 0, payload);
  if (head.bytes.size() > size_t(kRudpHeaderSize))
    std::memcpy(buffer, head.bytes.data() + kRudpHeaderSize,
                std::min(payload, head.bytes.size() - size_t(kRudpHeaderSize)));
  m_lastRead = RudpSeq(RudpLoad32(head.bytes.data()));
  FreeBuffer(std::move(head.bytes));
  m_ready.pop_front();
  return kRudpOK;
}

int CVelmoraRUDPPacket::GetPacketSize() {
  CAutoLock lock(m_mutex);
  // The room for data, without the packet header.
  return m_packetSize - kRudpHeaderSize;
}

int CVelmoraRUDPPacket::GetPackets() {
  CAutoLock lock(m_mutex);
  // Only packets held back behind a sequence gap; those ready to read are not counted.
  return int(m_main.waiting.size() + m_stream.waiting.size());
}

void CVelmoraRUDPPacket::UpdateConfig(const SVelmoraRUDPConfig& c) {
  CAutoLock lock(m_mutex);
  m_config = c;
  m_sendQueueLimit = c[kRudpSendQueueLimit];
  m_packetSize = c.PacketSize();
  m_groupSize = c.GroupSize();
  m_reorderDepth = c[kRudpReorderDepth];
  m_reorderWait = int64_t(c[kRudpReorderWait]) * kUnitsPerMs;
  // Grouping starts afresh in both directions, because indexes and parity of the old group size do
  // not fit the new one. Sequence numbers and the send queue carry on.
  m_leftInGroup = m_groupSize;
  m_parity.assign(size_t(c.Payload()), 0);
  m_receiveParity.assign(size_t(c.Payload()), 0);
  m_slots.clear();
  m_nextSlot = 0;
  m_groupStart = -1;
  // Forgotten so that the next group's distance is not divided by a group length that did not
  // apply to it.
  m_lastGroupEnd = -1;
}

void CVelmoraRUDPPacket::GetStatisticsOut(CStrBufBase& text) {
  CAutoLock lock(m_mutex);
  m_sendStatistics.GetStatistics(text, true);
}
