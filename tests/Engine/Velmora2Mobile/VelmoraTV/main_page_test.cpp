// The main page on a small skin (a translator root holding the logo strip, the day tabs,
// the day list and the focus body), the TV model with the recording loader, a recording
// preview manager and a scripted hosted catalog page: the user's actions, the commands,
// activation and deactivation, the programme guide's deferred refreshes, the day tabs and
// list, the catalog hosting, and the day captions across a DST change and a month end
// (zoneinfo reference, TZ=Europe/Berlin).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraTVProgram.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Main.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_MainGuide.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/FakeGlyphHub.h"
#include "tests/support/GlyphKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> Lines;
constexpr int64_t kMinute = 60000;

VVelmoraObject Int(int v) {
  VVelmoraInt box(VelmoraCreate);
  box->SetValue(v);
  return VVelmoraObject(box.Object());
}

// An entry with a programme guide of its own (GetProgram) and, for a catalog, a base.
class GuideLocation : public FakeChannelLocation {
 public:
  VVelmoraMobileTVProgram GetProgram() override { return program; }
  int GetReaction(EContentLocationField) override { return reaction; }
  VVelmoraMobileTVProgram program;
  int reaction = kReactionNone;
};

Var<GuideLocation> Channel(const std::string& id, int type = 2, const std::string& url = "") {
  Var<GuideLocation> l(VelmoraNew<GuideLocation>());
  l->Set({.id = id, .name = "Name " + id, .type = type, .url = url,
          .preview = type == 2 ? "xttpo://127.0.0.1:4101/" + id : "", .level = 8});
  return l;
}

// A guide of days, each dated and holding its programmes.
VVelmoraMobileTVProgram NewGuide(const std::vector<std::pair<int64_t, std::vector<Programme>>>& days) {
  Var<CVelmoraTVProgram> guide(VelmoraNew<CVelmoraTVProgram>());
  for (const auto& [date, shows] : days) {
    Var<CVelmoraTVProgramDay> day(VelmoraNew<CVelmoraTVProgramDay>());
    day->SetDate(date, date);
    for (const Programme& s : shows) day->AddItem(s.start, s.end, Text(s.title));
    day->Compress();
    guide->AddDay(day);
  }
  return VVelmoraMobileTVProgram(guide.get());
}

class FakePreview
    : public CImplements1<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>, CVelmoraObject> {
 public:
  int SetItemInfo(IVelmoraMobilePreviewItemInfo* info) override { return calls.push_back(info ? "Info" : "Info null"), 0; }
  int Start(IUString* url, IVelmoraMobileGlyph*, IUString* property, IVelmoraMobilePropertyBank*, bool) override {
    calls.push_back("Start " + Str(url).substr(0, Str(url).find('?')) + " " + Str(property));
    running = true;
    return 0;
  }
  int Stop() override { return calls.push_back("Stop"), running = false, 0; }
  int PreStop() override { return calls.push_back("PreStop"), 0; }
  bool IsRunning() override { return running; }
  Lines calls;
  bool running = false;
};

class FakePreviewManager
    : public CImplements1<IVelmoraMobilePreviewManager, CVIDTemplate<GID_IVelmoraMobilePreviewManager>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override { return 1; }
  int SetEventDispatcher(IVelmoraEventReceiver*) override { return 0; }
  int SetUpdateInterval(int ms) override { return interval = ms, 0; }
  VVelmoraMobilePreviewItem CreatePreviewItem() override {
    items.push_back(VelmoraNew<FakePreview>());
    return VVelmoraMobilePreviewItem(items.back().get());
  }
  int RemovePreviewItem(IVelmoraMobilePreviewItem* item) override {
    removed += item != nullptr;
    return 0;
  }
  std::vector<Var<FakePreview>> items;
  int interval = -1;
  int removed = 0;
};

// The hosted catalog page: every call recorded, SetBase with its base.
class HostedPage : public ScriptedPage {
 public:
  int SetBase(IUString* base) override {
    calls.push_back("SetBase " + Str(base));
    return 0;
  }
};

