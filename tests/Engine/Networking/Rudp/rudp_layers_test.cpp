// The reliable-UDP wire format byte for byte, and the packet, frame and sample layers of
// two endpoints over an in-process link that drops, duplicates and reorders datagrams
// from a seed, on a fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/Engine/Networking/Rudp/RudpPipe.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Payload(int n, int seed) {
  Bytes b(static_cast<size_t>(n), 0);
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = uint8_t(x >> 16);
  }
  return b;
}

// ---- Wire format ----

TEST(RudpWire, SequenceNumbersCompareIn23Bits) {
  EXPECT_EQ(RudpCompareSeq(0x7FFFFE, 0x000002), 4);
  EXPECT_EQ(RudpCompareSeq(0x000002, 0x7FFFFE), -4);
  EXPECT_EQ(RudpCompareSeq(5, 5), 0);
  EXPECT_LT(RudpCompareSeq(0, 0x400000), 0);  // 0x400000 ahead counts as old
  EXPECT_EQ(RudpCompareSeq(0, 0x3FFFFF), 0x3FFFFF);
  const uint32_t h = RudpHeader(0x123456, 5, true);
  EXPECT_EQ(h, 0x05923456u);
  EXPECT_EQ(RudpSeq(h), 0x123456u);
  EXPECT_TRUE(RudpIsParity(h));
  EXPECT_EQ(RudpIndex(h), 5);
  EXPECT_TRUE(RudpIsStream(RudpHeader(0, kRudpStreamIndex, false)));
}

TEST(RudpWire, ControlPacketBytes) {
  SVelmoraRUDPInvite c;
  c.kind = kRudpInvite;
  const uint8_t own[4] = {127, 0, 0, 1}, peer[4] = {10, 1, 2, 3};
  std::memcpy(&c.ownAddress, own, 4);
  std::memcpy(&c.peerAddress, peer, 4);
  c.ownPort = 0x1234;
  c.peerPort = 81;
  uint8_t out[kRudpControlSize];
  RudpWriteControl(c, out);
  const uint8_t head[36] = {0x01, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0x7F, 0x49, 0xE5, 0x58, 0x94, 0x1E, 0x8F, 0x7A, 0, 0,
                            0,    0,    0,    0,    0, 0, 127, 0, 0, 1, 10, 1, 2, 3, 0x34, 0x12, 81, 0};
  EXPECT_EQ(0, std::memcmp(out, head, sizeof head));
  // The default configuration: 1372 = 5C 05, 262144 = 00 00 04 00.
  EXPECT_EQ(out[36], 0x5C);
  EXPECT_EQ(out[37], 0x05);
  EXPECT_EQ(RudpLoad32(out + 36 + 4 * kRudpSocketBuffer), 0x40000u);
  SVelmoraRUDPInvite back;
  ASSERT_TRUE(RudpReadControl(out, sizeof out, &back));
  EXPECT_TRUE(back.magicOK);
  EXPECT_EQ(back.kind, kRudpInvite);
  EXPECT_EQ(back.ownAddress, c.ownAddress);
  EXPECT_EQ(back.peerAddress, c.peerAddress);
  EXPECT_EQ(back.ownPort, 0x1234);
  EXPECT_EQ(back.config[kRudpAckInterval], 1000);
  EXPECT_FALSE(RudpReadControl(out, 87, &back));
  out[8] ^= 1;
  ASSERT_TRUE(RudpReadControl(out, sizeof out, &back));
  EXPECT_FALSE(back.magicOK);
}

