// Background preparation of catalog entries on the manual clock: logos from the file
// settings then by download, guides stored zlib-compressed and reused within their
// lifetime, thumbnails by URL or by the generator, the refresh interval, the generation
// and the masks that lower it, the change check, refused document URLs, the download cap
// and cancelling each kind of running step.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/HttpRedirectCheck.h"
#include "Engine/API/IVelmoraThumbGenerator.h"
#include "Engine/API/IZLibServer.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/support/MachineRequirements.h"

namespace {

using velmora::test::FakeLocationHelper;
using velmora::test::RunCommand;
using velmora::test::S;
using velmora::test::TestXMLCatalog;
using velmora::test::U;
using velmora::test::XMLCatalogTest;

// A thumbnail generator that "grabs" by storing a picture in the file information of the
// key; with `block` it waits in the grab until CancelAction (at most 10 s). It notes what
// the redirect rule in force during the grab allows.
class FakeGenerator
    : public CImplements1<IVelmoraThumbGenerator, CVIDTemplate<GID_IVelmoraThumbGenerator>, CVelmoraObject> {
 public:
  int CancelAction() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++cancels;
    m_cancelled = true;
    m_wake.notify_all();
    return 0;
  }
  VVelmoraFileThumbInfo GetFileInfo(IUString* url, IUString* key) override {
    {
      std::unique_lock<std::mutex> g(m_lock);
      calls.push_back(S(url) + " " + S(key));
      // What the redirect rule in force on the grab's thread says of two hops from the
      // stream (the transfers a real grab makes take that rule).
      const velmora::THttpRedirectCheck check = velmora::CHttpRedirectScope::Current();
      hops.push_back(!check ? "no rule"
                            : std::string(check(UView(url), u"xttpt://127.0.0.1:9/s2") ? "loopback" : "-") + " " +
                                  (check(UView(url), u"http://169.254.169.254/latest/") ? "link-local" : "-"));
      m_cancelled = false;
      if (block) {
        m_wake.wait_for(g, std::chrono::seconds(10), [this] { return m_cancelled; });
        if (m_cancelled) return VVelmoraFileThumbInfo();
      }
    }
    VVelmoraFileSettingsManager files(VelmoraCreate);
    VVelmoraFileThumbInfo info = files->GetFileInfo(files->CreateFileID(key));
    if (info && picture) info->SetThumb(picture);
    return info;
  }
  int SetSize(SSize) override { return 0; }
  VVelmoraThumbEncoder GetEncoder() override { return VVelmoraThumbEncoder(); }

  VVelmoraPicture picture;
  bool block = false;
  std::vector<std::string> calls;
  std::vector<std::string> hops;  // per call: the hops the rule in force allows
  int cancels = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_cancelled = false;
};

class GeneratorHelper : public FakeLocationHelper {
 public:
  VVelmoraObject GetDefaultThumbGenerator() override { return generator; }
  VVelmoraObject generator;
};

