// The XML content location reading catalog documents: the vocabulary's examples as one
// table, every element of both passes on one rich document, the entry's answers, the URL
// preference rules, bounded macro expansion (bombs included), hostile documents, the
// combined logo's geometry and a thumbnail stored as JPEG through the file settings
// manager (read back by djpeg).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/FileSettings/FileSettingsManager.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestXMLCatalog.h"

namespace {

using velmora::test::FakeLocationHelper;
using velmora::test::Fixed;

std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;


// The catalog signs the URLs it hands out ("signed:" in front).
typedef velmora::test::TestXMLCatalogOf<true> TestCatalog;
using velmora::test::ParseXMLDocument;

TestCatalog* AsCatalog(IVelmoraContentLocation* l) { return static_cast<TestCatalog*>(l); }

class XMLLocationTest : public velmora::test::RegistryTest {
 public:
  void SetUp() override {
    RegistryTest::SetUp();
    root = VelmoraNew<TestCatalog>();
    helper = VelmoraNew<FakeLocationHelper>();
  }
  void ReleaseAll() override {
    entries.Release();
    macros.Release();
    root.Release();
    helper.Release();
  }
  // Reads the document (inside a <catalog> root unless it has one) and returns the count.
  int Load(const std::string& body) {
    const std::string xml = body.rfind("<?xml", 0) == 0 || body.rfind("<catalog", 0) == 0 ? body
                                                                                           : "<catalog>" + body + "</catalog>";
    VVelmoraXMLTag doc = ParseXMLDocument(xml);
    if (!doc) return -1;
    macros = VSmartBank(VelmoraCreate);
    entries = root->LoadTag(doc, macros, helper);
    return entries ? entries->Count() : -1;
  }
  TestCatalog* Entry(int i) {
    VVelmoraObject o = entries->GetIndexed(i);
    IVelmoraObject* l = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
    return l ? AsCatalog(VelmoraFromObject<IVelmoraContentLocation>(l)) : nullptr;
  }
  std::string Expand(const std::u16string& text, bool dollar = false) {
    return S(root->GetString(UFromView(text), dollar));
  }