TEST(RudpWire, ConfigurationRangesAndNegotiation) {
  SVelmoraRUDPConfig a, b;
  b[kRudpPacketSize] = 1200;
  b[kRudpParityGroup] = 8;
  SVelmoraRUDPConfig n = RudpNegotiate(a, b);
  EXPECT_EQ(n[kRudpPacketSize], 1200);
  EXPECT_EQ(n[kRudpParityGroup], 8);
  EXPECT_EQ(RudpNegotiate(b, a)[kRudpParityGroup], 8);
  a[kRudpParityGroup] = 4;
  EXPECT_EQ(RudpNegotiate(a, b)[kRudpParityGroup], 4);
  EXPECT_TRUE(RudpConfigValid(SVelmoraRUDPConfig()));
  struct Case {
    int word, value;
    bool valid;
  } cases[] = {{kRudpPacketSize, 63, false},    {kRudpPacketSize, 64, true},     {kRudpPacketSize, 1472, true},
               {kRudpPacketSize, 1473, false},  {kRudpPacketSize, 0, false},     {kRudpParityGroup, 126, true},
               {kRudpParityGroup, 127, false},  {kRudpParityGroup, -1, false},   {kRudpReorderWait, 0, false},
               {kRudpSendQueueLimit, -5, false}, {kRudpConnectTimeout, 600001, false}, {kRudpReserved2, -7, true}};
  for (const Case& c : cases) {
    SVelmoraRUDPConfig x;
    x[c.word] = c.value;
    EXPECT_EQ(RudpConfigValid(x), c.valid) << c.word << " = " << c.value;
  }
}

TEST(RudpWire, AckFramesAreReadWithinTheirBytes) {
  SRudpAck ack;
  ack.highest = 46;
  ack.acknowledged = 41;
  ack.span = 5;
  ack.missing = {2, 4};
  const Bytes f = RudpBuildAck(ack);
  const Bytes expected = {46, 0, 0, 0, 41, 0, 0, 0x80, 5, 2, 2, 4, 0, 0, 0};
  EXPECT_EQ(f, expected);
  SRudpAck back = RudpParseAck(f.data(), f.size());
  EXPECT_EQ(back.acknowledged, 41u);
  EXPECT_EQ(back.span, 5);
  EXPECT_EQ(back.missing, (std::vector<uint8_t>{2, 4}));
  // n claims 200 offsets in a 15-byte frame: only the bytes there are read.
  Bytes lying = f;
  lying[9] = 200;
  back = RudpParseAck(lying.data(), lying.size());
  EXPECT_EQ(back.missing, (std::vector<uint8_t>{2, 4}));  // zeros past them are no offsets
  // Under 13 bytes: span 0, no offsets.
  back = RudpParseAck(f.data(), 12);
  EXPECT_EQ(back.span, 0);
  EXPECT_TRUE(back.missing.empty());
  EXPECT_FALSE(RudpFrameUsable(f.data(), 7));
  const Bytes unusable = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  EXPECT_FALSE(RudpFrameUsable(unusable.data(), unusable.size()));
}

// ---- Packet layer ----

class RudpLayers : public ServicesTest {
 protected:
  FakeRudpClock clock;
  std::shared_ptr<OutboxSender> out1 = std::make_shared<OutboxSender>();
  std::shared_ptr<OutboxSender> out2 = std::make_shared<OutboxSender>();
};

TEST_F(RudpLayers, ParityGroupsNumberPacketsAndParity) {
  SVelmoraRUDPConfig c;
  c[kRudpParityGroup] = 4;
  CVelmoraRUDPPacket p(PipeSettings(1, clock, out1, c));
  for (int i = 0; i < 12; ++i) {
    const Bytes b = Payload(100 + i, i);
    ASSERT_EQ(p.WritePacket(b.data(), int(b.size()), false), 0);
  }
  ASSERT_EQ(p.Flush(), kRudpNoData);
  ASSERT_EQ(out1->datagrams.size(), 12u + 3u);
  const struct {
    uint32_t seq;
    int index;
    bool parity;
  } want[] = {{10, 0, false}, {11, 1, false}, {12, 2, false}, {13, 3, false}, {14, 4, true}};
  // Datagrams 10..14 hold packets 10..14 (the first two groups took 0..9).
  for (int k = 0; k < 5; ++k) {
    const uint32_t h = RudpLoad32(out1->datagrams[size_t(10 + k)].data());
    EXPECT_EQ(RudpSeq(h), want[k].seq);
    EXPECT_EQ(RudpIndex(h), want[k].index);
    EXPECT_EQ(RudpIsParity(h), want[k].parity);
  }
  // The parity payload is the XOR of the group's payloads, zero-filled; full size.
  const Bytes& parity = out1->datagrams[14];
  ASSERT_EQ(parity.size(), size_t(c.PacketSize()));
  for (size_t i = 0; i < 200; ++i) {
    uint8_t x = 0;
    for (int k = 10; k < 14; ++k) {
      const Bytes& d = out1->datagrams[size_t(k)];
      if (4 + i < d.size()) x ^= d[4 + i];
    }
    ASSERT_EQ(parity[4 + i], x) << i;
  }
  // Stream packets keep their own numbering and carry index 0x7F.
  const Bytes s = Payload(10, 99);
  p.WritePacket(s.data(), 10, true);
  p.Flush();
  EXPECT_EQ(RudpLoad32(out1->datagrams.back().data()), 0x7F000000u);
}

