// What the live side shows: the streaming callback object (padding size, stream choice
// from header bytes), the streaming manager's status page and self-check, and the source
// stage's statistics text for a live X source with its buffer and for a file source.
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "Engine/Media/Sources/SourceText.h"
#include "tests/Engine/Media/Sources/SplitterManagerFixture.h"
#include "tests/Engine/Media/Sources/StreamingFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// A push splitter that takes any source and offers streams with ids, bit rates and kinds.
class ChoiceStream
    : public CImplements3<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          IVelmoraStreamIDInfo, CVIDTemplate<GID_IVelmoraStreamIDInfo>, IVelmoraStreamBitrateInfo,
                          CVIDTemplate<GID_IVelmoraStreamBitrateInfo>, CVelmoraObject> {
 public:
  ChoiceStream(int id, int bitrate, bool video) : m_id(id), m_bitrate(bitrate), m_video(video) {}
  VVelmoraMediaType GetDestMediaType() override { return m_video ? VideoType() : AudioType(); }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  VVelmoraInt GetStreamID() override {
    VVelmoraInt id(VelmoraCreate);
    id->SetValue(m_id);
    return id;
  }
  int GetStreamBitrate() override { return m_bitrate; }

 private:
  int m_id, m_bitrate;
  bool m_video;
};

class ChoiceSplitter
    : public CImplements1<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>, CVelmoraObject> {
 public:
  std::vector<Var<ChoiceStream>> streams;
  int SetSourceStream(IVelmoraSourceStream*) override { return 0; }
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override {
    VSmartTArray<VVelmoraSimpleSplitterStream> out;
    for (auto& s : streams) out->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(s.get())));
    return out;
  }
  int ProcessSample(VVelmoraSimpleSplitterStream*) override { return kSourceEndOfData; }
};

std::string XPath(const std::string& file, const std::string& expr) {
  std::string out = RunCommand("xmllint --noout " + file + " 2>&1 && xmllint --xpath '" + expr + "' " + file + " 2>&1");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Bytes(IVelmoraDataBuffer* b) {
  return b ? std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize())) : std::string();
}

class StreamingStatisticsTest : public StreamingTest {};

TEST_F(StreamingStatisticsTest, CallbackObjectChoosesStreams) {
  Var<CSimpleStreamingHelper> helper(VelmoraNew<CSimpleStreamingHelper>());
  EXPECT_EQ(helper->GetPaddingPacketSize(), -1);
  Var<ChoiceSplitter> bare(VelmoraNew<ChoiceSplitter>());
  helper->InitFields(bare);
  EXPECT_EQ(helper->GetPaddingPacketSize(), 0);
  const struct {
    const char* what;
    std::vector<std::tuple<int, int, bool>> streams;  // id, bit rate, video
    std::vector<int> choices;
  } cases[] = {
      {"the cheaper video and the audio", {{1, 500000, true}, {2, 300000, true}, {3, 64000, false}}, {2, 0, 0}},
      {"equal rates: the first", {{1, 300000, true}, {2, 300000, true}, {3, 64000, false}, {4, 64000, false}},
       {0, 2, 0, 2}},
      {"unknown rates count as -1", {{7, -1, false}, {8, 32000, false}}, {0, 2}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Var<ChoiceSplitter> splitter(VelmoraNew<ChoiceSplitter>());
    for (const auto& [id, rate, video] : k.streams) splitter->streams.push_back(VelmoraNew<ChoiceStream>(id, rate, video));
    registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(splitter)});
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> header(VelmoraCreate);
    header->InitFromBuffer("head", 4);
    VSmartTArray<VVelmoraInt> ids, choices;
    ASSERT_EQ(helper->SelectStreams(header, ids, choices), 0);
    ASSERT_EQ(choices->Count(), int(k.choices.size()));
    for (int i = 0; i < choices->Count(); ++i) EXPECT_EQ(choices->TGetIndexed(i)->GetValue(), k.choices[size_t(i)]);
  }
  // No splitter takes the header: -1 and nothing chosen.
  registry->SetRow(GID_IVelmoraSimpleSplitter, {});
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> header(VelmoraCreate);
  VSmartTArray<VVelmoraInt> ids, choices;
  EXPECT_EQ(helper->SelectStreams(header, ids, choices), kSourceFailed);
  EXPECT_EQ(ids->Count(), 0);
}

