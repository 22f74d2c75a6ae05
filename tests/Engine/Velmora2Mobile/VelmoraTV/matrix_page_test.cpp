// The matrix page on cells cloned from a small skin, the recording loader and preview
// items: the grid (row-major places, per-channel property names, buttons), paging clamped
// to the first and last pages, the last frames kept as thumbnails, a list of the same
// channels arriving again, "UpdatePlaylist" on both key edges (two reloads per press at
// most), the seals, cell clicks and commands.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Matrix.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/BrowsingPageKit.h"

namespace velmora::test {
namespace {

// A channel that notes what the grid does to it; UpdateURLs takes the newer preview URL,
// as the service's locations do.
class CellLocation : public FakeChannelLocation {
 public:
  void SetThumbnail(IVelmoraDIB* bitmap, bool store) override {
    thumbnails.push_back(bitmap);
    FakeChannelLocation::SetThumbnail(bitmap, store);
  }
  void SetGeneration(int generation) override {
    generations.push_back(generation);
    FakeChannelLocation::SetGeneration(generation);
  }
  void UpdateURLs(IVelmoraContentLocation* from) override {
    FakeChannelLocation::UpdateURLs(from);
    VUString preview = from ? from->GetPreviewURL(false) : VUString();
    const std::string url = preview ? Str(preview) : std::string();
    Change([&](Fields& f) { f.preview = url; });
  }
  std::vector<IVelmoraDIB*> thumbnails;
  std::vector<int> generations;
};

Var<CellLocation> NewCell(int n, const std::string& preview = "") {
  Var<CellLocation> l(VelmoraNew<CellLocation>());
  const std::string id = "ch" + std::to_string(n);
  l->Set({.id = id,
          .name = "Channel " + std::to_string(n),
          .preview = preview.empty() ? "xttpo://127.0.0.1:" + std::to_string(4100 + n) + "/preview" : preview});
  return l;
}

std::string MatrixSkin(const std::string& size, bool withPlay = true) {
  return "<gradient name='look' tl='#FF204060' position='parent'/>" + size +
         "<translator name='window-matrix' store='true' position='parent'>"
         "  <bitmap property='thumbnail-main' topleft='TL(0,0)'/>"
         "  <bitmap property='thumbnail-logo' topleft='TL(2,2)'/>" +
         (withPlay ? std::string("  <button property='thumbnail-play' normal='look' position='parent'/>") : "") +
         "</translator>"
         "<translator name='window' store='true' position='parent'>"
         "  <translator property='matrix-area' position='parent'/>"
         "  <body property='matrix-focus' topleft='TL(0,0)' bottomright='TL(10,10)'/>"
         "</translator>";
}

// The program skin's arrangement: the cells and the paging buttons are members of the
// page's focus, which frames one of them.
const char kFocusedMatrixSkin[] =
    "<gradient name='look' tl='#FF204060' position='parent'/>"
    "<translator name='window-matrix' store='true' translateFocus='true' position='parent'>"
    "  <bitmap property='thumbnail-main' topleft='TL(0,0)'/>"
    "  <button property='thumbnail-play' normal='look' position='parent'/>"
    "</translator>"
    "<translator name='window' store='true' position='parent'>"
    "  <focus property='matrix-focus' position='parent'>"
    "    <translator property='matrix-area' translateFocus='true' topleft='TL(0,0)' bottomright='BR(0,-40)'/>"
    "    <button property='button-up-matrix' normal='look' topleft='BL(0,-40)' bottomright='BL(60,0)'/>"
    "  </focus>"
    "</translator>";

class MatrixPageTest : public BrowsingPageTest {
 protected:
  void SetUp() override {
    BrowsingPageTest::SetUp();
    for (int i = 0; i < 20; ++i) channels.push_back(NewCell(i));
    folder = NewLocation({.id = "f", .name = "Folder", .type = 1});
  }
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
    }
    page.Release();
    channels.clear();
    folder.Release();
    BrowsingPageTest::ReleaseAll();
  }
  void Make(const std::string& xml = MatrixSkin("")) {
    LoadRoot(xml, u"window", SRect{0, 0, 300, 300});
    page = VelmoraNew<CVelmoraTV_Matrix>();
    page->SetChannels(model);
    page->SetTranslator(windowTranslator);
    page->SetPreviewManager(previews);
    page->SetCommon(tv);
    page->Load(skin.Skin(), nullptr);
  }
  // The folder and the first n channels.
  VSmartArray List(int n) {
    std::vector<IVelmoraContentLocation*> l{folder};
    for (int i = 0; i < n; ++i) l.push_back(channels[i]);
    return Entries(l);
  }
  void Show(int n, const char* current = "ch0") {
    Set(u"locationID", Text(current).Object());
    page->Activate();
    loader->PostList(List(n));
    EXPECT_EQ(Pump(page.get()), std::vector<int>{0});
  }
  std::vector<int> Indexes() {
    std::vector<int> out;
    for (const auto& c : page->Cells()) out.push_back(c->index);
    return out;
  }
  std::string Buttons() { return Property(u"button-up-matrix.disabled") + " " + Property(u"button-down-matrix.disabled"); }
  int AreaChildren() {
    VVelmoraMobileGlyph area = window->FindGlyph(UStr(u"matrix-area"), true);
    return VVelmoraMobileSkinTranslator::Query(VelmoraToObject(area.get()))->GetChilds()->Count();
  }

