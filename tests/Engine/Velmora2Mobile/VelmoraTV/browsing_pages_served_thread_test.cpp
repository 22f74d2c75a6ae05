// The list and matrix pages' live previews against the local test TV service
// (tools/testpeers/tv_service.py over http, its live channels on xttp servers that count
// their connections): the real channel model, loader and preview manager, with this
// thread standing for the main thread. Moving the cursor across channels opens one
// preview, at the end, with the service's viewing parameters (the server's parse_qs the
// oracle); its picture matches ffmpeg's decode of the channel; local file addresses open
// nothing; refreshes that change the preview addresses never hold two connections open.
// The matrix plays a preview per live channel, each cell's picture one of ffmpeg's, and
// leaving it keeps the last pictures as the channels' thumbnails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_List.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Matrix.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/BrowsingPageKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PlaybackOracle.h"

namespace velmora::test {
namespace {

const char kMatrixSkin[] =
    "<gradient name='look' tl='#FF204060' position='parent'/>"
    "<translator name='window-matrix' store='true' position='parent'>"
    "  <bitmap property='thumbnail-main' topleft='TL(0,0)'/>"
    "  <button property='thumbnail-play' normal='look' topleft='BL(2,-18)' bottomright='BL(18,-2)'/>"
    "</translator>"
    "<translator name='window' store='true' position='parent'>"
    "  <translator property='matrix-area' position='parent'/>"
    "  <body property='matrix-focus' topleft='TL(0,0)' bottomright='TL(10,10)'/>"
    "</translator>";

// The location id of the playlist's first channel.
const char kFirstChannel[] = "tv2\\1";
// The channels' names in the service's playlist, by number.
const char* const kChannelNames[] = {"", "TV One", "TV Two", "TV Three", "TV Four", "TV Five"};

// What one live channel's xttp server saw.
struct LiveChannel {
  int connections = 0, open = 0, peak = 0;
  struct Request {
    std::string path;
    std::map<std::string, std::vector<std::string>> query;  // as parse_qs read it
  };
  std::vector<Request> requests;
};

// The service's /_stats "live" part, flattened by Python into tab-separated lines.
const char kFlatten[] =
    "import json, sys, urllib.request\n"
    "live = json.load(urllib.request.urlopen(sys.argv[1], timeout=10))['live']\n"
    "for n, c in live.items():\n"
    "    print('C\\t%s\\t%d\\t%d\\t%d' % (n, c['connections'], c['open'], c['peak']))\n"
    "    for r in c['requests']:\n"
    "        print('R\\t%s\\t%s' % (n, r['path']))\n"
    "        for k, vs in r['query'].items():\n"
    "            for v in vs:\n"
    "                print('Q\\t%s\\t%s\\t%s' % (n, k, v.replace('\\t', ' ').replace('\\n', ' ')))\n";

std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, by)) parts.push_back(part);
  return parts;
}

