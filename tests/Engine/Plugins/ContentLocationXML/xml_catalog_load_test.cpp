// The XML location fetching and keeping its catalog: the attempts against the servers
// (read from the peer's request log), archive members, the post data, the stored
// document and its lifetimes, refused documents that leave the stored one alone,
// listing with reuse of unchanged entries, and LoadID.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/support/MachineRequirements.h"

namespace {

using velmora::test::Channels;
using velmora::test::RunCommand;
using velmora::test::S;
using velmora::test::U;
using velmora::test::XMLCatalogTest;

typedef XMLCatalogTest CatalogLoadTest;

TEST_F(CatalogLoadTest, AttemptsFollowThePortSettingAndTheServerOrder) {
  StartPeer();
  const std::string a = peer->Url("/status/404?srv=A");
  const std::string b = peer->Url("/status/404?srv=B");
  root->catalogURLs = {U(a), U(b)};
  const std::string p = std::to_string(peer->port()), o = std::to_string(peer->other());

  struct Case {
    const char* name;
    int port;  // -1: no setting
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a stored port: full on it, then httponly unchanged",
       peer->other(),
       {o + " /status/404?srv=A&netmode=full", p + " /status/404?srv=A&netmode=httponly",
        o + " /status/404?srv=B&netmode=full", p + " /status/404?srv=B&netmode=httponly"}},
      {"no port setting: httponly only", -1,
       {p + " /status/404?srv=A&netmode=httponly", p + " /status/404?srv=B&netmode=httponly"}},
      {"port 80: full only, the port unchanged", 80,
       {p + " /status/404?srv=A&netmode=full", p + " /status/404?srv=B&netmode=full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helper = VelmoraNew<velmora::test::FakeLocationHelper>();
    if (c.port >= 0) SetPortSetting(c.port);
    peer->Clear();
    logger->ClearLines();
    EXPECT_TRUE(List(false).empty());
    EXPECT_EQ(peer->Requests(), c.expected);
    EXPECT_EQ(LogLines("Playlist: Download Failed").size(), 1u);
    // Nothing was kept of a catalog that never came.
    bool created = false;
    EXPECT_FALSE(store->GetXMLSettings(UStr(u"tv2"), false, &created));
  }
}

TEST_F(CatalogLoadTest, TheLastGoodServerGoesFirst) {
  StartPeer();
  Serve("cat.xml", Channels());
  // A refuses connections (nothing listens on 127.0.0.2 here); B serves.
  const std::string a = "http://127.0.0.2:" + std::to_string(peer->port()) + "/f/cat.xml";
  const std::string b = peer->Url("/f/cat.xml");
  root->catalogURLs = {U(a), U(b)};
  root->cacheOrder = 1;
  ASSERT_EQ(List(false).size(), 3u);
  EXPECT_EQ(S(root->GetLastGoodURL()), b + "?netmode=httponly");
  logger->ClearLines();
  ASSERT_EQ(List(false).size(), 3u);
  const std::vector<std::string> tries = LogLines("Playlist: Try");
  ASSERT_EQ(tries.size(), 1u);
  EXPECT_EQ(tries[0], "Playlist: Try (httponly): " + b);

  // Without the cache order the list's order holds.
  root->cacheOrder = 0;
  logger->ClearLines();
  ASSERT_EQ(List(false).size(), 3u);
  EXPECT_EQ(LogLines("Playlist: Try").size(), 2u);
}

TEST_F(CatalogLoadTest, ArchiveMemberAndPostDataSentOnce) {
  StartPeer();
  Serve("list.xml", Channels());
  ASSERT_EQ(RunCommand("cd '" + dir + "/www' && zip -q -j x.zip list.xml && echo ok"), "ok\n");
  root->catalogURLs = {U(peer->Url("/f/x.zip::list.xml"))};
  VVelmoraXMLTag post(VelmoraCreate);
  post->SetName(UStr(u"post"));
  post->SetParameter(u"answer", UStr(u"forty two"));
  root->SetXMLPost(post);

  EXPECT_EQ(Names(List(false)), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(S(root->GetLastGoodURL()), peer->Url("/f/x.zip?netmode=httponly"));
  std::vector<std::string> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& first = requests[0];
  const size_t at = first.find("&rm1=");
  ASSERT_NE(at, std::string::npos) << first;
  EXPECT_EQ(first.substr(0, at), std::to_string(peer->port()) + " /f/x.zip?netmode=httponly");
  // Python's own reading of the parameter gives back the post element.
  const std::string xml = RunCommand(
      "/usr/bin/python3 -c 'import sys, base64, urllib.parse; q = urllib.parse.parse_qs(sys.argv[1].split(\"?\", 1)[1]); "
      "sys.stdout.write(base64.b64decode(q[\"rm1\"][0], validate=True).decode(\"utf-8\"))' '" +
      first.substr(first.find(' ') + 1) + "'");
  EXPECT_NE(xml.find("<post answer=\"forty two\""), std::string::npos) << xml;

  // The post data went with the first good download only.
  peer->Clear();
  EXPECT_EQ(List(false).size(), 3u);
  requests = peer->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("rm1"), std::string::npos) << requests[0];

  // A member the archive does not have gives no catalog.
  root->catalogURLs = {U(peer->Url("/f/x.zip::other.xml"))};
  EXPECT_TRUE(List(false).empty());
}

TEST_F(CatalogLoadTest, LifetimesAndTheStoredCatalog) {
  StartPeer();
  Serve("cat.xml", Channels("timeout_catalog2=\"30\" timeout_catalog_update=\"60\" timeout_static=\"99\""));
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  ASSERT_EQ(List(true).size(), 3u);
  EXPECT_EQ(root->GetLifetime(0), 90);
  EXPECT_EQ(root->GetLifetime(1), 60);
  EXPECT_EQ(root->GetLifetime(2), 300);  // absent: the default
  EXPECT_EQ(root->GetLifetime(4), 99);
  EXPECT_EQ(root->GetLifetime(5), 604800);
  EXPECT_EQ(peer->Requests().size(), 1u);

  // Within the lifetime the store answers; the entries inherit the lifetimes.
  Advance(89000);
  logger->ClearLines();
  std::vector<VVelmoraContentLocation> cached = List(true);
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(LogLines("Playlist: Got from cache").size(), 1u);
  EXPECT_EQ(peer->Requests().size(), 1u);
  EXPECT_EQ(static_cast<velmora::test::TestXMLCatalog*>(cached[0].get())->GetLifetime(4), 99);

  // After it the catalog is fetched again.
  Advance(2000);
  ASSERT_EQ(List(true).size(), 3u);
  EXPECT_EQ(peer->Requests().size(), 2u);
}

TEST_F(CatalogLoadTest, RefusedDocumentsKeepTheStoredCatalog) {
  StartPeer();
  Serve("cat.xml", Channels());
  Serve("playlist.xml", "<playlist><channel id=\"9\"/></playlist>");
  Serve("empty.xml", "<channels timeout_catalog2=\"5000\"/>");
  Serve("broken.xml", "<channels><channel id=\"9\">");
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  ASSERT_EQ(List(true).size(), 3u);  // stored with the default lifetime, 600 s

  const std::string refused[] = {"/f/playlist.xml", "/f/empty.xml", "/f/broken.xml", "/f/cat.xml?status=406",
                                 "/status/500"};
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    Advance(60000);
    root->catalogURLs = {U(peer->Url(path))};
    EXPECT_TRUE(List(false).empty());
    // The next cached load still lists the stored channels.
    EXPECT_EQ(Names(List(true)), (std::vector<std::string>{"One", "Two", "Three"}));
  }
  // None of them renewed the stored lifetime: 600 s after the good download it is over.
  Advance(600000 - 5 * 60000 + 1000);
  root->catalogURLs = {U(peer->Url("/f/playlist.xml"))};
  EXPECT_TRUE(List(true).empty());
  bool created = false;
  EXPECT_FALSE(store->GetXMLSettings(UStr(u"tv2"), false, &created));
}

TEST_F(CatalogLoadTest, AllServersDownLeavesTheStoreUntouched) {
  StartPeer();
  Serve("cat.xml", Channels());
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  ASSERT_EQ(List(true).size(), 3u);
  // A port where nothing listens, twice: asked once (an address is tried once per load).
  const std::string dead = "http://127.0.0.1:1/cat.xml";
  root->catalogURLs = {U(dead), U(dead)};
  logger->ClearLines();
  EXPECT_TRUE(List(false).empty());
  EXPECT_EQ(LogLines("Playlist: Download Failed").size(), 1u);
  EXPECT_EQ(LogLines("HTTP-Download: ").size(), 1u);
  EXPECT_EQ(LogLines("Playlist: Not downloaded: Cannot connect").size(), 1u);
  // The stored catalog belongs to the first service: not used for the dead one, still
  // there for its own.
  EXPECT_TRUE(List(true).empty());
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  logger->ClearLines();
  EXPECT_EQ(List(true).size(), 3u);
  EXPECT_TRUE(LogLines("HTTP-Download: ").empty());
}

TEST_F(CatalogLoadTest, AReloadKeepsUnchangedEntryObjects) {
  StartPeer();
  Serve("cat.xml", Channels());
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  const std::vector<VVelmoraContentLocation> first = List(false);
  ASSERT_EQ(first.size(), 3u);
  const std::vector<VVelmoraContentLocation> same = List(false);
  ASSERT_EQ(same.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(same[i].get(), first[i].get()) << i;

  Serve("cat.xml", Channels("", "http://127.0.0.1:1/other.png"));
  const std::vector<VVelmoraContentLocation> changed = List(false);
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[0].get(), first[0].get());
  EXPECT_NE(changed[1].get(), first[1].get());
  EXPECT_EQ(changed[2].get(), first[2].get());
  EXPECT_EQ(S(static_cast<velmora::test::TestXMLCatalog*>(changed[1].get())->GetLogoURL()),
            "http://127.0.0.1:1/other.png");

  // Entries in another order are still found.
  Serve("cat.xml",
        "<channels><channel id=\"3\"><name>Three</name></channel><channel id=\"1\"><name>One</name><url>xttpt://127.0.0.1/1</url>"
        "<logo>http://127.0.0.1:1/l1.png</logo></channel></channels>");
  const std::vector<VVelmoraContentLocation> moved = List(false);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].get(), first[2].get());
  EXPECT_EQ(moved[1].get(), first[0].get());

  // A playable entry lists nothing.
  EXPECT_TRUE(List(true, first[0].get()).empty());
}

