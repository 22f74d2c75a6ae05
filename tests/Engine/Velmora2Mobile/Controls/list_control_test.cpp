// The list base on a synthetic subclass: layout through the hooks and the position
// cache, item glyphs created only near the viewport and recycled while 10,000 items
// scroll by, the deferred layout and the pool's release, the cursor over disabled items
// and the keys, item events travelling up from the item glyph through its wrapper, firing
// the cursor item, and page animations with and without a cube.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "Engine/Velmora2Mobile/Controls/ControlList.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "Engine/Velmora2Mobile/Skin/ControlCubeAnimation.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

// An item glyph: focusable, named "listItem" like an item button, recording what it hears.
class RecordingItem : public CExtendsAbstract1<CControlHollow, CMobileFocus> {
 public:
  RecordingItem() { ForcePropertyName(UStr(u"listItem")); }
  int UpdateProperty(IUString* name, IVelmoraObject*) override {
    heard.push_back(u8(UView(name)));
    return 0;
  }
  // Tells its parent chain, as a button does.
  void Say(const char16_t* name) { m_callback->SetProperty(ListenerFacet(), UStr(name), nullptr); }
  std::vector<std::string> heard;
  int index = -1;
};

struct Model {
  int count = 0;
  int height = 20;
  bool rowEnds = true;
  bool refuse = false;
  std::set<int> disabled;
  int created = 0, prepared = 0, recycledPrepared = 0, heights = 0;
  std::vector<int> deleted, selected, activated;
  std::map<int, RecordingItem*> live;  // index -> item glyph (while created)
};

class TestList : public CControlList {
 public:
  TestList() : model(std::make_shared<Model>()) {}
  explicit TestList(TestList* p) : CControlList(p), model(p->model) {}
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<TestList>(this)); }

  int ListGetNumItems() override { return model->count; }
  int ListGetItemHeight(int, bool& endRow) override {
    ++model->heights;
    if (!model->rowEnds) endRow = false;
    return model->height;
  }
  bool ListGetItemEnabled(int i) override { return !model->disabled.count(i); }
  VVelmoraMobileGlyph ListCreateItem(int) override {
    if (model->refuse) return VVelmoraMobileGlyph();
    ++model->created;
    Var<RecordingItem> item(VelmoraNew<RecordingItem>());
    return VVelmoraMobileGlyph(item->GlyphFacet());
  }
  bool ListDeleteItem(int i, IVelmoraMobileGlyph*) override {
    model->deleted.push_back(i);
    model->live.erase(i);
    return true;
  }
  void ListPrepareProperties(int i, IVelmoraMobileGlyph* g, bool fresh) override {
    ++model->prepared;
    if (!fresh) ++model->recycledPrepared;
    auto* item = static_cast<RecordingItem*>(static_cast<CMobileGlyphPosition*>(g));
    item->index = i;
    model->live[i] = item;
  }
  int ListSelectItem(int i) override {
    model->selected.push_back(i);
    return 0;
  }
  int ListActivateItem(int i) override {
    model->activated.push_back(i);
    return 0;
  }
  void SetAnimator(IVelmoraMobileGlyph* g) {
    m_animator = g;
    AddChild(g, false, false, true, nullptr);
  }
  void SetDragDistance(int d) { m_dragDistance = d; }

  std::shared_ptr<Model> model;
};

class ListControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    hub = VelmoraNew<CControlServices>();
  }
  void TearDown() override {
    Drop();
    hub = nullptr;
    ControlTest::TearDown();
  }
  void Drop() {
    if (list) list->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
    list = nullptr;
  }
  // A live list of `count` items at rect, laid out by the deferred-layout service.
  void Make(const std::string& attributes, int count, const SRect& rect = SRect{0, 0, 300, 100},
            const std::function<void(Model&)>& setup = nullptr) {
    Drop();
    Var<TestList> proto = Load<TestList>("<frame " + attributes + "/>");
    ASSERT_GE(loaded, 0) << u8(Error());
    proto->model->count = count;
    if (setup) setup(*proto->model);
    proto->SetServices(hub.get(), false);
    list = Live(proto.get(), rect);
    model = list->model;
    hub->Call(kGlyphServiceAfterUpdate);
  }
  void ScrollTo(int y) {
    list->SetScrollOffset(SPoint{0, y});
    list->ChangePosition(true);
  }
  std::vector<int> Created() const {
    std::vector<int> v;
    for (const auto& r : list->Visible()) v.push_back(r.index);
    std::sort(v.begin(), v.end());
    return v;
  }
  RecordingItem* Item(int i) { return model->live.count(i) ? model->live[i] : nullptr; }

  Var<CControlServices> hub;
  Var<TestList> list;
  std::shared_ptr<Model> model;
};