// The application as the page sees it: lookups over the test's model, the calls that
// leave the page recorded.
class MainTV : public CVelmoraTV {
 public:
  using CVelmoraTV::SetPropertyEx;
  struct Delayed {
    unsigned id;
    VVelmoraObject sign;
    int delay;
  };
  VVelmoraContentLocation Named() {
    VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
    const int i = FindBrowserItem(items, GetString(u"locationID"));
    return i >= 0 ? items->TGetIndexed(i)->GetLocation() : VVelmoraContentLocation();
  }
  VVelmoraMobileTVProgram GetProgram(const char16_t*) override {
    VVelmoraContentLocation l = Named();
    return l ? l->GetProgram() : VVelmoraMobileTVProgram();
  }
  VUString GetVOD() override {
    VVelmoraContentLocation l = Named();
    return l && l->GetLocationType() == 1 ? l->GetFullURL() : VUString();
  }
  int SendDelayedEvent(IVelmoraEvent* e, int delay) override {
    auto onId = VVelmoraMediaEvent_OnID::Query(VelmoraToObject(e));
    if (onId) delayed.push_back({onId->GetID(), onId->GetParam(), delay});
    return 0;
  }
  int SetState(EVelmoraTVState state, bool, bool) override {
    return calls.push_back("SetState " + std::to_string(state)), 0;
  }
  int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick*, CVelmoraTV_Channels*,
                EContentLocationField) override {
    return calls.push_back("PlayClick " + Str(location->GetLocationID())), 0;
  }
  int SetName(IUString* name) override { return names.push_back(Str(name)), 0; }
  bool IsActive() override { return true; }
  int OnPlaylistLoaded() override { return 0; }
  bool IsAnimation(int, int) override { return animation; }
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject) override {
    return calls.push_back("OnID2 " + std::to_string(id) + " " + ValueText(value)), 0;
  }
  int SetPropertyEx(IVelmoraMobilePropertyListener* l, const char16_t* name, PVelmoraObject v, bool direct) override {
    writes.push_back(u8(name));
    return CVelmoraTV::SetPropertyEx(l, name, v, direct);
  }
  int SetValue(const char16_t* name, int value, bool direct) override {
    writes.push_back(u8(name));
    return CVelmoraTV::SetValue(name, value, direct);
  }

  CVelmoraTV_Channels* model = nullptr;
  std::vector<Delayed> delayed;
  Lines calls, names, writes;
  bool animation = false;
};

const char* kMainSkin =
    "<body name='row' store='true' prefSize='0,30'/>"
    "<translator name='mainroot' store='true' position='parent'>"
    "<browser property='main-browser-logos' item='row' position='parent'/>"
    "<browser property='current-program-pages' item='row' position='parent'/>"
    "<browser property='current-program-day-list' item='row' position='parent'/>"
    "<body property='main-focus-main' position='parent'/>"
    "</translator>";

