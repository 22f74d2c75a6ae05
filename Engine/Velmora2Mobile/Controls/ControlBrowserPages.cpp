/*
 * Turns a content location's sub-locations into nested tabs and keeps track of the current page.
 * FillBrowserPages looks up the page with FindParent and puts a filled clone of the tabs template
 * into it. A tab change comes back through OnTabChanged, where GetPath walks the current tabs and
 * records m_currentParent and m_currentPages before the listener is told. CreateBrowserHere adds a
 * browser clone to the recorded parent, so it does nothing until such a walk has been made. The
 * template and both prototypes come from LoadGlyphStyle or from the control being cloned.
 */
#include "Engine/Velmora2Mobile/Controls/ControlBrowserPages.h"

#include "Engine/API/IVelmoraCanvas.h"

namespace {

constexpr SRGBColor kBlack{0, 0, 0, 0xFF};

// An index outside the children gives a null glyph: with 3 children both -1 and 3 do. Callers rely
// on this and pass a tab index without checking it first.
VVelmoraMobileGlyph ChildAt(IVelmoraMobileGlyphParent* parent, int index) {
  VSmartTArray<VVelmoraMobileGlyph> children = parent->GetChilds();
  if (!children || index < 0 || index >= children->Count()) return VVelmoraMobileGlyph();
  return children->TGetIndexed(index);
}

// A null child array counts as having no children.
bool HasChildren(IVelmoraMobileGlyphParent* parent) {
  VSmartTArray<VVelmoraMobileGlyph> children = parent->GetChilds();
  return children && children->Count() > 0;
}

// The text a tab shows for a location: its caption, else its name.
VUString TabCaption(IVelmoraContentLocation* location) {
  VUString caption = location->GetLocationCaption();
  // An empty caption is treated like a missing one, so the name is used in both cases.
  if (caption && UView(caption).size() > 0) return caption;
  return location->GetLocationName();
}

}  // namespace

CControlBrowserPages::CControlBrowserPages() = default;

// The current parent and tabs are not copied, because they refer to pages of the prototype. The
// listener is copied, so a clone reports to the same one.
CControlBrowserPages::CControlBrowserPages(CControlBrowserPages* prototype) : TControlBrowserPagesBase(prototype) {
  if (!prototype) return;
  m_browser = prototype->m_browser;
  m_tabsTemplate = prototype->m_tabsTemplate;
  m_body = prototype->m_body;
  m_listener = prototype->m_listener;
  // A clone whose first child is a tabs control hears that control's tab changes.
  if (VVelmoraMobileGlyph first = ChildAt(static_cast<IVelmoraMobileGlyphParent*>(this), 0))
    if (auto tabs = VVelmoraMobilePages::Query(first.Object())) tabs->SetPagesCallback(PagesCallbackFacet());
}

CControlBrowserPages::~CControlBrowserPages() = default;

VVelmoraMobileStyle CControlBrowserPages::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlBrowserPages>(this));
}

// ---- reading the skin ----

int CControlBrowserPages::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  // Each step runs only if the one before succeeded. A failure at `pages` therefore leaves both
  // prototypes unset, which is why LoadGlyphPosition tests them before use.
  XRESULT result(CControlBody::LoadGlyphStyle(element, server));
  if (result < 0 || !element || !server) return result;
  VUString pages = server->GetParameter(element, u"pages", &result);
  if (result >= 0) m_tabsTemplate = server->GetStyle(pages, &result, true);
  if (result >= 0) {
    m_browser = VelmoraNew<CControlBrowser>();
    result = m_browser->LoadGlyphStyle(element, server);
  }
  if (result >= 0) {
    m_body = VelmoraNew<CControlBody>();
    result = m_body->LoadGlyphStyle(element, server);
  }
  return result;
}

int CControlBrowserPages::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  // The container's own position has to be read first: the attributes are overwritten below and
  // the element is not restored afterwards.
  const int result = CControlBody::LoadGlyphPosition(element, server);
  if (!element || !server) return result;
  // The prototypes read from the same element fill their parent.
  element->SetParameter(u"topleft", UStr(u"TL(0,0)"));
  element->SetParameter(u"bottomright", UStr(u"BR(0,0)"));
  if (result >= 0 && m_browser) {
    // m_propertyName still holds the plain name here, so the browser prototype reads that one and
    // not the prefixed name.
    element->SetParameter(u"property", m_propertyName ? m_propertyName : UStr(u""));
    m_browser->LoadGlyphPosition(element, server);
  }
  if (result >= 0 && m_body) {
    element->SetParameter(u"property", UStr(kBodyName));
    m_body->LoadGlyphPosition(element, server);
  }
  // The prefix is added last, after the browser prototype has taken the plain name: "mainBrowser"
  // becomes "ControlBrowserPages_mainBrowser", and a missing name leaves the prefix alone.
  m_propertyName = UFromView(std::u16string(kNamePrefix) + std::u16string(m_propertyName ? UView(m_propertyName) : u""));
  return result;
}