class ServedPagesTest : public BrowsingPageTest {
 protected:
  void SetUp() override {
    dir = scratch.path();
    // The thumbnails the pages keep and the stored catalogs go to folders of this test.
    for (const char* name : {"CONFIG", "STATE", "DATA", "CACHE"}) {
      const std::string var = std::string("XDG_") + name + "_HOME";
      const char* was = std::getenv(var.c_str());
      savedEnv.emplace_back(var, was ? std::optional<std::string>(was) : std::nullopt);
      setenv(var.c_str(), (dir + "/" + name).c_str(), 1);
    }
    BrowsingPageTest::SetUp();
    VVelmoraModuleSettingsManager store(VelmoraCreate);
    if (store) store->SetSettingsStorage(nullptr);
    // The engine's own loader in place of the recording one.
    registry->ResetRow(GID_IVelmoraMobileBrowserThumbLoader);
    std::ofstream(dir + "/flatten.py") << kFlatten;

    std::vector<std::string> arguments{"--port", "0", "--max-seconds", "600", "--now",
                                       std::to_string(FixedNowClock::Now().load()), "--log", dir + "/service.log"};
    arguments.insert(arguments.end(), serviceArguments.begin(), serviceArguments.end());
    service = std::make_unique<PeerProcess>("tv_service.py", arguments);
    const std::string line = service->ReadLineAfterProgress();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << "the test TV service did not start: " << line;
    base = "http://127.0.0.1:" + line.substr(5);
    velmora::tv::SServiceSettings settings;
    settings.base = std::u16string(UView(Text(base).get()));
    velmora::tv::SetServiceSettings(settings);

    model = NewModel(CVelmoraTV_Channels::kModeTV);
    model->SetLocation(Var<CContentLocationTV2>(VelmoraNew<CContentLocationTV2>()).get());
    VSmartBank bank(VelmoraCreate);
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
    bank->SetKeyComparator(comparator);
    model->SetSettingsBank(bank);

    manager = VVelmoraMobilePreviewManager(VelmoraCreate);
    ASSERT_TRUE(manager);
    manager->SetEventDispatcher(queue);
  }
  // The page on its skin, over the service's model and the real preview manager.
  template <class Page>
  Var<Page> MakePage(const char* xml, SRect place) {
    LoadRoot(xml, u"window", place);
    Var<Page> made(VelmoraNew<Page>());
    made->SetChannels(model);
    made->SetTranslator(windowTranslator);
    made->SetPreviewManager(manager);
    made->SetCommon(tv);
    made->Load(skin.Skin(), nullptr);
    shown = made.get();
    return made;
  }
  virtual void ReleasePage() {}
  template <class Page>
  static void DropPage(Var<Page>& made) {
    if (made) {
      made->Deactivate();
      made->Destroy();
      made->SetCommon(nullptr);
      made->SetChannels(nullptr);
    }
    made.Release();
  }
  void ReleaseAll() override {
    ReleasePage();
    shown = nullptr;
    // Repaints queued by the previews that stopped.
    while (VVelmoraEvent e = queue->Take())
      if (manager) manager->SendEvent(e);
    if (manager) manager->SetEventDispatcher(nullptr);
    manager.Release();
    model.Release();
    velmora::tv::SetServiceSettings({});
    BrowsingPageTest::ReleaseAll();
    service.reset();
  }
  void TearDown() override {
    BrowsingPageTest::TearDown();
    for (const auto& [name, value] : savedEnv) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // Hands the queued events to the page (the preview manager's repaints to the manager)
  // until done() holds or ms passed; whether it held.
  bool PumpUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (VVelmoraEvent e = queue->Take()) {
        if (e->QueryInterfaceID(GID_IVelmoraMediaEvent_UpdatePreviewItems))
          manager->SendEvent(e);
        else
          shown->SendEvent(e);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::map<std::string, LiveChannel> Live() {
    std::map<std::string, LiveChannel> live;
    const std::string text = RunCommand("/usr/bin/python3 '" + dir + "/flatten.py' '" + base + "/_stats'");
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
      const std::vector<std::string> f = Split(line, '\t');
      if (f.size() == 5 && f[0] == "C") {
        LiveChannel& c = live[f[1]];
        c.connections = std::stoi(f[2]);
        c.open = std::stoi(f[3]);
        c.peak = std::stoi(f[4]);
      } else if (f.size() == 3 && f[0] == "R") {
        live[f[1]].requests.push_back({f[2], {}});
      } else if (f.size() >= 3 && f[0] == "Q" && !live[f[1]].requests.empty()) {
        live[f[1]].requests.back().query[f[2]].push_back(f.size() > 3 ? f[3] : "");
      }
    }
    return live;
  }
  int Connections(const std::string& channel) {
    std::map<std::string, LiveChannel> live = Live();
    return live.count(channel) ? live[channel].connections : -1;
  }
  void Control(const std::string& query) { RunCommand("curl -s --max-time 10 '" + base + "/_control?" + query + "'"); }
  // The channel's pictures as ffmpeg decodes the stream its xttp server sends.
  std::vector<std::vector<uint8_t>> ChannelFrames(int number, int* width, int* height) {
    std::vector<std::vector<uint8_t>> frames;
    const std::string reference = dir + "/channel" + std::to_string(number) + ".h264";
    RunCommand("/usr/bin/python3 '" + SourceTreePath("tools/testpeers/tv_media.py") + "' h264 '" +
               kChannelNames[number] + "' " + std::to_string(number) + " '" + reference + "'");
    if (!DecodeRgbFrames(reference, width, height, &frames)) frames.clear();
    return frames;
  }
  // A picture as RGB rows; empty without one.
  static std::vector<uint8_t> Rgb(IVelmoraObject* picture, int* width, int* height) {
    VVelmoraDIB dib = VVelmoraDIB::Query(picture);
    std::vector<uint8_t> rgb;
    *width = dib ? dib->GetWidth() : 0;
    *height = dib ? dib->GetHeight() : 0;
    for (int y = 0; y < *height; ++y) {
      const SRGBColor* row = dib->ScanLine(y);
      for (int x = 0; x < *width; ++x) rgb.insert(rgb.end(), {row[x].r, row[x].g, row[x].b});
    }
    return rgb;
  }
  // The best match of the picture among the channel's frames, in dB (0 when sizes differ).
  static double BestPsnr(const std::vector<uint8_t>& picture, int width, int height,
                         const std::vector<std::vector<uint8_t>>& frames, int fw, int fh) {
    double best = 0;
    if (width != fw || height != fh || picture.empty()) return best;
    for (const std::vector<uint8_t>& f : frames) best = std::max(best, RgbPsnr(picture.data(), f.data(), fw, fh));
    return best;
  }
  VVelmoraObject BankValue(const std::u16string& name) { return tv->GetBank()->GetProperty(nullptr, UStr(name.c_str())); }

  ScratchDir scratch;
  std::string dir, base;
  std::vector<std::string> serviceArguments;  // more for the service, set before SetUp
  std::unique_ptr<PeerProcess> service;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
  VVelmoraMobilePreviewManager manager;
  CVelmoraTV_Page* shown = nullptr;  // the page the events go to
};

class ListPreviewServed : public ServedPagesTest {
 protected:
  void SetUp() override {
    ServedPagesTest::SetUp();
    if (!HasFatalFailure()) page = MakePage<CVelmoraTV_List>(kListPageSkin, SRect{0, 0, 320, 400});
  }
  void ReleasePage() override { DropPage(page); }
  // The page fetches nothing and shows its entries.
  bool Settled() {
    return Shown() > 0 && !page->Sync().ListUpdateStarted() && !page->Sync().ChannelUpdateStarted() &&
           !page->Sync().ListUpdatePending();
  }
  int Shown() { return page->GetBrowser() ? page->GetBrowser()->GetState()->Count() : 0; }


