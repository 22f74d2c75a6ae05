// The content browser: the template of each row kind (own styles, local templates and
// the deny-local-view rule), the properties a row glyph gets (group edges, colours,
// progress), row heights of wrapping texts, the callback's actions, the context-menu hit
// code, a skin without its item template, and a long list scrolled with pooled rows.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

// Turns each call into one string in the order received: index, " null" when no item came, then
// the action number. A single vector comparison can then check order, arguments and a missing item
// together.
class RecordingBrowserCallback : public CImplements1<IVelmoraMobileBrowserCallback,
                                                     CVIDTemplate<GID_IVelmoraMobileBrowserCallback>, CSimpleVelmoraObject> {
 public:
  int MobileBrowserItemSelected(IVelmoraMobileBrowser*, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action) override {
    calls.push_back(std::to_string(index) + (item ? "" : " null") + " " + std::to_string(action));
    return 0;
  }
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override {
    calls.push_back("back");
    return 0;
  }
  std::vector<std::string> calls;
};

// Widens each char to one UTF-16 unit without decoding, so it suits plain ASCII literals.
VUString Text(const char* s) { return UFromView(std::u16string(s, s + strlen(s))); }

// The defaults give an ungrouped row (group -1) with caps 0x02. The main text is left unset, not
// set to empty, when no text is passed.
VVelmoraMobileBrowserItem NewItem(int type, int group = -1, const char* text = nullptr, uint32_t caps = 0x02) {
  VVelmoraMobileBrowserItem item(VelmoraCreate);
  item->SetType(type);
  item->SetGroup(group);
  item->SetCAPS(caps);
  if (text) item->SetMainText(Text(text));
  return item;
}

// Every body template has a different height, because Template() identifies a template by that
// height alone. A new template needs a height of its own.
const char* kBrowserSkin =
    "<font name='f' font='Sans' fontHeight='14'/>"
    "<body name='row' store='true' prefSize='0,30'/>"
    "<body name='sep' store='true' prefSize='0,8'/>"
    "<body name='hdr' store='true' prefSize='0,24'/>"
    "<body name='mine' store='true' prefSize='0,50'/>"
    "<text name='wrap' store='true' font='f' color='#FFFFFFFF' property='template' prefSize='0,16'/>";

class BrowserControl : public SliderTest {
 protected:
  // The callback is detached while the browser still exists, and the browser is dropped before the
  // base class releases the rest of the kit.
  void ReleaseAll() override {
    if (browser) browser->SetCallback(nullptr);
    browser = nullptr;
    SliderTest::ReleaseAll();
  }
  // A test may call this several times. Each call loads the skin again and builds another browser,
  // so item arrays, local styles and user styles set after an earlier call have to be set again.
  void Make(const std::string& attributes, std::vector<VVelmoraMobileBrowserItem> items,
            const SRect& at = SRect{0, 0, 200, 100}) {
    if (browser) browser->SetCallback(nullptr);
    browser = nullptr;
    ASSERT_GE(skin.Load(std::string(kBrowserSkin) + "<browser name='b' store='true' item='row' " + attributes + "/>"), 0)
        << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"b");
    browser = live ? dynamic_cast<CControlBrowser*>(VelmoraToObject(live.get())) : nullptr;
    ASSERT_TRUE(browser);
    browser->SetServices(hub.get(), true);
    browser->SetCallback(top.get());
    VSmartTArray<VVelmoraMobileBrowserItem> array;
    for (auto& i : items) array->Add(i.Object());
    browser->SetState(array.get());
    browser->SetPosition(at, false);
    // The service call and the content update come last, once items and rectangle are both in
    // place, so that tests query a browser that has been laid out.
    hub->Call(kGlyphServiceAfterUpdate);
    browser->UpdateContent(0);
  }
  // A fresh leaf named r records what the browser sends for one row, as strings such as
  // "r:group.flags=i:29". Nothing from an earlier query can mix in.
  std::vector<std::string> Props(int index) {
    TCallLog log = std::make_shared<std::vector<std::string>>();
    Var<TestLeaf> leaf(VelmoraNew<TestLeaf>(u"r", log));
    browser->ListPrepareProperties(index, leaf.get(), true);
    return *log;
  }
  std::string Prop(int index, const std::string& name) {
    for (const std::string& p : Props(index))
      if (p.rfind("r:" + name + "=", 0) == 0) return p.substr(name.size() + 3);
    return "-";
  }
  IVelmoraMobileStyle* Style(const char16_t* name) { return skin.Style(name).get(); }
  // Templates told apart by their heights: row 30, sep 8, hdr 24, mine 50; none -1.
  int Template(int index) {
    VVelmoraMobileStyle s = browser->RowTemplate(index);
    return s ? s->GetPrefSize().height : -1;
  }
  Var<CControlBrowser> browser;
};

