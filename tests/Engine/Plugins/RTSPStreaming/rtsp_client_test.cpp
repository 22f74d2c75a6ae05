// The RTSP client against the scripted server: requests byte for byte, answers read by
// peeking, authentication, redirections, failure messages.
#include <gtest/gtest.h>

#include <chrono>

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/MD5.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspClientKit.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "tests/support/CommandOutput.h"

namespace {

using namespace velmora::test;

const std::string kTwoStreams =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=two\r\nt=0 0\r\na=control:*\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:track1\r\nm=audio 0 RTP/AVP 8\r\na=control:track2\r\n";

// A DESCRIBE answer of the two-stream description, based at /two/.
std::string DescribeRule() {
  return "{\"method\": \"DESCRIBE\", \"raw\": " +
         Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://127.0.0.1:{port}/two/\r\nContent-Length: " +
              std::to_string(kTwoStreams.size()) + "\r\n\r\n" + kTwoStreams) +
         "}";
}

std::string OkRule(const std::string& method, const std::string& extra = "") {
  return "{\"method\": \"" + method + "\", \"raw\": " + Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + extra + "\r\n") +
         "}";
}

TEST_F(RtspClientTest, EveryRequestIsByteExactForEachHeaderBlock) {
  struct Case {
    int caps;  // -1: no device-class service (a desktop's word applies)
    std::string agent;
  };
  const std::vector<Case> cases = {{-1, kDesktopAgent}, {1028, kDesktopAgent}, {1025, kHandsetHXAgent},
                                   {4097, kHandsetAgent}, {2, kHandsetAgent}, {0x202, kHandsetHXAgent}};
  const std::string rules = "[" + DescribeRule() + "," +
                            OkRule("GET_PARAMETER", "Content-Length: 16\r\n\r\nposition: 12.5\r\n") +
                            "," + OkRule("SET_PARAMETER") + "," + OkRule("PAUSE") + "," + OkRule("RECORD") + "]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    FakeRtspServer server(rules);
    ASSERT_TRUE(server.Ok());
    MakeClient(c.caps);
    ASSERT_STREQ(client->userAgentBlock(), c.agent.c_str());
    const std::string url = server.Url("/two");
    const std::string base = url + "/";
    const std::string A = c.agent;
    char* options = client->sendOptionsCmd(url.c_str());
    ASSERT_NE(options, nullptr) << env->getResultMsg();
    EXPECT_STREQ(options, "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN");
    delete[] options;
    char* sdp = client->describeURL(url.c_str());
    ASSERT_NE(sdp, nullptr) << env->getResultMsg();
    EXPECT_EQ(std::string(sdp), kTwoStreams);
    session = MediaSession::createNew(*env, sdp);
    delete[] sdp;
    ASSERT_NE(session, nullptr);
    MediaSubsessionIterator iter(*session);
    MediaSubsession* s1 = iter.next();
    MediaSubsession* s2 = iter.next();
    ASSERT_TRUE(client->setupMediaSubsession(*s1, false, true, false)) << env->getResultMsg();
    ASSERT_TRUE(client->setupMediaSubsession(*s2, false, true, false)) << env->getResultMsg();
    EXPECT_EQ(s1->rtpChannelId, 0);
    EXPECT_EQ(s2->rtcpChannelId, 3);
    EXPECT_STREQ(s2->sessionId(), "12345678");
    EXPECT_EQ(client->sessionTimeoutParameter(), 60u);
    ASSERT_TRUE(client->playMediaSession(*session, 0, 0, 1.0f)) << env->getResultMsg();
    char* value = nullptr;
    ASSERT_TRUE(client->getMediaSessionParameter(*session, "position", value)) << env->getResultMsg();
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "12.5");
    delete[] value;
    ASSERT_TRUE(client->getMediaSessionParameter(*session, nullptr, value)) << env->getResultMsg();
    EXPECT_EQ(value, nullptr);
    ASSERT_TRUE(client->setMediaSessionParameter(*session, "volume", "7")) << env->getResultMsg();
    ASSERT_TRUE(client->pauseMediaSession(*session)) << env->getResultMsg();
    ASSERT_TRUE(client->playMediaSession(*session, 1.5, -1, 2.0f)) << env->getResultMsg();
    ASSERT_TRUE(client->playMediaSubsession(*s1, 0, 10.25, 1.0f)) << env->getResultMsg();
    EXPECT_EQ(s1->rtpInfo.seqNum, 1000);
    ASSERT_TRUE(client->pauseMediaSubsession(*s1)) << env->getResultMsg();
    ASSERT_TRUE(client->recordMediaSubsession(*s1)) << env->getResultMsg();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->teardownMediaSubsession(*s2));
    ASSERT_TRUE(client->teardownMediaSession(*session));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500)) << "TEARDOWN over TCP waits for nothing";
    EXPECT_STREQ(client->lastSessionId(), "");

    const std::string S = "Session: 12345678\r\n";
    const std::string X = "x-prebuffer: maxtime=2.000000\r\nx-transport-options: late-tolerance=10\r\n\r\n";
    const std::string R = "x-retransmit: our-retransmit\r\nx-dynamic-rate: 1\r\nx-transport-options: late-tolerance=1.400000\r\n\r\n";
    const std::vector<std::string> expected = {
        "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\n" + A + "\r\n",
        "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n" + A + "\r\n",
        "SETUP " + base + "track1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + A + R,
        "SETUP " + base + "track2 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" + S + A + R,
        "PLAY " + base + " RTSP/1.0\r\nCSeq: 5\r\n" + S + "Range: npt=0.000-0.000\r\n" + A + X,
        // The request's last CR LF lies past its Content-length, so the log ends before it.
        "GET_PARAMETER " + base + " RTSP/1.0\r\nCSeq: 6\r\n" + S + A +
            "Content-type: text/parameters\r\nContent-length: 10\r\n\r\nposition\r\n",
        "GET_PARAMETER " + base + " RTSP/1.0\r\nCSeq: 7\r\n" + S + A + "\r\n",
        "SET_PARAMETER " + base + " RTSP/1.0\r\nCSeq: 8\r\n" + S + A + "volume: 7\r\n\r\n",
        "PAUSE " + base + " RTSP/1.0\r\nCSeq: 9\r\n" + S + A + "\r\n",
        "PLAY " + base + " RTSP/1.0\r\nCSeq: 10\r\n" + S + "Scale: 2.000000\r\nRange: npt=1.500-\r\n" + A + X,
        "PLAY " + base + "track1 RTSP/1.0\r\nCSeq: 11\r\n" + S + "Range: npt=0.000-10.250\r\n" + A + X,
        "PAUSE " + base + "track1 RTSP/1.0\r\nCSeq: 12\r\n" + S + A + "\r\n",
        "RECORD " + base + "track1 RTSP/1.0\r\nCSeq: 13\r\n" + S + "Range: npt=0-\r\n" + A + "\r\n",
        "TEARDOWN " + base + "track2 RTSP/1.0\r\nCSeq: 14\r\n" + S + A + "\r\n",
        "TEARDOWN " + base + " RTSP/1.0\r\nCSeq: 15\r\n" + S + A + "\r\n",
    };
    const auto requests = server.RequestsAtLeast(expected.size());
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(requests[i].first, 1) << i << ": one connection throughout";
      EXPECT_EQ(requests[i].second, expected[i]) << i;
    }
    Medium::close(session);
    session = nullptr;
  }
}

