// The stand-alone player object on fakes: start with its language fallback and skin
// errors, the filters it hands the controller, identity, property routing, stop and ping,
// skin reloads with and without an OSD, and the screen: video area and zoom, rotation,
// painting, the renderer push, double clicks, full-screen idleness and the root glyph's
// requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/Engine/Velmora2Mobile/MobilePlayer/PlayerKit.h"

namespace velmora::test {
namespace {

using PlayerStartTest = PlayerTest;

TEST_F(PlayerStartTest, LanguageFallsBackToTheAppTableThenLogsAndStartsAnyway) {
  // Nothing in the kernel folder, nothing under the working folder: two tries, both
  // without a table, then the failure line; the start goes on to the skin.
  paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\""))};
  // Start answers 0 although both table loads failed, so a missing language is logged but never
  // fails the start.
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(translator->loads, (std::vector<bool>{false, false}));
  EXPECT_TRUE(logger->Logged("Load language fail."));
  EXPECT_TRUE(logger->Logged("Player Started"));
}

TEST_F(PlayerStartTest, LanguageFallbackTableIsReadFromTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is saved here and put back straight
  // after Start. The result waits in a local so that the checks run only once the folder is
  // restored.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directories(scratch.file("work/Apps/Keldor"));
  // The stream is a temporary and closes at the end of this statement, so the table is fully
  // written before Start looks for it.
  std::ofstream(scratch.file("work/Apps/Keldor/english.ttb")) << "table";
  std::filesystem::current_path(scratch.file("work"));
  // One answer for each try: -1 sends the player from its first choice to the working folder, and
  // 0 ends the search. The recorded loads then read false, true, because only the second try came
  // with a table.
  translator->results = {-1, 0};
  paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\""))};
  const int started = Start();
  std::filesystem::current_path(before);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(translator->loads, (std::vector<bool>{false, true}));
  EXPECT_FALSE(logger->Logged("Load language fail."));
}

TEST_F(PlayerStartTest, SkinThatLoadsNothingShowsTheLastFailureAndGivesNoFilters) {
  paths = {scratch.file("none1/skin.xml"), scratch.file("none2/skin.xml")};
  EXPECT_LT(Start(), 0);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  // The box names paths[1] only: the message of the later failure replaces that of the earlier
  // one, and a failed start shows one box rather than one for each path.
  EXPECT_EQ(dialogs->boxes[0], "SkinLoadError|Cannot create reader " + paths[1] + "\n" + paths[1] + "|0|0");
  // Even a start that fails on its skin has made its controller. The fatal check guards the
  // dereferences below.
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->samples.empty());
  EXPECT_FALSE(controller->receiver);
  EXPECT_FALSE(player->GetRootGlyph());
  EXPECT_FALSE(player->GetOSD());
}

