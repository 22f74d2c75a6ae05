// Module settings records: lifetimes on load, renewal rules, and a save -> write ->
// load round trip.
#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Core/VelmoraModuleSettingsManager.h"
#include "Engine/Core/VelmoraXMLTag.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

// Runs the manager on a fake clock. `now` is in milliseconds, so a test ages its records by adding
// to it instead of sleeping.
class ModuleSettings : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    manager = VelmoraNew<CVelmoraModuleSettingsManager>();
    hold = manager;
    // The lambda reads the member on every call, so a later `now +=` moves the manager's clock
    // with no further setup.
    manager->SetClockForTest([this] { return now; });
  }
  void TearDown() override {
    // Dropped while the services still run; `manager` is a raw pointer and must not be used after
    // this.
    hold = nullptr;
    ServicesTest::TearDown();
  }
  // `time` is in milliseconds but `timeout` is in seconds. A null id or `withTimes` false leaves
  // the parameters out altogether instead of writing empty or zero values.
  VVelmoraXMLTag Record(const char16_t* id, long long time, int timeout, bool withTimes = true) {
    VVelmoraXMLTag r(VelmoraCreate);
    r->SetName(UStr(u"record"));
    if (id) r->SetParameter(u"id", UStr(id));
    if (withTimes) {
      r->SetParameterI64(u"time", time);
      r->SetParameterI32(u"timeout", timeout);
    }
    return r;
  }
  long long now = 1'800'000'000'000LL;
  CVelmoraModuleSettingsManager* manager = nullptr;
  VVelmoraModuleSettingsManager hold;
};

