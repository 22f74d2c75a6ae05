// The playback page's channel information and logo strip (the logo's halo checked with
// PIL, caption channels, the strip's delayed preview and its stale sign, the playing
// channel not reopened, the effective processor frequency and the detail generations
// asked of the channel model), and its picture, sound and device status (brightness and
// sharpness mappings, the volume slider following, pan factors, the repaint rectangle,
// the battery text).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/BrowsingPageKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/PlaybackPageKit.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

// A logo strip: the browser with its list facet, recording the cursor and the items.
class FakeStrip : public CImplements2<IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>, IVelmoraMobileList,
                                      CVIDTemplate<GID_IVelmoraMobileList>, CVelmoraObject> {
 public:
  bool IsDynamic() override { return false; }
  int SilentUpdateContent(int, int, int, int) override { return 0; }
  int UpdateItem(int index, bool) override { return updated.push_back(index), 0; }
  int GetCurrentPosition() override { return 0; }
  VSmartTArray<VVelmoraMobileBrowserItem> GetState() override {
    return VSmartTArray<VVelmoraMobileBrowserItem>(items.get());
  }
  int SetState(ISmartArray* a) override { return items = a, 0; }
  int SetBrowserCallback(IVelmoraMobileBrowserCallback* c) override { return callback = c, 0; }
  int UpdateContent(int) override { return 0; }
  int SetCopy(IVelmoraMobileBrowser*) override { return 0; }
  int StopScrollingAnimation() override { return 0; }
  int SetStyle(int, IVelmoraMobileStyle*) override { return 0; }
  int PreloadContent(int) override { return 0; }
  int ListGetCursorPosition() override { return cursor; }
  int ListSetCursorPosition(int p, bool, bool, bool) override { return cursor = p, 0; }
  int ListStepUp() override { return 0; }
  int ListStepDown() override { return 0; }
  int ListBack() override { return 0; }
  int ListForward() override { return 0; }
  int ListFire(bool) override { return 0; }
  int ListFireCancel() override { return 0; }
  int PrepareAnimation(int, bool) override { return 0; }
  int StartAnimation(int) override { return 0; }

  VSmartArray items;
  VVelmoraMobileBrowserCallback callback;
  int cursor = -1;
  std::vector<int> updated;
};

class PlaybackChannelTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    previews = VelmoraNew<RecordingPreviewManager>();
    page->SetPreviewManager(previews);
    caption = NewLocation({.id = "ch5", .name = "Radio", .caption = "Music all day", .type = 3,
                           .url = "http://127.0.0.1:8080/radio"});
    ASSERT_EQ(ListArrives({one, two, bare, local, caption}), 0);
    Play("ch1");
  }
  void ReleaseAll() override {
    strip.Release();
    caption.Release();
    PlaybackPageTest::ReleaseAll();
    previews.Release();
  }
  void AttachStrip() {
    strip = VelmoraNew<FakeStrip>();
    page->AttachLogoStrip(strip);
  }
  int Select(int index, EBrowserSelectedAction action) {
    return strip->callback->MobileBrowserItemSelected(strip, index, nullptr, action);
  }
  int Command(unsigned id, IVelmoraObject* value) {
    VUString property;
    bool click = false, release = false;
    const char16_t* button = nullptr;
    return page->OnID(id, value, property, false, click, release, button);
  }
  std::vector<std::string> LoaderCalls(const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& l : loader->Calls())
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }

  Var<RecordingPreviewManager> previews;
  Var<FakeChannelLocation> caption;
  Var<FakeStrip> strip;
};