TEST_F(CatalogLoadTest, NotificatorIsHandedOutOnce) {
  StartPeer();
  Serve("cat.xml", Channels());
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  EXPECT_FALSE(root->GetNotificator());
  ASSERT_EQ(List(false).size(), 3u);
  VFolderNotificator n = root->GetNotificator();
  EXPECT_TRUE(n);
  EXPECT_FALSE(root->GetNotificator());
  // No entry has a thumbnail time yet: nothing changed while the catalog is current.
  EXPECT_FALSE(n->CheckChanges());
  // Past the update interval the whole listing is stale: an empty array.
  Advance(61000);
  VSmartArray stale = n->CheckChanges();
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->Count(), 0);
}

// A catalog whose type id is empty, so that its entries' ids are "\\<id>", "\\<id>\\<id>":
// the form LoadID walks. Each folder's document is "folder_<id>.xml" beside the root's.
class SlashCatalog : public velmora::test::TestXMLCatalog {
 public:
  const char16_t* GetLocationTypeID() override { return u""; }
  VUString GetBase() override { return base; }
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& p) override {
    SlashCatalog* e = VelmoraNew<SlashCatalog>();
    if (!e) return VVelmoraContentLocation();
    VVelmoraContentLocation held(e);
    e->Init(p);
    e->base = p.elementId;
    e->server = server;
    e->catalogURLs = {server + u"/f/folder_" + std::u16string(UView(p.elementId.get())) + u".xml"};
    return held;
  }
  VUString base;
  std::u16string server;
};