  Var<TestCatalog> root;
  Var<FakeLocationHelper> helper;
  VSmartArray entries{nullptr};
  VSmartBank macros{nullptr};
};

TEST_F(XMLLocationTest, VocabularyExamples) {
  struct Case {
    const char* name;
    std::string document;
    std::function<void(XMLLocationTest&)> check;
  };
  const Case cases[] = {
      {"channel under a tv2 root", "<channel id=\"7\"><name>One</name></channel>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         TestCatalog* e = t.Entry(0);
         EXPECT_EQ(S(e->GetLocationID()), "tv2\\7");
         EXPECT_EQ(S(e->GetLocationName()), "One");
         EXPECT_EQ(e->GetLocationType(), kXMLLocationChannel);
         EXPECT_FALSE(e->GetLogoURL());  // $all_logos_60$ undefined
         EXPECT_EQ(e->GetReaction(eFieldPlayButton), kReactionPlay);
         EXPECT_EQ(e->GetReaction(eFieldInfoButton), kReactionPlay);
         EXPECT_EQ(e->GetReaction(eFieldItem), kReactionPlay);
       }},
      {"logo from the all_logos macro",
       "<all_logos width=\"60\">http://127.0.0.1/l/$id$.png</all_logos><channel id=\"7\"><name>One</name></channel>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         EXPECT_EQ(S(t.Entry(0)->GetLogoURL()), "http://127.0.0.1/l/7.png");
       }},
      {"no name: the id", "<channel id=\"7\"/>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         EXPECT_EQ(S(t.Entry(0)->GetLocationName()), "7");
       }},
      {"no id: the name", "<folder><name>Films</name></folder>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         EXPECT_EQ(S(t.Entry(0)->GetLocationID()), "tv2\\Films");
       }},
      {"neither name nor id: skipped", "<folder><cast>x</cast></folder><podcast id=\"\"/><channel id=\"1\"/>",
       [](XMLLocationTest& t) { EXPECT_EQ(t.entries->Count(), 1); }},
      {"a folder keeps no guide, a channel does",
       "<folder id=\"f\"><guide>http://127.0.0.1/g</guide></folder><channel id=\"c\"><guide>http://127.0.0.1/g</guide></channel>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 2);
         EXPECT_FALSE(t.Entry(0)->GetGuideURL());
         EXPECT_EQ(S(t.Entry(1)->GetGuideURL()), "http://127.0.0.1/g");
       }},
      {"xttpo preferred after xttpt", "<channel id=\"1\"><url>xttpt://a</url><url>xttpo://b</url></channel>",
       [](XMLLocationTest& t) { EXPECT_EQ(S(t.Entry(0)->GetFullURL()), "signed:xttpo://b"); }},
      {"xttpo kept before xttpt", "<channel id=\"1\"><url>xttpo://b</url><url>xttpt://a</url></channel>",
       [](XMLLocationTest& t) { EXPECT_EQ(S(t.Entry(0)->GetFullURL()), "signed:xttpo://b"); }},
      {"preview rewritten to the plain transport",
       "<channel id=\"1\"><url comment=\"preview\">xttpo://p</url></channel>",
       [](XMLLocationTest& t) {
         EXPECT_EQ(S(t.Entry(0)->GetPreviewURL(false)), "xttpt://p");
         EXPECT_EQ(S(t.Entry(0)->GetPreviewURL(true)), "xttpt://p");
       }},
      {"a named-closed buttons element changes nothing",
       "<channel id=\"1\"><descriptor><buttons name=\"closed\" cPlay=\"enter\" hide=\"true\"/></descriptor></channel>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         EXPECT_EQ(t.Entry(0)->GetReaction(eFieldPlayButton), kReactionPlay);
         EXPECT_EQ(t.Entry(0)->GetButtons().flags, kButtonsPlay);
       }},
      {"virtual node", "<channel id=\"1\"/><descriptor virtualNode=\"true\"/>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 2);
         EXPECT_EQ(t.Entry(1)->GetLocationType(), kXMLLocationPodcast);
       }},
      {"virtual node hidden", "<channel id=\"1\"/><descriptor virtualNode=\"true\"><buttons hide=\"true\"/></descriptor>",
       [](XMLLocationTest& t) { EXPECT_EQ(t.entries->Count(), 1); }},
      {"skipped entry", "<channel id=\"1\"><action skip=\"true\"/></channel><channel id=\"2\"/>",
       [](XMLLocationTest& t) {
         ASSERT_EQ(t.entries->Count(), 1);
         EXPECT_EQ(S(t.Entry(0)->GetLocationID()), "tv2\\2");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(Load(c.document), 0);
    c.check(*this);
  }
}

TEST_F(XMLLocationTest, MacroExpansion) {
  ASSERT_EQ(Load("<define name=\"a\" value=\"%b%\"/><define name=\"b\" value=\"x\"/>"
                 "<define name=\"self\" value=\"[%self%]\"/><define name=\"ping\" value=\"%pong%\"/>"
                 "<define name=\"pong\" value=\"%ping%\"/><define name=\"d\" value=\"$b$\"/>"),
            0);
  struct Row {
    std::u16string text;
    bool dollar;
    const char* expected;
  } rows[] = {
      {u"%a%", false, "x"},
      {u"<%a%|%b%>", false, "<x|x>"},
      {u"%zz%", false, "(null)"},
      {u"ok %zz%", false, "(null)"},
      {u"50%", false, "50%"},
      {u"$b$", false, "$b$"},        // `$` delimits only with the flag
      {u"$b$", true, "x"},
      {u"$b%", true, "x"},           // opened with one, closed with the other
      {u"%d%", false, "x"},          // a value is expanded with `$` active
      {u"%b% $b$", false, "x x"},    // after a substitution `$` is active for the rest
      {u"%self%", false, "(null)"},  // a self-reference is cut like an undefined name
      {u"%ping%", false, "(null)"},
      {u"plain", false, "plain"},
  };
  for (const Row& r : rows) EXPECT_EQ(Expand(r.text, r.dollar), r.expected) << velmora::U16ToUtf8ForPrint(r.text);
}

