// CControlMenu (skin tag "menu", module "ControlMenu", control kind 14, facet 397): a list
// of the entries of one level of the menu model. Each entry is drawn with the skin's
// `item` style (commands and submenu entries) or `separator` style, filled through
// "menu.text", "menu.image" and "menu.tick.state" ("radio", "checked", "unchecked"); the
// cursor moves over enabled commands only (it may rest on a separator or disabled entry
// that ends the list); a chosen command goes to the menu callback. SetMenuPosition sizes
// the menu to its widest entry and places it next to an anchor inside an area, opening
// leftwards or upwards near the area's edges.
//
// Skin attributes (all required besides the list's): item, separator (style names),
// addon (pixels added to the widest text), sampleFont (the font texts are measured in).
// A placed menu element may carry a "submenu" child with static entries.
// No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/Velmora2Mobile/Controls/ControlList.h"

class CControlMenu : public CExtends1<CControlList, IVelmoraMobileMenu, CVIDTemplate<GID_IVelmoraMobileMenu>> {
 public:
  typedef CExtends1<CControlList, IVelmoraMobileMenu, CVIDTemplate<GID_IVelmoraMobileMenu>> TBase;

  CControlMenu();
  explicit CControlMenu(CControlMenu* prototype);
  ~CControlMenu() override;

  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"menu"; }
  const char* GetModuleName() override { return "ControlMenu"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }

  int ListGetNumItems() override;
  int ListGetItemHeight(int index, bool& endRow) override;
  VVelmoraMobileGlyph ListCreateItem(int index) override;
  void ListPrepareProperties(int index, IVelmoraMobileGlyph* item, bool fresh) override;
  int ListSelectItem(int index) override;
  int ListStepUp() override { return Step(-1); }
  int ListStepDown() override { return Step(1); }
  int ListBack() override;

  // IVelmoraMobileMenu
  int SetMenuCallback(IVelmoraMobileMenuCallback* callback) override;
  // -1 for no level (the hooks need one).
  int SetMenu(IVelmoraMobileMenuItemSubmenu* menu) override;
  int SetMenuPosition(SRect anchor, SRect area) override;

  IVelmoraMobileMenuItemSubmenu* Menu() const { return m_menu.get(); }
  // Texts are measured with this (default: a canvas of the platform text).
  void SetMeasurer(IVelmoraDDBCanvas* measurer) { m_measurer = measurer; }
  int Addon() const { return m_addon; }
  IVelmoraFont* SampleFont() const { return m_sampleFont.get(); }

 private:
  int Step(int step);
  VVelmoraMobileMenuItem Entry(int index);
  // The style of entry i: separator style, item style, or none.
  IVelmoraMobileStyle* StyleOf(int index, VVelmoraMobileMenuItem* entry = nullptr);

  VVelmoraMobileMenuItemSubmenu m_menu;
  VVelmoraMobileStyle m_itemStyle;
  VVelmoraMobileStyle m_separatorStyle;
  VVelmoraMobileMenuCallback m_menuCallback;
  int32_t m_addon = 0;
  VVelmoraFont m_sampleFont;
  Var<IVelmoraDDBCanvas, CVIDTemplate<GID_IVelmoraDDBCanvas>> m_measurer;
};
