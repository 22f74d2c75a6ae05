// The splitter manager over scripted readers and splitter modules: the "remote::"
// prefix, the document cache in front of seekable readers, the splitter trial (position
// put back after each refusal, -54, the last refusal), strict opening, HTTP failures
// carried by the reader, the forwarding of the source operations, and the status page
// read back with xmllint.
#include <functional>

#include "Engine/Folders/HttpFS.h"
#include "tests/Engine/Media/Sources/SplitterManagerFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

using VDocumentCache = Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>>;

// The edge cases of the manager, one row each, every row on a fresh manager.
TEST_F(SplitterManagerTest, EdgeCases) {
  const std::string data = Pattern(300000);
  struct Row {
    const char* name;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"\"remote::\" is dropped: the shorter URL opens and is reported",
       [&] {
         AddReader("fake:a", data, kSeekForwardOnly);
         SetSplitters({0});
         EXPECT_EQ(manager->Open(UText("remote::fake:a")), 0);
         EXPECT_EQ(Utf8(manager->GetURLInfo()), "fake:a");
         EXPECT_EQ(modules[0]->record.Calls()[1], "SetURLInfo(fake:a)");
       }},
      {"the prefix in another case, or \"remote:\" alone, is kept",
       [&] {
         SetSplitters({0});
         for (const char* url : {"Remote::fake:a", "REMOTE::fake:a", "remote:fake:a", "remote::"}) {
           SCOPED_TRACE(url);
           const std::string kept = std::string(url) == "remote::" ? "" : url;
           EXPECT_EQ(manager->Open(UText(url)), kSourceFailed);
           EXPECT_EQ(Utf8(manager->GetURLInfo()), kept);
         }
         EXPECT_TRUE(modules[0]->record.Calls().empty());
       }},
      {"no URL, or no reader for it: -1 and no module asked",
       [&] {
         SetSplitters({0});
         EXPECT_EQ(manager->Open(nullptr), kSourceFailed);
         EXPECT_EQ(manager->Open(UText("fake:none")), kSourceFailed);
         EXPECT_FALSE(manager->GetCurrentSourceStream());
         EXPECT_TRUE(modules[0]->record.Calls().empty());
       }},
      {"a reader that carries an HTTP failure: its code, and no module asked",
       [&] {
         SetSplitters({0});
         for (const int code : {kSourceNoConnection, kSourceHttpNotFound}) {
           files->readers["fake:http"] = VarBaseShort(
               static_cast<IVelmoraSourceStream*>(VelmoraNew<CHttpFSFailedReader>(code)));
           EXPECT_EQ(manager->Open(UText("fake:http")), code);
           EXPECT_FALSE(manager->GetCurrentSourceStream());
         }
         EXPECT_TRUE(modules[0]->record.Calls().empty());
       }},
      {"a seekable reader gets 64 blocks of 131,072 bytes; the reader stays first",
       [&] {
         Var<TypedReader> reader = AddReader("fake:a", data, kSeekRandomLocal);
         SetSplitters({0});
         ASSERT_EQ(manager->Open(UText("fake:a")), 0);
         EXPECT_EQ(manager->GetCurrentSourceStream().Object(), reader.Object());
         VSmartTArray<CMediaSplitterManager::VSource> list = manager->GetOptimizators();
         ASSERT_EQ(list->Count(), 2);
         EXPECT_EQ(list->GetIndexed(0).get(), reader.Object());
         VDocumentCache cache = VDocumentCache::Query(list->GetIndexed(1).get());
         ASSERT_TRUE(cache);
         int count = 0, size = 0, group = -1;
         bool ahead = false;
         cache->GetCacheParams(&count, &size, &ahead, &group);
         EXPECT_EQ(count, 64);
         EXPECT_EQ(size, 131072);
         EXPECT_TRUE(ahead);
         EXPECT_EQ(group, 0);
         EXPECT_EQ(modules[0]->Source().Object(), list->GetIndexed(1).get());
       }},
      {"a reader read forward only that knows its length (a server without ranges) is offered "
       "through a cache that seeks as a network source",
       [&] {
         Var<TypedReader> reader = AddReader("fake:a", data, kSeekForwardOnly);
         SetSplitters({0});
         ASSERT_EQ(manager->Open(UText("fake:a")), 0);
         VSmartTArray<CMediaSplitterManager::VSource> list = manager->GetOptimizators();
         ASSERT_EQ(list->Count(), 2);
         EXPECT_EQ(modules[0]->Source().Object(), list->GetIndexed(1).get());
         auto type = Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>>::Query(
             list->GetIndexed(1).get());
         ASSERT_TRUE(type);
         EXPECT_EQ(type->GetSeekingType(), kSeekRandomRemote);
       }},
      {"a refusal after reading: the next module sees the stream where the first did",
       [&] {
         AddReader("fake:a", data, kSeekRandomLocal);
         SetSplitters({-1, 0}, 5000);
         ASSERT_EQ(manager->Open(UText("fake:a")), 0);
         EXPECT_EQ(modules[0]->record.probed[0], data.substr(0, 5000));
         EXPECT_EQ(modules[1]->record.probed[0], data.substr(0, 5000));
       }},
      {"before Open the forwarded operations answer their defaults",
       [&] {
         EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
         EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), -1);
         EXPECT_EQ(manager->GetTimeDuration(), -1);
         EXPECT_EQ(manager->GetTimePosition(), -1);
         EXPECT_EQ(manager->SetTimePosition(10, 0), -1);
         EXPECT_EQ(manager->GetBinDuration(), -1);
         EXPECT_EQ(manager->GetBinPosition(), -1);
         EXPECT_EQ(manager->SetBinPosition(10), -1);
         EXPECT_EQ(manager->GetSampleDuration(), -1);
         EXPECT_EQ(manager->GetSamplePosition(), -1);
         EXPECT_EQ(manager->SetSamplePosition(10), -1);
         EXPECT_EQ(manager->OnAction(SPoint{}, SInterAction{}), 0);
         EXPECT_EQ(manager->SetTimeSeek(nullptr), 0);
         EXPECT_EQ(manager->SetMediaGrabber(grabber), 0);
         EXPECT_EQ(manager->SetCallback(owner), 0);
         EXPECT_FALSE(manager->GetStreams());
         EXPECT_FALSE(manager->GetAudioStreams());
         EXPECT_FALSE(manager->GetComments());
         EXPECT_FALSE(manager->GetCurrentSplitter());
         EXPECT_FALSE(manager->GetCurrentSourceStream());
       }},
      {"the status page path differs in letter case: none",
       [&] {
         Var<FakeAdminRequest> request(VelmoraNew<FakeAdminRequest>("/SplitterManager"));
         EXPECT_FALSE(manager->OnHttpAdmin(request));
         EXPECT_EQ(request->ContentType(), "<unset>");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    manager = VelmoraNew<CMediaSplitterManager>();
    files->readers.clear();
    r.check();
  }
}

