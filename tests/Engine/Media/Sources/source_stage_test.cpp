// The source stage: opening URL lists through the source modules, driving the opened
// sources as one, bookmarks and events.
#include "Engine/Media/Sources/SourceText.h"
#include "tests/Engine/Media/Sources/SourceStageFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// One row: the URL list, each module's Open result per URL (absent: -1), and what the
// stage must end with.
struct OpenCase {
  const char* what;
  Strings urls;
  std::map<std::string, int> stream, split;
  int result;
  Strings sources;
  Strings cantSplit;
  Strings opens;
};

TEST_F(SourceStageTest, OpenURLsTriesEveryModuleInOrderPerURL) {
  const OpenCase cases[] = {
      {"first module opens", {"a"}, {{"a", 0}}, {}, 0, {"stream"}, {}, {"stream.Open(a)"}},
      {"ordinary refusal goes to the next module",
       {"a"}, {{"a", -1}}, {{"a", 3}}, 0, {"split"}, {}, {"stream.Open(a)", "split.Open(a)"}},
      {"404 ends the search", {"a"}, {{"a", -64}}, {{"a", 0}}, -64, {}, {"a"}, {"stream.Open(a)"}},
      {"-71 and -60 end it too", {"a", "b"}, {{"a", -71}, {"b", -60}}, {{"a", 0}, {"b", 0}}, -60, {}, {"a", "b"},
       {"stream.Open(a)", "stream.Open(b)"}},
      {"-59 and -72 do not", {"a", "b"}, {{"a", -59}, {"b", -72}}, {{"a", 0}, {"b", 0}}, 0, {"split", "split"}, {},
       {"stream.Open(a)", "split.Open(a)", "stream.Open(b)", "split.Open(b)"}},
      {"-54 is final and silent", {"a"}, {{"a", -54}}, {{"a", 0}}, -54, {}, {}, {"stream.Open(a)"}},
      {"some opened", {"a", "b"}, {{"a", 0}, {"b", -64}}, {}, 14, {"stream"}, {"b"},
       {"stream.Open(a)", "stream.Open(b)"}},
      {"a failure before a success still counts", {"a", "b"}, {{"b", 0}}, {}, 14, {"stream"}, {"a"},
       {"stream.Open(a)", "split.Open(a)", "stream.Open(b)"}},
      {"every URL fails: the last URL's code", {"a", "b"}, {{"a", -64}}, {{"b", -2}}, -1, {}, {"a", "b"},
       {"stream.Open(a)", "stream.Open(b)", "split.Open(b)"}},
      {"the last failure is a network code", {"a", "b"}, {{"b", -62}}, {}, -62, {}, {"a", "b"},
       {"stream.Open(a)", "split.Open(a)", "stream.Open(b)"}},
      {"-54 among openings gives 14 and no report", {"a", "b", "c"}, {{"a", 0}, {"c", -54}}, {{"b", 0}}, 14,
       {"stream", "split"}, {}, {"stream.Open(a)", "stream.Open(b)", "split.Open(b)", "stream.Open(c)"}},
      {"a null entry is tried with every module, never opened", {"a", "", "b"}, {{"a", 0}, {"b", 0}}, {}, 14,
       {"stream", "stream"}, {"<null>"}, {"stream.Open(a)", "stream.Open(b)"}},
      {"all opened", {"a", "b"}, {{"a", 0}, {"b", 5}}, {}, 0, {"stream", "stream"}, {},
       {"stream.Open(a)", "stream.Open(b)"}},
      {"empty list", {}, {}, {}, 0, {}, {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    stream->openResults = k.stream;
    split->openResults = k.split;
    ClearLog();
    Var<FakeCantRender> reports(VelmoraNew<FakeCantRender>());
    stage->SetCantSplitCallback(reports.get());
    EXPECT_EQ(OpenList(k.urls), k.result);
    EXPECT_EQ(Sources(), k.sources);
    EXPECT_EQ(reports->Urls(), k.cantSplit);
    EXPECT_EQ(Calls(".Open("), k.opens);
    EXPECT_EQ(stage->SetPlayState(ePlayStateStopped), 0);
  }
}

TEST_F(SourceStageTest, NoModuleRegisteredFailsAndReportsTheURL) {
  UseModules({});
  EXPECT_EQ(OpenList({"a"}), -1);
  EXPECT_EQ(cantSplit->Urls(), Strings{"a"});
  EXPECT_TRUE(Sources().empty());
}

// Each module is prepared, in this order, before its Open; only through the facets it has.
TEST_F(SourceStageTest, ModulesArePreparedBeforeOpen) {
  stream->facets = {GID_IVelmoraStreamingBufferSettings, GID_IVelmoraCantRenderFileCallbackUser,
                    GID_IDShowDecodersEnabler, GID_IVelmoraSkipToUser};
  stream->defaultOpen = -1;
  split->defaultOpen = 0;
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  stage->SetMediaGrabber(grabber.get());
  stage->SetBufferSize(1000, 2000, fixpoint<8>(300));
  stage->SetDShowDecodersEnable(false);
  stage->SetYV12Mode(true);
  EXPECT_EQ(stage->Open(UText("a")), 0);
  EXPECT_EQ(log.calls,
            (Strings{"stream.SetBufferSize(1000,2000,300)", "stream.SetCantRenderFileCallback",
                     "stream.SetDShowDecodersEnable(false)", "stream.SetYV12Mode(true)", "stream.SetCallback",
                     "stream.SetMediaGrabber", "stream.SetTimeSeek(null)", "stream.Open(a)", "split.SetCallback",
                     "split.SetMediaGrabber", "split.Open(a)"}));
  // The defaults reach a module that takes them; the settings outlive the sources.
  Var<CMediaTransSourceURLManager> fresh(VelmoraNew<CMediaTransSourceURLManager>());
  ClearLog();
  fresh->Open(UText("a"));
  EXPECT_EQ(Calls("SetBufferSize"), Strings{"stream.SetBufferSize(0,2147483647,384)"});
  EXPECT_EQ(Calls("SetDShow"), Strings{"stream.SetDShowDecodersEnable(true)"});
  fresh.Release();
  ClearLog();
  stage->SetPlayState(ePlayStateStopped);
  stage->Open(UText("b"));
  EXPECT_EQ(Calls("SetBufferSize"), Strings{"stream.SetBufferSize(1000,2000,300)"});
}

// Terminate: every source is stopped, detached and dropped, in list order; the stage is
// idle and can open again.
TEST_F(SourceStageTest, StopTerminatesEverySourceInOrder) {
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  stream->streams = {VelmoraNew<FakeStream>()};
  stream->facets = {GID_IVelmoraStreamTimeSeek};
  ASSERT_EQ(OpenList({"a", "b"}), 0);
  EXPECT_EQ(stage->GetStreams()->Count(), 1);
  ClearLog();
  EXPECT_EQ(stage->SetPlayState(ePlayStateStopped), 0);
  EXPECT_EQ(log.calls, (Strings{"stream.SetPlayState(0)", "stream.SetCallback(null)", "stream.SetMediaGrabber(null)",
                                "split.SetPlayState(0)", "split.SetCallback(null)", "split.SetMediaGrabber(null)"}));
  EXPECT_TRUE(Sources().empty());
  EXPECT_EQ(stage->GetStreams()->Count(), 0);
  EXPECT_EQ(stage->GetPlayState(), ePlayStateStopped);
  // Everything that needs a source answers "none".
  EXPECT_EQ(stage->SetPlayState(ePlayStatePlaying), -1);
  EXPECT_EQ(stage->SetTimePosition(5, 0), -1);
  EXPECT_EQ(stage->SetTransSyncPlaybackSync(nullptr), -1);
  EXPECT_EQ(stage->GetTimePosition(), -1);
  EXPECT_EQ(stage->GetTimeDuration(), -1);
  EXPECT_EQ(stage->GetTimeSeekCapability(), 0);
  EXPECT_FALSE(stage->IsFastStreamMode());
  EXPECT_EQ(stage->OnAction(SPoint{0, 0}, SInterAction(3, 1)), 0);
  EXPECT_FALSE(stage->GetURLInfo());
  EXPECT_EQ(stage->GetAudioStreams()->Count(), 0);
  EXPECT_EQ(stage->SetMediaGrabber(nullptr), 0);
  // A null list terminates what was open and leaves the stage idle.
  ASSERT_EQ(OpenList({"a"}), 0);
  EXPECT_EQ(stage->OpenURLs(nullptr, nullptr), 0);
  EXPECT_TRUE(Sources().empty());
  EXPECT_EQ(Calls("SetPlayState(0)").size(), 3u);
}

// An owner that drops the stage without stopping it: the stage goes, and so do its
// sources (they hold the stage's event side, not the stage).
TEST_F(SourceStageTest, DroppedStageTerminatesItsSources) {
  stream->defaultOpen = 0;
  ASSERT_EQ(OpenList({"a"}), 0);
  Var<FakeSourceModule> module = stream->Made(0);
  ClearLog();
  stage.Release();
  EXPECT_EQ(log.calls, (Strings{"stream.SetPlayState(0)", "stream.SetCallback(null)", "stream.SetMediaGrabber(null)"}));
  EXPECT_FALSE(module->HasReceiver());
}

// The combination rules over two and three sources, each opened by its own module.
TEST_F(SourceStageTest, ResultsOfSeveralSourcesCombine) {
  SourceModuleSpec* c = ExtraModule("third");
  UseModules({stream.get(), split.get(), c});
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  c->openResults = {{"c", 0}};
  for (auto* s : {stream.get(), split.get(), c}) {
    s->facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamTimeSeekInfo, GID_IVelmoraFastStreamInfo,
                 GID_IVelmoraMediaInteractivity, GID_IVelmoraMediaTransPlaybackSyncUser};
    s->fastMode = true;
  }
  stream->duration = 600000000;
  split->duration = 900000000;
  c->duration = -5;
  stream->position = 50000000;
  split->position = -1;
  c->position = 70000000;
  stream->seekCapability = 3;
  split->seekCapability = 1;
  stream->setTimeResult = -3;
  split->setTimeResult = 2;
  c->setTimeResult = -4;
  stream->setPlayStateResult = 0;
  split->setPlayStateResult = -31;
  c->setPlayStateResult = -2;
  split->onActionResult = 0x7F00;
  c->onActionResult = 5;
  stream->syncResult = -1;
  split->syncResult = 0;
  split->setGrabberResult = -8;
  c->setGrabberResult = -9;
  ASSERT_EQ(OpenList({"a", "b", "c"}), 0);

  EXPECT_EQ(stage->GetTimeDuration(), 900000000);  // largest
  EXPECT_EQ(stage->GetTimePosition(), 50000000);   // smallest not negative
  EXPECT_EQ(stage->GetTimeSeekCapability(), 1);
  EXPECT_TRUE(stage->IsFastStreamMode());
  ClearLog();
  EXPECT_EQ(stage->SetTimePosition(123, -1), 2);  // first success; every source called
  EXPECT_EQ(Calls("SetTimePosition"), (Strings{"stream.SetTimePosition(123,-1)", "split.SetTimePosition(123,-1)",
                                               "third.SetTimePosition(123,-1)"}));
  EXPECT_EQ(stage->SetPlayState(ePlayStatePlaying), -31);  // first failure
  EXPECT_EQ(Calls("SetPlayState(2)").size(), 3u);
  EXPECT_EQ(stage->SetMediaGrabber(nullptr), -8);
  EXPECT_EQ(stage->OnAction(SPoint{1, 1}, SInterAction(3, 1)), 0x7F00);
  EXPECT_EQ(stage->SetTransSyncPlaybackSync(nullptr), 0);

  // One source without the facets: seek capability falls back to 2 for it, the fast
  // mode needs every source.
  c->facets.clear();
  split->fastMode = true;
  EXPECT_EQ(stage->GetTimeSeekCapability(), 1);
  EXPECT_FALSE(stage->IsFastStreamMode());
  split->facets.clear();
  stream->facets.clear();
  EXPECT_EQ(stage->GetTimeSeekCapability(), 2);
  EXPECT_EQ(stage->GetTimeDuration(), -1);
  EXPECT_EQ(stage->SetTimePosition(1, 0), -1);
  EXPECT_EQ(stage->SetTransSyncPlaybackSync(nullptr), -1);
  // Every answer below -1: -1.
  for (auto* s : {stream.get(), split.get(), c}) s->facets = {GID_IVelmoraStreamTimeSeek};
  stream->duration = split->duration = c->duration = -7;
  EXPECT_EQ(stage->GetTimeDuration(), -1);
}

TEST_F(SourceStageTest, FirstSourceAnswersPlayStateAndURL) {
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  ASSERT_EQ(OpenList({"a", "b"}), 0);
  stage->SetPlayState(ePlayStatePaused);
  split->Made(0)->SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(stage->GetPlayState(), ePlayStatePaused);
  EXPECT_EQ(Utf8(stage->GetURLInfo()), "a");
}

// The stage's own bookmark (no source answers 609): none within 10 s of either end
// unless forced, none without a duration.
TEST_F(SourceStageTest, OwnBookmarkKeepsClearOfTheEnds) {
  registry->ResetRow(GID_IVelmoraFileBookmark);
  stream->defaultOpen = 0;
  stream->facets = {GID_IVelmoraStreamTimeSeek};
  ASSERT_EQ(OpenList({"a"}), 0);
  const int64_t s = 10000000;
  const struct {
    int64_t position, duration;
    bool force, made;
  } cases[] = {
      {10 * s, 100 * s, false, false},     {10 * s + 1, 100 * s, false, true}, {90 * s - 1, 100 * s, false, true},
      {90 * s, 100 * s, false, false},     {95 * s, 100 * s, false, false},    {95 * s, 100 * s, true, true},
      {5 * s, 100 * s, true, true},        {50 * s, 0, true, false},           {50 * s, -1, false, false},
      {-1, 100 * s, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.position << " of " << k.duration << (k.force ? " forced" : ""));
    stream->position = k.position;
    stream->duration = k.duration;
    VVelmoraFileBookmark b = stage->CreateBookmark(k.force);
    ASSERT_EQ(bool(b), k.made);
    if (!b) continue;
    // A negative position (only when forced) leaves the new bookmark unset.
    EXPECT_EQ(b->GetStart(), k.position >= 0 ? k.position : 0);
    EXPECT_EQ(b->GetTotal(), k.position >= 0 ? k.duration : 0);
  }
}

TEST_F(SourceStageTest, SourceBookmarksComeFirstInListOrder) {
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  stream->facets = split->facets = {GID_IVelmoraMediaPlayState, GID_IVelmoraStreamTimeSeek};
  stream->duration = split->duration = 1000000000;
  stream->position = split->position = 500000000;
  split->bookmark = VVelmoraFileBookmark(VelmoraCreate);
  ASSERT_TRUE(split->bookmark);
  ASSERT_EQ(OpenList({"a", "b"}), 0);
  EXPECT_EQ(stage->CreateBookmark(false).get(), split->bookmark.get());
  // Sources that answer but give none: none, even where the stage could make one.
  split->bookmark.Release();
  EXPECT_FALSE(stage->CreateBookmark(true));

  const struct {
    int first, second, result;
    Strings asked;
  } loads[] = {{0, 7, 0, {"stream.LoadBookmark"}},
               {-3, 4, 4, {"stream.LoadBookmark", "split.LoadBookmark"}},
               {-3, -5, -5, {"stream.LoadBookmark", "split.LoadBookmark"}}};
  for (const auto& k : loads) {
    stream->loadBookmarkResult = k.first;
    split->loadBookmarkResult = k.second;
    ClearLog();
    EXPECT_EQ(stage->LoadBookmark(nullptr), k.result);
    EXPECT_EQ(Calls("LoadBookmark"), k.asked);
  }
  stream->facets = split->facets = {};
  EXPECT_EQ(stage->LoadBookmark(nullptr), -1);
}

TEST_F(SourceStageTest, AudioStreamsOfEverySourceInOrder) {
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  stream->facets = split->facets = {GID_IVelmoraAudioStreamInfo};
  for (auto [spec, name] : {std::pair{stream.get(), "one"}, std::pair{split.get(), "two"}}) {
    VVelmoraUserStreamInfo info(VelmoraCreate);
    ASSERT_TRUE(info);
    info->Init(UText(name), UText("file"), 3);
    spec->audioStreams = {info};
  }
  ASSERT_EQ(OpenList({"a", "b"}), 0);
  VSmartTArray<VVelmoraUserStreamInfo> all = stage->GetAudioStreams();
  ASSERT_EQ(all->Count(), 2);
  EXPECT_EQ(Utf8(all->TGetIndexed(0)->GetInfo()), "one");
  EXPECT_EQ(Utf8(all->TGetIndexed(1)->GetInfo()), "two");
}

TEST_F(SourceStageTest, SkipManagerReachesSourcesThatTakeIt) {
  stream->openResults = {{"a", 0}};
  split->openResults = {{"b", 0}};
  split->facets = {GID_IVelmoraSkipToUser};
  ASSERT_EQ(OpenList({"a", "b"}), 0);
  ClearLog();
  EXPECT_EQ(stage->SetTimeSeek(nullptr), 0);
  EXPECT_EQ(log.calls, Strings{"split.SetTimeSeek(null)"});
}

// Events of a source reach the owner as copies carrying the latest sign; the module
// that posts after a second OpenURLs posts under the new sign.
TEST_F(SourceStageTest, EventsCarryTheLatestSign) {
  stream->defaultOpen = 0;
  VVelmoraInt first(VelmoraCreate), second(VelmoraCreate);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(OpenList({"a"}, first.Object()), 0);
  VVelmoraEvent e = MakeEvent(432);
  EXPECT_EQ(stream->Made(0)->Post(e), 0);
  ASSERT_EQ(OpenList({"b"}, second.Object()), 0);
  EXPECT_EQ(stream->Made(0)->Post(e), -1);  // detached by the reopening
  stream->Made(1)->Post(e);
  stage->SendEvent(nullptr);  // nothing to pass on
  auto got = receiver->Events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 432u);
  EXPECT_EQ(got[0].sign.get(), first.Object());
  EXPECT_EQ(got[1].sign.get(), second.Object());
  EXPECT_NE(got[1].event.get(), e.get());  // a copy; the original keeps its sign
  EXPECT_EQ(e->GetSign().get(), nullptr);
  // Without a receiver nothing goes anywhere.
  stage->SetCallback(nullptr);
  EXPECT_EQ(stage->SendEvent(e), 0);
  EXPECT_EQ(receiver->Events().size(), 2u);
}

