// The application's lookups for its pages: browser items by location id, the programme
// running now, pictures only from addresses a service may name (a logo of the local test
// service over https decodes; files and other archives give nothing), and memory
// trimming that does nothing while memory is plentiful.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {
namespace {

class NamedLocation : public StubLocation {
 public:
  explicit NamedLocation(std::u16string id) : m_id(std::move(id)) {}
  const char16_t* GetLocationTypeID() override { return u"named"; }
  VUString GetLocationID() override { return UFromView(m_id); }
  VUString GetLocationName() override { return UFromView(m_id); }
  int GetLocationType() override { return 1; }
  const char* GetModuleName() override { return "NamedLocation"; }

 private:
  std::u16string m_id;
};

// One programme day: a start and its items.
class Day : public CImplements1<IVelmoraMobileTVProgramDay, CVIDTemplate<GID_IVelmoraMobileTVProgramDay>,
                                CVelmoraObject> {
 public:
  int64_t GetStart() override { return start; }
  int64_t GetDate() override { return start; }
  int GetNumItems() override { return int(items.size()); }
  int GetItem(int i, int64_t* s, int64_t* e, VUString*) override {
    if (i < 0 || size_t(i) >= items.size()) return kTVProgramBadIndex;
    if (s) *s = items[size_t(i)].first;
    if (e) *e = items[size_t(i)].second;
    return 0;
  }
  int AddItem(int64_t, int64_t, IUString*) override { return -1; }
  int Compress() override { return 0; }
  int64_t start = 0;
  std::vector<std::pair<int64_t, int64_t>> items;
};

class Clock : public CImplements1<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>, CVelmoraObject> {
 public:
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime*) override { return ms; }
  int SystemTimeMillisecondsToSTime(int64_t, SSystemDateTime*) override { return -1; }
  int GetTime(SSystemDateTime*, int) override { return -1; }
  int SetTime(SSystemDateTime*, int) override { return -1; }
  VUString GetTimeFormat(const SSystemDateTime*, IUString*) override { return nullptr; }
  VUString SaveToString(const SSystemDateTime&, bool) override { return nullptr; }
  int LoadFromString(IUString*, SSystemDateTime&) override { return -1; }
  int ConvertTime(SSystemDateTime&, bool) override { return -1; }
  int64_t ms = 0;
};

// A channel whose guide, catalog address, type and thumbnail the test sets; it keeps the
// helper its thumbnail was asked with.
class GuideLocation : public StubLocation {
 public:
  GuideLocation(std::u16string id, int type, std::u16string url)
      : m_id(std::move(id)), m_type(type), m_url(std::move(url)) {}
  const char16_t* GetLocationTypeID() override { return u"guide"; }
  VUString GetLocationID() override { return UFromView(m_id); }
  VUString GetLocationName() override { return UFromView(u"Name of " + m_id); }
  VUString GetFullURL() override { return m_url.empty() ? VUString() : UFromView(m_url); }
  int GetLocationType() override { return m_type; }
  VVelmoraMobileTVProgram GetProgram() override { return guide; }
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) override {
    askedWith = helper;
    return thumbnail;
  }
  void Compress(uint32_t mask) override { compressed.push_back(mask); }
  const char* GetModuleName() override { return "GuideLocation"; }

  VVelmoraMobileTVProgram guide;
  std::vector<uint32_t> compressed;
  VVelmoraImage thumbnail;
  IVelmoraContentLocationHelper* askedWith = nullptr;

 private:
  std::u16string m_id;
  int m_type;
  std::u16string m_url;
};

class TVLookupsTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    clock = VelmoraNew<Clock>();
    registry->SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_IVelmoraObject))});
    tv = NewTV();
  }
  void ReleaseAll() override {
    if (tv) tv->InstallChannels(nullptr, nullptr);
    live = catalog = plain = second = nullptr;
    CVelmoraTV::SetFreeMemoryProbe(nullptr);
    tls::SetTrustFile("");
    TVAppTest::ReleaseAll();
    clock = nullptr;
  }
  static VVelmoraMobileBrowserItem Item(const char16_t* id) {
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    if (item && id) {
      Var<NamedLocation, CVIDTemplate<GID_IVelmoraContentLocation>> location(VelmoraNew<NamedLocation>(id));
      item->SetLocation(location.get());
    }
    return item;
  }
  // A TV model holding a live channel with a guide ("tv1"), a catalog ("cat"), a channel
  // without a guide ("tv3") and a second "tv1", installed in the application.
  Var<CVelmoraTV_Channels> InstallModel() {
    live = VelmoraNew<GuideLocation>(u"tv1", 2, u"xttp://live/1");
    catalog = VelmoraNew<GuideLocation>(u"cat", 1, u"https://vod.example/catalog?x=1");
    plain = VelmoraNew<GuideLocation>(u"tv3", 2, u"");
    second = VelmoraNew<GuideLocation>(u"tv1", 1, u"https://vod.example/second");
    Var<CVelmoraTV_Channels> model(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeTV));
    VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
    for (auto& l : {live, catalog, plain, second}) {
      VVelmoraMobileBrowserItem item(VelmoraCreate);
      item->SetLocation(Var<GuideLocation, CVIDTemplate<GID_IVelmoraContentLocation>>(l.get()).get());
      items->Add(item.Object());
    }
    live->guide = VVelmoraMobileTVProgram(VelmoraCreate);
    second->guide = VVelmoraMobileTVProgram(VelmoraCreate);
    tv->InstallChannels(model.get(), nullptr);
    return model;
  }
  void Browse(const char16_t* id) {
    tv->SetPropertyEx(nullptr, u"locationID", id ? UStr(id).Object() : PVelmoraObject(nullptr), true);
  }
  VVelmoraObject Property(const char16_t* name) { return tv->GetBank()->GetProperty(nullptr, UStr(name)); }

  Var<Clock> clock;
  Var<GuideLocation> live, catalog, plain, second;
};

TEST_F(TVLookupsTest, BrowserItemsByTheirLocationId) {
  VSmartTArray<VVelmoraMobileBrowserItem> items;
  for (const char16_t* id : {u"tv1", u"tv2", u"tv1", static_cast<const char16_t*>(nullptr), u"tv3"})
    items->Add(Item(id).Object());
  const struct {
    const char16_t* id;
    int index;
  } rows[] = {{u"tv1", 0}, {u"tv2", 1}, {u"tv3", 4}, {u"TV1", -1}, {u"tv", -1}, {u"", -1}};
  for (const auto& row : rows) EXPECT_EQ(tv->FindBrowserItem(items, UStr(row.id)), row.index) << u8(row.id);
  EXPECT_EQ(tv->FindBrowserItem(items, nullptr), -1);
  EXPECT_EQ(tv->FindBrowserItem(VSmartTArray<VVelmoraMobileBrowserItem>(nullptr), UStr(u"tv1")), -1);
}

TEST_F(TVLookupsTest, TheProgrammeRunningNow) {
  // Day 0 from 1,000: 1,000-2,000, 2,000-3,000, a gap, 4,000-5,000. Day 1 from 10,000:
  // 10,500-11,000, 11,000-12,000. Times far beyond 32 bits keep their order.
  const int64_t big = int64_t(1) << 40;
  Var<Day> d0(VelmoraNew<Day>()), d1(VelmoraNew<Day>());
  d0->start = big + 1000;
  d0->items = {{big + 1000, big + 2000}, {big + 2000, big + 3000}, {big + 4000, big + 5000}};
  d1->start = big + 10000;
  d1->items = {{big + 10500, big + 11000}, {big + 11000, big + 12000}};
  VSmartTArray<VVelmoraMobileTVProgramDay> days;
  days->Add(d0.Object());
  days->Add(d1.Object());
  const struct {
    int64_t now;
    int index, day;
  } rows[] = {
      {999, -1, -1},     // before the first day
      {1000, 0, 0},      {2500, 1, 0},  // inside the second programme
      {2000, 1, 0},      // a programme's end is the next one's start
      {3500, 1, 0},      // in a gap: the programme before it
      {5000, -1, -1},    // after the day's last one, before the next day's start
      {10200, 0, 1},     // before the next day's first programme: its first one
      {10600, 0, 1},     {11000, 1, 1},    {12000, -1, -1},
  };
  for (const auto& row : rows) {
    clock->ms = big + row.now;
    int day = 7;
    EXPECT_EQ(tv->FindProgramItem(days.View(), &day), row.index) << row.now;
    EXPECT_EQ(day, row.day) << row.now;
  }
  EXPECT_EQ(tv->FindProgramItem(nullptr, nullptr), -1);
}

