// The list page on a real browser control from a small skin, the recording loader and
// preview items: only playable entries with the page's own indicators, the cursor on a
// list without the current channel (locationID kept), "UpdatePlaylist" on key up only (the
// list shown kept until the new one came), the seal buttons, the commands, deactivation,
// and the keys between the list and the page buttons above it.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_List.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/BrowsingPageKit.h"

namespace velmora::test {
namespace {

class ListPageTest : public BrowsingPageTest {
 protected:
  void SetUp() override {
    BrowsingPageTest::SetUp();
    LoadRoot(skinXml, u"window", SRect{0, 0, 320, 200});
    page = VelmoraNew<CVelmoraTV_List>();
    page->SetChannels(model);
    page->SetTranslator(windowTranslator);
    page->SetPreviewManager(previews);
    page->SetCommon(tv);
    page->Load(nullptr, nullptr);
    folder = NewLocation({.id = "f", .name = "Folder", .type = 1});
    a = NewLocation({.id = "a", .name = "A"});
    b = NewLocation({.id = "b", .name = "B", .preview = "xttpo://127.0.0.1:4102/preview"});
    c = NewLocation({.id = "c", .name = "C"});
    radio = NewLocation({.id = "r", .name = "Radio", .type = 3});
  }
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
    }
    page.Release();
    folder.Release();
    a.Release();
    b.Release();
    c.Release();
    radio.Release();
    BrowsingPageTest::ReleaseAll();
  }
  // Activation with "locationID" set, then the list {folder, a, b, c, radio}.
  void Show(const char* current) {
    Set(u"locationID", Text(current).Object());
    page->Activate();
    loader->PostList(Entries({folder, a, b, c, radio}));
    EXPECT_EQ(Pump(page.get()), std::vector<int>{0});
  }
  int Cursor() {
    return VVelmoraMobileList::Query(VelmoraToObject(page->GetBrowser()))->ListGetCursorPosition();
  }
  int Shown() { return page->GetBrowser()->GetState()->Count(); }

  const char* skinXml = kListPageSkin;  // set before SetUp
  Var<CVelmoraTV_List> page;
  Var<FakeChannelLocation> folder, a, b, c, radio;
};