TEST_F(RtspClientTest, AnnounceCarriesTheDescriptionAndNoHeaderBlock) {
  FakeRtspServer server("[" + OkRule("ANNOUNCE") + "]");
  ASSERT_TRUE(server.Ok());
  MakeClient();
  ASSERT_TRUE(client->announceSDPDescription(server.Url("/in").c_str(), kTwoStreams.c_str()))
      << env->getResultMsg();
  const auto requests = server.RequestsAtLeast(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].second, "ANNOUNCE " + server.Url("/in") +
                                    " RTSP/1.0\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-length: " +
                                    std::to_string(kTwoStreams.size()) + "\r\n\r\n" + kTwoStreams);
}

// What a played interleaved session leaves in the socket stream.
TEST_F(RtspClientTest, AnswersAreReadByPeekingAndOnlyTheirHeaderIsConsumed) {
  const std::string rtp = Interleaved(0, RtpPacket(0, 7, 1120, 0x11223344, std::string(160, 'r')));
  const std::string hex = [](const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof(b), "%02x", c);
      h += b;
    }
    return h;
  }(rtp);
  const std::string serverRequest = "GET_PARAMETER rtsp://127.0.0.1:{port}/two RTSP/1.0\r\nCSeq: 55\r\nContent-Length: 3\r\n\r\nabc";
  const std::string rules =
      "[" + DescribeRule() +
      // The first SETUP answer comes after two interleaved packets and a request of the server.
      ", {\"method\": \"SETUP\", \"times\": 1, \"before\": \"" + hex + hex + "\", \"request_first\": " + Json(serverRequest) +
      ", \"raw\": " + Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 77;timeout=30\r\n\r\n") +
      "}" +
      // The PLAY answer has an RTP packet behind it in the same send.
      ", {\"method\": \"PLAY\", \"raw\": " + Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 77\r\n\r\n") +
      ", \"after\": \"" + hex + "\"}]";
  FakeRtspServer server(rules);
  ASSERT_TRUE(server.Ok());
  MakeClient();
  char* sdp = client->describeURL(server.Url("/two").c_str());
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  session = MediaSession::createNew(*env, sdp);
  delete[] sdp;
  MediaSubsessionIterator iter(*session);
  MediaSubsession* s1 = iter.next();
  ASSERT_TRUE(s1->initiate(-1, true));
  s1->rtpSource()->setPacketReorderingThresholdTime(0);
  ASSERT_TRUE(client->setupMediaSubsession(*s1, false, true, false)) << env->getResultMsg();
  EXPECT_EQ(client->sessionTimeoutParameter(), 30u);
  CaptureSink* sink = CaptureSink::createNew(*env);
  sink->startPlaying(*s1->readSource(), nullptr, nullptr);
  ASSERT_TRUE(client->playMediaSession(*session, 0, 0, 1.0f)) << env->getResultMsg();
  // The packet behind the PLAY answer is still in the stream, for the RTP reader.
  EXPECT_EQ(pollSocketNow(*env, client->socketNum()), int(rtp.size()));
  env->socket(client->socketNum())->SetTimeout(0);
  env->taskScheduler().SingleStep();
  ASSERT_EQ(sink->frames.size(), 1u);
  EXPECT_EQ(sink->frames[0].bytes, std::vector<uint8_t>(160, 'r'));
  Medium::close(sink);
  // The server's request was refused with 501 and its own CSeq.
  const auto requests = server.RequestsAtLeast(4);
  bool refused = false;
  for (const auto& r : requests) refused |= r.second == "RTSP/1.0 501 Not Implemented\r\nCSeq: 55\r\n\r\n";
  EXPECT_TRUE(refused);
}

