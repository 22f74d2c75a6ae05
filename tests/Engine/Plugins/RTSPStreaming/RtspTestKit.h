// What the RTP layer's tests share: an environment per test, a sink that keeps every
// frame it gets, ffprobe's packet list of a served file as the frame oracle, a loopback
// socket pair made of an engine socket and a plain one, and a bare RTSP exchange
// (DESCRIBE, SETUP interleaved, PLAY) written with the layer's socket functions.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/FramedSource.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/RtspServerPeer.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {

// The GStreamer server's mounts the tests play: H.264 with AAC (MPEG4-GENERIC), AAC as
// LATM, MPEG audio and G.711 mu-law.
inline std::vector<RtspMount> ServedFixtures() {
  return {{"/av", "h264+aac-generic", "mp4_avc_aac.mp4"},
          {"/latm", "aac-latm", "mp4_avc_aac.mp4"},
          {"/mpa", "mpa", "sine_mp3.mp3"},
          {"/pcmu", "pcmu", "sine_pcmu_8k.wav"}};
}

class RtpEnvTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    env = UsageEnvironment::createNew(*TaskScheduler::createNew());
  }
  void TearDown() override {
    delete env;
    ServicesTest::TearDown();
  }
  // Stops the environment's clock at ms; SetClockMs moves it.
  void FreezeClock(int64_t ms = 0) {
    env->taskScheduler().clock().timer()->SetSpeed(0);
    SetClockMs(ms);
  }
  void SetClockMs(int64_t ms) { env->taskScheduler().clock().timer()->SetTime(ms * 10000); }
  UsageEnvironment* env = nullptr;
};

struct CapturedFrame {
  std::vector<uint8_t> bytes;
  int64_t timeUs = 0;
  unsigned truncated = 0;
};

// Keeps every frame; a frame buffer of the given size.
class CaptureSink : public MediaSink {
 public:
  static CaptureSink* createNew(UsageEnvironment& env, unsigned bufferSize = 200000) {
    return new CaptureSink(env, bufferSize);
  }
  std::vector<CapturedFrame> frames;
  bool closed = false;

 protected:
  CaptureSink(UsageEnvironment& env, unsigned bufferSize) : MediaSink(env), fBuffer(bufferSize) {}
  bool continuePlaying() override {
    if (!fSource) return false;
    fSource->getNextFrame(fBuffer.data(), unsigned(fBuffer.size()), AfterGettingFrame, this, OnClose, this);
    return true;
  }

 private:
  static void AfterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes, timeval pt,
                                unsigned) {
    auto* self = static_cast<CaptureSink*>(clientData);
    CapturedFrame f;
    f.bytes.assign(self->fBuffer.begin(), self->fBuffer.begin() + frameSize);
    f.timeUs = int64_t(pt.tv_sec) * 1000000 + pt.tv_usec;
    f.truncated = numTruncatedBytes;
    self->frames.push_back(std::move(f));
    self->continuePlaying();
  }
  static void OnClose(void* clientData) {
    auto* self = static_cast<CaptureSink*>(clientData);
    self->closed = true;
    self->onSourceClosure();
  }
  std::vector<uint8_t> fBuffer;
};

struct ProbePacket {
  size_t size = 0;
  uint32_t crc = 0;
};

// ffprobe's packets of one stream ("a:0", "v:0") with their CRC-32 (zlib's).
inline std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& stream) {
  std::vector<ProbePacket> out;
  const std::string text = RunCommand("ffprobe -v error -select_streams " + stream +
                                      " -show_packets -show_data_hash CRC32 -show_entries packet=size,data_hash"
                                      " -of compact=p=0 '" + path + "'");
  size_t at = 0;
  while ((at = text.find("size=", at)) != std::string::npos) {
    ProbePacket p;
    p.size = std::stoul(text.substr(at + 5));
    const size_t h = text.find("CRC32:", at);
    if (h == std::string::npos) break;
    p.crc = uint32_t(std::stoul(text.substr(h + 6, 8), nullptr, 16));
    out.push_back(p);
    at = h;
  }
  return out;
}

inline uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

