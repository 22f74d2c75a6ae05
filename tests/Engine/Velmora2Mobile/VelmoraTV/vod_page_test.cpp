// The video-on-demand page on a small skin (a translator root holding the page's browser
// and focus body), a catalog model with a scripted catalog location and the recording
// loader: activation over the catalog's history, selection by reaction, the navigation
// properties and buttons, the commands (the delayed full indicator, reopening with a start
// position, reloading the level) and the list arriving with the cursor on the last entry.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VOD.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/FakeGlyphHub.h"
#include "tests/support/GlyphKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> Lines;

// The catalog: its base is what the page and the entries set; "SetBase x" is recorded.
class CatalogLocation : public FakeChannelLocation {
 public:
  // Keeps the base and logs it, so a test can tell from the calls which levels the page put on
  // show and in which order.
  void SetBase(IUString* b) override {
    base = b;
    calls.push_back("SetBase " + Str(b));
  }
  VUString GetBase() override { return base; }
  // Takes the base from the entry, and a null entry leaves an empty one. The log uses a name of
  // its own, so an expected "SetBase x" is not met by a change made through an entry.
  void SetBaseLocation(IVelmoraContentLocation* entry) override {
    base = entry ? entry->GetBase() : VUString();
    calls.push_back("SetBaseLocation " + Str(base));
  }
  const char16_t* GetLocationTypeID() override { return u"Catalog"; }

  VUString base;
  Lines calls;
};

// An entry with a reaction per field and, for a sub-catalog, the base it leads to.
class EntryLocation : public FakeChannelLocation {
 public:
  // The field is used directly as an index into three slots, so it must be 0, 1 or 2.
  int GetReaction(EContentLocationField field) override { return reactions[field]; }
  VUString GetBase() override { return base; }
  int reactions[3] = {0, 0, 0};
  VUString base;
};

// Builds an entry that answers the same reaction for each field, so the browser action a test
// picks doesn't change what happens. In these tests 1 opens a sub-catalog, 2 plays, 3 runs an
// action and 0 does nothing. The base stays unset when the text is empty.
Var<EntryLocation> Entry(const std::string& id, int reaction, const std::string& base = "",
                         const std::string& url = "") {
  Var<EntryLocation> e(VelmoraNew<EntryLocation>());
  e->Set({.id = id, .name = id, .type = 1, .url = url});
  for (int& r : e->reactions) r = reaction;
  if (!base.empty()) e->base = Text(base);
  return e;
}

// The application as the page sees it: lookups real, the calls that leave the page
// recorded.
class VODTV : public CVelmoraTV {
 public:
  // One delayed command as the page asked for it. The param is held here so that a test can later
  // hand the same object back to the page, as if the delay had run out.
  struct Delayed {
    unsigned id;
    VVelmoraObject param;
    int delay;
  };
  // Nothing is scheduled: the event's id and param are noted and time stands still until a test
  // sends the command itself through Command(). Events without the OnID interface leave no record.
  int SendDelayedEvent(IVelmoraEvent* e, int delay) override {
    auto onId = VVelmoraMediaEvent_OnID::Query(VelmoraToObject(e));
    if (onId) delayed.push_back({onId->GetID(), onId->GetParam(), delay});
    return 0;
  }
  // Logs the state number and just the flags that are set, for instance "SetState 6 push clear".
  int SetState(EVelmoraTVState state, bool push, bool clear) override {
    calls.push_back("SetState " + std::to_string(state) + (push ? " push" : "") + (clear ? " clear" : ""));
    return 0;
  }
  int SetChannelsPlayback(CVelmoraTV_Channels* channels) override {
    playbackModel = channels;
    return 0;
  }
  // The startSeek property has to be read here, during the call, because the page has removed it
  // again by the time the command returns. " page" or " -" tells whether a click object was
  // passed. The base class then runs for real, so its SetState and playbackID can be checked as
  // well.
  int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick* click, CVelmoraTV_Channels* channels,
                EContentLocationField field) override {
    const std::string seek = ValueText(GetBank()->GetProperty(nullptr, UStr(u"startSeek")));
    calls.push_back("PlayClick " + Str(location->GetLocationID()) + (click ? " page" : " -") + " field " +
                    std::to_string(field) + " startSeek " + seek);
    return CVelmoraTV::PlayClick(location, click, channels, field);
  }
  int SetName(IUString* name) override { return names.push_back(Str(name)), 0; }
  bool IsActive() override { return true; }
  int OnPlaylistLoaded() override { return 0; }
  // Logs what the page passes on instead of handling itself, with the value as text such as "i:1".
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject) override {
    calls.push_back("OnID2 " + std::to_string(id) + " " + ValueText(value));
    return 0;
  }

  std::vector<Delayed> delayed;
  Lines calls;
  Lines names;
  CVelmoraTV_Channels* playbackModel = nullptr;
};