  // Activation on the first channel and the service's list in the browser.
  void ShowList() {
    Set(u"locationID", Text(kFirstChannel).Object());
    ASSERT_EQ(page->Activate(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Shown() >= 5; }, 60000)) << "no list from the service";
  }
  void MoveTo(int index) {
    page->MobileBrowserItemSelected(page->GetBrowser(), index, nullptr, kBrowserActivate);
  }
  // The picture the preview painted, as RGB rows.
  std::vector<uint8_t> PreviewPicture(int* width, int* height) {
    return Rgb(BankValue(u"thumbnail-main.image").get(), width, height);
  }


  Var<CVelmoraTV_List> page;
};

// The live channels at their own pace: sent at once, a channel's 12 seconds play out in
// moments and the preview then rightly reconnects, which on a busy machine may come before
// the connections are counted.
class ListPreviewPaced : public ListPreviewServed {
 protected:
  void SetUp() override {
    serviceArguments = {"--live-pace", "1"};
    ListPreviewServed::SetUp();
  }
};

TEST_F(ListPreviewPaced, MovingAcrossThreeChannelsOpensOnePreviewAtTheEndWithTheViewingParameters) {
  ShowList();
  // The cursor passes channels 2 and 3 and rests on 4 before the page hears anything more.
  for (int index : {1, 2, 3}) MoveTo(index);
  ASSERT_TRUE(PumpUntil([&] { return Connections("4") >= 1; }, 60000)) << "no preview of channel 4";
  std::map<std::string, LiveChannel> live = Live();
  EXPECT_EQ(live["2"].connections, 0);
  EXPECT_EQ(live["3"].connections, 0);
  EXPECT_EQ(live["4"].connections, 1);
  EXPECT_EQ(live["5"].connections, 0);
  EXPECT_LE(live["1"].connections, 1) << "the first channel's own preview, if it came before the move";
  ASSERT_EQ(live["4"].requests.size(), 1u);
  Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> system(VelmoraCreate);
  ASSERT_TRUE(system);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"brand", {"Velmora"}},
      {"platformid", {"5"}},
      {"comment", {"View: Browser. " + Str(system->PrintSystemInfo(false))}},
      {"preview", {"on"}},
  };
  EXPECT_EQ(live["4"].requests[0].path, "/preview");
  EXPECT_EQ(live["4"].requests[0].query, expected);
  // Remembered undecorated (in the plain transport the locations ask previews in).
  const std::string remembered = Str(page->Sync().PreviewURL());
  EXPECT_EQ(remembered.rfind("xttpt://127.0.0.1:", 0), 0u) << remembered;
  EXPECT_EQ(remembered.substr(remembered.size() - 8), "/preview") << remembered;

  // Its picture is one of the channel's pictures as ffmpeg decodes them.
  int width = 0, height = 0;
  ASSERT_TRUE(PumpUntil([&] { return !PreviewPicture(&width, &height).empty(); }, 30000)) << "no picture";
  const std::vector<uint8_t> picture = PreviewPicture(&width, &height);
  int fw = 0, fh = 0;
  const std::vector<std::vector<uint8_t>> frames = ChannelFrames(4, &fw, &fh);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(width, fw);
  EXPECT_EQ(height, fh);
  EXPECT_GE(BestPsnr(picture, width, height, frames, fw, fh), 30.0);

  // The first channel's preview, when it ran, is closed again.
  EXPECT_TRUE(PumpUntil([&] { return Live()["1"].open == 0; }, 20000));
}