class PreloadTest : public XMLCatalogTest {
 public:
  void SetUp() override {
    XMLCatalogTest::SetUp();
    StartPeer();
    MakePNG("logo.png", 6, 4);
    MakePNG("thumb.png", 16, 12);
    generator = VelmoraNew<FakeGenerator>();
    Var<GeneratorHelper> h(VelmoraNew<GeneratorHelper>());
    h->generator = VVelmoraObject(generator->QueryInterfaceID(GID_IVelmoraObject));
    helper = h.get();
  }
  void ReleaseAll() override {
    generator.Release();
    XMLCatalogTest::ReleaseAll();
  }
  void MakePNG(const std::string& name, int w, int h) {
    const std::string out = RunCommand(
        "/usr/bin/python3 -c 'import sys, zlib, struct\n"
        "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
        "raw = b\"\".join(b\"\\x00\" + bytes([200, 40, 40]) * w for _ in range(h))\n"
        "def chunk(t, d): return struct.pack(\">I\", len(d)) + t + d + struct.pack(\">I\", zlib.crc32(t + d))\n"
        "png = b\"\\x89PNG\\r\\n\\x1a\\n\" + chunk(b\"IHDR\", struct.pack(\">IIBBBBB\", w, h, 8, 2, 0, 0, 0)) + "
        "chunk(b\"IDAT\", zlib.compress(raw)) + chunk(b\"IEND\", b\"\")\n"
        "open(sys.argv[1], \"wb\").write(png)\n"
        "print(\"ok\")' '" +
        dir + "/www/" + name + "' " + std::to_string(w) + " " + std::to_string(h));
    ASSERT_EQ(out, "ok\n");
  }
  // The one entry of a catalog holding `channel` (the inside of a channel element).
  Var<TestXMLCatalog> Entry(const std::string& channel, const std::string& attributes = "") {
    Serve("cat.xml", "<channels " + attributes + "><channel id=\"1\"><name>One</name>" + channel + "</channel></channels>");
    root = VelmoraNew<TestXMLCatalog>();
    root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
    std::vector<VVelmoraContentLocation> list = List(false);
    if (list.size() != 1) return Var<TestXMLCatalog>();
    return Var<TestXMLCatalog>(static_cast<TestXMLCatalog*>(list[0].get()));
  }
  int Requests(const std::string& path) {
    int n = 0;
    for (const std::string& r : peer->Requests())
      if (r.find(" " + path) != std::string::npos) ++n;
    return n;
  }
  // Runs the steps the generation asks for until it says nothing is left (at most 12).
  static void PreloadAll(TestXMLCatalog* e, IVelmoraContentLocationHelper* h) {
    for (int i = 0; i < 12 && e->GetGeneration() != kGenerationDone; ++i) e->Preload(e->GetGeneration(), nullptr, h);
  }
  VVelmoraPicture PictureFile(const std::string& name) {
    std::ifstream in(dir + "/www/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> data(VelmoraCreate);
    if (!data || data->InitFromBuffer(bytes.data(), int(bytes.size())) != 0) return VVelmoraPicture();
    IVelmoraObject* s = data.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
    VVelmoraImage image =
        VVelmoraPictureDecoderManager(VelmoraCreate)->LoadVelmoraImage(VelmoraFromObject<IVelmoraSourceStream>(s));
    return VVelmoraPicture::Query(image.Object());
  }
  VVelmoraFileThumbInfo Info() { return files->GetFileInfo(files->CreateFileID(UStr(u"tv2\\1"))); }
  VVelmoraFileSettings Settings() { return files->GetFileSettings(files->CreateFileID(UStr(u"tv2\\1"))); }

  Var<FakeGenerator> generator;
};

TEST_F(PreloadTest, LogoFromTheFileSettingsThenByDownload) {
  const std::string logo = "<logo>" + peer->Url("/f/logo.png") + "</logo>";
  Var<TestXMLCatalog> e = Entry(logo);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetCAPS() & kLocationCapsPreload, kLocationCapsPreload);
  bool done = true;
  EXPECT_EQ(e->Preload(0, &done, helper), 0);  // nothing stored yet
  EXPECT_FALSE(done);
  EXPECT_FALSE(e->GetLogo(helper));
  EXPECT_EQ(e->GetGeneration(), 1);
  EXPECT_EQ(e->Preload(1, &done, helper), 0);
  VVelmoraImage image = e->GetLogo(helper);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetWidth(), 6);
  EXPECT_TRUE(Settings()->GetPicture());
  EXPECT_EQ(Requests("/f/logo.png"), 1);

  // Another object of the same entry takes the stored picture: no second download.
  Var<TestXMLCatalog> again = Entry(logo);
  ASSERT_TRUE(again);
  again->Preload(0, nullptr, helper);
  ASSERT_TRUE(again->GetLogo(helper));
  again->Preload(1, nullptr, helper);
  EXPECT_EQ(Requests("/f/logo.png"), 1);
}

