// The RTSP protocol module against the GStreamer RTSP server and the scripted server: the
// X bytes its muxer writes, read back by the X splitter, hold the served files' packets
// with the media types the SDP gives (or the first frames, without sprop); the data
// steps, the end of a session and the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspModuleKit.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// Annex B NAL units grouped by time into access units with 4-byte lengths (as MP4 keeps
// them), parameter sets left out (the server sends them in band only without sprop).
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<RecordedSample>& samples) {
  std::vector<std::vector<uint8_t>> out;
  int64_t time = INT64_MIN;
  for (const RecordedSample& s : samples) {
    if (s.bytes.size() < 5 || s.bytes[0] || s.bytes[1] || s.bytes[2] || s.bytes[3] != 1) {
      out.push_back({0xBA, 0xD0});  // not a start code: never equal to a packet
      continue;
    }
    const int type = s.bytes[4] & 0x1F;
    if (type == 7 || type == 8) continue;
    if (out.empty() || s.time != time) out.emplace_back();
    time = s.time;
    const uint32_t n = uint32_t(s.bytes.size() - 4);
    const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.back().insert(out.back().end(), length, length + 4);
    out.back().insert(out.back().end(), s.bytes.begin() + 4, s.bytes.end());
  }
  return out;
}

std::vector<std::vector<uint8_t>> Payloads(const std::vector<RecordedSample>& samples) {
  std::vector<std::vector<uint8_t>> out;
  for (const RecordedSample& s : samples) out.push_back(s.bytes);
  return out;
}

struct TypeFacts {
  SGUID major, sub, format;
  int rate = 0, channels = 0, width = 0, height = 0;
  std::vector<uint8_t> extra;  // the bytes behind a wave format
};

TypeFacts FactsOf(IVelmoraMediaType* type) {
  TypeFacts f;
  VVelmoraDShowType d = type ? type->CreateDShowType() : VVelmoraDShowType();
  const SAMMediaType* t = d ? d->GetDShowType() : nullptr;
  if (!t) return f;
  f.major = t->majortype;
  f.sub = t->subtype;
  f.format = t->formattype;
  if (t->formattype == SGUID_FORMAT_WaveFormatEx && t->cbFormat >= sizeof(SWaveFormatEx)) {
    SWaveFormatEx w;
    std::memcpy(&w, t->pbFormat, sizeof w);
    f.rate = int(w.nSamplesPerSec);
    f.channels = w.nChannels;
    f.extra.assign(t->pbFormat + sizeof w, t->pbFormat + t->cbFormat);
  }
  VVelmoraMediaOps ops(VelmoraCreate);
  SSize size, aspect;
  int rotation = 0;
  if (ops && f.major == SGUID_MEDIATYPE_Video && ops->ExtractVideoSizes(type, &size, &aspect, &rotation) >= 0) {
    f.width = size.width;
    f.height = size.height;
  }
  return f;
}

class RtspModuleTest : public XReadBack {
 protected:
  void ReleaseAll() override {
    module.Release();
    dest.Release();
    XReadBack::ReleaseAll();
  }
  void Make() {
    module.Release();
    dest.Release();
    module = VelmoraNew<CRTSPStreaming>();
    dest = VelmoraNew<XBytesDest>();
  }
  // Steps until every medium ended (the server's BYE), or no data came for 10 s after
  // some did, or a minute passed (bounds for a hang: a busy machine's server may pause
  // for a second).
  ModuleRun Play(const std::string& url, int ms = 60000) {
    auto last = std::chrono::steady_clock::now();
    size_t size = 0;
    return RunModule(module.get(), dest.get(), url, ms, [&] {
      const size_t now = dest->Bytes().size();
      const auto t = std::chrono::steady_clock::now();
      if (now != size) {
        size = now;
        last = t;
      }
      return t - last > std::chrono::seconds(10);
    });
  }
  Var<CRTSPStreaming> module;
  Var<XBytesDest> dest;
};

