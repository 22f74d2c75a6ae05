/*
 * Builds the menu as plain data, replaces its titles with translated ones and maps key presses to
 * menu actions. The lookup is passed in as a function, so TranslateMenu and AboutText do not
 * depend on the engine's table. TranslateMenu overwrites the keys in place, so a second run would
 * look up text already translated.
 */
#include "Apps/VelmoraTV/Linux/HostMenu.h"

#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Core/VelmoraVersionInfo.h"

namespace velmora::tv {

std::vector<SHostMenuItem> DefaultHostMenu() {
  SHostMenuItem app;
  app.title = u"VelmoraTV";
  app.submenu = {{u"About Velmora TV", eHostMenuAbout, {}, {}}, {u"Quit Velmora TV", eHostMenuQuit, {}, {}}};
  SHostMenuItem view;
  view.title = u"View";
  view.submenu = {{u"Full Screen", eHostMenuFullscreen, {}, {}}};
  return {app, view};
}

std::u16string TranslateWithTable(std::u16string_view key) {
  const std::string utf8 = velmora::U16ToUtf8ForPrint(key);
  VUString text = BaseTranslateDefEng(utf8.c_str());
  return text ? std::u16string(UView(text)) : std::u16string(key);
}

void TranslateMenu(std::vector<SHostMenuItem>* items, const TTranslate& translate) {
  if (!items) return;
  for (SHostMenuItem& item : *items) {
    // The function must be set: calling an empty std::function throws.
    item.title = translate(item.title);
    if (!item.submenu.empty()) {
      // Copied after the translation, so one lookup serves both titles.
      item.submenuTitle = item.title;
      TranslateMenu(&item.submenu, translate);
    }
  }
}

std::string AboutVersionText(const char* major, const char* minor, const char* revision, const char* build) {
  return std::string(major) + "." + minor + "." + revision + " Build " + build;
}

std::string AboutText(const TTranslate& translate) {
  const std::u16string copyright = translate(velmora::AsciiToU16(kAboutCopyrightKey));
  return AboutVersionText(velmora::version::kA, velmora::version::kB, velmora::version::kC, velmora::version::kBuild) +
         "\n\n" + velmora::U16ToUtf8ForPrint(copyright);
}

EHostMenuAction HostKeyAction(SDL_Scancode scancode, uint16_t modifiers) {
  const bool super = (modifiers & KMOD_GUI) != 0;
  // Shift is not tested, so Shift+F11 still counts, while Ctrl+F11 and Super+F11 give no action.
  // The Super keys below ignore the other modifiers: Super+Ctrl+Q quits too.
  if (scancode == SDL_SCANCODE_F11 && !(modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) return eHostMenuFullscreen;
  if (super && scancode == SDL_SCANCODE_F) return eHostMenuFullscreen;
  if (super && scancode == SDL_SCANCODE_I) return eHostMenuAbout;
  if (super && scancode == SDL_SCANCODE_Q) return eHostMenuQuit;
  return eHostMenuNone;
}

}  // namespace velmora::tv