  Var<CVelmoraTV_Matrix> page;
  std::vector<Var<CellLocation>> channels;
  Var<FakeChannelLocation> folder;
};

TEST_F(MatrixPageTest, FiveEntriesInThreeByThreeGiveFiveCellsAndNoPaging) {
  Make();
  loader->autoAnswer = 1;  // the cells' locations need nothing: their previews start
  Show(5);
  EXPECT_EQ(page->Columns(), 3);
  EXPECT_EQ(page->Rows(), 3);
  EXPECT_EQ(Indexes(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(AreaChildren(), 5);
  EXPECT_EQ(Buttons(), "s:true s:true");
  EXPECT_EQ(Property(u"channels.state"), "s:channels-some");
  EXPECT_EQ(Property(u"sbutton-matrix.sealsilent"), "i:1");
  EXPECT_EQ(LoaderCount("SetList 5"), 1) << "the model completes the visible cells only";
  ASSERT_TRUE(page->GetInteractivity());

  // Row-major places in thirds of the area, in 1/256 of it (a third is 85/256: 99.6
  // pixels of 300); own property names per channel index.
  const SRect second = page->Cells()[1]->cell->GetPosition(), fourth = page->Cells()[3]->cell->GetPosition();
  EXPECT_EQ(Rect(second), "99,0,199,99");
  EXPECT_EQ(Rect(fourth), "0,99,99,199");
  EXPECT_EQ(Str(page->Cells()[4]->imageProperty), "thumbnail-main.4.image");
  EXPECT_EQ(Str(page->Cells()[4]->logoImageProperty), "thumbnail-logo.4.image");
  EXPECT_EQ(Str(page->Cells()[4]->playClickProperty), "thumbnail-play.4.click");
  EXPECT_TRUE(window->FindGlyph(UStr(u"thumbnail-play.4"), true));

  const Lines starts = previews->Matching("Start");
  ASSERT_EQ(starts.size(), 5u);
  EXPECT_EQ(starts[2].rfind("item2 Start xttpo://127.0.0.1:4102/preview?brand=Velmora&platformid=5&comment=View%3A+Matrix.+", 0), 0u)
      << starts[2];
  EXPECT_NE(starts[2].find(" -> thumbnail-main.2.image light"), std::string::npos) << starts[2];
  EXPECT_EQ(previews->Matching("interval"), Lines{"interval 0"});

  // An empty list: no cells, both buttons disabled.
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandUpdatePlaylist, true), 1);
  loader->PostList(Entries({folder}));
  Pump(page.get());
  EXPECT_TRUE(page->Cells().empty());
  EXPECT_EQ(AreaChildren(), 0);
  EXPECT_EQ(Buttons(), "s:true s:true");
  EXPECT_EQ(Property(u"channels.state"), "s:channels-none") << "no channel keys offered";
}