TEST_F(BrowserControl, PicksTheTemplateOfEachRowKind) {
  Make("separator='sep' groupHeader='hdr'",
       {NewItem(0), NewItem(1), NewItem(2), NewItem(3), NewItem(4), NewItem(5), NewItem(7), NewItem(9), NewItem(-1),
        NewItem(1)});
  VSmartTArray<VVelmoraMobileBrowserItem> items = browser->GetState();
  // Index and type agree only up to 5: types 7, 9 and -1 sit at indexes 6, 7 and 8, and index 9 is
  // a second row of type 1. Only rows 9 and 3 get a style of their own.
  items->TGetIndexed(9)->SetUserDefined(Style(u"mine"));
  items->TGetIndexed(3)->SetUserDefined(Style(u"mine"));
  const std::vector<int> want{30, 30, 8, 50, 24, 30, 30 /* bookmark defaults to item */, 30, 30, 50};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Template(i), want[size_t(i)]) << i;
  EXPECT_EQ(Template(10), -1) << "out of range";

  // Local templates replace the skin's item and separator templates.
  browser->SetStyle(kBrowserItemStyle, Style(u"hdr"));
  browser->SetStyle(kBrowserSeparatorStyle, Style(u"row"));
  EXPECT_EQ(Template(0), 24);
  EXPECT_EQ(Template(2), 30);
  // The row's own style wins over the local item template as well.
  EXPECT_EQ(Template(9), 50);

  // Denied: the skin's templates, and only a user-styled row takes its own style.
  Make("separator='sep' denyLocalView='true'", {NewItem(1), NewItem(2), NewItem(3), NewItem(2)});
  items = browser->GetState();
  // Rows 0 and 2 carry the same user style but differ in type. With local views denied, the type 1
  // row stays at 30 and only the type 3 row gets 50.
  items->TGetIndexed(0)->SetUserDefined(Style(u"mine"));
  items->TGetIndexed(2)->SetUserDefined(Style(u"mine"));
  browser->SetStyle(kBrowserItemStyle, Style(u"hdr"));
  EXPECT_EQ(Template(0), 30);
  EXPECT_EQ(Template(1), 8);
  EXPECT_EQ(Template(2), 50);

  // A separator without a template: no glyph, height 0, and its row ends.
  Make("", {NewItem(1), NewItem(2), NewItem(1)});
  bool endRow = true;
  EXPECT_EQ(browser->ListGetItemHeight(1, endRow), 0);
  EXPECT_TRUE(endRow);
  EXPECT_FALSE(browser->ListCreateItem(1));
  // 30 + 0 + 30: the separator adds nothing.
  EXPECT_EQ(browser->ListGetTotalHeight(), 60);
}