TEST_F(ListPreviewServed, LocalFileAddressesOpenNothing) {
  Control("preview=file");
  ShowList();
  ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 60000));
  // A while longer: a preview that was to start has started by then.
  PumpUntil([] { return false; }, 1500);
  ASSERT_TRUE(page->GetPreviewItem());
  EXPECT_FALSE(page->GetPreviewItem()->IsRunning());
  EXPECT_FALSE(page->Sync().PreviewURL());
  EXPECT_FALSE(VVelmoraDIB::Query(tv->GetBank()->GetProperty(nullptr, UStr(u"thumbnail-main.image")).get()));
  for (auto& [channel, c] : Live()) EXPECT_EQ(c.connections, 0) << channel;
}

// A ping after the catalog's update interval refreshes the list; each refresh here brings
// new preview addresses, so the running preview stops and the new one starts, 50 times.
TEST_F(ListPreviewServed, FiftyRefreshesWithChangedPreviewsNeverHoldTwoConnections) {
  ShowList();
  ASSERT_TRUE(PumpUntil([&] { return page->GetPreviewItem()->IsRunning() && Connections("1") >= 1; }, 60000));
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  const VVelmoraEvent ping(factory->CreateEvent_Ping().get());
  int refreshed = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string tag = "tag=" + std::to_string(i);
    Control("preview=tag:" + std::to_string(i));
    FixedNowClock::Now() += 86400000;
    page->SendEvent(ping);
    // Each preview's connection reached the server before the next refresh (on a loaded
    // machine a preview could otherwise be stopped before it connected).
    refreshed += PumpUntil(
        [&] {
          return Settled() && page->GetPreviewItem()->IsRunning() &&
                 Str(page->Sync().PreviewURL()).find(tag) != std::string::npos && Connections("1") >= i + 2;
        },
        30000);
  }
  EXPECT_EQ(refreshed, 50) << "each refresh reached the preview";
  // The last preview's connection is up once the server saw it.
  PumpUntil([&] { return Live()["1"].requests.size() >= 51 && Live()["1"].open == 1; }, 20000);
  int open = 0;
  for (auto& [channel, c] : Live()) {
    EXPECT_LE(c.peak, 1) << channel;
    open += c.open;
  }
  EXPECT_LE(open, 1);
  const LiveChannel first = Live()["1"];
  EXPECT_GE(first.connections, 51);
  ASSERT_FALSE(first.requests.empty());
  EXPECT_EQ(first.requests.back().query.at("tag"), std::vector<std::string>{"49"});
}

class MatrixServed : public ServedPagesTest {
 protected:
  void SetUp() override {
    ServedPagesTest::SetUp();
    if (!HasFatalFailure()) page = MakePage<CVelmoraTV_Matrix>(kMatrixSkin, SRect{0, 0, 960, 720});
  }
  void ReleasePage() override { DropPage(page); }
  Var<CVelmoraTV_Matrix> page;
};