// Receives every datagram of `out` in `order` (indices; repeats are duplicates) and
// returns the payload prefixes read, with the total lost count.
struct Received {
  std::vector<Bytes> payloads;
  int lost = 0;
};
// patient: every gap is given up by the next arrival (the reorder wait passes between).
Received Deliver(CVelmoraRUDPPacket& to, FakeRudpClock& clock, const std::vector<Bytes>& datagrams,
                 const std::vector<int>& order, size_t keep, bool patient) {
  Received r;
  for (int i : order) {
    if (patient) clock.AdvanceMs(250);
    const Bytes& d = datagrams[size_t(i)];
    EXPECT_EQ(to.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), nullptr), 0);
  }
  Bytes buffer(size_t(to.GetPacketSize()));
  int lost = 0;
  bool stream = false;
  while (to.ReadPacket(buffer.data(), &lost, &stream) == 0) {
    r.payloads.emplace_back(buffer.begin(), buffer.begin() + ptrdiff_t(keep));
    r.lost += lost;
  }
  return r;
}

TEST_F(RudpLayers, PacketLayerOrdersRebuildsAndCountsLosses) {
  struct Case {
    const char* what;
    int group;
    bool patient;
    std::vector<int> order;     // datagram indices as they arrive
    std::vector<int> expected;  // data packets read, by write index
    int lost;
  } cases[] = {
      {"in order", 0, false, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 0},
      {"reordered and duplicated", 0, false, {0, 2, 1, 1, 4, 3, 3, 5, 2, 0}, {0, 1, 2, 3, 4, 5}, 0},
      {"two lost, parity off, given up by depth", 0, false, {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2},
      {"two lost, parity off, given up by wait", 0, true, {0, 2, 3, 5}, {0, 2, 3, 5}, 2},
      // Group 3: datagrams 0,1,2 data, 3 parity, 4,5,6 data, 7 parity.
      {"one lost per group is rebuilt", 3, true, {0, 1, 3, 4, 6, 7}, {0, 1, 2, 3, 4, 5}, 0},
      {"a lost parity costs nothing", 3, true, {0, 1, 2, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5}, 0},
      {"two lost in a group cannot be rebuilt", 3, true, {0, 3, 4, 5, 6, 7}, {0, 3, 4, 5}, 2},
  };
  for (const Case& c : cases) {
    SVelmoraRUDPConfig cfg;
    cfg[kRudpParityGroup] = c.group;
    auto o1 = std::make_shared<OutboxSender>();
    CVelmoraRUDPPacket a(PipeSettings(1, clock, o1, cfg));
    CVelmoraRUDPPacket b(PipeSettings(2, clock, out2, cfg));
    std::vector<Bytes> sent;
    for (int i = 0; i < 16; ++i) {
      sent.push_back(Payload(50 + 7 * i, i + 1));
      a.WritePacket(sent.back().data(), int(sent.back().size()), false);
    }
    a.Flush();
    Received r = Deliver(b, clock, o1->datagrams, c.order, 40, c.patient);
    std::vector<int> got;
    for (const Bytes& p : r.payloads)
      for (int i = 0; i < 16; ++i)
        if (std::equal(p.begin(), p.end(), sent[size_t(i)].begin())) got.push_back(i);
    const std::vector<int> prefix(got.begin(), got.begin() + ptrdiff_t(std::min(got.size(), c.expected.size())));
    EXPECT_EQ(prefix, c.expected) << c.what;
    EXPECT_EQ(got.size(), c.expected.size()) << c.what;
    EXPECT_EQ(r.lost, c.lost) << c.what;
  }
}

// Seeded runs of 4000 packets: with parity 4 and at most one loss per group (plus
// duplicates and swaps of neighbours) every payload arrives, in order, with no loss
// reported; with parity off and 3 % random loss the payloads that arrive are exactly
// the ones not dropped, in order, and the reported losses add up to the drops.
TEST_F(RudpLayers, RandomRunsRecoverWhereParityAllowsAndCountOtherwise) {
  for (int group : {4, 0}) {
    SVelmoraRUDPConfig cfg;
    cfg[kRudpParityGroup] = group;
    auto o1 = std::make_shared<OutboxSender>();
    CVelmoraRUDPPacket a(PipeSettings(1, clock, o1, cfg));
    std::mt19937 random(group + 17);
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
      const Bytes p = Payload(20 + int(random() % 1300), i);
      a.WritePacket(p.data(), int(p.size()), false);
    }
    a.Flush();
    // Which datagrams get through: in each group of group + 1, at most one is dropped.
    std::vector<int> order;
    std::vector<bool> dropped(o1->datagrams.size(), false);
    const size_t span = group > 0 ? size_t(group + 1) : 1;
    for (size_t g = 0; g < o1->datagrams.size(); g += span) {
      if (group > 0 ? random() % 3 == 0 : random() % 100 < 3) {
        const size_t k = g + random() % span;
        if (k < dropped.size() && k > 0) dropped[k] = true;
      }
    }
    for (size_t i = 0; i < o1->datagrams.size(); ++i)
      if (!dropped[i]) {
        order.push_back(int(i));
        if (random() % 50 == 0) order.push_back(int(i));  // a duplicate
      }
    for (size_t i = 1; i + 1 < order.size(); i += 7) std::swap(order[i], order[i + 1]);  // neighbours swap
    // Rebuild the list of expected write indices from the datagrams that got through.
    std::vector<int> expected;
    int written = 0;
    int droppedData = 0;
    for (size_t i = 0; i < o1->datagrams.size(); ++i) {
      const bool parity = RudpIsParity(RudpLoad32(o1->datagrams[i].data()));
      if (parity) continue;
      if (!dropped[i] || group > 0) expected.push_back(written);
      if (dropped[i] && group == 0) ++droppedData;
      ++written;
    }
    CVelmoraRUDPPacket c(PipeSettings(2, clock, out2, cfg));
    Bytes buffer(size_t(c.GetPacketSize()));
    std::vector<Bytes> received;
    int lost = 0;
    for (int i : order) {
      const Bytes& d = o1->datagrams[size_t(i)];
      c.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), nullptr);
      clock.AdvanceMs(1);
      int l = 0;
      bool stream = false;
      while (c.ReadPacket(buffer.data(), &l, &stream) == 0) {
        lost += l;
        received.push_back(buffer);
      }
    }
    ASSERT_LE(received.size(), expected.size()) << group;
    // The tail may still wait behind a gap; everything before it matches.
    ASSERT_GT(received.size(), expected.size() - 12) << group;
    std::mt19937 again(group + 17);
    std::vector<Bytes> sent;
    for (int i = 0; i < n; ++i) sent.push_back(Payload(20 + int(again() % 1300), i));
    for (size_t k = 0; k < received.size(); ++k) {
      const Bytes& want = sent[size_t(expected[k])];
      ASSERT_TRUE(std::equal(want.begin(), want.end(), received[k].begin())) << "group " << group << " packet " << k;
    }
    if (group > 0)
      EXPECT_EQ(lost, 0);
    else
      EXPECT_LE(std::abs(lost - droppedData), 1) << "losses at the tail are not counted yet";
  }
}