TEST_F(BrowserControl, RowPropertiesGroupEdgesColoursAndProgress) {
  // Neighbours with an equal group form one block. Inner rows have 0x1C, the first adds 0x01 and
  // the last adds 0x02, so the lone row of group 7 has both: 0x1F.
  Make("", {NewItem(1, 5), NewItem(1, 5), NewItem(1, 5), NewItem(1, 7), NewItem(1, -1)});
  EXPECT_EQ(Prop(0, "group.flags"), "i:29");  // 0x1D
  EXPECT_EQ(Prop(1, "group.flags"), "i:28");  // 0x1C
  EXPECT_EQ(Prop(2, "group.flags"), "i:30");  // 0x1E
  EXPECT_EQ(Prop(3, "group.flags"), "i:31");  // a lone grouped row: 0x1F
  EXPECT_EQ(Prop(4, "group.flags"), "i:0");
  // In this horizontal layout the edges move to other bits: the middle row has 0x13, the first
  // adds 0x04 and the last adds 0x08.
  Make("orientation='horizontal' multiRow='50'", {NewItem(1, 5), NewItem(1, 5), NewItem(1, 5)});
  EXPECT_EQ(Prop(0, "group.flags"), "i:23");  // 0x17
  EXPECT_EQ(Prop(1, "group.flags"), "i:19");  // 0x13
  EXPECT_EQ(Prop(2, "group.flags"), "i:27");  // 0x1B

  VVelmoraMobileBrowserItem a = NewItem(1, -1, "Main", 0x02 | 0x04 | 0x10), b = NewItem(1);
  // White is left out although its fourth byte is 0, so that byte does not count in the test for
  // it. The third colour shows the packing: 1, 2, 3, 4 becomes 0x04030201, first component lowest.
  a->SetColors(SRGBColor{255, 255, 255, 0}, SRGBColor{0, 0, 0, 0}, SRGBColor{1, 2, 3, 4});
  // Zero is still progress: the state is on, at position 0 of 65536. The negative value on the
  // other row switches it off and no position is sent.
  a->SetProgress(fixpoint<16>(0));
  b->SetProgress(fixpoint<16>(-65536));
  Make("", {a, b});
  const std::vector<std::string> pa = Props(0);
  EXPECT_EQ(Prop(0, "mainText.color"), "-") << "0xFFFFFF sends no colour";
  EXPECT_EQ(Prop(0, "text1.color"), "i:0") << "black is sent";
  EXPECT_EQ(Prop(0, "text2.color"), "i:" + std::to_string(0x04030201));
  EXPECT_EQ(Prop(0, "progress-epg.state"), "s:on");
  EXPECT_EQ(Prop(0, "progress.duration"), "i:65536");
  EXPECT_EQ(Prop(0, "progress.position"), "i:0");
  EXPECT_EQ(Prop(0, "mainText.text"), "s:Main");
  EXPECT_EQ(Prop(0, "highlighted.state"), "s:true");
  EXPECT_EQ(Prop(0, "listInfo.enabled"), "s:false");
  EXPECT_EQ(Prop(0, "listPlay.enabled"), "s:true");
  EXPECT_EQ(Prop(1, "progress-epg.state"), "s:off");
  EXPECT_EQ(Prop(1, "progress.position"), "-");
  EXPECT_TRUE(Props(7).empty()) << "no item, no properties";

  VVelmoraMobileBrowserItem blog = NewItem(6), text = NewItem(5);
  blog->SetText1(Text("head"));
  blog->SetText2(Text("body"));
  text->SetText1(Text("only"));
  Make("", {blog, text});
  // Whole lists are compared, so these two kinds must send nothing else, not even group.flags. The
  // first text is the header for type 6 but the data for type 5.
  EXPECT_EQ(Props(0), (std::vector<std::string>{"r:header.text=s:head", "r:data.text=s:body"}));
  EXPECT_EQ(Props(1), (std::vector<std::string>{"r:data.text=s:only"}));
}

TEST_F(BrowserControl, WrappedRowsAreMeasuredWordByWordOrThroughTheWrapper) {
  const char* longText = "one two three four five six seven eight nine ten eleven twelve";
  // Rows 1 and 3 share the long text and differ only in bit 0x08 of the caps, so that bit alone
  // decides whether the row wraps. wrapperMinus narrows the 200 pixel width to 190, and
  // wrapperPlus adds 4 to the height.
  Make("wrapper='wrap' wrapperPlus='4' wrapperMinus='10'",
       {NewItem(1, -1, "short", 0x0A), NewItem(1, -1, longText, 0x0A), NewItem(1, -1, "two\nlines", 0x0A),
        NewItem(1, -1, longText, 0x02)});
  VVelmoraDDBServer measurer(VelmoraCreate);
  browser->SetMeasurer(measurer.get());
  // The measurer arrives after Make has already updated the content, hence a second update before
  // any height is asked for.
  browser->UpdateContent(0);
  VVelmoraMobileSkinFont wrapFont = VVelmoraMobileSkinFont::Query(VelmoraToObject(Style(u"wrap")));
  ASSERT_TRUE(wrapFont);
  VVelmoraFont font = wrapFont->GetFont();
  const int h = font->GetHeight();
  const int available = 200 - 10;
  // The expected line count, fitted word by word with the same measurer.
  int lines = 1, line = 0;
  const int space = measurer->GetTextWidth(font.get(), u" ");
  std::string s(longText);
  for (size_t pos = 0; pos < s.size();) {
    size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    std::u16string word(s.begin() + long(pos), s.begin() + long(end));
    const int w = measurer->GetTextWidth(font.get(), word.c_str());
    // The space after a word counts towards the next word, not towards its own fit. The line > 0
    // test lets a word wider than the area stand alone; without it the loop would never end.
    if (line > 0 && line + w > available) {
      ++lines;
      line = 0;
      // pos has not moved, so the same word is placed again on the new line.
      continue;
    }
    line += w + space;
    pos = end + 1;
  }
  // Without a real wrap, the two height checks below would expect the same number.
  ASSERT_GT(lines, 1);
  bool endRow = true;
  EXPECT_EQ(browser->ListGetItemHeight(0, endRow), h + 4) << "one line";
  EXPECT_EQ(browser->ListGetItemHeight(1, endRow), h * lines + 4);
  const int viaWrapper = browser->ListGetItemHeight(2, endRow);
  EXPECT_EQ(viaWrapper, Style(u"wrap")->GetPrefSize().height + 4) << "a line feed: the wrapper template measures";
  EXPECT_EQ(browser->ListGetItemHeight(3, endRow), 30) << "no wrap flag: the template's height";
}