TEST_F(RtspClientTest, RequestsOfTheServerAfterPlayOverUdpAreRefused) {
  // RTP over UDP: the connection is left to requests of the server, answered 405.
  const std::string udpSdp = "v=0\r\nm=audio 5004 RTP/AVP 0\r\na=control:track1\r\n";
  const std::string rules =
      "[{\"method\": \"DESCRIBE\", \"raw\": " +
      Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: " + std::to_string(udpSdp.size()) + "\r\n\r\n" + udpSdp) +
      "}, {\"method\": \"SETUP\", \"raw\": " +
      Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nTransport: RTP/AVP;unicast;server_port=6000-6001;source=127.0.0.1\r\nSession: 9\r\n\r\n") +
      "}, {\"method\": \"PLAY\", \"raw\": " + Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nScale: 1.0\r\n\r\n") +
      ", \"after\": \"" +
      [] {
        std::string h;
        for (unsigned char c : std::string("OPTIONS * RTSP/1.0\r\nCSeq: 31\r\n\r\n")) {
          char b[3];
          std::snprintf(b, sizeof(b), "%02x", c);
          h += b;
        }
        return h;
      }() +
      "\"}]";
  FakeRtspServer server(rules);
  ASSERT_TRUE(server.Ok());
  MakeClient();
  char* sdp = client->describeURL(server.Url("/u").c_str());
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  session = MediaSession::createNew(*env, sdp);
  delete[] sdp;
  MediaSubsession* s = MediaSubsessionIterator(*session).next();
  ASSERT_TRUE(client->setupMediaSubsession(*s, false, false, false)) << env->getResultMsg();
  EXPECT_EQ(s->serverPortNum, 6000);
  EXPECT_STREQ(s->connectionEndpointName(), "127.0.0.1");
  ASSERT_TRUE(client->playMediaSession(*session, 0, 0, 1.0f));
  env->taskScheduler().SingleStep();
  const auto requests = server.RequestsAtLeast(4);
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests.back().second, "RTSP/1.0 405 Method Not Allowed\r\nCSeq: 31\r\n\r\n");
  EXPECT_NE(requests[1].second.find("Transport: RTP/AVP;unicast;client_port=5004-5005\r\n"), std::string::npos);
}