class MainPageTest : public ChannelsTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    ChannelsTest::BeforeStart(rows);
    texts = VelmoraNew<KeyTexts>();
    texts->texts = {{"I_CurrentDay", u"%day%. %month% (%month%)"}, {"EntryEmpty", u"%name% is empty"}};
    rows.SetRow(GID_IVelmoraInternationalizer, {Fixed(texts->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTZ = tz != nullptr;
    if (tz) savedTZ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ChannelsTest::SetUp();
    hub = VelmoraNew<FakeGlyphHub>();
    top = VelmoraNew<RecordingRoot>();
    skin.services = hub.get();
    ASSERT_GE(skin.Load(kMainSkin), 0) << skin.Error();
    const SRect area{0, 0, 300, 300};
    root = skin.Live(u"mainroot", top.get(), &area);
    ASSERT_TRUE(root);
    logos = Browser(u"main-browser-logos");
    tabs = Browser(u"current-program-pages");
    dayList = Browser(u"current-program-day-list");
    tv = VelmoraNew<MainTV>();
    tv->model = model.get();
    previews = VelmoraNew<FakePreviewManager>();
    hosted = VelmoraNew<HostedPage>();
    hosted->name = u"vod";

    page = VelmoraNew<CVelmoraTV_Main>();
    page->SetChannels(model);
    page->SetVOD(hosted);
    page->SetTranslator(VVelmoraMobileSkinTranslator::Query(VelmoraToObject(root.get())));
    page->SetPreviewManager(previews);
    page->SetCommon(tv);
    page->Load(nullptr, nullptr);
    loader->ClearCalls();
  }
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
      page->SetTranslator(nullptr);
    }
    page.Release();
    hosted.Release();
    previews.Release();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    channels.clear();
    logos.Release();
    tabs.Release();
    dayList.Release();
    if (root) root->SetCallback(nullptr);
    root.Release();
    skin = TestSkin();
    top.Release();
    hub.Release();
    texts.Release();
    ChannelsTest::ReleaseAll();
    if (hadTZ)
      setenv("TZ", savedTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  VVelmoraMobileBrowser Browser(const char16_t* name) {
    VVelmoraMobileGlyph g = root->FindGlyph(UStr(name), true);
    return g ? VVelmoraMobileBrowser::Query(VelmoraToObject(g.get())) : VVelmoraMobileBrowser();
  }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  void Set(const char16_t* name, const char16_t* text) {
    tv->GetBank()->SetProperty(nullptr, UStr(name), UStr(text).Object());
  }
  // Activation and the list of the channels given; the first is current unless the test
  // named one.
  void Show(const std::vector<Var<GuideLocation>>& list) {
    if (Property(u"locationID") == "null")
      tv->GetBank()->SetProperty(nullptr, UStr(u"locationID"), list[0]->GetLocationID().Object());
    page->Activate();
    std::vector<IVelmoraContentLocation*> raw;
    for (const auto& l : list) {
      raw.push_back(l.get());
      channels.push_back(l);
    }
    loader->PostList(Entries(raw));
    Pump();
  }
  void Pump() {
    while (VVelmoraEvent e = queue->Take()) page->SendEvent(e);
  }
  int Command(unsigned id, IVelmoraObject* value = nullptr, bool down = true) {
    VUString text;
    bool click = false, release = false;
    const char16_t* button = nullptr;
    return page->OnID(id, value, text, down, click, release, button);
  }
  // Delivers the delayed commands posted so far, in order; the answers.
  std::vector<int> RunDelayed() {
    std::vector<MainTV::Delayed> now;
    now.swap(tv->delayed);
    std::vector<int> answers;
    for (const auto& d : now) answers.push_back(Command(d.id, d.sign));
    return answers;
  }
  // The guide refresh chain to its end (770, then 771).
  void SettleGuide() {
    for (int i = 0; i < 4 && !tv->delayed.empty(); ++i) RunDelayed();
  }
  int MoveTo(int index) {
    VSmartTArray<VVelmoraMobileBrowserItem> items = logos->GetState();
    return page->MobileBrowserItemSelected(logos, index, items->TGetIndexed(index), kBrowserActivate);
  }
  static int Cursor(IVelmoraMobileBrowser* b) {
    return VVelmoraMobileList::Query(VelmoraToObject(b))->ListGetCursorPosition();
  }
  static Lines Texts(IVelmoraMobileBrowser* b) {
    Lines out;
    VSmartTArray<VVelmoraMobileBrowserItem> items = b->GetState();
    for (int i = 0; items && i < items->Count(); ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      out.push_back(Str(item->GetMainText()) + "|" + std::to_string(item->GetCAPS()));
    }
    return out;
  }
  FakePreview* Preview() { return previews->items.empty() ? nullptr : previews->items.back().get(); }

  bool hadTZ = false;
  std::string savedTZ;
  Var<KeyTexts> texts;
  Var<FakeGlyphHub> hub;
  Var<RecordingRoot> top;
  TestSkin skin;
  VVelmoraMobileStyle root;
  VVelmoraMobileBrowser logos, tabs, dayList;
  Var<MainTV> tv;
  Var<FakePreviewManager> previews;
  Var<HostedPage> hosted;
  Var<CVelmoraTV_Main> page;
  std::vector<Var<GuideLocation>> channels;
};

TEST_F(MainPageTest, ActivationTheFirstListAndTheCurrentChannel) {
  EXPECT_EQ(u8(page->GetPageName()), "main");
  Show({Channel("a"), Channel("b")});
  EXPECT_EQ(Texts(logos).size(), 2u);
  EXPECT_EQ(Cursor(logos), 0);
  EXPECT_EQ(Property(u"locationID"), "s:a");
  EXPECT_EQ(Property(u"button-play.disabled"), "s:false");
  EXPECT_EQ(Property(u"sbutton-main.sealsilent"), "i:1");
  EXPECT_EQ(Property(u"connection-error.text"), "s:ConnectionError");
  EXPECT_EQ(tv->names.back(), "Name a");
  EXPECT_TRUE(page->GetInteractivity());
  EXPECT_EQ(previews->items.size(), 1u);
}

TEST_F(MainPageTest, TheUsersActions) {
  Show({Channel("a"), Channel("b")});
  loader->autoAnswer = 1;
  ASSERT_TRUE(Preview());

  // Onto the channel that is current: nothing.
  tv->writes.clear();
  const size_t previewCalls = Preview()->calls.size();
  EXPECT_EQ(MoveTo(0), 0);
  EXPECT_TRUE(tv->writes.empty());
  EXPECT_EQ(Preview()->calls.size(), previewCalls);

  // The main seal button cannot be released and changes no page.
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"sbutton-main.seal"), Int(0)), 0);
  EXPECT_EQ(Property(u"sbutton-main.sealsilent"), "i:1");
  EXPECT_TRUE(tv->calls.empty());
  // The other two switch pages when pressed.
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"sbutton-list.seal"), Int(1)), 0);
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"sbutton-matrix.seal"), Int(1)), 0);
  EXPECT_EQ(tv->calls, (Lines{"SetState 3", "SetState 4"}));
  tv->calls.clear();

  // Another channel: the preview stops, "locationID" follows, the title too.
  EXPECT_EQ(MoveTo(1), 0);
  EXPECT_EQ(Property(u"locationID"), "s:b");
  EXPECT_EQ(tv->names.back(), "Name b");
  EXPECT_EQ(Preview()->calls[previewCalls], "Stop");
  // Play and the strip's fire: the current channel and the chosen one.
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"button-play.click"), nullptr), 0);
  VSmartTArray<VVelmoraMobileBrowserItem> items = logos->GetState();
  page->MobileBrowserItemSelected(logos, 0, items->TGetIndexed(0), kBrowserSelect);
  EXPECT_EQ(tv->calls, (Lines{"PlayClick b", "PlayClick a"}));
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"unknown"), nullptr), 1) << "outside a catalog";
}

