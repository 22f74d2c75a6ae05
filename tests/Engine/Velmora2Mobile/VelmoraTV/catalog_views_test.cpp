// The catalog model's rows in video-on-demand mode and the catalog's own skin views: the
// grouping by link order number (separators, the header row, the prototypes' styles),
// the picture records the views' styles use and the rows rebuilt when a picture arrives.
// Views load through the real skin loader with a picture bank of their own; the browser
// records what the model asks of it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/CatalogViewsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> Lines;

VVelmoraXMLTag View(const std::string& text) {
  VVelmoraXMLTag root(VelmoraCreate);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  buffer->InitFromBuffer(text.data(), int(text.size()));
  IVelmoraSourceStream* source =
      VelmoraFromObject<IVelmoraSourceStream>(buffer.get()->QueryInterfaceID(GID_IVelmoraSourceStream));
  return root->Load(source, nullptr) == 0 ? root : VVelmoraXMLTag();
}

// A view whose root style uses the pictures named.
VVelmoraXMLTag PictureView(std::initializer_list<const char*> pictures) {
  std::string text = "<skin><translator name='main' store='true' prefSize='0,40'>";
  for (const char* p : pictures) text += std::string("<bitmap image='") + p + "' position='parent'/>";
  return View(text + "</translator></skin>");
}

// The catalog root: its views, the view data the model hands it, and picture addresses
// made from the names.
class CatalogRoot : public FakeChannelLocation {
 public:
  void SetXMLViewData(ISmartBank* data) override { viewData = data; }
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank* data, VSmartBank* strings) override {
    if (data) *data = viewData;
    if (strings) *strings = variables;
    return views[view == eXMLViewOwnAlt ? eXMLViewOwn : view];
  }
  VUString GetString(IUString* text, bool) override {
    auto it = addresses.find(Str(text));
    return Text(it != addresses.end() ? it->second : "http://127.0.0.1:8/pictures/" + Str(text) + ".png");
  }
  void SetGeneration(int g) override {
    generations.push_back(g);
    FakeChannelLocation::SetGeneration(g);
  }

  std::map<int, VVelmoraXMLTag> views;
  VSmartBank viewData{nullptr};
  VSmartBank variables{nullptr};
  std::map<std::string, std::string> addresses;
  std::vector<int> generations;
};

// An entry with its link and, when skinned, a view of its own.
class CatalogEntry : public FakeChannelLocation {
 public:
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank*, VSmartBank*) override {
    return view == eXMLViewOwn ? own : VVelmoraXMLTag();
  }
  void GetLink(SLocationLink* l) override {
    if (l) *l = link;
  }
  VVelmoraXMLTag own;
  SLocationLink link;
};

Var<CatalogEntry> NewEntry(const std::string& id, int order, const char* type, VVelmoraXMLTag own = nullptr) {
  Var<CatalogEntry> e(VelmoraNew<CatalogEntry>());
  e->Set({.id = id, .name = id, .type = 2, .url = "http://127.0.0.1:8/" + id});
  e->link.order = order;
  if (type) e->link.type = Text(type);
  e->own = own;
  return e;
}

class RecordingBrowser
    : public CImplements2<IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>,
                          IVelmoraMobileGlyphServicesCallback, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>,
                          CVelmoraObject> {
 public:
  bool IsDynamic() override { return false; }
  int SilentUpdateContent(int, int, int, int) override { return 0; }
  int UpdateItem(int index, bool recycle) override {
    calls.push_back("UpdateItem " + std::to_string(index) + (recycle ? " 1" : " 0"));
    return 0;
  }
  int GetCurrentPosition() override { return 0; }
  VSmartTArray<VVelmoraMobileBrowserItem> GetState() override { return state; }
  int SetState(ISmartArray* items) override {
    state = VSmartTArray<VVelmoraMobileBrowserItem>(items);
    return 0;
  }
  int SetBrowserCallback(IVelmoraMobileBrowserCallback*) override { return 0; }
  int UpdateContent(int) override { return 0; }
  int SetCopy(IVelmoraMobileBrowser*) override { return 0; }
  int StopScrollingAnimation() override { return 0; }
  int SetStyle(int kind, IVelmoraMobileStyle* style) override {
    calls.push_back("SetStyle " + std::to_string(kind) + (style ? " style" : " null"));
    styles[kind] = style;
    return 0;
  }
  void OnService(EVelmoraMobileGlyphService id) override { calls.push_back("OnService " + std::to_string(id)); }

  Lines calls;
  std::map<int, VVelmoraMobileStyle> styles;
  VSmartTArray<VVelmoraMobileBrowserItem> state{nullptr};
};

class CatalogViewsTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    catalog = VelmoraNew<CatalogRoot>();
    catalog->Set({.id = "vod", .name = "Video library", .type = 0});
    tv = VelmoraNew<ViewsTV>();
    browser = VelmoraNew<RecordingBrowser>();
    vod = NewModel(CVelmoraTV_Channels::kModeVOD);
    vod->SetVODMode(true);
    vod->SetCommon(tv);
    vod->SetLocation(catalog);
    vod->SetBrowser(browser);
  }
  void ReleaseAll() override {
    if (vod) vod->SetCommon(nullptr);
    vod.Release();
    catalog.Release();
    entries.clear();
    browser.Release();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    ChannelsTest::ReleaseAll();
  }
  // Delivers the list to the catalog model: its answer.
  int Arrives(const std::vector<Var<CatalogEntry>>& list) {
    std::vector<IVelmoraContentLocation*> locations;
    for (const auto& e : list) {
      locations.push_back(e.get());
      entries.push_back(e);
    }
    vod->AsyncUpdateList(false);
    loader->PostList(Entries(locations));
    int answer = -100;
    while (VVelmoraEvent e = queue->Take()) answer = vod->SendEvent(e);
    return answer;
  }
  std::string Rows() { return CatalogRows(vod->GetChannels(false)); }
  // The view data records: "name url owners" with the owners as row ids ("H" header).
  Lines Records() {
    Lines out;
    if (!catalog->viewData) return out;
    VVelmoraEnumerator e = catalog->viewData->EnumerateBodies(false);
    while (e->Next()) {
      auto* r = dynamic_cast<CContentLocationXMLData*>(e->GetCurrent());
      out.push_back(r ? Str(r->name) + " " + Str(r->pictureURL) : "?");
    }
    return out;
  }
  // A picture arriving for the record as the catalog location delivers it.
  void Arrive(const char* name, IVelmoraDIB* dib) {
    auto* r = dynamic_cast<CContentLocationXMLData*>(catalog->viewData->FindBody(Text(name).Object()).get());
    ASSERT_NE(r, nullptr) << name;
    CAutoLock lock(r->Lock());
    r->image = VVelmoraImage(dib);
    r->state = CContentLocationXMLData::eStateLoaded;
  }
  // The root reports itself loaded: the refresh.
  Lines Refresh() {
    browser->calls.clear();
    loader->PostLoaded(catalog, false, vod->GetSign(CVelmoraTV_Channels::kSignLocation));
    while (VVelmoraEvent e = queue->Take()) vod->SendEvent(e);
    return browser->calls;
  }
  bool Logged(const std::string& line) {
    for (const std::string& l : logger->Lines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  Var<CatalogRoot> catalog;
  Var<ViewsTV> tv;
  Var<RecordingBrowser> browser;
  Var<CVelmoraTV_Channels> vod;
  std::vector<Var<CatalogEntry>> entries;
};

TEST_F(CatalogViewsTest, EntriesAreGroupedByLinkOrderUnderTheirTitles) {
  // Orders 5, 1, 5, 3: groups 1, 3, 5; group 5 holds the first and third entry under the
  // title of the first; group 3 has no title and so no separator.
  EXPECT_EQ(Arrives({NewEntry("films", 5, "Films"), NewEntry("series", 1, "Series"), NewEntry("docs", 5, "Docs"),
                     NewEntry("kids", 3, "")}),
            0);
  EXPECT_EQ(Rows(), "-Series series kids -Films films docs");
  EXPECT_EQ(browser->calls, (Lines{"SetStyle 0 null", "SetStyle 1 null"})) << "no views: the skin's own templates";
  EXPECT_TRUE(catalog->generations.empty()) << "no header";
  // Separators have no location: only the four entries are playable rows.
  EXPECT_EQ(vod->GetChannels(true)->Count(), 4);
  EXPECT_TRUE(Logged("Location: local (films) this: "));

  // The same list again rebuilds nothing.
  VVelmoraMobileBrowserItem first = vod->GetChannels(false)->TGetIndexed(1);
  browser->calls.clear();
  EXPECT_EQ(Arrives({entries[0], entries[1], entries[2], entries[3]}), 1);
  EXPECT_EQ(vod->GetChannels(false)->TGetIndexed(1).get(), first.get());
  EXPECT_TRUE(browser->calls.empty());

  // A changed list regroups; an empty one leaves no rows and forgets the view data.
  EXPECT_EQ(Arrives({NewEntry("a", 2, nullptr), NewEntry("b", 2, "Ignored")}), 0);
  EXPECT_EQ(Rows(), "a b");
  catalog->viewData = VSmartBank(VelmoraCreate);
  EXPECT_EQ(Arrives({}), 0);
  EXPECT_EQ(Rows(), "");
  EXPECT_FALSE(catalog->viewData);
}

TEST_F(CatalogViewsTest, OneSkinnedEntryAddsTheHeaderRow) {
  EXPECT_EQ(Arrives({NewEntry("plain", 1, "New"), NewEntry("own", 1, "New", PictureView({"poster"}))}), 0);
  EXPECT_EQ(Rows(), "H -New plain own*") << "the header has no view, so no style of its own";
  EXPECT_EQ(vod->GetChannels(false)->TGetIndexed(0)->GetLocation().get(), static_cast<IVelmoraContentLocation*>(catalog.get()));
  EXPECT_EQ(catalog->generations, std::vector<int>{0});
  EXPECT_EQ(Records(), Lines{"poster http://127.0.0.1:8/pictures/poster.png"});
  EXPECT_TRUE(Logged("Location: local view (own) this: "));
  EXPECT_TRUE(Logged("Location: Skinable"));
  EXPECT_EQ(vod->GetChannels(true)->Count(), 2) << "the header's catalog is no playable row";
}

TEST_F(CatalogViewsTest, CatalogViewsStyleTheHeaderSeparatorsAndEntries) {
  catalog->views[eXMLViewOwn] = PictureView({"header_image"});
  catalog->views[eXMLViewSeparator] = PictureView({"separator_image"});
  catalog->views[eXMLViewItem] = PictureView({"item_image"});
  EXPECT_EQ(Arrives({NewEntry("a", 1, "One"), NewEntry("b", 2, "Two")}), 0);
  EXPECT_EQ(Rows(), "H* -One a -Two b");
  EXPECT_EQ(browser->calls, (Lines{"SetStyle 0 style", "SetStyle 1 style"}));
  EXPECT_EQ(vod->GetChannels(false)->TGetIndexed(0)->GetCAPS() & 2u, 2u);
  EXPECT_EQ(Records(), (Lines{"header_image http://127.0.0.1:8/pictures/header_image.png",
                              "item_image http://127.0.0.1:8/pictures/item_image.png",
                              "separator_image http://127.0.0.1:8/pictures/separator_image.png"}));

  // Nothing arrived: a refresh rebuilds nothing.
  EXPECT_TRUE(Refresh().empty());
  // The separators' picture: every separator row, no entry.
  Arrive("separator_image", SolidBitmap(4, 4, 0xFF102030));
  EXPECT_EQ(Refresh(), (Lines{"SetStyle 0 style", "UpdateItem 1 1", "UpdateItem 3 1"}));
  // The header's: row 0 only.
  Arrive("header_image", SolidBitmap(4, 4, 0xFF405060));
  EXPECT_EQ(Refresh(), (Lines{"UpdateItem 0 1"}));
  // The entries': their template again, then every entry row without its own view.
  Arrive("item_image", SolidBitmap(4, 4, 0xFF708090));
  EXPECT_EQ(Refresh(), (Lines{"SetStyle 1 style", "OnService 4", "UpdateItem 2 0", "UpdateItem 4 0"}));
  // The same bitmaps again: nothing.
  EXPECT_TRUE(Refresh().empty());
}

TEST_F(CatalogViewsTest, EntriesSharingAPictureShareOneRecord) {
  EXPECT_EQ(Arrives({NewEntry("a", 1, "", PictureView({"poster", "badge"})), NewEntry("b", 1, "", nullptr),
                     NewEntry("c", 1, "", PictureView({"poster"}))}),
            0);
  EXPECT_EQ(Rows(), "H a* b c*");
  EXPECT_EQ(Records(), (Lines{"badge http://127.0.0.1:8/pictures/badge.png",
                              "poster http://127.0.0.1:8/pictures/poster.png"}));
  const int loads = tv->loads;
  Arrive("poster", SolidBitmap(2, 2, 0xFFFFFFFF));
  EXPECT_EQ(Refresh(), (Lines{"UpdateItem 1 1", "UpdateItem 3 1"})) << "each once";
  EXPECT_EQ(tv->loads, loads + 2);
  // A new bitmap object of the same picture rebuilds; the same object does not.
  VVelmoraDIB same = SolidBitmap(2, 2, 0xFFFFFFFF);
  Arrive("poster", same);
  Arrive("badge", same);
  EXPECT_EQ(Refresh(), (Lines{"UpdateItem 1 1", "UpdateItem 3 1"})) << "entry a once, though both its pictures changed";
  EXPECT_TRUE(Refresh().empty());
}

TEST_F(CatalogViewsTest, ViewsReachNoFileAndNoOtherAddress) {
  // A picture named like a path, an address of the file scheme and an archive member:
  // the loader takes pictures only from the view's own bank, so nothing is read; the
  // records carry the catalog's expansion, which the catalog location fetches only over
  // http and https.
  catalog->addresses = {{"../../etc/passwd", "../../etc/passwd"},
                        {"local", "file:///etc/passwd"},
                        {"member", "http://127.0.0.1:8/skin.zip::skin.xml"},
                        {"good", "https://127.0.0.1:8/pictures/good.png"}};
  catalog->views[eXMLViewOwn] = PictureView({"../../etc/passwd", "local", "member", "good"});
  EXPECT_EQ(Arrives({NewEntry("a", 1, "")}), 0);
  EXPECT_EQ(Rows(), "H* a");
  std::map<std::string, bool> fetched;
  VVelmoraEnumerator e = catalog->viewData->EnumerateBodies(false);
  while (e->Next()) {
    auto* r = dynamic_cast<CContentLocationXMLData*>(e->GetCurrent());
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->image) << Str(r->name) << ": nothing was read for it";
    fetched[Str(r->name)] = velmora::locations::IsFetchableDocumentURL(UView(r->pictureURL), false);
  }
  EXPECT_EQ(fetched, (std::map<std::string, bool>{{"../../etc/passwd", false}, {"good", true}, {"local", false},
                                                  {"member", false}}));
}