// Which readers get a cache: seeking types 2 and 3, and documents without a seeking type
// (a local file); the reads the reader sees tell whether a cache stands in between.
TEST_F(SplitterManagerTest, CacheInFrontOfSeekableReadersAndOnesReadForwardOnly) {
  const std::string data = Pattern(300000);
  ScratchDir dir;
  WriteFileBytes(dir.file("local.bin"), data);
  const struct {
    const char* name;
    int seekType;  // -1: a local file
    bool cached;
  } cases[] = {
      {"read forward only, its length known (a server without ranges)", kSeekForwardOnly, true},
      {"seekable in place", kSeekRandomLocal, true},
      {"seekable over HTTP", kSeekRandomRemote, true},
      {"no seeking type, not a document", 0, false},
      {"a document without a seeking type (local file)", -1, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    manager = VelmoraNew<CMediaSplitterManager>();
    SetSplitters({0}, 100);
    Var<TypedReader> reader;
    std::string url = dir.file("local.bin");
    if (k.seekType >= 0) {
      url = "fake:a";
      reader = AddReader(url, data, k.seekType);
    }
    ASSERT_EQ(manager->Open(UText(url)), 0);
    EXPECT_EQ(manager->GetOptimizators()->Count(), k.cached ? 2 : 1);
    EXPECT_EQ(modules[0]->record.probed[0], data.substr(0, 100));
    if (reader) {
      // Through the cache the reader is read in whole blocks.
      EXPECT_EQ(reader->Reads(), k.cached ? std::vector<int>{131072} : std::vector<int>{100});
    }
  }
}

// The cache really keeps 64 blocks (not the cache's own default of 8).
TEST_F(SplitterManagerTest, CacheKeepsSixtyFourBlocks) {
  const std::string data = Pattern(70 * 131072);
  Var<TypedReader> reader = AddReader("fake:big", data, kSeekRandomLocal);
  SetSplitters({0});
  ASSERT_EQ(manager->Open(UText("fake:big")), 0);
  EXPECT_EQ(modules[0]->Read(0, int(data.size())), data);
  VDocumentCache cache = VDocumentCache::Query(manager->GetOptimizators()->GetIndexed(1).get());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->GetCacheSize(), (64 + 1) * 131072);  // 64 kept and the one just loaded
  EXPECT_EQ(reader->Reads().size(), 70u);
}

