// RTP headers and the depacketisers on crafted packets: every unit found, every overrun
// dropped and counted, fragments joined only when whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/AudioDepacketizers.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/H264Depacketizer.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/MPEG4Depacketizers.h"

namespace {

std::vector<uint8_t> B(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Feeds payloads as packets (timestamp, marker) and collects the frames.
struct Feeder {
  explicit Feeder(RTPDepacketizer& depacketizer) : d(depacketizer) {}
  RTPDepacketizer& d;
  RTPFrameQueue q;
  void Packet(const std::vector<uint8_t>& payload, uint32_t ts = 1000, bool marker = true) {
    SRTPHeader h;
    h.payload = payload.data();
    h.payloadSize = payload.size();
    h.timestamp = ts;
    h.marker = marker;
    d.Packet(h, q);
  }
  std::vector<std::pair<std::string, uint32_t>> Frames() {
    std::vector<std::pair<std::string, uint32_t>> out;
    while (!q.Empty()) {
      out.emplace_back(std::string(q.Front().bytes.begin(), q.Front().bytes.end()), q.Front().timestamp);
      q.PopFront();
    }
    return out;
  }
};

TEST(RtpHeaderTest, ReadsCsrcExtensionAndPaddingAndRefusesOverruns) {
  // V=2 P X CC=1, M, PT 96, seq 0x0102, ts 0x03040506, SSRC, one CSRC, extension of one
  // word, payload "ab", two padding bytes.
  std::vector<uint8_t> p = Hex("b1e00102030405061112131421222324beef000199999999");
  const std::vector<uint8_t> tail = {'a', 'b', 0, 2};
  p.insert(p.end(), tail.begin(), tail.end());
  SRTPHeader h;
  ASSERT_TRUE(ReadRTPHeader(p.data(), p.size(), h));
  EXPECT_TRUE(h.marker);
  EXPECT_EQ(h.payloadType, 96);
  EXPECT_EQ(h.seq, 0x0102);
  EXPECT_EQ(h.timestamp, 0x03040506u);
  EXPECT_EQ(h.ssrc, 0x11121314u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.payload), h.payloadSize), "ab");
  const std::vector<std::vector<uint8_t>> bad = {
      Hex("40000001000000000000000000"),              // version 1
      Hex("8000000100000000000000"),                  // 11 bytes
      Hex("8f000001000000000000000011"),              // 15 CSRCs announced
      Hex("90000001000000000000000000000002aaaa"),    // extension longer than the packet
      Hex("a000000100000000000000000000000006"),      // padding larger than the payload
      Hex("a000000100000000000000000000000000"),      // padding count 0
  };
  for (const auto& b : bad) EXPECT_FALSE(ReadRTPHeader(b.data(), b.size(), h));
  EXPECT_FALSE(ReadRTPHeader(nullptr, 0, h));
}

TEST(H264DepacketizerTest, SingleAggregatedAndFragmentedUnits) {
  H264Depacketizer d;
  Feeder f(d);
  f.Packet(B("\x65IDR"));
  // STAP-A with two units.
  f.Packet(B(std::string("\x18\x00\x03\x67SP\x00\x02\x68P", 10)), 2000);
  // MTAP16: DONB, then units of size, DOND, 16-bit offset, NAL.
  f.Packet(B(std::string("\x1a\x00\x01\x00\x05\x00\x00\x10\x41x", 10)), 3000);
  // FU-A in three pieces: start, middle, end (NAL type 5, NRI 3).
  f.Packet(B("\x7c\x85" "AB"), 4000, false);
  f.Packet(B("\x7c\x05" "CD"), 4000, false);
  f.Packet(B("\x7c\x45" "EF"), 4000, true);
  const auto frames = f.Frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0], std::make_pair(std::string("\x65IDR"), 1000u));
  EXPECT_EQ(frames[1].first, "\x67SP");
  EXPECT_EQ(frames[2].first, "\x68P");
  EXPECT_EQ(frames[3], std::make_pair(std::string("\x41x"), 3016u));
  EXPECT_EQ(frames[4], std::make_pair(std::string("\x65" "ABCDEF"), 4000u));
  EXPECT_EQ(d.lostUnits(), 0u);
}

