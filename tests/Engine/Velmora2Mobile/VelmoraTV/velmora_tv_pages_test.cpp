// Page construction once the skin has loaded (in order, with recording pages, models,
// locations, device class and host), the page states and their history, clicks on
// locations, the screen (orientation, background cache and its placement, painting
// before and after the pages), the window title and continuous updates, and pointer
// input (double clicks, hidden pointers).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {
namespace {

namespace texts = velmora::tv;

using Lines = std::vector<std::string>;

// A page that notes every call of the construction and of the state machine in a log
// shared with the other fakes, prefixed with its name.
class LoggedPage : public CVelmoraTV_Page {
 public:
  LoggedPage(const char16_t* pageName, Lines* sharedLog) : name(pageName), log(sharedLog) {}
  int Activate() override { return Note("Activate"), 0; }
  int Deactivate() override { return Note("Deactivate"), 0; }
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override {
    Note(std::string("Load") + (skin && root ? "" : " without skin or root"));
    return 0;
  }
  int OnID(unsigned int, PVelmoraObject, VUString&, bool, bool&, bool&, const char16_t*&) override { return 1; }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString* n, IVelmoraObject*) override {
    return n && UView(n) == u"on-start.click" ? startAnswer : 1;
  }
  const char16_t* GetPageName() override { return name; }
  int SetCommon(CVelmoraTV_Common* common) override {
    if (common) Note("SetCommon");
    return CVelmoraTV_Page::SetCommon(common);
  }
  int SetChannels(CVelmoraTV_Channels* channels) override {
    Note(channels ? "SetChannels " + std::to_string(channels->GetMode()) : "SetChannels none");
    return CVelmoraTV_Page::SetChannels(channels);
  }
  int SetTranslator(IVelmoraMobileSkinTranslator* t) override {
    Note(t ? "SetTranslator" : "SetTranslator none");
    return CVelmoraTV_Page::SetTranslator(t);
  }
  int SetPreviewManager(IVelmoraMobilePreviewManager* m) override { return Note(m ? "SetPreviewManager" : "SetPreviewManager none"), 0; }
  int SetEventDispatcher(IVelmoraEventReceiver* d) override { return Note(d ? "SetEventDispatcher" : "SetEventDispatcher none"), 0; }
  int SetVOD(CVelmoraTV_Page* vod) override {
    return Note(vod ? std::string("SetVOD ") + u8(vod->GetPageName()) : std::string("SetVOD none")), 0;
  }
  int IsCursor() override { return cursor; }
  void AnyUserAction() override { Note("AnyUserAction"); }
  void UpdatePosition() override { ++positions; }
  SRect GetExcludeRect(const SRect&) override { return exclude; }

  const char16_t* name;
  Lines* log;
  int startAnswer = 1;
  int cursor = 1;
  int positions = 0;
  SRect exclude{};

 private:
  void Note(const std::string& what) { log->push_back(u8(name) + " " + what); }
};

// The application with recording pages, noting the models it makes.
class RecordingTV : public CVelmoraTV {
 public:
  explicit RecordingTV(Lines* sharedLog) : log(sharedLog) {}
  Lines* log;
  // The pages made, by state.
  std::map<int, Var<LoggedPage>> pages;

 protected:
  Var<CVelmoraTV_Page> MakePage(EVelmoraTVState state) override {
    static const std::map<int, const char16_t*> names = {
        {eVelmoraTVStateMain, u"main"},         {eVelmoraTVStateList, u"list"}, {eVelmoraTVStateMatrix, u"matrix"},
        {eVelmoraTVStateVOD, u"vod"},           {eVelmoraTVStatePlayback, u"playback"},
        {eVelmoraTVStateDialogs, u"dialogs"}};
    if (!names.count(state)) return Var<CVelmoraTV_Page>();
    Var<LoggedPage> page(VelmoraNew<LoggedPage>(names.at(state), log));
    pages[state] = page;
    return Var<CVelmoraTV_Page>(page.get());
  }
  Var<CVelmoraTV_Channels> MakeChannels(int mode) override {
    log->push_back("model " + std::to_string(mode));
    return CVelmoraTV::MakeChannels(mode);
  }
};

// The host, noting what page construction and painting ask of it.
class LoggedHost : public FakeMainBrowserHost {
 public:
  explicit LoggedHost(Lines* sharedLog) : log(sharedLog) {}
  int UpdateRect(const SRect& r, bool redraw) override {
    log->push_back("host UpdateRect " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                   std::to_string(r.right) + "," + std::to_string(r.bottom) + (redraw ? " 1" : " 0"));
    return 0;
  }
  int SetFullscreen(bool f) override { return log->push_back(std::string("host SetFullscreen ") + (f ? "1" : "0")), 0; }
  int UpdateCursor() override { return log->push_back("host UpdateCursor"), 0; }
  int SetMainTitle(IUString* title) override { return log->push_back("host title " + u8(UView(title))), 0; }
  int StartDynamic() override { return log->push_back("host StartDynamic"), 0; }
  int StopDynamic() override { return log->push_back("host StopDynamic"), 0; }
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetMainWindow() override { return window; }
  Lines* log;
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> window;
};

// A location whose answers the test sets; it notes its settings and actions.
class ScriptedLocation : public StubLocation {
 public:
  explicit ScriptedLocation(Lines* sharedLog, std::string tag = "location") : log(sharedLog), name(std::move(tag)) {}
  const char16_t* GetLocationTypeID() override { return u"scripted"; }
  VUString GetFullURL() override { return url; }
  VUString GetLocationID() override { return id; }
  int IsValid() override { return 1; }
  const char* GetModuleName() override { return "ScriptedLocation"; }
  int GetReaction(EContentLocationField) override { return reaction; }
  VVelmoraXMLTag GetXMLAction() override { return action; }
  int OnXMLAction(IVelmoraXMLTag*, IVelmoraContentLocationHelper* helper) override {
    log->push_back(name + std::string(" action") + (helper ? " with helper" : ""));
    return 0;
  }
  void SetLocationSettings(const SLocationSettings* s) override {
    log->push_back(name + " settings " + std::to_string(s->thumbWidth) + "," + std::to_string(s->thumbHeight) + "," +
                   std::to_string(s->logoWidth) + "," + std::to_string(s->logoHeight));
  }

