// The content location base: the neutral answer of every operation it supplies (one
// table over a minimal subclass), the guarded and copied generation, the type id with
// its base, the translated group names, the shared records' defaults, and the registry
// order of the location modules that the TV application relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleTable.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/StubLocation.h"

namespace {

using velmora::test::FakeLocationHelper;
using velmora::test::Fixed;

// A null string prints as "(null)" and an empty one as "", so a failed comparison tells the two
// apart and nothing is dereferenced on null.
std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

// The least a location must supply; everything else comes from the base.
class MinimalLocation : public StubLocation {
 public:
  MinimalLocation() = default;
  // The StubLocation part has to be copied along with m_base: the generation lives below this
  // class, and GenerationStartsAtZeroAndIsCopied expects the copy to report it.
  MinimalLocation(MinimalLocation& other) : StubLocation(other), m_base(other.m_base) {}

  // This is the front half of the joined id that TypeIdJoinsTheBase checks: "tv3" alone while
  // there is no base, "tv3/42" once the base is "42".
  const char16_t* GetLocationTypeID() override { return u"tv3"; }
  const char* GetModuleName() override { return "MinimalLocation"; }

  // A subclass with a base of its own (the base class keeps none).
  void SetBase(IUString* base) override { m_base = base; }
  VUString GetBase() override { return m_base; }

 private:
  VUString m_base;
};

// Translations marked so that a test sees the translator was asked.
class MarkingTranslator
    : public CImplements1<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>, CVelmoraObject> {
 public:
  int LoadTableFromStream(IUString*, IVelmoraSourceStream*, IVelmoraSourceStream*) override { return -1; }
  int UnloadTable(IUString*) override { return -1; }
  // The key is the English text itself, so "Bookmarks" comes back as "fr:Bookmarks". Text that
  // bypassed the translator would lack the prefix.
  VUString GetString(IUString*, const char* key) override { return UStrFromUtf8((std::string("fr:") + key).c_str()); }
};

class ContentLocationTest : public velmora::test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    location = VelmoraNew<MinimalLocation>();
    helper = VelmoraNew<FakeLocationHelper>();
  }
  // Gives up the references the fixture holds. A new member handle needs its release added here;
  // handles local to a test go with their scope.
  void ReleaseAll() override {
    location.Release();
    helper.Release();
  }
  Var<MinimalLocation> location;
  Var<FakeLocationHelper> helper;
};

