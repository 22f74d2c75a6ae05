// The playback page on fakes: activation with the controller and OSD filter made once,
// opening the channel of "playbackID" (start position hand-over, signs, the decorated URL
// checked with Python's urllib.parse, refused non-network URLs), the controller's events
// with stale signs, and the open-error table with its retries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Velmora2Mobile/VelmoraTV/PlaybackPageKit.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

TEST_F(PlaybackPageTest, ActivationMakesControllerAndOSDOnceAndOpensTheChannel) {
  Set(u"startSeek", Int(90000));
  Set(u"volume.position", Int(40));
  Play("ch1");
  ASSERT_EQ(players.size(), 1u);
  ASSERT_EQ(osds.size(), 1u);
  RecordingPlayer* p = Player();
  EXPECT_EQ(p->receiver.get(), static_cast<IVelmoraEventReceiver*>(dispatcher.get()));
  EXPECT_EQ(p->osdSet, -1) << "the recording OSD has no complex facet: SetOSD(null)";
  EXPECT_EQ(p->volumes, std::vector<int>{40});
  EXPECT_EQ(osds[0]->calls, (std::vector<std::string>{"bank", "enable"}));
  EXPECT_EQ(Property(u"button_help.disabled"), "s:true");
  // The start position moved on; the opening is the page's sign 0.
  EXPECT_EQ(Property(u"startSeek"), "null");
  EXPECT_EQ(Property(u"startSeek2"), "i:90000");
  EXPECT_EQ(Property(u"locationID2"), "s:ch1");
  EXPECT_EQ(Property(u"opening.state"), "s:fast");
  EXPECT_EQ(Property(u"opening-text.text"), "s:Opening");
  EXPECT_EQ(Property(u"coverage.position"), "i:70");
  ASSERT_EQ(p->opened.size(), 1u);
  EXPECT_TRUE(page->CheckSign(p->sign, 0));
  EXPECT_TRUE(page->IsOpening());
  ASSERT_EQ(DelayedIds(), std::vector<unsigned>{773u});
  EXPECT_EQ(tv->delayed[0].delay, 1500);

  // Re-activation keeps both and opens again.
  page->Deactivate();
  EXPECT_FALSE(page->CheckSign(p->sign, 0)) << "deactivation renews the signs";
  page->Activate();
  EXPECT_EQ(players.size(), 1u);
  EXPECT_EQ(osds.size(), 1u);
  EXPECT_EQ(p->opened.size(), 2u);
  EXPECT_EQ(p->volumes.size(), 1u);
}

// What the OSD's glyphs set (a slider in a panel, a panel's notices) goes through the bank
// the page gave the OSD host: the application's, which asks its current page first, so the
// page hears its volume slider and the value is kept as well. (The bare store of values
// would keep it and tell no page.)
TEST_F(PlaybackPageTest, TheOSDsPropertiesReachThePageThroughTheApplication) {
  Set(u"volume.position", Int(40));
  tv->InstallPage(eVelmoraTVStatePlayback, page.get());
  tv->CVelmoraTV::SetState(eVelmoraTVStatePlayback, false, true);  // activates the page
  ASSERT_EQ(osds.size(), 1u);
  ASSERT_TRUE(osds[0]->bank);
  ASSERT_EQ(Player()->volumes, std::vector<int>{40});
  EXPECT_EQ(osds[0]->bank->SetProperty(nullptr, UStr(u"volume.position"), Int(35)), 0);
  EXPECT_EQ(Player()->volumes, (std::vector<int>{40, 35}));
  EXPECT_EQ(Property(u"volume.position"), "i:35");
  tv->InstallPage(eVelmoraTVStatePlayback, nullptr);
}