  Lines* log;
  std::string name;
  int reaction = 0;
  VUString url;
  VUString id = UStr(u"ch1");
  VVelmoraXMLTag action;
};

class LoggedDevice : public FakeDevice {
 public:
  explicit LoggedDevice(Lines* sharedLog) : log(sharedLog) {}
  int SetDefaultSpeed(int s) override {
    log->push_back("device speed " + std::to_string(s));
    return FakeDevice::SetDefaultSpeed(s);
  }
  Lines* log;
};

// Records the actions the window root passes to its delegate.
class ActionRecorder
    : public CImplements1<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>, CVelmoraObject> {
 public:
  int OnAction(SPoint p, SInterAction a) override {
    actions.push_back(std::to_string(a.kind) + "@" + std::to_string(p.x) + "," + std::to_string(p.y));
    return 0;
  }
  std::vector<std::string> actions;
};

// A picture of w x h whose pixel (x, y) is colour(x, y) (0xRRGGBB, opaque).
template <typename F>
VVelmoraDIB Picture(int w, int h, F colour) {
  VVelmoraDIB dib(VelmoraCreate);
  EXPECT_EQ(dib->Init(w, h, 0, nullptr, 0), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      dib->ScanLine(y)[x] = SRGBColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0xFF};
    }
  return dib;
}

uint32_t Pixel(IVelmoraCanvas* c, int x, int y) {
  const SRGBColor p = c->ScanLine(y)[x];
  return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16 | uint32_t(p.a) << 24;
}

class TVPagesTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    host = VelmoraNew<LoggedHost>(&log);
    dialogs = VelmoraNew<FakeDialogs>();
    device = VelmoraNew<LoggedDevice>(&log);
    tvLocation = VelmoraNew<ScriptedLocation>(&log, "tv location");
    registry->SetRow(GID_ISysDialogFactory, {Fixed(dialogs->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraMobileTVDeviceClass, {Fixed(device->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraContentLocation, {Fixed(tvLocation->QueryInterfaceID(GID_IVelmoraObject))});
    // No worker and no accelerator: the skin job runs inside Start.
    registry->SetRow(GID_IVelmoraSimpleThread, {});
    registry->SetRow(GID_IVelmoraMobileAccelerator, {});
    rtv = VelmoraNew<RecordingTV>(&log);
    tv = Var<CVelmoraTV>(rtv.get());
    tv->SetCallback(host);
  }
  void ReleaseAll() override {
    if (tv) tv->Stop();
    for (auto& [state, page] : rtv->pages) page->SetCommon(nullptr);
    rtv->pages.clear();
    rtv = nullptr;
    TVAppTest::ReleaseAll();
    dialogs = nullptr;
    device = nullptr;
    tvLocation = nullptr;
  }
  // A skin of its own in the scratch folder: "dialog" (empty) holds "main" (mainBody),
  // thumbnail and logo sizes, and the extra elements.
  std::string WriteSkin(const std::string& mainBody, const std::string& extra,
                        const std::string& dialog = "<translator name='dialog' store='true' position='parent'/>") {
    const std::string xml =
        "<skin name='Pages' version='1.0' requiredVersion='2200' platform='V2M'>"
        "<font name='normal' font='Sans' fontHeight='14'/>"
        "<translator name='main' store='true' position='parent'>" +
        mainBody +
        "</translator>"
        + dialog +
        "<body name='thumbnail' store='true' prefSize='160,90'/>"
        "<body name='logo' store='true' prefSize='48,32'/>" +
        extra + "</skin>";
    const std::string path = scratch.file("skin.xml");
    EXPECT_TRUE(WriteFileBytes(path, xml));
    return path;
  }
  // Starts the application on the skin and delivers the skin-loaded command.
  void Build(const std::string& skinPath, const std::string& savedPage = "", IVelmoraDIB* background = nullptr,
             const std::function<void()>& beforePages = nullptr) {
    registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[skinPath]() -> VarBaseShort {
                       OnePathSettings* s = VelmoraNew<OnePathSettings>();
                       s->path = skinPath;
                       return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
    ASSERT_TRUE(tv->GetSkin()) << u8(UView(tv->GetSkinError()));
    if (background) tv->GetSkin()->SetImage(texts::kBackgroundImage, background);
    if (!savedPage.empty()) Set(texts::kCurrentPageSaved, UStrFromUtf8(savedPage.c_str()).Object());
    tv->SetValue(texts::kManualSpeed, 2, true);
    if (beforePages) beforePages();
    log.clear();
    tv->OnID2(texts::kSkinLoadedCommand, nullptr, nullptr);
  }
  // A new application in place of the one there (stopped).
  void Fresh() {
    tv->Stop();
    for (auto& [state, page] : rtv->pages) page->SetCommon(nullptr);
    rtv->pages.clear();
    tv->SetCallback(nullptr);
    rtv = VelmoraNew<RecordingTV>(&log);
    tv = Var<CVelmoraTV>(rtv.get());
    tv->SetCallback(host);
  }
  void Set(const char16_t* name, IVelmoraObject* value) { tv->GetBank()->SetProperty(nullptr, UStr(name), value); }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  // The log lines of one page, without the prefix.
  Lines Of(const std::string& page) {
    Lines out;
    for (const std::string& line : log)
      if (line.rfind(page + " ", 0) == 0) out.push_back(line.substr(page.size() + 1));
    return out;
  }
  bool Logged(const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

  Lines log;
  Var<FakeDialogs> dialogs;
  Var<LoggedDevice> device;
  Var<ScriptedLocation> tvLocation;
  Var<RecordingTV> rtv;
  Var<LoggedHost> loggedHost() { return Var<LoggedHost>(static_cast<LoggedHost*>(host.get())); }
};

TEST_F(TVPagesTest, ConstructionInOrder) {
  Build(WriteSkin("", ""));
  const Lines expected = {
      "model 5",
      "tv location settings 160,90,48,32",
      "dialogs SetChannels 5",
      "dialogs SetTranslator",
      "dialogs SetPreviewManager",
      "dialogs SetEventDispatcher",
      "dialogs SetCommon",
      "dialogs Load",
      "vod SetChannels none",
      "vod SetTranslator",
      "vod SetPreviewManager",
      "vod SetCommon",
      "vod Load",
      "main SetChannels 5",
      "main SetVOD vod",
      "main SetEventDispatcher",
      "main SetTranslator",
      "main SetPreviewManager",
      "main SetCommon",
      "main Load",
      "list SetChannels 5",
      "list SetEventDispatcher",
      "list SetTranslator",
      "list SetPreviewManager",
      "list SetCommon",
      "list Load",
      "matrix SetChannels 5",
      "matrix SetTranslator",
      "matrix SetPreviewManager",
      "matrix SetCommon",
      "matrix Load",
      "playback SetChannels 5",
      "playback SetTranslator",
      "playback SetPreviewManager",
      "playback SetCommon",
      "playback Load",
      "playback SetEventDispatcher",
      "main Activate",
      "host UpdateCursor",
      "device speed 2",
      "host UpdateRect 0,0,0,0 1",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  EXPECT_EQ(Property(texts::kScreenState), "s:main");
  EXPECT_EQ(Property(texts::kLandscape), "s:landscape_off");
  EXPECT_EQ(tv->GetFreezeTimeout(), CVelmoraTV::kDefaultFreezeTimeout);
  EXPECT_FALSE(tv->IsFullscreen());
  EXPECT_FALSE(tv->GetSkin()) << "the skin is dropped once the pages have what they need";
  ASSERT_TRUE(tv->GetRoot());
  EXPECT_EQ(u8(UView(tv->GetRoot()->GetPropertyName())), "main");
  // The device id is never logged as it is.
  EXPECT_FALSE(logger->Logged("DeviceID: " + std::string("ch1")));
  EXPECT_TRUE(logger->Logged("ESkinLoaded"));
}

TEST_F(TVPagesTest, ASecondLocationModuleBringsTheCatalogModel) {
  Var<ScriptedLocation> vod(VelmoraNew<ScriptedLocation>(&log, "vod location"));
  registry->SetRow(GID_IVelmoraContentLocation, {Fixed(tvLocation->QueryInterfaceID(GID_IVelmoraObject)),
                                                 Fixed(vod->QueryInterfaceID(GID_IVelmoraObject))});
  Build(WriteSkin("", ""));
  const Lines head(log.begin(), log.begin() + 12);
  EXPECT_EQ(head, (Lines{"model 5", "tv location settings 160,90,48,32", "dialogs SetChannels 5", "dialogs SetTranslator",
                       "dialogs SetPreviewManager", "dialogs SetEventDispatcher", "dialogs SetCommon", "dialogs Load",
                       "model 6", "vod location settings 160,90,48,32", "vod SetChannels 6", "vod SetTranslator"}));
  EXPECT_EQ(Of("main")[1], "SetVOD vod");
}

TEST_F(TVPagesTest, SkinOptions) {
  Build(WriteSkin("", "<text name='frezeTimeout' store='true' font='normal' color='#FFFFFFFF' defaultValue='60'/>"
                      "<body name='fullscreenActive' store='true'/>"));
  EXPECT_EQ(tv->GetFreezeTimeout(), 60 * 10000000LL);
  EXPECT_TRUE(tv->IsFullscreen());
  EXPECT_TRUE(Logged("host SetFullscreen 1"));
  EXPECT_EQ(Property(texts::kBorderState), "s:fullscreen_on");

  // 60 s without input freezes the browsing page (minimised: 167), the playback page never.
  Now() += 59 * 10000000LL;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  tv->SendEvent(VVelmoraEvent::Query(factory->CreateEvent_Ping().Object()));
  EXPECT_TRUE(tv->IsActive());
  Now() += 1 * 10000000LL;
  tv->SendEvent(VVelmoraEvent::Query(factory->CreateEvent_Ping().Object()));
  EXPECT_FALSE(tv->IsActive());
}

// The freeze timeout's text: a count of seconds too large for 100-ns units is held to the
// largest that fits (never wrapped to a negative one, which would turn the freeze off);
// a text that is no number leaves the default.
TEST_F(TVPagesTest, FreezeTimeoutsBeyondSixtyFourBitsAreHeld) {
  constexpr int64_t kMost = INT64_MAX / 10000000 * 10000000;
  const struct {
    const char* text;
    int64_t timeout;
  } rows[] = {{"922337203685", kMost},
              {"922337203686", kMost},
              {" 99999999999999999999999999 ", kMost},
              {"-922337203686", -kMost},
              {"12x", CVelmoraTV::kDefaultFreezeTimeout}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Fresh();
    Build(WriteSkin("", std::string("<text name='frezeTimeout' store='true' font='normal' color='#FFFFFFFF' "
                                    "defaultValue='") +
                            row.text + "'/>"));
    EXPECT_EQ(tv->GetFreezeTimeout(), row.timeout);
  }
}

// The idle freeze holds on the three browsing pages; the playback page never freezes.
TEST_F(TVPagesTest, TheIdleFreezeHoldsOnTheBrowsingPagesOnly) {
  const std::string skin =
      WriteSkin("", "<text name='frezeTimeout' store='true' font='normal' color='#FFFFFFFF' defaultValue='60'/>");
  const struct {
    EVelmoraTVState state;
    bool freezes;
  } rows[] = {{eVelmoraTVStateMain, true},
              {eVelmoraTVStateList, true},
              {eVelmoraTVStateMatrix, true},
              {eVelmoraTVStatePlayback, false}};
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.state));
    Build(skin);
    tv->SetState(row.state, true, false);
    ASSERT_EQ(tv->GetState(), row.state);
    Now() += 60 * 10000000LL;
    tv->SendEvent(VVelmoraEvent::Query(factory->CreateEvent_Ping().Object()));
    EXPECT_EQ(tv->IsActive(), !row.freezes);
    Fresh();
  }
}

TEST_F(TVPagesTest, TheFirstPageIsTheOneSavedIfItWasABrowsingPage) {
  const std::string skin = WriteSkin("", "");
  const struct {
    const char* saved;
    EVelmoraTVState state;
  } rows[] = {{"list", eVelmoraTVStateList}, {"matrix", eVelmoraTVStateMatrix}, {"playback", eVelmoraTVStateMain},
              {"main", eVelmoraTVStateMain}, {"dialogs", eVelmoraTVStateMain},   {"", eVelmoraTVStateMain}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.saved);
    Build(skin, row.saved);
    EXPECT_EQ(tv->GetState(), row.state);
    EXPECT_TRUE(tv->GetHistory().empty());
    EXPECT_EQ(Property(texts::kCurrentPageSaved), "s:" + u8(tv->GetPage(row.state)->GetPageName()));
    Fresh();
  }
}

TEST_F(TVPagesTest, WithoutASkinOnlyTheLoadersMessage) {
  // No skin job at all: no message, so no box and no page.
  tv->OnID2(texts::kSkinLoadedCommand, nullptr, nullptr);
  EXPECT_TRUE(dialogs->boxes.empty());
  EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);

  // A skin that fails: its first message, once, and nothing built.
  const std::string missing = scratch.file("absent/skin.xml");
  registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[missing]() -> VarBaseShort {
                     OnePathSettings* s = VelmoraNew<OnePathSettings>();
                     s->path = missing;
                     return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                   }});
  tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
  const std::string error = u8(UView(tv->GetSkinError()));
  ASSERT_FALSE(error.empty());
  log.clear();
  tv->OnID2(texts::kSkinLoadedCommand, nullptr, nullptr);
  EXPECT_EQ(dialogs->boxes, std::vector<std::string>{"SkinLoadError|" + error + "|0|0"});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateNoSkin);
  for (EVelmoraTVState s : {eVelmoraTVStateMain, eVelmoraTVStateList, eVelmoraTVStateDialogs})
    EXPECT_FALSE(tv->GetPage(s));
  EXPECT_FALSE(tv->GetRoot());
}