// A 64 x 48 logo gives a 72 x 56 picture with the logo unchanged at (4, 4), read back
// with PIL.
TEST(PlaybackHalo, LogoAtFourFourInAnEightPixelLargerPicture) {
  RegistryServices run;
  run.Start([](TestRegistry&) {});
  {
    VVelmoraDIB logo(VelmoraCreate);
    ASSERT_EQ(logo->Init(64, 48, 0, nullptr, 0), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        logo->ScanLine(y)[x] = SRGBColor{uint8_t(x * 4), uint8_t(y * 5), uint8_t(x ^ y), 255};
    VVelmoraDIB halo = CVelmoraTV_Playback::MakeHalo(logo);
    ASSERT_TRUE(halo);
    ASSERT_EQ(halo->GetWidth(), 72);
    ASSERT_EQ(halo->GetHeight(), 56);
    auto dump = [](IVelmoraDIB* dib, const std::string& path) {
      std::ofstream out(path, std::ios::binary);
      for (int y = 0; y < dib->GetHeight(); ++y)
        out.write(reinterpret_cast<const char*>(dib->ScanLine(y)), dib->GetWidth() * 4);
    };
    const std::string dir = testing::TempDir();
    dump(logo, dir + "/halo-logo.raw");
    dump(halo, dir + "/halo.raw");
    const std::string verdict = RunCommand(
        "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\n"
        "l=Image.frombytes(\"RGBA\",(64,48),open(sys.argv[1],\"rb\").read(),\"raw\",\"BGRA\")\n"
        "h=Image.frombytes(\"RGBA\",(72,56),open(sys.argv[2],\"rb\").read(),\"raw\",\"BGRA\")\n"
        "print(h.size, h.crop((4,4,68,52)).tobytes()==l.tobytes(), h.getpixel((0,0))[3] < 255)' " +
        dir + "/halo-logo.raw " + dir + "/halo.raw");
    EXPECT_EQ(verdict, "(72, 56) True True\n");
    std::remove((dir + "/halo-logo.raw").c_str());
    std::remove((dir + "/halo.raw").c_str());
  }
  run.Stop();
}

TEST_F(PlaybackChannelTest, ChannelInformation) {
  one->Change([](FakeChannelLocation::Fields& f) { f.caption = "not shown"; });
  Set(u"locationID2", Text("ch5").Object());
  page->SetProperty(nullptr, UStr(u"preview-up.click"), nullptr);  // to ch4
  page->SetProperty(nullptr, UStr(u"preview-down.click"), nullptr);  // back to ch5
  EXPECT_EQ(Property(u"current-channel.text"), "s:Radio");
  EXPECT_EQ(Property(u"current-channel-program1.text"), "s:Music all day");
  EXPECT_EQ(Property(u"current-channel-program2.text"), "s:");
  EXPECT_EQ(Property(u"current-channel-program1.color"), "i:-1");
  EXPECT_EQ(Property(u"current-channel-program2.color"), "i:-1");

  // An id that is not in the list leaves the information empty.
  Set(u"locationID2", Text("nowhere").Object());
  page->SetProperty(nullptr, UStr(u"osd-main.showed"), nullptr);  // describes the playing channel again
  EXPECT_EQ(Property(u"locationID2"), "s:ch1");
  EXPECT_EQ(Property(u"current-channel.text"), "s:One");
  EXPECT_EQ(Property(u"current-channel-program1.text"), "s:");
}

// The strip stepped to a neighbour, then the panels shown again (F1): they describe the
// playing channel, and the strip's preview goes back to it from the neighbour's.
TEST_F(PlaybackChannelTest, ThePanelsShownAgainPreviewThePlayingChannelNotTheOneSteppedTo) {
  one->Change([](FakeChannelLocation::Fields& f) { f.preview = "xttp://127.0.0.1:9000/one-preview", f.level = 8; });
  two->Change([](FakeChannelLocation::Fields& f) { f.preview = "xttp://127.0.0.1:9000/two-preview", f.level = 8; });
  osds.back()->shown.insert("osd-pip");
  loader->autoAnswer = 1;
  page->SetItemUpdatePending(false);
  page->SetProperty(nullptr, UStr(u"preview-down.click"), nullptr);
  EXPECT_EQ(Property(u"locationID2"), "s:ch2");
  ASSERT_FALSE(previews->Matching("Start").empty());
  EXPECT_NE(previews->Matching("Start").back().find("two-preview"), std::string::npos);

  previews->log.clear();
  page->SetItemUpdatePending(false);
  page->SetProperty(nullptr, UStr(u"osd-main.showed"), nullptr);
  EXPECT_EQ(Property(u"locationID2"), "s:ch1");
  EXPECT_EQ(Property(u"current-channel.text"), "s:One");
  const Lines log = previews->log;
  ASSERT_FALSE(previews->Matching("Start").empty()) << ::testing::PrintToString(log);
  EXPECT_NE(previews->Matching("Start").back().find("one-preview"), std::string::npos) << log.back();
  EXPECT_FALSE(previews->Matching("Stop").empty()) << "the neighbour's preview stays";

  // Shown again while nothing was stepped to, the panels leave the preview running.
  previews->log.clear();
  page->SetProperty(nullptr, UStr(u"osd-main.showed"), nullptr);
  EXPECT_TRUE(previews->Matching("Stop").empty());
}

// Resting on a logo: the OSD describes it at once and its preview starts 350 ms later,
// unless the cursor moved on.
TEST_F(PlaybackChannelTest, LogoStripDelaysThePreview) {
  AttachStrip();
  ASSERT_TRUE(strip->callback);
  EXPECT_EQ(strip->cursor, 0) << "the strip's cursor on the channel that plays";
  ASSERT_TRUE(strip->items);
  EXPECT_EQ(strip->items->Count(), 5);

  tv->delayed.clear();
  EXPECT_EQ(Select(1, kBrowserActivate), 0);
  EXPECT_EQ(Property(u"locationID2"), "s:ch2");
  EXPECT_EQ(Property(u"current-channel.text"), "s:Two");
  EXPECT_EQ(page->GetPIPTime(), Now());
  ASSERT_EQ(tv->delayed.size(), 1u);
  EXPECT_EQ(tv->delayed[0].id, 772u);
  EXPECT_EQ(tv->delayed[0].delay, 350);
  VVelmoraObject early = tv->delayed[0].param;
  Select(2, kBrowserActivate);
  EXPECT_FALSE(page->CheckSign(early, 4));
  page->SetItemUpdatePending(false);
  loader->ClearCalls();
  EXPECT_EQ(Command(772, early), 0);
  EXPECT_TRUE(loader->Calls().empty()) << "a stale 772 starts nothing";
  EXPECT_EQ(Command(772, tv->delayed.back().param), 0);
  EXPECT_FALSE(loader->Calls().empty());

  // Choosing a logo plays it, unless it is the channel that plays.
  EXPECT_EQ(Select(0, kBrowserSelect), 0);
  EXPECT_TRUE(tv->played.empty());
  Select(1, kBrowserPlay);
  EXPECT_EQ(tv->played, std::vector<std::string>{"ch2"});
  // Another browser's actions are not the page's.
  Var<FakeStrip> other(VelmoraNew<FakeStrip>());
  strip->callback->MobileBrowserItemSelected(other, 2, nullptr, kBrowserPlay);
  EXPECT_EQ(tv->played.size(), 1u);
}

// The channel watched is the one the page plays, however it was reached and whatever the
// OSD describes. After Page Down the strip marks it (its cursor follows each opening, and
// the OSD describing the playing channel again); a row the strip reports as current (its
// rows laid out anew, as when the window goes to full screen, or the viewer resting on a
// logo) changes only what the OSD describes: the window's title once the opening
// completes and the reopen of a lost connection name the channel that plays.
TEST_F(PlaybackChannelTest, TheStripTheTitleAndTheReopenFollowTheChannelThatPlays) {
  AttachStrip();
  ASSERT_EQ(strip->cursor, 0);
  page->SetProperty(nullptr, UStr(u"p-down.click"), nullptr);
  ASSERT_EQ(tv->played, std::vector<std::string>{"ch2"});
  page->PlayClick(two);  // the application plays it here
  EXPECT_EQ(strip->cursor, 1) << "the strip marks the channel first played";

  Select(0, kBrowserActivate);
  EXPECT_EQ(Property(u"locationID2"), "s:ch1");
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  ASSERT_FALSE(tv->names.empty());
  EXPECT_EQ(tv->names.back(), "Two");
  EXPECT_EQ(Property(u"locationID2"), "s:ch2");
  EXPECT_EQ(strip->cursor, 1);

  Select(0, kBrowserActivate);
  tv->delayed.clear();
  page->SendEvent(Event(GID_IVelmoraMediaEvent_ConnectionClosed, Player()->sign));
  ASSERT_EQ(DelayedIds(), std::vector<unsigned>{794u});
  VSmartArray request = VSmartArray::Query(tv->delayed[0].param.get());
  ASSERT_TRUE(request && request->Count() >= 2);
  EXPECT_EQ(ValueText(request->GetIndexed(1).get()), "s:ch2") << "the reopen names the channel described";
}

TEST_F(PlaybackChannelTest, UpAndDownShowThePreviewPanelWithAStrip) {
  AttachStrip();
  Player()->duration = 0;
  VUString property;
  bool click = false, release = false;
  const char16_t* button = nullptr;
  EXPECT_EQ(page->OnID(153, nullptr, property, true, click, release, button), 0);
  EXPECT_EQ(button, nullptr);
  EXPECT_EQ(osds.back()->calls.back(), "show osd-pip");
}

TEST(PlaybackPreviewSpeed, EffectiveFrequency) {
  EXPECT_EQ(CVelmoraTV_Playback::EffectiveMHz(1400, 2), 2100);
  EXPECT_EQ(CVelmoraTV_Playback::EffectiveMHz(1400, 1), 1400);
  EXPECT_EQ(CVelmoraTV_Playback::EffectiveMHz(1333, 4), 1999);
}

// What StartPreload asks of the channel model, by the preview panel and the location.
TEST_F(PlaybackChannelTest, DetailGenerationsAndThePreview) {
  system->freq = 1400;
  system->cpus = 2;
  struct Case {
    const char* shown;
    bool pip;
    int autoAnswer;
    const char* expect;  // the loader's first matching line
  } cases[] = {
      {"ch2", false, 0, "StartAutoPreloadingItem ch2 5 5"},
      {"ch5", false, 0, "StartAutoPreloadingItem ch5 6 5"},
      {"ch2", true, 0, "StartAutoPreloading 4 5"},
      {"ch5", true, 0, "StartAutoPreloading 6 5"},
      {"ch2", true, 1, "StartAutoPreloadingItem ch2 8 5"},  // not yet at generation 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + (c.pip ? " pip" : ""));
    osds.back()->shown.clear();
    if (c.pip) osds.back()->shown.insert("osd-pip");
    loader->autoAnswer = c.autoAnswer;
    page->SetItemUpdatePending(false);
    Set(u"locationID2", Text(c.shown).Object());
    loader->ClearCalls();
    page->SetProperty(nullptr, UStr(u"osd-pip.showed"), nullptr);
    const auto calls = LoaderCalls("StartAutoPreloading");
    ASSERT_FALSE(calls.empty());
    bool found = false;
    for (const std::string& l : calls) found |= l == c.expect;
    EXPECT_TRUE(found) << calls[0];
  }
  // 2 CPUs at 1400 MHz count as 2100: the fast preview, at full rate only with hardware
  // acceleration.
  EXPECT_EQ(previews->Matching("interval").back(), "interval 66");
  page->SetHardwareAcceleration(true);
  page->SetItemUpdatePending(false);
  page->SetProperty(nullptr, UStr(u"osd-pip.showed"), nullptr);
  EXPECT_EQ(previews->Matching("interval").back(), "interval 0");
  system->freq = 1300;
  page->SetItemUpdatePending(false);
  page->SetProperty(nullptr, UStr(u"osd-pip.showed"), nullptr);
  EXPECT_EQ(previews->Matching("interval").back(), "interval 66");
}

TEST(PlaybackPicture, BrightnessAndSharpnessMappings) {
  struct Case {
    int slider, b, c, s, h;
  } cases[] = {{56, 50, 50, 50, 50}, {57, 51, 53, 50, 50}, {0, 38, 25, 50, 50},
               {100, 62, 75, 50, 50}, {44, 50, 50, 50, 50}, {43, 49, 47, 50, 50}};
  for (const Case& c : cases) {
    const auto bcs = CVelmoraTV_Playback::BrightnessSettings(c.slider);
    EXPECT_EQ((std::vector<int>{bcs.brightness, bcs.contrast, bcs.saturation, bcs.hue}),
              (std::vector<int>{c.b, c.c, c.s, c.h}))
        << c.slider;
  }
  const int sharp[][2] = {{44, 50}, {43, 43}, {56, 50}, {57, 57}, {0, 0}, {100, 100}};
  for (const auto& s : sharp) EXPECT_EQ(CVelmoraTV_Playback::SharpnessLevel(s[0]), s[1]) << s[0];
}

TEST_F(PlaybackChannelTest, VolumeSliderFollowsOnlyLargeChanges) {
  struct Case {
    int controller, slider, after;
  } cases[] = {{60, 55, 55}, {60, 49, 60}, {60, 71, 60}, {-1, 10, 10}};
  for (const Case& c : cases) {
    Player()->SetVolume(c.controller);
    Set(u"volume.position", Int(c.slider));
    page->SendEvent(VVelmoraEvent(VVelmoraMediaEventFactory(VelmoraCreate)->CreateEvent_UpdateSeekBar().get()));
    EXPECT_EQ(Property(u"volume.position"), "i:" + std::to_string(c.after)) << c.controller << " " << c.slider;
  }
}

TEST_F(PlaybackChannelTest, BatteryText) {
  struct Case {
    int percent, seconds;
    const char* text;
  } cases[] = {
      {8, 2400, "s:8%, BatteryWantReplace"},
      {80, -1, "s:Battery: 80%"},
  };
  for (const Case& c : cases) {
    system->battery = c.percent;
    system->batterySeconds = c.seconds;
    EXPECT_EQ(page->SetProperty(nullptr, UStr(u"power_button.click"), nullptr), 0);
    EXPECT_EQ(Property(u"local-time.text"), c.text);
  }
  EXPECT_EQ(Property(u"power.position"), "i:80");
  EXPECT_EQ(Property(u"power.state"), "s:normal");
}

TEST_F(PlaybackChannelTest, TimeTextAndFormatToggle) {
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"osd-power.showed"), nullptr), 0);
  const std::string day = Property(u"local-time.text");
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"button-local-time.click"), nullptr), 0);
  EXPECT_EQ(Property(u"timeFormat"), "i:1");
  const std::string twelve = Property(u"local-time.text");
  EXPECT_NE(day, twelve);
  EXPECT_NE(twelve.find("M"), std::string::npos) << twelve;
}