// SetUp finds the browser by its property name, main-browser-vod, so the name here and the one
// there must stay equal. The row template is stored apart from the root because the browser refers
// to it by name.
const char* kVODSkin =
    "<body name='row' store='true' prefSize='0,30'/>"
    "<translator name='vodroot' store='true' position='parent'>"
    "<browser property='main-browser-vod' item='row' position='parent'/>"
    "<body property='main-focus-vod' position='parent'/>"
    "</translator>";

class VODPageTest : public ChannelsTest {
 protected:
  // Builds from the outside in: skin and browser, then the model on its catalog, then the
  // application with its settings bank, and last the page that is given all of them. The ASSERT
  // lines can leave SetUp early, so later members may still be null when ReleaseAll runs.
  void SetUp() override {
    ChannelsTest::SetUp();
    hub = VelmoraNew<FakeGlyphHub>();
    top = VelmoraNew<RecordingRoot>();
    skin.services = hub.get();
    ASSERT_GE(skin.Load(kVODSkin), 0) << skin.Error();
    const SRect area{0, 0, 300, 300};
    root = skin.Live(u"vodroot", top.get(), &area);
    ASSERT_TRUE(root);
    VVelmoraMobileGlyph b = root->FindGlyph(UStr(u"main-browser-vod"), true);
    browser = b ? VVelmoraMobileBrowser::Query(VelmoraToObject(b.get())) : VVelmoraMobileBrowser();
    ASSERT_TRUE(browser);

    catalog = VelmoraNew<CatalogLocation>();
    catalog->Set({.id = "vod-root", .name = "Films", .type = 0});
    vod = NewModel(CVelmoraTV_Channels::kModeVOD);
    vod->SetVODMode(true);
    vod->SetLocation(catalog);
    tv = VelmoraNew<VODTV>();
    // The bank holds the histories of the catalogs. The test keeps its own reference, so Steps()
    // can read it without asking the page.
    settingsBank = CVelmoraTV_VODHistory::NewBank();
    Set(u"set-bank", settingsBank.Object());

    page = VelmoraNew<CVelmoraTV_VOD>();
    page->SetChannels(vod);
    page->SetTranslator(VVelmoraMobileSkinTranslator::Query(VelmoraToObject(root.get())));
    page->SetCommon(tv);
    // Forgets the requests made while the model was being set up, so ListRequests() counts from
    // the start of the test.
    loader->ClearCalls();
  }
  // Takes the page off the model, translator and application before any of these is released, and
  // clears the callbacks of tv and root before letting them go. The null checks cover a SetUp that
  // ended early. The base class comes last because this fixture still uses its loader and queue.
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
      page->SetTranslator(nullptr);
    }
    page.Release();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    vod.Release();
    catalog.Release();
    entries.clear();
    browser.Release();
    if (root) root->SetCallback(nullptr);
    root.Release();
    settingsBank.Release();
    skin = TestSkin();
    top.Release();
    hub.Release();
    ChannelsTest::ReleaseAll();
  }
  void Set(const char16_t* name, IVelmoraObject* v) { tv->GetBank()->SetProperty(nullptr, UStr(name), v); }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  // The three navigation buttons: "b f h" with 1 for enabled.
  std::string Buttons() {
    std::string out;
    // The properties say "disabled", so "s:false" becomes 1. A "?" shows that the page has not set
    // the property at all or has given it another value. "101" therefore means back and home
    // enabled, forward disabled.
    for (const char16_t* n : {u"button-back-vod.disabled", u"button-forward-vod.disabled", u"button-home-vod.disabled"})
      out += Property(n) == "s:false" ? "1" : Property(n) == "s:true" ? "0" : "?";
    return out;
  }
  // The catalog answers the level for its base with the given entries.
  void Deliver(const std::vector<Var<EntryLocation>>& level) {
    // The list takes raw pointers, so each entry is also stored in the fixture, which holds it
    // until ReleaseAll.
    std::vector<IVelmoraContentLocation*> list;
    for (const auto& e : level) {
      list.push_back(e.get());
      entries.push_back(e);
    }
    // Posting only queues the list. The page sees it once the loop below has drained the queue
    // into SendEvent.
    loader->PostList(Entries(list));
    while (VVelmoraEvent e = queue->Take()) page->SendEvent(e);
  }
  // Hands every queued event to the page.
  void Pump() {
    while (VVelmoraEvent e = queue->Take()) page->SendEvent(e);
  }
  // Opens the page on the catalog with the home base.
  void Enter(const char16_t* home = u"films") {
    // The home base is part of the history's key, so it is set before activation opens that
    // history.
    page->SetBase(UStr(home));
    page->Activate();
  }
  // Reads the stored history instead of the page's own state, as the position, a space and the
  // bases in order: "1 films,films/c" is two steps with the second one current. A "-" stands for a
  // history without a position. The key is fixed to the id vod-root, so the result doesn't follow
  // a catalog whose id was changed.
  std::string Steps() {
    CVelmoraTV_VODHistory h;
    h.Bind(CVelmoraTV_VODHistory::Open(settingsBank, CVelmoraTV_VODHistory::Key(UStr(u"vod-root"), page->HomeBase())));
    int64_t pos = 0;
    std::string out = h.Position(&pos) ? std::to_string(pos) : "-";
    out += " ";
    for (int k = 0;; ++k) {
      VUString s = VUString::Query(h.Bank()->FindBody(CStringOperator::FromI32(k).Object()).Object());
      // Stops at the first missing index. An empty base is still a step and prints as nothing
      // after its comma, as in "2 films,series/2,".
      if (!s) break;
      out += (k ? "," : "") + Str(s);
    }
    return out;
  }
  int Cursor() { return VVelmoraMobileList::Query(VelmoraToObject(browser.get()))->ListGetCursorPosition(); }
  // Takes the item from the model's current list, so a level must have been delivered before the
  // index means anything.
  int Select(int index, EBrowserSelectedAction action) {
    VSmartTArray<VVelmoraMobileBrowserItem> items = vod->GetChannels(false);
    return page->MobileBrowserItemSelected(browser, index, items->TGetIndexed(index), action);
  }
  // A click reaches the page as a property name with a null value; the name alone carries the
  // meaning.
  int Prop(const char16_t* name) { return page->SetProperty(nullptr, UStr(name), nullptr); }
  // Sends a command as a press unless told otherwise. The output arguments are dropped, so tests
  // judge by the return value and the recorded calls.
  int Command(unsigned id, IVelmoraObject* value = nullptr, bool down = true) {
    VUString text;
    bool click = false, release = false;
    const char16_t* button = nullptr;
    return page->OnID(id, value, text, down, click, release, button);
  }
  int ListRequests() {
    int n = 0;
    // rfind with position 0 matches at the start of the text only, so this counts the calls that
    // begin with the name, whatever arguments follow.
    for (const std::string& c : loader->Calls()) n += c.rfind("StartGetSublocations", 0) == 0;
    return n;
  }

  Var<FakeGlyphHub> hub;
  Var<RecordingRoot> top;
  TestSkin skin;
  VVelmoraMobileStyle root;
  VVelmoraMobileBrowser browser;
  Var<CatalogLocation> catalog;
  Var<CVelmoraTV_Channels> vod;
  Var<VODTV> tv;
  VSmartBank settingsBank;
  Var<CVelmoraTV_VOD> page;
  std::vector<Var<EntryLocation>> entries;
};