TEST_F(RtspClientTest, DescribeBodiesAreBoundedAndLoseTheirZeroBytes) {
  const std::string withNuls = std::string("v=0\r\n\0s=a\0b\r\n", 14);
  const std::string rules =
      "[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " +
      Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 14\r\n\r\n" + withNuls) + "}," +
      "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " +
      Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 30000\r\n\r\n") + "}," +
      "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " +
      Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: -5\r\n\r\n") + "}]";
  FakeRtspServer server(rules);
  ASSERT_TRUE(server.Ok());
  MakeClient();
  char* sdp = client->describeURL(server.Url("/n").c_str());
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  EXPECT_EQ(std::string(sdp), "v=0\r\ns=ab\r\n");
  delete[] sdp;
  EXPECT_EQ(client->describeURL(server.Url("/n").c_str()), nullptr);
  EXPECT_STREQ(env->getResultMsg(),
               "Read buffer size (20000) is too small for \"Content-length:\" 30000 (need a buffer size of >= 30051 "
               "bytes\n");
  EXPECT_EQ(client->describeStatus(), 2);
  Medium::close(client);
  client = nullptr;
  MakeClient();
  EXPECT_EQ(client->describeURL(server.Url("/n").c_str()), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "Bad \"Content-length:\" header: \"Content-Length: -5\"");
}

std::string Md5(const std::string& text) {
  // Python's hashlib as the oracle.
  return RunCommand("/usr/bin/python3 -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest(), end=\"\")' '" +
                    text + "'");
}

TEST_F(RtspClientTest, ADigestChallengeIsAnsweredOnceWithTheRfc2069Response) {
  const std::string rules =
      "[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " +
      Json("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"plain\"\r\n"
           "WWW-Authenticate: Digest realm=\"Velmora Test\", nonce=\"abc123nonce\"\r\n\r\n") +
      "}, " + DescribeRule() + ", " +
      OkRule("SETUP", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 5\r\n") + "]";
  FakeRtspServer server(rules);
  ASSERT_TRUE(server.Ok());
  MakeClient(-1, 1);
  const std::string plain = server.Url("/secret");
  const std::string withUser = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/secret";
  char* sdp = client->describeURL(withUser.c_str());
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  session = MediaSession::createNew(*env, sdp);
  delete[] sdp;
  MediaSubsession* s = MediaSubsessionIterator(*session).next();
  ASSERT_TRUE(client->setupMediaSubsession(*s, false, true, false)) << env->getResultMsg();
  const auto requests = server.RequestsAtLeast(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].second.find("Authorization"), std::string::npos);
  EXPECT_EQ(requests[0].second.rfind("DESCRIBE " + plain + " RTSP/1.0\r\n", 0), 0u) << "no credentials in the request line";
  const std::string response =
      Md5(Md5("alice:Velmora Test:s3cret") + ":abc123nonce:" + Md5("DESCRIBE:" + plain));
  ASSERT_EQ(response.size(), 32u);
  EXPECT_NE(requests[1].second.find("Authorization: Digest username=\"alice\", realm=\"Velmora Test\", "
                                    "nonce=\"abc123nonce\", uri=\"" + plain + "\", response=\"" + response + "\"\r\n"),
            std::string::npos)
      << requests[1].second;
  // Later requests carry the digest for their method and the base URL.
  const std::string base = server.Url("/two/");
  const std::string setupResponse = Md5(Md5("alice:Velmora Test:s3cret") + ":abc123nonce:" + Md5("SETUP:" + base));
  EXPECT_NE(requests[2].second.find("response=\"" + setupResponse + "\""), std::string::npos) << requests[2].second;
}