TEST_F(PlayerStartTest, TwoFailingPathsThenAGoodOneKeepTheSecondFailure) {
  const std::string good = WriteSkin("good", PlayerSkinXML("position=\"parent\""));
  paths = {scratch.file("a/skin.xml"), scratch.file("b/skin.xml"), good};
  // The preset text proves that the reload writes its own message instead of leaving or extending
  // what the caller passed in.
  VUString error = UStr(u"preset");
  EXPECT_EQ(player->Start(nullptr, nullptr, nullptr, EVelmoraMobilePlayerType(0), nullptr), 0);
  // Success and a filled error string go together here: the result tells whether some path loaded,
  // while the text still holds the last path that failed. Callers must test the result, not the
  // string.
  EXPECT_EQ(player->ReloadSkin(&error), 0);
  EXPECT_EQ(Str(error), "Cannot create reader " + paths[1] + "\n" + paths[1]);
  EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(PlayerStartTest, FilterSamplesFollowThePlayerType) {
  // Sharpness and picture adjustment always; the equaliser's adapter except for types 3
  // and 4. Pre- and post-processing are handed over first.
  struct Row {
    int type;
    int samples;
    int scenario;
  };
  // Type 0 gives sharpness, picture adjustment and the equaliser's adapter, so 3 samples; type 3
  // drops the adapter and leaves 2.
  for (const Row& row : {Row{0, 3, 3}, Row{2, 3, 2}, Row{3, 2, 5}, Row{4, 2, 0}}) {
    SCOPED_TRACE(row.type);
    // Each row gets its own player, with the host attached before Start and detached after Stop,
    // so nothing carries over from the previous type.
    Var<CVelmoraMobilePlayer> p(VelmoraNew<CVelmoraMobilePlayer>());
    p->SetCallback(host);
    paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\""))};
    ASSERT_EQ(p->Start(nullptr, nullptr, nullptr, EVelmoraMobilePlayerType(row.type), nullptr), 0);
    // Comparing with a one-element vector checks two things: how many samples were handed over,
    // and that it happened once in the whole start.
    EXPECT_EQ(controller->samples, std::vector<int>{row.samples});
    EXPECT_EQ(controller->pre, 1);
    EXPECT_EQ(controller->post, 1);
    EXPECT_TRUE(controller->receiver);
    ASSERT_EQ(controller->resizers.size(), 1u);
    EXPECT_EQ(controller->resizers[0], p->GetSmartResizer());
    p->Stop();
    p->SetCallback(nullptr);
  }
}

TEST_F(PlayerStartTest, ReloadWiresTheOSDAndForcesTheRootName) {
  paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\""))};
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(player->GetOSD());
  VVelmoraComplexOSDFilter complex = VVelmoraComplexOSDFilter::Query(player->GetOSD().Object());
  ASSERT_EQ(controller->osd.size(), 1u);
  // The controller receives the complex filter interface of the very object GetOSD returns, so the
  // pointers must match exactly.
  EXPECT_EQ(controller->osd[0], complex.get());
  VUString error;
  ASSERT_EQ(player->ReloadSkin(&error), 0);
  ASSERT_TRUE(player->GetRootGlyph());
  EXPECT_EQ(Str(player->GetRootGlyph()->GetPropertyName()), "main");
  // Start made the first entry and ReloadSkin the second: every successful load hands the OSD and
  // the resizer to the controller again, so it does not keep those of the replaced skin.
  EXPECT_EQ(controller->osd.size(), 2u);
  EXPECT_EQ(controller->resizers.size(), 2u);
  // Lookups by name search the root first, then the OSD style.
  EXPECT_TRUE(player->FindGlyph(UStr(u"mainVideo")));
  EXPECT_TRUE(player->FindGlyph(UStr(u"osdGround")));
  EXPECT_FALSE(player->FindGlyph(UStr(u"nothing")));
}

TEST_F(PlayerStartTest, SkinWithoutOSDStyleLeavesTheControllersOSDAlone) {
  // The false argument builds the skin without its OSD style. The load still succeeds and has a
  // root glyph, but the controller gets no OSD call, not even one with null.
  paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\"", false))};
  ASSERT_EQ(Start(), 0);
  EXPECT_FALSE(player->GetOSD());
  EXPECT_TRUE(controller->osd.empty());
  EXPECT_TRUE(player->GetRootGlyph());
}