TEST_F(TVLookupsTest, TheBrowsedChannelsGuideAndCatalog) {
  Var<CVelmoraTV_Channels> model = InstallModel();
  const struct {
    const char16_t* browsed;
    IVelmoraMobileTVProgram* guide;
    const char16_t* catalog;
  } rows[] = {
      {u"tv1", live->guide.get(), nullptr},  // the first of two items with that id
      {u"cat", nullptr, u"https://vod.example/catalog?x=1"},
      {u"tv3", nullptr, nullptr},
      {u"gone", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.browsed ? u8(row.browsed) : "none");
    Browse(row.browsed);
    EXPECT_EQ(tv->GetProgram(nullptr).get(), row.guide);
    VUString vod = tv->GetVOD();
    if (row.catalog)
      EXPECT_EQ(u8(UView(vod)), u8(row.catalog));
    else
      EXPECT_FALSE(vod);
  }
  // The guide of the channel another property names.
  tv->SetPropertyEx(nullptr, u"playbackID", UStr(u"tv1").Object(), true);
  EXPECT_EQ(tv->GetProgram(u"playbackID").get(), live->guide.get());
  // Without a model nothing is found.
  Browse(u"tv1");
  tv->InstallChannels(nullptr, nullptr);
  EXPECT_FALSE(tv->GetProgram(nullptr));
  EXPECT_FALSE(tv->GetVOD());
}

TEST_F(TVLookupsTest, TheBrowsedChannelsPictureAndName) {
  Var<CVelmoraTV_Channels> model = InstallModel();
  VVelmoraDIB picture(VelmoraCreate);
  ASSERT_EQ(picture->Init(4, 3, 0, nullptr, 0), 0);
  catalog->thumbnail = VVelmoraImage(picture.get());
  Browse(u"cat");
  tv->UpdateThumbnail(model.get());
  EXPECT_EQ(Property(u"thumbnail-main.image").get(), picture.Object());
  VUString name = VUString::Query(Property(u"current-channel.text").get());
  ASSERT_TRUE(name);
  EXPECT_EQ(u8(UView(name)), "Name of cat");
  // The location is asked with the model's helper facet.
  EXPECT_EQ(catalog->askedWith, static_cast<IVelmoraContentLocationHelper*>(model.get()));
  // A channel the model does not hold changes nothing; no item empties both.
  Browse(u"gone");
  tv->UpdateThumbnail(model.get());
  EXPECT_EQ(Property(u"thumbnail-main.image").get(), picture.Object());
  tv->UpdateThumbnailInt(nullptr, model.get());
  EXPECT_FALSE(Property(u"thumbnail-main.image"));
  EXPECT_FALSE(VUString::Query(Property(u"current-channel.text").get()));
  EXPECT_EQ(tv->UpdateThumbnail(nullptr), 0);
}

// Programme times written as Berlin wall-clock times on the days the clocks go forward
// and back; Python's zoneinfo turns them into instants and says which programme runs.
TEST_F(TVLookupsTest, TheProgrammeRunningNowAcrossDaylightSavingChanges) {
  const std::string script = R"PY(
import datetime
from zoneinfo import ZoneInfo
z = ZoneInfo("Europe/Berlin")
def ms(y, mo, d, h, mi, fold=0):
    return int(datetime.datetime(y, mo, d, h, mi, fold=fold, tzinfo=z).timestamp() * 1000)
days = [
    (ms(2026, 3, 29, 0, 0), [(ms(2026, 3, 29, 0, 0), ms(2026, 3, 29, 1, 30)),
                             (ms(2026, 3, 29, 1, 30), ms(2026, 3, 29, 3, 30)),
                             (ms(2026, 3, 29, 3, 30), ms(2026, 3, 29, 4, 0)),
                             (ms(2026, 3, 29, 5, 0), ms(2026, 3, 29, 6, 0))]),
    (ms(2026, 10, 25, 0, 0), [(ms(2026, 10, 25, 0, 0), ms(2026, 10, 25, 2, 30)),
                              (ms(2026, 10, 25, 2, 30), ms(2026, 10, 25, 2, 15, 1)),
                              (ms(2026, 10, 25, 2, 15, 1), ms(2026, 10, 25, 4, 0))]),
]
nows = [ms(2026, 3, 28, 23, 59), ms(2026, 3, 29, 1, 59), ms(2026, 3, 29, 3, 0), ms(2026, 3, 29, 3, 29),
        ms(2026, 3, 29, 3, 30), ms(2026, 3, 29, 4, 30), ms(2026, 3, 29, 6, 0), ms(2026, 10, 25, 2, 20),
        ms(2026, 10, 25, 2, 40), ms(2026, 10, 25, 2, 10, 1), ms(2026, 10, 25, 2, 20, 1), ms(2026, 10, 25, 4, 0)]
for start, items in days:
    print("day", start, " ".join("%d %d" % i for i in items))
for now in nows:
    found, day = -1, -1
    for d, (start, items) in enumerate(days):
        if found >= 0 or now < start:
            continue
        for i, (s, e) in enumerate(items):
            if now < s:
                found = i - 1
            elif now < e:
                found = i
            if found >= 0:
                day = d
                break
    print("now", now, found, day)
)PY";
  const std::string file = scratch.file("berlin.py");
  ASSERT_TRUE(WriteFileBytes(file, script));
  std::istringstream out(RunCommand("/usr/bin/python3 '" + file + "'"));
  VSmartTArray<VVelmoraMobileTVProgramDay> days;
  std::vector<Var<Day>> keep;
  int checked = 0;
  for (std::string line; std::getline(out, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "day") {
      Var<Day> d(VelmoraNew<Day>());
      fields >> d->start;
      for (int64_t s, e; fields >> s >> e;) d->items.emplace_back(s, e);
      days->Add(d.Object());
      keep.push_back(d);
    } else if (kind == "now") {
      int index = 0, day = 0;
      fields >> clock->ms >> index >> day;
      int got = 7;
      EXPECT_EQ(tv->FindProgramItem(days.View(), &got), index) << clock->ms;
      EXPECT_EQ(got, day) << clock->ms;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 12) << "the Python reference did not run";
}