TEST_F(RtspClientTest, BasicCredentialsGoOnlyWhereAllowedAndANewChallengeIsAnsweredOnce) {
  const std::string challenge = Json("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n");
  for (bool allow : {false, true}) {
    FakeRtspServer server("[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + challenge + "}, " + DescribeRule() + "]");
    ASSERT_TRUE(server.Ok());
    MakeClient();
    client->setAllowBasicAuthentication(allow);
    char* sdp = client->describeWithPassword(server.Url("/b").c_str(), "bob", "pw");
    const auto requests = server.RequestsAtLeast(2);
    ASSERT_EQ(requests.size(), 2u) << "one repetition";
    if (allow) {
      ASSERT_NE(sdp, nullptr) << env->getResultMsg();
      EXPECT_NE(requests[1].second.find("Authorization: Basic Ym9iOnB3\r\n"), std::string::npos);  // bob:pw
    } else {
      EXPECT_EQ(requests[1].second.find("Authorization"), std::string::npos) << "the password is never sent readable";
    }
    delete[] sdp;
  }
  // Always challenged: the second answer ends it (no endless repetition).
  FakeRtspServer stubborn("[{\"method\": \"DESCRIBE\", \"raw\": " +
                          Json("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n") +
                          "}]");
  MakeClient();
  EXPECT_EQ(client->describeWithPassword(stubborn.Url("/s").c_str(), "bob", "pw"), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "cannot handle DESCRIBE response: RTSP/1.0 401 Unauthorized");
  EXPECT_EQ(stubborn.RequestsAtLeast(2).size(), 2u);
}

TEST_F(RtspClientTest, RedirectionsAreFollowedTenTimesAndCredentialsStayWithTheirOrigin) {
  FakeRtspServer other("[{\"method\": \"DESCRIBE\", \"raw\": " +
                       Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 5\r\n\r\nv=0\r\n") + "}]");
  ASSERT_TRUE(other.Ok());
  const std::string digest = Json("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n");
  auto moved = [](const std::string& location) {
    return Json("RTSP/1.0 302 Found\r\nCSeq: {cseq}\r\nLocation: " + location + "\r\n\r\n");
  };
  // Challenge, then a move on the same server (credentials kept), then to another port
  // (credentials dropped).
  FakeRtspServer first("[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + digest + "}," +
                       "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + moved("rtsp://127.0.0.1:{port}/moved") + "}," +
                       "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + moved(other.Url("/elsewhere")) + "}]");
  ASSERT_TRUE(first.Ok());
  MakeClient();
  char* sdp = client->describeWithPassword(first.Url("/start").c_str(), "carol", "pw");
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  EXPECT_STREQ(sdp, "v=0\r\n");
  delete[] sdp;
  const auto here = first.RequestsAtLeast(3);
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[2].second.rfind("DESCRIBE " + first.Url("/moved") + " RTSP/1.0\r\n", 0), 0u);
  EXPECT_NE(here[2].second.find("Authorization: Digest username=\"carol\""), std::string::npos);
  EXPECT_EQ(here[2].first, 2) << "a new connection for the new URL";
  const auto there = other.RequestsAtLeast(1);
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].second.find("Authorization"), std::string::npos);

  // A move without a Location, and a loop.
  FakeRtspServer noLocation("[{\"method\": \"DESCRIBE\", \"raw\": " +
                            Json("RTSP/1.0 301 Moved\r\nCSeq: {cseq}\r\n\r\n") + "}]");
  MakeClient();
  EXPECT_EQ(client->describeURL(noLocation.Url("/x").c_str()), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "Saw redirection response code, but not a \"Location:\" header");
  FakeRtspServer loop("[{\"method\": \"DESCRIBE\", \"raw\": " + moved("rtsp://127.0.0.1:{port}/again") + "}]");
  MakeClient();
  EXPECT_EQ(client->describeURL(loop.Url("/again").c_str()), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "Too many redirections (more than 10)");
  EXPECT_EQ(loop.RequestsAtLeast(11).size(), 11u);
}