// ---- life ----

int CControlBrowserPages::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  if (!callback) {
    m_currentParent = nullptr;
    m_currentPages = nullptr;
    m_listener = nullptr;
    m_browser = nullptr;
    m_tabsTemplate = nullptr;
    m_body = nullptr;
  }
  return CControlBody::SetCallback(callback);
}

int CControlBrowserPages::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  // With children the painting is theirs. An empty control fills its whole rectangle black and
  // does not look at the dirty rectangle.
  if (HasChildren(this)) return CMobileGlyphParent::OnPaint(canvas, origin, dirty);
  if (!canvas) return 1;
  // Moves the rectangle into canvas coordinates: a left edge of 100 with an origin x of 40 is
  // painted from 60.
  const SRect own{m_position.left - origin.x, m_position.top - origin.y, m_position.right - origin.x,
                  m_position.bottom - origin.y};
  canvas->FillColor(own, kBlack);
  return 0;
}

// ---- IVelmoraMobileBrowserPages ----

int CControlBrowserPages::SetBrowserPagesCallback(IVelmoraMobileBrowserPagesCallback* callback) {
  m_listener = callback;
  return 0;
}

int CControlBrowserPages::FillBrowserPages(IVelmoraContentLocation* location, IVelmoraContentLocationHelper* helper,
                                           VVelmoraMobilePages* out, bool force) {
  // While the control is empty, the location is not compared with anything: any non-null location
  // fills the control itself. Later calls must name a location that some tab already shows.
  VVelmoraMobileGlyph page =
      HasChildren(this) ? FindParent(GlyphFacet(), location) : VVelmoraMobileGlyph(GlyphFacet());
  auto parent = page ? VVelmoraMobileGlyphParent::Query(page.Object()) : VVelmoraMobileGlyphParent();
  if (!parent || !location) return -1;
  // Without force, a page that already has children is refused, so a filled page is rebuilt only
  // on request.
  if (!force && HasChildren(parent.get())) return -1;
  // The new tabs are made before the old ones go: a failure leaves the page as it was.
  if (!m_tabsTemplate) return -1;
  VVelmoraMobileStyle style = m_tabsTemplate->CloneStyle();
  auto tabs = style ? VVelmoraMobilePages::Query(style.Object()) : VVelmoraMobilePages();
  auto tabsGlyph = style ? VVelmoraMobileGlyph::Query(style.Object()) : VVelmoraMobileGlyph();
  if (!tabs || !tabsGlyph) return -1;
  VVelmoraEnumerator subs = location->GetSubLocations(UStr(u"*"), true, helper);
  if (!subs) return -1;
  while (subs->Next()) {
    auto sub = VVelmoraContentLocation::Query(subs->GetCurrent());
    // Entries that are not content locations are skipped and get no tab, so tab numbers may differ
    // from positions in the enumeration.
    if (!sub) continue;
    VVelmoraMobileGlyph body;
    if (m_body)
      if (VVelmoraMobileStyle clone = m_body->CloneStyle()) body = VVelmoraMobileGlyph::Query(clone.Object());
    tabs->AddState(body.get(), TabCaption(sub.get()), sub.Object());
  }
  // Every early return lies above this line; from here on the old children are given up.
  parent->FreeChilds(false);
  tabs->UpdateFinished();
  // Connected after the tabs are filled and finished, so this connection carries no reports from
  // the building steps.
  tabs->SetPagesCallback(PagesCallbackFacet());
  // The tabs control becomes the page's first child, the place where GetPath looks when it goes
  // down from a page.
  parent->AddChild(tabsGlyph.get(), false, true, true, nullptr);
  page->SetPosition(page->GetPosition(), false);
  // Only the tabs are recorded here. m_currentParent keeps its former value until the next tab
  // change.
  m_currentPages = tabs;
  if (out) *out = tabs;
  return 0;
}