// A detail load of the described channel refreshes its strip row and the OSD; the
// list's reload refills the strip.
TEST_F(PlaybackChannelTest, ChannelEventsRefreshTheStripAndTheOSD) {
  AttachStrip();
  Set(u"locationID2", Text("ch2").Object());
  two->Change([](FakeChannelLocation::Fields& f) {
    f.name = "Two again";
    f.level = 5;
  });
  page->SetItemUpdatePending(false);
  page->SetProperty(nullptr, UStr(u"osd-pip.showed"), nullptr);  // asks for ch2's details
  while (queue->Take()) {
  }
  loader->PostLoaded(two, false);
  VVelmoraEvent loaded = queue->Take();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(page->SendEvent(loaded), 0);
  EXPECT_EQ(strip->updated, std::vector<int>{1});
  EXPECT_EQ(Property(u"current-channel.text"), "s:Two again");

  // The application's ping: consumed.
  EXPECT_EQ(page->SendEvent(VVelmoraEvent(VVelmoraMediaEventFactory(VelmoraCreate)->CreateEvent_Ping().get())), 0);
}

const char kPlaybackSkin[] =
    "<translator name='window' store='true' position='parent'>"
    "  <translator property='main-video-window' topleft='TL(10,20)' bottomright='TL(330,260)'/>"
    "</translator>";