TEST(H264DepacketizerTest, OverrunsAndPiecesWithoutTheirStartAreDroppedAndCounted) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> packets;
    size_t frames;
    unsigned lost;
    bool resetBeforeLast;
  };
  const std::vector<Case> cases = {
      {"STAP-A unit overruns", {B(std::string("\x18\x00\x02\x67S\x00\x09\x68", 8))}, 1, 1, false},
      {"STAP-A size cut", {B(std::string("\x18\x00", 2))}, 0, 1, false},
      {"MTAP24 unit shorter than its fields", {B(std::string("\x1b\x00\x01\x00\x02\x00\x00\x00\x00", 9))}, 0, 1, false},
      {"FU-A end without start", {B("\x7c\x45" "EF")}, 0, 1, false},
      {"FU-A middle then end", {B("\x7c\x05" "CD"), B("\x7c\x45" "EF")}, 0, 2, false},
      {"FU-A broken by a loss", {B("\x7c\x85" "AB"), B("\x7c\x45" "EF")}, 0, 2, true},
      {"FU-A cut by a single unit", {B("\x7c\x85" "AB"), B("\x41x")}, 1, 1, false},
      {"FU-A indicator only", {B("\x7c")}, 0, 1, false},
      {"type 30", {B("\x1e" "zz")}, 0, 1, false},
  };
  for (const Case& c : cases) {
    H264Depacketizer d;
    Feeder f(d);
    for (size_t i = 0; i < c.packets.size(); ++i) {
      if (c.resetBeforeLast && i + 1 == c.packets.size()) d.Reset();
      f.Packet(c.packets[i], 7, false);
    }
    EXPECT_EQ(f.Frames().size(), c.frames) << c.name;
    EXPECT_EQ(d.lostUnits(), c.lost) << c.name;
  }
}

SRTPPayloadFormat AacHbr() {
  SRTPPayloadFormat f;
  f.codecName = "MPEG4-GENERIC";
  f.timestampFrequency = 48000;
  f.sizeLength = 13;
  f.indexLength = 3;
  f.indexDeltaLength = 3;
  f.mode = "AAC-hbr";
  return f;
}

TEST(MPEG4GenericDepacketizerTest, AccessUnitsByTheirHeadersAndFragmentsJoined) {
  MPEG4GenericDepacketizer d(AacHbr());
  Feeder f(d);
  // Two AU headers (32 bits): sizes 3 and 2, then the AUs.
  f.Packet(B(std::string("\x00\x20\x00\x18\x00\x10" "abcde", 11)), 0);
  // One AU of 6 bytes in two fragments.
  f.Packet(B(std::string("\x00\x10\x00\x30" "ABC", 7)), 2048, false);
  f.Packet(B(std::string("\x00\x10\x00\x30" "DEF", 7)), 2048, true);
  // Headers announcing more than the packet holds: the second unit is lost.
  f.Packet(B(std::string("\x00\x20\x00\x08\x00\x50" "xyz", 9)), 4096);
  const auto frames = f.Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], std::make_pair(std::string("abc"), 0u));
  EXPECT_EQ(frames[1], std::make_pair(std::string("de"), 1024u));
  EXPECT_EQ(frames[2], std::make_pair(std::string("ABCDEF"), 2048u));
  EXPECT_EQ(frames[3].first, "x");
  EXPECT_EQ(d.lostUnits(), 1u);
  // A header section longer than the packet.
  f.Packet(B(std::string("\x01\x00\x00", 3)));
  EXPECT_EQ(d.lostUnits(), 2u);
  // A fragment left unfinished by a loss is not delivered.
  f.Packet(B(std::string("\x00\x10\x00\x30" "ABC", 7)), 9000, false);
  d.Reset();
  f.Packet(B(std::string("\x00\x10\x00\x08" "z", 5)), 9999);
  const auto after = f.Frames();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].first, "z");
}