// The picture filters start from the stored slider positions the sliders show, not
// neutral until a slider moves.
TEST_F(PlaybackPageTest, StoredPictureSlidersSetTheNewFilters) {
  VVelmoraMediaBCSFilter bcs(VelmoraCreate);
  Var<IVelmoraMediaSharpnessFilter, CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>> sharp(VelmoraCreate);
  ASSERT_TRUE(bcs && sharp);
  registry->SetRow(GID_IVelmoraMediaBCSFilter, {Fixed(VelmoraToObject(bcs.get()))});
  registry->SetRow(GID_IVelmoraMediaSharpnessFilter, {Fixed(VelmoraToObject(sharp.get()))});
  Set(u"brc_brightness.position", Int(80));
  Set(u"brc_sharpness.position", Int(70));
  Play("ch1");
  EXPECT_EQ((std::vector<int>{bcs->GetBrightness(), bcs->GetContrast(), bcs->GetSaturation(), bcs->GetHue()}),
            (std::vector<int>{57, 65, 50, 50}));
  EXPECT_EQ(sharp->GetSharp(), 70);
}

TEST_F(PlaybackPageTest, SlowOpeningFlipsOnlyWhileTheOpeningLasts) {
  Play("ch1");
  VVelmoraObject slow = tv->delayed.at(0).param;
  VUString property;
  bool click = false, release = false;
  const char16_t* button = nullptr;
  // The file opened first: the slow-opening command is stale.
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  EXPECT_EQ(page->OnID(773, slow, property, false, click, release, button), 0) << "dropped, not passed on";
  EXPECT_EQ(Property(u"opening.state"), "s:play");

  page->PlayClick(two);
  VVelmoraObject slow2 = tv->delayed.back().param;
  ASSERT_EQ(tv->delayed.back().id, 773u);
  EXPECT_EQ(page->OnID(773, slow2, property, false, click, release, button), 0);
  EXPECT_EQ(Property(u"opening.state"), "s:slow");
}

TEST_F(PlaybackPageTest, EventsOfAnEarlierOpeningChangeNothing) {
  Play("ch1");
  VVelmoraObject first = Player()->sign;
  page->PlayClick(two);
  EXPECT_EQ(Player()->opened.size(), 2u);
  EXPECT_EQ(Property(u"playbackID"), "s:ch2");
  const int returns = tv->returns;
  // A late failure and a late success of the first opening both fall through.
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, first, -23));
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, first));
  EXPECT_EQ(tv->returns, returns);
  EXPECT_EQ(Property(u"opening.state"), "s:fast");
  EXPECT_TRUE(page->IsOpening());
  EXPECT_EQ(DelayedIds(), (std::vector<unsigned>{773u, 773u}));
}

TEST_F(PlaybackPageTest, UnknownChannelOpensNothingAndChannelWithoutURLReturnsToMain) {
  Play("nowhere");
  EXPECT_TRUE(Player()->opened.empty());
  EXPECT_TRUE(tv->states.empty());
  EXPECT_EQ(Property(u"coverage.disabled"), "s:true");
  page->PlayClick(bare);
  EXPECT_TRUE(Player()->opened.empty());
  EXPECT_EQ(tv->states, std::vector<int>{eVelmoraTVStateMain});
}

TEST_F(PlaybackPageTest, LocalURLIsAnOpenErrorWithoutFileAccess) {
  Set(u"playbackID", Text("ch4").Object());
  page->Activate();
  EXPECT_TRUE(Player()->opened.empty());
  ASSERT_EQ(dispatcher->Size(), 1u);
  VVelmoraEvent e = dispatcher->Take();
  auto cant = VVelmoraMediaEvent_CantOpenFile::Query(VelmoraToObject(e.get()));
  ASSERT_TRUE(cant);
  EXPECT_EQ(cant->GetParam(), -64);
  page->SendEvent(e);
  EXPECT_EQ(tv->returns, 1);
  EXPECT_EQ(DelayedIds(), (std::vector<unsigned>{773u, 794u}));
}

