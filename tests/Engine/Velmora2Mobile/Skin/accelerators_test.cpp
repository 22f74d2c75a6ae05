// The accelerators manager over the platform's key-name table: predefined combinations,
// presses and releases, texts with bad parts, the command table, and a manager without
// a key-name table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "tests/support/ServicesFixture.h"

namespace {

// Presses and releases keys on an accelerators manager and compares the result and command id it
// reports. Code turns a key name into its code by the platform table, and Press hands that code to
// Accelerate and joins both outcomes into one string such as "0/775". The manager remembers the
// keys that are down from call to call, so the order of presses within a test matters, and Reset
// has to come before an unrelated combination is tried.
class Accelerators : public velmora::test::ServicesTest {
 protected:
  static uint32_t Code(const char* name) { return CAcceleratorsManager::GetCode(name, CAcceleratorsPlatformTable::kTable); }
  // Accelerate's result and id as "result/id".
  static std::string Press(CAcceleratorsManager* m, const char* key, bool down) {
    // No command has this id, so an expected "-1/0" also proves that a miss writes 0 instead of
    // leaving the caller's variable as it was.
    uint32_t id = 12345;
    const int r = m->Accelerate(Code(key), down, id);
    return std::to_string(r) + "/" + std::to_string(id);
  }
};

TEST_F(Accelerators, CreatedByIdWithThePlatformTable) {
  VAcceleratorsManager m(VelmoraCreate);
  ASSERT_TRUE(m);
  uint32_t id = 0;
  EXPECT_EQ(m->Accelerate(Code("F1"), true, id), 0);
  EXPECT_EQ(id, 138u);  // OSDInfo
  VAcceleratorsPlatformTable a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());  // one shared instance
}

TEST_F(Accelerators, EnterWinsOverReturn) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(CAcceleratorsPlatformTable::kTable));
  EXPECT_EQ(Press(m.get(), "return", true), "0/775");
  // A release is answered for the keys that were down before it, so it names the same command as
  // the press.
  EXPECT_EQ(Press(m.get(), "return", false), "0/775");
}

TEST_F(Accelerators, AltThenEnter) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(CAcceleratorsPlatformTable::kTable));
  EXPECT_EQ(Press(m.get(), "Alt", true), "-1/0");
  // Alt is still down, so the pair is looked up: 259, where Enter alone would give 775.
  EXPECT_EQ(Press(m.get(), "Enter", true), "0/259");
  EXPECT_EQ(Press(m.get(), "Enter", true), "0/259");  // a repeated press changes nothing
  EXPECT_EQ(m->KeysDown().size(), 2u);
  EXPECT_EQ(Press(m.get(), "Enter", false), "0/259");
  EXPECT_EQ(Press(m.get(), "Alt", false), "-1/0");
  EXPECT_TRUE(m->KeysDown().empty());
  // Releasing a key that is not down reports what the keys down map to.
  EXPECT_EQ(Press(m.get(), "Ctrl", true), "-1/0");
  EXPECT_EQ(Press(m.get(), "left", true), "0/158");
  // With Ctrl down "left" gave 158; once the keys down are forgotten it stands alone and gives
  // 147.
  m->Reset();
  EXPECT_EQ(Press(m.get(), "left", true), "0/147");
}

TEST_F(Accelerators, Predefined) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(CAcceleratorsPlatformTable::kTable));
  struct Row {
    const char* key;
    uint32_t id;
  } rows[] = {{"0", 128}, {"1", 129}, {"5", 133}, {"9", 137}, {"up", 149},   {"down", 150},
              {"left", 147}, {"right", 148}, {"escape", 146}, {"space", 151}, {"F1", 138}, {"Enter", 775}};
  for (const Row& r : rows) {
    // Without this the previous row's key would still be down and the next press would be looked
    // up as a pair.
    m->Reset();
    EXPECT_EQ(Press(m.get(), r.key, true), "0/" + std::to_string(r.id)) << r.key;
  }
  EXPECT_EQ(m->CombinationCount(), 22u);
}

