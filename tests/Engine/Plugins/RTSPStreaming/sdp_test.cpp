// SDP into MediaSession and MediaSubsession: the GStreamer RTSP server's descriptions
// and crafted texts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"

namespace {

using velmora::test::RtspServerPeer;
using velmora::test::ServedFixtures;

// Checks that SDP text turns into the right session and media objects, or into a null result with
// a message. Well-formed input comes from a local RTSP server, fetched over a plain socket so that
// the library's own client takes no part, while edge cases are literal strings. The text goes
// through the parser into a session whose media are then listed in order and compared field by
// field. The tests share the fixture's environment, which holds the last error message. A parsed
// session belongs to the test, and its media pointers are used only until that session is closed.
class SdpTest : public velmora::test::RtpEnvTest {
 protected:
  MediaSession* Parse(const std::string& text) { return MediaSession::createNew(*env, text.c_str()); }
  static std::vector<MediaSubsession*> Subsessions(MediaSession& session) {
    std::vector<MediaSubsession*> out;
    MediaSubsessionIterator iter(session);
    while (MediaSubsession* s = iter.next()) out.push_back(s);
    return out;
  }
};

// The body of a DESCRIBE answer, read with a plain socket (the test's own minimal client).
std::string Describe(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A silent server makes read fail after five seconds, which ends the loop below instead of
  // hanging the test run.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string body;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
    const std::string request = "DESCRIBE rtsp://127.0.0.1:" + std::to_string(port) + path +
                                " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string data;
    char buf[4096];
    size_t headEnd = std::string::npos, length = 0;
    for (;;) {
      // The search stops once the end of the headers is known, so the four bytes of the blank line
      // are added just once. With the blank line found at 100 and a length of 300, the body starts
      // at 104 and the answer is complete at 404 bytes.
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = data.find("Content-Length: ");
        // The 16 skipped characters are the header name, its colon and the space; stoul then stops
        // at the carriage return. A missing header, or a match lying in the body, counts as length
        // 0.
        length = at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
        headEnd += 4;
      }
      // Tested before reading again, because a server that keeps the connection open would
      // otherwise hold the loop until the timeout.
      if (headEnd != std::string::npos && data.size() >= headEnd + length) break;
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      data.append(buf, size_t(n));
    }
    // If the headers never completed, the result stays empty, which the caller asserts against. A
    // body cut short is returned as far as it arrived.
    if (headEnd != std::string::npos) body = data.substr(headEnd, length);
  }
  close(fd);
  return body;
}

struct ExpectedMedium {
  const char* medium;
  const char* codec;
  unsigned payloadFormat;
  unsigned frequency;
  unsigned channels;
  const char* control;
  std::vector<std::pair<const char*, const char*>> fmtp;  // name, value ("*": present)
};