TEST_F(StreamingStatisticsTest, StatusPageAndSelfCheck) {
  ScriptHeader({64000, 32000}, kXFlagFast);
  Var<FakeAdminRequest> early(VelmoraNew<FakeAdminRequest>("/streamingmanager"));
  auto empty = manager->OnHttpAdmin(early);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Bytes(empty), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<streamingmanager/>\r\n");
  VUString why;
  EXPECT_EQ(manager->OnSelfAnalize(why), 0) << "no buffer, no splitter";

  ASSERT_EQ(manager->Open(UText("xttp://a/live")), 0);
  Var<FakeAdminRequest> request(VelmoraNew<FakeAdminRequest>("/streamingmanager"));
  auto page = manager->OnHttpAdmin(request);
  ASSERT_TRUE(page);
  EXPECT_EQ(request->ContentType(), "text/xml");
  ScratchDir dir;
  const std::string file = dir.file("page.xml");
  ASSERT_TRUE(WriteFileBytes(file, Bytes(page)));
  EXPECT_EQ(XPath(file, "string(/streamingmanager/streaming/@name)"), "FakeStreaming");
  EXPECT_EQ(XPath(file, "string(/streamingmanager/buffer/@name)"), "StreamingBuffer");
  EXPECT_EQ(XPath(file, "string(/streamingmanager/buffer/@total)"), "256.0 KB");
  EXPECT_EQ(XPath(file, "string(/streamingmanager/splitter/@name)"), "VelmoraXSplitter");
  EXPECT_NE(XPath(file, "string(/streamingmanager/splitter/@comments)").find("fast"), std::string::npos);
  EXPECT_EQ(XPath(file, "count(/streamingmanager/*)"), "3");
  for (const char* other : {"/streamingmanager/", "/streamingmanager?x=1", "/StreamingManager", "/splittermanager"}) {
    Var<FakeAdminRequest> r(VelmoraNew<FakeAdminRequest>(other));
    EXPECT_FALSE(manager->OnHttpAdmin(r)) << other;
  }
  VSmartTArray<VUString> paths(manager->OnHttpAdminRequestDocuments());
  ASSERT_EQ(paths->Count(), 1);
  EXPECT_EQ(Utf8(paths->TGetIndexed(0)), "/streamingmanager");
  // Nothing arrived during the statistics interval: a starved input, both figures 0.
  EXPECT_EQ(manager->OnSelfAnalize(why), kSourceFailed);
  EXPECT_EQ(Utf8(why), "StreamingManager buffer input is too small: 0.0fps, 0");
}

// The source stage's text for a live X source: module, URL, streaming module, buffer,
// splitter with its bit rate, quality, seeking lines and streams, exactly.
TEST_F(StreamingStatisticsTest, SourceTextOfALiveSource) {
  CXFormatWriter w;
  w.Header(kXFlagFast);
  for (uint32_t n = 1; n <= 2; ++n) {
    SXStreamType t;
    t.stream = n;
    t.bitrate = n == 1 ? 96000 : 32000;
    t.majorType = n == 1 ? SGUID_MEDIATYPE_Video : SGUID_MEDIATYPE_Audio;
    w.StreamType(t);
  }
  w.SegmentStart();
  // The INFO example: 8 video packets between counters that grew by 10.
  w.Info({1000, 10, 5});
  for (int i = 0; i < 8; ++i) w.PacketEx(1, 0, (i + 1) * kMediaTimeUnitsPerSecond, "vvvv", 4);
  w.Info({7000, 20, 9});
  spec->header = {{kStreamingData, std::string(reinterpret_cast<const char*>(w.Data()), w.Size())},
                  {kStreamingHeaderDone, ""}};
  ASSERT_EQ(manager->Open(UText("xttp://user:pw@a/live?token=t")), 0);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);  // the splitter reads it all
  auto quality = Var<IVelmoraMediaStreamingQuality, CVIDTemplate<GID_IVelmoraMediaStreamingQuality>>::Query(
      manager->GetCurrentSplitter().Object());
  ASSERT_TRUE(quality);
  ASSERT_TRUE(WaitFor([&] { return quality->GetStreamingQuality(nullptr) == kStreamingQualityValid; }));
  VSmartTArray<VVelmoraMediaTransSourceURL> sources;
  sources->Add(VelmoraToObject(static_cast<IVelmoraSimpleStreamingManager*>(manager.get())));
  const std::string text = Utf8(VelmoraSourceStageText(sources));
  // The module has no comments and the buffer's rate text is empty (nothing was written
  // during the interval); the seeking lines are the module's (1234 of 60 s).
  const std::string want =
      "Sources:\r\n"
      "  0.SimpleStreamingManager\r\n"
      "    pURL: xttp://a/live\r\n"
      "      Streaming: FakeStreaming\r\n"
      "      Buffer: size: 312 KB, used: 0 KB, locked: 0 B, \r\n"
      "      Splitter: VelmoraXSplitter [ fast] bitrate: 125 kbps\r\n"
      "        Quality: 80\r\n"
      "    time (0.0%): 00:00:00 (0) / 00:01:00 (60000)\r\n"
      "      Streams:\r\n"
      "        0., 8 frames\r\n"
      "        1., 0 frames\r\n";
  EXPECT_EQ(text, want);
}

// A file source: the splitter manager, its push-splitter manager and the X splitter
// inside, the seeking lines of the X splitter, the streams; a missing module name is no
// line, a source without streams no streams header.
TEST_F(StreamingStatisticsTest, SourceTextOfAFileSource) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("s.x"), XHeaderBytes({64000}) + XPacketBytes(kMediaTimeUnitsPerSecond, 10)));
  Var<CMediaSplitterManager> files(VelmoraNew<CMediaSplitterManager>());
  ASSERT_EQ(files->Open(UText(dir.file("s.x"))), 0);
  VSmartTArray<VVelmoraMediaTransSourceURL> sources;
  sources->Add(VelmoraToObject(static_cast<IVelmoraMediaSplitterManager*>(files.get())));
  const std::string text = Utf8(VelmoraSourceStageText(sources));
  const std::string want = "Sources:\r\n"
                           "  0.MediaSplitterManager\r\n"
                           "    pURL: " + dir.file("s.x") + "\r\n"
                           "    MediaSimpleSplitterManager\r\n"
                           "      VelmoraXSplitter\r\n";
  EXPECT_EQ(text.substr(0, want.size()), want);
  EXPECT_NE(text.find("\r\n      Streams:\r\n        0."), std::string::npos) << text;
  files->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(Utf8(VelmoraSourceStageText(nullptr)), "Sources:\r\n");
}

}  // namespace
}  // namespace velmora::test
