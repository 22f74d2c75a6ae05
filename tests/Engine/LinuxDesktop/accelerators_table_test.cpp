// The platform's key-name table: its rows and their lookup, and the SDL scancode mapping
// checked against SDL2's own key names: every row's key, as SDL names it, yields the
// row's code.
#include <gtest/gtest.h>

#include <SDL2/SDL_keyboard.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "tests/support/ServicesFixture.h"

namespace {

// Goes through the manager's own GetCode with the platform table, so the cases below check the
// matching rules as well as the rows; a name with no row gives 0.
uint32_t Code(const char* name) { return CAcceleratorsManager::GetCode(name, CAcceleratorsPlatformTable::kTable); }

TEST(AcceleratorsTable, RowsAndLookup) {
  int rows = 0;
  // The table has no stored length: a row with an empty name ends it, here and in the loop of the
  // next test. Adding or removing a row changes both the 96 and the index of the end row.
  for (const SAcceleratorsMap* r = CAcceleratorsPlatformTable::kTable; r->name[0]; ++r) ++rows;
  EXPECT_EQ(rows, 96);
  const SAcceleratorsMap& end = CAcceleratorsPlatformTable::kTable[96];
  EXPECT_EQ(end.code, 0u);
  EXPECT_EQ(end.name[0], 0);
  // Upper and lower case match alike, but the whole name must match: "Enter" gives 36, while
  // "Enter " with a trailing space gives 0.
  struct Row {
    const char* name;
    uint32_t code;
  } cases[] = {{"Enter", 36},      {"return", 36},      {"RETURN", 36},      {"ALT", 58},   {"option", 58},
               {"Ctrl", 59},       {"control", 59},     {"Cmd (Apple)", 55}, {"Escape", 53}, {"Space", 49},
               {"Tab", 48},        {"Shift", 56},       {"Left", 123},       {"right", 124}, {"Down", 125},
               {"up", 126},        {"F1", 122},         {"f15", 113},        {"0", 29},      {"1", 18},
               {"2", 19},          {"3", 20},           {"4", 21},           {"5", 23},      {"6", 22},
               {"7", 26},          {"8", 28},           {"9", 25},           {"\\", 42},     {"numpad9", 92},
               {"Del (Below the Help Key)", 117},       {"Del (Below the Help Key)x", 0},
               {"Del (Below the Help Key) and more", 0}, {"Nothing", 0},     {"", 0},        {"Enter ", 0}};
  for (const Row& c : cases) EXPECT_EQ(Code(c.name), c.code) << c.name;
}

TEST(AcceleratorsTable, ScancodesYieldTheirRowsCodes) {
  // SDL's names where they differ from the row's.
  const std::map<std::string, std::vector<std::string>> sdlNames = {
      {"Enter", {"Return", "Keypad Enter"}},
      {"Return", {"Return", "Keypad Enter"}},
      {"~", {"`"}},
      {"Delete", {"Backspace"}},
      {"Del (Below the Help Key)", {"Delete"}},
      {"Caps Lock", {"CapsLock"}},
      {"Cmd (Apple)", {"Left GUI", "Right GUI"}},
      {"Shift", {"Left Shift", "Right Shift"}},
      {"Option", {"Left Alt", "Right Alt"}},
      {"Alt", {"Left Alt", "Right Alt"}},
      {"Control", {"Left Ctrl", "Right Ctrl"}},
      {"Ctrl", {"Left Ctrl", "Right Ctrl"}},
      {"NUMPAD=", {"Keypad ="}},
  };
  for (const SAcceleratorsMap* r = CAcceleratorsPlatformTable::kTable; r->name[0]; ++r) {
    std::vector<std::string> names;
    const std::string row = r->name;
    // An exact, case-sensitive search, so a key of sdlNames must be spelled just as the table
    // spells its row.
    auto it = sdlNames.find(row);
    if (it != sdlNames.end()) {
      names = it->second;
    } else if (row.rfind("NUMPAD", 0) == 0) {
      // Drops the six letters of the prefix: NUMPAD9 becomes "Keypad 9".
      names = {"Keypad " + row.substr(6)};
    } else {
      names = {row};
    }
    // Each SDL name of a row must give the same code, so Return and Keypad Enter both have to
    // yield 36 for "Enter".
    for (const std::string& n : names) {
      const SDL_Scancode sc = SDL_GetScancodeFromName(n.c_str());
      // An unknown name here means SDL spells the key differently and sdlNames needs an entry; it
      // says nothing about the scancode mapping.
      ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << n;
      // Set afresh for each name, so a call that answers true without writing a code cannot pass
      // on the previous key's result.
      uint32_t code = 9999;
      EXPECT_TRUE(AcceleratorKeyCodeFromScancode(sc, &code)) << n;
      EXPECT_EQ(code, r->code) << row << " as " << n;
    }
  }
  uint32_t code = 0;
  // Scancodes without a code are refused, and so is a negative one, which lies outside SDL's
  // range.
  EXPECT_FALSE(AcceleratorKeyCodeFromScancode(SDL_SCANCODE_MUTE, &code));
  EXPECT_FALSE(AcceleratorKeyCodeFromScancode(-1, &code));
  EXPECT_TRUE(AcceleratorKeyCodeFromScancode(SDL_SCANCODE_INSERT, &code));
  EXPECT_EQ(code, 114u);  // the Help key's place on this keyboard
}

}  // namespace
