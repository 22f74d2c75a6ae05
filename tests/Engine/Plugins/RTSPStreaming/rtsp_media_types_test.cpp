// The media type of an RTSP medium from its SDP, one table over the payload names, and
// the parameter sets of sprop-parameter-sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/RTSPStreaming/RTSPMediaTypes.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"

namespace velmora::test {
namespace {

// An x264 SPS (baseline, 320x180 after cropping) and a PPS, as sprop-parameter-sets
// carries them.
const char* const kSprop = "Z0LADNkBQZ+fARAAAAMAEAAAAwMg8UKkgA==,aM44gA==";

// One row's expectation. sub is compared for typed and untyped rows alike, while the remaining
// fields count only when typed is true.
struct Expected {
  // Whether the SDP alone is enough for a media type. When false, the row expects an empty type,
  // though sub may still name the format.
  bool typed;
  SGUID sub;
  // These mirror SWaveFormatEx, so bits is whatever wBitsPerSample holds: the G726-32 row expects
  // 32000 there and not a sample width. A tag of -1 leaves wFormatTag unchecked, as in the L8 row,
  // whereas 0 is a real expectation.
  int rate = 0, channels = 0, bits = 0, tag = -1;
  // Expected cbSize, the bytes of codec configuration counted behind the wave format: config=1210
  // is four hex digits, hence 2, and 17805DC010 gives 5. The LATM row also expects 2, although its
  // config has twelve digits, so that config is not kept whole.
  size_t extra = 0;
  // Compared for typed video rows, with the size that ExtractVideoSizes reads back from the
  // finished type.
  int width = 0, height = 0;
};

// Turns SDP text into a media type through a real MediaSession, so the tables can be written as
// plain SDP lines.
class RtspMediaTypesTest : public RtpEnvTest {
 protected:
  // The first medium of a one-medium description.
  SRTSPMediaType TypeOf(const std::string& mediaLines) {
    // The session-level lines are fixed, so mediaLines must begin with an m= line and end each
    // line with CRLF. Without a medium, iter.next() below would have nothing to dereference.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\n" + mediaLines;
    MediaSession* session = MediaSession::createNew(*env, sdp.c_str());
    // An ASSERT can't be used in a function that returns a value, so a parse failure is recorded
    // here and an empty result is returned.
    EXPECT_NE(session, nullptr) << env->getResultMsg();
    if (!session) return {};
    MediaSubsessionIterator iter(*session);
    VVelmoraMediaTypeAnalizerManager analyser(VelmoraCreate);
    // The medium belongs to the session, so its type has to be worked out before the session is
    // closed. The result is then used after both the session and the analyser are gone.
    SRTSPMediaType t = RTSPMediaTypeOf(*iter.next(), analyser.get());
    Medium::close(session);
    return t;
  }
};

TEST_F(RtspMediaTypesTest, PayloadNamesTable) {
  const SGUID mp4a = VelmoraFourCCGUID("MP4A");
  // Rows without an rtpmap line rely on static payload numbers: payload 10 has to yield 44100 Hz
  // and 2 channels although the text states neither.
  const struct {
    const char* what;
    std::string lines;
    Expected e;
  } rows[] = {
      {"PCMU", "m=audio 0 RTP/AVP 0\r\n", {true, VelmoraFourCCGUID("ulaw"), 8000, 1, 0, 0}},
      {"PCMA stereo", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/16000/2\r\n",
       {true, VelmoraFourCCGUID("alaw"), 16000, 2, 0, 0}},
      {"L16", "m=audio 0 RTP/AVP 10\r\n", {true, VelmoraFourCCGUID("twos"), 44100, 2, 0, 0}},
      {"L8", "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 L8/22050/1\r\n", {true, VelmoraFourCCGUID("araw"), 22050, 1}},
      {"MPA at 14: from the first frame", "m=audio 0 RTP/AVP 14\r\n", {false, SGUID_MEDIASUBTYPE_MP3}},
      {"MPA dynamic", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPA/48000/2\r\n",
       {true, SGUID_MEDIASUBTYPE_MP3, 48000, 2, 0, 0}},
      {"AC3: no rate", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AC3/48000/6\r\n", {false, VelmoraFourCCGUID("a52 ")}},
      {"G726-32", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 G726-32/8000\r\n",
       {true, VelmoraFourCCGUID("g726"), 8000, 1, 32000, 0}},
      {"G726-40", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 G726-40/8000\r\n",
       {true, VelmoraFourCCGUID("g726"), 8000, 1, 40000, 0}},
      {"G726 other", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 G726-99/8000\r\n",
       {true, VelmoraFourCCGUID("g726"), 8000, 1, 0, 0}},
      {"AMR", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AMR/8000/1\r\n",
       {true, VelmoraFourCCGUID("samr"), 8000, 1, 16, 0x7A21}},
      {"AMR-WB", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AMR-WB/16000/1\r\n",
       {true, VelmoraFourCCGUID("sawb"), 16000, 1, 0, 0}},
      {"AAC generic, config 1210", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/44100/2\r\n"
                                   "a=fmtp:96 mode=AAC-hbr;config=1210;sizelength=13\r\n",
       {true, mp4a, 44100, 2, 0, 0, 2}},
      {"AAC generic, explicit rate", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000/2\r\n"
                                     "a=fmtp:96 config=17805DC010\r\n",
       {true, mp4a, 48000, 2, 0, 0, 5}},
      {"AAC LATM", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MP4A-LATM/44100/2\r\n"
                   "a=fmtp:96 cpresent=0;config=400024203fc0\r\n",
       {true, mp4a, 44100, 2, 0, 0, 2}},
      {"AAC without config: rate and channels", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/32000/1\r\n",
       {true, mp4a, 32000, 1, 0, 0}},
      {"unknown audio", "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 SPEEX/8000\r\n", {false, SGUID_NULL}},
      {"H.264 with sprop", std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=") +
                               kSprop + "\r\n",
       {true, VelmoraFourCCGUID("H264"), 0, 0, 0, -1, 0, 320, 180}},
      {"H.264 without sprop: from the first frames", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
       {false, VelmoraFourCCGUID("H264")}},
      {"H.264 without sprop, with a size", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=x-dimensions:320,240\r\n",
       {true, VelmoraFourCCGUID("H264"), 0, 0, 0, -1, 0, 320, 240}},
      {"H.264 with an sprop that does not decode",
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=Z0L*,aM44gA==\r\n",
       {false, VelmoraFourCCGUID("H264")}},
      {"MP4V-ES from its config", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
                                  "a=fmtp:96 config=000001B001000001B58913000001000000012000C48D8800CD0584121443000001B24C61766335392E33372E313030\r\n",
       {true, VelmoraFourCCGUID("mp4v"), 0, 0, 0, -1, 0, 176, 144}},
      {"H263 with a size", "m=video 0 RTP/AVP 34\r\na=x-dimensions:176,144\r\n",
       {true, VelmoraFourCCGUID("H263"), 0, 0, 0, -1, 0, 176, 144}},
      {"JPEG without a size", "m=video 0 RTP/AVP 26\r\n", {false, VelmoraFourCCGUID("MJPG")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SRTSPMediaType t = TypeOf(row.lines);
    EXPECT_EQ(t.sub, row.e.sub);
    // Stops the whole test on a mismatch, because the code below dereferences the type. The
    // subtype is compared first, so its result is reported either way.
    ASSERT_EQ(bool(t.type), row.e.typed);
    if (!t.type) continue;
    VVelmoraDShowType d = t.type->CreateDShowType();
    ASSERT_TRUE(d);
    const SAMMediaType* r = d->GetDShowType();
    // The branch follows the major type that was produced, not the row. A video row that came out
    // as audio would fail on its rate and channels, which are 0 in the row.
    if (r->majortype == SGUID_MEDIATYPE_Audio) {
      SWaveFormatEx w;
      ASSERT_GE(r->cbFormat, sizeof w);
      // The format block is a plain byte buffer, so the header is copied out after the size check
      // instead of being read through a cast pointer.
      std::memcpy(&w, r->pbFormat, sizeof w);
      EXPECT_EQ(int(w.nSamplesPerSec), row.e.rate);
      EXPECT_EQ(int(w.nChannels), row.e.channels);
      EXPECT_EQ(int(w.wBitsPerSample), row.e.bits);
      if (row.e.tag >= 0) {
        EXPECT_EQ(int(w.wFormatTag), row.e.tag);
      }
      EXPECT_EQ(size_t(w.cbSize), row.e.extra);
      // For audio the configuration travels in the format block, counted by cbSize, and codecData
      // stays empty.
      EXPECT_TRUE(t.codecData.empty());
    } else {
      VVelmoraMediaOps ops(VelmoraCreate);
      SSize size, aspect;
      int rotation = 0;
      // A negative result means failure. The aspect and rotation are required outputs but are not
      // compared.
      ASSERT_GE(ops->ExtractVideoSizes(t.type, &size, &aspect, &rotation), 0);
      EXPECT_EQ(size.width, row.e.width);
      EXPECT_EQ(size.height, row.e.height);
    }
  }
}

// The kept codec data of H.264: the two sets in Annex B, a start code behind the last.
TEST_F(RtspMediaTypesTest, H264CodecData) {
  const SRTSPMediaType t =
      TypeOf(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=") + kSprop +
             "\r\n");
  std::vector<uint8_t> record;
  // The parser serves as the reference here, so this test covers the change of layout, while
  // SpropParameterSets covers the parsing itself.
  ASSERT_TRUE(ParseSpropParameterSets(kSprop, &record));
  // The record holds each set behind a two-byte big-endian length. With kSprop the first set has
  // 25 bytes: it fills offsets 2 to 26, the second length sits at 27 and 28, and the second set
  // runs from 29 to the end.
  const size_t sps = size_t(record[0]) << 8 | record[1];
  // Each length is replaced by a four-byte start code: 4 + 25 + 4 + 4 + 4 makes 41 bytes.
  std::vector<uint8_t> want = {0, 0, 0, 1};
  want.insert(want.end(), record.begin() + 2, record.begin() + 2 + long(sps));
  want.insert(want.end(), {0, 0, 0, 1});
  want.insert(want.end(), record.begin() + 4 + long(sps), record.end());
  want.insert(want.end(), {0, 0, 0, 1});
  EXPECT_EQ(t.codecData, want);
  EXPECT_TRUE(t.h264);
}

TEST_F(RtspMediaTypesTest, SpropParameterSets) {
  const struct {
    const char* text;
    bool ok;
    size_t first, second;
  } rows[] = {
      {"Z0LADNkBQZ+f,aM44gA==", true, 9, 4},   // 12 characters: 9 bytes; padding: 4 bytes
      {"Z0LADNkBQZ+f,aM44gA", true, 9, 4},     // padding left out
      {"Z0LADNkBQZ+f,aM44gA=", false, 0, 0},   // padding cut short
      {"Z0LADNkBQZ+f,aM44gA==,aM44gA==", false, 0, 0},  // two commas
      {"Z0LADNkBQZ+f", false, 0, 0},                     // no comma
      {",aM44gA==", false, 0, 0},                        // an empty part
      {"Z0LADNkBQZ+f,", false, 0, 0},
      {"Z0LA*NkBQZ+f,aM44gA==", false, 0, 0},            // not base 64
      {"Z0LADNkBQZ+fZ,aM44gA==", false, 0, 0},           // a lone final character
      {"", false, 0, 0},
  };
  for (const auto& row : rows) {
    // The marker byte shows what happens to the output: a refused text must leave it untouched,
    // and an accepted one must replace it, not append to it.
    std::vector<uint8_t> record = {0xEE};
    EXPECT_EQ(ParseSpropParameterSets(row.text, &record), row.ok) << row.text;
    if (!row.ok) {
      EXPECT_EQ(record, std::vector<uint8_t>{0xEE}) << row.text;
      continue;
    }
    // Two lengths of two bytes plus both sets: 4 + 9 + 4 = 17 for the first row. This must hold
    // before the indexing below, which reaches offset 13 there.
    ASSERT_EQ(record.size(), 4 + row.first + row.second) << row.text;
    EXPECT_EQ(size_t(record[0]) << 8 | record[1], row.first);
    EXPECT_EQ(size_t(record[2 + row.first]) << 8 | record[3 + row.first], row.second);
    // The first byte of each set shows that the sets were kept in order and start right behind
    // their lengths.
    EXPECT_EQ(record[2], 0x67);
    EXPECT_EQ(record[4 + row.first], 0x68);
  }
  std::vector<uint8_t> record;
  // A null text is refused like an empty one.
  EXPECT_FALSE(ParseSpropParameterSets(nullptr, &record));
}

}  // namespace
}  // namespace velmora::test