TEST_F(Accelerators, TextsWithBadPartsAddNothing) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(CAcceleratorsPlatformTable::kTable));
  const size_t before = m->CombinationCount();
  // "About" is a real command, so these refusals come from the key texts; the next line pairs a
  // good key text with an unknown command.
  for (const char* keys : {"Ctrl++S", "Ctrl+", "+S", "", "Ctrl+Nokey", "A"}) EXPECT_EQ(m->Add(keys, "About"), -1) << keys;
  EXPECT_EQ(m->Add("Ctrl+S", "NoSuchCommand"), -1);
  EXPECT_EQ(m->CombinationCount(), before);
  // Order and letter case of the names do not matter.
  EXPECT_EQ(m->Add("s+ctrl+SHIFT", "About"), 0);
  // The match is exact: one or two of the three keys give -1, and the id comes with the third, in
  // whatever order they go down.
  EXPECT_EQ(Press(m.get(), "Shift", true), "-1/0");
  EXPECT_EQ(Press(m.get(), "S", true), "-1/0");
  EXPECT_EQ(Press(m.get(), "control", true), "0/517");
  // A later combination of the same keys never wins.
  EXPECT_EQ(m->Add("Ctrl+S+Shift", "Info"), 0);
  // Reset forgets the keys down but keeps the combinations, so 517 can still be found below.
  m->Reset();
  EXPECT_EQ(Press(m.get(), "Ctrl", true), "-1/0");
  EXPECT_EQ(Press(m.get(), "Shift", true), "-1/0");
  EXPECT_EQ(Press(m.get(), "S", true), "0/517");
}

TEST_F(Accelerators, KeyCodesSortUnsigned) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(nullptr));
  EXPECT_EQ(m->Add(0x80000000u, 517), 0);
  EXPECT_EQ(m->Add(0u, 517), 0);   // not added: key 0
  EXPECT_EQ(m->Add(5u, 0), 0);     // not added: id 0
  // In a signed comparison 0x80000001 and 0xFFFFFFFF would be negative and sort ahead of 0.
  std::vector<uint32_t> codes{0x80000001u, 3u, 0xFFFFFFFFu, 0u};
  CAcceleratorsManager::Sort(codes);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0u, 3u, 0x80000001u, 0xFFFFFFFFu}));
  uint32_t id = 0;
  EXPECT_EQ(m->Accelerate(0x80000000u, true, id), 0);
  EXPECT_EQ(id, 517u);
  EXPECT_EQ(m->Accelerate(3u, true, id), -1);  // two keys down now
  EXPECT_EQ(m->KeysDown(), (std::vector<uint32_t>{3u, 0x80000000u}));
}

TEST_F(Accelerators, WithoutAKeyTableTextsAddNothing) {
  Var<CAcceleratorsManager> m(VelmoraNew<CAcceleratorsManager>(nullptr));
  EXPECT_EQ(m->CombinationCount(), 0u);
  EXPECT_EQ(m->Add("Enter", "Enter"), -1);
  EXPECT_EQ(m->CombinationCount(), 0u);
  // Adding by code needs no name lookup, so it works where the text form has just failed.
  EXPECT_EQ(m->Add(36u, 775u), 0);
  uint32_t id = 0;
  EXPECT_EQ(m->Accelerate(36, true, id), 0);
  EXPECT_EQ(id, 775u);
}

TEST_F(Accelerators, CommandTable) {
  std::set<std::string> names;
  std::set<uint32_t> ids;
  int rows = 0;
  // The table has no stored length; a row with an empty name ends it.
  for (const SAcceleratorsMap* r = CAcceleratorsManager::kCommands; r->name[0]; ++r, ++rows) {
    const uint32_t id = r->code;
    EXPECT_TRUE((id >= 128 && id <= 169) || (id >= 256 && id <= 263) || (id >= 512 && id <= 541) ||
                (id >= 768 && id <= 807))
        << r->name;
    EXPECT_TRUE(names.insert(r->name).second) << r->name;
    EXPECT_TRUE(ids.insert(id).second) << r->name;
    EXPECT_LT(std::strlen(r->name), sizeof(r->name));
  }
  // The four ranges hold 42 + 8 + 30 + 40 = 120 ids, so with 114 distinct ones six numbers stay
  // unused.
  EXPECT_EQ(rows, 114);
  struct Row {
    const char* name;
    uint32_t id;
  } spot[] = {{"Fullscreen", 259}, {"enter", 775}, {"NUMBUTTON7", 135}, {"Options", 521}, {"VelmoraComplexOSDFilter", 807},
              {"DelegateCallMemberManager", 540}, {"SysColorChanged", 169}, {"NoSuch", 0}, {nullptr, 0}};
  // Names match whatever their letter case, and an unknown or null name gives 0, which is no
  // command's id.
  for (const Row& r : spot) EXPECT_EQ(CAcceleratorsManager::GetCode(r.name, CAcceleratorsManager::kCommands), r.id);
}

}  // namespace