TEST_F(TVPagesTest, StatesAndHistory) {
  Build(WriteSkin("", ""));
  log.clear();
  tv->SetState(eVelmoraTVStatePlayback, true, true);
  EXPECT_EQ(tv->GetHistory(), std::vector<EVelmoraTVState>{eVelmoraTVStateMain});
  EXPECT_EQ(Property(texts::kScreenState), "s:playback");
  EXPECT_EQ(Property(texts::kCurrentPageSaved), "s:playback");
  tv->ReturnState();
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  EXPECT_TRUE(tv->GetHistory().empty());
  EXPECT_EQ(Property(texts::kScreenState), "s:main");
  EXPECT_EQ(log, (Lines{"main Deactivate", "playback Activate", "playback Deactivate", "main Activate"}));

  // The same state again: nothing at all.
  log.clear();
  tv->SetState(eVelmoraTVStateMain, true, false);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(tv->GetHistory().empty());

  // A push keeps the history, a clear empties it; going back with none is only activity.
  tv->SetState(eVelmoraTVStateList, true, false);
  tv->SetState(eVelmoraTVStateMatrix, true, false);
  EXPECT_EQ(tv->GetHistory(), (std::vector<EVelmoraTVState>{eVelmoraTVStateMain, eVelmoraTVStateList}));
  tv->SetState(eVelmoraTVStateList, false, true);
  EXPECT_TRUE(tv->GetHistory().empty());
  log.clear();
  tv->ReturnState();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateList);

  // A state without a page: the old one is let go, "screen.state" is emptied, the page
  // to start on stays.
  log.clear();
  tv->SetState(EVelmoraTVState(9), false, false);
  EXPECT_EQ(log, Lines{"list Deactivate"});
  EXPECT_EQ(Property(texts::kScreenState), "null");
  EXPECT_EQ(Property(texts::kCurrentPageSaved), "s:list");
}

// What a playing page hands to PlayClick.
class ClickTaker : public IVelmoraTVPlayClick {
 public:
  int PlayClick(IVelmoraContentLocation*) override { return ++calls, 7; }
  int calls = 0;
};

TEST_F(TVPagesTest, ClicksOnLocations) {
  Build(WriteSkin("", ""));
  Var<ScriptedLocation> location(VelmoraNew<ScriptedLocation>(&log, "clicked"));
  log.clear();

  // An action without an XML action: 0 and nothing else.
  location->reaction = kReactionAction;
  EXPECT_EQ(tv->PlayClick(location, nullptr, nullptr, eFieldItem), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Property(texts::kShownLocationID), "s:ch1");
  // With one: the location runs it (no model, no helper).
  location->action = VVelmoraXMLTag(VelmoraCreate);
  EXPECT_EQ(tv->PlayClick(location, nullptr, nullptr, eFieldItem), 0);
  EXPECT_EQ(log, Lines{"clicked action"});

  // Play without an address: -1, no page change.
  log.clear();
  location->reaction = kReactionPlay;
  location->id = UStr(u"ch2");
  EXPECT_EQ(tv->PlayClick(location, nullptr, nullptr, eFieldItem), -1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Property(texts::kPlaybackID), "null");
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  // A page that plays it itself answers for it.
  ClickTaker taker;
  EXPECT_EQ(tv->PlayClick(location, &taker, nullptr, eFieldItem), 7);
  EXPECT_EQ(taker.calls, 1);
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  // With an address: the playback page with the given model, main pushed.
  location->url = UStr(u"http://127.0.0.1/ch2.ts");
  Var<CVelmoraTV_Channels> model(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeVOD));
  EXPECT_EQ(tv->PlayClick(location, nullptr, model, eFieldItem), 0);
  EXPECT_EQ(Property(texts::kPlaybackID), "s:ch2");
  EXPECT_EQ(tv->GetState(), eVelmoraTVStatePlayback);
  EXPECT_EQ(tv->GetHistory(), std::vector<EVelmoraTVState>{eVelmoraTVStateMain});
  EXPECT_EQ(log, (Lines{"playback SetChannels 6", "main Deactivate", "playback Activate"}));

  // Any other reaction: -1.
  for (int reaction : {kReactionNone, kReactionEnter, 9}) {
    location->reaction = reaction;
    EXPECT_EQ(tv->PlayClick(location, nullptr, nullptr, eFieldPlayButton), -1) << reaction;
  }
}

