// The RTP layer against real servers: the GStreamer RTSP server serving ffmpeg-made
// files (the frames rebuilt equal ffprobe's packets of the file) and the scripted server
// leaving out a packet.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RtspServerPeer.h"

namespace {

using namespace velmora::test;

class RtpPeersTest : public RtpEnvTest {};

// H.264 NAL units grouped by presentation time into access units, each unit with a 4-byte
// length in front, as MP4 stores them.
// True for a coded slice that starts a picture (first_mb_in_slice 0: its ue(v) is one
// bit, 1).
bool FirstSliceOfAPicture(const std::vector<uint8_t>& nal) {
  const int type = nal.empty() ? 0 : nal[0] & 0x1F;
  return (type == 1 || type == 5) && nal.size() > 1 && (nal[1] & 0x80) != 0;
}

// The access units: NAL units grouped by presentation time, and a new one at each
// picture's first slice, so that two pictures never count as one whatever times the
// receiver gives them (its clock moves onto the sender's reports at the first one).
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<CapturedFrame>& nals) {
  std::vector<std::vector<uint8_t>> out;
  int64_t time = -1;
  bool sliceSeen = false;
  for (const CapturedFrame& f : nals) {
    const bool first = FirstSliceOfAPicture(f.bytes);
    if (out.empty() || f.timeUs != time || (first && sliceSeen)) {
      out.emplace_back();
      sliceSeen = false;
    }
    sliceSeen = sliceSeen || first;
    time = f.timeUs;
    const uint32_t n = uint32_t(f.bytes.size());
    const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.back().insert(out.back().end(), length, length + 4);
    out.back().insert(out.back().end(), f.bytes.begin(), f.bytes.end());
  }
  return out;
}

std::vector<std::vector<uint8_t>> Bytes(const std::vector<CapturedFrame>& frames) {
  std::vector<std::vector<uint8_t>> out;
  for (const CapturedFrame& f : frames) out.push_back(f.bytes);
  return out;
}

