// CControlBrowserPages (skin tag "browserpages", module "ControlBrowserPages", control
// kind 16; facets IVelmoraMobileBrowserPages 400 and IVelmoraMobilePagesCallback 403):
// a container that shows the sub-locations of a content location as tabs, tabs whose
// pages may hold tabs again, follows the path of current tabs from the top down and can
// place a content browser into the current page.
//
// One skin element describes three things: the container, a content browser prototype
// (the same element read as a "browser": its attributes, `item` first of all, belong on
// this element) and a page prototype ("freeBrowserBody", a body). `pages` (required)
// names the style of the tabs control, a "pages" element. Both prototypes fill their
// parent. The container's property name is "ControlBrowserPages_" + `property` (the
// browser prototype keeps the plain name), so a main window holding
// property="mainBrowser" is what the skin offers as its browser pages.
//
// FillBrowserPages makes a tabs control from the style, one tab per sub-location (a page
// cloned from the page prototype, captioned with the location's caption, else its name,
// with the location as the tab's object), and only then replaces the page's children
// with it: a location without sub-locations or a style that is no tabs control leaves
// the page as it was. The page is the one whose tab shows the location (this control
// itself while it is empty). A tab change tells the application's listener the path of
// locations, a new root location (380) first.
//
// The listener is not counted; the current page and tabs are; the tabs template and
// the prototypes are shared by clones. Detaching (SetCallback null) forgets the listener
// and the current page and tabs, and lets the shared parts go. No lock: the user-interface thread.
#pragma once

#include "Engine/API/IVelmoraMobileBrowserPages.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"

typedef CExtends2<CControlBody, IVelmoraMobileBrowserPages, CVIDTemplate<GID_IVelmoraMobileBrowserPages>,
                  IVelmoraMobilePagesCallback, CVIDTemplate<GID_IVelmoraMobilePagesCallback>>
    TControlBrowserPagesBase;

class CControlBrowserPages : public TControlBrowserPagesBase {
 public:
  static constexpr char16_t kNamePrefix[] = u"ControlBrowserPages_";
  static constexpr char16_t kBodyName[] = u"freeBrowserBody";

  CControlBrowserPages();
  explicit CControlBrowserPages(CControlBrowserPages* prototype);
  ~CControlBrowserPages() override;

  const char16_t* GetTagName() override { return u"browserpages"; }
  const char* GetModuleName() override { return "ControlBrowserPages"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;

  // IVelmoraMobileBrowserPages
  int SetBrowserPagesCallback(IVelmoraMobileBrowserPagesCallback* callback) override;
  int FillBrowserPages(IVelmoraContentLocation* location, IVelmoraContentLocationHelper* helper,
                       VVelmoraMobilePages* out, bool force) override;
  int CreateBrowserHere() override;

  // IVelmoraMobilePagesCallback
  int OnTabChanged(IVelmoraMobilePages* pages, int index) override;
  int ListPrepareProperties(IVelmoraMobilePages* pages, int index, IVelmoraMobileGlyph* item, bool fresh) override;

  // For tests.
  IVelmoraMobileGlyphParent* CurrentParent() const { return m_currentParent.get(); }
  IVelmoraMobilePages* CurrentPages() const { return m_currentPages.get(); }
  CControlBrowser* BrowserPrototype() const { return m_browser.get(); }

 private:
  IVelmoraMobilePagesCallback* PagesCallbackFacet() { return static_cast<IVelmoraMobilePagesCallback*>(this); }
  // The page (a glyph) whose tab shows location, searched depth first from glyph.
  VVelmoraMobileGlyph FindParent(IVelmoraMobileGlyph* glyph, IVelmoraContentLocation* location);
  // Follows the current tabs from this control down: the deepest page becomes the
  // current parent, the deepest tabs control the current pages, and each current tab's
  // location is appended to path.
  void GetPath(ISmartArray* path);

  // Counted, so that a page replaced by a refill cannot leave them dangling; detaching
  // lets them go (the current parent may be this control).
  VVelmoraMobileGlyphParent m_currentParent;
  VVelmoraMobilePages m_currentPages;
  IVelmoraMobileBrowserPagesCallback* m_listener = nullptr;  // not counted
  VVelmoraMobileStyle m_tabsTemplate;
  Var<CControlBody> m_body;
  Var<CControlBrowser> m_browser;
};