TEST_F(ListControl, LaysOutThroughTheHooksAndCachesPositions) {
  Make("", 0);
  EXPECT_EQ(list->ListGetTotalHeight(), 0);
  EXPECT_EQ(list->ListGetItemIndexes(10), (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(list->Visible().empty());
  EXPECT_EQ(model->created, 0);

  // multiRow 100 in a line of 300, rows not ended by the hook: two items of 150.
  Make("multiRow='100'", 5, SRect{0, 0, 300, 100}, [](Model& m) { m.rowEnds = false; });
  ASSERT_EQ(list->Positions().size(), 5u);
  EXPECT_EQ(list->Positions()[1].left, 150);
  EXPECT_EQ(list->Positions()[1].right, 300);
  EXPECT_EQ(list->ListGetItemPos(2), 20);
  EXPECT_EQ(list->ListGetTotalHeight(), 60);
  EXPECT_EQ(list->ListGetItemIndexes(25), (std::pair<int, int>{2, 4}));
  EXPECT_EQ(Created(), (std::vector<int>{0, 1, 2, 3, 4}));
  // The wrappers sit at their positions inside the body.
  const auto* second = list->FindVisible(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wrapper->GetPosition(), (SRect{150, 0, 300, 20}));

  // Growing the count lays out everything again; shrinking keeps the cache until the
  // content is rebuilt.
  const int asked = model->heights;
  model->count = 7;
  EXPECT_EQ(list->ListGetTotalHeight(), 80);
  EXPECT_EQ(model->heights, asked + 7);
  model->count = 3;
  EXPECT_EQ(list->Positions().size(), 7u);
  EXPECT_EQ(model->heights, asked + 7);
  list->UpdateContent(0, false);
  EXPECT_EQ(list->Positions().size(), 3u);
  EXPECT_EQ(Created(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ListControl, CreatesOnlyNearTheViewportAndRecyclesWhileScrolling) {
  Make("", 10000);
  EXPECT_EQ(Created(), (std::vector<int>{0, 1, 2, 3, 4}));
  const int total = list->ListGetTotalHeight();
  ASSERT_EQ(total, 200000);
  size_t most = 0;
  auto check = [&](int y) {
    ScrollTo(y);
    const std::vector<int> c = Created();
    most = std::max(most, c.size());
    ASSERT_FALSE(c.empty());
    EXPECT_GE(c.front(), y / 20 - 1) << y;
    EXPECT_LE(c.back(), (y + 100) / 20 + 1) << y;
    EXPECT_EQ(std::set<int>(c.begin(), c.end()).size(), c.size()) << "one record per item";
    int flagged = 0;
    for (const auto& p : list->Positions()) flagged += p.created;
    EXPECT_EQ(flagged, int(c.size()));
  };
  for (int y = 0; y <= total - 100; y += 37) check(y);
  for (int y = total - 100; y >= 0; y -= 53) check(y);
  EXPECT_LE(most, 7u);
  EXPECT_LE(model->created, 8) << "wrappers are pooled and reused";
  EXPECT_GT(model->recycledPrepared, 1000);
  EXPECT_EQ(int(model->deleted.size()), model->prepared - int(list->Visible().size())) << "one delete per removal";
  // A reused item's button was told to clear.
  int cleared = 0;
  for (const auto& [i, item] : model->live)
    cleared += std::count(item->heard.begin(), item->heard.end(), "listItem.clear") > 0;
  EXPECT_GT(cleared, 0);

  // Service 4 drops the pool; a hook that gives no glyph leaves the item to a later pass.
  ScrollTo(100000);
  EXPECT_GT(list->PoolSize(), 0u);
  hub->Call(kGlyphServiceMemoryRelease);
  EXPECT_EQ(list->PoolSize(), 0u);
  model->refuse = true;
  list->CleanupChilds();
  hub->Call(kGlyphServiceMemoryRelease);
  ScrollTo(0);
  EXPECT_TRUE(list->Visible().empty());
  for (const auto& p : list->Positions()) ASSERT_FALSE(p.created);
  model->refuse = false;
  list->UpdateList(true);
  EXPECT_EQ(Created(), (std::vector<int>{0, 1, 2, 3, 4}));

  // A resize defers the layout to service 2.
  list->SetPosition(SRect{0, 0, 300, 40}, false);
  EXPECT_TRUE(list->LayoutPending());
  EXPECT_TRUE(list->Visible().empty());
  hub->Call(kGlyphServiceAfterUpdate);
  EXPECT_FALSE(list->LayoutPending());
  EXPECT_EQ(Created(), (std::vector<int>{0, 1}));
}

TEST_F(ListControl, CursorSkipsDisabledItemsAndKeysStepIt) {
  Make("cycled='true'", 5, SRect{0, 0, 300, 100}, [](Model& m) { m.disabled = {0, 4}; });
  list->ListSetCursorPosition(3, false, false, false);
  EXPECT_EQ(list->ListGetCursorPosition(), 3);
  list->ListStepDown();
  EXPECT_EQ(list->ListGetCursorPosition(), 1);
  list->ListStepUp();
  EXPECT_EQ(list->ListGetCursorPosition(), 3);

  Make("", 5, SRect{0, 0, 300, 100}, [](Model& m) { m.disabled = {4}; });
  list->ListSetCursorPosition(3, false, false, false);
  list->ListStepDown();
  EXPECT_EQ(list->ListGetCursorPosition(), 3) << "nothing enabled after it: stays";

  // Keys: a vertical list steps on up and down; key-up actions are taken without a step;
  // left and right go to the focused member (none here).
  struct Row {
    int kind, bits, result, cursor;
  } rows[] = {
      {kGlyphActionKeyDown, 0x40, kGlyphActionTaken, 1}, {kGlyphActionKeyUp, 0x40, kGlyphActionTaken, 0},
      {kGlyphActionKeyDown, 0x20, kGlyphActionTaken, 0}, {kGlyphActionKeyDown, 0x08, 0, 0},
      {kGlyphActionKeyDown, 0x80, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.bits));
    Make("", 5);
    list->ListSetCursorPosition(0, false, false, false);
    TCallLog log = std::make_shared<std::vector<std::string>>();
    Var<TestLeaf> ear(VelmoraNew<TestLeaf>(u"ear", log));
    root->bank->ListenProperty(ear->ListenerFacet(), UStr(u"showPanelLocal"));
    EXPECT_EQ(list->OnAction(SPoint{}, SInterAction(r.kind, r.bits)), r.result);
    EXPECT_EQ(list->ListGetCursorPosition(), r.cursor);
    EXPECT_EQ(!log->empty(), r.result != 0) << "the panel around the list shows itself";
    root->bank->UnlistenProperty(ear->ListenerFacet(), UStr(u"showPanelLocal"));
  }
  // A horizontal focus axis takes left and right instead.
  Make("orientationFocus='horizontal'", 5);
  list->ListSetCursorPosition(0, false, false, false);
  EXPECT_EQ(list->OnAction(SPoint{}, SInterAction(kGlyphActionKeyDown, 0x10)), kGlyphActionTaken);
  EXPECT_EQ(list->ListGetCursorPosition(), 1);

  Make("", 3, SRect{0, 0, 300, 100}, [](Model& m) { m.disabled = {0, 1, 2}; });
  list->ListSetCursorPosition(1, false, false, false);
  EXPECT_EQ(list->ListGetCursorPosition(), -1) << "no enabled item";
}

// A list that leaves at its start does not take the key toward its start (Up, or Left
// along a horizontal focus axis) from the first row that can hold the cursor, nor in a
// list without such a row: the focus container around it moves the cursor on. Elsewhere
// the keys step as before.
TEST_F(ListControl, LeavingAtTheStartLetsTheKeyTowardTheStartGoFromTheFirstRow) {
  struct Row {
    const char* what;
    const char* attributes;
    int count;
    std::set<int> disabled;
    int cursor, bits, result, after;
  } rows[] = {
      {"up from the first row", "leaveAtStart='true'", 5, {}, 0, 0x20, 0, 0},
      {"up from the first row that holds the cursor", "leaveAtStart='true'", 5, {0, 1}, 2, 0x20, 0, 2},
      {"up further down", "leaveAtStart='true'", 5, {1}, 2, 0x20, kGlyphActionTaken, 0},
      {"down from the first row", "leaveAtStart='true'", 5, {}, 0, 0x40, kGlyphActionTaken, 1},
      {"up in a list without rows", "leaveAtStart='true'", 0, {}, -1, 0x20, 0, -1},
      {"up where no row holds the cursor", "leaveAtStart='true'", 2, {0, 1}, 0, 0x20, 0, -1},
      {"left along a horizontal axis", "leaveAtStart='true' orientationFocus='horizontal'", 5, {}, 0, 0x08, 0, 0},
      {"a list that keeps the key", "", 5, {}, 0, 0x20, kGlyphActionTaken, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Make(r.attributes, r.count, SRect{0, 0, 300, 100}, [&](Model& m) { m.disabled = r.disabled; });
    list->ListSetCursorPosition(r.cursor, false, false, false);
    EXPECT_EQ(list->OnAction(SPoint{}, SInterAction(kGlyphActionKeyDown, r.bits)), r.result);
    EXPECT_EQ(list->ListGetCursorPosition(), r.after);
  }
}

TEST_F(ListControl, ItemEventsTravelUpThroughTheWrapper) {
  Make("keepVisible='true'", 5);
  ASSERT_TRUE(Item(2));
  Item(2)->Say(u"listItem.click");
  Item(3)->Say(u"listPlay.click");
  EXPECT_EQ(model->selected, (std::vector<int>{2, 3}));
  Item(4)->Say(u"listInfo.activated");
  EXPECT_EQ(list->ListGetCursorPosition(), 4);
  EXPECT_EQ(model->activated, (std::vector<int>{4}));
  Item(1)->Say(u"listItem.up");
  EXPECT_EQ(list->ListGetCursorPosition(), 1);
  list->SetDragDistance(11);
  Item(3)->Say(u"listItem.up");
  EXPECT_EQ(list->ListGetCursorPosition(), 1) << "after a drag the release does not move the cursor";

  // Firing the cursor item presses, releases and clicks it.
  model->selected.clear();
  Item(1)->heard.clear();
  list->ListFire(true);
  list->ListFire(false);
  EXPECT_EQ(Item(1)->heard, (std::vector<std::string>{"listItem.pressed", "listItem.released"}));
  EXPECT_EQ(model->selected, (std::vector<int>{1}));
}

TEST_F(ListControl, PageAnimationNeedsACube) {
  Make("", 5);
  EXPECT_EQ(list->PrepareAnimation(1, false), -1);
  EXPECT_EQ(list->StartAnimation(1), -1);

  Var<CControlCubeAnimation> proto = Load<CControlCubeAnimation>("<cube duration='100'/>");
  VVelmoraMobileStyle s = proto->CloneStyle();
  VVelmoraMobileGlyph cube(static_cast<IVelmoraMobileGlyph*>(s.get()));
  list->SetAnimator(cube.get());
  auto* c = static_cast<CControlCubeAnimation*>(static_cast<CMobileGlyphPosition*>(cube.get()));
  EXPECT_EQ(list->StartAnimation(1), -1) << "nothing prepared";
  list->ListSetCursorPosition(2, false, false, false);
  EXPECT_EQ(list->PrepareAnimation(1, false), 0);
  EXPECT_EQ(list->StartAnimation(7), -1);
  EXPECT_EQ(list->PrepareAnimation(1, false), 0);
  EXPECT_EQ(list->StartAnimation(1), 0);
  EXPECT_TRUE(c->IsAnimation());
  EXPECT_EQ(c->FirstPlace(), (SRect{0, 40, 300, 60})) << "the cursor row";
  EXPECT_EQ(c->SecondPlace(), (SRect{0, 0, 300, 100}));
  // While the cube turns, repaints of the items go to the cube.
  root->Take();
  list->Invalidate(list->Body(), nullptr);
  EXPECT_TRUE(root->Take().empty());
  EXPECT_FALSE(glyph_rect::IsEmpty(c->GetInvalidRectAndClear()));
  Var<CVelmoraCanvas> canvas = Canvas(300, 100, 0xFF000000);
  EXPECT_EQ(list->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  EXPECT_EQ(list->PrepareAnimation(-1, true), 0);
  EXPECT_FALSE(c->IsAnimation()) << "a running turn is cancelled";
  EXPECT_EQ(list->StartAnimation(-1), 0);
  EXPECT_TRUE(c->IsAnimation());
}

}  // namespace
}  // namespace velmora::test