// The renderer's record follows the video window and asks for no zoom, pan mode or not
// (the picture keeps its display aspect); painting elsewhere leaves the pending repaint
// alone.
class PlaybackGeometryTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    ASSERT_EQ(skin.Load(kPlaybackSkin), 0) << skin.Error();
    SRect place{0, 0, 640, 480};
    window = skin.Live(u"window", tv.get(), &place);
    ASSERT_TRUE(window);
    page->SetTranslator(VVelmoraMobileSkinTranslator::Query(VelmoraToObject(window.get())));
    Play("ch1");
  }
  void ReleaseAll() override {
    if (page) page->SetTranslator(nullptr);
    if (window) window->SetCallback(nullptr);
    window.Release();
    PlaybackPageTest::ReleaseAll();
    skin = TestSkin();
  }
  TestSkin skin;
  VVelmoraMobileStyle window;
};

TEST_F(PlaybackGeometryTest, NoZoomAndRepaintRectangle) {
  const SRect video = page->GetVideoWindowPosition();
  EXPECT_GT(video.right - video.left, 0);
  for (const int pan : {1, 0}) {
    EXPECT_EQ(page->SetProperty(nullptr, UStr(u"button-pan.seal"), Int(pan)), 0);
    page->UpdatePosition();
    EXPECT_EQ(page->GetRendererInit().scale1.raw, 65536) << pan;
    EXPECT_EQ(page->GetRendererInit().scale2.raw, 65536) << pan;
    EXPECT_EQ(page->GetRendererInit().video, video);
    EXPECT_EQ(page->GetRendererInit().picture, video);
  }
  EXPECT_EQ(Property(u"rotation.state"), "s:rotate0");

  // A dirty rectangle away from the video leaves the pending rectangle; one over it
  // joins it.
  const SRect pending = page->GetPendingRendererRect();
  EXPECT_EQ(pending, video);
  page->GetExcludeRect(SRect{video.right + 5, video.bottom + 5, video.right + 50, video.bottom + 50});
  EXPECT_EQ(page->GetPendingRendererRect(), pending);
  const SRect over{video.left - 5, video.top + 1, video.left + 5, video.top + 9};
  page->GetExcludeRect(over);
  EXPECT_EQ(page->GetPendingRendererRect(),
            (SRect{video.left - 5, video.top, video.right, video.bottom}));
  // While the controller is stopped the skin may paint over the video.
  EXPECT_EQ(page->GetExcludeRect(over), SRect{});
}