TEST_F(TVPagesTest, TheStartActionIsTakenAtMostOnce) {
  Build(WriteSkin("", ""));
  Var<LoggedPage> main = rtv->pages[eVelmoraTVStateMain];
  EXPECT_EQ(tv->OnPlaylistLoaded(), 0) << "nobody takes it: try again next time";
  main->startAnswer = 0;
  EXPECT_EQ(tv->OnPlaylistLoaded(), 1);
  EXPECT_EQ(tv->OnPlaylistLoaded(), 0);
}

TEST(TVStretchRect, AgainstThePythonReference) {
  // Expected rectangles from a Python transcription of the rule (integer division).
  const struct {
    SRect rect;
    SSize size;
    SRect expected;
  } rows[] = {
      {{0, 0, 100, 100}, {50, 25}, {-50, 0, 150, 100}},
      {{0, 0, 100, 100}, {25, 50}, {0, -50, 100, 150}},
      {{0, 0, 100, 100}, {100, 100}, {0, 0, 100, 100}},
      {{0, 0, 100, 100}, {400, 300}, {-150, -100, 250, 200}},
      {{10, 20, 810, 620}, {1920, 1080}, {-550, -220, 1370, 860}},
      {{0, 0, 640, 480}, {4, 3}, {0, 0, 640, 480}},
      {{0, 0, 1280, 720}, {720, 1280}, {0, -777, 1280, 1498}},
      {{0, 0, 333, 101}, {7, 3}, {0, -21, 333, 121}},
      {{0, 0, 100, 100}, {0, 50}, {50, 25, 50, 75}},
      {{0, 0, 100, 100}, {-4, 40}, {52, 30, 48, 70}},
      {{0, 0, 101, 51}, {0, 0}, {50, 25, 50, 25}},
      {{5, 5, 6, 6}, {3, 7}, {4, 2, 7, 9}},
  };
  for (const auto& row : rows) {
    const SRect r = CVelmoraTV::GetStretchRect(row.rect, row.size);
    EXPECT_EQ(r, row.expected) << row.size.width << "x" << row.size.height << " -> " << r.left << "," << r.top << ","
                               << r.right << "," << r.bottom;
  }
}


// The monitors the test names: the first is the primary one.
class FakeMonitor
    : public CImplements1<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>, CVelmoraObject> {
 public:
  explicit FakeMonitor(SRect r) : rect(r) {}
  SRect GetMonitorRect() override { return rect; }
  int GetMonitorDPI() override { return 96; }
  SRect rect;
};

class FakeMonitors
    : public CImplements1<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>, CVelmoraObject> {
 public:
  SRect GetVScreenRect() override {
    SRect u{};
    for (size_t i = 0; i < whole.size(); ++i) u = i ? u + whole[i] : whole[i];
    return u;
  }
  int GetMonitorFromRect(SRect* rect, Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>* monitor,
                         bool usableArea) override {
    if (whole.empty() || !rect) return -1;
    size_t best = 0;
    int64_t most = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      const SRect o = *rect * whole[i];
      const int64_t a = o.Width() > 0 && o.Height() > 0 ? int64_t(o.Width()) * o.Height() : 0;
      if (a > most) most = a, best = i;
    }
    if (monitor) *monitor = VelmoraNew<FakeMonitor>(usableArea ? usable[best] : whole[best]);
    return 0;
  }
  std::vector<SRect> whole, usable;
};