TEST(PlaybackPageURL, NetworkSchemesOnly) {
  struct Case {
    const char16_t* url;
    bool ok;
  } cases[] = {
      {u"http://h/a", true},        {u"HTTPS://h/a", true},          {u"rtsp://h:554/s", true},
      {u"xttp://h/a", true},        {u"xttpt://h/a", true},          {u"xttpo://h/a", true},
      {u"xttpu://h/a", true},       {u"file:///etc/passwd", false},  {u"/etc/passwd", false},
      {u"ftp://h/a", false},        {u"http://h/a.zip::b.ts", false}, {u"a.zip::http://h/", false},
      {u"", false},                 {u"httpx://h/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CVelmoraTV_Playback::IsNetworkURL(c.url), c.ok) << u8(c.url);
}

class PlaybackURLTest : public RegistryTest {};

// The decorated URL read back by Python's urllib.parse: scheme, host, path and the
// query as name/value pairs.
std::string PythonView(const std::string& url) {
  return RunCommand(
      "python3 -c 'import sys,urllib.parse as u; s=u.urlsplit(sys.argv[1]); "
      "print(s.scheme, s.netloc, s.path, [(k, v if k != \"comment\" else \"*\") for k, v in "
      "u.parse_qsl(s.query, keep_blank_values=True)])' '" +
      url + "'");
}

TEST_F(PlaybackURLTest, DecoratedURLKeepsItsQueryAndAddsTheThreeParameters) {
  struct Case {
    const char* in;
    const char* python;
  } cases[] = {
      {"http://127.0.0.1:8080/live/one.m3u8?token=a%20b",
       "http 127.0.0.1:8080 /live/one.m3u8 [('token', 'a b'), ('brand', 'Velmora'), ('platformid', '5'), "
       "('comment', '*')]\n"},
      {"xttp://tv.example/two", "xttp tv.example /two [('brand', 'Velmora'), ('platformid', '5'), ('comment', '*')]\n"},
  };
  for (const Case& c : cases) {
    VUString out = CVelmoraTV_Playback::DecorateURL(Text(c.in));
    ASSERT_TRUE(out);
    EXPECT_EQ(PythonView(Str(out)), c.python) << Str(out);
  }
  // Text that is no network URL comes back unchanged.
  VUString plain = Text("not a url");
  EXPECT_EQ(Str(CVelmoraTV_Playback::DecorateURL(plain)), "not a url");
}

// What a failed opening does, per result code.
TEST_F(PlaybackPageTest, OpenErrorTable) {
  struct Case {
    unsigned kind;
    int result;
    std::string box;  // "" none
    int retryDelay;   // -1 no retry
  } cases[] = {
      {GID_IVelmoraMediaEvent_CantOpenFile, -65, "OpenErr|OpenErr_NotAuth", -1},
      {GID_IVelmoraMediaEvent_CantOpenFile, -63, "OpenErr|OpenErr_Client", -1},
      {GID_IVelmoraMediaEvent_CantOpenFile, -62, "OpenErr|OpenErr_Server", -1},
      {GID_IVelmoraMediaEvent_CantOpenFile, -60, "OpenErr|OpenErr_NoRanges", -1},
      {GID_IVelmoraMediaEvent_CantOpenFile, -23, "", 5000},
      {GID_IVelmoraMediaEvent_CantOpenFile, -67, "", 5000},
      {GID_IVelmoraMediaEvent_CantOpenFile, -1000, "", 5000},
      {GID_IVelmoraMediaEvent_ConnectionClosed, 0, "", 0},
      {GID_IVelmoraMediaEvent_PlaybackFinished, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.result));
    tv->delayed.clear();
    tv->boxes.clear();
    tv->returns = 0;
    Play("ch2");  // a channel of its own for each case: retries are counted per channel
    Play("ch1");
    tv->delayed.clear();
    EXPECT_EQ(page->SendEvent(Event(c.kind, Player()->sign, c.result)), 0);
    EXPECT_EQ(tv->returns, 1);
    EXPECT_EQ(tv->boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    if (c.retryDelay < 0) {
      EXPECT_TRUE(tv->delayed.empty());
      continue;
    }
    ASSERT_EQ(tv->delayed.size(), 1u);
    EXPECT_EQ(tv->delayed[0].id, 794u);
    EXPECT_EQ(tv->delayed[0].delay, c.retryDelay);
    VSmartArray retry = VSmartArray::Query(tv->delayed[0].param.get());
    ASSERT_TRUE(retry);
    ASSERT_EQ(retry->Count(), 2) << "a live channel carries no position";
    EXPECT_TRUE(tv->CheckSign(retry->GetIndexed(0), 1));
    EXPECT_EQ(ValueText(retry->GetIndexed(1)), "s:ch1");
  }
}

// A channel whose service went away: the application's retries (794, which plays the
// channel again) are bounded; the failure after the last one is shown once and not
// retried. The count starts again after that, and whenever the channel opened.
TEST_F(PlaybackPageTest, RetriesOfAChannelThatNeverOpensEndWithAMessage) {
  Play("ch1");
  // Fails the current opening; answers the retry's delay, -1 when none was asked for.
  auto fail = [&](unsigned kind, int result) {
    tv->delayed.clear();
    page->SendEvent(Event(kind, Player()->sign, result));
    for (auto& d : tv->delayed)
      if (d.id == 794u) return d.delay;
    return -1;
  };
  auto retriesUntilGivenUp = [&](unsigned firstKind) {
    std::vector<int> delays;
    for (int d = fail(firstKind, 0); d >= 0 && delays.size() < 10; d = fail(GID_IVelmoraMediaEvent_CantOpenFile, -23)) {
      delays.push_back(d);
      page->PlayClick(one);  // the application's retry
    }
    return delays;
  };
  tv->boxes.clear();
  tv->returns = 0;
  EXPECT_EQ(retriesUntilGivenUp(GID_IVelmoraMediaEvent_ConnectionClosed), (std::vector<int>{0, 5000, 5000}));
  EXPECT_EQ(tv->returns, 4) << "every failure goes back to the previous page";
  EXPECT_EQ(tv->boxes, std::vector<std::string>{"OpenErr|OpenErr_CannotConnect"});

  // Played again after the message: retried as before.
  tv->boxes.clear();
  page->PlayClick(one);
  EXPECT_EQ(retriesUntilGivenUp(GID_IVelmoraMediaEvent_CantOpenFile).size(), 3u);
  EXPECT_EQ(tv->boxes.size(), 1u);

  // A channel that opened between failures starts its count again.
  page->PlayClick(one);
  EXPECT_EQ(fail(GID_IVelmoraMediaEvent_CantOpenFile, -23), 5000);
  page->PlayClick(one);
  EXPECT_EQ(fail(GID_IVelmoraMediaEvent_CantOpenFile, -23), 5000);
  page->PlayClick(one);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  EXPECT_EQ(retriesUntilGivenUp(GID_IVelmoraMediaEvent_ConnectionClosed).size(), 3u);
}

// The box shown once the retries are given up never says that the channel is tried again,
// and says what happened: a server that was reached and stopped sending, did not answer
// or sent too little is not one that could not be connected to.
TEST_F(PlaybackPageTest, TheMessageAfterTheLastRetryPromisesNoOther) {
  const struct {
    int result;
    const char* shown;
  } rows[] = {{-67, "OpenErr_MaxConnection_GivenUp"},
              {-66, "OpenErr_BufferNotFilled_GivenUp"},
              {-64, "OpenErr_DocNotFound_GivenUp"},
              {-68, "OpenErr_Stalled_GivenUp"},
              {-69, "OpenErr_NoAnswer_GivenUp"},
              {-70, "OpenErr_ShortBody_GivenUp"},
              {-23, "OpenErr_CannotConnect"},
              {-1000, "OpenErr_CannotConnect"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.result);
    Play("ch2");  // a channel of its own for each row: retries are counted per channel
    Play("ch1");
    tv->boxes.clear();
    for (int i = 0; i < 10 && tv->boxes.empty(); ++i) {
      page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, row.result));
      page->PlayClick(one);
    }
    EXPECT_EQ(tv->boxes, std::vector<std::string>{std::string("OpenErr|") + row.shown});
  }
}