TEST_F(SdpTest, GStreamerServerDescriptionsGiveTheirMedia) {
  RtspServerPeer server(ServedFixtures());
  ASSERT_TRUE(server.Ok()) << server.Why();
  struct Case {
    const char* path;
    double end;  // of the session's range
    std::vector<ExpectedMedium> media;
  };
  // Payload types 96 and 97 are dynamic, so codec and frequency depend on the rtpmap line; 14 and
  // 0 are static types with a fixed meaning.
  const std::vector<Case> cases = {
      {"/av", 2.0,
       {{"video", "H264", 96, 90000, 1, "stream=0",
         {{"packetization-mode", "1"}, {"sprop-parameter-sets", "*"}, {"profile-level-id", "64000b"}}},
        {"audio", "MPEG4-GENERIC", 97, 48000, 1, "stream=1",
         {{"mode", "AAC-hbr"}, {"config", "118856e500"}, {"sizelength", "13"}, {"indexlength", "3"},
          {"indexdeltalength", "3"}}}}},
      {"/latm", 2.0, {{"audio", "MP4A-LATM", 96, 48000, 1, "stream=0", {{"cpresent", "0"}, {"config", "*"}}}}},
      {"/mpa", 0.0, {{"audio", "MPA", 14, 90000, 1, "stream=0", {}}}},
      {"/pcmu", 2.0, {{"audio", "PCMU", 0, 8000, 1, "stream=0", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string sdp = Describe(server.Port(), c.path);
    ASSERT_FALSE(sdp.empty());
    MediaSession* session = Parse(sdp);
    ASSERT_NE(session, nullptr) << env->getResultMsg();
    EXPECT_STREQ(session->controlPath(), "*");
    EXPECT_STREQ(session->mediaSessionType(), "broadcast");
    EXPECT_DOUBLE_EQ(session->playEndTime(), c.end);
    const std::vector<MediaSubsession*> subs = Subsessions(*session);
    // Must stop the test on a mismatch, since the loop indexes the expected media by the same i.
    ASSERT_EQ(subs.size(), c.media.size());
    for (size_t i = 0; i < subs.size(); ++i) {
      const ExpectedMedium& e = c.media[i];
      MediaSubsession* s = subs[i];
      EXPECT_STREQ(s->mediumName(), e.medium);
      EXPECT_STREQ(s->protocolName(), "RTP");
      EXPECT_STREQ(s->codecName(), e.codec);
      EXPECT_EQ(s->rtpPayloadFormat(), e.payloadFormat);
      EXPECT_EQ(s->rtpTimestampFrequency(), e.frequency);
      EXPECT_EQ(s->numChannels(), e.channels);
      EXPECT_STREQ(s->controlPath(), e.control);
      EXPECT_STREQ(s->connectionEndpointName(), "0.0.0.0");
      for (const auto& [name, value] : e.fmtp) {
        // An absent attribute reads as an empty string, so being non-empty is what proves
        // presence.
        if (std::string(value) == "*") { EXPECT_STRNE(s->attrVal_str(name), "") << name; }
        else EXPECT_STREQ(s->attrVal_str(name), value) << name;
      }
    }
    if (std::string(c.path) == "/av") {
      EXPECT_EQ(subs[0]->videoFPS(), 25u);
      EXPECT_EQ(subs[1]->fmtp_sizelength(), 13u);
      EXPECT_STREQ(subs[1]->fmtp_config(), "118856e500");
      // The comma separates the H.264 parameter sets, so finding it shows that the list was not
      // cut after its first entry.
      EXPECT_NE(std::string(subs[0]->fmtp_spropparametersets()).find(','), std::string::npos);
    }
    Medium::close(session);
  }
}

TEST_F(SdpTest, CraftedDescriptionsParseWhatTheyCan) {
  // No c= line, a static payload type without rtpmap, unknown attributes, CR-only and
  // LF-only line ends, a long attribute value, x-dimensions and framesize.
  const std::string longValue(100000, 'A');
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.1\rs=Crafted\ni=about\r\n"
      "a=x-unknown:whatever\r\na=range:npt=1.5-30\r\n"
      "m=audio 5004 RTP/AVP 8\r\na=unknown-attribute\r\n"
      "m=video 0 RTP/AVP 96\r\nc=IN IP4 232.1.2.3/127\r\nb=AS:500\r\n"
      "a=rtpmap:96 mp4v-es/90000\r\na=fmtp:96 profile-level-id=1; config=000001b0" + longValue + " ;flag\r\n"
      "a=x-dimensions:352,288\r\na=control:rtsp://other/track\r\n"
      "m=video 0 RAW/RAW/UDP 33\r\na=framesize:33 640-480\r\na=rtpmap:97 H264/90000\r\n";
  MediaSession* session = Parse(sdp);
  ASSERT_NE(session, nullptr) << env->getResultMsg();
  EXPECT_STREQ(session->sessionName(), "Crafted");
  EXPECT_STREQ(session->sessionDescription(), "about");
  // The only c= line stands under the second medium, so neither the session nor the first medium
  // has an address. The one in the o= line is not used in its place.
  EXPECT_STREQ(session->connectionEndpointName(), "");
  EXPECT_DOUBLE_EQ(session->playStartTime(), 1.5);
  EXPECT_DOUBLE_EQ(session->playEndTime(), 30.0);
  const std::vector<MediaSubsession*> subs = Subsessions(*session);
  ASSERT_EQ(subs.size(), 3u);
  // Payload type 8 has no rtpmap here, so the name and the 8000 Hz come from the static
  // assignment.
  EXPECT_STREQ(subs[0]->codecName(), "PCMA");
  EXPECT_EQ(subs[0]->rtpTimestampFrequency(), 8000u);
  EXPECT_EQ(subs[0]->clientPortNum(), 5004);
  EXPECT_STREQ(subs[0]->connectionEndpointName(), "");
  EXPECT_EQ(subs[0]->connectionEndpointAddress(), 0u);
  EXPECT_STREQ(subs[1]->codecName(), "MP4V-ES");
  EXPECT_EQ(subs[1]->bandwidth(), 500u);
  EXPECT_TRUE(subs[1]->isMulticast());
  EXPECT_EQ(ntohl(subs[1]->connectionEndpointAddress()), 0xE8010203u);
  // The space before the semicolon is trimmed, and all 100008 characters of the value survive.
  EXPECT_EQ(std::string(subs[1]->fmtp_config()), "000001b0" + longValue);
  // A name without an equals sign reads as true.
  EXPECT_TRUE(subs[1]->attrVal_bool("flag"));
  EXPECT_FALSE(subs[1]->attrVal_bool("absent"));
  EXPECT_EQ(subs[1]->attrVal_unsigned("profile-level-id"), 1u);
  EXPECT_EQ(subs[1]->videoWidth(), 352);
  EXPECT_EQ(subs[1]->videoHeight(), 288);
  EXPECT_STREQ(subs[1]->controlPath(), "rtsp://other/track");
  EXPECT_STREQ(subs[2]->protocolName(), "UDP");
  EXPECT_STREQ(subs[2]->codecName(), "MP2T") << "the rtpmap of another payload type does not apply";
  EXPECT_EQ(subs[2]->videoWidth(), 640);
  Medium::close(session);
}

TEST_F(SdpTest, TextEndsAtANulByte) {
  std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 0\r\n";
  // Appended as a single character, because a NUL inside the literal would end the string there.
  sdp += '\0';
  sdp += "m=video 0 RTP/AVP 96\r\n";
  MediaSession* session = MediaSession::createNew(*env, sdp.data());
  ASSERT_NE(session, nullptr);
  // Only a pointer is passed, so the video medium behind the NUL is not seen and the count is 1,
  // not 2.
  EXPECT_EQ(session->numSubsessions(), 1);
  Medium::close(session);
}

TEST_F(SdpTest, MalformedDescriptionsFailWithAMessage) {
  std::string tooMany = "v=0\r\n";
  // The inclusive bound gives one medium more than the limit.
  for (int i = 0; i <= kMaxSubsessions; ++i) tooMany += "m=audio 0 RTP/AVP 0\r\n";
  // The m= cases cover missing fields, a port above 65535, a payload type above 127 and an
  // unsupported transport.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "does not begin with \"v=\""},
      {"s=no version\r\nv=0\r\n", "does not begin with \"v=\""},
      {"v=0\r\nthis is not a line\r\n", "Invalid SDP line: "},
      {"v=0\r\nm=audio\r\n", "Bad SDP \"m=\" line: "},
      {"v=0\r\nm=audio 0 RTP/AVP\r\n", "Bad SDP \"m=\" line: "},
      {"v=0\r\nm=audio 70000 RTP/AVP 0\r\n", "Bad SDP \"m=\" line: "},
      {"v=0\r\nm=audio 0 RTP/AVP 200\r\n", "Bad SDP \"m=\" line: "},
      {"v=0\r\nm=audio 0 SCTP 0\r\n", "Bad SDP \"m=\" line: "},
      {tooMany, "too many media"},
  };
  for (const auto& [text, message] : cases) {
    // Neighbouring cases expect the same message, so a leftover one could hide a failure to
    // report.
    env->reset();
    EXPECT_EQ(Parse(text), nullptr) << text.substr(0, 40);
    EXPECT_NE(std::string(env->getResultMsg()).find(message), std::string::npos) << env->getResultMsg();
  }
  EXPECT_EQ(MediaSession::createNew(*env, nullptr), nullptr);
  std::string huge(kMaxSDPBytes + 10, 'a');
  // Five characters replace five, so the size stays over the limit while the valid start rules out
  // the version error.
  huge.replace(0, 5, "v=0\r\n");
  EXPECT_EQ(Parse(huge), nullptr);
  EXPECT_STREQ(env->getResultMsg(), "The SDP description is too large");
}

TEST_F(SdpTest, RtpmapAndFmtpValuesThatDoNotParseAreIgnored) {
  // Type 96 has no static meaning to fall back on, so the two bad rtpmap lines leave codec and
  // frequency unset. Empty and nameless fmtp entries are skipped, and the size without a comma
  // sets no width.
  MediaSession* session = Parse(
      "v=0\r\nm=audio 0 RTP/AVP 96\r\na=rtpmap:96 L16\r\na=rtpmap:96 L16/notanumber\r\na=fmtp:96\r\n"
      "a=fmtp:96 =x;;  ; a=1;A=2\r\na=x-dimensions:12\r\na=range:npt=x-y\r\n");
  ASSERT_NE(session, nullptr);
  MediaSubsession* s = Subsessions(*session)[0];
  EXPECT_STREQ(s->codecName(), "");
  EXPECT_EQ(s->rtpTimestampFrequency(), 0u);
  EXPECT_STREQ(s->attrVal_str("a"), "2") << "names are case-insensitive, the last value holds";
  EXPECT_EQ(s->videoWidth(), 0);
  Medium::close(session);
}

}  // namespace