TEST_F(PlayerStartTest, IdentityAnswersItsTable) {
  IVelmoraObject* o = player->QueryInterfaceID(GID_IVelmoraObject);
  auto facet = [&](unsigned id) { return player->QueryInterfaceID(id); };
  // These compare raw pointers, so they pin which interfaces share one base subobject. Changing
  // the order or the set of base classes can break them even when every query still succeeds.
  EXPECT_EQ(facet(GID_IVelmoraMobilePropertyBank), facet(GID_IVelmoraMobileGlyphCallback));
  EXPECT_EQ(facet(GID_IVelmoraMediaInteractivity), facet(GID_IVelmoraMobilePlayer));
  EXPECT_EQ(o, facet(GID_IVelmoraMobilePlayer));
  for (unsigned id : {1u, 372u, 377u, 414u, 617u, 257u, 646u, 612u, 11u, 19u})
    EXPECT_NE(facet(id), nullptr) << id;
  // Ids the player must refuse: a query for them answers null instead of some nearby interface.
  for (unsigned id : {0u, 2u, 383u, 382u, 386u, 476u})
    EXPECT_EQ(facet(id), nullptr) << id;
  EXPECT_STREQ(player->GetModuleName(), "VelmoraMobilePlayer");
  EXPECT_EQ(player->GetMainInterfaceID(), 377u);
  // No skin is loaded and the glyph is null, yet the move requests answer 1 and the bound update
  // 0, so these are fixed answers that need no started player.
  EXPECT_EQ(player->TryMove(nullptr, SRect{}), 1);
  EXPECT_EQ(player->FreeMove(nullptr, SRect{}), 1);
  EXPECT_EQ(player->UpdateBound(nullptr), 0);
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  EXPECT_EQ(player->GetPlayerState(), eVelmoraMobilePlayerStateFullscreen);
}

// A listener that counts what it is told.
class CountingListener
    : public CImplements1<IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                          CVelmoraObject> {
 public:
  // The comma operator counts the call and then returns 0.
  int UpdateProperty(IUString*, IVelmoraObject*) override { return ++told, 0; }
  int told = 0;
};

TEST_F(PlayerStartTest, PropertyBankReachesTheManagerAndSetGoesThroughTheHost) {
  Var<CountingListener> l(VelmoraNew<CountingListener>());
  IVelmoraMobilePropertyBank* bank = player.get();
  EXPECT_EQ(bank->ListenProperty(l, UStr(u"some.text")), 0);
  EXPECT_EQ(bank->PostProperty(nullptr, UStr(u"some.text"), UStr(u"a").Object()), 0);
  // A post stores the value at once but leaves the listeners for later: nobody has been told yet,
  // while the read below already gives "a".
  EXPECT_EQ(l->told, 0);
  EXPECT_EQ(Str(VUString(VelmoraFromObject<IUString>(
                bank->GetProperty(nullptr, UStr(u"some.text"))->QueryInterfaceID(GID_IUString)))),
            "a");
  // Posts are delivered through the player's own set, so through the host.
  player->PostActions();
  EXPECT_EQ(l->told, 1);
  EXPECT_EQ(host->properties, std::vector<std::string>{"some.text"});
  // Unlike a post, a set tells the listener before it returns, so the count goes to 2 without
  // another PostActions.
  EXPECT_EQ(bank->SetProperty(nullptr, UStr(u"some.text"), UStr(u"b").Object()), 0);
  EXPECT_EQ(host->properties, (std::vector<std::string>{"some.text", "some.text"}));
  EXPECT_EQ(l->told, 2);
  EXPECT_EQ(bank->UnlistenProperty(l, UStr(u"some.text")), 0);
  // The listener is already gone, so removing it a second time answers -1.
  EXPECT_EQ(bank->UnlistenProperty(l, UStr(u"some.text")), -1);
  // "dynamic" stays with the player and switches the host's continuous updates.
  EXPECT_EQ(bank->ListenProperty(l, UStr(u"dynamic")), -1);
  // The -1 above does not mean that nothing happened: listening to "dynamic" still turned the
  // updates on, and unlistening turns them off again.
  EXPECT_TRUE(player->IsDynamic());
  EXPECT_EQ(bank->UnlistenProperty(l, UStr(u"dynamic")), -1);
  EXPECT_FALSE(player->IsDynamic());
  // The manager has no listener under this name, which shows that the player kept the request to
  // itself.
  EXPECT_EQ(player->GetPropertyManager()->CheckListeners(UStr(u"dynamic")), 0);
  EXPECT_EQ(host->calls, (std::vector<std::string>{"StartDynamic", "StopDynamic"}));
}

