// RTP reception over an interleaved loopback connection: framing, order, losses,
// presentation times, and RTCP reports and BYE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"

namespace {

using velmora::test::CaptureSink;
using velmora::test::Interleaved;
using velmora::test::LoopbackPair;
using velmora::test::RtpEnvTest;
using velmora::test::RtpPacket;

constexpr uint32_t kSSRC = 0xCAFEF00D;

class RtpSourceTest : public RtpEnvTest {
 protected:
  void SetUp() override {
    RtpEnvTest::SetUp();
    FreezeClock(1000);
    pair = std::make_unique<LoopbackPair>(*env);
    ASSERT_TRUE(pair->Ok());
    SRTPPayloadFormat format;
    format.codecName = "PCMU";
    format.timestampFrequency = 8000;
    source = RTPSource::createNew(*env, format, 0);
    ASSERT_NE(source, nullptr);
    source->setStreamSocket(pair->number, 0);
    sink = CaptureSink::createNew(*env);
    sink->startPlaying(*source, nullptr, nullptr);
  }
  void TearDown() override {
    Medium::close(sink);
    Medium::close(rtcp);
    Medium::close(source);
    pair.reset();
    RtpEnvTest::TearDown();
  }
  // Sends the bytes, then steps until the socket stream has nothing complete left.
  void SendAndStep(const std::string& bytes, int steps = 4) {
    if (!bytes.empty()) pair->Send(bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < steps; ++i) env->taskScheduler().SingleStep();
  }
  std::string Pcmu(uint16_t seq, const std::string& payload, uint32_t ssrc = kSSRC) {
    return Interleaved(0, RtpPacket(0, seq, uint32_t(seq) * 160, ssrc, payload));
  }
  std::vector<std::string> Payloads() const {
    std::vector<std::string> out;
    for (const auto& f : sink->frames) out.emplace_back(f.bytes.begin(), f.bytes.end());
    return out;
  }

  std::unique_ptr<LoopbackPair> pair;
  RTPSource* source = nullptr;
  RTCPInstance* rtcp = nullptr;
  CaptureSink* sink = nullptr;
};

TEST_F(RtpSourceTest, InterleavedFramesAreTakenWholeWhateverElseLiesBetween) {
  const std::string p1 = Pcmu(1, "one"), p2 = Pcmu(2, "two"), p3 = Pcmu(3, "three");
  // Half a frame waits for its rest.
  SendAndStep(p1 + p2.substr(0, 6));
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"one"}));
  // The rest, an answer with a body, a request of the server, a line break, then a frame
  // on a channel nobody listens to and the next packet.
  SendAndStep(p2.substr(6) + "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\nbody" +
              "GET_PARAMETER rtsp://x/ RTSP/1.0\r\nCSeq: 77\r\n\r\n" + "\r\n" + Interleaved(5, "ignored") + p3);
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(pair->Receive(1000), "RTSP/1.0 405 Method Not Allowed\r\nCSeq: 77\r\n\r\n");
  // Bytes that are no message are skipped up to the next frame.
  SendAndStep("\x01\x02garbage" + Pcmu(4, "four"));
  EXPECT_EQ(Payloads().back(), "four");
  // A packet of another payload type, and one that is not RTP, are not frames.
  SendAndStep(Interleaved(0, RtpPacket(8, 5, 800, kSSRC, "pcma")) + Interleaved(0, "\x40short") + Pcmu(5, "five"));
  EXPECT_EQ(Payloads().back(), "five");
  EXPECT_EQ(Payloads().size(), 5u);
  EXPECT_FALSE(env->discontinuity());
}

TEST_F(RtpSourceTest, ASequenceJumpOfTwoOrMoreSetsTheDiscontinuityFlag) {
  source->setPacketReorderingThresholdTime(0);
  SendAndStep(Pcmu(100, "a") + Pcmu(101, "b"));
  EXPECT_FALSE(env->discontinuity());
  SendAndStep(Pcmu(103, "d"));  // 102 is lost
  EXPECT_TRUE(env->discontinuity());
  env->setDiscontinuity(false);
  SendAndStep(Pcmu(102, "late") + Pcmu(104, "e"));  // too late now: dropped
  EXPECT_FALSE(env->discontinuity());
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(source->latePackets(), 1u);
  // Sequence numbers wrap; a restart far behind begins again with a discontinuity.
  SendAndStep(Pcmu(65535, "w"));
  env->setDiscontinuity(false);
  SendAndStep(Pcmu(0, "x") + Pcmu(1, "y"));
  EXPECT_FALSE(env->discontinuity());
  SendAndStep(Pcmu(30000, "restart"));
  EXPECT_TRUE(env->discontinuity());
  EXPECT_EQ(Payloads().back(), "restart");
  const RTPReceptionStats& s = source->receptionStats();
  EXPECT_EQ(s.SSRC, kSSRC);
  EXPECT_EQ(s.baseExtSeqNumReceived, 100u);
}