TEST_F(XMLLocationTest, MacroBombsEndQuicklyAndLeaveTheEntryListed) {
  // 30 macros each doubling the previous, and a chain of 20 references.
  std::string doc = "<define name=\"m0\" value=\"xx\"/>";
  for (int i = 1; i < 30; ++i)
    doc += "<define name=\"m" + std::to_string(i) + "\" value=\"%m" + std::to_string(i - 1) + "%%m" +
           std::to_string(i - 1) + "%\"/>";
  for (int i = 1; i < 20; ++i)
    doc += "<define name=\"c" + std::to_string(i) + "\" value=\"%c" + std::to_string(i - 1) + "%\"/>";
  doc += "<define name=\"c0\" value=\"end\"/>";
  doc += "<define name=\"self\" value=\"%self%\"/>";
  doc += "<channel id=\"1\"><name>Bomb</name><logo>%m29%</logo><url>xttpt://%self%</url></channel>";
  ASSERT_EQ(Load(doc), 1);
  // Unbounded, the first would build 2^30 units and the second never end.
  EXPECT_EQ(Expand(u"%m29%"), "(null)");
  EXPECT_EQ(Expand(u"%self%"), "(null)");
  EXPECT_EQ(Expand(u"%c19%"), "(null)");  // 20 substitutions along one chain
  EXPECT_EQ(Expand(u"%c15%"), "end");  // 16 is still allowed
  // Below the bounds a doubling chain expands in full (each macro once).
  EXPECT_EQ(Expand(u"%m15%").size(), size_t(65536));
  EXPECT_EQ(Expand(u"%m16%"), "(null)");  // 131,072 units: beyond the output bound
  TestCatalog* e = Entry(0);
  EXPECT_EQ(S(e->GetLocationName()), "Bomb");
  EXPECT_FALSE(e->GetLogoURL());
  EXPECT_FALSE(e->GetPreviewURL(false));
  EXPECT_FALSE(e->GetFullURL());
}

TEST_F(XMLLocationTest, StreamURLPreference) {
  struct Row {
    std::vector<const char*> urls;
    const char* expected;
  } rows[] = {
      {{"xttpt://a", "xttpo://b"}, "xttpo://b"},
      {{"xttpo://b", "xttpt://a"}, "xttpo://b"},
      {{"iphone://a", "iphonevod://b"}, "iphonevod://b"},
      {{"iphonevod://b", "iphone://a"}, "iphone://a"},
      {{"xttpo://b", "iphone://a"}, "iphone://a"},
      {{"iphone://a", "xttpo://b"}, "iphone://a"},
      {{"xttpt://a", "xttpt://c"}, "xttpt://a"},
      {{"http://a", "file:///etc/passwd", "/dev/zero"}, "(null)"},  // other schemes are never taken
      {{"http://a", "xttpt://a"}, "xttpt://a"},
      {{"XTTPO://a"}, "(null)"},  // compared case-sensitively
  };
  for (const Row& r : rows) {
    std::string doc = "<channel id=\"1\">";
    for (const char* u : r.urls) doc += std::string("<url>") + u + "</url>";
    doc += "</channel>";
    ASSERT_EQ(Load(doc), 1);
    VUString url = Entry(0)->GetFullURL();
    EXPECT_EQ(url ? S(url).substr(7) : std::string("(null)"), r.expected) << doc;
  }
  // Preview and high-quality preview.
  ASSERT_EQ(Load("<channel id=\"1\"><url comment=\"hq-preview\">xttpo://hq</url>"
                 "<url comment=\"preview\">xttpo://p</url></channel>"),
            1);
  EXPECT_EQ(S(Entry(0)->GetPreviewURL(false)), "xttpt://p");
  EXPECT_EQ(S(Entry(0)->GetPreviewURL(true)), "xttpt://hq");
  // Folders and podcasts keep no previews.
  ASSERT_EQ(Load("<podcast id=\"1\"><url comment=\"preview\">xttpo://p</url><url>xttpt://s</url></podcast>"), 1);
  EXPECT_FALSE(Entry(0)->GetPreviewURL(false));
  EXPECT_EQ(S(Entry(0)->GetFullURL()), "signed:xttpt://s");
}