TEST_F(PlayerStartTest, PingReachesTheHostsReceiverUntilStop) {
  paths = {WriteSkin("skin", PlayerSkinXML("position=\"parent\""))};
  ASSERT_EQ(Start(), 0);
  // Drops the events of the start, so that the list below can hold nothing but the ping.
  host->receiver->Clear();
  EXPECT_EQ(player->Ping(), 0);
  EXPECT_EQ(host->receiver->Ids(), std::vector<unsigned>{GID_IVelmoraMediaEvent_Ping});
  // Start has logged too; clearing here leaves only the lines written by Stop.
  logger->ClearLines();
  EXPECT_EQ(player->Stop(), 0);
  const std::vector<std::string> expected = {"Stopping Player...", "Flushing File Settings...", "Stopping Player...",
                                             "Saving Settings...", "Releasing skin...",         "Releasing filters...",
                                             "Cleaning properties...", "Player Stopped"};
  std::vector<std::string> lines = logger->Lines();
  // Keeps the known lines in the order logged, repeats included, and skips the others. Additional
  // log lines therefore do no harm, but a missing, doubled or reordered step fails.
  std::vector<std::string> seen;
  for (const std::string& l : lines)
    if (std::find(expected.begin(), expected.end(), l) != expected.end()) seen.push_back(l);
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(player->GetRootGlyph());
  EXPECT_FALSE(controller->receiver);
  // The settings reach their file.
  EXPECT_TRUE(std::filesystem::exists(scratch.file("settings.xml")));
}

// ---- Screen geometry, painting and pointer input ----

using PlayerScreenTest = PlayerTest;

// The area is 640 by 480 around (420,290). Zoom 100 adds 240 on the left and right and 180 above
// and below, giving 1120 by 840, or 1.75 times; zoom 50 adds half as much. At zoom 1 the height
// becomes 481, and the odd pixel goes to the bottom.
TEST_F(PlayerScreenTest, VideoAreaZoomsAboutItsCentre) {
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  struct Row {
    int zoom;
    SRect picture;
  };
  for (const Row& row : {Row{0, {100, 50, 740, 530}}, Row{1, {99, 50, 741, 531}}, Row{50, {-20, -40, 860, 620}},
                         Row{100, {-140, -130, 980, 710}}}) {
    SCOPED_TRACE(row.zoom);
    SetInt(u"zoom.position", row.zoom);
    // The new zoom must be applied before the record is read.
    player->UpdateProperties();
    const SVideoRendererHWNDInit& r = player->GetVideoRecord();
    EXPECT_EQ(r.picture, row.picture);
    // Only the picture grows. The video area, the excluded rectangle and the pending redraw stay
    // at the skin's rectangle at every zoom.
    EXPECT_EQ(r.video, (SRect{100, 50, 740, 530}));
    EXPECT_EQ(player->GetExcludeRect(), (SRect{100, 50, 740, 530}));
    EXPECT_EQ(player->GetPendingRedraw(), (SRect{100, 50, 740, 530}));
    EXPECT_EQ(r.background, 0xFF000000u);
  }
  // The zoom buttons follow the limits.
  EXPECT_EQ(Text(u"zoom_in.disabled"), "true");
  // The last row left the zoom at 100, the upper limit, so zooming in is disabled and zooming out
  // is not.
  EXPECT_EQ(Text(u"zoom_out.disabled"), "false");
}

TEST_F(PlayerScreenTest, PortraitAreaTurnsOnlyInFullScreen) {
  struct Row {
    int type;
    EVelmoraMobilePlayerState state;
    int rotation;
  };
  // The same 600 by 800 area turns by 1 for type 0 and by -1 for type 3 in full screen, and stays
  // at 0 in the window.
  for (const Row& row : {Row{0, eVelmoraMobilePlayerStateFullscreen, 1}, Row{3, eVelmoraMobilePlayerStateFullscreen, -1},
                         Row{0, eVelmoraMobilePlayerStatePlayer, 0}}) {
    SCOPED_TRACE(row.type * 10 + row.state);
    Var<CVelmoraMobilePlayer> p(VelmoraNew<CVelmoraMobilePlayer>());
    p->SetCallback(host);
    paths = {WriteSkin("skin", PlayerSkinXML("topleft=\"TL(0,0)\" bottomright=\"TL(600,800)\""))};
    ASSERT_EQ(p->Start(nullptr, nullptr, nullptr, EVelmoraMobilePlayerType(row.type), nullptr), 0);
    // The state has to be set before InitScreenRect, which computes the record and its rotation
    // from it.
    p->SetPlayerState(row.state);
    p->InitScreenRect(nullptr, SRect{0, 0, 800, 900}, false, false, false);
    EXPECT_EQ(p->GetVideoRecord().rotation, row.rotation);
    // The OSD turns along with the video, so both fields must agree.
    EXPECT_EQ(p->GetVideoRecord().osd, row.rotation);
    p->Stop();
    p->SetCallback(nullptr);
  }
}