// The eight playable entries in one page of 3 x 3: the live channels each play their own
// preview into their own property (light decoding: the grid's small pictures), the clip
// has none. The five 4:3 channels' cells show their own pictures; deactivation keeps each
// of those cells' last picture as its channel's thumbnail.
TEST_F(MatrixServed, FiveLiveCellsShowTheirChannelsAndLeaveTheirLastPicturesBehind) {
  Set(u"locationID", Text(kFirstChannel).Object());
  ASSERT_EQ(page->Activate(), 0);
  // Cells showing a preview's picture (the channel's size; the thumbnails are smaller).
  auto pictures = [&] {
    int n = 0;
    for (int i = 0; i < 5; ++i) {
      int w = 0, h = 0;
      Rgb(BankValue(u"thumbnail-main." + std::u16string(1, char16_t(u'0' + i)) + u".image").get(), &w, &h);
      n += w == 320 && h == 240;
    }
    return n;
  };
  // Minutes: a preview that failed to open under load is opened again after growing delays.
  ASSERT_TRUE(PumpUntil([&] { return page->Cells().size() == 8 && pictures() == 5; }, 180000))
      << page->Cells().size() << " cells, " << pictures() << " pictures";
  std::map<std::string, LiveChannel> live = Live();
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const LiveChannel& c = live[std::to_string(n)];
    EXPECT_EQ(c.peak, 1) << RunCommand("curl -s " + base + "/_stats");
    ASSERT_FALSE(c.requests.empty());
    EXPECT_EQ(c.requests[0].query.at("bframes"), std::vector<std::string>{"off"}) << "light decoding";
    EXPECT_EQ(c.requests[0].query.at("comment")[0].rfind("View: Matrix. ", 0), 0u);
  }
  EXPECT_FALSE(page->Cells()[5]->preview && page->Cells()[5]->preview->IsRunning()) << "the clip has no preview";

  // Each cell shows its own channel: its picture is one of that channel's as ffmpeg
  // decodes it, and matches it better than the channel before it (the same pattern with
  // another name).
  std::vector<std::vector<uint8_t>> shownPictures(6);
  std::vector<int> widths(6), heights(6);
  for (int n = 1; n <= 5; ++n)
    shownPictures[size_t(n)] = Rgb(BankValue(u"thumbnail-main." + std::u16string(1, char16_t(u'0' + n - 1)) + u".image").get(),
                                   &widths[size_t(n)], &heights[size_t(n)]);
  std::vector<double> own(7, 0), previous(7, 0);
  for (int n = 1; n <= 5; ++n) {
    int fw = 0, fh = 0;
    const std::vector<std::vector<uint8_t>> frames = ChannelFrames(n, &fw, &fh);
    ASSERT_FALSE(frames.empty()) << n;
    own[size_t(n)] = BestPsnr(shownPictures[size_t(n)], widths[size_t(n)], heights[size_t(n)], frames, fw, fh);
    if (n < 5)
      previous[size_t(n + 1)] =
          BestPsnr(shownPictures[size_t(n + 1)], widths[size_t(n + 1)], heights[size_t(n + 1)], frames, fw, fh);
  }
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(kChannelNames[n]);
    EXPECT_GE(own[size_t(n)], 25.0);
    if (n > 1) {
      EXPECT_LT(previous[size_t(n)], own[size_t(n)]);
    }
  }
  std::vector<VVelmoraObject> last(5);
  // Leaving: each live cell's channel keeps the picture the cell showed last.
  std::vector<VVelmoraContentLocation> locations;
  for (int i = 0; i < 5; ++i) {
    locations.push_back(page->Cells()[size_t(i)]->location);
    last[size_t(i)] = BankValue(u"thumbnail-main." + std::u16string(1, char16_t(u'0' + i)) + u".image");
  }
  page->Deactivate();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto* channel = dynamic_cast<CContentLocationXML*>(locations[size_t(i)].get());
    ASSERT_TRUE(channel);
    VVelmoraDIB thumbnail = channel->GetThumbnailBitmap();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(VelmoraToObject(thumbnail.get()), last[size_t(i)].get());
  }
  // And the previews' connections are closed.
  EXPECT_TRUE(PumpUntil(
      [&] {
        int open = 0;
        for (auto& [channel, c] : Live()) open += c.open;
        return open == 0;
      },
      20000));
}

}  // namespace
}  // namespace velmora::test
