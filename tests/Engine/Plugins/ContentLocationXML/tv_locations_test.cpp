// The service's playlist and video-on-demand locations: the request (parameters in their
// order with an injected clock, random source and device description; the peer's own
// reading of what it received), the server rotation, modules that are missing, caption
// directives, the playlist's control elements and the events they post, the catalog
// base, the login action, and a location without a configured service contacting nobody.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Core/VelmoraSystemInfoUtils.h"
#include "Engine/Core/VelmoraVersion.h"
#include "Engine/LinuxDesktop/SystemInfo.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "Engine/Velmora2Mobile/TV/VelmoraTVClass.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/support/MachineRequirements.h"

namespace {

using velmora::test::Fixed;
using velmora::test::ManualDateTime;
using velmora::test::RunCommand;
using velmora::test::S;
using velmora::test::U;
using velmora::test::XMLCatalogTest;

// The value starts at 0, which leaves the servers in their configured order (see the rotation
// test), and Randomize does nothing, so no seeding can change the number a test has set. The
// fixture also uses one as the sign object, where only its presence counts.
class FixedRandom : public CVelmoraRandom {
 public:
  void Randomize() override {}
  int Rand() override { return value; }
  int value = 0;
};
class FixedVersion : public CVelmoraVersion {
 public:
  // The control element cases are built around this number: 380 counts as newer, a required 400 is
  // not met, and a required 300 is.
  int GetBuild() override { return 379; }
};
class FixedSystem : public CSystemInfo {
 public:
  VUString GetSystemNameString() override { return UStr(u"Linux"); }
  // The space is there on purpose: it must arrive as "6.1+x" in the query, so the request tests
  // also cover escaping.
  VUString GetSystemVersionString() override { return UStr(u"6.1 x"); }
  // `real`: this machine's own unique string.
  VUString GetSystemUniqueString() override { return real ? CSystemInfo::GetSystemUniqueString() : UStr(u"4f2a9c"); }
  // May be switched after start, because the registered row holds this same object.
  bool real = false;
  int GetNetworkStatus() override { return 1; }
};
class FixedUtils : public CVelmoraSystemInfoUtils {
 public:
  // The two reports are joined with nothing between them, so the semicolon here is the one seen in
  // deviceinfo: "cpu=2;" and "app=VelmoraTV" give "cpu=2;app=VelmoraTV".
  VUString PrintSystemInfo(bool) override { return UStr(u"cpu=2;"); }
  VUString PrintAppInfo(bool) override { return UStr(u"app=VelmoraTV"); }
};
class FixedDevice : public CVelmoraTVClass {
 public:
  int GetInfo(SVelmoraMobileTVDeviceInfo* info) override {
    if (info) info->defaultSpeed = 2;
    return 0;
  }
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo*) override { return 3; }
  int GetPlatformClass() override { return 6; }
};

// In milliseconds. The requested programme window is half an hour to each side: 1300000000000 -
// 1800000 = 1299998200000 and 1300000000000 + 1800000 = 1300001800000.
constexpr int64_t kNow = 1300000000000;