TEST_F(MatrixPageTest, PagingStopsAtTheFirstAndTheLastPage) {
  Make();
  Show(20, "ch10");
  EXPECT_EQ(Indexes().front(), 9) << "the page holding the current channel";
  struct Step {
    const char16_t* button;
    int first;
    size_t cells;
    const char* buttons;
  };
  const Step steps[] = {
      {u"button-down-matrix.click", 18, 2, "s:false s:true"},
      {u"button-down-matrix.click", 18, 2, "s:false s:true"},  // stays on the last page
      {u"button-up-matrix.click", 9, 9, "s:false s:false"},
      {u"button-up-matrix.click", 0, 9, "s:true s:false"},
      {u"button-up-matrix.click", 0, 9, "s:true s:false"},  // stays on the first page
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Click(page.get(), s.button, 1), 0);
    ASSERT_FALSE(page->Cells().empty());
    EXPECT_EQ(page->Cells().front()->index, s.first) << u8(s.button);
    EXPECT_EQ(page->Cells().size(), s.cells);
    EXPECT_EQ(Buttons(), s.buttons);
    EXPECT_EQ(size_t(AreaChildren()), s.cells) << "the old cells left the area";
  }
}

TEST_F(MatrixPageTest, LeavingAPageKeepsTheLastFramesAsThumbnails) {
  Make();
  Show(12);
  loader->ClearCalls();
  VVelmoraDIB frame = SolidBitmap(16, 9, 0xFF3060C0u);
  Set(u"thumbnail-main.4.image", frame.Object());
  previews->log.clear();
  EXPECT_EQ(Click(page.get(), u"button-down-matrix.click", 1), 0);
  ASSERT_EQ(channels[4]->thumbnails.size(), 1u);
  EXPECT_EQ(channels[4]->thumbnails[0], frame.get());
  EXPECT_TRUE(channels[3]->thumbnails.empty()) << "no frame, nothing kept";
  EXPECT_EQ(Property(u"thumbnail-main.4.image"), "null");
  EXPECT_EQ(channels[4]->Compressed(), std::vector<uint32_t>{1});
  EXPECT_EQ(channels[4]->generations.back(), 2) << "without a guide the location falls back";
  // Every preview is told first, then each stops and goes.
  const Lines log = previews->log;
  ASSERT_GE(log.size(), 27u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(log[i], "item" + std::to_string(i) + " PreStop");
  EXPECT_EQ(log[9], "item0 Stop");
  EXPECT_EQ(log[10], "remove item0");

  // Deactivation does the same for the page shown.
  Set(u"thumbnail-main.10.image", frame.Object());
  page->Deactivate();
  ASSERT_EQ(channels[10]->thumbnails.size(), 1u);
  EXPECT_TRUE(page->Cells().empty());
  EXPECT_EQ(LoaderCount("SetList -1"), 2);
  EXPECT_EQ(Property(u"loading_matrix.state"), "s:loading_off");
}

// Leaving the grid (Escape, a page button) makes the channel of the cell the cursor frames
// the one the browsing pages point at, so the main page comes back with its cursor
// there; a cursor on a page button leaves that channel as it was.
TEST_F(MatrixPageTest, LeavingTheGridKeepsTheFramedCellsChannel) {
  Make(kFocusedMatrixSkin);
  VVelmoraMobileGlyph focus = window->FindGlyph(UStr(u"matrix-focus"), true);
  VVelmoraMobileFocusManager manager = VVelmoraMobileFocusManager::Query(VelmoraToObject(focus.get()));
  ASSERT_TRUE(manager);
  auto frame = [&](VVelmoraMobileGlyph glyph) {
    VVelmoraMobileFocus member = VVelmoraMobileFocus::Query(VelmoraToObject(glyph.get()));
    ASSERT_TRUE(member);
    ASSERT_GE(manager->SetMember(member, false), 0);
  };
  const struct {
    const char* shown;  // the channel the grid opens on
    bool nextPage;      // the next page turned to first
    int cell;           // the cell framed; -1: the cursor on Previous
    const char* kept;
  } rows[] = {
      {"ch10", false, 3, "ch12"},  // the page of ch9 .. ch17, opened on ch10
      {"ch0", false, 0, "ch0"},
      {"ch10", true, 1, "ch19"},
      {"ch10", false, -1, "ch10"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.shown) + " " + std::to_string(row.cell));
    Show(20, row.shown);
    if (row.nextPage) { ASSERT_EQ(Click(page.get(), u"button-down-matrix.click", 1), 0); }
    frame(row.cell >= 0 ? page->Cells()[size_t(row.cell)]->play : window->FindGlyph(UStr(u"button-up-matrix"), true));
    EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandEscape, true), 1);
    page->Deactivate();
    EXPECT_EQ(Property(u"locationID"), std::string("s:") + row.kept);
  }
}

