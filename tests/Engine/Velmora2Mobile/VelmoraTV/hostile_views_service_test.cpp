// A catalog whose views reach for files, served by the local test TV service (its
// "hostile" catalog, tools/testpeers/tv_fixtures/hostile.xml) and read by the real
// video-on-demand location into the catalog model, whose views load through the skin
// loader and whose pictures the location then fetches. Every path the engine asks the
// file system for is recorded: nothing is opened but the service's own addresses and
// the test's folders. The view's web button to a local file goes through the
// application's opener, and a recording "xdg-open" on PATH shows that nothing was
// started.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Folders/VelmoraFileSystem.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/CatalogViewsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> Lines;

// Every path or address handed to the file system, from any thread.
struct OpenedPaths {
  std::mutex lock;
  Lines paths;
  void Add(const char* operation, IUString* path) {
    std::lock_guard<std::mutex> g(lock);
    paths.push_back(std::string(operation) + " " + (path ? u8(UView(path)) : "(null)"));
  }
  Lines Take() {
    std::lock_guard<std::mutex> g(lock);
    return paths;
  }
};
OpenedPaths g_opened;

// The real front end, every call that names a path recorded first.
class RecordingFileSystem : public CFileSystem {
 public:
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                unsigned int flags) override {
    g_opened.Add("read", path);
    return CFileSystem::CreateReader(path, flags);
  }
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* path,
                                                                                unsigned int flags) override {
    g_opened.Add("write", path);
    return CFileSystem::CreateDestStream(path, flags);
  }
  VarBaseShort OpenSectorDevice(IUString* path, unsigned int flags) override {
    g_opened.Add("device", path);
    return CFileSystem::OpenSectorDevice(path, flags);
  }
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override {
    g_opened.Add("scan", folder);
    return CFileSystem::ScanFolder(folder, pattern);
  }
  int GetFileInfo(IUString* path, SFolderFileInfo* info) override {
    g_opened.Add("info", path);
    return CFileSystem::GetFileInfo(path, info);
  }
  VUString ResolveSymlink(IUString* path) override {
    g_opened.Add("link", path);
    return CFileSystem::ResolveSymlink(path);
  }
};

class HostileViewsServiceTest : public XMLCatalogTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    XMLCatalogTest::BeforeStart(rows);
    rows.SetRow(GID_IFileSystem, {[]() -> VarBaseShort {
                  RecordingFileSystem* fs = VelmoraNew<RecordingFileSystem>();
                  return VarBaseShort(fs->QueryInterfaceID(GID_IVelmoraObject));
                }});
  }
  void ReleaseAll() override {
    if (model) model->SetCommon(nullptr);
    model.Release();
    catalog.Release();
    queue.Release();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    velmora::tv::SetServiceSettings({});
    service.reset();
    XMLCatalogTest::ReleaseAll();
  }
  // The next event of the model's worker, waiting up to timeoutMs.
  VVelmoraEvent NextEvent(int timeoutMs) {
    VVelmoraEvent e;
    WaitFor([&] { return bool(e = queue->Take()); }, timeoutMs, 20);
    return e;
  }
  std::string Rows() { return CatalogRows(model->GetChannels(false)); }
  // The view data's records: name -> (address, loaded).
  std::map<std::string, std::pair<std::string, bool>> Records() {
    std::map<std::string, std::pair<std::string, bool>> out;
    VSmartBank data(nullptr), variables(nullptr);
    catalog->GetXMLView(eXMLViewOwnAlt, &data, &variables);
    if (!data) return out;
    VVelmoraEnumerator e = data->EnumerateBodies(false);
    while (e->Next()) {
      auto* r = dynamic_cast<CContentLocationXMLData*>(e->GetCurrent());
      if (!r) continue;
      CAutoLock lock(r->Lock());
      out[Str(r->name)] = {r->pictureURL ? Str(r->pictureURL) : "-", static_cast<bool>(r->image)};
    }
    return out;
  }

  std::unique_ptr<PeerProcess> service;
  Var<EventQueue> queue;
  Var<ViewsTV> tv;
  Var<CContentLocationTV3> catalog;
  Var<CVelmoraTV_Channels> model;
};