// Every served kind: frames equal ffprobe's packets (order, sizes, CRC) and types equal
// what the SDP gives: H.264 from sprop (or its first frames without), AAC with the
// file's AudioSpecificConfig, MPA at payload type 14 from its first frame, PCMU 8 kHz.
TEST_F(RtspModuleTest, ServedFilesArriveWithTheirTypes) {
  std::vector<RtspMount> mounts = ServedFixtures();
  mounts.push_back({"/nosprop", "h264-nosprop", "mp4_avc_aac.mp4"});
  RtspServerPeer server(mounts);
  ASSERT_TRUE(server.Ok()) << server.Why();
  const std::string mp4 = CodecFixturePath("mp4_avc_aac.mp4");
  const std::vector<ProbePacket> video = ProbePackets(mp4, "v:0"), audio = ProbePackets(mp4, "a:0");
  AvAudioTrack aac;
  ASSERT_TRUE(AvReadAudioTrack(mp4, &aac));
  AvFileInfo info;
  ASSERT_TRUE(AvReadFile(mp4, &info));
  int width = 0, height = 0;
  for (const AvStreamInfo& s : info.streams)
    if (s.type == "video") width = s.width, height = s.height;

  for (const std::string path : {"/av", "/latm", "/mpa", "/pcmu", "/nosprop"}) {
    SCOPED_TRACE(path);
    Make();
    const ModuleRun run = Play(server.Url(path));
    ASSERT_EQ(run.connect, 0);
    ASSERT_EQ(run.header, kStreamingHeaderDone);
    EXPECT_GT(run.results.count(kStreamingData), 0u);
    EXPECT_EQ(module->GetComments().Text(), std::u16string(u"TCP"));
    if (module->HasSession()) {
      EXPECT_EQ(module->Process(ESimpleStreamingCommand(2)), kStreamingBroken);
    }
    const std::vector<VVelmoraMediaType> types = module->StreamTypes();
    XStreamsRead read = ReadBack(dest->Bytes());
    ASSERT_EQ(read.samples.size(), types.size());
    // The X file carries the module's types.
    for (size_t i = 0; i < types.size(); ++i) {
      const TypeFacts a = FactsOf(types[i]), b = FactsOf(read.types[i]);
      EXPECT_EQ(a.sub, b.sub);
      EXPECT_EQ(a.rate, b.rate);
    }
    auto expectH264 = [&](size_t i, const char* what) {
      const TypeFacts t = FactsOf(types[i]);
      EXPECT_EQ(t.sub, VelmoraFourCCGUID("H264"));
      EXPECT_EQ(t.format, SGUID_FORMAT_MPEG2Video);
      EXPECT_EQ(t.width, width);
      EXPECT_EQ(t.height, height);
      ExpectFramesEqualPackets(AccessUnits(read.samples[i]), video, what);
      EXPECT_TRUE(read.samples[i][0].flags & kSampleDiscontinuity);
    };
    auto expectAac = [&](size_t i, const char* what) {
      const TypeFacts t = FactsOf(types[i]);
      EXPECT_EQ(t.sub, VelmoraFourCCGUID("MP4A"));
      EXPECT_EQ(t.rate, aac.sampleRate);
      EXPECT_EQ(t.channels, aac.channels);
      EXPECT_EQ(t.extra, aac.extradata);
      ExpectFramesEqualPackets(Payloads(read.samples[i]), audio, what, 1, 1);
    };
    if (path == "/av") {
      ASSERT_EQ(types.size(), 2u);
      expectH264(0, "H.264");
      expectAac(1, "AAC generic");
    } else if (path == "/latm") {
      ASSERT_EQ(types.size(), 1u);
      expectAac(0, "AAC LATM");
    } else if (path == "/mpa") {
      ASSERT_EQ(types.size(), 1u);
      const TypeFacts t = FactsOf(types[0]);
      EXPECT_EQ(t.sub, VelmoraFourCCGUID(0x55u));
      EXPECT_EQ(t.rate, 44100);
      EXPECT_EQ(t.channels, 1);
      // The first frame went to the analyser; the rest arrive (the first packet may carry
      // several).
      ExpectFramesEqualPackets(Payloads(read.samples[0]), ProbePackets(CodecFixturePath("sine_mp3.mp3"), "a:0"),
                               "MPA", 4);
    } else if (path == "/pcmu") {
      ASSERT_EQ(types.size(), 1u);
      const TypeFacts t = FactsOf(types[0]);
      EXPECT_EQ(t.sub, VelmoraFourCCGUID("ulaw"));
      EXPECT_EQ(t.rate, 8000);
      EXPECT_EQ(t.channels, 1);
    } else {
      ASSERT_EQ(types.size(), 1u);
      const TypeFacts t = FactsOf(types[0]);
      EXPECT_EQ(t.sub, VelmoraFourCCGUID("H264"));
      EXPECT_EQ(t.width, width);
      EXPECT_EQ(t.height, height);
      // The first units went to the analyser: the key frame they began is incomplete.
      EXPECT_FALSE(read.samples[0].empty());
    }
  }
}