// The frames equal a run of the file's packets: all of them, or without at most
// headSkip packets at the start and tailSkip at the end (the server's demultiplexer
// leaves out AAC packets that the file's edit list puts outside the track's time).
inline void ExpectFramesEqualPackets(const std::vector<std::vector<uint8_t>>& frames, const std::vector<ProbePacket>& packets,
                              const std::string& what, size_t headSkip = 0, size_t tailSkip = 0) {
  ASSERT_FALSE(packets.empty()) << what;
  ASSERT_FALSE(frames.empty()) << what;
  size_t k = 0;
  while (k <= headSkip && k < packets.size() &&
         (packets[k].size != frames[0].size() || packets[k].crc != Crc(frames[0])))
    ++k;
  ASSERT_LE(k, headSkip) << what << ": the first frame is none of the first packets";
  ASSERT_LE(k + frames.size(), packets.size()) << what;
  EXPECT_GE(k + frames.size() + tailSkip, packets.size()) << what << ": frames missing";
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].size(), packets[k + i].size) << what << " frame " << i;
    ASSERT_EQ(Crc(frames[i]), packets[k + i].crc) << what << " frame " << i;
  }
}

// A plain listening socket on 127.0.0.1 and the engine socket connected to it (socket
// number in env), with the plain end accepted.
struct LoopbackPair {
  int listener = -1;
  int peer = -1;  // the test's end
  int number = -1;  // the engine end
  LoopbackPair(UsageEnvironment& env, int seconds = 2) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0) return;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    number = setupStreamSocket(env, 0);
    if (connectTo(env, number, a, seconds, kSocketTCP) != 0) return;
    peer = accept(listener, nullptr, nullptr);
    const int one = 1;  // small writes go at once (no waiting for an acknowledgement)
    if (peer >= 0) setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~LoopbackPair() {
    if (peer >= 0) close(peer);
    if (listener >= 0) close(listener);
  }
  bool Ok() const { return peer >= 0; }
  void Send(const std::string& bytes) const { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What the engine end wrote, waiting up to ms for the first byte.
  std::string Receive(int ms = 0) const {
    std::string out;
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return out;
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }
};

// One interleaved RTP packet ("$", channel, length, then the packet).
inline std::string Interleaved(unsigned channel, const std::string& packet) {
  std::string s = "$";
  s += char(channel);
  s += char(packet.size() >> 8);
  s += char(packet.size() & 0xFF);
  return s + packet;
}

