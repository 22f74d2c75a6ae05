// The root location: its own answers, the registered locations in registry order and
// listed only while valid, the navigation path (GetPath/SetPath, parent, sub-location),
// leaving a disk folder that was removed, and LoadID by type id.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/ContentLocation/ContentLocationRoot.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/StubLocation.h"

namespace {

using velmora::test::FakeLocationHelper;

std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

// A location whose validity the test switches and whose LoadID answers one id with the
// chain (itself, a child named after the id).
class Switchable : public StubLocation {
 public:
  // The fields are public so that a test can change a location after the root has been given it.
  // The defaults make it valid (0) and of type "fake".
  std::u16string type = u"fake", name;
  int valid = 0;

  // The pointer refers to the buffer of type, so it holds only until that string is next assigned.
  const char16_t* GetLocationTypeID() override { return type.c_str(); }
  VUString GetLocationID() override { return UFromView(name); }
  VUString GetLocationName() override { return UFromView(name); }
  int GetLocationType() override { return 4; }
  int IsValid() override { return valid; }
  // Answers an enumerator over an empty array rather than null, so a caller can iterate without a
  // special case.
  VVelmoraEnumerator GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) override {
    VSmartArray none(VelmoraCreate);
    return none->Enumerate(false);
  }
  // An unknown id gives an empty array, not null. For "x/y" the result is this location followed
  // by a new child "y", outermost first, the order in which the root's path then shows them.
  VSmartArray LoadID(IUString* id, IVelmoraContentLocationHelper*) override {
    VSmartArray chain(VelmoraCreate);
    if (UView(id) != u"x/y") return chain;
    Var<Switchable> child = VelmoraNew<Switchable>();
    child->name = u"y";
    chain->Add(QueryInterfaceID(GID_IVelmoraContentLocation));
    chain->Add(child->QueryInterfaceID(GID_IVelmoraContentLocation));
    return chain;
  }
  const char* GetModuleName() override { return "Switchable"; }
};

// Next comes before the first GetCurrent, and a null enumerator gives an empty list. The walk uses
// the enumerator up, so each listing is passed here once.
std::vector<std::string> Names(IVelmoraEnumerator* e) {
  std::vector<std::string> names;
  while (e && e->Next()) {
    VVelmoraContentLocation l = VVelmoraContentLocation::Query(e->GetCurrent());
    names.push_back(l ? S(l->GetLocationName().get()) : "(not a location)");
  }
  return names;
}

// Reads by index and leaves the array as it was, so the same path can be checked repeatedly. An
// entry that is not a location shows up as text instead of being skipped.
std::vector<std::string> Names(ISmartArray* a) {
  std::vector<std::string> names;
  for (int i = 0; a && i < a->Count(); ++i) {
    VVelmoraContentLocation l = VVelmoraContentLocation::Query(a->GetIndexed(i).get());
    names.push_back(l ? S(l->GetLocationName().get()) : "(not a location)");
  }
  return names;
}

class RootLocationTest : public velmora::test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    helper = VelmoraNew<FakeLocationHelper>();
  }
  // The root goes first, then the locations it was built over, then the helper that was set on it.
  void ReleaseAll() override {
    root.Release();
    fakes.clear();
    helper.Release();
  }
  // The registry's locations become three switchable ones, "a", "b" and "c".
  void MakeFakeRoot() {
    std::vector<velmora::test::TestRegistry::Factory> row;
    for (const char16_t* n : {u"a", u"b", u"c"}) {
      Var<Switchable> s = VelmoraNew<Switchable>();
      s->name = n;
      fakes.push_back(s);
      // Fixed supplies this very object, so a change to fakes[i] is seen by the root. That is how
      // a test switches a listed location to invalid.
      row.push_back(velmora::test::Fixed(s->QueryInterfaceID(GID_IVelmoraObject)));
    }
    registry->SetRow(GID_IVelmoraContentLocation, row);
    // The row is set before the root is created, so the root cannot pick up the application's own
    // locations instead of the three fakes.
    root = VVelmoraContentLocationRoot(VelmoraCreate);
    ASSERT_TRUE(root);
    root->SetHelper(helper.get());
  }
  VVelmoraContentLocation AsLocation() { return VVelmoraContentLocation::Query(root.Object()); }

  VVelmoraContentLocationRoot root;
  std::vector<Var<Switchable>> fakes;
  Var<FakeLocationHelper> helper;
};