// The splitter modules are tried in registry order, each prepared (receiver, skip
// manager, URL) before it reads; a refusal puts the stream back, is not reset, and the
// next module goes on; -54 ends the search; without a taker the last refusal stands
// and the manager is closed.
TEST_F(SplitterManagerTest, SplitterTrial) {
  const std::string data = Pattern(200000);
  const struct {
    const char* name;
    std::vector<int> row;
    int result;
    int chosen;  // index in the row, -1 none
  } cases[] = {
      {"the first taker wins", {-3, 7, 0}, 7, 1},
      {"-54 ends the search", {-3, kSourceStopSearch, 0}, kSourceStopSearch, -1},
      {"every module refuses: the last refusal", {-5, -9}, -9, -1},
      {"no module registered", {}, kSourceFailed, -1},
      {"a row that cannot be made is passed over", {kHoleRow, 0}, 0, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    manager = VelmoraNew<CMediaSplitterManager>();
    manager->SetCallback(owner);
    manager->SetMediaGrabber(grabber);
    AddReader("fake:media", data, kSeekRandomRemote);
    SetSplitters(k.row, 1000, {GID_IVelmoraSkipToUser});
    EXPECT_EQ(manager->Open(UText("fake:media")), k.result);
    EXPECT_EQ(manager->GetCurrentSplitter().Object(), k.chosen >= 0 ? modules[size_t(k.chosen)].Object() : nullptr);
    EXPECT_EQ(bool(manager->GetCurrentSourceStream()), k.chosen >= 0);  // closed after a failure
    for (size_t i = 0; i < modules.size(); ++i) {
      if (!modules[i]) continue;
      SCOPED_TRACE(i);
      const bool asked = k.chosen >= 0 ? int(i) <= k.chosen : (k.row[i] != 0);
      std::vector<std::string> expected;
      if (asked) expected = {"SetCallback", "SetTimeSeek(null)", "SetURLInfo(fake:media)", "SetSourceStream"};
      if (int(i) == k.chosen) expected.push_back("SetMediaGrabber");
      EXPECT_EQ(modules[i]->record.Calls(), expected);
      for (auto& p : modules[i]->record.probed) EXPECT_EQ(p, data.substr(0, 1000));
    }
  }
}

// The real managers in their order: a pull manager (here a module that reads and
// refuses) and then the push-splitter manager, whose splitter sees the stream from the
// start; the status page names the push-splitter manager and its splitter.
TEST_F(SplitterManagerTest, PushManagerAfterARefusalAndTheStatusPage) {
  const std::string data = Pattern(200000);
  AddReader("fake:media", data, kSeekRandomLocal);
  SetSplitters({-1, kPush}, 3000);
  PluginSettings p;
  p.name = "scripted";
  p.probeBytes = 64;
  Var<FakePushSplitter> splitter(VelmoraNew<FakePushSplitter>(p));
  splitter->AddStream(VideoType());
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(splitter)});
  manager->SetMediaGrabber(grabber);

  Var<FakeAdminRequest> before(VelmoraNew<FakeAdminRequest>("/splittermanager"));
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> empty = manager->OnHttpAdmin(before);
  ASSERT_TRUE(empty);
  EXPECT_EQ(before->ContentType(), "text/xml");

  ASSERT_EQ(manager->Open(UText("fake:media")), 0);
  EXPECT_EQ(splitter->record.probed[0], data.substr(0, 64));
  VVelmoraSimpleSplitterManager push = VVelmoraSimpleSplitterManager::Query(manager->GetCurrentSplitter().Object());
  ASSERT_TRUE(push);
  // The next stage reached the push manager: a connect request connects its stream.
  EXPECT_EQ(manager->SetPlayState(ePlayStateRender), 0);
  EXPECT_EQ(grabber->Connections().size(), 1u);
  EXPECT_EQ(manager->GetStreams()->Count(), 1);

  Var<FakeAdminRequest> request(VelmoraNew<FakeAdminRequest>("/splittermanager"));
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> page = manager->OnHttpAdmin(request);
  ASSERT_TRUE(page);
  ScratchDir dir;
  const std::string withSplitter = dir.file("page.xml"), without = dir.file("empty.xml");
  WriteFileBytes(withSplitter, std::string(static_cast<const char*>(page->GetPointer()), size_t(page->GetSize())));
  WriteFileBytes(without, std::string(static_cast<const char*>(empty->GetPointer()), size_t(empty->GetSize())));
  auto xpath = [](const std::string& file, const std::string& expr) {
    std::string out =
        RunCommand("xmllint --noout " + file + " 2>&1 && xmllint --xpath '" + expr + "' " + file + " 2>&1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(xpath(withSplitter, "string(/splittermanager/@splitter)"), "MediaSimpleSplitterManager");
  EXPECT_EQ(xpath(withSplitter, "string(/splittermanager/splitter/@name)"), "scripted");
  EXPECT_EQ(xpath(withSplitter, "count(/splittermanager/*)"), "1");
  EXPECT_EQ(xpath(without, "count(/splittermanager/@*) + count(/splittermanager/*)"), "0");
  VSmartTArray<VUString> paths(manager->OnHttpAdminRequestDocuments());
  ASSERT_EQ(paths->Count(), 1);
  EXPECT_EQ(Utf8(paths->TGetIndexed(0)), "/splittermanager");
  manager->SetPlayState(ePlayStateStopped);
}

// The strict-open flag of the player settings: a reader only when the file or resource
// opens; without it an HTTP answer that failed still gives a reader.
TEST_F(SplitterManagerSettingsTest, StrictOpenOfTheSettings) {
  AddReader("fake:a", Pattern(1000), kSeekForwardOnly);
  for (uint8_t strict : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(strict));
    settings->tuning.strictOpen = strict;
    files->asked.clear();
    SetSplitters({0});
    ASSERT_EQ(manager->Open(UText("fake:a")), 0);
    ASSERT_EQ(files->asked.size(), 1u);
    EXPECT_EQ(files->asked[0].second, kSplitterManagerFailureReader | kSplitterManagerConnectLater |
                                          (strict ? kSplitterManagerStrictOpen : 0u));
  }
  // Without the settings module: the defaults, not strict.
  registry->SetRow(GID_IVelmoraPlayerSettings, {});
  files->asked.clear();
  ASSERT_EQ(manager->Open(UText("fake:a")), 0);
  EXPECT_EQ(files->asked[0].second, kSplitterManagerFailureReader | kSplitterManagerConnectLater);
  EXPECT_EQ(manager->GetOptimizators()->Count(), 2);  // the reader and the cache in front of it
}

