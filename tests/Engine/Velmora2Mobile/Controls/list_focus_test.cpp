// The keyboard focus across a page's lists, through the real loader and
// controls: a focus container holding a horizontal strip (the main page's logos) and,
// shown by a switch, a nested container with a vertical catalog list whose first rows
// cannot take the cursor (a header and a group's separator).
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

class SelectionLog : public CImplements1<IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>,
                                         CSimpleVelmoraObject> {
 public:
  int MobileBrowserItemSelected(IVelmoraMobileBrowser*, int index, IVelmoraMobileBrowserItem*,
                                EBrowserSelectedAction action) override {
    if (action != kBrowserActivate) calls.push_back(std::to_string(index) + " " + std::to_string(action));
    return 0;
  }
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override { return 0; }
  std::vector<std::string> calls;
};

VVelmoraMobileBrowserItem Row(int type, uint32_t caps) {
  VVelmoraMobileBrowserItem item(VelmoraCreate);
  item->SetType(type);
  item->SetCAPS(caps);
  return item;
}

const char* kPageSkin =
    "<gradient name='look' tl='#FF000000' position='parent'/>"
    "<gradient name='cursor' tl='#FFFFFFFF' position='parent'/>"
    "<body name='logo' store='true' prefSize='40,40'>"
    "  <button property='listItem' normal='look' active='cursor' position='parent'/>"
    "</body>"
    "<body name='row' store='true' prefSize='0,20'>"
    "  <button property='listItem' normal='look' active='cursor' position='parent'/>"
    "</body>"
    "<body name='header' store='true' prefSize='0,30'/>"
    "<body name='sep' store='true' prefSize='0,10'/>"
    "<body name='ownHeader' store='true' prefSize='0,30'/>"
    "<body name='ownHeaderButton' store='true' prefSize='0,30'>"
    "  <button property='listItem' normal='look' active='cursor' position='parent'/>"
    "</body>"
    "<focus name='page' store='true' position='parent'>"
    "  <browser property='logos' orientation='horizontal' item='logo' topleft='TL(0,0)' bottomright='TR(0,40)'/>"
    "  <switch property='mode' state='tv' position='parent'>"
    "    <state name='tv'/>"
    "    <state name='catalog'>"
    "      <focus property='inner' topleft='TL(0,60)' bottomright='BR(0,0)'>"
    "        <browser property='rows' item='row' separator='sep' groupHeader='header' position='parent'/>"
    "      </focus>"
    "    </state>"
    "  </switch>"
    "</focus>";

class ListFocus : public SliderTest {
 protected:
  void ReleaseAll() override {
    if (rows) rows->SetBrowserCallback(nullptr);
    if (page) page->SetCallback(nullptr);
    page = nullptr;
    logos = rows = nullptr;
    callback = nullptr;
    SliderTest::ReleaseAll();
  }
  CControlBrowser* Find(const char16_t* name) {
    VVelmoraMobileGlyph g = page->FindGlyph(UStr(name), true);
    return g ? dynamic_cast<CControlBrowser*>(VelmoraToObject(g.get())) : nullptr;
  }
  static void Fill(CControlBrowser* b, std::vector<VVelmoraMobileBrowserItem> items) {
    VSmartTArray<VVelmoraMobileBrowserItem> array;
    for (auto& i : items) array->Add(i.Object());
    b->SetState(array.get());
    b->UpdateContent(0);
  }
  int Key(int bit, bool down = true) {
    return page->OnAction(SPoint{-1, -1}, SInterAction(down ? kGlyphActionKeyDown : kGlyphActionKeyUp, bit));
  }
  // The index of the list's row whose button has the focus, -1 when none has it.
  static int FocusedRow(CControlBrowser* b) {
    VVelmoraMobileFocus f = b->GetFocused();
    if (!f || !f->IsFocused()) return -1;
    return b->ListGetCursorPosition();
  }
  // The page as the main page shows a catalog: three logos, the strip's cursor on the
  // last; the catalog below it (a header, a group's separator, two entries), its cursor as
  // the test wants it. The strip has the focus.
  void Show(bool withCursor) {
    ASSERT_GE(skin.Load(kPageSkin), 0) << skin.Error();
    const SRect at{0, 0, 300, 300};
    page = skin.Live(u"page", top.get(), &at);
    ASSERT_TRUE(page);
    hub->Call(kGlyphServiceAfterUpdate);
    logos = Find(u"logos");
    ASSERT_TRUE(logos);
    Fill(logos.get(), {Row(0, 0x02), Row(0, 0x02), Row(0, 0x02)});
    logos->ListSetCursorPosition(2, false, false, true);
    top->bank->SetProperty(nullptr, UStr(u"mode.state"), UStr(u"catalog").Object());
    hub->Call(kGlyphServiceAfterUpdate);
    rows = Find(u"rows");
    ASSERT_TRUE(rows);
    callback = VelmoraNew<SelectionLog>();
    rows->SetBrowserCallback(callback.get());
    // The header: the skin's group header, or a catalog's own view as the catalog model
    // builds it (user-styled, marked enabled).
    VVelmoraMobileBrowserItem head = Row(4, 0);
    if (headerStyle) {
      head = Row(3, 0x02);
      head->SetUserDefined(skin.Style(headerStyle).get());
    }
    Fill(rows.get(), {head, Row(2, 0), Row(1, 0x02), Row(1, 0x02)});
    if (withCursor) rows->ListSetCursorPosition(0, true, true, true);
    hub->Call(kGlyphServiceAfterUpdate);
    ASSERT_EQ(FocusedRow(logos.get()), 2);
  }
  // Return on the page, as the application sends it, and the click it posts delivered.
  void Return() {
    Key(0x80);
    Key(0x80, false);
    top->bank->SetProperty(nullptr, UStr(u"postProperties"), UStr(u"postProperties").Object());
  }
  CMobileFocusManager* Inner() {
    VVelmoraMobileGlyph g = page->FindGlyph(UStr(u"inner"), true);
    return g ? dynamic_cast<CMobileFocusManager*>(VelmoraToObject(g.get())) : nullptr;
  }