TEST_F(MainPageTest, Commands) {
  Show({Channel("a"), Channel("b")});
  tv->delayed.clear();
  struct Row {
    unsigned id;
    bool down;
    int answer;
  };
  // Outside a catalog: what is handled answers 0; everything else is passed on (1).
  const Row rows[] = {
      {166, true, 1}, {167, true, 1}, {770, true, 0}, {771, true, 0}, {772, true, 1}, {775, true, 0},
      {775, false, 0}, {782, true, 1}, {791, true, 1}, {797, true, 1}, {999, true, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(Command(r.id, nullptr, r.down), r.answer) << r.id;
  EXPECT_EQ(tv->calls, (Lines{"OnID2 151 i:1", "OnID2 151 i:0"}));
  EXPECT_EQ(Preview()->calls.back(), "Stop") << "167";
  EXPECT_TRUE(tv->delayed.empty()) << "stale 770/771 post nothing";

  // "UpdatePlaylist": the key's press is ignored, its release reloads; the list shown
  // stays until the new one came.
  loader->ClearCalls();
  const std::vector<std::string> shown = Texts(logos);
  EXPECT_EQ(Command(772, nullptr, true), 1);
  EXPECT_TRUE(loader->Calls().empty());
  EXPECT_EQ(Command(772, nullptr, false), 1);
  int lists = 0;
  for (const std::string& c : loader->Calls()) lists += c.rfind("StartGetSublocations", 0) == 0;
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(Texts(logos), shown);
  VSmartArray value(VelmoraCreate);
  value->Add(UStr(u"x").Object());
  value->Add(UStr(u"b").Object());
  tv->calls.clear();
  EXPECT_EQ(Command(796, value.Object()), 1) << "no channel opens from a list being loaded anew";
  EXPECT_TRUE(tv->calls.empty());

  // "PlaybackProblemTryReopen": a channel of the list plays; an unknown one does not.
  loader->PostList(Entries({channels[0].get(), channels[1].get()}));
  Pump();
  EXPECT_EQ(Command(796, value.Object()), 0);
  EXPECT_EQ(tv->calls, Lines{"PlayClick b"});
  VSmartArray unknown(VelmoraCreate);
  unknown->Add(UStr(u"x").Object());
  unknown->Add(UStr(u"zz").Object());
  EXPECT_EQ(Command(796, unknown.Object()), 1) << "programme state still undecided";
}

TEST_F(MainPageTest, ASecondActivationHasANewPreviewItemAndFreshFlags) {
  Show({Channel("a")});
  FakePreview* first = Preview();
  page->Deactivate();
  EXPECT_EQ(previews->removed, 1);
  EXPECT_EQ(first->calls.back(), "Info null");
  EXPECT_FALSE(page->Sync().ChannelUpdateStarted());
  EXPECT_FALSE(page->Sync().ListUpdateStarted());
  EXPECT_TRUE(Texts(logos).empty());
  page->Activate();
  ASSERT_EQ(previews->items.size(), 2u);
  EXPECT_NE(Preview(), first);
  EXPECT_TRUE(page->Sync().ListUpdateStarted()) << "a list is asked for again";
  EXPECT_FALSE(page->Sync().ListUpdatePending());
}

// ---- the programme guide ----

TEST_F(MainPageTest, AGuideWithoutDaysEmptiesTabsCaptionAndList) {
  auto a = Channel("a");
  a->program = NewGuide({});
  Show({a});
  SettleGuide();
  EXPECT_EQ(page->GetProgramState(), CVelmoraTV_Main::eProgramGuide);
  EXPECT_EQ(Property(u"programState.state"), "s:active");
  EXPECT_TRUE(Texts(tabs).empty()) << "tab 0 asked for; an empty browser has no cursor";
  EXPECT_EQ(Property(u"current-program-day.text"), "s:");
  EXPECT_TRUE(Texts(dayList).empty());
}

TEST_F(MainPageTest, TheDayTabsTheCaptionAndTheDayListWithTheProgrammeOnAir) {
  const int64_t now = FixedNowClock::Now();  // 2026-05-29 13:00 Berlin, a Friday
  const int64_t today = now - 8 * 60 * kMinute;
  auto a = Channel("a");
  const int64_t yesterday = today - 1440 * kMinute;
  a->program = NewGuide({{yesterday,
                          {{yesterday, yesterday + 60 * kMinute, "Old"},
                           {yesterday + 60 * kMinute, yesterday + 120 * kMinute, "Older"},
                           {yesterday + 120 * kMinute, yesterday + 180 * kMinute, "Oldest"}}},
                         {today,
                          {{now - 90 * kMinute, now - 30 * kMinute, "Morning"},
                           {now - 30 * kMinute, now + 30 * kMinute, "Noon"},
                           {now + 30 * kMinute, now + 90 * kMinute, "Later"}}}});
  Show({a});
  SettleGuide();
  EXPECT_EQ(Texts(tabs), (Lines{"W_Thu|2", "W_Fri|6"}));
  EXPECT_EQ(Cursor(tabs), 1) << "the day on air";
  EXPECT_EQ(Property(u"current-program-day.text"), "s:29. May (May)");
  EXPECT_EQ(Texts(dayList), (Lines{"Morning|10", "Noon|14", "Later|10"}));
  EXPECT_EQ(Cursor(dayList), 1);

  // The other tab: a day without a programme on air leaves the cursor where it was.
  page->MobileBrowserItemSelected(tabs, 0, nullptr, kBrowserActivate);
  SettleGuide();
  EXPECT_EQ(Texts(dayList), (Lines{"Old|10", "Older|10", "Oldest|10"}));
  EXPECT_EQ(Cursor(dayList), -1) << "no cursor placed: nothing on air";
  EXPECT_EQ(Property(u"current-program-day.text"), "s:28. May (May)");
}

TEST_F(MainPageTest, TwoMovesWithinTheDelayRebuildOnceForTheSecondChannel) {
  const int64_t now = FixedNowClock::Now();
  auto a = Channel("a"), b = Channel("b"), c = Channel("c");
  a->program = NewGuide({{now, {{now - kMinute, now + kMinute, "A show"}}}});
  b->program = NewGuide({{now, {{now - kMinute, now + kMinute, "B show"}}}});
  c->program = NewGuide({{now, {{now - kMinute, now + kMinute, "C show"}}}});
  Show({a, b, c});
  SettleGuide();
  EXPECT_EQ(Texts(dayList), (Lines{"A show|14"}));
  MoveTo(1);
  MoveTo(2);
  ASSERT_EQ(tv->delayed.size(), 2u);
  EXPECT_EQ(tv->delayed[0].delay, 350);
  // The first is stale: it builds nothing and posts nothing.
  std::vector<MainTV::Delayed> posted;
  posted.swap(tv->delayed);
  EXPECT_EQ(Command(posted[0].id, posted[0].sign), 0);
  EXPECT_TRUE(tv->delayed.empty());
  EXPECT_EQ(Property(u"current-program-day.text"), "s:29. May (May)");
  EXPECT_EQ(Texts(dayList), (Lines{"A show|14"}));
  // The second builds C's guide; its day list follows its own (100 ms) refresh.
  EXPECT_EQ(Command(posted[1].id, posted[1].sign), 0);
  EXPECT_EQ(Texts(dayList), (Lines{"A show|14"}));
  ASSERT_FALSE(tv->delayed.empty());
  EXPECT_EQ(tv->delayed.back().id, 771u);
  EXPECT_EQ(tv->delayed.back().delay, 100);
  SettleGuide();
  EXPECT_EQ(Texts(dayList), (Lines{"C show|14"}));

  // While an animation runs the refresh waits; the same guide again is still rebuilt.
  tv->animation = true;
  EXPECT_EQ(Command(770, page->CreateSignProgram(0)), 0);
  ASSERT_EQ(tv->delayed.size(), 1u);
  EXPECT_EQ(tv->delayed[0].id, 770u) << "posted again";
  tv->animation = false;
  const size_t before = tv->writes.size();
  RunDelayed();
  EXPECT_GT(tv->writes.size(), before) << "the tabs and caption were rebuilt";
  EXPECT_EQ(Cursor(tabs), 0);
}

TEST_F(MainPageTest, ACatalogEntryIsHostedAndAChannelEndsIt) {
  auto a = Channel("a");
  auto films = Channel("films", 1, "http://127.0.0.1:1/films");
  auto shows = Channel("shows", 1, "http://127.0.0.1:1/shows");
  Show({a, films, shows});
  SettleGuide();
  EXPECT_TRUE(tv->delayed.empty());
  EXPECT_EQ(page->GetProgramState(), CVelmoraTV_Main::eProgramUndecided) << "no guide and no catalog: nothing changed";
  hosted->Take();

  MoveTo(1);
  SettleGuide();
  EXPECT_EQ(page->GetProgramState(), CVelmoraTV_Main::eProgramVOD);
  EXPECT_TRUE(page->InVODMode());
  EXPECT_EQ(Property(u"vodState.state"), "s:vod");
  EXPECT_EQ(Property(u"programState.state"), "s:inactive");
  EXPECT_EQ(hosted->Take(), (Lines{"SetBase http://127.0.0.1:1/films", "Activate"}));
  EXPECT_EQ(Preview()->calls.back(), "Stop");
  // What the page does not keep goes to the hosted page.
  hosted->replies[782] = {0};
  EXPECT_EQ(Command(782, Int(5)), 0);
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"gocat:x.click"), nullptr), 1);
  VSmartArray unknown(VelmoraCreate);
  unknown->Add(UStr(u"x").Object());
  unknown->Add(UStr(u"movie-7").Object());
  hosted->replies[796] = {0};
  EXPECT_EQ(Command(796, unknown.Object()), 0);
  EXPECT_EQ(hosted->Take(), (Lines{"OnID 782 down", "SetProperty gocat:x.click", "OnID 796 down"}));

  // Another catalog re-bases the hosted page.
  MoveTo(2);
  SettleGuide();
  EXPECT_EQ(hosted->Take(), (Lines{"Deactivate", "SetBase http://127.0.0.1:1/shows", "Activate"}));
  // A channel ends VOD mode.
  MoveTo(0);
  SettleGuide();
  EXPECT_FALSE(page->InVODMode());
  EXPECT_EQ(Property(u"vodState.state"), "s:tv");
  EXPECT_EQ(hosted->Take(), Lines{"Deactivate"});
}