// Replaces each source of a request parameter with a fixed one, so a whole address can be compared
// as a string. The modules go in through registry rows, the service address through the helper's
// settings, and the results come back as the peer's requests, the helper's events or the address
// list.
class TVLocationTest : public XMLCatalogTest {
 public:
  // The system information is one of the services' cached modules: set before start.
  void BeforeStart(velmora::test::TestRegistry& rows) override {
    XMLCatalogTest::BeforeStart(rows);
    system = VelmoraNew<FixedSystem>();
    rows.SetRow(GID_IVelmoraSystemInfo, {Fixed(system->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    XMLCatalogTest::SetUp();
    ManualDateTime::Now() = kNow;
    random = VelmoraNew<FixedRandom>();
    device = VelmoraNew<FixedDevice>();
    sign = VelmoraNew<FixedRandom>();
    device->SetSign(sign->QueryInterfaceID(GID_IVelmoraObject));
    // Needs random and device to exist already, since the rows are filled from them.
    SetModules(true);
    tv2 = VelmoraNew<CContentLocationTV2>();
  }
  void ReleaseAll() override {
    // The rows are emptied and the test's own references dropped before the base class tears down
    // what it set up.
    for (uint32_t id : {GID_IVelmoraRandom, GID_IVelmoraVersion, GID_IVelmoraSystemInfoUtils, GID_IVelmoraMobileTVDeviceClass})
      registry->SetRow(id, {});
    tv2.Release();
    system.Release();
    random.Release();
    device.Release();
    sign.Release();
    XMLCatalogTest::ReleaseAll();
  }
  // Fills the four rows first and empties them again when the modules are to be absent, so either
  // call gives the same state whatever came before. The version and utils objects are made anew
  // here and have no member of their own, unlike random and device, which tests adjust later.
  void SetModules(bool present) {
    registry->SetRow(GID_IVelmoraRandom, {Fixed(random->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraVersion, {Fixed(VelmoraNew<FixedVersion>()->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraSystemInfoUtils, {Fixed(VelmoraNew<FixedUtils>()->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraMobileTVDeviceClass, {Fixed(device->QueryInterfaceID(GID_IVelmoraObject))});
    if (!present)
      for (uint32_t id : {GID_IVelmoraRandom, GID_IVelmoraVersion, GID_IVelmoraSystemInfoUtils, GID_IVelmoraMobileTVDeviceClass})
        registry->SetRow(id, {});
  }
  void Configure(const std::string& base) {
    // The setting is written through the current helper, so a test that replaces the helper calls
    // Configure again before the next load.
    helper->PutDataSetting("service.base", UStrFromUtf8(base.c_str()).Object());
  }
  std::vector<std::string> URLs(CContentLocationTV2* l) {
    std::vector<std::string> out;
    // Asks only for the candidate addresses and downloads nothing, so these strings lack the
    // "netmode" parameter that the received requests end with. A null list gives an empty vector.
    VSmartArray list = l->GetCatalogXML();
    for (int i = 0; list && i < list->Count(); ++i) out.push_back(S(VUString(VUString::TBase::Query(list->GetIndexed(i).get()))));
    return out;
  }
  // The events delivered: "id param" (param "-" when none), "+signed" when signed.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const VVelmoraEvent& e : helper->Events()) {
      VVelmoraMediaEvent_OnID on = VVelmoraMediaEvent_OnID::Query(e.Object());
      if (!on) continue;
      VVelmoraObject p = on->GetParam();
      VUString text = p ? VUString(VUString::TBase::Query(p.get())) : VUString();
      // A parameter that is present but empty differs from none: event 870 with an empty string
      // reads "870 " with a trailing space, while 803 without a parameter reads "803 -".
      out.push_back(std::to_string(on->GetID()) + " " + (p ? S(text) : "-") + (e->GetSign() ? " +signed" : ""));
    }
    return out;
  }

  // The part that playlist and catalog requests share, in the order it must be sent. The programme
  // window and "id" come after it and differ between the two, so each test appends its own.
  static constexpr const char* kParams =
      "?fastVideo=true&deviceclass=3&platformclass=6&brand=Velmora&system=Linux&sysVersion=6.1+x&version=379"
      "&deviceuid=4f2a9c&deviceinfo=cpu%3D2%3Bapp%3DVelmoraTV&netstatus=wifi";
  Var<FixedSystem> system;
  Var<FixedRandom> random;
  Var<FixedDevice> device;
  Var<FixedRandom> sign;
  Var<CContentLocationTV2> tv2;
};

TEST_F(TVLocationTest, TheRequestCarriesTheDeviceAndTheProgrammeWindow) {
  StartPeer();
  // The document's name is the request path with its slash written as an underscore:
  // tv_playlist.xml answers /tv/playlist.xml.
  Serve("tv_playlist.xml", "<channels><channel id=\"1\"><name>One</name></channel></channels>");
  Configure(peer->Url(""));
  std::vector<VVelmoraContentLocation> list = List(false, tv2.get());
  ASSERT_EQ(list.size(), 1u);
  const std::vector<std::string> requests = peer->Requests();
  // The one configured server fills all four address slots, yet a single request is expected: the
  // first good answer ends the attempts.
  ASSERT_EQ(requests.size(), 1u);
  const std::string expected = std::to_string(peer->port()) + " /tv/playlist.xml" + kParams +
                               "&tvprogramTime1=1299998200000&tvprogramTime2=1300001800000&netmode=httponly";
  EXPECT_EQ(requests[0], expected);
  // Python's reading of the same request: the names in the Part's order and the values.
  const std::string parsed = RunCommand(
      "/usr/bin/python3 -c 'import sys, urllib.parse; "
      "print(\"|\".join(k + \"=\" + v for k, v in urllib.parse.parse_qsl(sys.argv[1].split(\"?\", 1)[1])))' '" +
      requests[0].substr(requests[0].find(' ') + 1) + "'");
  EXPECT_EQ(parsed,
            "fastVideo=true|deviceclass=3|platformclass=6|brand=Velmora|system=Linux|sysVersion=6.1 x|version=379|"
            "deviceuid=4f2a9c|deviceinfo=cpu=2;app=VelmoraTV|netstatus=wifi|tvprogramTime1=1299998200000|"
            "tvprogramTime2=1300001800000|netmode=httponly\n");
  // The log names the playlist without its query.
  for (const std::string& line : logger->Lines()) EXPECT_EQ(line.find("4f2a9c"), std::string::npos) << line;
  EXPECT_EQ(S(tv2->GetCatalogName()), "TVSet-2");
  EXPECT_EQ(tv2->CacheOrder(), 1);
}

// The machine's own device id: the application's keyed hash of /etc/machine-id as Python's
// hmac computes it; the machine id itself is in no request and no log line.
TEST_F(TVLocationTest, TheDeviceIdIsTheHashOfTheMachineIdNeverTheId) {
  // The newline is removed so that the length check sees just the 32 digits and the searches below
  // can match inside a line. A missing file gives an empty string.
  const std::string raw = RunCommand("tr -d '\\n' < /etc/machine-id 2>/dev/null");
  VELMORA_REQUIRE_MACHINE(raw.size() == 32 ? "" : "/etc/machine-id holds no machine id");
  system->real = true;
  StartPeer();
  Serve("tv_playlist.xml", "<channels><channel id=\"1\"><name>One</name></channel></channels>");
  Configure(peer->Url(""));
  ASSERT_EQ(List(false, tv2.get()).size(), 1u);
  const std::vector<std::string> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string sent = RunCommand(
      "/usr/bin/python3 -c 'import sys, urllib.parse; "
      "print(urllib.parse.parse_qs(sys.argv[1].split(\"?\", 1)[1])[\"deviceuid\"][0])' '" +
      requests[0].substr(requests[0].find(' ') + 1) + "'");
  // The key is the machine id as 16 raw bytes, the message is the fixed 16 bytes, and the first 32
  // of the 64 hex digits are kept. Changing any of these would give every installation a new
  // device id.
  const std::string expected = RunCommand(
      "/usr/bin/python3 -c 'import hmac, hashlib; key = bytes.fromhex(open(\"/etc/machine-id\").read().strip()); "
      "print(hmac.new(key, bytes.fromhex(\"7a17d15ee44f4f8aa0c19ee0973df650\"), hashlib.sha256).hexdigest()[:32])'");
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(requests[0].find(raw), std::string::npos) << requests[0];
  for (const std::string& line : logger->Lines()) {
    EXPECT_EQ(line.find(raw), std::string::npos) << line;
    // Python's print leaves a newline at the end of expected; cutting to 32 characters drops it,
    // since with it the search could never match a log line.
    EXPECT_EQ(line.find(expected.substr(0, 32)), std::string::npos) << line;
  }
}

TEST_F(TVLocationTest, ServersRotateByTheRandomNumber) {
  tv2->SetServers({u"http://a", u"http://b", u"http://c", u"http://d"});
  const std::string tail = std::string("/tv/playlist.xml") + kParams + "&tvprogramTime1=1299998200000&tvprogramTime2=1300001800000";
  // Place i in the list holds server i XOR r, not a plain shift: for r = 1 the indexes 0, 1, 2, 3
  // become 1, 0, 3, 2, which is "badc" and not "bcda".
  const std::map<int, std::string> orders = {{3, "dcba"}, {1, "badc"}, {2, "cdab"}, {0, "abcd"}};
  for (const auto& [r, order] : orders) {
    random->value = r;
    std::vector<std::string> expected;
    for (char c : order) expected.push_back(std::string("http://") + c + tail);
    EXPECT_EQ(URLs(tv2), expected) << r;
  }
  // One configured server stands for all four.
  tv2->SetServers({u"https://one/"});
  // The trailing slash of the configured address must not be doubled before "/tv". The random
  // value is still 3 from the loop and makes no difference when all the slots are alike.
  EXPECT_EQ(URLs(tv2), std::vector<std::string>(4, "https://one" + tail));
}

// Device class, version, random source and system report missing (the system
// information and the clock are services the application always has).
TEST_F(TVLocationTest, MissingModulesLeaveTheirParametersOut) {
  SetModules(false);
  tv2->SetServers({u"http://a", u"http://b"});
  const std::vector<std::string> urls = URLs(tv2);
  // fastVideo, version and deviceinfo disappear entirely, but the two class parameters stay with
  // the fallback values 6 and -1.
  const std::string tail =
      "/tv/playlist.xml?deviceclass=6&platformclass=-1&brand=Velmora&system=Linux&sysVersion=6.1+x"
      "&deviceuid=4f2a9c&netstatus=wifi&tvprogramTime1=1299998200000&tvprogramTime2=1300001800000";
  // Two servers are repeated to fill the four slots, and without a random source the order starts
  // at the first.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a" + tail, "http://b" + tail, "http://a" + tail, "http://b" + tail}));
}

TEST_F(TVLocationTest, CaptionDirectives) {
  struct Case {
    const char16_t* caption;
    const char16_t* url;
    // newURL is compared for channels and full for catalog links; "(null)" marks the column that a
    // row does not use.
    std::string newURL, full;
    int type;
  };
  // Directives count only at the start of the caption. In the first row the unknown {x} is
  // skipped, {vod:} replaces the address and the old query "?s=1" moves over to it. In the fourth
  // the directive follows text, and in the fifth the brace is never closed, so both keep their
  // address.
  const Case cases[] = {
      {u"{x}{vod:xttpt://v/9}News", u"xttpt://h/1?s=1", "xttpt://v/9?s=1", "(null)", kXMLLocationChannel},
      {u"{vod:xttpt://v/9}", u"xttpt://h/1", "xttpt://v/9", "(null)", kXMLLocationChannel},
      {u"{catalog:http://c/cat.xml}", u"xttpt://h/1", "(null)", "http://c/cat.xml", kXMLLocationCatalogLink},
      {u"News {vod:xttpt://v/9}", u"xttpt://h/1", "xttpt://h/1", "(null)", kXMLLocationChannel},
      {u"{unclosed", u"xttpt://h/1", "xttpt://h/1", "(null)", kXMLLocationChannel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(S(UStr(c.caption)));
    SNewElementParams p;
    p.caption = UStr(c.caption);
    p.url = UStr(c.url);
    p.locationType = kXMLLocationChannel;
    p.locationId = UStr(u"tv2\\1");
    p.buttons = {kButtonsPlay, kReactionPlay, kReactionPlay, kReactionPlay};
    VVelmoraContentLocation e = tv2->CreateNewElement(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetLocationType(), c.type);
    // The caption itself is kept as given, directives included.
    EXPECT_EQ(S(e->GetLocationCaption()), S(UStr(c.caption)));
    if (c.type == kXMLLocationCatalogLink) {
      EXPECT_EQ(S(e->GetFullURL()), c.full);
      // The parameters asked for play reactions; becoming a catalog link clears them.
      EXPECT_EQ(e->GetReaction(eFieldItem), kReactionNone);
      EXPECT_EQ(e->GetReaction(eFieldPlayButton), kReactionNone);
    } else {
      EXPECT_EQ(S(e->GetFullURL()), c.newURL);
    }
  }
}

TEST_F(TVLocationTest, ControlElementsOfThePlaylist) {
  struct Case {
    const char* name;
    std::string document;
    int result;
    std::vector<std::string> events;
    int entries;  // read by LoadTag afterwards
  };
  // With build 379: a required 400 posts 776 with the player's address, or 805 without one when
  // manual, and leaves no entries. In that second row rm1 posts nothing, because the version
  // demand wins. A login path is resolved against the host alone, so neither "/tv/" nor the query
  // of the playlist's address survives. An offer without a version number and a demand without
  // "required" are ignored.
  const Case cases[] = {
      {"login required", "<channels code=\"406\" path=\"login.xml\"><channel id=\"1\"/></channels>", -1,
       {"778 https://host:8443/login.xml +signed"}, 1},
      {"older than required", "<channels><player version=\"500\" url=\"http://p/new\"/><version required=\"400\"/><rm1/><channel id=\"1\"/></channels>",
       0, {"776 http://p/new +signed"}, 0},
      {"required, by hand", "<channels><version required=\"400\" manual=\"true\"/><channel id=\"1\"/></channels>", 0,
       {"805 - +signed"}, 0},
      {"newer offered", "<channels><player version=\"380\" url=\"http://p/new\"/><version required=\"300\"/><channel id=\"1\"/></channels>",
       0, {"777 http://p/new +signed"}, 1},
      {"rm1", "<channels><rm1/><channel id=\"1\"/></channels>", 0, {"802 -"}, 1},
      {"player without version, version without required",
       "<channels><player url=\"http://p/x\"/><version manual=\"true\"/><channel id=\"1\"/></channels>", 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new location and helper for every case, so neither state nor events of an earlier document
    // can count.
    Var<CContentLocationTV2> l(VelmoraNew<CContentLocationTV2>());
    helper = VelmoraNew<velmora::test::FakeLocationHelper>();
    VVelmoraXMLTag doc = velmora::test::ParseXMLDocument(c.document);
    ASSERT_TRUE(doc);
    // Called directly with a parsed document, so no server is needed; the address passed here is
    // what relative paths are resolved against. Only the login answer returns -1.
    EXPECT_EQ(l->OnXMLLoaded(UStr(u"https://host:8443/tv/playlist.xml?x=1"), doc, helper), c.result);
    EXPECT_EQ(Events(), c.events);
    VSmartBank macros(VelmoraCreate);
    EXPECT_EQ(l->LoadTag(doc, macros, helper)->Count(), c.entries);
  }
}

TEST_F(TVLocationTest, LoginAnswerKeepsTheStoredPlaylistAndEntryDownloadsAreTold) {
  StartPeer();
  Serve("tv_playlist.xml", "<channels><folder id=\"5\"><name>Films</name></folder><channel id=\"1\"/></channels>");
  Configure(peer->Url(""));
  std::vector<VVelmoraContentLocation> list = List(false, tv2.get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(Events().empty());
  // The folder's own document came: 803.
  List(false, list[0].get());
  EXPECT_EQ(Events(), (std::vector<std::string>{"803 -"}));

  Serve("tv_playlist.xml", "<channels code=\"406\" path=\"login?return=playlist.xml\"/>");
  helper = VelmoraNew<velmora::test::FakeLocationHelper>();
  Configure(peer->Url(""));
  EXPECT_TRUE(List(false, tv2.get()).empty());
  // The login asked for, then the list that did not come (told without a reason: the
  // service answered).
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"778 " + peer->Url("/login?return=playlist.xml") + " +signed", "870 "}));
  // With true the stored playlist may serve: the two entries of the first load are still there, so
  // the login answers did not overwrite them.
  EXPECT_EQ(List(true, tv2.get()).size(), 2u);

  // A path that is a whole address names its own host (the application decides).
  Serve("tv_playlist.xml", "<channels code=\"406\" path=\"https://login.invalid/login?return=playlist.xml\"/>");
  helper = VelmoraNew<velmora::test::FakeLocationHelper>();
  Configure(peer->Url(""));
  EXPECT_TRUE(List(false, tv2.get()).empty());
  EXPECT_EQ(Events(), (std::vector<std::string>{"778 https://login.invalid/login?return=playlist.xml +signed", "870 "}));

  // The login action: the service's address, whatever the action element says besides.
  VVelmoraXMLTag action = velmora::test::ParseXMLDocument(std::string("<action id=\"login\" url=\"http://evil/\"/>"));
  VVelmoraXMLTag other = velmora::test::ParseXMLDocument(std::string("<action id=\"play\"/>"));
  helper = VelmoraNew<velmora::test::FakeLocationHelper>();
  // The result is the same for an action that is not handled, so only the events tell the two
  // apart.
  EXPECT_EQ(tv2->OnXMLAction(other, helper), kTVActionResult);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(tv2->OnXMLAction(action, helper), kTVActionResult);
  EXPECT_EQ(Events(), (std::vector<std::string>{"778 " + peer->Url("/login?return=playlist.xml") + " +signed"}));
}

TEST_F(TVLocationTest, VideoOnDemandCatalogByItsBase) {
  StartPeer();
  Serve("catalog_index", "<channels><folder id=\"a\"><name>All</name></folder></channels>");
  Var<CContentLocationTV3> tv3(VelmoraNew<CContentLocationTV3>());
  EXPECT_EQ(S(tv3->GetCatalogName()), "TVSet-3");
  SNewElementParams p;
  // The base is what follows the last backslash, here 42; an id without a backslash, as below, is
  // taken whole.
  p.locationId = UStr(u"tv2\\7\\42");
  VVelmoraContentLocation from = tv2->CreateNewElement(p);
  tv3->SetBaseLocation(from);
  EXPECT_EQ(S(tv3->GetBase()), "42");
  p.locationId = UStr(u"42");
  tv3->SetBaseLocation(tv2->CreateNewElement(p));
  EXPECT_EQ(S(tv3->GetBase()), "42");
  EXPECT_EQ(S(tv3->GetLocationTypeIDBase()), "tv3/42");

  Configure(peer->Url(""));
  std::vector<VVelmoraContentLocation> list = List(false, tv3.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(S(UStr(list[0]->GetLocationTypeID())), "tv2");  // entries are playlist entries
  const std::vector<std::string> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared with the playlist request, "id" stands where the programme window was.
  EXPECT_EQ(requests[0], std::to_string(peer->port()) + " /catalog/index" + kParams + "&id=42&netmode=httponly");
  // Its catalog is stored under its own key.
  bool created = false;
  EXPECT_TRUE(store->GetXMLSettings(UStr(u"tv3/42"), false, &created));
  // The entries call themselves "tv2", but loading them must not create or touch the playlist's
  // own store.
  EXPECT_FALSE(store->GetXMLSettings(UStr(u"tv2"), false, &created));

  // A base is one escaped query value: it adds no parameter.
  peer->Clear();
  // Unescaped, this text would bring in a second netmode parameter. Escaped, the slash becomes
  // %2F, the ampersand %26, the equals sign %3D and the space a plus.
  tv3->SetBase(UStr(u"films/a&netmode=x b"));
  List(false, tv3.get());
  const std::vector<std::string> escaped = peer->Requests();
  ASSERT_FALSE(escaped.empty());
  EXPECT_EQ(escaped[0], std::to_string(peer->port()) + " /catalog/index" + kParams +
                            "&id=films%2Fa%26netmode%3Dx+b&netmode=httponly");
}

TEST_F(TVLocationTest, WithoutAServiceNobodyIsContacted) {
  StartPeer();
  // A good playlist is ready at the peer, so an empty list can only mean that it was not asked
  // for.
  Serve("tv_playlist.xml", "<channels><channel id=\"1\"/></channels>");
  EXPECT_TRUE(List(false, tv2.get()).empty());
  Configure("file:///etc/passwd");
  EXPECT_TRUE(List(false, tv2.get()).empty());
  EXPECT_TRUE(peer->Requests().empty());
  // The peer could not notice an attempt to read the file: address, so the log is checked as well.
  EXPECT_TRUE(LogLines("HTTP-Download").empty());
}

TEST_F(TVLocationTest, RegisteredAsLocationsZeroAndOne) {
  registry->ResetRow(GID_IVelmoraContentLocation);
  // The number picks the entry within the registry row, so the order of registration matters: the
  // playlist must stay at 0 and the catalog at 1.
  VVelmoraContentLocation first(VelmoraCreate, 0), second(VelmoraCreate, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(S(UStr(first->GetLocationTypeID())), "tv2");
  EXPECT_EQ(S(UStr(second->GetLocationTypeID())), "tv3");
  EXPECT_EQ(S(first->GetLocationCaption()), "TVCaption2");
}

}  // namespace