TEST_F(BrowserControl, CallbackActionsContextHitAndMissingTemplate) {
  Make("allowContext='true'", {NewItem(1), NewItem(1)});
  Var<RecordingBrowserCallback> cb(VelmoraNew<RecordingBrowserCallback>());
  // Must do nothing. The recorded list therefore starts with the next call.
  browser->ListSelectItem(0);  // no callback yet
  browser->SetBrowserCallback(cb.get());
  browser->ListSelectItem(0);
  browser->ListSelectItemInfo(1);
  browser->ListSelectItemPlay(0);
  browser->ListActivateItem(1);
  // An index past the two rows still reaches the callback, with a null item.
  browser->ListSelectItem(5);
  browser->ListBack();
  EXPECT_EQ(cb->calls, (std::vector<std::string>{"0 0", "1 1", "0 2", "1 3", "5 null 0", "back"}));
  // Two rows of 30 fill 60 of the 100 pixels, so y 20 hits the first row and y 90 hits none.
  EXPECT_EQ(browser->OnAction(SPoint{20, 20}, SInterAction(kGlyphActionHitProbe, 0)), CControlBrowser::kContextHit);
  EXPECT_NE(browser->OnAction(SPoint{20, 90}, SInterAction(kGlyphActionHitProbe, 0)), CControlBrowser::kContextHit)
      << "below the rows";
  EXPECT_FALSE(browser->ListGetItemEnabled(7));

  // Loaded directly, because Make puts item='row' into every browser element.
  EXPECT_LT(skin.Load(std::string(kBrowserSkin) + "<browser name='b' store='true'/>"), 0);
  EXPECT_NE(skin.Error().find("Undefined parameter: item"), std::string::npos) << skin.Error();
}

TEST_F(BrowserControl, ScrollsAThousandRowsWithPooledGlyphs) {
  std::vector<VVelmoraMobileBrowserItem> items;
  // Every 50th row is a header: 20 of 24 pixels and 980 of 30, or 29880 in all. Mixed kinds make
  // reuse of a wrapper with the wrong template show up as a wrong height.
  for (int i = 0; i < 1000; ++i) items.push_back(i % 50 == 0 ? NewItem(4) : NewItem(1));
  Make("groupHeader='hdr'", items);
  const int total = browser->ListGetTotalHeight();
  size_t most = 0;
  // A step of 45 is no multiple of the row height, so rows are often cut by the top edge.
  for (int y = 0; y < total; y += 45) {
    browser->SetScrollOffset(SPoint{0, y});
    browser->ChangePosition(true);
    most = std::max(most, browser->Visible().size());
    for (const auto& v : browser->Visible()) {
      auto* wrapper = static_cast<CMobileGlyphParent*>(static_cast<CMobileGlyphPosition*>(v.wrapper.get()));
      const SSize shown = wrapper->GetChilds()->TGetIndexed(0)->GetPrefSize();
      ASSERT_EQ(Template(v.index), shown.height) << "a pooled wrapper keeps its template";
    }
  }
  // At most 5 rows can meet a 100 pixel area, for instance 1 + 30 + 30 + 30 + 9. The limit leaves
  // one spare and shows that the count does not grow with the list.
  EXPECT_LE(most, 6u);
  // Uses the offset the browser holds, not the last one asked for, 29835, which has only 45 pixels
  // of rows after it.
  EXPECT_EQ(browser->GetCurrentPosition(), browser->ListGetItemIndexes(browser->ScrollOffset().y).first);
}

}  // namespace
}  // namespace velmora::test