TEST_F(PreloadTest, GuideIsStoredCompressedAndReusedWithinItsLifetime) {
  const std::string guide =
      "<guide><tvprogram start=\"1780050000000\" finish=\"1780053600000\" title=\"News\"/>"
      "<tvprogram start=\"1780053600000\" finish=\"1780057200000\" title=\"Film\"/></guide>";
  Serve("guide.xml", guide);
  const std::string channel = "<guide>" + peer->Url("/f/guide.xml") + "</guide>";
  Var<TestXMLCatalog> e = Entry(channel, "timeout_static=\"100\"");
  ASSERT_TRUE(e);
  e->Preload(2, nullptr, helper);
  VVelmoraMobileTVProgram program = e->GetProgram();
  ASSERT_TRUE(program);
  EXPECT_EQ(program->GetDays()->Count(), 1);
  EXPECT_EQ(Requests("/f/guide.xml"), 1);
  // Stored zlib-compressed, with the time it came.
  int64_t time = 0;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> stored = Info()->GetProgram(&time);
  ASSERT_TRUE(stored);
  EXPECT_EQ(time, velmora::test::ManualDateTime::Now().load());
  std::vector<uint8_t> plain(guide.size() + 16);
  int size = int(plain.size());
  Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> zlib(VelmoraCreate);
  ASSERT_EQ(zlib->Uncompress(plain.data(), &size, stored->GetPointer(), stored->GetSize(), eZLibWrapZlib), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data()), size_t(size)), guide);

  // Within the static lifetime another object reads the stored guide; after it, the server.
  Advance(99000);
  Var<TestXMLCatalog> again = Entry(channel, "timeout_static=\"100\"");
  again->Preload(2, nullptr, helper);
  EXPECT_TRUE(again->GetProgram());
  EXPECT_EQ(Requests("/f/guide.xml"), 1);
  Advance(2000);
  again->Compress(0x2);
  EXPECT_FALSE(again->GetProgram());
  again->Preload(2, nullptr, helper);
  EXPECT_TRUE(again->GetProgram());
  EXPECT_EQ(Requests("/f/guide.xml"), 2);
}

TEST_F(PreloadTest, ThumbnailByURLAndItsRefreshInterval) {
  Var<TestXMLCatalog> e = Entry("<preview>" + peer->Url("/f/thumb.png") + "</preview>");
  ASSERT_TRUE(e);
  PreloadAll(e, helper);
  EXPECT_EQ(e->GetGeneration(), kGenerationDone);
  VVelmoraDIB thumbnail = e->GetThumbnailBitmap();
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->GetWidth(), 16);
  EXPECT_EQ(Requests("/f/thumb.png"), 1);
  EXPECT_TRUE(generator->calls.empty());

  // 5 s later (refresh 10 s) the refresh step fetches nothing; at 11 s it fetches.
  Advance(5000);
  EXPECT_FALSE(e->CheckChange(velmora::test::ManualDateTime::Now()));
  e->Preload(4, nullptr, helper);
  EXPECT_EQ(Requests("/f/thumb.png"), 1);
  Advance(6000);
  EXPECT_TRUE(e->CheckChange(velmora::test::ManualDateTime::Now()));
  EXPECT_EQ(e->GetGeneration(), 4);
  e->Preload(4, nullptr, helper);
  EXPECT_EQ(Requests("/f/thumb.png"), 2);
  EXPECT_EQ(e->GetGeneration(), kGenerationDone);

  // The notificator names the entry while the catalog is current.
  VFolderNotificator n = root->GetNotificator();
  ASSERT_TRUE(n);
  Advance(11000);
  VSmartArray changed = n->CheckChanges();
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->Count(), 1);
  EXPECT_EQ(S(VUString(VUString::TBase::Query(changed->GetIndexed(0).get()))), "tv2\\1");
}