TEST_F(RootLocationTest, OwnAnswers) {
  MakeFakeRoot();
  VVelmoraContentLocation self = AsLocation();
  ASSERT_TRUE(self);
  EXPECT_EQ(std::u16string(self->GetLocationTypeID()), u"root");
  EXPECT_EQ(S(self->GetLocationID().get()), "root");
  EXPECT_EQ(S(self->GetFullURL().get()), "");
  EXPECT_EQ(S(self->GetLocationName().get()), "MyPlaces");
  EXPECT_FALSE(self->GetLocationCaption());
  EXPECT_FALSE(self->GetLocationFormat());
  EXPECT_EQ(self->GetLocationDuration(), -1);
  EXPECT_EQ(self->GetLocationSize(), -1);
  EXPECT_EQ(self->GetLocationType(), 4);
  EXPECT_EQ(self->GetCAPS(), 0);
  EXPECT_EQ(self->IsValid(), 0);
  EXPECT_EQ(self->TranslateGeneration(0), eGenerationStoredPictures);
  EXPECT_EQ(self->TranslateGeneration(1), eGenerationThumbnail);
  EXPECT_EQ(self->TranslateGeneration(2), eGenerationNothing);
  // This is the location interface's LoadID, which finds nothing at the root even for the name of
  // a registered location. Finding by type is done by the root's own LoadID, which takes an id and
  // a type.
  EXPECT_FALSE(self->LoadID(UStr(u"a"), helper.get()));
  // Earlier calls may have left entries in the helper's record; clearing it lets the exact
  // comparison below cover GetCombiLogo alone.
  helper->ClearCalls();
  self->GetCombiLogo(helper.get());
  EXPECT_EQ(helper->Calls(), std::vector<std::string>{"GetIcon 5"});
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  VModule module = VModule::Query(root.Object());
  EXPECT_STREQ(module->GetModuleName(), "ContentLocationRoot");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraContentLocationRoot));
}

// The application's registry: all nine locations in their registered order; the root
// lists those that are valid, in that order.
TEST_F(RootLocationTest, RegisteredLocationsInOrder) {
  root = VVelmoraContentLocationRoot(VelmoraCreate);
  ASSERT_TRUE(root);
  // GetAllLocations is the unfiltered list, reached through the concrete class. It includes
  // invalid locations, which GetSubLocations leaves out.
  VSmartArray all = static_cast<CContentLocationRoot*>(root.get())->GetAllLocations();
  std::vector<std::string> modules, valid;
  for (int i = 0; i < all->Count(); ++i) {
    VVelmoraContentLocation l = VVelmoraContentLocation::Query(all->GetIndexed(i).get());
    modules.push_back(Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(l.Object())->GetModuleName());
    // The expected listing is worked out with the same rule, IsValid() == 0, because which
    // locations are valid is not fixed here. Only their order is.
    if (l->IsValid() == 0) valid.push_back(S(l->GetLocationName().get()));
  }
  EXPECT_EQ(modules, (std::vector<std::string>{"ContentLocationTV2", "ContentLocationTV3", "ContentLocationSlash",
                                               "ContentLocationVideoFiles", "ContentLocationTV", "ContentLocationCatalog",
                                               "ContentLocationTavoTV", "ContentLocationTVList",
                                               "ContentLocationTVQel"}));
  VVelmoraEnumerator listed = AsLocation()->GetSubLocations(UStr(u"*.*"), true, helper.get());
  EXPECT_EQ(Names(listed.get()), valid);
  // At least one location must be invalid, otherwise the comparison above would pass without any
  // filtering.
  EXPECT_LT(valid.size(), modules.size());  // the unconfigured catalogs are left out
}

TEST_F(RootLocationTest, OnlyValidLocationsAreListed) {
  MakeFakeRoot();
  // Zero alone means valid: -1 hides "b" here and 1 hides "c" below. "b" returns as soon as its
  // value is 0 again, so validity has to be asked at each listing.
  fakes[1]->valid = -1;
  EXPECT_EQ(Names(root->GetLocations(UStr(u"*.*")).get()), (std::vector<std::string>{"a", "c"}));
  fakes[1]->valid = 0;
  fakes[2]->valid = 1;
  EXPECT_EQ(Names(root->GetLocations(UStr(u"*.*")).get()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RootLocationTest, PathNavigation) {
  MakeFakeRoot();
  VSmartArray path = root->GetPath();
  ASSERT_EQ(path->Count(), 1);
  EXPECT_EQ(VVelmoraContentLocation::Query(path->GetIndexed(0).get()).get(), AsLocation().get());
  // Handing back the path [root] must leave one entry, not two: SetPath drops the first entry and
  // GetPath puts the root in front again.
  EXPECT_EQ(root->SetPath(path.get()), 0);
  EXPECT_EQ(root->GetPath()->Count(), 1);
  EXPECT_EQ(root->GetCurrentLocation().get(), AsLocation().get());

  // At the root there is no parent to go to, and a null sub-location is refused. Both answer -1
  // and must leave the path as it was.
  EXPECT_EQ(root->GoParent(), -1);
  EXPECT_EQ(root->GoSubLocation(nullptr), -1);
  EXPECT_EQ(root->GetPath()->Count(), 1);
  EXPECT_EQ(root->GoSubLocation(fakes[0].get()), 0);
  EXPECT_EQ(root->GoSubLocation(fakes[2].get()), 0);
  EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "a", "c"}));
  EXPECT_EQ(root->GetCurrentLocation().get(), static_cast<IVelmoraContentLocation*>(fakes[2].get()));
  EXPECT_EQ(root->GoParent(), 0);
  EXPECT_EQ(root->GetCurrentLocation().get(), static_cast<IVelmoraContentLocation*>(fakes[0].get()));

  // SetPath keeps the given array itself, without its first entry.
  VSmartArray given = root->GetPath();
  // given is [MyPlaces, a] at this point and becomes [MyPlaces, a, b]. SetPath then removes the
  // first entry from this same array, leaving [a, b].
  given->Add(fakes[1]->QueryInterfaceID(GID_IVelmoraContentLocation));
  ASSERT_EQ(root->SetPath(given.get()), 0);
  EXPECT_EQ(Names(given.get()), (std::vector<std::string>{"a", "b"}));
  // The array is now the root's live path, so adding "c" to it moves the current location without
  // any call on the root. A caller that goes on using an array it has passed to SetPath changes
  // the navigation.
  given->Add(fakes[2]->QueryInterfaceID(GID_IVelmoraContentLocation));
  EXPECT_EQ(root->GetCurrentLocation().get(), static_cast<IVelmoraContentLocation*>(fakes[2].get()));

  // CheckPath drops invalid entries from the end, keeping what it is told to keep.
  fakes[2]->valid = -1;
  fakes[1]->valid = -1;
  // The path is MyPlaces, a, b, c with b and c invalid. The number to keep does not count the
  // root: 2 protects "a" and "b", so only "c" goes. With 0 below, "b" goes too and the trimming
  // ends at "a", which is valid.
  root->CheckPath(2);
  EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "a", "b"}));
  root->CheckPath(0);
  EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "a"}));
}