TEST_F(RudpLayers, GapsAreGivenUpByDepthOrWait) {
  auto o1 = std::make_shared<OutboxSender>();
  CVelmoraRUDPPacket a(PipeSettings(1, clock, o1));
  CVelmoraRUDPPacket b(PipeSettings(2, clock, out2));
  for (int i = 0; i < 14; ++i) {
    const Bytes p = Payload(20, i);
    a.WritePacket(p.data(), 20, false);
  }
  a.Flush();
  auto in = [&](int i) {
    const Bytes& d = o1->datagrams[size_t(i)];
    return b.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), nullptr);
  };
  // Strangers and short control words are ignored.
  const Bytes& d0 = o1->datagrams[0];
  EXPECT_EQ(b.IncomingData(d0.data(), int(d0.size()), PipeAddress(1), PipePort(1) + 1, nullptr), kRudpIgnored);
  Bytes control(100, 0);
  RudpStore32(control.data(), kRudpInvite);
  EXPECT_EQ(b.IncomingData(control.data(), 100, PipeAddress(1), PipePort(1), nullptr), kRudpGotInvite);
  EXPECT_EQ(b.IncomingData(control.data(), 40, PipeAddress(1), PipePort(1), nullptr), kRudpIgnored);

  in(0);
  EXPECT_EQ(b.GetPackets(), 0);
  for (int i = 2; i <= 11; ++i) in(i);  // 10 wait behind the gap at 1
  EXPECT_EQ(b.GetPackets(), 10);
  in(12);  // the 11th gives the gap up at once
  EXPECT_EQ(b.GetPackets(), 0);
  // A gap waits 200 ms after the last in-order delivery, then the next arrival gives it up.
  in(13 - 0);  // 13 follows 12: delivered
  a.WritePacket(Payload(20, 1).data(), 20, false);
  a.WritePacket(Payload(20, 2).data(), 20, false);
  a.Flush();
  in(15);  // 14 missing
  EXPECT_EQ(b.GetPackets(), 1);
  clock.AdvanceMs(199);
  in(15);  // a copy: dropped, nothing given up yet
  EXPECT_EQ(b.GetPackets(), 1);
  clock.AdvanceMs(2);
  a.WritePacket(Payload(20, 3).data(), 20, false);
  a.Flush();
  in(16);
  EXPECT_EQ(b.GetPackets(), 0);
  int lost = 0, total = 0;
  bool stream = false;
  Bytes buffer(size_t(b.GetPacketSize()));
  int count = 0;
  while (b.ReadPacket(buffer.data(), &lost, &stream) == 0) {
    total += lost;
    ++count;
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(total, 2);
}