// The calls whose result is not looked at run first, then each row stores one verdict. The output
// variables start with values a careless write would change, so "left alone" can be told from
// "reset".
TEST_F(ContentLocationTest, EveryBaseOperationGivesItsNeutralAnswer) {
  IVelmoraContentLocation* l = location.get();
  VVelmoraXMLTag tag(VelmoraCreate);
  VUString text = UStr(u"50% $x$");
  VSmartBank viewData(VelmoraCreate);
  VSmartBank strings(VelmoraCreate);
  // These are second handles to the same two banks. GetXMLView receives their addresses and could
  // replace them, which the later pointer comparison with viewData and strings would show.
  VSmartBank inViewData = viewData;
  VSmartBank inStrings = strings;

  struct Row {
    const char* operation;
    bool neutral;
  };
  // Starts true because Preload must not touch it: a base that cleared the flag while answering -2
  // would fail the row.
  bool done = true;
  // A width of 77 differs from the record's default of 0, so a GetLayout that reset the record
  // would be noticed. The order of 9 in the link serves the same purpose.
  SLocationLayout layout{77, 5};
  SLocationLink link;
  link.order = 9;
  SLocationSettings settings{1, 2, 3, 4};
  VSmartArray titles(nullptr), texts(nullptr);
  // Running the setters before the rows also shows that the base keeps nothing from them:
  // GetXMLView must still answer null for eXMLViewItem although SetXMLView has just been given a
  // tag for it.
  l->UpdateURLs(l);
  l->SetXMLPost(tag);
  l->SetXMLViewData(viewData);
  l->SetXMLView(eXMLViewItem, tag);
  l->SetBaseLocation(l);
  l->SetThumbnail(nullptr, true);
  l->Compress(0xFFFFFFFFu);
  l->SetLocationSettings(&settings);
  l->GetLayout(&layout);
  l->GetLink(&link);
  // Entries of a braced list are evaluated from top to bottom, and some rows depend on it:
  // "GetXMLView leaves the banks" inspects the handles that the row above passed in. Keep such
  // pairs in this order.
  const Row rows[] = {
      {"GetPreviewURL(false)", !l->GetPreviewURL(false)},
      {"GetPreviewURL(true)", !l->GetPreviewURL(true)},
      {"GetLock", l->GetLock() == -1},
      {"GetXMLView(3)", !l->GetXMLView(eXMLViewItem, &inViewData, &inStrings)},
      {"GetXMLView leaves the banks", inViewData.get() == viewData.get() && inStrings.get() == strings.get()},
      {"GetXMLAction", !l->GetXMLAction()},
      {"OnXMLAction", l->OnXMLAction(tag, helper) == -2},
      {"GetString", l->GetString(text, true).get() == text.get()},
      {"GetText", !l->GetText()},
      {"GetBlog", l->GetBlog(&titles, &texts) == -2 && !titles && !texts},
      {"GetProgram", !l->GetProgram()},
      {"GetCurrentProgram", !l->GetCurrentProgram()},
      {"GetLayout leaves the record", layout.minWidth == 77 && layout.flags == 5},
      {"GetLink leaves the record", link.order == 9 && !link.targetId},
      {"Preload", l->Preload(0, &done, helper) == -2 && done},
      {"Preload without done", l->Preload(3, nullptr, helper) == -2},
      {"CancelPreload", l->CancelPreload(helper) == 0},
      {"GetReaction(0)", l->GetReaction(eFieldPlayButton) == 0},
      {"GetReaction(2)", l->GetReaction(eFieldItem) == 0},
      {"CancelGetSubLocations", l->CancelGetSubLocations() == 0},
      {"GetLocationGroupName(3)", !l->GetLocationGroupName(ELocationGroupName(3))},
      {"GetLocationGroupName(-1)", !l->GetLocationGroupName(ELocationGroupName(-1))},
      {"GetMainInterfaceID", location->GetMainInterfaceID() == 378},
  };
  // EXPECT rather than ASSERT, so one run names each operation that deviates instead of stopping
  // at the first.
  for (const Row& r : rows) EXPECT_TRUE(r.neutral) << r.operation;
  // Nothing the base does reaches the helper.
  EXPECT_TRUE(helper->Calls().empty());
}

TEST_F(ContentLocationTest, GroupNamesAreTranslatedWithTheEnglishTextAsDefault) {
  // Without a translator the English text itself.
  registry->SetRow(GID_IVelmoraInternationalizer, {});
  EXPECT_EQ(S(location->GetLocationGroupName(eLocationGroupBookmarks)), "Bookmarks");

  Var<MarkingTranslator> translator(VelmoraNew<MarkingTranslator>());
  // The location already exists and has already answered "Bookmarks" without a translator.
  // Expecting "fr:Bookmarks" from it now means that neither the translator nor the name may be
  // remembered from the earlier call.
  registry->SetRow(GID_IVelmoraInternationalizer, {Fixed(translator)});
  EXPECT_EQ(S(location->GetLocationGroupName(eLocationGroupInformation)), "fr:Information");
  EXPECT_EQ(S(location->GetLocationGroupName(eLocationGroupBookmarks)), "fr:Bookmarks");
  // The text for this group is "Contains", which differs from the enumerator's name.
  EXPECT_EQ(S(location->GetLocationGroupName(eLocationGroupContents)), "fr:Contains");
  // A group without a name stays null even with a translator present; it must not become a bare
  // "fr:".
  EXPECT_FALSE(location->GetLocationGroupName(ELocationGroupName(3)));
}

TEST_F(ContentLocationTest, GenerationStartsAtZeroAndIsCopied) {
  EXPECT_EQ(location->GetGeneration(), 0);
  location->SetGeneration(5);
  EXPECT_EQ(location->GetGeneration(), 5);
  Var<MinimalLocation> copy(VelmoraNew<MinimalLocation>(*location.get()));
  EXPECT_EQ(copy->GetGeneration(), 5);
  // Changing the copy must leave the source at 5, so the generation is held per object and not
  // shared.
  copy->SetGeneration(kGenerationDone);
  EXPECT_EQ(location->GetGeneration(), 5);
  EXPECT_EQ(copy->GetGeneration(), kGenerationDone);
}