// One document with every element of both passes.
const char kRichCatalog[] = R"(<catalog id="root7">
  <name>Service</name>
  <cast>Everything</cast>
  <preview>http://127.0.0.1/first.png</preview>
  <preview>http://127.0.0.1/second.png</preview>
  <location info="L1"><info message="plain"><message langid="xx" message="other"/><message langid="LangID" message="local"/></info></location>
  <user region="eu"><info message="hello"><message langid="LangID" message="local hello"/></info></user>
  <task id="t1"/>
  <location info="L2"><info message="ignored"/><info message="second"><message langid="xx" message="other"/><message langid="LangID"/><message langid="LangID" message="later"/></info></location>
  <task id="t2"/>
  <define name="host" value="127.0.0.1"/>
  <about url="http://$host$/about"/>
  <url>xttpt://$host$/root/%id%</url>
  <url comment="preview">xttpo://$host$/rootpreview</url>
  <all_logos width="60">http://%host%/logos/%id%.png</all_logos>
  <all_previews width="160">http://%host%/previews/%id%.jpg</all_previews>
  <all_shedules>http://%host%/guide/%id%.xml</all_shedules>
  <balancer port="8080"/>
  <descriptor minWidth="120" alignGroup="false" alignSeparator="true" virtualNode="true">
    <buttons play="true" info="true" lock="false" cPlay="play" cInfo="action" cItem="enter"/>
    <skin name="header"><h/></skin>
    <skin name="item"><i/></skin>
    <skin name="separator"><s/></skin>
    <skin name="view"><v/></skin>
    <skin name="unknown"/>
  </descriptor>
  <define name="late" value="defined after the views"/>
  <channel id="c1">
    <name>Channel One</name>
    <link tid="t" aid="a" type="ty" attr="at" order="4"/>
    <url>xttpo://%host%/c1</url>
    <guide>http://$host$/guide/%id%</guide>
    <cast>News</cast>
    <tvprogram start="1000" finish="2000" title="Early"/>
    <tvprogram start="0" finish="0" title="Zero"/>
    <tvprogram start="3000" title="No end"/>
    <preview live="false" auto="true">http://%host%/a.jpg</preview>
    <preview high="true" decorator="true">http://%host%/b.jpg</preview>
    <preview>http://%host%/c.jpg</preview>
    <descriptor minWidth="64"><buttons info="true" cInfo="action" cItem="play"/><skin name="view"><cv/></skin></descriptor>
  </channel>
  <folder id="f1"><name>Films</name><logo>http://%host%/f.png</logo></folder>
  <podcast id="p1"><name>Pod</name></podcast>
  <unknown id="u"/>
</catalog>)";