// The project's test skin (the program's skin) holds what the page looks up: the video
// window in the main window's "playback" screen, and the video OSD with the page's panels
// and its logo strip, which the first opening fills with the channels.
class PlaybackTestSkinTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    // The build's copy, with its pictures.
    settings = VVelmoraMobileSkinSettings(VelmoraCreate);
    player = VVelmoraMobilePlayerSettings(VelmoraCreate);
    ASSERT_TRUE(settings && player);
    VUString message;
    loaded = settings->LoadSkin(UStrFromUtf8(BuildTreePath("skin/test-skin/skin.xml").c_str()), player, &message,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(loaded) << (message ? u8(UView(message)) : std::string());
    Set(u"screen.state", Text("playback").Object());
    SRect place{0, 0, 640, 480};
    main = loaded->GetStyle(u"main")->CloneStyle();
    ASSERT_TRUE(main);
    main->SetCallback(tv.get());
    main->UpdateProperty(UStr(u"screen.state"), Text("playback").Object());
    main->SetPosition(place, false);
    page->SetTranslator(VVelmoraMobileSkinTranslator::Query(VelmoraToObject(main.get())));
    ASSERT_EQ(page->Load(loaded, nullptr), 0);
  }
  void ReleaseAll() override {
    if (page) page->SetTranslator(nullptr);
    if (main) main->SetCallback(nullptr);
    main.Release();
    loaded.Release();
    player.Release();
    settings.Release();
    PlaybackPageTest::ReleaseAll();
  }
  VVelmoraMobileSkinSettings settings;
  VVelmoraMobilePlayerSettings player;
  VVelmoraMobileSkin loaded;
  VVelmoraMobileStyle main;
};