TEST_F(ContentLocationTest, TypeIdJoinsTheBase) {
  EXPECT_EQ(S(location->GetLocationTypeIDBase()), "tv3");
  location->SetBase(UStr(u"42"));
  // The slash appears only together with a base; the check above expects "tv3" with nothing after
  // it.
  EXPECT_EQ(S(location->GetLocationTypeIDBase()), "tv3/42");
  // The base class itself keeps no base.
  Var<MinimalLocation> other(VelmoraNew<MinimalLocation>());
  // The qualified call bypasses the override in MinimalLocation and reaches the base class's own
  // SetBase, which is expected to drop the value.
  other->CContentLocation::SetBase(UStr(u"42"));
  EXPECT_FALSE(other->CContentLocation::GetBase());
}

TEST(ContentLocationRecords, DefaultsAsCallersStartFrom) {
  // A const object without an initialiser is accepted only if its type provides the initial
  // values, so these declarations depend on the records' own defaults.
  const SLocationLayout layout;
  EXPECT_EQ(layout.minWidth, 0);
  EXPECT_EQ(layout.flags, kLocationAlignGroup | kLocationAlignArrange);
  const SLocationLink link;
  EXPECT_FALSE(link.targetId || link.albumId || link.type || link.attribute);
  EXPECT_EQ(link.order, 0);
  const SLocationSettings settings;
  // The OR of the four fields is zero only if each of them is zero, so one comparison covers them
  // all.
  EXPECT_EQ(settings.thumbWidth | settings.thumbHeight | settings.logoWidth | settings.logoHeight, 0);
  const SXMLActionButtons buttons;
  EXPECT_EQ(buttons.flags | buttons.playReaction | buttons.infoReaction | buttons.itemReaction, 0);
}

TEST_F(ContentLocationTest, ViewDataRecordTravelsThroughATypedBank) {
  VSmartTBank<VUString, VContentLocationXMLData> bank;
  VContentLocationXMLData record(VelmoraNew<CContentLocationXMLData>());
  record->name = UStr(u"logo");
  record->pictureURL = UStr(u"http://127.0.0.1/l.png");
  VUString key = UStr(u"logo");
  bank->AddRecord(key.Object(), record.Object());
  VContentLocationXMLData found = bank->TFindBody(key.get());
  ASSERT_TRUE(found);
  // The same object must come back, not an equal copy, so changes made through either handle are
  // seen through the other.
  EXPECT_EQ(found.get(), record.get());
  // Setting pictureURL and storing the record start no work: the state is still new and there is
  // no image.
  EXPECT_EQ(found->state, CContentLocationXMLData::eStateNew);
  EXPECT_FALSE(found->image);
}

// The TV application creates the locations by index; the order is part of the contract.
TEST(ContentLocationRegistry, LocationModulesInTheirFixedOrder) {
  const char* const expected[] = {"CContentLocationTV2",    "CContentLocationTV3",     "CContentLocationSlash",
                                  "CContentLocationVideoFiles", "CContentLocationTV", "CContentLocationCatalog",
                                  "CContentLocationTavoTV", "CContentLocationTVList", "CContentLocationTVQel"};
  const SModuleTableRow* row = nullptr;
  for (const SModuleTableRow& r : kModuleTableRows)
    if (r.id == GID_IVelmoraContentLocation) row = &r;
  // Must stop the test here, since row is dereferenced from the next line on.
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 9);
  // A row is a slice of kModuleTableImpls beginning at first. For i = 2 the entry at first + 2
  // must be "CContentLocationSlash"; the streamed index tells which position moved.
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(kModuleTableImpls[row->first + i].className, expected[i]) << i;
  // The root answers its own id.
  bool root = false;
  // The root has a row under a separate id and must be its sole implementation. If no such row
  // exists, root stays false and the check fails.
  for (const SModuleTableRow& r : kModuleTableRows)
    if (r.id == GID_IVelmoraContentLocationRoot)
      root = r.count == 1 && std::strcmp(kModuleTableImpls[r.first].className, "CContentLocationRoot") == 0;
  EXPECT_TRUE(root);
}

}  // namespace