TEST_F(HostileViewsServiceTest, ViewsFromTheServiceOpenNothingButItsAddresses) {
  service = std::make_unique<PeerProcess>(
      "tv_service.py", std::vector<std::string>{"--port", "0", "--no-live", "--max-seconds", "300"});
  const std::string line = service->ReadLineAfterProgress();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const std::string origin = "http://127.0.0.1:" + line.substr(5);
  velmora::tv::SServiceSettings settings;
  settings.base = U(origin);
  velmora::tv::SetServiceSettings(settings);

  queue = VelmoraNew<EventQueue>();
  tv = VelmoraNew<ViewsTV>();
  catalog = VelmoraNew<CContentLocationTV3>();
  catalog->SetBase(UStr(u"hostile"));
  model = VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeVOD);
  model->SetCallback(queue);
  model->SetVODMode(true);
  model->SetCommon(tv);
  model->SetLocation(catalog.get());
  VSmartBank bank(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  bank->SetKeyComparator(comparator);
  model->SetSettingsBank(bank);

  ASSERT_EQ(model->AsyncUpdateList(false), 0);
  VVelmoraEvent list = NextEvent(120000);
  ASSERT_TRUE(list) << "no entry list within 120 s";
  ASSERT_EQ(model->SendEvent(list), 0);
  // The deep chain's view still makes a style; its picture name stays unexpanded.
  EXPECT_EQ(Rows(), "H* -Chains deep* -Buttons web* fine*");

  // The 100,000-deep chain: the loader's bounded expansion refuses it with its message.
  bool refused = false;
  for (const std::string& e : tv->errors) refused = refused || e.find("Define expansion limit reached") != std::string::npos;
  EXPECT_TRUE(refused) << ::testing::PrintToString(tv->errors);

  // The location fetches the pictures of the records: only those at the service's own
  // addresses; the picture that declares 1 GiB gives no bitmap. A name that is a
  // reference past the bound has no address at all.
  bool done = false;
  catalog->Preload(0, &done, model.get());
  done = false;
  for (int step = 0; step < 20 && !done; ++step) catalog->Preload(1, &done, model.get());
  std::map<std::string, std::pair<std::string, bool>> records = Records();
  int unexpanded = 0;
  for (auto it = records.begin(); it != records.end();) {
    if (it->first.rfind("%d", 0) == 0) {
      EXPECT_EQ(it->second, std::make_pair(std::string("-"), false)) << it->first;
      ++unexpanded;
      it = records.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(unexpanded, 1);
  EXPECT_EQ(records, (std::map<std::string, std::pair<std::string, bool>>{
                         {"../../etc/passwd", {"../../etc/passwd", false}},
                         {"file:///etc/passwd", {"file:///etc/passwd", false}},
                         {origin + "/pictures/huge.png", {origin + "/pictures/huge.png", false}},
                         {origin + "/pictures/item.png", {origin + "/pictures/item.png", true}}}));
  // The rows that use the picture that came are rebuilt; the refused ones stay as built.
  const int loads = tv->loads;
  model->UpdateUserDefined(nullptr, false, nullptr);
  EXPECT_EQ(tv->loads, loads + 1) << "only the entry whose picture arrived";

  // Nothing but the service's addresses and the test's own folders was asked for.
  std::set<std::string> requested;
  for (const std::string& p : g_opened.Take()) {
    const std::string path = p.substr(p.find(' ') + 1);
    EXPECT_EQ(path.find("passwd"), std::string::npos) << p;
    const bool own = path.rfind(dir + "/", 0) == 0;
    const bool served = path.rfind(origin + "/", 0) == 0 || path.rfind("httpt://" + origin.substr(7) + "/", 0) == 0;
    EXPECT_TRUE(own || served) << p;
    const size_t slash = path.find('/', path.find("//") + 2);
    if (served) requested.insert(path.substr(slash, path.find('?') - slash));
  }
  EXPECT_EQ(requested, (std::set<std::string>{"/catalog/index", "/pictures/huge.png", "/pictures/item.png"}));

  // The web button of the entry "web" is in its style; its click reaches the opener,
  // which starts nothing for a local file (an https address, the control, does start).
  VVelmoraMobileBrowserItem web = model->GetChannels(false)->TGetIndexed(4);
  VVelmoraMobileStyle style = VVelmoraMobileStyle::Query(VelmoraToObject(web->GetUserDefined().get()));
  ASSERT_TRUE(style);
  EXPECT_TRUE(style->FindGlyph(UStr(u"goweb:file:///etc/passwd"), true));
  XdgOpenStub xdgOpen;
  ASSERT_TRUE(xdgOpen.Ready());
  tv->SetProperty(nullptr, UStr(u"goweb:file:///etc/passwd.click"), IntValue(1));
  tv->SetProperty(nullptr, UStrFromUtf8(("goweb:" + origin + "/ok.click").c_str()), IntValue(1));
  EXPECT_EQ(xdgOpen.Calls(), origin + "/ok\n");
}

}  // namespace
}  // namespace velmora::test