// ---- Frame layer ----

class FrameRecorder : public IRudpFrameCallback {
 public:
  void IncomingFrame(const uint8_t* data, int size, bool broken, bool stream) override {
    frames.emplace_back(data, data + size);
    brokens.push_back(broken);
    streams.push_back(stream);
  }
  std::vector<Bytes> frames;
  std::vector<bool> brokens, streams;
};

TEST_F(RudpLayers, FramesAreCutIntoFragmentsAndJoined) {
  CVelmoraRUDPFrame a(PipeSettings(1, clock, out1));
  CVelmoraRUDPFrame b(PipeSettings(2, clock, out2));
  // One 300-byte frame closed by the padding check: 4 + 2 + 300 + 2 bytes on the wire.
  const Bytes small = Payload(300, 1);
  a.WriteFrame(small.data(), 300, false);
  EXPECT_TRUE(a.CheckPadding());  // the channel never sent: its packet goes at once
  a.Packets().Flush();
  ASSERT_EQ(out1->datagrams.size(), 1u);
  EXPECT_EQ(out1->datagrams[0].size(), 308u);
  EXPECT_EQ(RudpLoad16(out1->datagrams[0].data() + 306), kRudpEndMarker);
  // A 5000-byte frame fills packets exactly: no end marker in full ones.
  const Bytes big = Payload(5000, 2);
  a.WriteFrame(big.data(), 5000, false);
  a.Flush(false);
  ASSERT_GE(out1->datagrams.size(), 5u);
  EXPECT_EQ(out1->datagrams[1].size(), 1372u);
  FrameRecorder rec;
  for (const Bytes& d : out1->datagrams) b.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), &rec, nullptr);
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(rec.frames[0], small);
  // Once the channel sent, a partly filled packet waits for the padding delay.
  out1->datagrams.clear();
  a.WriteFrame(small.data(), 300, false);
  clock.AdvanceMs(99);
  EXPECT_FALSE(a.CheckPadding());
  clock.AdvanceMs(1);
  EXPECT_TRUE(a.CheckPadding());
  a.Packets().Flush();
  ASSERT_EQ(out1->datagrams.size(), 1u);
  for (const Bytes& d : out1->datagrams) b.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), &rec, nullptr);
  ASSERT_EQ(rec.frames.size(), 3u);
  EXPECT_EQ(rec.frames[1], big);
  EXPECT_FALSE(rec.brokens[1]);

  // A lost packet in the middle of a frame: that frame never completes, the next one is
  // marked broken.
  out1->datagrams.clear();
  a.WriteFrame(big.data(), 5000, false);
  a.WriteFrame(small.data(), 300, false);
  a.Flush(false);
  FrameRecorder rec2;
  for (size_t i = 0; i < out1->datagrams.size(); ++i)
    if (i != 1) b.IncomingData(out1->datagrams[i].data(), int(out1->datagrams[i].size()), PipeAddress(1), PipePort(1), &rec2, nullptr);
  // Deliver past the reorder depth so the gap is given up.
  for (int k = 0; k < 12; ++k) {
    out1->datagrams.clear();
    a.WriteFrame(small.data(), 300, false);
    a.Flush(false);
    b.IncomingData(out1->datagrams[0].data(), int(out1->datagrams[0].size()), PipeAddress(1), PipePort(1), &rec2, nullptr);
  }
  ASSERT_FALSE(rec2.frames.empty());
  EXPECT_TRUE(rec2.brokens[0]);
  for (const Bytes& f : rec2.frames) EXPECT_EQ(f, small);
}