TEST_F(PlayerScreenTest, PaintsGrowThePendingRedrawOnlyOverTheVideo) {
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  VVelmoraCanvas canvas(VelmoraCreate);
  ASSERT_TRUE(canvas);
  ASSERT_EQ(canvas->Init(800, 600, 0, nullptr, 0), 0);
  player->InitScreenRect(canvas, SRect{0, 0, 800, 600}, false, false, false);
  // Starts from an empty redraw, so that what each paint adds can be seen alone.
  player->SetPendingRedraw(SRect{});
  SRect exclude;
  // This paint ends at (90,40), short of the video's corner at (100,50), so it adds nothing; the
  // excluded rectangle is reported all the same.
  player->Paint(SRect{0, 0, 90, 40}, SPoint{0, 0}, &exclude);
  EXPECT_EQ(player->GetPendingRedraw(), SRect{});
  EXPECT_EQ(exclude, (SRect{100, 50, 740, 530}));
  player->Paint(SRect{90, 40, 200, 100}, SPoint{0, 0}, nullptr);
  // The whole painted rectangle is taken, not just its overlap with the video, which would begin
  // at (100,50).
  EXPECT_EQ(player->GetPendingRedraw(), (SRect{90, 40, 200, 100}));
  player->Paint(SRect{150, 80, 300, 300}, SPoint{0, 0}, nullptr);
  // The pending area is the bounding box of both paints: left and top from the first, right and
  // bottom from the second.
  EXPECT_EQ(player->GetPendingRedraw(), (SRect{90, 40, 300, 300}));
}

TEST_F(PlayerScreenTest, RendererGetsTheRecordOnceThenRedrawsAndWaitsWhileHeld) {
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  // InitScreenRect pushed the freshly computed record.
  ASSERT_EQ(controller->inits.size(), 1u);
  EXPECT_EQ(controller->inits[0].video, (SRect{100, 50, 740, 530}));
  // Held: nothing, unless forced; the flag is spent by the push.
  controller->state = 3;
  player->SetPendingRedraw(SRect{0, 0, 10, 10});
  player->UpdateRenderer();
  EXPECT_TRUE(controller->redraws.empty());
  player->SetForcedRedraw(true);
  player->UpdateRenderer();
  // The rectangle refused while held was kept and goes out with the forced push.
  EXPECT_EQ(controller->redraws, std::vector<SRect>{(SRect{0, 0, 10, 10})});
  EXPECT_FALSE(player->IsForcedRedraw());
  EXPECT_EQ(player->GetPendingRedraw(), SRect{});
  // The record has not changed since the first push, so the renderer gets a redraw and no second
  // init.
  EXPECT_EQ(controller->inits.size(), 1u);
}