TEST_F(RootLocationTest, LoadIDByTypeId) {
  MakeFakeRoot();
  fakes[1]->type = u"other";
  // Gives the path a recognisable state, [MyPlaces, c], so that each refused call can be shown to
  // leave it alone.
  root->GoSubLocation(fakes[2].get());
  struct SCase {
    const char16_t* id;
    const char16_t* type;
  } refused[] = {{nullptr, u"fake"}, {u"x/y", nullptr}, {u"x/y", u"FAKE"}, {u"x/y", u"none"}, {u"x/z", u"fake"}};
  for (const SCase& c : refused) {
    // The temporary strings live until the end of the full expression, so the raw pointers stay
    // valid throughout the call.
    EXPECT_EQ(root->LoadID(c.id ? UStr(c.id).get() : nullptr, c.type ? UStr(c.type).get() : nullptr), -1);
    EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "c"}));
  }
  // The first location of the type that recognises the id gives the path.
  ASSERT_EQ(root->LoadID(UStr(u"x/y"), UStr(u"fake")), 0);
  // Both "a" and "c" have type "fake" and would accept the id; "a" wins by registry order. The
  // chain [a, y] replaces the old path, so "c" is gone instead of being kept in front.
  EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "a", "y"}));
  EXPECT_EQ(S(root->GetCurrentLocation()->GetLocationName().get()), "y");
  // Only "b" has this type, so the same id now leads through it, although "a" comes earlier in the
  // registry.
  ASSERT_EQ(root->LoadID(UStr(u"x/y"), UStr(u"other")), 0);
  EXPECT_EQ(Names(root->GetPath().get()), (std::vector<std::string>{"MyPlaces", "b", "y"}));
}

// A disk folder entered and then removed is left: the listing is the parent's (files are
// named without their extension), and the root's once the parent is gone too.
TEST_F(RootLocationTest, RemovedFolderIsLeft) {
  MakeFakeRoot();
  velmora::test::ScratchDir scratch;
  namespace fs = std::filesystem;
  fs::create_directories(scratch.file("a/b"));
  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // anything lists the folder.
  std::ofstream(scratch.file("a/file.avi")) << "x";
  std::ofstream(scratch.file("a/b/inner.avi")) << "x";
  // The folder location is given its path with a trailing slash, which the lambda adds to the
  // plain scratch path.
  auto folder = [&](const std::string& p) {
    return Var<CContentLocationFS>(
        VelmoraNew<CContentLocationFS>(UStrFromUtf8((p + "/").c_str()), true, helper.get(), eIconCatalogFolder, nullptr));
  };
  Var<CContentLocationFS> a = folder(scratch.file("a")), b = folder(scratch.file("a/b"));
  root->GoSubLocation(a.get());
  root->GoSubLocation(b.get());
  EXPECT_EQ(Names(root->GetLocations(UStr(u"*.*")).get()), (std::vector<std::string>{"inner"}));
  fs::remove_all(scratch.file("a/b"));
  // The listing itself moves the path: with a/b gone the root falls back to "a" and lists that.
  // Only "file" remains there, since the subfolder no longer exists.
  std::vector<std::string> listed = Names(root->GetLocations(UStr(u"*.*")).get());
  EXPECT_EQ(listed, (std::vector<std::string>{"file"}));
  // The root and "a" are left; the entry for the removed folder must be gone from the path, not
  // just passed over in the listing.
  EXPECT_EQ(root->GetPath()->Count(), 2);
  fs::remove_all(scratch.file("a"));
  // These are the names of the three registered fakes, not of the scratch folders "a" and "b",
  // which no longer exist.
  EXPECT_EQ(Names(root->GetLocations(UStr(u"*.*")).get()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(root->GetPath()->Count(), 1);
}

}  // namespace