TEST_F(RtspClientTest, FailuresLeaveTheirMessages) {
  FakeRtspServer server(
      "[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + Json("RTSP/1.0 404 Not Found\r\nCSeq: {cseq}\r\n\r\n") + "}," +
      "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + Json("garbage without end") + ", \"close\": true}," +
      "{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " + Json("HELLO\r\n\r\n") + "}," + DescribeRule() + "," +
      "{\"method\": \"SETUP\", \"raw\": " + Json("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n") + "}]");
  ASSERT_TRUE(server.Ok());
  // A port nobody listens on: the server's, after it is gone.
  int deadPort = 0;
  {
    FakeRtspServer gone;
    deadPort = gone.Port();
  }
  struct Case {
    std::string url;
    std::string message;
    int status;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1/x", "URL is not of the form \"rtsp://\"", 0},
      {"rtsp://" + std::string(120, 'h') + "/x", "URL is too long", 0},
      {"rtsp://127.0.0.1:/x", "No port number follows ':'", 0},
      {"rtsp://127.0.0.1:70000/x", "Bad port number", 0},
      {"rtsp://127.0.0.1:0/x", "Bad port number", 0},
      {"rtsp://127.0.0.1/x\r\nInjected: yes", "URL contains control characters", 2},
      {"rtsp://127.0.0.1:" + std::to_string(deadPort) + "/x", "connect() failed: Bad error", 1},
      {server.Url("/a"), "cannot handle DESCRIBE response: RTSP/1.0 404 Not Found", 2},
      {server.Url("/a"), "Failed to read response: Bad error", 2},
      {server.Url("/a"), "no response code in line: \"HELLO\"", 2},
  };
  for (const Case& c : cases) {
    MakeClient();
    env->reset();
    EXPECT_EQ(client->describeURL(c.url.c_str()), nullptr) << c.url;
    EXPECT_STREQ(env->getResultMsg(), c.message.c_str()) << c.url;
    EXPECT_EQ(client->describeStatus(), c.status) << c.url;
  }
  MakeClient();
  char* sdp = client->describeURL(server.Url("/a").c_str());
  ASSERT_NE(sdp, nullptr) << env->getResultMsg();
  session = MediaSession::createNew(*env, sdp);
  delete[] sdp;
  MediaSubsession* s = MediaSubsessionIterator(*session).next();
  for (auto request : {+[](RTSPClient* c, MediaSession& m) { return c->playMediaSession(m); },
                       +[](RTSPClient* c, MediaSession& m) { return c->pauseMediaSession(m); },
                       +[](RTSPClient* c, MediaSession& m) { return c->teardownMediaSession(m); }}) {
    env->reset();
    EXPECT_FALSE(request(client, *session));
    EXPECT_STREQ(env->getResultMsg(), "No RTSP session is currently in progress\n");
  }
  EXPECT_FALSE(client->playMediaSubsession(*s));
  EXPECT_STREQ(env->getResultMsg(), "No RTSP session is currently in progress\n");
  EXPECT_FALSE(client->setupMediaSubsession(*s, false, false, false));
  EXPECT_STREQ(env->getResultMsg(), "Client port number unknown\n");
  EXPECT_FALSE(client->setupMediaSubsession(*s, false, true, false));
  EXPECT_STREQ(env->getResultMsg(), "\"Session:\" header is missing in the response");
  EXPECT_FALSE(client->setMediaSessionParameter(*session, "a\r\nb", "c"));
}

