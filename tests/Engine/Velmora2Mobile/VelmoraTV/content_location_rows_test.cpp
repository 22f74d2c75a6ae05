// What the TV application relies on of the content locations, browser items, programme
// guides and per-file records, one row per operation, each on the real registered class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/OperationRows.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {
namespace {

// The table below pairs a sentence of expected behaviour with a lambda that builds its own
// objects, drives them through setters or an Init call, and reads the results back through the
// getters. Most objects are made through their interface with VelmoraCreate, while the catalog
// location is constructed directly as CContentLocationTV3. IdLocation is a stub whose ID is fixed
// at construction: the browser item row needs it only as an object to recognise again, and the
// catalog row takes the base from its ID. Order matters inside a row, since many checks depend on
// the state left by the calls before them.
class IdLocation : public StubLocation {
 public:
  explicit IdLocation(std::u16string id) : m_id(std::move(id)) {}
  const char16_t* GetLocationTypeID() override { return u"id"; }
  VUString GetLocationID() override { return UFromView(m_id); }
  const char* GetModuleName() override { return "IdLocation"; }

 private:
  std::u16string m_id;
};

class TVContentLocationRowsTest : public TVAppTest {};

TEST_F(TVContentLocationRowsTest, ContentRows) {
  // An ASSERT that fails inside a lambda returns from that lambda only, so it guards the later
  // lines of its own row.
  RunOperationRows({
      {"browser item: a new item is of kind 1 with no progress; texts, colours, caps, group, style and "
       "location come back as set; a clone keeps all but the location",
       [] {
         VVelmoraMobileBrowserItem item(VelmoraCreate);
         ASSERT_TRUE(item);
         EXPECT_EQ(item->GetType(), 1);
         // Any negative raw value passes as no progress; zero would fail here.
         EXPECT_LT(item->GetProgress().raw, 0);
         item->SetMainText(UStr(u"Channel 1"));
         item->SetText1(UStr(u"20:15 News"));
         item->SetText2(UStr(u"21:00 Film"));
         item->SetCAPS(0x40);
         item->SetGroup(3);
         // The three colours differ from one another, so a getter that swapped two of them would
         // be caught.
         const SRGBColor a{1, 2, 3, 4}, b{0xFF, 0xFF, 0xFF, 0}, c{9, 8, 7, 255};
         item->SetColors(a, b, c);
         Var<IdLocation, CVIDTemplate<GID_IVelmoraContentLocation>> location(VelmoraNew<IdLocation>(u"tv\\1"));
         item->SetLocation(location.get());
         fixpoint<16> half;
         // With 16 fractional bits, 1 << 15 is 32768 / 65536, which is 0.5.
         half.raw = 1 << 15;
         item->SetProgress(half);
         // The clone is taken after every setter has run, so the loop can hold it to the same
         // values as the original.
         VVelmoraMobileBrowserItem copy = item->Clone();
         ASSERT_TRUE(copy);
         for (IVelmoraMobileBrowserItem* i : {item.get(), copy.get()}) {
           EXPECT_EQ(u8(UView(i->GetMainText())), "Channel 1");
           EXPECT_EQ(u8(UView(i->GetText1())), "20:15 News");
           EXPECT_EQ(u8(UView(i->GetText2())), "21:00 Film");
           EXPECT_EQ(i->GetCAPS(), 0x40u);
           EXPECT_EQ(i->GetGroup(), 3);
           EXPECT_EQ(i->GetProgress().raw, 1 << 15);
           SRGBColor x, y, z;
           i->GetColors(&x, &y, &z);
           EXPECT_EQ(x, a);
           EXPECT_EQ(y, b);
           EXPECT_EQ(z, c);
         }
         // This compares pointers: the item must hand back the very object it was given, seen
         // through its interface.
         EXPECT_EQ(item->GetLocation().get(), static_cast<IVelmoraContentLocation*>(location.get()));
         EXPECT_FALSE(copy->GetLocation()) << "a clone stands for no location";
       }},
      {"programme day: items keep 64-bit millisecond times once packed; an index outside answers the bad "
       "index and leaves the outputs; a packed day takes no more items",
       [] {
         Var<IVelmoraMobileTVProgramDay, CVIDTemplate<GID_IVelmoraMobileTVProgramDay>> day(VelmoraCreate);
         ASSERT_TRUE(day);
         // 2^41 does not fit in 32 bits. Its low 32 bits are all zero, so a truncated start of the
         // second item would read 1800000 instead of big + 1800000.
         const int64_t big = int64_t(1) << 41;
         EXPECT_EQ(day->AddItem(big, big + 1800000, UStr(u"News")), 0);
         // A null title is accepted and reads back below as empty text. This item starts where the
         // first one ends.
         EXPECT_EQ(day->AddItem(big + 1800000, big + 5400000, nullptr), 0);
         EXPECT_EQ(day->GetNumItems(), 0) << "items count once packed";
         day->Compress();
         ASSERT_EQ(day->GetNumItems(), 2);
         int64_t start = 0, end = 0;
         VUString title;
         EXPECT_EQ(day->GetItem(1, &start, &end, &title), 0);
         EXPECT_EQ(start, big + 1800000);
         EXPECT_EQ(end, big + 5400000);
         EXPECT_EQ(u8(UView(title)), "");
         // Both outputs are preset to 7 so that a write by a failing call would show. With two
         // items the valid indexes are 0 and 1, so 2 and -1 test either side.
         start = end = 7;
         EXPECT_EQ(day->GetItem(2, &start, &end, nullptr), kTVProgramBadIndex);
         EXPECT_EQ(day->GetItem(-1, &start, &end, nullptr), kTVProgramBadIndex);
         EXPECT_EQ(start, 7);
         EXPECT_EQ(end, 7);
         EXPECT_NE(day->AddItem(big, big + 1, nullptr), 0);
         EXPECT_EQ(day->GetNumItems(), 2);
         VVelmoraMobileTVProgram guide(VelmoraCreate);
         ASSERT_TRUE(guide);
         EXPECT_EQ(guide->AddDay(day.get()), 0);
         VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
         ASSERT_TRUE(days);
         ASSERT_EQ(days->Count(), 1);
         EXPECT_EQ(days->TGetIndexed(0).get(), day.get());
       }},
      {"generations: a location keeps the generation it is given, 0 resets it; a finished generation "
       "reads as nothing more to make",
       [] {
         Var<CContentLocationTV3, CVIDTemplate<GID_IVelmoraContentLocation>> location(
             VelmoraNew<CContentLocationTV3>());
         location->SetGeneration(5);
         EXPECT_EQ(location->GetGeneration(), 5);
         // Resetting after 5 shows that 0 is really stored, not just left over from construction.
         location->SetGeneration(0);
         EXPECT_EQ(location->GetGeneration(), 0);
         EXPECT_EQ(location->TranslateGeneration(kGenerationDone), eGenerationNothing);
       }},
      {"catalog base: none at first; set from an entry's id after its last backslash; an id without one "
       "leaves the base",
       [] {
         Var<CContentLocationTV3, CVIDTemplate<GID_IVelmoraContentLocation>> catalog(
             VelmoraNew<CContentLocationTV3>());
         EXPECT_FALSE(catalog->GetBase());
         // The ID is vod\films\42 once the escapes are read. Cutting at the last backslash gives
         // 42, where the first would give films\42.
         Var<IdLocation, CVIDTemplate<GID_IVelmoraContentLocation>> entry(VelmoraNew<IdLocation>(u"vod\\films\\42"));
         catalog->SetBaseLocation(entry.get());
         EXPECT_EQ(u8(UView(catalog->GetBase())), "42");
         Var<IdLocation, CVIDTemplate<GID_IVelmoraContentLocation>> plain(VelmoraNew<IdLocation>(u"plain"));
         catalog->SetBaseLocation(plain.get());
         EXPECT_EQ(u8(UView(catalog->GetBase())), "42");
         // A null entry is tolerated and, like the plain ID, keeps the earlier base.
         catalog->SetBaseLocation(nullptr);
         EXPECT_EQ(u8(UView(catalog->GetBase())), "42");
         // SetBase takes the text as it is, with no backslash needed, and replaces the base
         // derived from the entry.
         catalog->SetBase(UStr(u"series"));
         EXPECT_EQ(u8(UView(catalog->GetBase())), "series");
       }},
      {"user stream record: the info text, file name and stream number given to Init come back",
       [] {
         VVelmoraUserStreamInfo info(VelmoraCreate);
         ASSERT_TRUE(info);
         // Before Init the info text is null.
         EXPECT_FALSE(info->GetInfo());
         info->Init(UStr(u"English 5.1"), UStr(u"/media/film.mkv"), 2);
         EXPECT_EQ(u8(UView(info->GetInfo())), "English 5.1");
         EXPECT_EQ(u8(UView(info->GetFileName())), "/media/film.mkv");
         EXPECT_EQ(info->GetStreamName(), 2);
       }},
  });
}

}  // namespace
}  // namespace velmora::test