TEST_F(CatalogLoadTest, LoadIDWalksThePrefixes) {
  StartPeer();
  Serve("root.xml", "<channels><folder id=\"5\"><name>Films</name></folder><folder id=\"6\"/></channels>");
  Serve("folder_5.xml", "<channels><folder id=\"9\"><name>Old</name></folder><channel id=\"7\"/></channels>");
  Serve("folder_9.xml", "<channels><channel id=\"1\"><name>Deep</name></channel></channels>");
  Var<SlashCatalog> slash(VelmoraNew<SlashCatalog>());
  slash->server = U(peer->Url(""));
  slash->catalogURLs = {U(peer->Url("/f/root.xml"))};

  struct Case {
    const char16_t* path;
    std::vector<std::string> chain;  // location ids after the root
  };
  const Case cases[] = {
      {u"\\5\\9\\1", {"\\5", "\\5\\9", "\\5\\9\\1"}},
      {u"\\5\\7", {"\\5", "\\5\\7"}},
      {u"\\5\\missing\\7", {"\\5"}},  // no match keeps the current location
      {u"5\\9", {}},                  // not a "\\" path: the root alone
      {u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(S(UStr(c.path)));
    VSmartArray chain = slash->LoadID(UStr(c.path), helper);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->Count(), int(c.chain.size()) + 1);
    EXPECT_EQ(chain->GetIndexed(0)->QueryInterfaceID(GID_IVelmoraContentLocation),
              slash->QueryInterfaceID(GID_IVelmoraContentLocation));
    for (size_t i = 0; i < c.chain.size(); ++i) {
      VVelmoraObject o = chain->GetIndexed(int(i) + 1);
      VVelmoraContentLocation l(VelmoraFromObject<IVelmoraContentLocation>(o->QueryInterfaceID(GID_IVelmoraContentLocation)));
      EXPECT_EQ(S(l->GetLocationID()), c.chain[i]);
    }
  }
  EXPECT_FALSE(slash->LoadID(nullptr, helper)->Count() != 1);
}

}  // namespace

