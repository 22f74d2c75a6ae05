/*
 * Holds the key names with their codes, and a second table that leads from SDL scancodes to the
 * same codes. A key event goes through AcceleratorKeyCodeFromScancode, and the code it yields can
 * be looked up among the names in kTable. The two tables are linked by nothing but the code
 * values, so a key added or renumbered in one has to be changed in the other as well.
 */
#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"

#include <SDL2/SDL_scancode.h>

// The codes have gaps (9 is followed by 11, so "B" sits in row 10), which means that a code cannot
// serve as an index. The end row repeats code 0, the code of "A", so a zero code alone does not
// mark the end. A new row needs the bound 97 raised here and in the header: too many rows do not
// compile, and a bound that is too large leaves zeroed rows behind the end row.
const SAcceleratorsMap CAcceleratorsPlatformTable::kTable[97] = {
    {0, "A"},         {1, "S"},          {2, "D"},
    {3, "F"},         {4, "H"},          {5, "G"},
    {6, "Z"},         {7, "X"},          {8, "C"},
    {9, "V"},         {11, "B"},         {12, "Q"},
    {13, "W"},        {14, "E"},         {15, "R"},
    {16, "Y"},        {17, "T"},         {18, "1"},
    {19, "2"},        {20, "3"},         {21, "4"},
    {22, "6"},        {23, "5"},         {24, "="},
    {25, "9"},        {26, "7"},         {27, "-"},
    {28, "8"},        {29, "0"},         {30, "]"},
    {31, "O"},        {32, "U"},         {33, "["},
    {34, "I"},        {35, "P"},         {36, "Enter"},
    {36, "Return"},   {37, "L"},         {38, "J"},
    {39, "'"},        {40, "K"},         {41, ";"},
    {42, "\\"},       {43, ","},         {44, "/"},
    {45, "N"},        {46, "M"},         {47, "."},
    {48, "Tab"},      {49, "Space"},     {50, "~"},
    {51, "Delete"},   {53, "Escape"},    {55, "Cmd (Apple)"},
    {56, "Shift"},    {57, "Caps Lock"}, {58, "Option"},
    {58, "Alt"},      {59, "Control"},   {59, "Ctrl"},
    {81, "NUMPAD="},  {82, "NUMPAD0"},   {83, "NUMPAD1"},
    {84, "NUMPAD2"},  {85, "NUMPAD3"},   {86, "NUMPAD4"},
    {87, "NUMPAD5"},  {88, "NUMPAD6"},   {89, "NUMPAD7"},
    {91, "NUMPAD8"},  {92, "NUMPAD9"},   {96, "F5"},
    {97, "F6"},       {98, "F7"},        {99, "F3"},
    {100, "F8"},      {101, "F9"},       {103, "F11"},
    {105, "F13"},     {107, "F14"},      {109, "F10"},
    {111, "F12"},     {113, "F15"},      {114, "Help"},
    {115, "Home"},    {116, "PageUp"},   {117, "Del (Below the Help Key)"},
    {118, "F4"},      {119, "End"},      {120, "F2"},
    {121, "PageDown"}, {122, "F1"},      {123, "Left"},
    {124, "Right"},   {125, "Down"},     {126, "Up"},
    {0, ""},
};