TEST_F(ListPageTest, ShowsOnlyPlayableEntriesWithItsOwnIndicatorsAndPreview) {
  loader->autoAnswer = 1;  // the other entries need nothing: the current one's preview starts
  Set(u"locationID", Text("b").Object());
  page->Activate();
  EXPECT_EQ(Property(u"sbutton-list.sealsilent"), "i:1");
  EXPECT_EQ(Property(u"sbutton-list.setfocus"), "null") << "the cursor goes to the list, not to the page's button";
  EXPECT_EQ(Property(u"sbutton-main.sealsilent"), "i:0");
  EXPECT_EQ(Property(u"sbutton-matrix.sealsilent"), "i:0");
  EXPECT_EQ(Property(u"loading.state"), "s:loading_off");
  EXPECT_EQ(Property(u"loading_list.state"), "s:loading_on") << "no entries yet";
  EXPECT_EQ(Property(u"button-play.disabled"), "s:true");
  EXPECT_EQ(Property(u"channels.state"), "s:channels-none") << "no channel keys offered yet";
  ASSERT_TRUE(page->GetBrowser());
  ASSERT_TRUE(page->GetInteractivity()) << "the focus glyph";
  EXPECT_EQ(previews->log.front(), "create item0");

  loader->PostList(Entries({folder, a, b, c, radio}));
  EXPECT_EQ(Pump(page.get()), std::vector<int>{0});
  EXPECT_EQ(Shown(), 4) << "the folder is not playable";
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(Property(u"button-play.disabled"), "s:false");
  EXPECT_EQ(Property(u"button-matrix.disabled"), "s:false");
  EXPECT_EQ(Property(u"channels.state"), "s:channels-some");
  EXPECT_EQ(Property(u"loading_list.state"), "s:loading_off");
  EXPECT_EQ(Property(u"loading.state"), "s:loading_off") << "the main page's indicator is left alone";
  EXPECT_EQ(tv->Matching("name").back(), "name B");
  const Lines starts = previews->Matching("Start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].rfind("item0 Start xttpo://127.0.0.1:4102/preview?brand=Velmora", 0), 0u) << starts[0];
  EXPECT_NE(starts[0].find(" -> thumbnail-main.image"), std::string::npos) << starts[0];
}

TEST_F(ListPageTest, AListWithoutTheCurrentChannelMovesTheCursorButKeepsLocationID) {
  loader->autoAnswer = 1;
  Show("gone");
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Property(u"locationID"), "s:gone");
  EXPECT_EQ(Property(u"button-play.disabled"), "s:true");
  EXPECT_EQ(Property(u"button-matrix.disabled"), "s:true");
  EXPECT_EQ(tv->Matching("name").back(), "name (null)");

  // The user moves the cursor: that channel becomes current and is asked for its details.
  loader->ClearCalls();
  tv->calls.clear();
  page->MobileBrowserItemSelected(page->GetBrowser(), 2, nullptr, kBrowserActivate);
  EXPECT_EQ(Property(u"locationID"), "s:c");
  EXPECT_EQ(Property(u"button-play.disabled"), "s:false");
  EXPECT_EQ(previews->log.back().rfind("item0", 0), 0u);
  EXPECT_EQ(LoaderCount("StartAutoPreloadingItem c 8 0"), 1);
  EXPECT_EQ(tv->calls, (Lines{"thumbnail", "name C"}));
  // The same channel again changes nothing; a click plays the row's channel.
  tv->calls.clear();
  page->MobileBrowserItemSelected(page->GetBrowser(), 2, nullptr, kBrowserActivate);
  EXPECT_TRUE(tv->calls.empty());
  page->MobileBrowserItemSelected(page->GetBrowser(), 3, nullptr, kBrowserSelect);
  page->MobileBrowserItemSelected(page->GetBrowser(), 9, nullptr, kBrowserPlay);
  EXPECT_EQ(tv->calls, Lines{"play r"});
}

TEST_F(ListPageTest, UpdatePlaylistActsOnKeyUpOnly) {
  Show("a");
  ASSERT_EQ(Shown(), 4);
  loader->ClearCalls();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandUpdatePlaylist, true), 1);
  EXPECT_TRUE(loader->Calls().empty()) << "key down is ignored";
  EXPECT_EQ(Shown(), 4);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandUpdatePlaylist, false), 1);
  EXPECT_EQ(LoaderCount("StartGetSublocations"), 1);
  EXPECT_EQ(Shown(), 4) << "the list shown stays until the new one came";
  loader->PostList(Entries({a, c}));
  Pump(page.get());
  EXPECT_EQ(Shown(), 2);
}

TEST_F(ListPageTest, SealButtonsAndClicks) {
  Show("b");
  struct Row {
    const char16_t* name;
    int value;
    int answer;
    Lines calls;
  };
  const Row rows[] = {
      {u"sbutton-list.seal", 1, 0, {}},
      {u"sbutton-main.seal", 0, 0, {}},
      {u"sbutton-main.seal", 1, 0, {"state 2"}},
      {u"sbutton-matrix.seal", 0, 0, {}},
      {u"sbutton-matrix.seal", 1, 0, {"state 4"}},
      {u"button-play.click", 1, 0, {"play b"}},
      {u"button-other.click", 1, 1, {}},
  };
  for (const Row& row : rows) {
    tv->calls.clear();
    EXPECT_EQ(Click(page.get(), row.name, row.value), row.answer) << u8(row.name);
    EXPECT_EQ(tv->calls, row.calls) << u8(row.name);
  }
  // Releasing the page's own seal keeps it pressed.
  Set(u"sbutton-list.sealsilent", Int(0));
  EXPECT_EQ(Click(page.get(), u"sbutton-list.seal", 0), 0);
  EXPECT_EQ(Property(u"sbutton-list.sealsilent"), "i:1");
}

