// The application's host menu. SDL has no menu bar, so the menu is a model: its titles
// are translation keys, translated once at start (TranslateMenu, depth first; a title
// the table lacks stays as it is), and its two required items are reached by host keys
// that the main window takes before the skin's accelerators see them:
//
//   F11, Super+F   full screen (command 258 to the application)
//   Super+I        the about box: "Velmora TV", the version line "%s.%s.%s Build %s" and
//                  the translation of "MacAboutCopyright"
//   Super+Q        quit (the application's delayed termination)
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::tv {

enum EHostMenuAction : int {
  eHostMenuNone = 0,
  eHostMenuAbout = 1,
  eHostMenuFullscreen = 2,
  eHostMenuQuit = 3,
};

struct SHostMenuItem {
  std::u16string title;
  EHostMenuAction action = eHostMenuNone;
  // A submenu carries the item's title too.
  std::u16string submenuTitle;
  std::vector<SHostMenuItem> submenu;
};

inline constexpr char kAboutTitle[] = "Velmora TV";
inline constexpr char kAboutCopyrightKey[] = "MacAboutCopyright";

// The menu before translation.
std::vector<SHostMenuItem> DefaultHostMenu();

// A translation of a key: the table's text, or the key itself when it has none.
typedef std::function<std::u16string(std::u16string_view key)> TTranslate;
// The engine's translation table (BaseTranslateDefEng).
std::u16string TranslateWithTable(std::u16string_view key);

// Sets each item's title to its translation and a submenu's title to the same text, then
// translates the submenu, in item order.
void TranslateMenu(std::vector<SHostMenuItem>* items, const TTranslate& translate);

// The about box's version line: the numbers joined with points, then " Build " and the
// build number.
std::string AboutVersionText(const char* major, const char* minor, const char* revision, const char* build);
// The whole about text (version line, a blank line, the copyright translation).
std::string AboutText(const TTranslate& translate);

// The menu action a key press stands for (repeats included), or eHostMenuNone.
EHostMenuAction HostKeyAction(SDL_Scancode scancode, uint16_t modifiers);

}  // namespace velmora::tv