TEST_F(PlayerScreenTest, SecondPressOnTheSameGlyphIsADoubleClickAndAThirdStartsOver) {
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  // The video glyph hands its actions to the controller, so the controller sees the
  // kinds the root received.
  auto press = [&] {
    player->OnAction(SPoint{300, 300}, SInterAction(kGlyphActionPress, 0));
    player->OnAction(SPoint{300, 300}, SInterAction(kGlyphActionRelease, 0));
  };
  // Counts over everything recorded so far, so the expected numbers below are running totals.
  auto doubles = [&] { return std::count(controller->actions.begin(), controller->actions.end(), 5); };
  press();
  // The clock counts in units of 100 ns, so 10,000 make a millisecond.
  Advance(4000000);  // 400 ms
  press();
  EXPECT_EQ(doubles(), 1);
  Advance(1000000);
  press();
  // Only 100 ms after the second press, yet no new double click: the pair used up both presses,
  // and this one counts as a first press.
  EXPECT_EQ(doubles(), 1);
  Advance(6000000);  // 600 ms: too late for a pair
  press();
  EXPECT_EQ(doubles(), 1);
  Advance(1000000);
  press();
  // The late fourth press became a first press itself, so the fifth, 100 ms after it, completes a
  // pair.
  EXPECT_EQ(doubles(), 2);
}

TEST_F(PlayerScreenTest, FullScreenActionsAfterThreeQuietSecondsAnswerOne) {
  // An answer of 1 means the quiet time has passed. The first move sets the reference point and
  // time, and 3.1 seconds go by before the next action.
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  // Points beyond the screen: nothing in the skin takes them (the root answers 0).
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  EXPECT_EQ(player->OnAction(SPoint{910, 910}, SInterAction(kGlyphActionMove, 0)), 0);
  Advance(31000000);
  // Jitter of 3 pixels is no activity: the quiet time holds.
  EXPECT_EQ(player->OnAction(SPoint{912, 911}, SInterAction(kGlyphActionMove, 0)), 1);
  // Other kinds of action get the same answer as long as the pointer stays quiet.
  EXPECT_EQ(player->OnAction(SPoint{912, 911}, SInterAction(kGlyphActionHitProbe, 0)), 1);
  // A real move wakes it.
  EXPECT_EQ(player->OnAction(SPoint{940, 940}, SInterAction(kGlyphActionMove, 0)), 0);
  Advance(29000000);
  // Only 2.9 seconds have passed since the real move, just under the limit.
  EXPECT_EQ(player->OnAction(SPoint{940, 940}, SInterAction(kGlyphActionLeave, 0)), 0);
  // In the window nothing is counted.
  player->SetPlayerState(eVelmoraMobilePlayerStatePlayer);
  Advance(40000000);
  EXPECT_EQ(player->OnAction(SPoint{940, 940}, SInterAction(kGlyphActionMove, 0)), 0);
}

TEST_F(PlayerScreenTest, OnlyTheRootGlyphIsServed) {
  StartWithVideo("topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"");
  VVelmoraMobileGlyph video = player->FindGlyph(UStr(u"mainVideo"));
  ASSERT_TRUE(video);
  IVelmoraMobileGlyph* root = player->GetRootGlyph();
  // The start has already made host calls; they are cleared so that the lists below show only
  // these requests.
  host->calls.clear();
  const SRect r{1, 2, 3, 4};
  EXPECT_EQ(player->Invalidate(video, &r), 0);
  // A refused move answers -1, whereas a refused invalidation answers 0 like a served one, so only
  // the empty call list shows that it was ignored.
  EXPECT_EQ(player->MoveRect(video, r, SPoint{0, 0}), -1);
  EXPECT_EQ(player->InvalidateNoPaint(video, r), 0);
  EXPECT_TRUE(host->calls.empty());
  EXPECT_EQ(player->Invalidate(root, &r), 0);
  // A null rectangle stands for the whole screen, recorded as 0,0,800,600.
  EXPECT_EQ(player->Invalidate(root, nullptr), 0);
  EXPECT_EQ(player->InvalidateNoPaint(root, r), 0);
  // An unusual answer shows that the player returns the host's own result for a move unchanged.
  host->moveAnswer = 7;
  EXPECT_EQ(player->MoveRect(root, r, SPoint{0, 0}), 7);
  EXPECT_EQ(host->calls, (std::vector<std::string>{"InvalidateRect 1,2,3,4 now", "InvalidateRect 0,0,800,600 now",
                                                   "InvalidateRect 1,2,3,4 later", "MoveRect 1,2,3,4"}));
}

}  // namespace
}  // namespace velmora::test