// A PNG whose header declares side x side pixels (the data is a few bytes).
std::string DeclaredPNG(uint32_t side) {
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be(uint32_t(data.size())) + type + data + be(crc(type + data));
  };
  const std::string ihdr = be(side) + be(side) + std::string("\x08\x06\x00\x00\x00", 5);
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

TEST_F(CatalogViewsTest, HostileViewsAreRefusedOrComeToNothing) {
  // A define chain 100,000 deep in the view's variables: the loader's bounded expansion
  // refuses it with its message.
  catalog->variables = VSmartBank(VelmoraCreate);
  {
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> byText(VelmoraCreate);
    catalog->variables->SetKeyComparator(byText);
  }
  catalog->variables->AddRecord(UStr(u"d0").Object(), UStr(u"40").Object());
  for (int i = 1; i <= 100000; ++i)
    catalog->variables->AddRecord(Text("d" + std::to_string(i)).Object(), Text("%d" + std::to_string(i - 1) + "%").Object());
  catalog->views[eXMLViewOwn] = PictureView({"%d100000%"});
  ASSERT_EQ(Arrives({NewEntry("a", 1, "")}), 0);
  ASSERT_EQ(tv->errors.size(), 1u);
  EXPECT_NE(tv->errors[0].find("Define expansion limit reached"), std::string::npos) << tv->errors[0];
  EXPECT_EQ(Records().size(), 1u) << "one picture name, never expanded past the bound";

  // A picture that declares 16384 x 16384 pixels (1 GB): no bitmap, nothing rebuilt.
  catalog->variables = VSmartBank(nullptr);
  catalog->views[eXMLViewOwn] = PictureView({"huge"});
  ASSERT_EQ(Arrives({NewEntry("b", 1, "")}), 0);
  const std::string png = DeclaredPNG(16384);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> data(VelmoraCreate);
  data->InitFromBuffer(png.data(), int(png.size()));
  VVelmoraPictureDecoderManager decoders(VelmoraCreate);
  ASSERT_TRUE(decoders);
  VVelmoraImage picture = decoders->LoadVelmoraImage(
      VelmoraFromObject<IVelmoraSourceStream>(data.get()->QueryInterfaceID(GID_IVelmoraSourceStream)));
  EXPECT_FALSE(picture && decoders->Decode(picture)) << "no bitmap of 1 GB";
  {
    auto* r = dynamic_cast<CContentLocationXMLData*>(catalog->viewData->FindBody(UStr(u"huge").Object()).get());
    ASSERT_NE(r, nullptr);
    CAutoLock lock(r->Lock());
    r->image = picture;
  }
  EXPECT_TRUE(Refresh().empty());
}

// A view's web button reaches the shell only through the application's opener, which
// refuses anything but http and https: a recording "xdg-open" on PATH never runs.
TEST_F(CatalogViewsTest, AViewsWebButtonToALocalFileSpawnsNothing) {
  XdgOpenStub xdgOpen;
  ASSERT_TRUE(xdgOpen.Ready());

  catalog->views[eXMLViewOwn] = View("<skin><translator name='main' store='true' prefSize='0,40'>"
                                     "<button property='goweb:file:///etc/passwd' position='parent'/>"
                                     "</translator></skin>");
  ASSERT_EQ(Arrives({NewEntry("a", 1, "")}), 0);
  ASSERT_EQ(Rows(), "H* a");
  // What the button's click sets.
  tv->SetProperty(nullptr, UStr(u"goweb:file:///etc/passwd.click"), IntValue(1));
  tv->SetProperty(nullptr, UStr(u"goweb:https://127.0.0.1:8/ok.click"), IntValue(1));
  EXPECT_EQ(xdgOpen.Calls(), "https://127.0.0.1:8/ok\n") << "only the web address";
}

}  // namespace
}  // namespace velmora::test