TEST_F(TVLookupsTest, ABlankPictureTakesTheTintAtItsBrightness) {
  EXPECT_FALSE(CVelmoraTV::CustomizeBlankColor(nullptr, SRGBColor{}, SRGBColor{}, 100));
  VVelmoraDIB source(VelmoraCreate);
  ASSERT_EQ(source->Init(3, 2, 0, nullptr, 0), 0);
  const SRGBColor pixels[] = {{10, 200, 30, 255}, {250, 0, 0, 128}, {0, 0, 0, 0},
                              {90, 90, 90, 255},  {1, 2, 3, 64},    {255, 255, 255, 255}};
  for (int i = 0; i < 6; ++i) source->ScanLine(i / 3)[i % 3] = pixels[i];
  const SRGBColor light{40, 160, 240, 255}, dark{200, 20, 0, 255};
  const auto at = [](IVelmoraDIB* dib, int i) { return dib->ScanLine(i / 3)[i % 3]; };
  for (int brightness : {0, 64, 255}) {
    SCOPED_TRACE(brightness);
    VVelmoraDIB tinted = CVelmoraTV::CustomizeBlankColor(source.get(), light, dark, brightness);
    ASSERT_TRUE(tinted);
    ASSERT_NE(tinted.get(), source.get());
    EXPECT_EQ(tinted->GetWidth(), 3);
    EXPECT_EQ(tinted->GetHeight(), 2);
    // One colour everywhere (the brightness is flattened), the alpha kept, the source
    // untouched.
    for (int i = 0; i < 6; ++i) {
      const SRGBColor p = at(tinted.get(), i), q = at(tinted.get(), 0);
      EXPECT_EQ(int(p.r) * 65536 + p.g * 256 + p.b, int(q.r) * 65536 + q.g * 256 + q.b) << i;
      EXPECT_EQ(p.a, pixels[i].a) << i;
      EXPECT_EQ(at(source.get(), i), pixels[i]) << i;
    }
    const SRGBColor c = at(tinted.get(), 0);
    if (brightness == 0) {
      EXPECT_EQ(int(c.r) + c.g + c.b, 0);
    }
    if (brightness == 255) {
      // Full brightness reaches the light colour.
      EXPECT_NEAR(c.r, light.r, 2);
      EXPECT_NEAR(c.g, light.g, 2);
      EXPECT_NEAR(c.b, light.b, 2);
    }
    if (brightness == 64) {
      // Below the tint's strength only the dark colour shows, at that brightness.
      EXPECT_NEAR(c.r, (dark.r * 64) >> 8, 1);
      EXPECT_NEAR(c.g, (dark.g * 64) >> 8, 1);
      EXPECT_NEAR(c.b, (dark.b * 64) >> 8, 1);
    }
  }
}

TEST_F(TVLookupsTest, PicturesOnlyFromServiceAddresses) {
  // A real picture on disk: refused by every local form of its name.
  const std::string png = scratch.file("x.png");
  RunCommand("convert -size 4x4 xc:red '" + png + "' 2>/dev/null");
  std::ifstream check(png);
  ASSERT_TRUE(check.good()) << "ImageMagick's convert made no picture";
  for (const std::string& url : {"file://" + png, png, std::string("other.zip::a.png"), std::string("skin.zip::a.png"),
                                 std::string("")}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(tv->LoadImage(UStr(u16(url).c_str())));
  }
  EXPECT_FALSE(tv->LoadImage(nullptr));
}