TEST_F(RtpSourceTest, PacketsAreReorderedWithinTheThresholdTime) {
  source->setPacketReorderingThresholdTime(50000);  // 50 ms
  SendAndStep(Pcmu(10, "a") + Pcmu(12, "c") + Pcmu(11, "b"));
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(env->discontinuity());
  // 14 waits for 13 until the threshold has passed on the clock.
  SendAndStep(Pcmu(14, "e"));
  EXPECT_EQ(Payloads().size(), 3u);
  SetClockMs(1100);
  SendAndStep("");
  EXPECT_EQ(Payloads().back(), "e");
  EXPECT_TRUE(env->discontinuity());
}

TEST_F(RtpSourceTest, PresentationTimesFollowTheTimestampsAndAnotherSenderStartsAgain) {
  source->setPacketReorderingThresholdTime(0);
  SendAndStep(Pcmu(1, "a") + Pcmu(2, "b") + Pcmu(4, "d"));
  ASSERT_EQ(sink->frames.size(), 3u);
  EXPECT_EQ(sink->frames[0].timeUs, 1000000);  // the clock's time of the first packet
  EXPECT_EQ(sink->frames[1].timeUs - sink->frames[0].timeUs, 20000);  // 160 at 8 kHz
  EXPECT_EQ(sink->frames[2].timeUs - sink->frames[0].timeUs, 60000);
  SetClockMs(5000);
  SendAndStep(Pcmu(900, "other", 0x12345678));
  EXPECT_EQ(source->receptionStats().SSRC, 0x12345678u);
  EXPECT_EQ(source->receptionStats().totNumPacketsReceived, 1u);
  EXPECT_EQ(sink->frames.back().timeUs, 5000000);
}

TEST_F(RtpSourceTest, AFrameLargerThanTheSinksRoomIsCut) {
  Medium::close(sink);
  sink = CaptureSink::createNew(*env, 4);
  sink->startPlaying(*source, nullptr, nullptr);
  SendAndStep(Pcmu(1, "abcdefg"));
  ASSERT_EQ(sink->frames.size(), 1u);
  EXPECT_EQ(std::string(sink->frames[0].bytes.begin(), sink->frames[0].bytes.end()), "abcd");
  EXPECT_EQ(sink->frames[0].truncated, 3u);
}

// RTCP packets, reports and BYE.
void ByeHandler(void* clientData) { ++*static_cast<int*>(clientData); }

std::string SenderReport(uint32_t ssrc, uint32_t msw, uint32_t lsw, uint32_t rtp) {
  CByteWriter w;
  w.U8(0x80);
  w.U8(200);
  w.BE16(6);
  w.BE32(ssrc);
  w.BE32(msw);
  w.BE32(lsw);
  w.BE32(rtp);
  w.BE32(0);
  w.BE32(0);
  return std::string(w.Data(), w.Data() + w.Size());
}

std::string Bye(uint32_t ssrc) {
  CByteWriter w;
  w.U8(0x81);
  w.U8(203);
  w.BE16(1);
  w.BE32(ssrc);
  return std::string(w.Data(), w.Data() + w.Size());
}

// The interleaved RTCP packets in what the engine wrote.
std::vector<std::string> RtcpPackets(const std::string& bytes) {
  std::vector<std::string> out;
  CByteReader r(bytes.data(), bytes.size());
  while (r.Remaining() >= 4) {
    r.Skip(2);
    const size_t n = r.BE16();
    const uint8_t* p = r.Take(n);
    if (!p) break;
    out.emplace_back(p, p + n);
  }
  return out;
}