TEST_F(ListPageTest, Commands) {
  Show("b");
  tv->calls.clear();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandEnter, true), 0);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandEnter, false), 0);
  EXPECT_EQ(tv->calls, (Lines{"OnID2 151 1", "OnID2 151 0"}));
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandPlayerLoading, false, Int(CVelmoraTV_List::kFirstSign)), 1);

  // Reopen after a playback problem: element 1 names the channel.
  tv->calls.clear();
  VSmartArray args(VelmoraCreate);
  args->Add(Text("ignored").Object());
  args->Add(Text("c").Object());
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandTryReopen, false, args.get()), 0);
  VSmartArray unknown(VelmoraCreate);
  unknown->Add(Text("x").Object());
  unknown->Add(Text("f").Object());  // a folder is not among the page's entries
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandTryReopen, false, unknown.get()), 0);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandTryReopen, false, nullptr), 0);
  EXPECT_EQ(tv->calls, Lines{"play c"});

  // Escape (and the left soft key) goes back to the main page, once per press.
  tv->calls.clear();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandEscape, false), 1);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandEscape, true), 1);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandLeftSoftkey, true), 1);
  EXPECT_EQ(tv->calls, (Lines{"state 2", "state 2"}));

  // Inactivate stops the preview; Activate asks again.
  previews->log.clear();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandInactivate, false), 1);
  EXPECT_EQ(previews->log, Lines{"item0 Stop"});
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandUpdateChannelsContent, false), 1);
  EXPECT_EQ(Shown(), 4);
}

TEST_F(ListPageTest, ReopenWithAnEmptyListIsNotConsumed) {
  Set(u"locationID", Text("b").Object());
  page->Activate();
  VSmartArray args(VelmoraCreate);
  args->Add(Text("x").Object());
  args->Add(Text("b").Object());
  EXPECT_EQ(Command(page.get(), CVelmoraTV_List::kCommandTryReopen, false, args.get()), 1);
  EXPECT_TRUE(tv->Matching("play").empty());
}

TEST_F(ListPageTest, ALoadedCurrentEntryRefreshesTheThumbnailWhileNoPreviewRuns) {
  Show("c");
  tv->calls.clear();
  loader->PostLoaded(c, false);
  EXPECT_EQ(Pump(page.get()), std::vector<int>{0});
  EXPECT_EQ(tv->Matching("thumbnail"), Lines{"thumbnail"});
  tv->calls.clear();
  loader->PostLoaded(a, false);
  Pump(page.get());
  EXPECT_TRUE(tv->Matching("thumbnail").empty()) << "not the current entry";
}

TEST_F(ListPageTest, DeactivationEmptiesTheBrowserAndLetsThePreviewGo) {
  Show("b");
  const int held = Count(VelmoraToObject(page.get()));
  previews->log.clear();
  loader->ClearCalls();
  page->Deactivate();
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(previews->log, (Lines{"item0 Stop", "remove item0", "item0 SetItemInfo null"}));
  EXPECT_EQ(LoaderCount("StopPreloading"), 1);
  EXPECT_EQ(LoaderCount("SetBrowser null"), 1);
  EXPECT_EQ(Property(u"loading_list.state"), "s:loading_off");
  EXPECT_EQ(Property(u"loading_list2.state"), "s:loading_off");
  EXPECT_FALSE(page->GetPreviewItem());
  EXPECT_EQ(Count(VelmoraToObject(page.get())), held) << "nothing holds the page";
  // Replies of requests made before the stop are stale.
  loader->PostList(Entries({a}), nullptr);
  EXPECT_EQ(Shown(), 0);
  // Activating again makes a new preview item.
  page->Activate();
  EXPECT_EQ(previews->items.size(), 2u);
}