// A stream that ends after it opened: a video is finished (back, no retry); a live stream
// has no end of its own, so its end is a lost server, retried at once like a closed
// connection. Before it opened, an end is an end whatever the stream.
TEST_F(PlaybackPageTest, AnEndedLiveStreamIsALostConnectionAndAnEndedVideoIsFinished) {
  struct Row {
    const char* what;
    int64_t duration;  // the controller's, once opened; -2 unknown
    bool opened;
    int retryDelay;  // -1 none
  } rows[] = {
      {"live", -2, true, 0},
      {"video", 600000000, true, -1},
      {"live, not yet opened", -2, false, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Play("ch2");  // a channel of its own for each row: retries are counted per channel
    Play("ch1");
    Player()->duration = r.duration;
    if (r.opened) page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
    tv->delayed.clear();
    tv->boxes.clear();
    tv->returns = 0;
    EXPECT_EQ(page->SendEvent(Event(GID_IVelmoraMediaEvent_PlaybackFinished, Player()->sign)), 0);
    EXPECT_EQ(tv->returns, 1);
    EXPECT_TRUE(tv->boxes.empty());
    int delay = -1;
    for (auto& d : tv->delayed)
      if (d.id == 794u) delay = d.delay;
    EXPECT_EQ(delay, r.retryDelay);
  }
}

// A live channel lost while it played is opened again at once. The reopen is asked for
// (794, at once) before the page goes back, so that the page shown meanwhile knows it is
// passed on the way; the playback page that opens the channel again asks for no channel
// list and trims no memory (the repeat has just reloaded the list, the page passed on the
// way trimmed), where an ordinary activation does both. A retry after a failed opening
// (5 s later) is no reopen at once.
TEST_F(PlaybackPageTest, ALostChannelOpenedAgainAtOnceAsksForNoListAndTrimsNothing) {
  auto listRequests = [&] {
    int n = 0;
    for (const std::string& c : loader->Calls()) n += c.rfind("StartGetSublocations", 0) == 0;
    loader->ClearCalls();
    return n;
  };
  loader->ClearCalls();
  Play("ch2");
  EXPECT_EQ(tv->trims, 1);
  EXPECT_EQ(listRequests(), 1);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  tv->delayed.clear();
  page->SendEvent(Event(GID_IVelmoraMediaEvent_ConnectionClosed, Player()->sign));
  EXPECT_EQ(tv->returnsWhileReopening, 1);
  ASSERT_EQ(DelayedIds(), std::vector<unsigned>{794u});
  EXPECT_EQ(tv->delayed[0].delay, 0);

  // The repeat plays the channel again (the application switches pages).
  page->Deactivate();
  page->Activate();
  EXPECT_EQ(Player()->opened.size(), 2u);
  EXPECT_EQ(tv->trims, 1);
  EXPECT_EQ(listRequests(), 0);
  EXPECT_FALSE(tv->ReopenPending()) << "the opening made the repeat's sign stale";

  // An ordinary activation, and a retry after a failed opening.
  page->Deactivate();
  page->Activate();
  EXPECT_EQ(tv->trims, 2);
  EXPECT_EQ(listRequests(), 1);
  tv->delayed.clear();
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -23));
  EXPECT_EQ(tv->returnsWhileReopening, 1);
  EXPECT_FALSE(tv->ReopenPending());
  ASSERT_EQ(DelayedIds(), std::vector<unsigned>{794u});
  EXPECT_EQ(tv->delayed[0].delay, 5000);
}