namespace {

TEST(XMLURLPolicyTest, DocumentURLsStreamURLsAndLogForm) {
  using velmora::locations::IsFetchableDocumentURL;
  using velmora::locations::IsStreamURL;
  using velmora::locations::RedactURL;
  struct Fetch {
    const char16_t* url;
    bool plain, secureOnly;  // fetchable from an http catalog, from an https catalog
  };
  const Fetch fetch[] = {
      {u"http://h/a.png", true, false},        {u"HTTPS://h/a.png", true, true},
      {u"https://h/a.png", true, true},        {u"file:///etc/passwd", false, false},
      {u"/dev/zero", false, false},            {u"a.zip::b", false, false},
      {u"http://h/x.zip::b", false, false},    {u"gopher://h/x", false, false},
      {u"httpt://h/a.png", false, false},      {u"http://h/a\npng", false, false},
      {u"", false, false},                     {u"javascript:alert(1)", false, false},
  };
  for (const Fetch& f : fetch) {
    EXPECT_EQ(IsFetchableDocumentURL(f.url, false), f.plain) << S(UStr(f.url));
    EXPECT_EQ(IsFetchableDocumentURL(f.url, true), f.secureOnly) << S(UStr(f.url));
  }
  const std::pair<const char16_t*, bool> streams[] = {
      {u"xttpt://h/1", true}, {u"xttpo://h/1", true},  {u"iphonevod://h/1", true},  {u"http://h/c.mp4", true},
      {u"file:///dev/video0", false}, {u"livecam://0", false}, {u"/home/u/a.mp4", false}, {u"xttpt://h/a.zip::b", false},
  };
  for (const auto& [url, ok] : streams) EXPECT_EQ(IsStreamURL(url), ok) << S(UStr(url));
  const std::pair<const char16_t*, const char16_t*> logged[] = {
      {u"http://u:secret@h:8080/tv/playlist.xml?deviceuid=1&rm1=QQ#f", u"http://h:8080/tv/playlist.xml"},
      {u"https://h?x=1", u"https://h"},
      {u"http://h/x.zip?netmode=full::list.xml?secret=1", u"http://h/x.zip::list.xml"},
      {u"/local/path?secret=1", u"/local/path"},
  };
  for (const auto& [url, form] : logged) EXPECT_EQ(RedactURL(std::u16string_view(url)), std::u16string(form));
}

// Which hosts a service's documents may name: public ones always, loopback, link-local
// and private ones only for a service on an address of the same kind. Numeric hosts only:
// nothing here leaves the machine, and no name needs the machine's hosts file.
TEST(XMLURLPolicyTest, HostKindsAndWhichHostsAServiceMayName) {
  using velmora::locations::EHostKind;
  using velmora::locations::IsPermittedHost;
  using velmora::locations::KindOfAddress;
  using velmora::locations::KindOfHost;
  // Plain conversions: this test starts no engine services, so no engine strings.
  auto print = [](const char16_t* text) { return velmora::U16ToUtf8ForPrint(std::u16string_view(text)); };
  const std::pair<const char16_t*, EHostKind> kinds[] = {
      {u"127.0.0.1", EHostKind::kLoopback},      {u"127.0.0.5", EHostKind::kLoopback},
      {u"0.0.0.0", EHostKind::kLoopback},        {u"::1", EHostKind::kLoopback},
      {u"[::1]", EHostKind::kLoopback},          {u"::ffff:127.0.0.1", EHostKind::kLoopback},
      {u"169.254.169.254", EHostKind::kLinkLocal}, {u"fe80::1", EHostKind::kLinkLocal},
      {u"10.1.2.3", EHostKind::kPrivate},        {u"172.16.0.1", EHostKind::kPrivate},
      {u"172.31.255.255", EHostKind::kPrivate},  {u"192.168.1.10", EHostKind::kPrivate},
      {u"100.64.0.1", EHostKind::kPrivate},      {u"fd00::5", EHostKind::kPrivate},
      {u"172.32.0.1", EHostKind::kPublic},       {u"203.0.113.7", EHostKind::kPublic},
      {u"2001:db8::1", EHostKind::kPublic},      {u"example", EHostKind::kUnknown},
      {u"", EHostKind::kUnknown},
  };
  for (const auto& [address, kind] : kinds) EXPECT_EQ(KindOfAddress(address), kind) << print(address);
  EXPECT_EQ(KindOfHost(u"127.0.0.1"), EHostKind::kLoopback);
  EXPECT_EQ(KindOfHost(u"name.invalid"), EHostKind::kUnknown);
  struct Row {
    const char16_t* url;
    const char16_t* service;
    bool permitted;
  } rows[] = {
      {u"https://203.0.113.7/logo.png", u"https://127.0.0.1:8443/tv/playlist.xml", true},
      {u"http://169.254.169.254/latest/meta-data/", u"https://127.0.0.1:8443", false},
      {u"http://169.254.169.254/x.png", u"https://203.0.113.7", false},
      {u"https://127.0.0.5/logo.png", u"https://203.0.113.7/tv/playlist.xml", false},
      {u"http://[::1]/logo.png", u"https://203.0.113.7", false},
      {u"http://192.168.1.1/logo.png", u"https://127.0.0.1", false},  // another kind
      {u"http://10.0.0.8/logo.png", u"http://192.168.1.10/tv/playlist.xml", true},
      {u"https://127.0.0.5/logo.png", u"https://127.0.0.1:8443", true},
      {u"http://169.254.1.1/x.png", u"http://169.254.1.2/", true},
      {u"https://127.0.0.5/logo.png", u"", false},  // no known service
      {u"https://name.invalid/logo.png", u"https://127.0.0.1", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(IsPermittedHost(r.url, r.service), r.permitted) << print(r.url) << " from " << print(r.service);
}

// A name is judged by the addresses it resolves to: the machine's own name for loopback is
// loopback, refused for a public service and permitted for one on loopback.
TEST(XMLURLPolicyTest, ANameIsJudgedByTheAddressItResolvesTo) {
  VELMORA_REQUIRE_LOCALHOST();
  using velmora::locations::EHostKind;
  using velmora::locations::IsPermittedHost;
  using velmora::locations::KindOfHost;
  EXPECT_EQ(KindOfHost(u"localhost"), EHostKind::kLoopback);
  EXPECT_FALSE(IsPermittedHost(u"http://localhost:8080/logo.png", u"https://203.0.113.7"));
  EXPECT_TRUE(IsPermittedHost(u"http://localhost:8080/logo.png", u"https://127.0.0.1:8443"));
}

TEST_F(CatalogLoadTest, CancelEndsACatalogDownloadAtOnce) {
  StartPeer();
  Serve("cat.xml", Channels());
  root->catalogURLs = {U(peer->Url("/f/cat.xml"))};
  ASSERT_EQ(List(true).size(), 3u);
  root->catalogURLs = {U(peer->Url("/stallhead")), U(peer->Url("/stall"))};
  logger->ClearLines();
  std::atomic<int64_t> returned{0};
  std::vector<VVelmoraContentLocation> got;
  std::thread worker([&] {
    got = List(false);
    returned = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int64_t cancelled =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  EXPECT_EQ(root->CancelGetSubLocations(), 0);
  worker.join();
  // Ended by the cancel: well before the peer's 30-s stall (a bound for that, not a pace:
  // 100 ms can be missed on a loaded machine).
  EXPECT_LT(returned.load() - cancelled, 10000);
  EXPECT_TRUE(got.empty());
  // Only the first server was tried, and the stored catalog is still there.
  EXPECT_EQ(LogLines("Playlist: Try").size(), 1u);
  EXPECT_EQ(List(true).size(), 3u);
}

}  // namespace