namespace {

// One SDL key and its code in kTable. Several scancodes may share a code, as Insert and Help do
// with 114, but a scancode appears in one row. Names can differ between the two sides: SDL's
// Backspace gives 51, which kTable calls "Delete", while SDL's Delete gives 117. SDL scancodes
// stand for key positions, so the codes do not follow the user's keyboard layout.
struct SScancodeRow {
  SDL_Scancode scancode;
  uint32_t code;
};

// Every key the table names, as SDL reports it.
constexpr SScancodeRow kScancodes[] = {
    {SDL_SCANCODE_A, 0},   {SDL_SCANCODE_S, 1},   {SDL_SCANCODE_D, 2},   {SDL_SCANCODE_F, 3},
    {SDL_SCANCODE_H, 4},   {SDL_SCANCODE_G, 5},   {SDL_SCANCODE_Z, 6},   {SDL_SCANCODE_X, 7},
    {SDL_SCANCODE_C, 8},   {SDL_SCANCODE_V, 9},   {SDL_SCANCODE_B, 11},  {SDL_SCANCODE_Q, 12},
    {SDL_SCANCODE_W, 13},  {SDL_SCANCODE_E, 14},  {SDL_SCANCODE_R, 15},  {SDL_SCANCODE_Y, 16},
    {SDL_SCANCODE_T, 17},  {SDL_SCANCODE_1, 18},  {SDL_SCANCODE_2, 19},  {SDL_SCANCODE_3, 20},
    {SDL_SCANCODE_4, 21},  {SDL_SCANCODE_6, 22},  {SDL_SCANCODE_5, 23},  {SDL_SCANCODE_EQUALS, 24},
    {SDL_SCANCODE_9, 25},  {SDL_SCANCODE_7, 26},  {SDL_SCANCODE_MINUS, 27}, {SDL_SCANCODE_8, 28},
    {SDL_SCANCODE_0, 29},  {SDL_SCANCODE_RIGHTBRACKET, 30}, {SDL_SCANCODE_O, 31}, {SDL_SCANCODE_U, 32},
    {SDL_SCANCODE_LEFTBRACKET, 33}, {SDL_SCANCODE_I, 34}, {SDL_SCANCODE_P, 35}, {SDL_SCANCODE_RETURN, 36},
    {SDL_SCANCODE_KP_ENTER, 36}, {SDL_SCANCODE_L, 37}, {SDL_SCANCODE_J, 38}, {SDL_SCANCODE_APOSTROPHE, 39},
    {SDL_SCANCODE_K, 40},  {SDL_SCANCODE_SEMICOLON, 41}, {SDL_SCANCODE_BACKSLASH, 42}, {SDL_SCANCODE_COMMA, 43},
    {SDL_SCANCODE_SLASH, 44}, {SDL_SCANCODE_N, 45}, {SDL_SCANCODE_M, 46}, {SDL_SCANCODE_PERIOD, 47},
    {SDL_SCANCODE_TAB, 48}, {SDL_SCANCODE_SPACE, 49}, {SDL_SCANCODE_GRAVE, 50}, {SDL_SCANCODE_BACKSPACE, 51},
    {SDL_SCANCODE_ESCAPE, 53}, {SDL_SCANCODE_LGUI, 55}, {SDL_SCANCODE_RGUI, 55}, {SDL_SCANCODE_LSHIFT, 56},
    {SDL_SCANCODE_RSHIFT, 56}, {SDL_SCANCODE_CAPSLOCK, 57}, {SDL_SCANCODE_LALT, 58}, {SDL_SCANCODE_RALT, 58},
    {SDL_SCANCODE_LCTRL, 59}, {SDL_SCANCODE_RCTRL, 59}, {SDL_SCANCODE_KP_EQUALS, 81}, {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_1, 83}, {SDL_SCANCODE_KP_2, 84}, {SDL_SCANCODE_KP_3, 85}, {SDL_SCANCODE_KP_4, 86},
    {SDL_SCANCODE_KP_5, 87}, {SDL_SCANCODE_KP_6, 88}, {SDL_SCANCODE_KP_7, 89}, {SDL_SCANCODE_KP_8, 91},
    {SDL_SCANCODE_KP_9, 92}, {SDL_SCANCODE_F5, 96}, {SDL_SCANCODE_F6, 97}, {SDL_SCANCODE_F7, 98},
    {SDL_SCANCODE_F3, 99}, {SDL_SCANCODE_F8, 100}, {SDL_SCANCODE_F9, 101}, {SDL_SCANCODE_F11, 103},
    {SDL_SCANCODE_F13, 105}, {SDL_SCANCODE_F14, 107}, {SDL_SCANCODE_F10, 109}, {SDL_SCANCODE_F12, 111},
    {SDL_SCANCODE_F15, 113}, {SDL_SCANCODE_HELP, 114}, {SDL_SCANCODE_INSERT, 114}, {SDL_SCANCODE_HOME, 115},
    {SDL_SCANCODE_PAGEUP, 116}, {SDL_SCANCODE_DELETE, 117}, {SDL_SCANCODE_F4, 118}, {SDL_SCANCODE_END, 119},
    {SDL_SCANCODE_F2, 120}, {SDL_SCANCODE_PAGEDOWN, 121}, {SDL_SCANCODE_F1, 122}, {SDL_SCANCODE_LEFT, 123},
    {SDL_SCANCODE_RIGHT, 124}, {SDL_SCANCODE_DOWN, 125}, {SDL_SCANCODE_UP, 126},
};

}  // namespace

// Searches the rows in order; keypad Enter, for example, gives true and 36. Callers must go by the
// result and not by the code, because 0 is a real code (A).
bool AcceleratorKeyCodeFromScancode(int scancode, uint32_t* code) {
  for (const SScancodeRow& row : kScancodes) {
    if (row.scancode == scancode) {
      // code may be null when the caller just wants to know whether the key has a name.
      if (code) *code = row.code;
      return true;
    }
  }
  // *code is left untouched here, so a caller that ignores the result reads whatever it held
  // before.
  return false;
}