TEST_F(TVPagesTest, WindowGeometryFromTheSettings) {
  Var<RecordingWindow> window(VelmoraNew<RecordingWindow>());
  loggedHost()->window = window;
  Var<FakeMonitors> monitors(VelmoraNew<FakeMonitors>());
  monitors->whole = {SRect{0, 0, 1280, 1024}, SRect{1280, 0, 2560, 1024}};
  monitors->usable = {SRect{0, 24, 1280, 1024}, SRect{1280, 0, 2560, 1024}};
  registry->SetRow(GID_IVelmoraMultipleMonitors, {Fixed(monitors->QueryInterfaceID(GID_IVelmoraObject))});
  const std::string plain = "<dialog name='dialog' store='true' minSize='520,340' doubleClickTime='300' position='parent'/>";
  // A skin that prefers a larger window than its minimum.
  const std::string preferring = "<dialog name='dialog' store='true' minSize='520,340' prefSize='1280,720' position='parent'/>";
  const struct {
    bool preferring;
    SRect saved;
    SRect shown;
  } rows[] = {
      // 100 x 50 widened to the minimum at its top-left corner, where it fits; widened to
      // the size the skin prefers, past the monitor's right edge, and centred on its
      // usable area instead (the first monitor's top 24 rows are a panel's).
      {false, {40, 30, 140, 80}, {40, 30, 560, 370}},
      {true, {40, 30, 140, 80}, {0, 164, 1280, 884}},
      // The size the skin prefers is centred even where it would fit at the saved corner.
      {true, {0, 24, 100, 74}, {0, 164, 1280, 884}},
      // The settings' default (370 x 570 at 50, 50): too narrow for the skin; widened to
      // its minimum it fits there, and at the size it prefers its right edge would be off
      // the 1280-wide screen.
      {false, {50, 50, 420, 620}, {50, 50, 570, 620}},
      {true, {50, 50, 420, 620}, {0, 164, 1280, 884}},
      {true, {1400, 100, 2200, 700}, {1400, 100, 2200, 700}},
      // Large enough and on the screen: as it was, on the second monitor too.
      {false, {1400, 100, 2200, 700}, {1400, 100, 2200, 700}},
      {false, {0, 24, 1280, 1024}, {0, 24, 1280, 1024}},
      // Nothing saved: the minimum or the size the skin prefers, centred.
      {false, {0, 0, 0, 0}, {380, 354, 900, 694}},
      {true, {0, 0, 0, 0}, {0, 164, 1280, 884}},
      // A saved place partly off the screen or under the panel moves in as little as it
      // takes, its size kept; one larger than the monitor shrinks to its usable area.
      {false, {-300, 100, 500, 700}, {0, 100, 800, 700}},
      {false, {100, 600, 900, 1200}, {100, 424, 900, 1024}},
      {false, {200, 0, 1000, 600}, {200, 24, 1000, 624}},
      {false, {1300, -40, 2700, 1100}, {1280, 0, 2560, 1024}},
      // On a monitor that is gone: onto the primary one's usable area.
      {false, {3000, 200, 3800, 800}, {0, 24, 800, 624}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.saved.left) + "," + std::to_string(row.saved.top) +
                 (row.preferring ? " preferring" : ""));
    window->Take();
    ASSERT_NO_FATAL_FAILURE(Build(WriteSkin("", "", row.preferring ? preferring : plain), "", nullptr, [&] {
      Set(texts::kWindowLeft, IntValue(row.saved.left));
      Set(texts::kWindowTop, IntValue(row.saved.top));
      Set(texts::kWindowRight, IntValue(row.saved.right));
      Set(texts::kWindowBottom, IntValue(row.saved.bottom));
    }));
    const std::vector<std::string> calls = window->Take();
    const std::string position = "position " + std::to_string(row.shown.left) + "," + std::to_string(row.shown.top) +
                                 "," + std::to_string(row.shown.right) + "," + std::to_string(row.shown.bottom);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "title Velmora TV"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), position), calls.end()) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Logged("host title Velmora TV"));
    EXPECT_EQ(Property(texts::kWindowTitle), "s:Velmora TV");
    // Stop keeps the window's place for the next start.
    window->position = SRect{7, 8, 600, 500};
    tv->Stop();
    auto stored = [&](const char16_t* name) { return ValueText(tv->GetSettings()->GetProperty(UStr(name))); };
    EXPECT_EQ(stored(texts::kWindowLeft) + stored(texts::kWindowTop) + stored(texts::kWindowRight) +
                  stored(texts::kWindowBottom),
              "i:7i:8i:600i:500");
    Fresh();
  }
}

class CountingListener : public CImplements1<IVelmoraMobilePropertyListener,
                                             CVIDTemplate<GID_IVelmoraMobilePropertyListener>, CVelmoraObject> {
 public:
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    heard.push_back(u8(UView(name)) + "=" + ValueText(value));
    return 0;
  }
  std::vector<std::string> heard;
};

TEST_F(TVPagesTest, OrientationIsWrittenOnAChangeOnly) {
  Build(WriteSkin("", ""));
  Var<CountingListener> listener(VelmoraNew<CountingListener>());
  tv->GetBank()->ListenProperty(listener, UStr(texts::kLandscapeState));
  VVelmoraCanvas canvas(VelmoraCreate);
  for (SRect r : {SRect{0, 0, 800, 600}, SRect{0, 0, 600, 800}, SRect{0, 0, 600, 800}, SRect{0, 0, 500, 900}}) {
    canvas->Init(r.Width(), r.Height(), 0, nullptr, 0);
    tv->InitScreenRect(canvas, r, 1, 1, 1);
  }
  EXPECT_EQ(listener->heard,
            (std::vector<std::string>{"landscape.state=s:landscape_on", "landscape.state=s:landscape_off"}));
  EXPECT_EQ(tv->GetRoot()->GetPosition(), (SRect{0, 0, 500, 900})) << "the root follows the screen";
  EXPECT_EQ(rtv->pages[eVelmoraTVStateMain]->positions, 4);
  tv->GetBank()->UnlistenProperty(listener, UStr(texts::kLandscapeState));
}

TEST_F(TVPagesTest, TitleAndContinuousUpdates) {
  Build(WriteSkin("", ""));
  log.clear();
  tv->SetName(nullptr);
  tv->SetName(UStr(u"News"));
  EXPECT_EQ(log, (Lines{"host title Velmora TV", "host title Velmora TV - News"}));
  EXPECT_EQ(Property(texts::kWindowTitle), "s:Velmora TV - News");

  // Requests are a flag: two starts and one stop leave updates off, the host last told
  // to stop.
  log.clear();
  tv->RegisterCallback(kGlyphServiceAnimation);
  tv->RegisterCallback(kGlyphServiceAnimation);
  EXPECT_TRUE(tv->IsDynamic());
  tv->UnregisterCallback(kGlyphServiceAnimation);
  EXPECT_FALSE(tv->IsDynamic());
  EXPECT_EQ(log, (Lines{"host StartDynamic", "host StartDynamic", "host StopDynamic"}));
  EXPECT_EQ(tv->RegisterCallback(EVelmoraMobileGlyphService(7)), 7) << "other services come back unchanged";

  // While animating, the pass runs the animation at most every 20 ms and IsAnimation
  // answers for the preview manager.
  tv->RegisterCallback(kGlyphServiceAnimation);
  tv->PostActions();
  EXPECT_TRUE(tv->IsAnimation(0, 0));
  Now() += 5 * 10000;  // 5 ms
  EXPECT_TRUE(tv->IsAnimation(10, 0));
  EXPECT_FALSE(tv->IsAnimation(10, 4)) << "longer ago than b";
  EXPECT_FALSE(tv->IsAnimation(3, 0));
  Now() += 6 * 10000;  // 11 ms: not yet 20 since the last run, so no restart
  tv->PostActions();
  EXPECT_FALSE(tv->IsAnimation(0, 0));
  Now() += 10 * 10000;
  tv->PostActions();
  EXPECT_TRUE(tv->IsAnimation(0, 0));
  tv->UnregisterCallback(kGlyphServiceAnimation);
}