TEST_F(MatrixPageTest, TheSameChannelsAgainKeepTheGridAndRestartOnlyChangedPreviews) {
  Make();
  loader->autoAnswer = 1;
  Show(5);
  std::vector<IVelmoraMobileStyle*> glyphs;
  for (const auto& c : page->Cells()) glyphs.push_back(c->cell.get());
  ASSERT_EQ(previews->Matching("Start").size(), 5u);
  previews->log.clear();

  // New location objects for the same five channels; channel 3 has a new preview URL.
  std::vector<IVelmoraContentLocation*> again{folder};
  std::vector<Var<CellLocation>> fresh;
  for (int i = 0; i < 5; ++i) {
    fresh.push_back(NewCell(i, i == 3 ? "xttpo://127.0.0.1:4999/moved" : ""));
    again.push_back(fresh.back());
  }
  model->AsyncUpdateList(false);
  loader->PostList(Entries(again));
  Pump(page.get());
  std::vector<IVelmoraMobileStyle*> after;
  for (const auto& c : page->Cells()) after.push_back(c->cell.get());
  EXPECT_EQ(after, glyphs) << "the grid stays";
  // Channel 3 stops and starts again on its new address, and only it (nothing is fetched
  // that would bring a later pass).
  ASSERT_EQ(previews->log.size(), 3u);
  EXPECT_EQ(previews->log[0], "item3 PreStop");
  EXPECT_EQ(previews->log[1], "item3 Stop");
  EXPECT_EQ(previews->log[2].rfind("item3 Start xttpo://127.0.0.1:4999/moved?brand=", 0), 0u) << previews->log[2];
  // Another pass starts nothing more.
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandActivate, false), 1);
  EXPECT_EQ(previews->Matching("Start").size(), 1u);
}

TEST_F(MatrixPageTest, UpdatePlaylistReloadsTwicePerPressAndNoMore) {
  Make();
  loader->autoAnswer = 1;
  Show(5);
  for (int press = 1; press <= 3; ++press) {
    loader->ClearCalls();
    EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandUpdatePlaylist, true), 1);
    EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandUpdatePlaylist, false), 1);
    // Each request is answered until none runs.
    for (int round = 0; round < 5 && page->Sync().ListUpdateStarted(); ++round) {
      loader->PostList(List(5));
      Pump(page.get());
    }
    EXPECT_EQ(LoaderCount("StartGetSublocations"), 2) << "press " << press;
    EXPECT_FALSE(page->Sync().ListUpdateStarted());
    EXPECT_EQ(page->Cells().size(), 5u);
  }
}