// With no stored history the home base becomes step 0, and the catalog is based once. There is
// nothing to go back or forward to and the page is already at home, hence "000".
TEST_F(VODPageTest, AFreshCatalogStartsOnItsHomeBase) {
  EXPECT_EQ(u8(page->GetPageName()), "vod");
  Enter();
  EXPECT_EQ(catalog->calls, (Lines{"SetBase films"}));
  EXPECT_EQ(Steps(), "0 films");
  EXPECT_EQ(Buttons(), "000");
  EXPECT_EQ(ListRequests(), 1);
  Deliver({Entry("a", 2), Entry("b", 1, "films/b")});
  EXPECT_EQ(browser->GetState()->Count(), 2);
  EXPECT_EQ(Cursor(), 0) << "no entry visited yet: the first";
  EXPECT_EQ(Property(u"vod-name-main.text"), "s:Films");
  EXPECT_EQ(tv->names.back(), "Films");
  EXPECT_TRUE(page->GetInteractivity()) << "the focus body";
}

TEST_F(VODPageTest, ASubCatalogIsANewStepAndTheCursorComesBackToTheEntry) {
  Enter();
  Deliver({Entry("a", 2), Entry("b", 1, "films/b"), Entry("c", 1, "films/c")});
  // Activating an entry marks it as the last visited without changing the level; the select on the
  // next line adds the step.
  EXPECT_EQ(Select(2, kBrowserActivate), 0);
  EXPECT_EQ(Select(2, kBrowserSelect), 0);
  EXPECT_EQ(catalog->calls.back(), "SetBase films/c") << "re-activation shows the new step";
  EXPECT_EQ(Steps(), "1 films,films/c");
  EXPECT_EQ(Buttons(), "101");
  EXPECT_EQ(browser->GetState()->Count(), 0) << "the new level is still loading";
  Deliver({Entry("c1", 2), Entry("c2", 2)});
  EXPECT_EQ(Cursor(), 0);
  Select(1, kBrowserActivate);

  // Back: the first level again, the cursor on the entry visited last there... which is
  // "c2" in the history, not in this level: the first entry.
  EXPECT_EQ(Prop(u"button-back-vod.click"), 0);
  // Going back moves the position and keeps both steps, which is what enables the forward button.
  EXPECT_EQ(Steps(), "0 films,films/c");
  EXPECT_EQ(Buttons(), "010");
  Deliver({Entry("a", 2), Entry("b", 1, "films/b"), Entry("c", 1, "films/c")});
  EXPECT_EQ(Cursor(), 0);
  // Marks "c" as visited again. No list is delivered after the forward click below, so nothing on
  // the deeper level replaces it, and the cursor can return to index 2 after going back.
  Select(2, kBrowserActivate);
  EXPECT_EQ(Prop(u"button-forward-vod.click"), 0);
  EXPECT_EQ(Steps(), "1 films,films/c");
  EXPECT_EQ(Prop(u"button-back-vod.click"), 0);
  Deliver({Entry("a", 2), Entry("b", 1, "films/b"), Entry("c", 1, "films/c")});
  EXPECT_EQ(Cursor(), 2) << "the entry visited last";

  // Another sub-catalog from step 0 drops the forward step.
  Select(1, kBrowserInfo);
  // The position was 0 of "films,films/c". A new step cuts off what follows the position and is
  // then appended, giving "films,films/b" with position 1.
  EXPECT_EQ(Steps(), "1 films,films/b");
  // Back and forward at the ends do nothing, not even a re-activation.
  catalog->calls.clear();
  EXPECT_EQ(Prop(u"button-forward-vod.click"), 0);
  EXPECT_TRUE(catalog->calls.empty());
}

