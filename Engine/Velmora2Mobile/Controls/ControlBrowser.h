// CControlBrowser (skin tag "browser", module "ControlBrowser", control kind 15, facet
// 399): the list of browser items (channels, folders and files, catalog entries,
// bookmarks, programme entries) shown as rows made from skin templates. The application
// fills the item array and refreshes rows; the browser answers the list base's hooks from
// the array: how many rows, which template a row uses (by the item's type, its own style
// and the local templates), how large it is (wrapping main texts measured word by word
// or through the wrapper template), what properties its glyph gets, and what a click
// means (the callback with actions 0 select, 1 info, 2 play, 3 activate).
//
// Skin attributes (besides the list's): item (required), bookmark (default: item),
// groupHeader, blog, text, wrapper, separator (style names), wrapperMinus, wrapperPlus
// (scaled), allowContext, denyLocalView.
//
// Item rows share the list's pool of row wrappers; group headers, texts, blogs and
// bookmarks are pooled per template; separators, user-styled rows and rows with an own
// style are never pooled. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Controls/ControlList.h"

class CControlBrowser
    : public CExtends1<CControlList, IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>> {
 public:
  typedef CExtends1<CControlList, IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>> TBase;
  static constexpr int kContextHit = 0x7FFFFC19;

  CControlBrowser();
  explicit CControlBrowser(CControlBrowser* prototype);
  ~CControlBrowser() override;

  int OnAction(SPoint point, SInterAction action) override;
  int OnPaintBody(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"browser"; }
  const char* GetModuleName() override { return "ControlBrowser"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }

  // List hooks.
  int ListGetNumItems() override;
  bool ListGetItemEnabled(int index) override;
  int ListGetItemWidth(int index, SLocationLayout* layout) override;
  int ListGetItemHeight(int index, bool& endRow) override;
  bool ListPreCreateItem(int index) override { return Poolable(index); }
  const void* ListPoolKey(int index) override;
  VVelmoraMobileGlyph ListCreateItem(int index) override;
  bool ListDeleteItem(int index, IVelmoraMobileGlyph*) override { return Poolable(index); }
  void ListPrepareProperties(int index, IVelmoraMobileGlyph* item, bool fresh) override;
  int ListSelectItem(int index) override { return Tell(index, kBrowserSelect); }
  int ListSelectItemInfo(int index) override { return Tell(index, kBrowserInfo); }
  int ListSelectItemPlay(int index) override { return Tell(index, kBrowserPlay); }
  int ListActivateItem(int index) override { return Tell(index, kBrowserActivate); }
  int ListBack() override;

  // IVelmoraMobileBrowser
  bool IsDynamic() override;
  int SilentUpdateContent(int cursor, int first, int a, int b) override;
  int UpdateItem(int index, bool recycle) override;
  int GetCurrentPosition() override;
  VSmartTArray<VVelmoraMobileBrowserItem> GetState() override { return m_items; }
  int SetState(ISmartArray* items) override;
  int SetBrowserCallback(IVelmoraMobileBrowserCallback* callback) override;
  int UpdateContent(int value) override;
  int SetCopy(IVelmoraMobileBrowser* copy) override;
  int StopScrollingAnimation() override;
  int SetStyle(int kind, IVelmoraMobileStyle* style) override;

  // The template of a row and its type (null: no glyph).
  VVelmoraMobileStyle RowTemplate(int index, EBrowserItemType* type = nullptr);
  // Texts are measured with this (default: the shared glyph cache).
  void SetMeasurer(IVelmoraDDBServer* measurer) { m_measurer = measurer; }
  int WrapperMinus() const { return m_wrapperMinus; }
  int WrapperPlus() const { return m_wrapperPlus; }
  bool AllowContext() const { return m_allowContext; }
  bool DenyLocalView() const { return m_denyLocalView; }

 private:
  VVelmoraMobileBrowserItem Item(int index);
  bool Poolable(int index);
  int Tell(int index, EBrowserSelectedAction action);
  IVelmoraMobileBrowser* Facet() { return static_cast<IVelmoraMobileBrowser*>(this); }
  // Height (vertical) or width (horizontal) of a row whose main text wraps.
  SSize WrappedSize(IVelmoraMobileBrowserItem* item);
  void SendInt(IVelmoraMobileGlyph* glyph, const char16_t* name, int32_t value);

  VVelmoraMobileBrowserCallback m_browserCallback;
  VSmartTArray<VVelmoraMobileBrowserItem> m_items;
  VVelmoraMobileStyle m_itemTemplate, m_localItem, m_separator, m_localSeparator, m_bookmark, m_groupHeader, m_text,
      m_blog, m_wrapper;
  int32_t m_wrapperMinus = 0;
  int32_t m_wrapperPlus = 0;
  bool m_allowContext = false;
  VVelmoraMobileBrowser m_copy;
  VVelmoraDDBServer m_measurer;
  VVelmoraInt m_number;
  bool m_denyLocalView = false;
};