  const char16_t* headerStyle = nullptr;  // the catalog's own header view, none for the skin's
  VVelmoraMobileStyle page;
  Var<CControlBrowser> logos, rows;
  Var<SelectionLog> callback;
};

// Down from the strip moves the focus into the catalog, onto the row under its cursor (past
// the rows that cannot hold it), where the cursor shows; Return then chooses that row. It
// does so whatever the catalog's container remembered: a member it lost meanwhile (its rows
// rebuilt), or no cursor put yet.
TEST_F(ListFocus, DownFromTheStripFocusesTheCatalogsCursorRowAndReturnChoosesIt) {
  struct Case {
    const char* what;
    bool cursor;
    bool forgotten;  // the catalog's container had no focused member when it lost the focus
  } cases[] = {
      {"a cursor, the member remembered", true, false},
      {"a cursor, nothing remembered", true, true},
      {"no cursor yet", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.cursor);
    if (HasFatalFailure()) return;
    CMobileFocusManager* inner = Inner();
    ASSERT_TRUE(inner);
    if (c.forgotten) {
      inner->SetMember(nullptr, false);
      inner->KillFocus();
    }
    EXPECT_NE(Key(0x40), 0) << "down is taken";
    Key(0x40, false);
    EXPECT_EQ(FocusedRow(logos.get()), -1) << "the strip gave the focus away";
    EXPECT_EQ(FocusedRow(rows.get()), 2) << "the catalog's first entry shows the cursor";
    Return();
    EXPECT_EQ(callback->calls, (std::vector<std::string>{"2 0"}));
    rows->SetBrowserCallback(nullptr);
    page->SetCallback(nullptr);
  }
}

// A catalog's own header row takes the cursor only when its view has a row button to show
// it: without one, Down from the strip lands on the first entry, Up from there keeps the
// cursor on it, and Return chooses the entry; with one, the header holds the cursor.
TEST_F(ListFocus, ACatalogsOwnHeaderHoldsTheCursorOnlyWhenItsViewShowsIt) {
  for (const auto& [style, first] : {std::pair{u"ownHeader", 2}, std::pair{u"ownHeaderButton", 0}}) {
    SCOPED_TRACE(first);
    headerStyle = style;
    Show(false);
    if (HasFatalFailure()) return;
    Key(0x40);
    Key(0x40, false);
    EXPECT_EQ(FocusedRow(rows.get()), first) << "the row under the cursor shows it";
    Key(0x20);
    Key(0x20, false);
    EXPECT_EQ(FocusedRow(rows.get()), first) << "up from the first row that can hold the cursor";
    Return();
    EXPECT_EQ(callback->calls, (std::vector<std::string>{std::to_string(first) + " 0"}));
    rows->SetBrowserCallback(nullptr);
    page->SetCallback(nullptr);
  }
}

}  // namespace
}  // namespace velmora::test