TEST(StreamMuxConfigTest, AudioSpecificConfigIsRealignedToBytes) {
  struct Case {
    const char* config;
    std::vector<uint8_t> asc;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"40002310adca00", Hex("118856e500")},  // GStreamer's mono 48 kHz, explicit no-SBR
      {"40002420", Hex("1210")},              // AAC LC, 44.1 kHz, stereo: 2 bytes
      {"400024203fc0", Hex("1210")},          // the same with the fields after it
      {"40082420", {}},                       // two programs
      {"40002400", {}},                       // channel configuration 0 (a program config)
      {"4000", {}},                           // cut inside the AudioSpecificConfig
      {"4000201", {}},                        // odd number of digits
      {"zz", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    unsigned size = 123;
    unsigned char* asc = parseStreamMuxConfigStr(c.config, size);
    EXPECT_EQ(std::vector<uint8_t>(asc, asc + size), c.asc) << c.config;
    EXPECT_EQ(asc == nullptr, c.asc.empty()) << c.config;
    delete[] asc;
  }
  unsigned size = 0;
  unsigned char* bytes = parseGeneralConfigStr("000001B0f5", size);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), Hex("000001b0f5"));
  delete[] bytes;
  EXPECT_EQ(parseGeneralConfigStr("abc", size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(parseGeneralConfigStr(nullptr, size), nullptr);
}

TEST(LATMDepacketizerTest, UnitsOfOutOfBandAndInBandConfigurations) {
  SRTPPayloadFormat format;
  format.codecName = "MP4A-LATM";
  format.timestampFrequency = 48000;
  format.config = "40002310adca00";
  format.cpresent = false;
  auto d = CreateRTPDepacketizer(format, nullptr);
  ASSERT_NE(d, nullptr);
  Feeder f(*d);
  // Length 3 then the unit; a second element in the same packet.
  f.Packet(B(std::string("\x03" "abc" "\x02" "de", 7)), 500);
  // An element over two packets (marker on the last), with a 255-byte escape length.
  std::string big(300, 'q');
  std::string element = std::string("\xff\x2d", 2) + big;
  f.Packet(B(element.substr(0, 100)), 600, false);
  f.Packet(B(element.substr(100)), 600, true);
  // A length past the element.
  f.Packet(B(std::string("\x09" "ab", 3)), 700);
  const auto frames = f.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], std::make_pair(std::string("abc"), 500u));
  EXPECT_EQ(frames[1], std::make_pair(std::string("de"), 1524u));  // the next element: 1024 later
  EXPECT_EQ(frames[2].first, big);
  EXPECT_EQ(d->lostUnits(), 1u);

  // cpresent=1: the first element carries its StreamMuxConfig (useSameStreamMux 0), the
  // next one reuses it (1); the unit bytes follow unaligned.
  format.cpresent = true;
  format.config.clear();
  auto inBand = CreateRTPDepacketizer(format, nullptr);
  ASSERT_NE(inBand, nullptr);
  Feeder g(*inBand);
  // useSameStreamMux 0, the StreamMuxConfig (AAC LC 44.1 kHz stereo, frame length type
  // 0, buffer fullness, no other data, no CRC), the length 2 and "hi", padded.
  std::string bits = "0" "0" "1" "000000" "0000" "000" "0001001000010000" "000" "11111111" "0" "0";
  for (uint8_t byte : B(std::string("\x02" "hi", 3))) for (int i = 7; i >= 0; --i) bits += char('0' + ((byte >> i) & 1));
  while (bits.size() % 8) bits += '0';
  std::vector<uint8_t> packet;
  for (size_t i = 0; i < bits.size(); i += 8) packet.push_back(uint8_t(std::stoul(bits.substr(i, 8), nullptr, 2)));
  g.Packet(packet, 10);
  std::string same = "1";
  for (uint8_t byte : B(std::string("\x01" "k", 2))) for (int i = 7; i >= 0; --i) same += char('0' + ((byte >> i) & 1));
  while (same.size() % 8) same += '0';
  std::vector<uint8_t> second;
  for (size_t i = 0; i < same.size(); i += 8) second.push_back(uint8_t(std::stoul(same.substr(i, 8), nullptr, 2)));
  g.Packet(second, 20);
  const auto inFrames = g.Frames();
  ASSERT_EQ(inFrames.size(), 2u);
  EXPECT_EQ(inFrames[0].first, "hi");
  EXPECT_EQ(inFrames[1].first, "k");

  // Without a usable configuration and without one in band there is no depacketiser.
  format.cpresent = false;
  format.config = "40082420";
  std::string why;
  EXPECT_EQ(CreateRTPDepacketizer(format, &why), nullptr);
  EXPECT_FALSE(why.empty());
}