TEST_F(XMLLocationTest, BothPassesReadTheirElements) {
  {
    // The fixture is well-formed XML by an independent reader.
    const std::string file = "/tmp/velmora-rich-catalog-" + std::to_string(getpid()) + ".xml";
    std::ofstream(file) << kRichCatalog;
    EXPECT_EQ(velmora::test::RunCommand("xmllint --noout '" + file + "' 2>&1 && echo valid"), "valid\n");
    std::remove(file.c_str());
  }
  helper->PutDataSetting("TestCatalog.port", UStr(u"80").Object());
  ASSERT_EQ(Load(kRichCatalog), 4);  // three entries and the virtual node

  // Pass 1: settings for the application, kept as data.
  std::string v;
  EXPECT_TRUE(helper->TextSetting("location-info", &v));
  EXPECT_EQ(v, "L2");
  EXPECT_TRUE(helper->TextSetting("location-textinfo", &v));
  EXPECT_EQ(v, "second");  // the last info; its first message in the language has no text
  EXPECT_TRUE(helper->TextSetting("user-region", &v));
  EXPECT_EQ(v, "eu");
  EXPECT_TRUE(helper->TextSetting("user-textinfo", &v));
  EXPECT_EQ(v, "local hello");  // the message in the current language
  VSmartArray tasks = VSmartArray::Query(helper->DataSetting("user-task").get());
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->Count(), 2);
  // Each task carries the last user and location met before it.
  for (int i = 0; i < 2; ++i) {
    VVelmoraXMLTag task = VVelmoraXMLTag::Query(tasks->GetIndexed(i).get());
    std::string children;
    VVelmoraTypedEnumerator<VVelmoraXMLTag> e = task->TEnumerateTags();
    while (e->Next()) children += S(e->GetCurrent()->GetName()) + "=" + S(e->GetCurrent()->GetParameter(u"info")) + ";";
    EXPECT_EQ(children, i == 0 ? "user=(null);location=L1;" : "user=(null);location=L2;");
  }
  EXPECT_EQ(S(root->GetLocationName()), "Service");

  // Pass 2.
  EXPECT_EQ(S(root->GetAboutURL()), "http://$host$/about");  // kept as written
  SLocationLayout layout;
  root->GetLayout(&layout);
  EXPECT_EQ(layout.minWidth, 120);
  EXPECT_EQ(layout.flags, kLocationAlignArrange | kLocationAlignSeparator);
  VSmartBank viewData(nullptr), strings(nullptr);
  VVelmoraXMLTag header = root->GetXMLView(eXMLViewOwn, &viewData, &strings);
  ASSERT_TRUE(header);
  EXPECT_EQ(S(header->GetParameter(u"name")), "header");
  EXPECT_EQ(S(root->GetXMLView(eXMLViewItem, nullptr, nullptr)->GetParameter(u"name")), "item");
  EXPECT_EQ(S(root->GetXMLView(eXMLViewSeparator, nullptr, nullptr)->GetParameter(u"name")), "separator");
  EXPECT_FALSE(root->GetXMLView(EXMLView(4), nullptr, nullptr));
  // The strings are the macros as they stood at the first view.
  ASSERT_TRUE(strings);
  EXPECT_TRUE(strings->FindBody(UStr(u"host").Object()));
  EXPECT_FALSE(strings->FindBody(UStr(u"late").Object()));
  EXPECT_TRUE(macros->FindBody(UStr(u"all_logos_60").Object()));
  EXPECT_TRUE(macros->FindBody(UStr(u"all_previews_160").Object()));
  EXPECT_TRUE(macros->FindBody(UStr(u"all_shedules").Object()));
  // The balancer port differed (80): stored as text.
  EXPECT_EQ(FakeLocationHelper::Text(VUString::Query(helper->DataSetting("TestCatalog.port").get())), "8080");

  // The channel.
  TestCatalog* c = Entry(0);
  EXPECT_EQ(S(c->GetLocationID()), "tv2\\c1");
  EXPECT_EQ(S(c->GetFullURL()), "signed:xttpo://127.0.0.1/c1");
  EXPECT_EQ(S(c->GetGuideURL()), "http://127.0.0.1/guide/c1");
  EXPECT_EQ(S(c->GetLocationCaption()), "News");
  EXPECT_EQ(S(c->GetLogoURL()), "http://127.0.0.1/logos/c1.png");
  // high="true" dropped the first preview; the second was taken with its flags.
  EXPECT_EQ(S(c->GetThumbnailURL()), "http://127.0.0.1/b.jpg");
  // live was cleared by the first preview and kept; auto comes from the one taken.
  EXPECT_EQ(c->GetThumbnailFlags(), 4);
  SLocationLink link;
  c->GetLink(&link);
  EXPECT_EQ(S(link.targetId) + S(link.albumId) + S(link.type) + S(link.attribute), "tatyat");
  EXPECT_EQ(link.order, 4);
  c->GetLayout(&layout);
  EXPECT_EQ(layout.minWidth, 64);
  EXPECT_EQ(layout.flags, kLocationAlignGroup | kLocationAlignArrange);
  EXPECT_EQ(S(c->GetXMLView(eXMLViewOwnAlt, nullptr, nullptr)->GetParameter(u"name")), "view");
  // Current programme: the items with all three attributes, unchecked otherwise.
  VVelmoraMobileTVProgramDay day = c->GetCurrentProgram();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->GetNumItems(), 2);
  int64_t start = -1;
  VUString title;
  day->GetItem(1, &start, nullptr, &title);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(S(title), "Zero");
  // Buttons: info 0x40 without play, lock by default.
  EXPECT_EQ(c->GetButtons().flags, kButtonsLock | kButtonsInfo);
  EXPECT_EQ(c->GetCAPS(), kLocationCapsService | kLocationCapsPreload | kLocationCapsInfo);
  EXPECT_EQ(c->GetReaction(eFieldPlayButton), kReactionNone);
  EXPECT_EQ(c->GetReaction(eFieldInfoButton), kReactionAction);
  EXPECT_EQ(c->GetReaction(EContentLocationField(7)), kReactionPlay);

  // The folder: its own logo text; a default thumbnail from all_previews_160.
  TestCatalog* f = Entry(1);
  EXPECT_EQ(S(f->GetLogoURL()), "http://127.0.0.1/f.png");
  EXPECT_EQ(S(f->GetThumbnailURL()), "http://127.0.0.1/previews/f1.jpg");
  EXPECT_EQ(f->GetLocationType(), kXMLLocationFolder);
  EXPECT_EQ(Entry(2)->GetLocationType(), kXMLLocationPodcast);

  // The virtual node: the root's URLs, views, layout and buttons.
  TestCatalog* node = Entry(3);
  EXPECT_EQ(S(node->GetLocationID()), "tv2\\root7");
  EXPECT_EQ(S(node->GetLocationName()), "Service");
  EXPECT_EQ(S(node->GetLocationCaption()), "Everything");
  EXPECT_EQ(S(node->GetThumbnailURL()), "http://127.0.0.1/first.png");
  EXPECT_EQ(S(node->GetFullURL()), "signed:xttpt://127.0.0.1/root/root7");
  EXPECT_EQ(S(node->GetPreviewURL(true)), "xttpt://127.0.0.1/rootpreview");
  node->GetLink(&link);
  EXPECT_EQ(link.order, -1);
  EXPECT_EQ(node->GetButtons().flags, kButtonsPlay | kButtonsInfo);
  EXPECT_EQ(node->GetReaction(eFieldItem), kReactionEnter);
  EXPECT_EQ(node->GetLocationType(), kXMLLocationPodcast);

  // The balancer's port, once stored, is not written again.
  helper->ClearCalls();
  ASSERT_EQ(Load(kRichCatalog), 4);
  for (const std::string& call : helper->Calls()) EXPECT_NE(call, "SetDataSetting TestCatalog.port");
}

