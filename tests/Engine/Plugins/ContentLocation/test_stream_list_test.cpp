// The test stream list location: its entries come from the developer's file named by
// VELMORA_TEST_STREAMS (the repository's sample), fresh objects at every listing; the
// list's and an entry's answers; and no list, one log line, for a file that is missing,
// empty or not a list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/ContentLocation/ContentLocationTVList.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::FakeLocationHelper;

// A null string prints as "(null)", so a check against "" passes only for a real empty string, not
// for a missing one.
std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

// A null enumerator gives an empty vector just as an exhausted one does, so checks on emptiness
// accept either answer.
std::vector<VVelmoraContentLocation> List(IVelmoraContentLocation* l, IVelmoraContentLocationHelper* helper) {
  std::vector<VVelmoraContentLocation> out;
  VVelmoraEnumerator e = l->GetSubLocations(UStr(u"*.*"), true, helper);
  while (e && e->Next()) out.push_back(VVelmoraContentLocation::Query(e->GetCurrent()));
  return out;
}

class TestStreamListTest : public velmora::test::ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    helper = VelmoraNew<FakeLocationHelper>();
    list = VVelmoraContentLocation(VelmoraCreate, 7);
    // Cleared here as well as in ReleaseAll, so neither a value from the developer's shell nor a
    // path left by another test reaches the list.
    unsetenv(CContentLocationTVList::kStreamsVariable);
  }
  void ReleaseAll() override {
    unsetenv(CContentLocationTVList::kStreamsVariable);
    list.Release();
    helper.Release();
  }
  // The last argument makes setenv overwrite, which lets a loop switch files. The list object
  // already exists by then, so these tests rely on the variable being read at listing time.
  void UseFile(const std::string& path) { setenv(CContentLocationTVList::kStreamsVariable, path.c_str(), 1); }

  VVelmoraContentLocation list;
  Var<FakeLocationHelper> helper;
};

TEST_F(TestStreamListTest, SampleListsFreshEntries) {
  ASSERT_TRUE(list);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  // The list was created by number alone; the module name shows that 7 really gives this class.
  EXPECT_STREQ(VModule::Query(list.Object())->GetModuleName(), "ContentLocationTVList");
  UseFile(velmora::test::SourceTreePath("tests/data/locations/test_streams.txt"));
  std::vector<VVelmoraContentLocation> first = List(list.get(), helper.get());
  std::vector<VVelmoraContentLocation> second = List(list.get(), helper.get());
  // These must stop the test on failure, because the loop below indexes both vectors and the four
  // expected rows with the same i.
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), first.size());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"xttpt://127.0.0.1:9000/1", "Loopback channel 1"},
      {"xttpo://127.0.0.1:9001/2?formatid=2", "Loopback channel 2"},
      {"rtsp://127.0.0.1:8554/clip", "Loopback RTSP clip"},
      {"/tmp/velmora-test-clip.avi", "/tmp/velmora-test-clip.avi"}};
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    // Both listings are still held here, so a freed object's address can't be reused and make two
    // distinct entries look equal.
    EXPECT_NE(first[i].get(), second[i].get());
    EXPECT_EQ(S(first[i]->GetFullURL().get()), want[i].first);
    EXPECT_EQ(S(second[i]->GetFullURL().get()), want[i].first);
    EXPECT_EQ(S(first[i]->GetLocationID().get()), want[i].first);
    EXPECT_EQ(S(first[i]->GetLocationName().get()), want[i].second);
    EXPECT_EQ(S(second[i]->GetLocationName().get()), want[i].second);
    EXPECT_EQ(std::u16string(first[i]->GetLocationTypeID()), u"tvlist");
    EXPECT_EQ(first[i]->GetLocationType(), 2);
    EXPECT_EQ(first[i]->GetCAPS(), kLocationCapsService);
    EXPECT_TRUE(List(first[i].get(), helper.get()).empty());
    EXPECT_FALSE(first[i]->GetLogo(helper.get()));
    // Whatever ID is asked for, the chain holds one element, and it is the very same object, not a
    // copy.
    VSmartArray chain = first[i]->LoadID(UStr(u"anything"), helper.get());
    ASSERT_EQ(chain->Count(), 1);
    EXPECT_EQ(VVelmoraContentLocation::Query(chain->GetIndexed(0).get()).get(), first[i].get());
  }
  // An entry never asks the helper for a picture; the list asks for its folder icon.
  EXPECT_TRUE(helper->Calls().empty());
  // Must follow the check for no calls, since this request records one.
  list->GetThumbnail(helper.get());
  EXPECT_EQ(helper->Calls(), std::vector<std::string>{"GetIconByName file_tv_folder"});
  EXPECT_EQ(S(list->GetLocationName().get()), "TV List");
  EXPECT_EQ(S(list->GetLocationID().get()), "tvlist");
  EXPECT_EQ(S(list->GetFullURL().get()), "");
  EXPECT_EQ(list->GetLocationType(), 4);
  EXPECT_EQ(list->GetCAPS(), kLocationCapsService);
  EXPECT_EQ(list->IsValid(), 0);
  EXPECT_EQ(list->TranslateGeneration(0), 1);
  EXPECT_TRUE(logger->Lines().empty());
}

// Without the variable the list is empty and says nothing; a file that is missing,
// empty or not a list gives an empty list and one log line without any entry's URL.
TEST_F(TestStreamListTest, NoUsableFileGivesEmptyList) {
  EXPECT_TRUE(List(list.get(), helper.get()).empty());
  EXPECT_TRUE(logger->Lines().empty());

  velmora::test::ScratchDir scratch;
  // In the last two cases a valid address comes first or shares the line, and still nothing may be
  // listed: one bad line rejects the whole file.
  struct SCase {
    const char* what;
    const char* text;  // null: no file
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"comments only", "# nothing\n\n"},
      {"space in URL", "xttpt://127.0.0.1:9000/1 secret\tname\n"},
      {"not an address", "xttpt://127.0.0.1:9000/1\tgood\njust-a-word\n"},
      {"control character", "xttpt://127.0.0.1:9000/1\tna\x01me\n"},
  };
  // Numbering gives each case its own path, so "list0" of the missing case is never created by
  // another.
  int n = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch.file("list" + std::to_string(n++));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // listing reads it.
    if (c.text) std::ofstream(path) << c.text;
    UseFile(path);
    // Drops the previous case's line, so the count of one below belongs to this case.
    logger->ClearLines();
    EXPECT_TRUE(List(list.get(), helper.get()).empty());
    std::vector<std::string> lines = logger->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("127.0.0.1"), std::string::npos) << lines[0];
  }
  // Too many entries.
  const std::string big = scratch.file("big");
  {
    // The enclosing block closes the stream, and so flushes it, before the list reads the file.
    std::ofstream out(big);
    for (size_t i = 0; i <= CContentLocationTVList::kMaxEntries; ++i) out << "xttpt://127.0.0.1:9000/" << i << "\n";
  }
  UseFile(big);
  logger->ClearLines();
  // Going over the limit yields nothing at all, not the first kMaxEntries entries.
  EXPECT_TRUE(List(list.get(), helper.get()).empty());
  EXPECT_EQ(logger->Lines().size(), 1u);
}

}  // namespace