// Forwarded operations reach the current splitter's facets; a new Open stops the old
// splitter first.
TEST_F(SplitterManagerTest, ForwardsToTheCurrentSplitter) {
  AddReader("fake:a", Pattern(1000), kSeekForwardOnly);
  SetSplitters({0}, 0,
               {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek, GID_IVelmoraStreamSampleSeek,
                GID_IVelmoraComments, GID_IVelmoraAudioStreamInfo, GID_IVelmoraMediaInteractivity,
                GID_IVelmoraSkipToUser});
  PluginSettings& s = modules[0]->settings;
  s.duration = 100;
  s.position = 20;
  s.binDuration = 1000;
  s.binPosition = 7;
  s.setTimeResult = 29;
  s.setBinResult = 4;
  s.onActionResult = 9;
  s.comments = "module text";
  SplitterModuleExtras& x = modules[0]->extras;
  x.sampleDuration = 50;
  x.samplePosition = 3;
  x.setSampleResult = 2;
  x.setPlayStateResult = 11;
  x.setGrabberResult = 12;
  x.setCallbackResult = 13;
  VVelmoraUserStreamInfo info(VelmoraCreate);
  x.audioStreams = {info};
  ASSERT_EQ(manager->Open(UText("fake:a")), 0);
  EXPECT_EQ(manager->GetTimeDuration(), 100);
  EXPECT_EQ(manager->GetTimePosition(), 20);
  EXPECT_EQ(manager->SetTimePosition(5, 1), 29);
  EXPECT_EQ(manager->GetBinDuration(), 1000);
  EXPECT_EQ(manager->GetBinPosition(), 7);
  EXPECT_EQ(manager->SetBinPosition(3), 4);
  EXPECT_EQ(manager->GetSampleDuration(), 50);
  EXPECT_EQ(manager->GetSamplePosition(), 3);
  EXPECT_EQ(manager->SetSamplePosition(1), 2);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), 11);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(manager->SetMediaGrabber(grabber), 12);
  EXPECT_EQ(manager->SetCallback(owner), 13);
  EXPECT_EQ(manager->SetTimeSeek(nullptr), 0);
  EXPECT_EQ(manager->OnAction(SPoint{}, SInterAction{}), 9);
  EXPECT_EQ(Utf8(manager->GetComments()), "module text");
  EXPECT_EQ(manager->GetAudioStreams()->Count(), 1);
  EXPECT_TRUE(manager->GetStreams());
  Var<FakeSplitterModule> first = modules[0];
  SetSplitters({0});
  ASSERT_EQ(manager->Open(UText("fake:a")), 0);
  EXPECT_EQ(first->record.Calls().back(), "SetPlayState(0)");
  EXPECT_EQ(manager->GetCurrentSplitter().Object(), modules[0].Object());
}

// The registry makes the manager as the second source module; it answers 359.
TEST_F(SplitterManagerTest, RegisteredAsTheSecondSourceModule) {
  VVelmoraMediaTransSourceURL module(VelmoraCreate, 1);
  ASSERT_TRUE(module);
  EXPECT_TRUE(VVelmoraMediaSplitterManager::Query(module.Object()));
  auto named = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(module.Object());
  ASSERT_TRUE(named);
  EXPECT_STREQ(named->GetModuleName(), "MediaSplitterManager");
  EXPECT_EQ(named->GetMainInterfaceID(), GID_IVelmoraMediaTransSourceURL);
}

}  // namespace
}  // namespace velmora::test