TEST_F(XMLLocationTest, EntryAnswers) {
  ASSERT_EQ(Load("<channel id=\"1\"/><folder id=\"2\"><descriptor><buttons play=\"true\" lock=\"false\"/></descriptor></folder>"), 2);
  TestCatalog* c = Entry(0);
  EXPECT_EQ(c->GetCAPS(), kLocationCapsService | kLocationCapsPreload | kLocationCapsPlayAction);
  EXPECT_EQ(c->GetLocationDuration(), -1);
  EXPECT_EQ(c->GetLocationSize(), -1);
  EXPECT_EQ(c->GetLock(), -1);
  EXPECT_FALSE(c->GetLocationFormat());
  EXPECT_FALSE(c->GetXMLAction());
  EXPECT_EQ(c->OnXMLAction(nullptr, helper), 0);
  EXPECT_EQ(c->IsValid(), 0);
  EXPECT_FALSE(c->GetProgram());
  EXPECT_FALSE(c->GetCurrentProgram());  // no tvprogram children
  const int generations[][2] = {{0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {-1, 8}, {kGenerationDone, 8}};
  for (const auto& g : generations) EXPECT_EQ(c->TranslateGeneration(g[0]), g[1]) << g[0];
  // Reactions default to none once a buttons element is given.
  EXPECT_EQ(Entry(1)->GetReaction(eFieldItem), kReactionNone);
  EXPECT_EQ(Entry(1)->GetCAPS(), kLocationCapsService | kLocationCapsPreload | kLocationCapsPlayAction);

  // A root: its type id as id, the catalog name as name, preload only with view data.
  EXPECT_EQ(S(root->GetLocationID()), "tv2");
  EXPECT_EQ(root->GetCAPS() & kLocationCapsPreload, 0);
  VSmartBank viewData(VelmoraCreate);
  root->SetXMLViewData(viewData);
  EXPECT_NE(root->GetCAPS() & kLocationCapsPreload, 0);
  Var<TestCatalog> fresh(VelmoraNew<TestCatalog>());
  EXPECT_EQ(S(fresh->GetLocationName()), "TestCatalog");

  // UpdateURLs copies from another location.
  ASSERT_EQ(Load("<channel id=\"1\"><url>xttpt://one</url></channel><channel id=\"2\"><url>xttpt://two</url>"
                 "<url comment=\"preview\">xttpt://p2</url></channel>"),
            2);
  Entry(0)->UpdateURLs(Entry(1));
  EXPECT_EQ(S(Entry(0)->GetFullURL()), "signed:signed:xttpt://two");
  EXPECT_EQ(S(Entry(0)->GetPreviewURL(false)), "xttpt://p2");

  // The stop flag: nothing more is read.
  root->SetStopFlag();
  EXPECT_EQ(Load("<channel id=\"1\"/>"), 0);
}

TEST_F(XMLLocationTest, HostileDocumentsGiveErrorsOrSkippedEntries) {
  // Broken documents do not parse: the reader never sees them.
  EXPECT_EQ(Load("<catalog><channel id=\"1\"><name>cut"), -1);
  EXPECT_EQ(Load("<catalog><channel id=\"1\"></folder></catalog>"), -1);
  // A document of another kind lists nothing.
  EXPECT_EQ(Load("<html><body><p>not a catalog</p></body></html>"), 0);
  // A 100,000-unit name is listed whole.
  const std::string longName(100000, 'n');
  ASSERT_EQ(Load("<channel id=\"1\"><name>" + longName + "</name></channel><channel id=\"2\"/>"), 2);
  EXPECT_EQ(Entry(0)->GetLocationName().Length(), 100000);
  // 1,000 nested folders: the reader takes root children only (or the parser refuses the
  // depth); either way no crash, and a sibling after them is still read.
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<folder id=\"" + std::to_string(i) + "\">";
  for (int i = 0; i < 1000; ++i) nested += "</folder>";
  const int n = Load(nested + "<channel id=\"after\"/>");
  EXPECT_TRUE(n == -1 || n == 2) << n;
  // A url of an unknown scheme is not the entry's URL; the entry is listed.
  ASSERT_EQ(Load("<channel id=\"1\"><url>javascript:alert(1)</url><url>../../etc/passwd</url></channel>"), 1);
  EXPECT_FALSE(Entry(0)->GetFullURL());
  // Ids with path characters only make text ids.
  ASSERT_EQ(Load("<channel id=\"../x\\y\"/>"), 1);
  EXPECT_EQ(S(Entry(0)->GetLocationID()), "tv2\\../x\\y");
}

VVelmoraDIB Solid(int w, int h, SRGBColor c) {
  VVelmoraDIB d(VelmoraCreate);
  if (!d || d->Init(w, h, 1, nullptr, 0) != 0) return VVelmoraDIB();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->ScanLine(y)[x] = c;
  return d;
}

SRGBColor Pixel(IVelmoraImage* image, int x, int y) {
  VVelmoraDIB d = VVelmoraDIB::Query(image ? VelmoraToObject(image) : nullptr);
  SRGBColor* row = d ? d->ScanLine(y) : nullptr;
  return row ? row[x] : SRGBColor{1, 2, 3, 4};
}

constexpr SRGBColor kRed{0, 0, 255, 255};
constexpr SRGBColor kGreen{0, 255, 0, 255};
constexpr SRGBColor kClear{0, 0, 0, 0};

// Smooth scaling may round a channel by one.
bool NearGreen(SRGBColor c) { return c.r < 3 && c.b < 3 && c.g > 251 && c.a > 251; }

TEST_F(XMLLocationTest, CombinedLogoGeometry) {
  ASSERT_EQ(Load("<channel id=\"1\"/><channel id=\"2\"/><channel id=\"3\"/><channel id=\"4\"/>"), 4);
  // The helper frames a picture as itself, so the framed thumbnail is 64 x 48.
  VVelmoraDIB thumbnail = Solid(64, 48, kRed);
  VVelmoraDIB logo = Solid(40, 30, kGreen);
  TestCatalog* both = Entry(0);
  both->SetLogoImage(logo);
  both->SetThumbnail(thumbnail, false);
  VVelmoraImage combi = both->GetCombiLogo(helper);
  ASSERT_TRUE(combi);
  // W = 64 + 48/8 = 70, H = 48 + 6 = 54; the logo fills (70 - 33*40/30, 54 - 33) .. (70, 54).
  EXPECT_EQ(combi->GetWidth(), 70);
  EXPECT_EQ(combi->GetHeight(), 54);
  EXPECT_EQ(Pixel(combi, 0, 0), kRed);
  EXPECT_EQ(Pixel(combi, 25, 30), kRed);     // framed thumbnail, left of the logo
  EXPECT_TRUE(NearGreen(Pixel(combi, 27, 22)));  // the logo's top-left corner (26, 21)
  EXPECT_TRUE(NearGreen(Pixel(combi, 68, 52)));
  EXPECT_EQ(Pixel(combi, 66, 10), kClear);   // right of the thumbnail, above the logo
  EXPECT_EQ(Pixel(combi, 10, 52), kClear);   // below the thumbnail, left of the logo
  EXPECT_EQ(Pixel(combi, 25, 50), kClear);

  // A logo alone is centred on a 4:3 field.
  TestCatalog* logoOnly = Entry(1);
  logoOnly->SetLogoImage(Solid(30, 30, kGreen));
  combi = logoOnly->GetCombiLogo(helper);
  ASSERT_TRUE(combi);
  EXPECT_EQ(combi->GetWidth(), 40);
  EXPECT_EQ(combi->GetHeight(), 30);
  EXPECT_EQ(Pixel(combi, 4, 0), kClear);
  EXPECT_EQ(Pixel(combi, 5, 0), kGreen);
  EXPECT_EQ(Pixel(combi, 34, 29), kGreen);
  EXPECT_EQ(Pixel(combi, 35, 29), kClear);

  // A thumbnail alone: as an icon of the bitmap, or framed with the decorator flag.
  TestCatalog* thumbOnly = Entry(2);
  thumbOnly->SetThumbnail(thumbnail, false);
  helper->ClearCalls();
  EXPECT_EQ(VelmoraToObject(thumbOnly->GetCombiLogo(helper).get()), VelmoraToObject(thumbnail.get()));
  EXPECT_EQ(helper->Calls(), std::vector<std::string>{"GetIconByDIB"});

  // Nothing at all: the entry's logo, the helper's default.
  helper->defaultLogo = Solid(2, 2, kGreen);
  EXPECT_EQ(VelmoraToObject(Entry(3)->GetCombiLogo(helper).get()), VelmoraToObject(helper->defaultLogo.get()));
  EXPECT_FALSE(Entry(3)->GetCombiLogo(nullptr));
  EXPECT_FALSE(Entry(3)->GetThumbnail(helper));
  EXPECT_EQ(VelmoraToObject(thumbOnly->GetThumbnail(helper).get()), VelmoraToObject(thumbnail.get()));
  // A root's logo is the catalog's (none here), never the helper's default.
  EXPECT_FALSE(root->GetLogo(helper));
}

TEST_F(XMLLocationTest, StoredThumbnailIsAJPEGInTheFileInformation) {
  char tmpl[] = "/tmp/velmora-xmlloc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  Var<CFileSettingsManager> manager(VelmoraNew<CFileSettingsManager>(
      UStrFromUtf8((dir + "/info").c_str()).get(), UStrFromUtf8((dir + "/settings").c_str()).get(),
      velmora::filesettings::SBankServices::Default()));
  registry->SetRow(GID_IVelmoraFileSettingsManager, {Fixed(manager->QueryInterfaceID(GID_IVelmoraFileSettingsManager))});

  ASSERT_EQ(Load("<channel id=\"7\"/>"), 1);
  TestCatalog* e = Entry(0);
  VVelmoraDIB picture = Solid(32, 24, kRed);
  e->SetThumbnail(picture, true);
  e->SetThumbnail(nullptr, true);  // ignored
  EXPECT_EQ(e->GetThumbnailBitmap().get(), picture.get());

  VVelmoraFileThumbInfo info = manager->GetFileInfo(manager->CreateFileID(UStr(u"tv2\\7")));
  ASSERT_TRUE(info);
  VVelmoraPicture thumb = info->GetThumb();
  ASSERT_TRUE(thumb);
  VVelmoraPictureBuffer bytes = thumb->GetBuffer();
  ASSERT_TRUE(bytes);
  const std::string file = dir + "/thumb.jpg";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(bytes->GetPointer()), bytes->GetSize());
  }
  // djpeg reads it: a 32 x 24 picture, red.
  const std::string ppm = velmora::test::RunCommand("djpeg -pnm '" + file + "' 2>/dev/null");
  ASSERT_EQ(ppm.rfind("P6\n32 24\n255\n", 0), 0u) << ppm.substr(0, 20);
  const size_t body = std::string("P6\n32 24\n255\n").size();
  ASSERT_EQ(ppm.size(), body + 32 * 24 * 3);
  const unsigned char r = ppm[body + 3 * (12 * 32 + 16)], g = ppm[body + 3 * (12 * 32 + 16) + 1];
  EXPECT_GT(r, 240);
  EXPECT_LT(g, 16);
  registry->SetRow(GID_IVelmoraFileSettingsManager, {});
  info.Release();
  thumb.Release();
  bytes.Release();
  manager.Release();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