// Reaction 2 goes through PlayClick and changes the state, reaction 3 goes through PlayClick
// without a state change, and reaction 0 makes no call at all. The action decides the field: play
// asks for field 0, info for field 1.
TEST_F(VODPageTest, ReactionsPickPlayActionOrNothing) {
  Enter();
  Deliver({Entry("play", 2, "", "http://127.0.0.1:1/clip.mp4"), Entry("none", 0), Entry("act", 3)});
  EXPECT_EQ(Select(0, kBrowserPlay), 0);
  EXPECT_EQ(tv->calls, (Lines{"PlayClick play page field 0 startSeek null", "SetState 6 push clear"}));
  EXPECT_EQ(Property(u"playbackID"), "s:play");
  EXPECT_EQ(tv->playbackModel, vod.get());
  tv->calls.clear();
  catalog->calls.clear();
  EXPECT_EQ(Select(1, kBrowserSelect), 0);
  EXPECT_EQ(Select(2, kBrowserInfo), 0);
  EXPECT_EQ(tv->calls, (Lines{"PlayClick act page field 1 startSeek null"}));
  EXPECT_TRUE(catalog->calls.empty()) << "no level change";

  // Another browser, no item, an item without location.
  EXPECT_EQ(page->MobileBrowserItemSelected(nullptr, 0, nullptr, kBrowserSelect), 1);
  EXPECT_EQ(page->MobileBrowserItemSelected(browser, 0, nullptr, kBrowserSelect), 0);
  VVelmoraMobileBrowserItem bare(VelmoraCreate);
  EXPECT_EQ(page->MobileBrowserItemSelected(browser, 0, bare, kBrowserSelect), 0);
  EXPECT_EQ(page->MobileBrowserListBack(browser), 1);
}