// What the entry under the cursor is, for the skin's caption and key line: a channel with
// its guide, one that plays without a guide, one with nothing to watch (which says so in
// the guide's place), the video library, or no entry (no list). Each move says it at once,
// also between two entries without a guide, where the guide's refresh changes nothing.
TEST_F(MainPageTest, TheCaptionAndKeysFollowWhatTheEntryUnderTheCursorIs) {
  const int64_t now = FixedNowClock::Now();
  auto live = Channel("live", 2, "xttpt://127.0.0.1:4101/live");
  live->program = NewGuide({{now, {{now - kMinute, now + kMinute, "A show"}}}});
  live->reaction = kReactionPlay;
  auto clip = Channel("clip", 2, "http://127.0.0.1:1/clip.mp4");
  clip->reaction = kReactionPlay;
  auto archive = Channel("archive");
  auto library = Channel("library", 1, "http://127.0.0.1:1/vod");
  // No list yet (none configured, none loaded): nothing under the cursor.
  page->Activate();
  EXPECT_EQ(Property(u"entry-kind.state"), "s:entry-none");
  EXPECT_EQ(Property(u"empty-entry.state"), "s:empty-entry-off");
  page->Deactivate();
  Show({live, clip, archive, library});
  SettleGuide();
  struct Step {
    int move;  // the entry the cursor moves to
    bool settle;  // the guide's refresh runs after the move
    const char* kind;
    const char* empty;
  } steps[] = {
      {0, true, "entry-channel", "empty-entry-off"},  {1, false, "entry-video", "empty-entry-off"},
      {-1, true, "entry-video", "empty-entry-off"},   {2, false, "entry-empty", "empty-entry-on"},
      {-1, true, "entry-empty", "empty-entry-on"},    {1, true, "entry-video", "empty-entry-off"},
      {2, true, "entry-empty", "empty-entry-on"},     {3, false, "entry-catalog", "empty-entry-off"},
      {-1, true, "entry-catalog", "empty-entry-off"}, {2, true, "entry-empty", "empty-entry-on"},
      {0, true, "entry-channel", "empty-entry-off"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.move >= 0) MoveTo(step.move);
    if (step.settle) SettleGuide();
    EXPECT_EQ(Property(u"entry-kind.state"), std::string("s:") + step.kind);
    EXPECT_EQ(Property(u"empty-entry.state"), std::string("s:") + step.empty);
    if (std::string(step.kind) == "entry-empty") {
      EXPECT_EQ(Property(u"empty-entry.text"), "s:Name archive is empty");
    }
  }
}