TEST_F(PlaybackTestSkinTest, VideoWindowPanelsAndLogoStrip) {
  Play("ch1");
  // The video fills the window (a switch state fills its parent).
  EXPECT_EQ(page->GetVideoWindowPosition(), (SRect{0, 0, 640, 480}));
  EXPECT_FALSE(page->GetLogoStrip());
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  VVelmoraMobileBrowser strip = page->GetLogoStrip();
  ASSERT_TRUE(strip) << "the video OSD has no logo strip";
  VSmartTArray<VVelmoraMobileBrowserItem> items = strip->GetState();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->Count(), 4) << "the strip shows the channel list";
  // Every panel and text the page drives is in the video OSD.
  VVelmoraMobileStyle osd = loaded->GetStyle(u"video-osd");
  ASSERT_TRUE(osd);
  for (const char16_t* panel :
       {u"osd-main", u"osd-down", u"osd-progress", u"osd-pip", u"osd_message", u"osd-statistics"}) {
    VVelmoraMobileGlyph glyph = osd->FindGlyph(UStr(panel), true);
    EXPECT_TRUE(glyph && glyph->QueryInterfaceID(GID_IVelmoraMobileOSDPanel)) << u8(panel);
  }
  for (const char16_t* part : {u"current-channel", u"thumbnail-logo", u"thumbnail-main", u"progress_bar",
                               u"playback_position", u"osd_message", u"local-time", u"button-play", u"tv-statistics"})
    EXPECT_TRUE(osd->FindGlyph(UStr(part), true)) << u8(part);
}

}  // namespace
}  // namespace velmora::test