// The base is the text between "gocat:" and ".click", and it may be empty. A name lacking either
// part leaves the catalog alone.
TEST_F(VODPageTest, GoCatNamesRebaseAndEveryOtherNameIsTestedOnItsOwn) {
  Enter();
  struct Row {
    const char16_t* name;
    int answer;
    const char* lastSetBase;  // "" when the catalog was not re-based
  } rows[] = {
      {u"gocat:series/2.click", 1, "SetBase series/2"},
      {u"gocat:.click", 1, "SetBase "},
      {u"gocat:x", 1, ""},
      {u"gocat:.clic", 1, ""},
      {u"gocat.click", 1, ""},
      {u"other.click", 1, ""},
  };
  // The answer is 1 in each row, whether the catalog moved or not, so only the recorded SetBase
  // tells the cases apart. The log is emptied per row so that an earlier name's call can't be
  // mistaken for this one's.
  for (const Row& row : rows) {
    catalog->calls.clear();
    EXPECT_EQ(Prop(row.name), row.answer) << u8(row.name);
    const std::string last = catalog->calls.empty() ? "" : catalog->calls.back();
    EXPECT_EQ(last, row.lastSetBase) << u8(row.name);
  }
  EXPECT_EQ(Steps(), "2 films,series/2,");
  EXPECT_EQ(Buttons(), "101");
  // Home while away: a new step; home while home: same position, forward dropped.
  EXPECT_EQ(Prop(u"button-home-vod.click"), 0);
  EXPECT_EQ(Steps(), "3 films,series/2,,films");
  // The page stands on its home base again, so home is disabled, although it is step 3 and back
  // stays enabled.
  EXPECT_EQ(Buttons(), "100");
  Prop(u"button-back-vod.click");
  Prop(u"button-back-vod.click");
  Prop(u"button-back-vod.click");
  EXPECT_EQ(Steps(), "0 films,series/2,,films");
  EXPECT_EQ(Prop(u"button-home-vod.click"), 0);
  EXPECT_EQ(Steps(), "0 films");
  EXPECT_EQ(Prop(u"button-main.click"), 0);
  EXPECT_EQ(tv->calls.back(), "SetState 2 clear");
}

