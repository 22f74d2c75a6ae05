// The splitter manager over real readers: a local file, a member of a zip archive, and
// HTTP resources on nginx (whole downloads and the seekable source with byte ranges)
// reach a scripted demultiplexer byte for byte; a seek over HTTP becomes a range request;
// strict opening against a Python server that answers 404.
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Sources/MediaTransSourceURLManager.h"
#include "tests/Engine/Media/Sources/SplitterManagerFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

class SplitterManagerPeersTest : public SplitterManagerTest {};

// The same bytes, wherever they are read from.
TEST_F(SplitterManagerPeersTest, OneDemultiplexerSeesTheSameBytesFromEverySource) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string data = Pattern(300000);
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("b.mp4"), data));
  const std::string zipped = RunCommand("cd '" + dir.path() +
                                        "' && /usr/bin/python3 -c \"import zipfile; "
                                        "z = zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED); "
                                        "z.write('b.mp4'); z.close()\" 2>&1");
  ASSERT_EQ(zipped, "");
  nginx.Put("b.mp4", data);
  const std::string host = "127.0.0.1:" + std::to_string(nginx.port());
  const struct {
    const char* name;
    std::string url;
    int cached;  // the source list: reader, then a cache for seekable readers
  } cases[] = {
      {"local file", dir.file("b.mp4"), 2},
      {"zip member", dir.file("a.zip") + "::b.mp4", 2},
      {"HTTP download", "http://" + host + "/b.mp4", 2},
      {"seekable HTTP source", "httpt://" + host + "/b.mp4", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    manager = VelmoraNew<CMediaSplitterManager>();
    SetSplitters({0}, int(data.size()));
    ASSERT_EQ(manager->Open(UText(k.url)), 0);
    EXPECT_EQ(manager->GetOptimizators()->Count(), k.cached);
    ASSERT_EQ(modules[0]->record.probed.size(), 1u);
    EXPECT_TRUE(modules[0]->record.probed[0] == data) << "the bytes read differ";
    EXPECT_EQ(modules[0]->Read(123457, 1000), data.substr(123457, 1000));
  }
}

// A seek over the seekable HTTP source becomes a request for a byte range.
TEST_F(SplitterManagerPeersTest, SeekOverHttpAsksForARange) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string data = Pattern(300000);
  nginx.Put("b.mp4", data);
  SetSplitters({0}, 1000);
  ASSERT_EQ(manager->Open(UText("httpt://127.0.0.1:" + std::to_string(nginx.port()) + "/b.mp4")), 0);
  EXPECT_EQ(modules[0]->record.probed[0], data.substr(0, 1000));
  auto ranges = [&] {
    int n = 0;
    for (const std::string& line : nginx.AccessLog()) n += line.find(" 206 /b.mp4") != std::string::npos;
    return n;
  };
  const int before = ranges();
  EXPECT_EQ(before, 0);  // the first block came with the plain GET
  EXPECT_EQ(modules[0]->Read(280000, 1000), data.substr(280000, 1000));  // a block not read yet
  EXPECT_TRUE(WaitFor([&] { return ranges() > before; }, 2000)) << "no range request in the access log";
}

// A resource that does not open reaches no module, strict or not: a missing file is -1,
// an HTTP error answer its code (the error page is never offered as media).
TEST_F(SplitterManagerSettingsTest, StrictOpenAgainstAMissingFileAndA404) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  ScratchDir dir;
  const struct {
    const char* name;
    std::string url;
    int result;  // strict or not
  } cases[] = {
      {"missing local file", dir.file("none.mp4"), kSourceFailed},
      {"404 download", peer.Url("/status?code=404"), kSourceHttpNotFound},
      {"404 seekable source", peer.Url("/status?code=404", "httpt"), kSourceHttpNotFound},
  };
  for (const auto& k : cases) {
    for (uint8_t strict : {uint8_t(0), uint8_t(1)}) {
      SCOPED_TRACE(std::string(k.name) + (strict ? ", strict" : ""));
      settings->tuning.strictOpen = strict;
      manager = VelmoraNew<CMediaSplitterManager>();
      SetSplitters({0});
      EXPECT_EQ(manager->Open(UText(k.url)), k.result);
      EXPECT_TRUE(modules[0]->record.Calls().empty());
      EXPECT_FALSE(manager->GetCurrentSourceStream());
    }
  }
}

// The road of a local file with the application's own source rows: the source stage
// passes over the source modules this program does not build, the splitter manager opens
// the file and the push-splitter manager runs a scripted splitter on it; the samples reach
// the next stage and the end reaches the owner as playback-finished.
TEST_F(SplitterManagerPeersTest, ALocalFileThroughTheSourceStage) {
  registry->ResetRow(GID_IVelmoraSplitter);
  ScratchDir dir;
  const std::string data = Pattern(5000);
  ASSERT_TRUE(WriteFileBytes(dir.file("clip.bin"), data));
  PluginSettings p;
  p.name = "scripted";
  p.probeBytes = 16;
  Var<FakePushSplitter> splitter(VelmoraNew<FakePushSplitter>(p));
  splitter->AddStream(VideoType());
  PluginStep sample;
  sample.stream = 0;
  sample.bytes = "frame";
  splitter->script = {sample, sample};
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(splitter)});

  Var<CMediaTransSourceURLManager> stage(VelmoraNew<CMediaTransSourceURLManager>());
  stage->SetMediaGrabber(grabber);
  stage->SetCallback(owner);
  VSmartTArray<VUString> urls;
  urls->Add(UText(dir.file("clip.bin")).Object());
  ASSERT_EQ(stage->OpenURLs(urls, nullptr), 0);
  EXPECT_EQ(splitter->record.probed[0], data.substr(0, 16));
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitFor([&] {
    for (auto& e : owner->Events())
      if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) return true;
    return false;
  }));
  ASSERT_EQ(grabber->Connections().size(), 1u);
  Var<FakeDest> dest = grabber->Connections()[0].dest;
  EXPECT_EQ(dest->Order(), "NSSSE");
  stage->SetPlayState(ePlayStateStopped);
}

}  // namespace
}  // namespace velmora::test