TEST_F(PreloadTest, TheGeneratorGrabsForAutoEntriesAndEntriesWithoutPicture) {
  generator->picture = PictureFile("thumb.png");
  ASSERT_TRUE(generator->picture);
  struct Case {
    const char* name;
    std::string channel;
  };
  const Case cases[] = {
      {"auto", "<url>xttpt://127.0.0.1/s1</url><preview auto=\"true\">" + peer->Url("/f/thumb.png") + "</preview>"},
      {"no thumbnail URL", "<url>xttpt://127.0.0.1/s1</url>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    generator->calls.clear();
    Var<TestXMLCatalog> e = Entry(c.channel);
    ASSERT_TRUE(e);
    Info()->SetThumb(nullptr);
    e->Preload(3, nullptr, helper);
    ASSERT_EQ(generator->calls.size(), 1u);
    EXPECT_EQ(generator->calls[0], "xttpt://127.0.0.1/s1 tv2\\1");
    // The grab runs under the host rule of a service on loopback.
    EXPECT_EQ(generator->hops.back(), "loopback -");
    EXPECT_TRUE(e->GetThumbnailBitmap());
    EXPECT_EQ(Requests("/f/thumb.png"), 0);
  }
}

TEST_F(PreloadTest, GenerationMasksAndUndecodablePictures) {
  Serve("junk.png", "this is not a picture");
  Var<TestXMLCatalog> e = Entry("<logo>" + peer->Url("/f/junk.png") + "</logo><preview>" + peer->Url("/f/junk.png") +
                                "</preview><guide>" + peer->Url("/f/junk.png") + "</guide>");
  ASSERT_TRUE(e);
  std::vector<int> seen;
  for (int i = 0; i < 8 && e->GetGeneration() != kGenerationDone; ++i) {
    seen.push_back(e->GetGeneration());
    e->Preload(e->GetGeneration(), nullptr, helper);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(e->GetLogo(helper));
  EXPECT_FALSE(e->GetThumbnailBitmap());
  EXPECT_FALSE(e->GetProgram());
  EXPECT_FALSE(Settings()->GetPicture());
  EXPECT_FALSE(Info()->GetThumb());

  struct Mask {
    uint32_t mask;
    int from, to;
  };
  const Mask masks[] = {{0x1, kGenerationDone, 3}, {0x2, kGenerationDone, 2}, {0x4, kGenerationDone, 1},
                        {0x3, kGenerationDone, 2}, {0x1, 1, 1},              {0x8, kGenerationDone, kGenerationDone}};
  for (const Mask& m : masks) {
    e->SetGeneration(m.from);
    e->Compress(m.mask);
    EXPECT_EQ(e->GetGeneration(), m.to) << std::hex << m.mask;
  }
  // A root without view data has nothing to prepare.
  Var<TestXMLCatalog> bare(VelmoraNew<TestXMLCatalog>());
  bool done = false;
  EXPECT_EQ(bare->Preload(0, &done, helper), 1);
  EXPECT_TRUE(done);
}

TEST_F(PreloadTest, DocumentURLsOtherThanHttpOpenNothing) {
  const std::string refused[] = {"file:///etc/passwd", "/dev/zero", "a.zip::b", "gopher://127.0.0.1/x",
                                 peer->Url("/f/cat.xml") + "::x"};
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    Var<TestXMLCatalog> e =
        Entry("<url>file:///dev/zero</url><logo>" + url + "</logo><preview>" + url + "</preview><guide>" + url + "</guide>");
    ASSERT_TRUE(e);
    EXPECT_EQ(S(e->GetLogoURL()), url);  // listed with it, never opened
    const int before = registry->Requests(GID_IFileSystem);
    PreloadAll(e, helper);
    EXPECT_EQ(registry->Requests(GID_IFileSystem), before);
    EXPECT_EQ(e->GetGeneration(), kGenerationDone);
    EXPECT_FALSE(e->GetLogo(helper));
    EXPECT_FALSE(e->GetProgram());
    EXPECT_TRUE(generator->calls.empty());
  }

  // A 20 MiB logo stops at the cap.
  Var<TestXMLCatalog> big = Entry("<logo>" + peer->Url("/big?size=20971520") + "</logo>");
  big->Preload(1, nullptr, helper);
  EXPECT_FALSE(big->GetLogo(helper));
  EXPECT_FALSE(LogLines("HTTP-Download: too large: " + peer->Url("/big")).empty());
}

TEST_F(PreloadTest, CancelEndsEachKindOfStepAtOnce) {
  struct Case {
    const char* name;
    std::string channel;
    int step;
  };
  const Case cases[] = {
      {"a stalled logo download", "<logo>" + peer->Url("/stall") + "</logo>", 1},
      {"a reader still opening", "<logo>" + peer->Url("/stallhead") + "</logo>", 1},
      {"a thumbnail download never answered", "<preview>" + peer->Url("/stallhead") + "</preview>", 3},
      {"a generator grab", "<url>xttpt://127.0.0.1/s1</url>", 3},
  };
  generator->block = true;
  generator->picture = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Var<TestXMLCatalog> e = Entry(c.channel);
    ASSERT_TRUE(e);
    e->SetGeneration(c.step);
    std::atomic<int> result{-100};
    std::atomic<int64_t> returned{0};
    std::thread worker([&] {
      result = e->Preload(c.step, nullptr, helper);
      returned = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(returned.load(), 0) << "the step did not wait";
    const int64_t cancelled =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_EQ(e->CancelPreload(helper), 0);
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // Ended by the cancel: well before the peer's 30-s stall and the generator's 10-s
    // hold (a bound for those, not a pace: 100 ms was missed once at load 30).
    EXPECT_LT(returned.load() - cancelled, 5000);
    // Nothing of the cancelled step is kept, and the step is still to be done.
    EXPECT_FALSE(Settings()->GetPicture());
    EXPECT_FALSE(Info()->GetThumb());
    EXPECT_FALSE(e->GetLogo(helper));
    EXPECT_EQ(e->GetGeneration(), c.step);
  }
  EXPECT_GE(generator->cancels, 4);
}

TEST_F(PreloadTest, ViewPicturesFromTheCacheThenOnePerCall) {
  auto record = [](const char16_t* name, const std::string& url) {
    VContentLocationXMLData r(VelmoraNew<CContentLocationXMLData>());
    r->name = UStr(name);
    r->pictureURL = UStrFromUtf8(url.c_str());
    return r;
  };
  auto bank = [&](std::vector<VContentLocationXMLData>& records) {
    VSmartBank b(VelmoraCreate);
    records = {record(u"refused", "file:///etc/passwd"), record(u"good", peer->Url("/f/logo.png")),
               record(u"also", peer->Url("/f/thumb.png"))};
    for (auto& r : records) b->AddRecord(r->name.Object(), VelmoraToObject(r.get()));
    return b;
  };
  std::vector<VContentLocationXMLData> records;
  Var<TestXMLCatalog> view(VelmoraNew<TestXMLCatalog>());
  view->SetSource(U(peer->Url("/f/cat.xml")));
  view->SetXMLViewData(bank(records));
  EXPECT_EQ(view->GetCAPS() & kLocationCapsPreload, kLocationCapsPreload);
  bool done = false;
  view->Preload(0, &done, helper);
  EXPECT_TRUE(done);  // nothing stored yet
  EXPECT_EQ(view->GetGeneration(), 1);
  for (auto& r : records) EXPECT_EQ(r->state, CContentLocationXMLData::eStateCacheTried);
  // One picture per call, the refused one never fetched.
  int fetched = 0;
  for (int i = 0; i < 5 && view->GetGeneration() != kGenerationDone; ++i) {
    view->Preload(1, &done, helper);
    if (!done) ++fetched;
  }
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(view->GetGeneration(), kGenerationDone);
  EXPECT_FALSE(records[0]->image);
  EXPECT_EQ(records[0]->state, CContentLocationXMLData::eStateCacheTried);
  ASSERT_TRUE(records[1]->image);
  EXPECT_EQ(records[1]->image->GetWidth(), 6);
  EXPECT_EQ(records[2]->state, CContentLocationXMLData::eStateLoaded);
  EXPECT_EQ(Requests("/f/"), 2);

  // New records find their pictures in the cache at step 0.
  Var<TestXMLCatalog> again(VelmoraNew<TestXMLCatalog>());
  again->SetXMLViewData(bank(records));
  again->Preload(0, &done, helper);
  EXPECT_FALSE(done);
  EXPECT_TRUE(records[1]->image);
  EXPECT_TRUE(records[2]->image);
  EXPECT_FALSE(records[0]->image);
}

// A view's pictures share one budget: a picture that would pass it is refused and named
// in the log, and it is taken once the pictures held leave room for it.
TEST_F(PreloadTest, ViewPicturesPastTheViewsBudgetAreRefusedAndNamed) {
  std::vector<VContentLocationXMLData> records;
  VSmartBank bank(VelmoraCreate);
  for (const auto& [name, file] : {std::pair<const char16_t*, std::string>{u"small", "/f/logo.png"},
                                   std::pair<const char16_t*, std::string>{u"large", "/f/thumb.png"}}) {
    VContentLocationXMLData r(VelmoraNew<CContentLocationXMLData>());
    r->name = UStr(name);
    r->pictureURL = UStrFromUtf8(peer->Url(file).c_str());
    bank->AddRecord(r->name.Object(), VelmoraToObject(r.get()));
    records.push_back(r);
  }
  Var<TestXMLCatalog> view(VelmoraNew<TestXMLCatalog>());
  view->SetSource(U(peer->Url("/f/cat.xml")));
  view->SetXMLViewData(bank);
  view->SetViewPictureBudget(800);  // 6 x 4 and 16 x 12 pictures: 96 and 768 bytes
  view->Preload(0, nullptr, helper);
  for (int i = 0; i < 3; ++i) view->Preload(1, nullptr, helper);
  // The records are visited in the bank's order: the first one fits, the second not.
  ASSERT_NE(bool(records[0]->image), bool(records[1]->image));
  const size_t kept = records[0]->image ? 0 : 1, refused = 1 - kept;
  EXPECT_TRUE(logger->Logged(std::string("Catalog picture refused, past the view's picture budget of 800 bytes (") +
                             (refused == 0 ? "6x4): small " : "16x12): large ")));
  records[kept]->image = nullptr;
  view->Preload(1, nullptr, helper);
  ASSERT_TRUE(records[refused]->image);
  EXPECT_EQ(records[refused]->image->GetWidth(), refused == 0 ? 6 : 16);
}

// A service on a public address may not send the program to this machine's own
// services: pictures on loopback numbers and names are refused before any connection
// (the peer hears nothing), and the log says so. The same pictures are fetched for a
// service on loopback itself.
TEST_F(PreloadTest, PicturesOnLoopbackNamesAreRefusedForAPublicService) {
  VELMORA_REQUIRE_LOCALHOST();
  const std::string port = std::to_string(peer->port());
  auto run = [&](const std::u16string& source) {
    std::vector<VContentLocationXMLData> records;
    VSmartBank b(VelmoraCreate);
    for (const std::string& url : {peer->Url("/f/logo.png"), "http://localhost:" + port + "/f/thumb.png"}) {
      VContentLocationXMLData r(VelmoraNew<CContentLocationXMLData>());
      r->name = UStrFromUtf8(url.c_str());
      r->pictureURL = UStrFromUtf8(url.c_str());
      b->AddRecord(r->name.Object(), VelmoraToObject(r.get()));
      records.push_back(r);
    }
    Var<TestXMLCatalog> view(VelmoraNew<TestXMLCatalog>());
    view->SetSource(source);
    view->SetXMLViewData(b);
    bool done = false;
    view->Preload(0, &done, helper);
    for (int i = 0; i < 4 && view->GetGeneration() != kGenerationDone; ++i) view->Preload(1, &done, helper);
    int loaded = 0;
    for (auto& r : records) loaded += r->image ? 1 : 0;
    return loaded;
  };
  EXPECT_EQ(run(u"http://203.0.113.7/tv/playlist.xml"), 0);
  EXPECT_EQ(Requests("/f/"), 0);
  EXPECT_EQ(LogLines("HTTP-Download: host refused: ").size(), 2u);
  EXPECT_EQ(run(U(peer->Url("/tv/playlist.xml"))), 2);
  EXPECT_EQ(Requests("/f/"), 2);
}

}  // namespace