// The scripted server: PCMU frames with their times; a packet left out marks the next
// frame; the RTCP BYE ends the stream (6).
TEST_F(RtspModuleTest, GapMarksTheNextFrameAndByeEndsTheStream) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "packet 17 left out" : "all packets");
    std::vector<std::string> args = {"--packets", "40", "--bye"};
    if (drop) args.insert(args.end(), {"--drop", "17"});
    PeerProcess peer("fake_rtsp.py", args);
    const std::string line = peer.ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    Make();
    const ModuleRun run = RunModule(module.get(), dest.get(), "rtsp://127.0.0.1:" + line.substr(5) + "/x", 10000);
    ASSERT_EQ(run.connect, 0);
    EXPECT_EQ(run.last, kStreamingEnd);
    EXPECT_FALSE(module->HasSession());
    EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingEnd);
    XStreamsRead read = ReadBack(dest->Bytes());
    ASSERT_EQ(read.samples.size(), 1u);
    const std::vector<RecordedSample>& s = read.samples[0];
    ASSERT_EQ(s.size(), drop ? 39u : 40u);
    for (size_t i = 0; i < s.size(); ++i) {
      const size_t index = drop && i >= 17 ? i + 1 : i;
      EXPECT_EQ(s[i].bytes[0], uint8_t(index)) << i;
      EXPECT_EQ(s[i].time - s[0].time, int64_t(index) * 200000) << i;
      const bool marked = i == 0 || (drop && i == 17);
      EXPECT_EQ(bool(s[i].flags & kSampleDiscontinuity), marked) << i;
    }
  }
}

// The answers that need no stream, and the failures of a connection.
TEST_F(RtspModuleTest, EdgeCases) {
  Make();
  EXPECT_EQ(module->SetDestStream(dest.get()), -11);  // no muxer before a URL
  EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingEnd);
  EXPECT_EQ(module->GetAccelDuration(), 10000);
  const struct {
    const char* url;
    int result;
  } urls[] = {
      {"rtsp://127.0.0.1:554/live", 0},
      {"rtspt://127.0.0.1:554/live", -8},
      {"http://127.0.0.1/live", -1},
      {"rtsp://127.0.0.1/a\rb", -13},  // the URL object refuses control characters
  };
  for (const auto& u : urls) {
    Var<CRTSPStreaming> m(VelmoraNew<CRTSPStreaming>());
    EXPECT_EQ(m->SetSource(nullptr, UText(u.url)), u.result) << u.url;
  }

  // DESCRIBE refused: -1. A server that sends no frame while a type is missing: -1.
  const std::string describe404 =
      R"([{"method": "DESCRIBE", "raw": "RTSP/1.0 404 Not Found\r\nCSeq: {cseq}\r\n\r\n"}])";
  const std::string mpaSdp =
      "v=0\\r\\no=- 1 1 IN IP4 127.0.0.1\\r\\ns=x\\r\\nt=0 0\\r\\nm=audio 0 RTP/AVP 14\\r\\na=control:track1\\r\\n";
  const std::string describeMpa = R"([{"method": "DESCRIBE", "raw": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://127.0.0.1:{port}/x/\r\nContent-Type: application/sdp\r\nContent-Length: )" +
                                  std::to_string(mpaSdp.size() - 10 * 1) + R"(\r\n\r\n)" + mpaSdp + R"("}])";
  ScratchDir dir;
  for (const auto& [script, packets] : {std::pair{describe404, "40"}, std::pair{describeMpa, "0"}}) {
    {
      std::ofstream out(dir.file("script.json"));
      out << script;
    }
    PeerProcess peer("fake_rtsp.py", {"--packets", packets, "--script", dir.file("script.json")});
    const std::string line = peer.ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    Make();
    const auto start = std::chrono::steady_clock::now();
    const ModuleRun run = RunModule(module.get(), dest.get(), "rtsp://127.0.0.1:" + line.substr(5) + "/x", 100);
    EXPECT_EQ(run.connect, -1) << script;
    if (std::string(packets) == "0") {  // 50 passes of 20 ms
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    }
  }
  EXPECT_EQ(module->Process(ESimpleStreamingCommand(2)), kStreamingEnd);  // no session
}

// The engine clock moved on by the test: the wall clock plus an offset.
std::atomic<int64_t> g_clockOffset{0};
int64_t OffsetClock() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count() *
             10 +
         g_clockOffset.load();
}