class TVPaintTest : public TVPagesTest {
 protected:
  // Paints the whole screen of w x h (opaque grey first) and answers the canvas.
  VVelmoraCanvas PaintAll(int w, int h, SRect* exclude = nullptr) {
    VVelmoraCanvas canvas(VelmoraCreate);
    EXPECT_EQ(canvas->Init(w, h, 0, nullptr, 0), 0);
    canvas->FillColor(SRect{0, 0, w, h}, SRGBColor{0x80, 0x80, 0x80, 0xFF});
    tv->InitScreenRect(canvas, SRect{0, 0, w, h}, 1, 1, 1);
    SRect ignored;
    tv->Paint(SRect{0, 0, w, h}, SPoint{0, 0}, exclude ? exclude : &ignored);
    return canvas;
  }
};

TEST_F(TVPaintTest, NothingBeforeThePages) {
  VVelmoraCanvas canvas(VelmoraCreate);
  canvas->Init(20, 20, 0, nullptr, 0);
  canvas->FillColor(SRect{0, 0, 20, 20}, SRGBColor{1, 2, 3, 255});
  tv->InitScreenRect(canvas, SRect{0, 0, 20, 20}, 1, 1, 1);
  SRect exclude{1, 1, 1, 1};
  EXPECT_EQ(tv->Paint(SRect{0, 0, 20, 20}, SPoint{}, &exclude), 0);
  EXPECT_EQ(exclude, SRect{});
  EXPECT_EQ(Pixel(canvas, 10, 10), 0xFF030201u);
  EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 0, 20, 20})) << "the crop is given back";
}

TEST_F(TVPaintTest, BackgroundScaledToTheScreen) {
  Build(WriteSkin("", ""), "", Picture(4, 2, [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; }));
  // Left half red, right half blue: stretched over 100 x 100 it covers (-50, 0, 150, 100).
  tv->SetBackground(EVelmoraBackground(1));
  rtv->pages[eVelmoraTVStateMain]->exclude = SRect{60, 60, 80, 80};
  SRect exclude;
  VVelmoraCanvas canvas = PaintAll(100, 100, &exclude);
  // Exactly the picture scaled into the stretch rectangle: the canvas's own scaling of
  // that call, drawn here independently.
  VVelmoraDIB picture = Picture(4, 2, [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; });
  VVelmoraDIB reference(VelmoraCreate);
  VVelmoraCanvas painter(VelmoraCreate);
  reference->Init(100, 100, 0, nullptr, 0);
  painter->InitDIB(reference);
  painter->ScaleImage(SRect{-50, 0, 150, 100}, picture.get(), 0, nullptr);
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(Pixel(canvas, x, y), Pixel(painter, x, y)) << x << "," << y;
  // Red on the left, blue on the right, not mirrored or shifted.
  auto red = [&](int x) { return (Pixel(canvas, x, 50) >> 16) & 0xFF; };
  auto blue = [&](int x) { return Pixel(canvas, x, 50) & 0xFF; };
  EXPECT_EQ(Pixel(canvas, 0, 50), 0xFFFF0000u);
  EXPECT_GT(red(10), blue(10));
  EXPECT_GT(blue(90), red(90));
  EXPECT_EQ(exclude, (SRect{60, 60, 80, 80})) << "the page's video area";
  EXPECT_EQ(tv->BackgroundBuilds(), 1);

  // Rebuilt once per size change, not per paint; a mode change marks it stale too.
  SRect ignored;
  tv->Paint(SRect{0, 0, 100, 100}, SPoint{}, &ignored);
  tv->InitScreenRect(canvas, SRect{0, 0, 100, 100}, 1, 1, 1);
  tv->Paint(SRect{0, 0, 100, 100}, SPoint{}, &ignored);
  EXPECT_EQ(tv->BackgroundBuilds(), 1);
  PaintAll(120, 90);
  EXPECT_EQ(tv->BackgroundBuilds(), 2);
  tv->SetBackground(EVelmoraBackground(2));
  tv->Paint(SRect{0, 0, 120, 90}, SPoint{}, &ignored);
  EXPECT_EQ(tv->BackgroundBuilds(), 3);
  // Mode 0 draws none.
  tv->SetBackground(eVelmoraBackgroundNone);
  canvas = PaintAll(100, 100);
  EXPECT_EQ(Pixel(canvas, 5, 50), 0xFF808080u);
  EXPECT_EQ(tv->BackgroundBuilds(), 3);
}

// Turning "always on top" on or off changes the window's frame: the background is built
// again at the next paint.
TEST_F(TVPaintTest, AlwaysOnTopRebuildsTheBackground) {
  Var<RecordingWindow> window(VelmoraNew<RecordingWindow>());
  loggedHost()->window = window;
  Build(WriteSkin("", ""), "", Picture(4, 2, [](int, int) { return 0xFF0000u; }));
  tv->SetBackground(EVelmoraBackground(1));
  PaintAll(100, 100);
  const int built = tv->BackgroundBuilds();
  SRect ignored;
  for (int on : {1, 0}) {
    tv->SetProperty(nullptr, UStr(texts::kOnTopSeal), IntValue(on));
    tv->Paint(SRect{0, 0, 100, 100}, SPoint{}, &ignored);
  }
  EXPECT_EQ(tv->BackgroundBuilds(), built + 2);
}

TEST_F(TVPaintTest, BackgroundOfTheClientSizeIsDrawnUnscaledInTheClientArea) {
  Build(WriteSkin("<body property='clientArea' topleft='TL(10,10)' bottomright='TL(30,20)'/>", ""), "",
        Picture(20, 10, [](int x, int y) { return uint32_t(x * 10) << 16 | uint32_t(y * 20); }));
  tv->SetBackground(EVelmoraBackground(1));
  VVelmoraCanvas canvas = PaintAll(64, 48);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(Pixel(canvas, 10 + x, 10 + y), 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 20)) << x << "," << y;
  // Outside the client area the window is cleared to transparent black.
  EXPECT_EQ(Pixel(canvas, 5, 5), 0u);
  EXPECT_EQ(Pixel(canvas, 40, 30), 0u);
}