TEST_F(PlaybackPageTest, VideoFailingLateRetriesAtItsPosition) {
  Play("ch1");
  tv->delayed.clear();
  const int64_t tenMinutes = 10LL * 60 * 10000000;
  page->SetLastPosition(tenMinutes);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_ConnectionClosed, Player()->sign));
  ASSERT_EQ(tv->delayed.size(), 1u);
  VSmartArray retry = VSmartArray::Query(tv->delayed[0].param.get());
  ASSERT_EQ(retry->Count(), 3);
  auto position = VVelmoraInt64::Query(retry->GetIndexed(2).get());
  ASSERT_TRUE(position);
  EXPECT_EQ(position->GetValue(), tenMinutes);
}

TEST_F(PlaybackPageTest, ReopenAtOnceIsBounded) {
  Play("ch1");
  // -57 reopens the same channel without leaving the page, three times per opening.
  for (int i = 0; i < 3; ++i) {
    tv->delayed.clear();
    page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -57));
    EXPECT_EQ(Player()->opened.size(), size_t(i + 2));
    EXPECT_EQ(tv->returns, 0);
    EXPECT_EQ(DelayedIds(), std::vector<unsigned>{773u});
  }
  tv->delayed.clear();
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -57));
  EXPECT_EQ(Player()->opened.size(), 4u);
  EXPECT_EQ(tv->returns, 1);
  ASSERT_EQ(DelayedIds(), std::vector<unsigned>{794u});
  EXPECT_EQ(tv->delayed[0].delay, 5000);
  // The application's retry of the same channel (794 plays it again) keeps the count:
  // the next -57 takes the 5-s path at once, one opening per retry.
  tv->delayed.clear();
  page->PlayClick(one);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -57));
  EXPECT_EQ(Player()->opened.size(), 5u);
  EXPECT_EQ(DelayedIds(), (std::vector<unsigned>{773u, 794u}));
  // Another channel starts its own count; so does a channel that opened.
  page->PlayClick(two);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -57));
  EXPECT_EQ(Player()->opened.size(), 7u);
  page->PlayClick(one);
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  page->SendEvent(Event(GID_IVelmoraMediaEvent_CantOpenFile, Player()->sign, -57));
  EXPECT_EQ(Player()->opened.size(), 9u) << "a -57 after the channel opened reopens it at once";
}