TEST_F(RtpPeersTest, FramesFromTheGStreamerServerEqualThePacketsOfTheServedFiles) {
  RtspServerPeer server(ServedFixtures());
  ASSERT_TRUE(server.Ok()) << server.Why();
  const std::string mp4 = CodecFixturePath("mp4_avc_aac.mp4");
  const std::vector<ProbePacket> video = ProbePackets(mp4, "v:0"), audio = ProbePackets(mp4, "a:0");

  // The four sessions play at once, each in an environment of its own on its own thread.
  std::map<std::string, PlayedSession> played;
  {
    std::vector<std::thread> threads;
    for (const std::string path : {"/av", "/latm", "/mpa", "/pcmu"}) played[path];
    for (auto& [path, result] : played) {
      threads.emplace_back([&, path = path, out = &result] {
        UsageEnvironment* own = UsageEnvironment::createNew(*TaskScheduler::createNew());
        *out = PlayWithBareRtsp(*own, server.Port(), server.Url(path));
        delete own;
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const PlayedSession& av = played["/av"];
  ASSERT_EQ(av.error, "");
  ASSERT_EQ(av.codecs, (std::vector<std::string>{"H264", "MPEG4-GENERIC"}));
  ExpectFramesEqualPackets(AccessUnits(av.frames[0]), video, "H.264");
  ExpectFramesEqualPackets(Bytes(av.frames[1]), audio, "AAC generic", 1, 1);
  EXPECT_EQ(av.lost, (std::vector<unsigned>{0, 0}));
  EXPECT_FALSE(av.discontinuity);

  const PlayedSession& latm = played["/latm"];
  ASSERT_EQ(latm.error, "");
  ASSERT_EQ(latm.codecs, (std::vector<std::string>{"MP4A-LATM"}));
  ExpectFramesEqualPackets(Bytes(latm.frames[0]), audio, "AAC LATM", 1, 1);

  const PlayedSession& mpa = played["/mpa"];
  ASSERT_EQ(mpa.error, "");
  ASSERT_EQ(mpa.codecs, (std::vector<std::string>{"MPA"}));
  ExpectFramesEqualPackets(Bytes(mpa.frames[0]), ProbePackets(CodecFixturePath("sine_mp3.mp3"), "a:0"), "MPA");

  // G.711 packets are cut where the payloader likes: the bytes, joined, equal the file's.
  const PlayedSession& pcmu = played["/pcmu"];
  ASSERT_EQ(pcmu.error, "");
  ASSERT_EQ(pcmu.codecs, (std::vector<std::string>{"PCMU"}));
  std::vector<uint8_t> joined;
  for (const CapturedFrame& f : pcmu.frames[0]) joined.insert(joined.end(), f.bytes.begin(), f.bytes.end());
  size_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  const std::string wav = ReadFileBytes(CodecFixturePath("sine_pcmu_8k.wav"));
  const size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::string samples = wav.substr(data + 8);
  total = samples.size();
  crc = crc32(crc, reinterpret_cast<const Bytef*>(samples.data()), uInt(samples.size()));
  EXPECT_EQ(joined.size(), total);
  EXPECT_EQ(Crc(joined), uint32_t(crc));
}

TEST_F(RtpPeersTest, APacketLeftOutByTheServerSetsTheDiscontinuityFlag) {
  for (bool drop : {false, true}) {
    std::vector<std::string> args = {"--packets", "40", "--bye"};
    if (drop) args.insert(args.end(), {"--drop", "17"});
    PeerProcess peer("fake_rtsp.py", args);
    const std::string line = peer.ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    const int port = std::stoi(line.substr(5));
    env->setDiscontinuity(false);
    const PlayedSession s = PlayWithBareRtsp(*env, port, "rtsp://127.0.0.1:" + std::to_string(port) + "/x");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].size(), drop ? 39u : 40u);
    EXPECT_EQ(s.discontinuity, drop);
    // Every payload is the packet's index; the times step by 20 ms (160 at 8 kHz).
    for (size_t i = 0; i < s.frames[0].size(); ++i) {
      const CapturedFrame& f = s.frames[0][i];
      const size_t index = drop && i >= 17 ? i + 1 : i;
      ASSERT_EQ(f.bytes.size(), 160u);
      EXPECT_EQ(f.bytes[0], uint8_t(index)) << i;
      EXPECT_EQ(f.timeUs - s.frames[0][0].timeUs, int64_t(index) * 20000) << i;
    }
  }
}

// The client's whole exchange with the GStreamer server, with and without credentials.
TEST_F(RtpPeersTest, DescribeSetupPlayAndTeardownWithTheGStreamerServer) {
  struct Case {
    std::vector<std::string> serverArgs;
    std::string user;  // put in the URL
    bool allowBasic;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{}, "", false, true},
      {{"--user", "viewer:pa55", "--auth", "digest"}, "viewer:pa55@", false, true},
      {{"--user", "viewer:pa55", "--auth", "digest"}, "viewer:wrong@", false, false},
      {{"--user", "viewer:pa55", "--auth", "basic"}, "viewer:pa55@", true, true},
      {{"--user", "viewer:pa55", "--auth", "basic"}, "viewer:pa55@", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + (c.allowBasic ? " basic allowed" : ""));
    RtspServerPeer server({{"/av", "h264+aac-generic", "mp4_avc_aac.mp4"}}, c.serverArgs);
    ASSERT_TRUE(server.Ok()) << server.Why();
    RTSPClient* client = RTSPClient::createNew(*env, 1, nullptr, 0);
    client->setAllowBasicAuthentication(c.allowBasic);
    const std::string url = "rtsp://" + c.user + "127.0.0.1:" + std::to_string(server.Port()) + "/av";
    char* sdp = client->describeURL(url.c_str());
    if (!c.ok) {
      EXPECT_EQ(sdp, nullptr);
      EXPECT_STREQ(env->getResultMsg(), "cannot handle DESCRIBE response: RTSP/1.0 401 Unauthorized");
      Medium::close(client);
      continue;
    }
    ASSERT_NE(sdp, nullptr) << env->getResultMsg();
    MediaSession* session = MediaSession::createNew(*env, sdp);
    delete[] sdp;
    ASSERT_NE(session, nullptr);
    std::vector<CaptureSink*> sinks;
    MediaSubsessionIterator iter(*session);
    while (MediaSubsession* s = iter.next()) {
      ASSERT_TRUE(s->initiate(-1, true)) << env->getResultMsg();
      s->rtpSource()->setPacketReorderingThresholdTime(0);
      ASSERT_TRUE(client->setupMediaSubsession(*s, false, true, false)) << env->getResultMsg();
      sinks.push_back(CaptureSink::createNew(*env));
      sinks.back()->startPlaying(*s->readSource(), nullptr, nullptr);
    }
    ASSERT_EQ(sinks.size(), 2u);
    // An open end: this server never answers a PLAY of two streams to "npt=0.000-0.000".
    ASSERT_TRUE(client->playMediaSession(*session, 0, -1, 1.0f)) << env->getResultMsg();
    env->socket(client->socketNum())->SetTimeout(0);
    const auto start = std::chrono::steady_clock::now();
    while ((sinks[0]->frames.size() < 10 || sinks[1]->frames.size() < 10) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      env->taskScheduler().SingleStep();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(sinks[0]->frames.size(), 10u);
    EXPECT_GE(sinks[1]->frames.size(), 10u);
    EXPECT_TRUE(client->teardownMediaSession(*session)) << env->getResultMsg();
    for (CaptureSink* sink : sinks) Medium::close(sink);
    Medium::close(session);
    Medium::close(client);
  }
}

}  // namespace