// The list page as the program's skin lays it out: the list in the page's focus under the
// page buttons (a nested focus of seal buttons); the list lets Up go from its first row.
class ListPageKeysTest : public ListPageTest {
 protected:
  ListPageKeysTest() {
    skinXml =
        "<gradient name='look' tl='#FF000000' position='parent'/>"
        "<gradient name='cursor' tl='#FFFFFFFF' position='parent'/>"
        "<body name='row' store='true' prefSize='0,40'>"
        "  <button property='listItem' normal='look' active='cursor' position='parent'/>"
        "</body>"
        "<translator name='window' store='true' position='parent'>"
        "  <focus property='list-focus' position='parent'>"
        "    <browser property='browser-list' item='row' leaveAtStart='true' topleft='TL(0,40)' bottomright='BR(0,0)'/>"
        "    <focus topleft='TR(-90,0)' bottomright='TR(0,30)'>"
        "      <sealbutton property='sbutton-main' normal='look' active='cursor' topleft='TL(0,0)' bottomright='TL(30,30)'/>"
        "      <sealbutton property='sbutton-list' normal='look' active='cursor' topleft='TL(30,0)' bottomright='TL(60,30)'/>"
        "      <sealbutton property='sbutton-matrix' normal='look' active='cursor' topleft='TL(60,0)' bottomright='TL(90,30)'/>"
        "    </focus>"
        "  </focus>"
        "</translator>";
  }
  // A key pressed and released as the application offers it to the page's focus; whether
  // the press was taken.
  bool Key(int bit) {
    IVelmoraMediaInteractivity* focus = page->GetInteractivity();
    const bool taken = focus->OnAction(SPoint{-1, -1}, SInterAction(kGlyphActionKeyDown, bit)) != 0;
    focus->OnAction(SPoint{-1, -1}, SInterAction(kGlyphActionKeyUp, bit));
    return taken;
  }
  // Where the page's cursor is: "row N" of the list, "list" (one without rows), a page
  // button's name, or "none".
  std::string Cursor() {
    auto same = [](IVelmoraObject* x, IVelmoraObject* y) {
      return x && y && x->QueryInterfaceID(GID_IVelmoraObject) == y->QueryInterfaceID(GID_IVelmoraObject);
    };
    VVelmoraMobileFocusManager pageFocus = VVelmoraMobileFocusManager::Query(VelmoraToObject(page->GetInteractivity()));
    VVelmoraMobileFocus member = pageFocus ? pageFocus->GetFocused() : VVelmoraMobileFocus();
    IVelmoraObject* list = VelmoraToObject(page->GetBrowser());
    if (member && same(VelmoraToObject(member.get()), list)) {
      VVelmoraMobileFocus row = VVelmoraMobileFocusManager::Query(list)->GetFocused();
      return row && row->IsFocused() ? "row " + std::to_string(ListPageTest::Cursor()) : "list";
    }
    for (const char16_t* name : {u"sbutton-main", u"sbutton-list", u"sbutton-matrix"}) {
      VVelmoraMobileGlyph button = window->FindGlyph(UStr(name), true);
      VVelmoraMobileFocus focus = button ? VVelmoraMobileFocus::Query(VelmoraToObject(button.get())) : nullptr;
      if (focus && focus->IsFocused()) return u8(name);
    }
    return "none";
  }
};

// Up from the list's first row (or from a list without rows) reaches the page buttons,
// the first of them; Down comes back to the list, on the row it left. Up from a row
// further down moves along the list.
TEST_F(ListPageKeysTest, UpFromTheFirstRowReachesThePageButtonsAndDownComesBack) {
  struct Case {
    const char* what;
    const char* current;  // "locationID" at activation
    std::vector<IVelmoraContentLocation*> entries;
    const char* before;  // the cursor at first, and again after Down
    const char* up;      // after Up
  } cases[] = {
      {"the first row", "a", {folder, a, b, c}, "row 0", "sbutton-main"},
      {"a row further down", "c", {folder, a, b, c}, "row 2", "row 1"},
      {"a list without rows", "a", {folder}, "list", "sbutton-main"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Set(u"locationID", Text(k.current).Object());
    page->Activate();
    loader->PostList(Entries(k.entries));
    Pump(page.get());
    EXPECT_EQ(Cursor(), k.before);
    EXPECT_TRUE(Key(0x20)) << "Up";
    EXPECT_EQ(Cursor(), k.up);
    EXPECT_TRUE(Key(0x40)) << "Down";
    EXPECT_EQ(Cursor(), k.before) << "Down comes back to the row it left";
    page->Deactivate();
  }
}

}  // namespace
}  // namespace velmora::test
