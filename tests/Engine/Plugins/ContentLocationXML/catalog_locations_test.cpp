// The fixed-address catalog locations: identities and capabilities, the partner's URL
// signing (configured credentials on https only, never in a log line, a caption or any
// other text shown of an entry), and an unconfigured catalog that is not valid and
// contacts nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Sources/SimpleStreamingManager.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationCatalogs.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"

namespace {

using velmora::test::S;
using velmora::test::U;
using velmora::test::XMLCatalogTest;

typedef XMLCatalogTest CatalogLocationsTest;

TEST_F(CatalogLocationsTest, RootsAnswerTheirIdentity) {
  Var<CContentLocationTV> tv(VelmoraNew<CContentLocationTV>());
  Var<CContentLocationCatalog> catalog(VelmoraNew<CContentLocationCatalog>());
  Var<CContentLocationTavoTV> tavo(VelmoraNew<CContentLocationTavoTV>());
  Var<CContentLocationTVQel> qel(VelmoraNew<CContentLocationTVQel>());
  struct Case {
    IVelmoraContentLocation* l;
    const char* id;
    const char* name;
  };
  const Case cases[] = {{tv.get(), "tv", "TVSet"},
                        {catalog.get(), "catalog", "catalog_name"},
                        {tavo.get(), "tavotv", "Tavo TV"},
                        {qel.get(), "tv_qel", "TV"}};
  for (const Case& c : cases) {
    EXPECT_EQ(S(c.l->GetLocationID()), c.id);
    EXPECT_EQ(S(c.l->GetLocationName()), c.name) << c.id;
    EXPECT_NE(c.l->IsValid(), 0) << c.id;  // nothing configured
  }
  // An entry of the online catalog with an id and an information action.
  SNewElementParams p;
  p.locationId = UStr(u"catalog\\1");
  p.buttons = {kButtonsInfo, 0, 0, 0};
  VVelmoraContentLocation entry = catalog->CreateNewElement(p);
  EXPECT_EQ(entry->GetCAPS(), 0x14A);
}

TEST_F(CatalogLocationsTest, PartnerSigningAndConfiguredCatalogs) {
  StartPeer();
  Serve("partner.xml",
        "<channels><name>Partner</name><channel id=\"1\"><url>xttpt://127.0.0.1/1</url></channel></channels>");
  Var<CContentLocationTavoTV> tavo(VelmoraNew<CContentLocationTavoTV>());
  // Nothing configured: the URL as written, nobody contacted.
  EXPECT_EQ(S(tavo->SignURL(UStr(u"https://partner.test/a?x=1"))), "https://partner.test/a?x=1");
  EXPECT_TRUE(List(false, tavo.get()).empty());
  EXPECT_TRUE(peer->Requests().empty());

  helper->PutDataSetting("service.catalog3", UStrFromUtf8(peer->Url("/f/partner.xml").c_str()).Object());
  helper->PutDataSetting("service.partner.user", UStr(u"viewer").Object());
  helper->PutDataSetting("service.partner.password", UStr(u"s3cret-pw").Object());
  std::vector<VVelmoraContentLocation> list = List(false, tavo.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(S(tavo->GetLocationName()), "Partner");
  // The listing was made with the helper's settings; signing asks them again now.
  struct Sign {
    const char16_t* url;
    const char* expected;
  };
  const Sign signs[] = {
      {u"https://partner.test/a", "https://viewer:s3cret-pw@partner.test/a"},
      {u"https://other@partner.test/a", "https://other@partner.test/a"},
      {u"http://partner.test/a", "http://partner.test/a"},  // never over plain http
      {u"not a url", "(null)"},
  };
  for (const Sign& s : signs) {
    Var<CContentLocationTavoTV> probe(VelmoraNew<CContentLocationTavoTV>());
    velmora::tv::SServiceSettings settings;
    settings.partnerUser = u"viewer";
    settings.partnerPassword = u"s3cret-pw";
    velmora::tv::SetServiceSettings(settings);
    EXPECT_EQ(S(probe->SignURL(UStr(s.url))), s.expected) << S(UStr(s.url));
    velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
  }
  for (const std::string& line : logger->Lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// With credentials configured, the partner's entries carry them in their stream URL
// only: no text of the root or its entries, and no line of the log of listing, preparing
// and opening them, names user information.
TEST_F(CatalogLocationsTest, CredentialsStayOutOfTextsAndLog) {
  StartPeer();
  Serve("partner.xml",
        "<channels><name>Partner</name>"
        "<channel id=\"1\"><name>One</name><url>xttpt://127.0.0.1:1/live/1</url><cast>Sport</cast>"
        "<logo>http://127.0.0.1:1/l1.png</logo></channel>"
        "<channel id=\"2\"><name>https://127.0.0.1:1/named</name><url>xttpo://127.0.0.1:1/live/2</url>"
        "<url comment=\"preview\">https://127.0.0.1:1/p2.png</url></channel></channels>");
  Var<CContentLocationTavoTV> tavo(VelmoraNew<CContentLocationTavoTV>());
  helper->PutDataSetting("service.catalog3", UStrFromUtf8(peer->Url("/f/partner.xml").c_str()).Object());
  helper->PutDataSetting("service.partner.user", UStr(u"viewer").Object());
  helper->PutDataSetting("service.partner.password", UStr(u"s3cret-pw").Object());
  velmora::tv::SServiceSettings settings;
  settings.partnerUser = u"viewer";
  settings.partnerPassword = u"s3cret-pw";
  velmora::tv::SetServiceSettings(settings);

  std::vector<VVelmoraContentLocation> list = List(false, tavo.get());
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::pair<std::string, std::string>> texts;  // (what, text)
  auto add = [&](const std::string& what, const VUString& text) { texts.emplace_back(what, S(text)); };
  std::vector<VVelmoraContentLocation> all = list;
  all.insert(all.begin(), VVelmoraContentLocation(tavo.get()));
  for (const VVelmoraContentLocation& l : all) {
    const std::string at = S(l->GetLocationID());
    add(at + " name", l->GetLocationName());
    add(at + " caption", l->GetLocationCaption());
    add(at + " format", l->GetLocationFormat());
    add(at + " text", l->GetText());
    add(at + " id", l->GetLocationID());
    add(at + " preview", l->GetPreviewURL(false));
    add(at + " preview hq", l->GetPreviewURL(true));
    for (int g = 0; g < 3; ++g) add(at + " group", l->GetLocationGroupName(ELocationGroupName(g)));
    for (int step = 0; step < 4; ++step) l->Preload(step, nullptr, helper.get());
  }
  // Entries stream only over the engine's own schemes, which are never signed; the
  // https texts of the catalog stay as they are.
  for (const VVelmoraContentLocation& l : list) add("url", l->GetFullURL());
  for (const VVelmoraContentLocation& l : list) {
    // Nothing answers on port 1: the connection is given up once it has been logged.
    Var<CSimpleStreamingManager> streaming(VelmoraNew<CSimpleStreamingManager>());
    std::thread cancel([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      streaming->CancelAction();
    });
    streaming->Open(l->GetFullURL().get());
    cancel.join();
  }
  velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
  for (const auto& [what, text] : texts) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("viewer"), std::string::npos) << what << ": " << text;
  }
  bool opened = false;
  for (const std::string& line : logger->Lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("viewer@"), std::string::npos) << line;
    opened = opened || line.find("127.0.0.1:1/live/1") != std::string::npos;
  }
  EXPECT_TRUE(opened);  // the stream URL reached the log
}

}  // namespace