TEST(MPADepacketizerTest, FramesCutAtTheirHeadersAndFragmentsJoined) {
  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes, 2351 ticks at 90 kHz.
  const std::string header("\xff\xfb\x90\x00", 4);
  unsigned duration = 0;
  EXPECT_EQ(MPEGAudioFrameLength(0xFFFB9000u, &duration), 417u);
  EXPECT_EQ(duration, 2351u);
  EXPECT_EQ(MPEGAudioFrameLength(0xFFFB9200u, nullptr), 418u);  // padded
  EXPECT_EQ(MPEGAudioFrameLength(0xFFEB9000u, nullptr), 0u);    // reserved version
  EXPECT_EQ(MPEGAudioFrameLength(0xFFFB0000u, nullptr), 0u);    // free format
  const std::string frame1 = header + std::string(413, 'a');
  const std::string frame2 = header + std::string(413, 'b');
  MPADepacketizer d;
  Feeder f(d);
  // Two frames and the start of a third in one packet; the rest in the next one.
  const std::string three = frame1 + frame2 + frame1;
  f.Packet(B(std::string(4, '\0') + three.substr(0, 900)), 0);
  f.Packet(B(std::string("\0\0\x00\x42", 4) + three.substr(900)), 0);  // 66 bytes of the third are held
  const auto frames = f.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], std::make_pair(frame1, 0u));
  EXPECT_EQ(frames[1], std::make_pair(frame2, 2351u));
  EXPECT_EQ(frames[2], std::make_pair(frame1, 4702u));
  EXPECT_EQ(d.lostUnits(), 0u);
}

TEST(MPADepacketizerTest, PiecesMustContinueTheHeldFrame) {
  const std::string frame = std::string("\xff\xfb\x90\x00", 4) + std::string(413, 'c');
  MPADepacketizer d;
  Feeder f(d);
  f.Packet(B(std::string(4, '\0') + frame.substr(0, 200)), 100);
  f.Packet(B(std::string("\0\0\0\xc8", 4) + frame.substr(200)), 100);  // offset 200
  auto frames = f.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, frame);
  f.Packet(B(std::string(4, '\0') + frame.substr(0, 200)), 200);
  f.Packet(B(std::string("\0\0\0\x64", 4) + frame.substr(100)), 200);  // offset 100: not what is held
  EXPECT_TRUE(f.Frames().empty());
  EXPECT_EQ(d.lostUnits(), 2u);
  f.Packet(B(std::string("\0\0", 2)), 300);  // no room for the header
  EXPECT_EQ(d.lostUnits(), 3u);
}

TEST(SimpleDepacketizerTest, PayloadFormatsWithAndWithoutADepacketiser) {
  for (const char* name : {"PCMU", "PCMA", "L16", "L8", "G722", "G726-32", "H264", "MPEG4-GENERIC", "MP4V-ES", "MPA"}) {
    SRTPPayloadFormat f;
    f.codecName = name;
    EXPECT_NE(CreateRTPDepacketizer(f, nullptr), nullptr) << name;
  }
  for (const char* name : {"AC3", "AMR", "JPEG", "MPA-ROBUST", "H263-1998", ""}) {
    SRTPPayloadFormat f;
    f.codecName = name;
    std::string why;
    EXPECT_EQ(CreateRTPDepacketizer(f, &why), nullptr) << name;
    EXPECT_EQ(why, "RTP payload format unknown or not supported");
  }
  SRTPPayloadFormat pcmu;
  pcmu.codecName = "PCMU";
  auto d = CreateRTPDepacketizer(pcmu, nullptr);
  Feeder f(*d);
  f.Packet(B("\x01\x02\x03"), 160);
  EXPECT_EQ(f.Frames(), (std::vector<std::pair<std::string, uint32_t>>{{"\x01\x02\x03", 160u}}));
}

TEST(MP4VESDepacketizerTest, PayloadsJoinUpToTheMarker) {
  MP4VESDepacketizer d;
  Feeder f(d);
  f.Packet(B("AB"), 10, false);
  f.Packet(B("CD"), 10, true);
  f.Packet(B("EF"), 20, false);  // its marker is lost: the next timestamp ends it
  f.Packet(B("GH"), 30, true);
  EXPECT_EQ(f.Frames(),
            (std::vector<std::pair<std::string, uint32_t>>{{"ABCD", 10u}, {"EF", 20u}, {"GH", 30u}}));
}

TEST(RTPFrameQueueTest, TheOldestFramesGoWhenTheQueueIsFull) {
  RTPFrameQueue q;
  const uint8_t byte = 7;
  for (size_t i = 0; i < RTPFrameQueue::kMaxFrames + 5; ++i) q.Emit(&byte, 1, uint32_t(i));
  EXPECT_EQ(q.Count(), RTPFrameQueue::kMaxFrames);
  EXPECT_EQ(q.Dropped(), 5u);
  EXPECT_EQ(q.Front().timestamp, 5u);
  q.Clear();
  EXPECT_TRUE(q.Empty());
}

}  // namespace