TEST_F(RudpLayers, PayloadFollowsANegotiatedSmallerPacketSize) {
  CVelmoraRUDPFrame a(PipeSettings(1, clock, out1));
  SVelmoraRUDPConfig peer;
  peer[kRudpPacketSize] = 1200;
  CVelmoraRUDPFrame b(PipeSettings(2, clock, out2, peer));
  a.UpdateConfig(RudpNegotiate(SVelmoraRUDPConfig(), peer));
  const Bytes big = Payload(4000, 5);
  a.WriteFrame(big.data(), 4000, false);
  a.Flush(false);
  FrameRecorder rec;
  for (const Bytes& d : out1->datagrams) {
    EXPECT_LE(d.size(), 1200u);
    b.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), &rec, nullptr);
  }
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0], big);
}

// ---- Sample layer ----

// Two sample layers over an impaired link: runs until `done` or a step limit.
struct SamplePair {
  FakeRudpClock& clock;
  std::shared_ptr<OutboxSender> o1 = std::make_shared<OutboxSender>(), o2 = std::make_shared<OutboxSender>();
  CVelmoraRUDPSample a, b;
  ImpairedLink ab, ba;
  SamplePair(FakeRudpClock& c, Impairment forward, Impairment back, const SVelmoraRUDPConfig& cfg = SVelmoraRUDPConfig())
      : clock(c), a(PipeSettings(1, c, o1, cfg)), b(PipeSettings(2, c, o2, cfg)), ab(forward), ba(back) {}
  void Step() {
    a.ProcessAcks();
    b.ProcessAcks();
    a.Flush();
    b.Flush();
    a.Flush();
    ab.Take(*o1);
    ba.Take(*o2);
    ab.Step([&](const Bytes& d) { b.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), nullptr); });
    ba.Step([&](const Bytes& d) { a.IncomingData(d.data(), int(d.size()), PipeAddress(2), PipePort(2), nullptr); });
    clock.AdvanceMs(1);
  }
};

TEST_F(RudpLayers, AckWithSpanAndMissingOffsetsDrivesResends) {
  SamplePair pair(clock, Impairment(), Impairment());
  for (int i = 0; i < 48; ++i) {
    const Bytes p = Payload(10, i);
    pair.a.WriteSample(p.data(), 10, true);
  }
  pair.a.Flush();
  pair.o1->datagrams.clear();  // nothing reaches the peer
  // The peer reports: up to 41 in order; of 42..46, 43 and 45 missing.
  SRudpAck ack;
  ack.highest = 46;
  ack.acknowledged = 41;
  ack.span = 5;
  ack.missing = {2, 4};
  Bytes frame = RudpBuildAck(ack);
  pair.a.IncomingFrame(frame.data(), int(frame.size()), false, true);
  pair.a.Flush();
  // 43 and 45 were resent at once on the stream channel; 47 waits.
  std::vector<uint32_t> resent;
  CVelmoraRUDPFrame reader(PipeSettings(2, clock, pair.o2));
  FrameRecorder rec;
  for (const Bytes& d : pair.o1->datagrams)
    reader.IncomingData(d.data(), int(d.size()), PipeAddress(1), PipePort(1), &rec, nullptr);
  for (const Bytes& f : rec.frames)
    if (!RudpIsAck(f.data())) resent.push_back(RudpLoad32(f.data()) & kRudpNumberMask);
  EXPECT_EQ(resent, (std::vector<uint32_t>{43, 45}));
}

