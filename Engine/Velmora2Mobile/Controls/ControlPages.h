// CControlPages (skin tag "pages", module "ControlPages", control kind 17, facet 402): a
// switcher whose pages are mostly added at run time, each with a name and an object, and
// a strip of tabs above the shown page (CControlTabsList, a horizontal list with one tab
// per page captioned "tabCaption.text" with the page name). A tab is chosen by a click or
// by Fire on the strip: the page shows, the strip's cursor moves and the pages callback
// hears OnTabChanged (not for the tab already shown). The strip's items route their
// properties through the pages control.
//
// Skin attributes: those of "switch", every list attribute (the strip reads the same
// element, always horizontal), tabStyle (required: the tab item's style), tabGround (the
// strip's ground), tabFont (tabs are measured in it), tabTextSizeAddon (scaled). The band
// is the tab style's preferred height, else the font's height, else 30 pixels.
//
// Detaching a live control releases its strip for good: AddState and SelectTab then
// answer -1. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraMobilePages.h"
#include "Engine/Velmora2Mobile/Controls/ControlList.h"
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"

class CControlPages;

class CControlTabsList : public CControlList {
 public:
  CControlTabsList();
  explicit CControlTabsList(CControlTabsList* prototype);
  ~CControlTabsList() override;

  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  int ListGetNumItems() override;
  int ListGetItemHeight(int index, bool& endRow) override;
  VVelmoraMobileGlyph ListCreateItem(int index) override;
  void ListPrepareProperties(int index, IVelmoraMobileGlyph* item, bool fresh) override;
  // A click (or Fire) chooses the tab; activation only moves the cursor.
  int ListSelectItem(int index) override;
  int ListActivateItem(int) override { return 0; }

  void SetParent(CControlPages* parent) { m_parent = parent; }
  // The cursor only.
  void SetState(int index) { m_cursor = index; }
  // Places the strip on the top band of rect; the band's height.
  int SetPositionAddon(const SRect& rect);
  void UpdateFinished();
  // The canvas tabs are measured with.
  void SetMeasurer(IVelmoraCanvas* canvas) { m_measure = canvas; }
  IVelmoraFont* TabFont() const { return m_font.get(); }

 private:
  VVelmoraMobileGlyph m_tabStyle;
  CControlPages* m_parent = nullptr;  // not counted: the owner
  VVelmoraCanvas m_measure;
  VVelmoraFont m_font;
  int32_t m_addon = 0;
};

class CControlPages : public CExtends1<CControlSwitcher, IVelmoraMobilePages, CVIDTemplate<GID_IVelmoraMobilePages>> {
 public:
  typedef CExtends1<CControlSwitcher, IVelmoraMobilePages, CVIDTemplate<GID_IVelmoraMobilePages>> TBase;

  CControlPages();
  explicit CControlPages(CControlPages* prototype);
  ~CControlPages() override;

  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int SetPosition(const SRect& rect, bool hidden) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"pages"; }
  const char* GetModuleName() override { return "ControlPages"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }
  SRect CalcBoundRectInt() override;
  void SetServices(IVelmoraMobileGlyphServices* services, bool recursive) override;

  // IVelmoraMobilePages
  int SetPagesCallback(IVelmoraMobilePagesCallback* callback) override;
  int AddState(IVelmoraMobileGlyph* page, IUString* name, IVelmoraObject* object) override;
  int ClearStates() override;
  int SelectTab(int index, bool smooth) override;
  int UpdateFinished() override;
  int GetStateCount() override { return StateCount(); }
  int GetCurrentState() override { return m_current; }
  VVelmoraObject GetStateObject(int index) override;
  VVelmoraContentLocation GetTabLocation(int index) override;
  VUString GetStateName(int index) override;
  // Shows the page, moves the strip's cursor and tells the callback.
  int SetState(int index);
  using CControlSwitcher::SetState;

  CControlTabsList* TabStrip() const { return m_strip.get(); }
  IVelmoraMobilePagesCallback* PagesCallback() const { return m_pagesCallback.get(); }
  IVelmoraMobilePages* Facet() { return static_cast<IVelmoraMobilePages*>(this); }

 private:
  VSmartArray m_objects;
  VVelmoraMobilePagesCallback m_pagesCallback;
  Var<CControlTabsList> m_strip;
};
