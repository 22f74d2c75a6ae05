// The application's lookups for its pages: browser items by location id, the programme
// running now, pictures only from addresses a service may name (a logo of the local test
// service over https decodes; files and other archives give nothing), and memory
// trimming that does nothing while memory is plentiful.
#include <gtest/gtest.h>

#include <fstream>

#include "Engine/API/ISystemDateTime.h"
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

class TVLookupsTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    clock = VelmoraNew<Clock>();
    registry->SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_IVelmoraObject))});
    tv = NewTV();
  }
  void ReleaseAll() override {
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
  Var<Clock> clock;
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
  const std::string line = service.ReadLine(60000);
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

}  // namespace
}  // namespace velmora::test