TEST_F(PlaybackPageTest, FileOpenedWeakMachineAndStartSeek) {
  struct Case {
    int freq, cpus;
    const char* disabled;
  } machines[] = {{1599, 4, "s:true"}, {2400, 1, "s:true"}, {-1, 4, "s:true"}, {1600, 2, "s:false"}};
  for (const Case& m : machines) {
    system->freq = m.freq;
    system->cpus = m.cpus;
    Set(u"button-100.seal", Int(1));
    Play("ch1");
    page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
    EXPECT_EQ(Property(u"button-100.disabled"), m.disabled) << m.freq << " MHz, " << m.cpus;
    EXPECT_EQ(Property(u"button-100.seal"), std::string(m.disabled) == "s:true" ? "i:0" : "i:1");
  }
  EXPECT_FALSE(page->IsOpening());
  bool logged = false;
  for (const std::string& line : logger->Lines()) logged |= line.find("frequency unknown") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(tv->delayed.back().id, 774u);
  EXPECT_EQ(tv->delayed.back().delay, 3000);
  EXPECT_EQ(tv->names.back(), "One");

  // Only a start position above 0 seeks (ms to 100-ns units).
  for (int start : {0, -1, 1500}) {
    Player()->seeks.clear();
    Set(u"startSeek", Int(start));
    page->Deactivate();
    page->Activate();
    page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
    EXPECT_EQ(Player()->seeks, start > 0 ? std::vector<int64_t>{int64_t(start) * 10000} : std::vector<int64_t>{});
  }
}

TEST_F(PlaybackPageTest, DestroyDetachesOSDAndPlayer) {
  Play("ch1");
  Var<RecordingPlayer> p(Player());
  VVelmoraMediaEventFactory f(VelmoraCreate);
  EXPECT_EQ(page->SendEvent(VVelmoraEvent(f->CreateEvent_UpdateRenderer().get())), 0);
  EXPECT_EQ(p->rendererUpdates, 1);
  page->Destroy();
  EXPECT_FALSE(p->receiver);
  EXPECT_EQ(osds[0]->calls.back(), "bank null");
  EXPECT_FALSE(page->GetPlayer());
  EXPECT_FALSE(page->GetOSDFilter());
}

}  // namespace
}  // namespace velmora::test