// After the header step the first data step resets the mark and the clock starts; more
// than 10 s of it without data gives -2. A closed connection gives -3.
TEST_F(RtspModuleTest, NoDataForTenSecondsAndAClosedConnection) {
  CVelmoraTimer::SetDefaultClock(&OffsetClock);
  g_clockOffset = 0;
  {
    PeerProcess peer("fake_rtsp.py", {"--packets", "0"});
    const std::string line = peer.ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    Make();
    ASSERT_EQ(module->SetSource(nullptr, UText("rtsp://127.0.0.1:" + line.substr(5) + "/x")), 0);
    ASSERT_EQ(module->SetDestStream(dest.get()), 0);
    ASSERT_EQ(module->Connect(), 0);
    g_clockOffset += 500000000;  // 50 s before the data phase count for nothing
    ASSERT_EQ(module->Process(eStreamingHeaderStep), kStreamingHeaderDone);
    EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingIdle);
    g_clockOffset += 95000000;  // 9.5 s
    EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingIdle);
    g_clockOffset += 10000000;  // 10.5 s
    EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingBrokenEnd);
  }
  // Data came, then the server went away: its connection closed.
  {
    PeerProcess peer("fake_rtsp.py", {"--packets", "5"});
    const std::string line = peer.ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    Make();
    const ModuleRun run = RunModule(module.get(), dest.get(), "rtsp://127.0.0.1:" + line.substr(5) + "/x", 5000,
                                    [&] { return dest->Bytes().size() > 1000; });
    ASSERT_EQ(run.connect, 0);
    ASSERT_GT(run.results.count(kStreamingData), 0u);
  }
  int r = 0;
  WaitFor([&] { return (r = module->Process(eStreamingDataStep)) == kStreamingBroken3; }, kHangBoundMs, 5);
  EXPECT_EQ(r, kStreamingBroken3);
  module.Release();
  CVelmoraTimer::SetDefaultClock(nullptr);
}

// Basic credentials go out only when the module settings allow them; Digest always.
TEST_F(RtspModuleTest, BasicCredentialsOnlyWhenTheSettingsAllowThem) {
  VVelmoraModuleSettingsManager settings(VelmoraCreate);
  ASSERT_TRUE(settings);
  const struct {
    const char* auth;
    bool allow;
    int connect;
  } rows[] = {{"basic", false, -1}, {"basic", true, 0}, {"digest", false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.auth) + (row.allow ? " allowed" : ""));
    bool created = false;
    VVelmoraXMLTag record = settings->GetXMLSettings(UStr(u"RTSPStreaming"), true, &created);
    ASSERT_TRUE(record);
    record->SetParameter(u"allowbasicauth", UStr(row.allow ? u"1" : u"0"));
    RtspServerPeer server({{"/one", "pcmu", "sine_pcmu_8k.wav"}}, {"--user", "viewer:pa55", "--auth", row.auth});
    ASSERT_TRUE(server.Ok()) << server.Why();
    Make();
    const std::string url = "rtsp://viewer:pa55@127.0.0.1:" + std::to_string(server.Port()) + "/one";
    ASSERT_EQ(module->SetSource(nullptr, UText(url)), 0);
    ASSERT_EQ(module->SetDestStream(dest.get()), 0);
    EXPECT_EQ(module->Connect(), row.connect);
  }
  settings->DeleteXMLSettings(UStr(u"RTSPStreaming"));
}

// A destination without room: the data step answers 4 and runs no scheduler step, so no
// frame is taken from the connection; with room again the waiting frames go out first
// (2) and every frame arrives once, in order.
TEST_F(RtspModuleTest, AFullDestinationHoldsTheStreamBack) {
  PeerProcess peer("fake_rtsp.py", {"--packets", "60"});
  const std::string line = peer.ReadLine();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  Make();
  ASSERT_EQ(module->SetSource(nullptr, UText("rtsp://127.0.0.1:" + line.substr(5) + "/x")), 0);
  ASSERT_EQ(module->SetDestStream(dest.get()), 0);
  ASSERT_EQ(module->Connect(), 0);
  ASSERT_EQ(module->Process(eStreamingHeaderStep), kStreamingHeaderDone);
  {
    std::lock_guard<std::mutex> g(dest->m_lock);
    dest->limited = true;
    dest->room = 0;
  }
  std::map<int, int> results;
  WaitFor(
      [&] {
        ++results[module->Process(eStreamingDataStep)];
        return results[kStreamingFull] >= 20;
      },
      kHangBoundMs, 1);
  EXPECT_GE(results[kStreamingFull], 20);
  {
    std::lock_guard<std::mutex> g(dest->m_lock);
    dest->room = 1 << 30;
  }
  EXPECT_EQ(module->Process(eStreamingDataStep), kStreamingData);  // the waiting frames
  WaitFor(
      [&] {
        XStreamsRead read = ReadBack(dest->Bytes());
        if (!read.samples.empty() && read.samples[0].size() >= 60) return true;
        for (int i = 0; i < 50; ++i) module->Process(eStreamingDataStep);
        return false;
      },
      kHangBoundMs, 5);
  XStreamsRead read = ReadBack(dest->Bytes());
  ASSERT_EQ(read.samples.size(), 1u);
  ASSERT_EQ(read.samples[0].size(), 60u);
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(read.samples[0][i].bytes[0], uint8_t(i)) << i;
    EXPECT_EQ(bool(read.samples[0][i].flags & kSampleDiscontinuity), i == 0) << i;
  }
}

}  // namespace
}  // namespace velmora::test