TEST_F(VODPageTest, EachCatalogKeepsItsLevelAcrossVisits) {
  Enter(u"films");
  Prop(u"gocat:films/drama.click");
  Prop(u"gocat:films/drama/2024.click");
  EXPECT_EQ(Steps(), "2 films,films/drama,films/drama/2024");
  page->Deactivate();
  // Another catalog of the same service has its own history.
  Enter(u"series");
  EXPECT_EQ(Steps(), "0 series");
  EXPECT_EQ(catalog->calls.back(), "SetBase series");
  page->Deactivate();
  // Back to the first: its third level, not its home.
  catalog->calls.clear();
  Enter(u"films");
  // Activation first sets the home base and then the stored level, which differs from it here. A
  // fresh history stops after the first call, as the last case below shows.
  EXPECT_EQ(catalog->calls, (Lines{"SetBase films", "SetBase films/drama/2024"}));
  EXPECT_EQ(Buttons(), "101");
  page->Deactivate();
  // The same home under another root location id: a history of its own.
  catalog->Change([](FakeChannelLocation::Fields& f) { f.id = "vod-other"; });
  catalog->calls.clear();
  Enter(u"films");
  EXPECT_EQ(catalog->calls, (Lines{"SetBase films"}));
  EXPECT_NE(settingsBank->FindBody(UStr(u"history:vod-other/films").Object()).get(), nullptr);
  // One history each for films and series under vod-root, and one for films under vod-other.
  EXPECT_EQ(settingsBank->Count(), 3);
}

TEST_F(VODPageTest, DeactivationCompressesTheHistoryToThirtySteps) {
  Enter();
  // Home plus l1 to l34 makes 35 steps at positions 0 to 34, and the back click then moves to 33.
  // Keeping thirty drops the first five, films and l1 to l4, so l5 leads and the position becomes
  // 33 - 5 = 28.
  for (int k = 1; k < 35; ++k) Prop(Text("gocat:l" + std::to_string(k) + ".click").Text());
  Prop(u"button-back-vod.click");
  page->Deactivate();
  std::string steps = Steps();
  EXPECT_EQ(steps.substr(0, 7), "28 l5,l") << steps;
}

// Press and release both answer 1, so the number of list requests is what shows that the press
// alone did something.
TEST_F(VODPageTest, UpdatePlaylistOnlyOnPressReloadsTheLevel) {
  Enter();
  Deliver({Entry("a", 2)});
  const int before = ListRequests();
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandUpdatePlaylist, nullptr, false), 1);
  EXPECT_EQ(ListRequests(), before) << "a release is ignored";
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandUpdatePlaylist, nullptr, true), 1);
  EXPECT_EQ(ListRequests(), before + 1);
  EXPECT_EQ(vod->GetChannels(false)->Count(), 0) << "the level was cleared";
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandActivate), 1);
  EXPECT_EQ(Command(167), 1);
  // Enter is handed to the application for press and release alike, with the down flag as the
  // value 1 or 0.
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandEnter, nullptr, true), 0);
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandEnter, nullptr, false), 0);
  EXPECT_EQ(tv->calls, (Lines{"OnID2 151 i:1", "OnID2 151 i:0"}));
}

TEST_F(VODPageTest, TheFullIndicatorShowsOnlyWhenLoadingLasts) {
  // Must be set before Enter(), since activation is what checks for loading and asks for the
  // delayed command.
  loader->preloading = true;
  Enter();
  ASSERT_EQ(tv->delayed.size(), 1u);
  EXPECT_EQ(tv->delayed[0].id, CVelmoraTV_VOD::kCommandPlayerLoading);
  EXPECT_EQ(tv->delayed[0].delay, 2000);
  EXPECT_EQ(Property(u"loading_vod.state"), "null") << "nothing before the delay";
  // This object identifies one loading phase. The command answers 0 and shows the indicator while
  // its param is the current one, and answers 1 without effect once it is stale.
  VVelmoraObject first = tv->delayed[0].param;
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandPlayerLoading, first), 0);
  EXPECT_EQ(Property(u"loading_vod.state"), "s:loading_on");

  // The list arrives: off, and the pending command is stale.
  loader->preloading = false;
  Deliver({Entry("a", 2)});
  EXPECT_EQ(Property(u"loading_vod.state"), "s:loading_off");
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandPlayerLoading, first), 1);
  EXPECT_EQ(Property(u"loading_vod.state"), "s:loading_off");

  // Loading again, then a re-activation before the 2 s: the command is stale too.
  loader->preloading = true;
  Prop(u"gocat:x.click");
  ASSERT_GE(tv->delayed.size(), 2u);
  VVelmoraObject second = tv->delayed.back().param;
  // Opening another level starts a new phase, so the param kept from "x" no longer counts although
  // loading is still going on.
  Prop(u"gocat:y.click");
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandPlayerLoading, second), 1);
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandPlayerLoading, nullptr), 1);
}