// Day tabs and captions around the change to summer time (28 March 2027) and a month end,
// in Europe/Berlin. Expected values from Python:
//   datetime.fromtimestamp(ms / 1000, ZoneInfo("Europe/Berlin")) -> weekday, month, day.
TEST_F(MainPageTest, TabsAndCaptionsAcrossDSTAndMonthEnds) {
  struct Case {
    int64_t ms;
    const char* weekday;
    const char* caption;
  };
  const Case cases[] = {
      {1806190200000, "W_Sun", "28. March (March)"},     // 2027-03-28 00:30 +01:00
      {1806193800000, "W_Sun", "28. March (March)"},     // 01:30 +01:00, before the change
      {1806269400000, "W_Sun", "28. March (March)"},     // 23:30 +02:00
      {1806273000000, "W_Mon", "29. March (March)"},     // 2027-03-29 00:30 +02:00
      {1803853800000, "W_Sun", "28. Febrary (Febrary)"},  // 2027-02-28 23:30 +01:00
      {1803857400000, "W_Mon", "1. March (March)"},       // 2027-03-01 00:30 +01:00
      {1835393400000, "W_Tue", "29. Febrary (Febrary)"},  // 2028-02-29 00:30 +01:00
  };
  auto a = Channel("a");
  std::vector<std::pair<int64_t, std::vector<Programme>>> days;
  for (const Case& c : cases) days.push_back({c.ms, {}});
  a->program = NewGuide(days);
  Show({a});
  SettleGuide();
  Lines expected;
  for (const Case& c : cases) expected.push_back(std::string(c.weekday) + "|2");
  EXPECT_EQ(Texts(tabs), expected);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    page->MobileBrowserItemSelected(tabs, i, nullptr, kBrowserActivate);
    EXPECT_EQ(Property(u"current-program-day.text"), std::string("s:") + cases[i].caption) << i;
  }
}

TEST(MainGuideText, DayCaptionReplacesEveryPlaceholder) {
  EXPECT_EQ(velmora::tv::DayCaption(u"%month% %day%, %month%", u"May", 9), u"May 9, May");
  EXPECT_EQ(velmora::tv::DayCaption(u"no placeholders", u"May", 9), u"no placeholders");
  // A month text that itself holds "%day%" is replaced too: the day goes in after.
  EXPECT_EQ(velmora::tv::DayCaption(u"%month%", u"%day%", 31), u"31");
  EXPECT_EQ(velmora::tv::DayCaption(u"", u"May", 1), u"");
}

}  // namespace
}  // namespace velmora::test