TEST_F(RtpSourceTest, ReceiverReportsGoOutAtTheRfcIntervalWithTheStreamsFigures) {
  rtcp = RTCPInstance::createNew(*env, 141, "me@test", source);
  rtcp->setStreamSocket(pair->number, 1);
  SendAndStep(Pcmu(1, "a") + Pcmu(2, "b") + Pcmu(4, "d") +
              Interleaved(1, SenderReport(kSSRC, 3900000000u, 0x80000000u, 160)));
  EXPECT_TRUE(source->hasBeenSynchronizedUsingRTCP());
  // Step the clock in 50 ms steps for 40 s and note when reports arrive.
  std::vector<int64_t> times;
  std::string first;
  for (int64_t ms = 1000; ms <= 41000; ms += 50) {
    SetClockMs(ms);
    env->taskScheduler().SingleStep();
    const std::string got = pair->Receive();
    if (!got.empty()) {
      times.push_back(ms);
      if (first.empty()) first = got;
    }
  }
  ASSERT_GE(times.size(), 6u);
  // The first report: the initial 2.5 s scaled by 0.5..1.5 / (e - 1.5); then 5 s.
  EXPECT_GE(times[0] - 1000, 1026 - 50);
  EXPECT_LE(times[0] - 1000, 3079 + 50);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 2052 - 50) << i;
    EXPECT_LE(times[i] - times[i - 1], 6157 + 50) << i;
  }
  EXPECT_EQ(rtcp->numReportsSent(), times.size());
  // RR with one block about the stream, then SDES with the CNAME.
  const std::vector<std::string> packets = RtcpPackets(first);
  ASSERT_EQ(packets.size(), 1u);
  CByteReader r(packets[0].data(), packets[0].size());
  EXPECT_EQ(r.U8(), 0x81);
  EXPECT_EQ(r.U8(), 201);
  EXPECT_EQ(r.BE16(), 7);
  EXPECT_EQ(r.BE32(), rtcp->SSRC());
  EXPECT_EQ(r.BE32(), kSSRC);
  EXPECT_EQ(r.U8(), 64);  // one of four expected packets lost: 64/256
  EXPECT_EQ(r.BE24(), 1u);
  EXPECT_EQ(r.BE32(), 4u);  // the highest sequence number
  r.BE32();                 // jitter
  EXPECT_EQ(r.BE32(), (3900000000u << 16) | 0x8000u);
  EXPECT_EQ(r.BE32(), uint32_t((times[0] - 1000) * 65536 / 1000));
  EXPECT_EQ(r.U8(), 0x81);
  EXPECT_EQ(r.U8(), 202);
  const size_t words = r.BE16();
  EXPECT_EQ(r.BE32(), rtcp->SSRC());
  EXPECT_EQ(r.U8(), 1);
  EXPECT_EQ(r.U8(), 7);
  const uint8_t* cname = r.Take(7);
  ASSERT_NE(cname, nullptr);
  EXPECT_EQ(std::string(cname, cname + 7), "me@test");
  EXPECT_EQ(r.Remaining(), words * 4 - 4 - 2 - 7);
  EXPECT_EQ(RTCPInstance::DeterministicInterval(2, 1, 1000, false, 100, false), 5.0);
  EXPECT_NEAR(RTCPInstance::DeterministicInterval(100, 1, 100, false, 100, false), 99 * 100 / 75.0, 1e-9);
}

TEST_F(RtpSourceTest, ByeOfTheSourceRunsTheHandlerAtTheNextStep) {
  rtcp = RTCPInstance::createNew(*env, 0, nullptr, source);
  rtcp->setStreamSocket(pair->number, 1);
  int byes = 0;
  rtcp->setByeHandler(ByeHandler, &byes);
  SendAndStep(Interleaved(1, Bye(kSSRC)), 1);
  SendAndStep("", 2);
  EXPECT_EQ(byes, 0) << "no packet of that sender came yet: not an active participant";
  SendAndStep(Pcmu(1, "a") + Interleaved(1, Bye(0x999)) + Interleaved(1, std::string("\x80\xc8\x00\x09zz", 6)), 3);
  EXPECT_EQ(byes, 0) << "another sender's BYE, and a malformed packet";
  SendAndStep(Interleaved(1, SenderReport(kSSRC, 1, 2, 3) + Bye(kSSRC)), 1);
  EXPECT_EQ(byes, 0) << "the handler waits for the next step";
  SendAndStep("", 1);
  EXPECT_EQ(byes, 1);
  SendAndStep(Interleaved(1, Bye(kSSRC)), 3);
  EXPECT_EQ(byes, 1) << "once";
  // Closing an instance that reported sends a BYE of its own.
  for (int64_t ms = 1000; ms < 10000 && rtcp->numReportsSent() == 0; ms += 100) {
    SetClockMs(ms);
    env->taskScheduler().SingleStep();
  }
  ASSERT_GT(rtcp->numReportsSent(), 0u);
  pair->Receive();
  const uint32_t ours = rtcp->SSRC();
  Medium::close(rtcp);
  rtcp = nullptr;
  const std::vector<std::string> packets = RtcpPackets(pair->Receive(1000));
  ASSERT_EQ(packets.size(), 1u);
  const std::string& last = packets[0];
  ASSERT_GE(last.size(), 8u);
  EXPECT_EQ(last.substr(last.size() - 8), Bye(ours));
}

}  // namespace