inline std::string RtpPacket(uint8_t payloadType, uint16_t seq, uint32_t timestamp, uint32_t ssrc,
                             const std::string& payload, bool marker = false) {
  std::string p(12, '\0');
  p[0] = char(0x80);
  p[1] = char(payloadType | (marker ? 0x80 : 0));
  p[2] = char(seq >> 8);
  p[3] = char(seq);
  for (int i = 0; i < 4; ++i) p[4 + i] = char(timestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p[8 + i] = char(ssrc >> (24 - 8 * i));
  return p + payload;
}

// A bare RTSP exchange for the RTP layer's own tests: requests written with writeSocket,
// answers read byte by byte with readSocket (interleaved frames before an answer are
// skipped), so that nothing but the layer under test reads the stream afterwards.
class BareRtsp {
 public:
  explicit BareRtsp(UsageEnvironment& env) : fEnv(env) {}
  bool Connect(int port) {
    fSocket = setupStreamSocket(fEnv, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connectTo(fEnv, fSocket, a, 5, kSocketTCP) == 0;
  }
  int Socket() const { return fSocket; }
  // The answer's status; its header block and body in the out-arguments.
  int Request(const std::string& method, const std::string& url, const std::string& headers,
              std::string* head = nullptr, std::string* body = nullptr) {
    const std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++fCSeq) + "\r\n" +
                             (fSession.empty() ? "" : "Session: " + fSession + "\r\n") + headers + "\r\n";
    if (!writeSocket(fEnv, fSocket, in_addr{}, 0, 0, reinterpret_cast<const unsigned char*>(text.data()),
                     unsigned(text.size())))
      return -1;
    std::string h;
    unsigned char c;
    while (h.size() < 20000 && h.find("\r\n\r\n") == std::string::npos) {
      if (readSocket(fEnv, fSocket, &c, 1) != 1) return -1;
      if (h.empty() && c == '$') {  // an interleaved frame before the answer
        unsigned char f[3];
        if (readSocketExact(fEnv, fSocket, f, 3) != 3) return -1;
        readSocketExact(fEnv, fSocket, nullptr, unsigned(f[1]) << 8 | f[2]);
        continue;
      }
      h += char(c);
    }
    size_t length = 0;
    const size_t at = h.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(h.substr(at + 16));
    std::string b(length, '\0');
    if (length && readSocketExact(fEnv, fSocket, reinterpret_cast<unsigned char*>(b.data()), unsigned(length)) !=
                      int(length))
      return -1;
    const size_t s = h.find("Session: ");
    if (s != std::string::npos) fSession = h.substr(s + 9, h.find_first_of(";\r", s) - s - 9);
    if (head) *head = h;
    if (body) *body = b;
    return h.size() > 12 ? std::stoi(h.substr(9, 3)) : -1;
  }

 private:
  UsageEnvironment& fEnv;
  int fSocket = -1;
  int fCSeq = 0;
  std::string fSession;
};

// A played session: every subsession initiated, set up interleaved on the bare
// connection and read by a capture sink until each has had a BYE or no frame came for
// idleMs (at most limitMs). The servers send their BYEs: the bounds are for a hang, not a
// pace (a busy machine's server may pause for a second).
struct PlayedSession {
  std::vector<std::string> codecs;
  std::vector<std::vector<CapturedFrame>> frames;
  std::vector<unsigned> lost;  // depacketiser losses per subsession
  bool discontinuity = false;
  std::string error;
};

inline PlayedSession PlayWithBareRtsp(UsageEnvironment& env, int port, const std::string& url, int idleMs = 10000,
                                      int limitMs = 60000) {
  PlayedSession out;
  BareRtsp rtsp(env);
  if (!rtsp.Connect(port)) {
    out.error = "connect";
    return out;
  }
  std::string head, sdp;
  if (rtsp.Request("DESCRIBE", url, "Accept: application/sdp\r\n", &head, &sdp) != 200) {
    out.error = "DESCRIBE";
    return out;
  }
  std::string base = url + "/";
  const size_t cb = head.find("Content-Base: ");
  if (cb != std::string::npos) base = head.substr(cb + 14, head.find("\r\n", cb) - cb - 14);
  MediaSession* session = MediaSession::createNew(env, sdp.c_str());
  if (!session) {
    out.error = std::string("SDP: ") + env.getResultMsg();
    return out;
  }
  struct SPlayed {
    MediaSubsession* sub;
    CaptureSink* sink;
    int byes = 0;
  };
  std::vector<SPlayed> played;
  MediaSubsessionIterator iter(*session);
  int channel = 0;
  while (MediaSubsession* sub = iter.next()) {
    if (!sub->initiate(-1, true)) continue;
    sub->rtpSource()->setPacketReorderingThresholdTime(0);
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                                  std::to_string(channel + 1) + "\r\n";
    if (rtsp.Request("SETUP", base + sub->controlPath(), transport) != 200) {
      out.error = "SETUP";
      break;
    }
    sub->rtpSource()->setStreamSocket(rtsp.Socket(), uint8_t(channel));
    sub->rtcpInstance()->setStreamSocket(rtsp.Socket(), uint8_t(channel + 1));
    channel += 2;
    played.push_back({sub, CaptureSink::createNew(env)});
  }
  for (SPlayed& p : played) {
    p.sink->startPlaying(*p.sub->readSource(), nullptr, nullptr);
    p.sub->rtcpInstance()->setByeHandler([](void* c) { ++*static_cast<int*>(c); }, &p.byes);
  }
  if (out.error.empty() && rtsp.Request("PLAY", base, "Range: npt=0.000-\r\n") != 200) out.error = "PLAY";
  env.socket(rtsp.Socket())->SetTimeout(0);
  const auto start = std::chrono::steady_clock::now();
  auto lastFrame = start;
  size_t seen = 0;
  while (out.error.empty()) {
    env.taskScheduler().SingleStep();
    if (env.discontinuity()) out.discontinuity = true;
    size_t now = 0;
    bool allBye = !played.empty();
    for (SPlayed& p : played) {
      now += p.sink->frames.size();
      if (p.byes == 0) allBye = false;
    }
    const auto t = std::chrono::steady_clock::now();
    if (now != seen) {
      seen = now;
      lastFrame = t;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (allBye) break;
    if (seen > 0 && t - lastFrame > std::chrono::milliseconds(idleMs)) break;
    if (t - start > std::chrono::milliseconds(limitMs)) break;
  }
  for (SPlayed& p : played) {
    out.codecs.push_back(p.sub->codecName());
    out.frames.push_back(p.sink->frames);
    out.lost.push_back(p.sub->rtpSource()->lostUnits());
    Medium::close(p.sink);
  }
  Medium::close(session);
  return out;
}

}  // namespace velmora::test