TEST_F(SourceStageTest, ModuleIdentity) {
  EXPECT_STREQ(stage->GetModuleName(), "MediaTransSourceURLManager");
  EXPECT_EQ(stage->GetMainInterfaceID(), uint32_t(GID_IVelmoraMediaTransSourceURLManager));
  EXPECT_EQ(stage->GetModuleMerit(), 5000);
  for (unsigned id : {303u, 304u, 357u, 358u, 297u, 283u, 208u, 209u, 629u, 525u, 12u, 372u, 609u, 620u, 483u, 67u,
                      347u, 257u, 20u, 19u})
    EXPECT_NE(stage->QueryInterfaceID(id), nullptr) << id;
  VVelmoraMediaTransSourceURLManager byID(VelmoraCreate);
  EXPECT_TRUE(byID);
}

// The display form keeps the parameters that are no secrets; the log form keeps no
// parameters at all.
TEST(SourceText, URLsForDisplayAndLogCarryNoSecrets) {
  const struct {
    std::u16string in, display, log;
  } cases[] = {
      {u"rtsp://user:pw@cam.example:554/live?x=1", u"rtsp://cam.example:554/live?x=1", u"rtsp://cam.example:554/live"},
      {u"xttp://a@b@host/ch", u"xttp://host/ch", u"xttp://host/ch"},
      {u"http://host/p?token=abc&q=2&Session=9#frag", u"http://host/p?q=2#frag", u"http://host/p"},
      {u"http://host/p?api_key=1", u"http://host/p", u"http://host/p"},
      {u"http://host/p?keyword=1&a", u"http://host/p?keyword=1&a", u"http://host/p"},
      {u"xttpt://127.0.0.1:81/live?brand=B&platformid=5&comment=Box%20eth0", u"xttpt://127.0.0.1:81/live?brand=B&platformid=5&comment=Box%20eth0",
       u"xttpt://127.0.0.1:81/live"},
      {u"http://u:p@host?only=query", u"http://host?only=query", u"http://host"},
      {u"/home/me/My@Movies/film.mkv", u"/home/me/My@Movies/film.mkv", u"/home/me/My@Movies/film.mkv"},
      {u"http://host/mail@box", u"http://host/mail@box", u"http://host/mail@box"},
      {u"", u"", u""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(VelmoraURLForDisplay(k.in), k.display);
    EXPECT_EQ(VelmoraURLForLog(k.in), k.log);
  }
  EXPECT_FALSE(VelmoraURLForLog(static_cast<IUString*>(nullptr)));
}

TEST_F(SourceStageTest, StatisticsListSourcesWithoutSecrets) {
  stream->defaultOpen = 0;
  stream->streams = {VelmoraNew<FakeStream>()};
  ASSERT_EQ(OpenList({"http://u:secret@host/a?token=t"}), 0);
  const std::string text = Utf8(stage->GetComments(nullptr, nullptr));
  EXPECT_EQ(text.rfind("Sources:\r\n  0.stream\r\n    pURL: http://host/a\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("      Streams:\r\n        0.Unknown Stream\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
  stage->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(Utf8(stage->GetComments(nullptr, nullptr)), "Sources:\r\n");
}

}  // namespace
}  // namespace velmora::test