TEST_F(TVLookupsTest, ALogoOfTheServiceDecodes) {
  VELMORA_REQUIRE_LOCALHOST();
  const std::string dir = scratch.path();
  RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir + "/ca' >/dev/null 2>&1");
  tls::SetTrustFile(dir + "/ca/ca.pem");
  PeerProcess service("tv_service.py", {"--port", "0", "--no-live", "--max-seconds", "120", "--tls-cert",
                                         dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"});
  const std::string line = service.ReadLineAfterProgress();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const std::string base = "https://127.0.0.1:" + line.substr(5);
  VVelmoraDIB logo = tv->LoadImage(UStr(u16(base + "/logos/1.png").c_str()));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->GetWidth(), 60);
  EXPECT_EQ(logo->GetHeight(), 45);
  // A missing picture fails at the reading step.
  EXPECT_FALSE(tv->LoadImage(UStr(u16(base + "/logos/none.png").c_str())));
}

TEST_F(TVLookupsTest, MemoryIsTrimmedOnlyWhenItRunsShort) {
  CVelmoraTV::SetFreeMemoryProbe([] { return int64_t(256000000); });
  logger->ClearLines();
  EXPECT_EQ(tv->CompressMemoryUsage(true), 0);
  EXPECT_FALSE(logger->Logged("Compressing Memory..."));
  // The boundary and a count beyond 32 bits.
  CVelmoraTV::SetFreeMemoryProbe([] { return int64_t(5) << 32; });
  tv->CompressMemoryUsage(true);
  EXPECT_FALSE(logger->Logged("Compressing Memory..."));
  CVelmoraTV::SetFreeMemoryProbe([] { return int64_t(255999999); });
  tv->CompressMemoryUsage(false);
  EXPECT_TRUE(logger->Logged("Compressing Memory..."));
  EXPECT_TRUE(logger->Logged("Memory Compressed"));
}

// A trim says so in a few words; the statistics report before and after it (some 3 KB
// each) is written only when asked for, as the periodic one is. Every page's activation
// trims (the services report 32 MiB free), so a channel opened again wrote four of them.
TEST_F(TVLookupsTest, ATrimWritesTheStatisticsReportOnlyWhenAskedFor) {
  CVelmoraTV::SetFreeMemoryProbe([] { return int64_t(255999999); });
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    if (asked)
      setenv("VELMORA_LOG_STATISTICS", "1", 1);
    else
      unsetenv("VELMORA_LOG_STATISTICS");
    logger->ClearLines();
    tv->CompressMemoryUsage(false);
    EXPECT_TRUE(logger->Logged("Compressing Memory..."));
    EXPECT_TRUE(logger->Logged("Memory Compressed"));
    const std::vector<std::string> lines = logger->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Release statistics: "), asked ? 2 : 0);
  }
  unsetenv("VELMORA_LOG_STATISTICS");
}

// An application short of memory from the start also trims the locations its channel
// models hold (TV and catalog), but the channel the browsing pages show, whose details
// (its guide) the page coming back shows at once, also when it may not fetch them (passed
// on the way of a lost channel's reopen, the service gone); one that had plenty at the
// start leaves them all.
TEST_F(TVLookupsTest, ShortOfMemoryFromTheStartTheModelsLocationsAreTrimmedToo) {
  for (const bool plentyAtStart : {false, true}) {
    SCOPED_TRACE(plentyAtStart ? "plenty at the start" : "short at the start");
    CVelmoraTV::SetFreeMemoryProbe([&] { return plentyAtStart ? int64_t(41943040) : int64_t(41943039); });
    tv = NewTV();
    ASSERT_EQ(tv->HasPlentyOfMemory(), plentyAtStart);
    Var<CVelmoraTV_Channels> model = InstallModel();
    Var<CVelmoraTV_Channels> vod(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeVOD));
    Var<GuideLocation> film(VelmoraNew<GuideLocation>(u"film", 1, u"https://vod.example/film"));
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetLocation(Var<GuideLocation, CVIDTemplate<GID_IVelmoraContentLocation>>(film.get()).get());
    vod->GetChannels(false)->Add(item.Object());
    tv->InstallChannels(model.get(), vod.get());
    Browse(u"tv3");
    tv->CompressMemoryUsage(false);
    const std::vector<uint32_t> want = plentyAtStart ? std::vector<uint32_t>{} : std::vector<uint32_t>{0xFFFFFFFFu};
    for (GuideLocation* l : {live.get(), catalog.get(), second.get(), film.get()})
      EXPECT_EQ(l->compressed, want) << u8(UView(l->GetLocationID()));
    EXPECT_TRUE(plain->compressed.empty()) << "the channel shown lost its details";
    tv->InstallChannels(nullptr, nullptr);
  }
}

}  // namespace
}  // namespace velmora::test