TEST_F(VODPageTest, ReopenHonoursAStartPositionOfZeroOrMore) {
  Enter();
  Deliver({Entry("a", 2, "", "http://127.0.0.1:1/a.mp4"), Entry("b", 2, "", "http://127.0.0.1:1/b.mp4")});
  // Builds the command's array: slot 0 is not looked at, slot 1 is the entry id and slot 2, if
  // present, is the start position.
  auto args = [](const char* id, std::optional<int64_t> start) {
    VSmartArray a(VelmoraCreate);
    a->Add(UStr(u"ignored").Object());
    a->Add(Text(id).Object());
    if (start) {
      VVelmoraInt64 s(VelmoraCreate);
      s->SetValue(*start);
      a->Add(s.Object());
    }
    return a;
  };
  // The start position is divided by 10,000 for startSeek, so 900000000 becomes 90000. Zero is a
  // real position and is passed on, while a negative or absent one leaves startSeek unset. An id
  // that isn't in the level plays nothing, yet the command still answers 0.
  struct Row {
    const char* id;
    std::optional<int64_t> start;
    const char* call;  // "" when nothing is played
  } rows[] = {
      {"b", 900000000, "PlayClick b - field 0 startSeek i:90000"},
      {"a", 0, "PlayClick a - field 0 startSeek i:0"},
      {"a", -1, "PlayClick a - field 0 startSeek null"},
      {"b", std::nullopt, "PlayClick b - field 0 startSeek null"},
      {"zz", 10000, ""},
  };
  for (const Row& row : rows) {
    tv->calls.clear();
    EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandReopen, args(row.id, row.start)), 0) << row.id;
    // PlayClick is recorded before the state change it causes, so it is the first call if there is
    // one.
    const std::string call = tv->calls.empty() ? "" : tv->calls[0];
    EXPECT_EQ(call, row.call) << row.id;
    EXPECT_EQ(Property(u"startSeek"), "null") << "removed again";
  }
  // Odd values: no array, no id.
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandReopen, nullptr), 0);
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandReopen, UStr(u"x").Object()), 0);
  // A level not yet arrived answers 1.
  Prop(u"gocat:other.click");
  tv->calls.clear();
  // The same id was found a moment ago; the 1 comes from the new level's list not having arrived.
  EXPECT_EQ(Command(CVelmoraTV_VOD::kCommandReopen, args("a", 0)), 1);
  EXPECT_TRUE(tv->calls.empty());
}

TEST_F(VODPageTest, WithoutModelOrSettingsThePageStaysQuiet) {
  // Takes the bank away from the application while the fixture keeps its own, so Steps() still
  // works and shows that nothing was written: no position and no steps.
  Set(u"set-bank", nullptr);
  Enter();
  EXPECT_EQ(Steps(), "- ");
  EXPECT_EQ(Prop(u"button-back-vod.click"), 0);
  EXPECT_EQ(Prop(u"gocat:a.click"), 1);
  page->Deactivate();

  // This page has neither model nor translator. ReleaseAll doesn't know it, so the test has to
  // destroy and detach it itself.
  Var<CVelmoraTV_VOD> bare(VelmoraNew<CVelmoraTV_VOD>());
  bare->SetCommon(tv);
  bare->SetBase(UStr(u"films"));
  EXPECT_EQ(bare->Activate(), 0);
  EXPECT_EQ(bare->SetProperty(nullptr, UStr(u"gocat:a.click"), nullptr), 1);
  EXPECT_EQ(bare->Deactivate(), 0);
  bare->Destroy();
  bare->SetCommon(nullptr);
}

}  // namespace
}  // namespace velmora::test