int CControlBrowserPages::CreateBrowserHere() {
  // Having no current parent or no browser prototype is not an error: the call returns 0 and adds
  // nothing.
  if (!m_currentParent || !m_browser) return 0;
  VVelmoraMobileStyle clone = m_browser->CloneStyle();
  auto glyph = clone ? VVelmoraMobileGlyph::Query(clone.Object()) : VVelmoraMobileGlyph();
  if (glyph) m_currentParent->AddChild(glyph.get(), false, false, true, nullptr);
  return 0;
}

// ---- IVelmoraMobilePagesCallback ----

int CControlBrowserPages::OnTabChanged(IVelmoraMobilePages*, int) {
  // Without a listener the walk is skipped too, so the current parent does not follow the tabs.
  if (!m_listener) return 0;
  // The tabs control and index passed in are not used; the whole path is built anew from the top,
  // since a change at one level changes everything below it.
  VSmartArray path(VelmoraCreate);
  if (!path) return 0;
  VarBaseCommon made(GID_IVelmoraContentLocationRoot, 0);
  if (auto root = VVelmoraContentLocation::Query(made.get())) path->Add(root.Object());
  GetPath(path.get());
  // Called after GetPath, so a listener that calls CreateBrowserHere from within this call reaches
  // the newly current page.
  m_listener->MobileBrowserPagesTabChanged(m_currentPages.get(), path.get());
  return 0;
}

int CControlBrowserPages::ListPrepareProperties(IVelmoraMobilePages* pages, int index, IVelmoraMobileGlyph* item,
                                                bool) {
  if (!m_listener || !pages) return 0;
  VVelmoraContentLocation location = pages->GetTabLocation(index);
  if (!location) return 0;
  VVelmoraDIB icon = m_listener->MobileBrowserPagesGetTabIcon(location.get());
  // A tab without an icon gets no update, so the item keeps the image property it has.
  if (icon && item) item->UpdateProperty(UStr(u"tabIcon.image"), icon.Object());
  return 0;
}

// ---- walking the tabs ----

VVelmoraMobileGlyph CControlBrowserPages::FindParent(IVelmoraMobileGlyph* glyph, IVelmoraContentLocation* location) {
  if (!glyph || !location) return VVelmoraMobileGlyph();
  IVelmoraObject* object = VelmoraToObject(glyph);
  auto parent = VVelmoraMobileGlyphParent::Query(object);
  if (!parent) return VVelmoraMobileGlyph();
  if (auto tabs = VVelmoraMobilePages::Query(object)) {
    // Locations are compared by pointer: an equal location held in another object is not found.
    // The result relies on child i of a tabs control being the page of tab i.
    const int count = tabs->GetStateCount();
    for (int i = 0; i < count; ++i)
      if (tabs->GetTabLocation(i).get() == location) return ChildAt(parent.get(), i);
  }
  // The glyph's own tabs are checked before its children, so a match at this level wins over one
  // deeper down.
  VSmartTArray<VVelmoraMobileGlyph> children = parent->GetChilds();
  const int count = children ? children->Count() : 0;
  for (int i = 0; i < count; ++i)
    if (VVelmoraMobileGlyph found = FindParent(children->TGetIndexed(i).get(), location)) return found;
  return VVelmoraMobileGlyph();
}

void CControlBrowserPages::GetPath(ISmartArray* path) {
  VVelmoraMobileGlyph glyph(GlyphFacet());
  // For example, with tab 2 current at the top and tab 0 current inside its page, the path gets
  // the location of tab 2, then that of tab 0, and the parent ends as the inner page if that is
  // empty.
  while (glyph) {
    auto parent = VVelmoraMobileGlyphParent::Query(glyph.Object());
    if (!parent) break;
    // Set only for glyphs that can hold children, so a plain glyph at the bottom leaves the parent
    // one level above it.
    m_currentParent = parent;
    if (auto tabs = VVelmoraMobilePages::Query(glyph.Object())) {
      m_currentPages = tabs;
      const int index = tabs->GetCurrentState();
      // With no current tab the walk stops, and the current parent is the tabs control itself.
      if (index < 0) break;
      if (VVelmoraContentLocation location = tabs->GetTabLocation(index)) path->Add(location.Object());
      glyph = ChildAt(parent.get(), index);
    } else {
      glyph = ChildAt(parent.get(), 0);
    }
  }
}