// Steps (ms of the fake clock) until `total` bytes of reliable samples moved from a to b.
int StepsToMove(FakeRudpClock& clock, int64_t total, Impairment forward, Impairment back) {
  SamplePair pair(clock, forward, back);
  const int sampleSize = 1358;
  int64_t written = 0, read = 0;
  Bytes payload(static_cast<size_t>(sampleSize), 'x'), buffer(payload.size(), 0);
  int step = 0;
  for (; step < 1000000 && read < total; ++step) {
    while (written < total && pair.a.PollWrite(nullptr) == 0) {
      const int n = int(std::min<int64_t>(sampleSize, total - written));
      pair.a.WriteSample(payload.data(), n, true);
      written += n;
    }
    pair.Step();
    int size = 0, gap = 0;
    while (pair.b.ReadSample(buffer.data(), sampleSize, &size, &gap) == 0) read += size;
  }
  return step;
}

// Losses are repaired without stalling the stream: a hole is reported again while it
// lasts (the sender may send nothing that would prompt an ack), a resend that is lost
// too goes again after about two round trips, and samples lost at the tail are noticed
// from the peer's highest number. 10 % loss each way keeps well over a quarter of the
// clean goodput; reordering costs little.
TEST_F(RudpLayers, LossAndReorderingKeepMostOfTheGoodput) {
  const int64_t total = int64_t(8) << 20;
  const int clean = StepsToMove(clock, total, Impairment(), Impairment());
  struct Row {
    const char* what;
    Impairment forward, back;
    double most;  // steps, as a multiple of the clean run's
  } rows[] = {
      {"10 % loss each way", {0.10, 0, 0, 3}, {0.10, 0, 0, 4}, 4.0},
      {"20 % loss each way", {0.20, 0, 0, 5}, {0.20, 0, 0, 6}, 8.0},
      {"every datagram delayed 0 to 5 ms", {0, 0, 5, 7}, {0, 0, 5, 8}, 6.0},
  };
  for (const Row& row : rows) {
    const int steps = StepsToMove(clock, total, row.forward, row.back);
    EXPECT_LE(steps, int(row.most * clean)) << row.what << ": " << steps << " steps against " << clean << " clean";
  }
}

TEST_F(RudpLayers, ReliableSamplesArriveInOrderOnceThroughALossyLink) {
  Impairment forward{0.05, 0.02, 3, 7}, back{0.05, 0.02, 3, 8};
  SVelmoraRUDPConfig cfg;
  cfg[kRudpParityGroup] = 8;
  SamplePair pair(clock, forward, back, cfg);
  const int64_t total = int64_t(50) << 20;
  const int sampleSize = 1358;
  int64_t written = 0, read = 0;
  int next = 0, expected = 0;
  Bytes buffer(static_cast<size_t>(sampleSize), 0);
  Bytes want;
  for (int step = 0; step < 2000000 && read < total; ++step) {
    int space = 0;
    while (written < total && pair.a.PollWrite(&space) == 0) {
      const int n = int(std::min<int64_t>(sampleSize, total - written));
      Bytes p = Payload(n, next++);
      ASSERT_EQ(pair.a.WriteSample(p.data(), n, true), 0);
      written += n;
    }
    pair.Step();
    int size = 0, gap = 0;
    while (pair.b.ReadSample(buffer.data(), sampleSize, &size, &gap) == 0) {
      ASSERT_EQ(gap, 0) << "sample " << expected;
      want = Payload(size, expected++);
      ASSERT_EQ(0, std::memcmp(buffer.data(), want.data(), size_t(size))) << "sample " << expected - 1;
      read += size;
    }
  }
  EXPECT_EQ(read, total);
  EXPECT_EQ(expected, next);
  EXPECT_GT(pair.ab.dropped, 1000);
}

}  // namespace