TEST_F(RtspClientTest, RefusedRequestsNameTheirMethod) {
  const std::string notFound = Json("RTSP/1.0 404 Not Found\r\nCSeq: {cseq}\r\n\r\n");
  FakeRtspServer server("[" + DescribeRule() + ", " +
                        OkRule("SETUP", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 5\r\n") +
                        ", {\"method\": \"OPTIONS\", \"raw\": " + notFound + "}, {\"method\": \"ANNOUNCE\", \"raw\": " +
                        notFound + "}, {\"method\": \"GET_PARAMETER\", \"raw\": " + notFound +
                        "}, {\"method\": \"PAUSE\", \"raw\": " + notFound + "}]");
  ASSERT_TRUE(server.Ok());
  MakeClient();
  char* sdp = client->describeURL(server.Url("/two").c_str());
  ASSERT_NE(sdp, nullptr);
  session = MediaSession::createNew(*env, sdp);
  delete[] sdp;
  ASSERT_TRUE(client->setupMediaSubsession(*MediaSubsessionIterator(*session).next(), false, true, false));
  EXPECT_EQ(client->sendOptionsCmd(server.Url("/two").c_str()), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "cannot handle OPTIONS response: RTSP/1.0 404 Not Found");
  EXPECT_FALSE(client->announceSDPDescription(server.Url("/two").c_str(), "v=0\r\n"));
  EXPECT_STREQ(env->getResultMsg(), "cannot handle ANNOUNCE response: RTSP/1.0 404 Not Found");
  char* value = nullptr;
  EXPECT_FALSE(client->getMediaSessionParameter(*session, "x", value));
  EXPECT_STREQ(env->getResultMsg(), "cannot handle GET_PARAMETER response: RTSP/1.0 404 Not Found");
  EXPECT_FALSE(client->pauseMediaSession(*session));
  EXPECT_STREQ(env->getResultMsg(), "PAUSE: cannot handle response: RTSP/1.0 404 Not Found");
}

// The Authorization value never reaches the diagnostics.
class RecordingEnvironment : public UsageEnvironment {
 public:
  static RecordingEnvironment* createNew(TaskScheduler& scheduler) { return new RecordingEnvironment(scheduler); }
  UsageEnvironment& operator<<(const char* text) override {
    if (text) said += text;
    return *this;
  }
  std::string said;

 private:
  explicit RecordingEnvironment(TaskScheduler& scheduler) : UsageEnvironment(scheduler) {}
};

TEST_F(RtspClientTest, DiagnosticsNeverCarryTheAuthorizationValue) {
  const std::string rules =
      "[{\"method\": \"DESCRIBE\", \"times\": 1, \"raw\": " +
      Json("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n") +
      "}, " + DescribeRule() + "]";
  FakeRtspServer server(rules);
  ASSERT_TRUE(server.Ok());
  RecordingEnvironment* recording = RecordingEnvironment::createNew(*TaskScheduler::createNew());
  RTSPClient* verbose = RTSPClient::createNew(*recording, 1, nullptr, 0);
  char* sdp = verbose->describeWithPassword(server.Url("/v").c_str(), "dave", "topsecret");
  EXPECT_NE(sdp, nullptr);
  delete[] sdp;
  EXPECT_NE(recording->said.find("Sending request: DESCRIBE"), std::string::npos);
  EXPECT_NE(recording->said.find("Authorization: (not shown)"), std::string::npos);
  EXPECT_EQ(recording->said.find("response=\""), std::string::npos);
  EXPECT_EQ(recording->said.find("topsecret"), std::string::npos);
  Medium::close(verbose);
  delete recording;
}

TEST(Md5Test, DigestsEqualPythons) {
  for (const std::string& text : std::vector<std::string>{"", "a", "abc", "message digest", std::string(55, 'x'),
                                                         std::string(56, 'y'), std::string(64, 'z'),
                                                         std::string(1000, 'q') + "tail"}) {
    EXPECT_EQ(CMD5::Hex(text.data(), text.size()), Md5(text)) << text.size();
  }
}

TEST(RtspAnswerTest, TransportHeadersAndChallengesAreReadFieldByField) {
  struct Case {
    const char* value;
    bool used;
    const char* address;
    int port, rtp, rtcp;
  };
  const std::vector<Case> cases = {
      {"RTP/AVP/TCP;unicast;interleaved=4-5", true, "", 0, 4, 5},
      {"RTP/AVP;unicast;;server_port=7000-7001;source=10.0.0.2", true, "10.0.0.2", 7000, 255, 255},
      {"RTP/AVP;multicast;destination=232.1.1.1;port=5000-5001", true, "232.1.1.1", 5000, 255, 255},
      {"RTP/AVP;multicast;destination=232.1.1.1", false, "", 0, 255, 255},
      {"RTP/AVP;unicast", false, "", 0, 255, 255},
      {"RTP/AVP/TCP;interleaved=300-301", false, "", 0, 255, 255},
  };
  for (const Case& c : cases) {
    std::string address;
    uint16_t port = 0;
    unsigned char rtp = 255, rtcp = 255;
    EXPECT_EQ(ParseTransportResponse(c.value, address, port, rtp, rtcp), c.used) << c.value;
    EXPECT_EQ(address, c.address) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
    EXPECT_EQ(rtp, c.rtp) << c.value;
    EXPECT_EQ(rtcp, c.rtcp) << c.value;
  }
  Authenticator a;
  EXPECT_FALSE(ParseAuthenticationChallenge({"Server: x"}, a));
  EXPECT_TRUE(ParseAuthenticationChallenge({"WWW-Authenticate: Basic realm=\"only basic\""}, a));
  EXPECT_STREQ(a.realm(), "only basic");
  EXPECT_EQ(a.nonce(), nullptr);
  EXPECT_FALSE(ParseAuthenticationChallenge({"WWW-Authenticate: Digest realm=\"cut"}, a));
}

}  // namespace