TEST_F(MatrixPageTest, SealsCellClicksAndCommands) {
  Make();
  Show(5);
  struct Row {
    const char16_t* name;
    int value;
    int answer;
    Lines calls;
  };
  const Row rows[] = {
      {u"sbutton-list.seal", 1, 0, {"state 3"}},
      {u"sbutton-list.seal", 0, 0, {}},
      {u"sbutton-main.seal", 1, 0, {"state 2"}},
      {u"sbutton-matrix.seal", 1, 0, {}},
      {u"thumbnail-play.3.click", 1, 1, {"play ch3"}},
      {u"thumbnail-play.7.click", 1, 1, {}},
      {u"button-other.click", 1, 1, {}},
  };
  for (const Row& row : rows) {
    tv->calls.clear();
    EXPECT_EQ(Click(page.get(), row.name, row.value), row.answer) << u8(row.name);
    EXPECT_EQ(tv->calls, row.calls) << u8(row.name);
  }
  Set(u"sbutton-matrix.sealsilent", Int(0));
  EXPECT_EQ(Click(page.get(), u"sbutton-matrix.seal", 0), 0);
  EXPECT_EQ(Property(u"sbutton-matrix.sealsilent"), "i:1");

  tv->calls.clear();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandEscape, false), 1);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandEscape, true), 1);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandLeftSoftkey, true), 1);
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandEnter, true), 0);
  VSmartArray args(VelmoraCreate);
  args->Add(Text("x").Object());
  args->Add(Text("ch2").Object());
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandTryReopen, false, args.get()), 0);
  EXPECT_EQ(tv->calls, (Lines{"state 2", "state 2", "OnID2 151 1", "play ch2"}));

  previews->log.clear();
  EXPECT_EQ(Command(page.get(), CVelmoraTV_Matrix::kCommandInactivate, false), 1);
  ASSERT_EQ(previews->log.size(), 10u);
  EXPECT_EQ(previews->log[4], "item4 PreStop");
  EXPECT_EQ(previews->log[5], "item0 Stop");

  // A ping is consumed here and never reaches the model.
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  EXPECT_EQ(page->SendEvent(VVelmoraEvent(factory->CreateEvent_Ping().get())), 0);
}

TEST_F(MatrixPageTest, ALoadedCellShowsItsPicturesUnlessItsPreviewRuns) {
  Make();
  Show(5);
  VVelmoraDIB thumb = SolidBitmap(8, 8, 0xFF00FF00u), logo = SolidBitmap(4, 4, 0xFFFF0000u);
  channels[2]->Change([&](FakeChannelLocation::Fields& f) {
    f.thumbnail = VVelmoraImage(thumb.get());
    f.logo = VVelmoraImage(logo.get());
  });
  loader->PostLoaded(channels[2], false);
  EXPECT_EQ(Pump(page.get()), std::vector<int>{0});
  EXPECT_NE(Property(u"thumbnail-main.2.image"), "null");
  EXPECT_NE(Property(u"thumbnail-logo.2.image"), "null");

  previews->items[1]->running = true;
  Set(u"thumbnail-main.1.image", nullptr);
  channels[1]->Change([&](FakeChannelLocation::Fields& f) { f.thumbnail = VVelmoraImage(thumb.get()); });
  loader->PostLoaded(channels[1], false);
  Pump(page.get());
  EXPECT_EQ(Property(u"thumbnail-main.1.image"), "null") << "the running preview paints there";
}

TEST_F(MatrixPageTest, TheSkinChoosesTheGridSize) {
  struct Row {
    std::string size;
    bool withPlay;
    int columns, rows;
    size_t cells;
  };
  const Row rows[] = {
      {"<body name='matrixSize' store='true' prefSize='4,2'/>", true, 4, 2, 8},
      {"<body name='matrixSize' store='true' prefSize='0,2'/>", true, 3, 3, 9},
      {"", false, 3, 3, 0},  // a cell without its play element is not built
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    Make(MatrixSkin(row.size, row.withPlay));
    Show(20);
    EXPECT_EQ(page->Columns(), row.columns);
    EXPECT_EQ(page->Rows(), row.rows);
    EXPECT_EQ(page->Cells().size(), row.cells);
    page->Deactivate();
    page->Destroy();
    page->SetCommon(nullptr);
    page.Release();
    windowTranslator.Release();
    window->SetCallback(nullptr);
    window.Release();
  }
}

}  // namespace
}  // namespace velmora::test