TEST_F(TVPagesTest, PointerInput) {
  // Before the pages: no root, the arrow.
  EXPECT_EQ(tv->OnAction(SPoint{1, 1}, SInterAction(kGlyphActionMove, 0)), 32514);

  Build(WriteSkin("<gradient property='target' tl='#FF204060' topleft='TL(40,40)' bottomright='TL(80,60)'/>", ""));
  VVelmoraCanvas canvas(VelmoraCreate);
  canvas->Init(100, 100, 0, nullptr, 0);
  tv->InitScreenRect(canvas, SRect{0, 0, 100, 100}, 1, 1, 1);
  Var<ActionRecorder> recorder(VelmoraNew<ActionRecorder>());
  Var<LoggedPage> main = rtv->pages[eVelmoraTVStateMain];
  ASSERT_TRUE(main->GetTranslator());
  main->GetTranslator()->SetDelegate(recorder);
  log.clear();

  // Two presses on one control 400 ms apart: a double click; a third 100 ms later is a
  // plain press again.
  const SInterAction press(kGlyphActionPress, 1);
  tv->OnAction(SPoint{50, 50}, press);
  Now() += 400 * 10000;
  tv->OnAction(SPoint{52, 51}, press);
  Now() += 100 * 10000;
  tv->OnAction(SPoint{52, 51}, press);
  EXPECT_EQ(recorder->actions, (std::vector<std::string>{"3@50,50", "3@52,51", "5@52,51", "3@52,51"}));
  EXPECT_EQ(log, (Lines{"main AnyUserAction", "main AnyUserAction", "main AnyUserAction"}));

  // 600 ms apart: no double click.
  recorder->actions.clear();
  Now() += 600 * 10000;
  tv->OnAction(SPoint{52, 51}, press);
  EXPECT_EQ(recorder->actions, std::vector<std::string>{"3@52,51"});

  // Hit tests on a page without a pointer hide it: the root hears the pointer leave.
  recorder->actions.clear();
  log.clear();
  main->cursor = 0;
  EXPECT_EQ(tv->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionHitProbe, 0)), 1);
  EXPECT_EQ(recorder->actions, std::vector<std::string>{"2@0,0"});
  EXPECT_TRUE(log.empty()) << "a hit test is no user action";
  main->cursor = 1;
  recorder->actions.clear();
  tv->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionHitProbe, 0));
  EXPECT_EQ(recorder->actions, std::vector<std::string>{"6@10,10"});
  main->GetTranslator()->SetDelegate(nullptr);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(TVPagesTest, TheApplicationsOwnPages) {
  tv->SetCallback(nullptr);
  tv = NewTV();
  Build(WriteSkin("", ""));
  EXPECT_TRUE(dynamic_cast<CVelmoraTV_Dialogs*>(tv->GetPage(eVelmoraTVStateDialogs)));
  EXPECT_TRUE(dynamic_cast<CVelmoraTV_Playback*>(tv->GetPage(eVelmoraTVStatePlayback)));
  // The others, by their page names.
  const struct {
    EVelmoraTVState state;
    const char* name;
  } rows[] = {{eVelmoraTVStateMain, "main"},   {eVelmoraTVStateList, "list"},
              {eVelmoraTVStateMatrix, "matrix"}, {eVelmoraTVStateVOD, "vod"}};
  for (const auto& row : rows) {
    ASSERT_TRUE(tv->GetPage(row.state)) << row.name;
    EXPECT_EQ(u8(tv->GetPage(row.state)->GetPageName()), row.name);
  }
  EXPECT_EQ(Property(texts::kScreenState), "s:main");
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// A page that counts how often the application asks for its statistics (it has none).
class CountingStatisticsPage : public LoggedPage {
 public:
  using LoggedPage::LoggedPage;
  VUString GetStatistics() override { return ++asked, VUString(); }
  int asked = 0;
};

// The report is written only when asked for (VELMORA_LOG_STATISTICS=1).
TEST_F(TVPagesTest, TheStatisticsReportEverySixSeconds) {
  unsetenv("VELMORA_LOG_STATISTICS");
  Lines own;
  Var<CountingStatisticsPage> page(VelmoraNew<CountingStatisticsPage>(u"main", &own));
  page->SetCommon(tv.get());
  tv->InstallPage(eVelmoraTVStateMain, page.get());
  tv->SetState(eVelmoraTVStateMain, false, true);
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  auto ping = [&] { tv->SendEvent(VVelmoraEvent::Query(factory->CreateEvent_Ping().Object())); };
  ping();
  Now() += 60000000;
  ping();
  EXPECT_EQ(page->asked, 0) << "not asked for";
  setenv("VELMORA_LOG_STATISTICS", "1", 1);
  Now() += 60000000;
  ping();
  EXPECT_EQ(page->asked, 1);
  page->asked = 0;
  Now() += 59000000;  // 5.9 s
  ping();
  EXPECT_EQ(page->asked, 0);
  Now() += 1000000;  // 6 s
  ping();
  EXPECT_EQ(page->asked, 1) << "an empty report still runs";
  ping();
  EXPECT_EQ(page->asked, 1) << "the period starts again";
  unsetenv("VELMORA_LOG_STATISTICS");
  page->SetCommon(nullptr);
  tv->InstallPage(eVelmoraTVStateMain, nullptr);
}

TEST_F(TVPagesTest, AlwaysOnTopIsLeftAloneInFullScreen) {
  Var<RecordingWindow> window(VelmoraNew<RecordingWindow>());
  loggedHost()->window = window;
  Build(WriteSkin("", ""));
  window->Take();
  tv->OnID2(texts::kToggleFullscreenCommand, nullptr, nullptr);
  EXPECT_TRUE(tv->IsFullscreen());
  tv->SetProperty(nullptr, UStr(texts::kOnTopSeal), IntValue(1));
  for (const std::string& call : window->Take()) EXPECT_EQ(call.rfind("ontop", 0), std::string::npos) << call;
  // Back in a window the seal takes effect.
  tv->OnID2(texts::kToggleFullscreenCommand, nullptr, nullptr);
  const std::vector<std::string> calls = window->Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ontop 1"), calls.end()) << ::testing::PrintToString(calls);
}

}  // namespace
}  // namespace velmora::test