TEST_F(ModuleSettings, LoadDropsExpiredAndFutureRecordsAndKeepsForeignElements) {
  VVelmoraXMLTag storage(VelmoraCreate);
  storage->SetName(UStr(u"modulesettings"));
  // With a timeout of 3600 s, an age of 3601 s is one second too old and 3599 s is still good. A
  // time 60 s ahead of the clock is dropped too, while a timeout of 0 or -1 never expires, even at
  // an age of 1,000,000 s.
  storage->Add(Record(u"old", now - 3601000, 3600).Object());
  storage->Add(Record(u"fresh", now - 3599000, 3600).Object());
  storage->Add(Record(u"future", now + 60000, 3600).Object());
  storage->Add(Record(u"forever0", now - 1'000'000'000, 0).Object());
  storage->Add(Record(u"forever-1", now - 1'000'000'000, -1).Object());
  storage->Add(Record(nullptr, 0, 0, false).Object());  // no id: stays, never returned
  VVelmoraXMLTag other(VelmoraCreate);
  other->SetName(UStr(u"other"));
  storage->Add(other.Object());
  EXPECT_EQ(manager->SetSettingsStorage(storage.get()), 0);
  // Loading prunes the caller's own tag: of seven children, "old" and "future" are gone, and the
  // record without an id and the foreign element remain.
  EXPECT_EQ(storage->Count(), 5);
  for (const char16_t* id : {u"fresh", u"forever0", u"forever-1"})
    EXPECT_TRUE(manager->GetXMLSettings(UStr(id).get(), false, nullptr)) << u8(id);
  for (const char16_t* id : {u"old", u"future"}) EXPECT_FALSE(manager->GetXMLSettings(UStr(id).get(), false, nullptr));
  // Only records with a positive timeout are stamped on save.
  bool created = false;
  VVelmoraXMLTag added = manager->GetXMLSettings(UStr(u"new").get(), true, &created);
  ASSERT_TRUE(added);
  EXPECT_TRUE(created);
  VVelmoraXMLTag saved = manager->SaveSettings();
  EXPECT_FALSE(added->GetParameter(u"time"));
  EXPECT_TRUE(manager->GetXMLSettings(UStr(u"fresh").get(), false, nullptr)->GetParameter(u"time"));
  EXPECT_EQ(std::u16string(saved->GetName().Text()), u"modulesettings");
}

TEST_F(ModuleSettings, RenewalRules) {
  manager->SetSettingsStorage(nullptr);
  VUString id = UStr(u"player");
  // Setting a timeout does not work on an unknown id; the record must first be made by
  // GetXMLSettings with its create flag true.
  EXPECT_EQ(manager->SetTimeout(id.get(), 10), -1);
  manager->GetXMLSettings(id.get(), true, nullptr);
  EXPECT_EQ(manager->LimitTimeout(id.get(), 60), 0);  // fresh: time := now, timeout 60
  now += 59000;
  // A max age of 0 adds no limit of its own, so only the timeout of 60 s counts: 59 s passes, 61 s
  // fails.
  EXPECT_TRUE(manager->CheckXMLSettings(id.get(), 0));
  now += 2000;
  EXPECT_FALSE(manager->CheckXMLSettings(id.get(), 0));
  EXPECT_FALSE(manager->GetXMLSettings(id.get(), false, nullptr));  // expired: deleted on access

  manager->GetXMLSettings(id.get(), true, nullptr);
  EXPECT_EQ(manager->SetTimeout(id.get(), 3600), 0);
  EXPECT_EQ(manager->LimitTimeout(id.get(), 7200), 0);
  now += 20000;
  // Failing the caller's age limit does not delete the record, unlike running past its timeout:
  // the next two checks still find it.
  EXPECT_FALSE(manager->CheckXMLSettings(id.get(), 10));  // renewed 20 s ago, max age 10
  EXPECT_TRUE(manager->CheckXMLSettings(id.get(), 30));
  EXPECT_TRUE(manager->GetXMLSettings(id.get(), false, nullptr));
  now += 3590 * 1000;  // 3610 s after renewal: past 3600 (7200 did not lengthen it)
  EXPECT_FALSE(manager->GetXMLSettings(id.get(), false, nullptr));
  // The failed lookup above already removed the record, so there is nothing left to delete.
  EXPECT_EQ(manager->DeleteXMLSettings(id.get()), -1);
}

TEST_F(ModuleSettings, ExtremeTimesAndAgesDoNotOverflow) {
  // Times come from the settings file and ages from callers: any value is answered.
  VVelmoraXMLTag storage(VelmoraCreate);
  storage->SetName(UStr(u"modulesettings"));
  storage->Add(Record(u"ancient", INT64_MIN, INT32_MAX).Object());
  storage->Add(Record(u"none", INT64_MIN, 0).Object());
  // The age equals the timeout to the millisecond, and the limit is inclusive, so this record is
  // still valid at `now`.
  storage->Add(Record(u"edge", now - 1000LL * INT32_MAX, INT32_MAX).Object());
  EXPECT_EQ(manager->SetSettingsStorage(storage.get()), 0);
  EXPECT_FALSE(manager->GetXMLSettings(UStr(u"ancient").get(), false, nullptr));
  EXPECT_TRUE(manager->CheckXMLSettings(UStr(u"edge").get(), INT64_MAX));
  // Without a timeout only the max age counts. The age, `now - INT64_MIN`, does not fit in 64
  // signed bits, yet it is below INT64_MAX seconds and above INT64_MAX / 1000 seconds, hence true
  // here and false on the next line.
  EXPECT_TRUE(manager->CheckXMLSettings(UStr(u"none").get(), INT64_MAX));
  EXPECT_FALSE(manager->CheckXMLSettings(UStr(u"none").get(), INT64_MAX / 1000));
  EXPECT_FALSE(manager->CheckXMLSettings(UStr(u"edge").get(), INT32_MAX - 1LL));
  now += 1;  // one millisecond past the edge
  // Shows that ages are compared in milliseconds: cut down to whole seconds, this one would still
  // equal the timeout and pass.
  EXPECT_FALSE(manager->CheckXMLSettings(UStr(u"edge").get(), INT64_MAX));
}

TEST_F(ModuleSettings, SavedRecordsSurviveWriterAndReader) {
  manager->SetSettingsStorage(nullptr);
  VVelmoraXMLTag r = manager->GetXMLSettings(UStr(u"tv").get(), true, nullptr);
  r->SetParameter(u"channel", UStr(u"12"));
  manager->SetTimeout(UStr(u"tv").get(), 3600);
  manager->GetXMLSettings(UStr(u"keep").get(), true, nullptr);
  VVelmoraXMLTag saved = manager->SaveSettings();

  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  buffer->Init(0);
  ASSERT_EQ(saved->Save(VelmoraFromObject<IVelmoraDestStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream)),
                        1200, kXMLFormatEscaped),
            0);
  auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(buffer.Object());
  // The same buffer is written and then read, so it is rewound to let the load start at the first
  // byte.
  seek->SetBinPosition(0);
  VVelmoraXMLTag loaded(VelmoraCreate);
  ASSERT_EQ(loaded->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                         nullptr),
            0);
  // One second is well inside the 3600 s timeout of "tv", so the reload must keep it; "keep" has
  // no timeout and cannot expire.
  now += 1000;
  manager->SetSettingsStorage(loaded.get());
  VVelmoraXMLTag back = manager->GetXMLSettings(UStr(u"tv").get(), false, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetInt(u"channel", 0), 12);
  EXPECT_EQ(back->GetParameterI32(u"timeout"), 3600);
  EXPECT_TRUE(manager->GetXMLSettings(UStr(u"keep").get(), false, nullptr));
}

}  // namespace
}  // namespace velmora::test
