/*
 * Puts a row of tabs above a set of pages. The strip is a horizontal list without tab data of its
 * own: it asks its parent pages for the count, the names and the current index. The pages are
 * children of a switcher, with names and objects in arrays that share one index. A chosen tab goes
 * from the strip to SetState of the pages, which switches the page, updates the strip and tells
 * the pages callback. After AddState or ClearStates, UpdateFinished rebuilds the strip.
 */
#include "Engine/Velmora2Mobile/Controls/ControlPages.h"

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/VelmoraText.h"

using namespace glyph_rect;

// ---- the tab strip ----

CControlTabsList::CControlTabsList() : m_measure(VelmoraCreate) {}

// The tab style is shared, since tabs are made by cloning it. The parent is not copied: the pages
// that own the new strip must call SetParent.
CControlTabsList::CControlTabsList(CControlTabsList* prototype) : CControlList(prototype) {
  if (!prototype) return;
  m_tabStyle = prototype->m_tabStyle;
  m_addon = prototype->m_addon;
  m_measure = prototype->m_measure;
  m_font = prototype->m_font;
  m_cursor = prototype->m_cursor;
}

CControlTabsList::~CControlTabsList() = default;

VVelmoraMobileStyle CControlTabsList::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlTabsList>(this)); }

int CControlTabsList::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  // Both parameters are written into the element before the base class reads it. The pages have
  // loaded their own part from the same element by then, so replacing `ground` affects only the
  // strip.
  element->SetParameter(u"orientation", UStr(u"horizontal"));
  if (VUString ground = element->GetParameter(u"tabGround")) element->SetParameter(u"ground", ground.get());
  const int base = CControlList::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  VUString name = server->GetParameter(element, u"tabStyle", &result);
  // A tab style is required: without its name or the style itself the load fails, and through
  // CControlPages::LoadGlyphStyle the load of the pages fails too.
  if (!name) return -1;
  VVelmoraMobileStyle style = server->GetStyle(name, &result, true);
  if (!style) return result < 0 ? int(result) : -1;
  m_tabStyle = static_cast<IVelmoraMobileGlyph*>(style.get());
  if (result >= 0) {
    if (VUString font = server->GetParameter(element, u"tabFont", nullptr)) m_font = server->GetFont(font, &result);
    m_addon = server->GetInt(element, u"tabTextSizeAddon", 0, nullptr, true);
  }
  return result;
}

int CControlTabsList::ListGetNumItems() { return m_parent ? m_parent->GetStateCount() : 0; }

// The list is horizontal, so the "height" of an item is its width. With a font it is the text
// width plus the addon: 64 and 16 give 80. Without one it is the tab style's preferred width. A
// result of 0 or less becomes 10, so a tab never has an empty extent.
int CControlTabsList::ListGetItemHeight(int index, bool&) {
  int w = 0;
  if (m_font && m_parent && m_measure) {
    // The canvas serves only to measure text, so a small one is enough, and it is set up once, at
    // first use.
    if (m_measure->GetWidth() == 0) m_measure->Init(16, 16, 0, nullptr, 0);
    w = m_measure->GetTextWidth(m_font.get(), m_parent->GetStateName(index).get()) + m_addon;
  } else if (m_tabStyle) {
    w = m_tabStyle->GetPrefSize().width;
  }
  return w <= 0 ? 10 : w;
}

// All tabs look alike, so the index is not used; each is a fresh clone of the tab style. AddState
// also uses this to make a page when it is given none.
VVelmoraMobileGlyph CControlTabsList::ListCreateItem(int) {
  IVelmoraObject* s = m_tabStyle ? VelmoraToObject(m_tabStyle.get())->QueryInterfaceID(GID_IVelmoraMobileStyle) : nullptr;
  VVelmoraMobileStyle copy = s ? VelmoraFromObject<IVelmoraMobileStyle>(s)->CloneStyle() : VVelmoraMobileStyle();
  return copy ? VVelmoraMobileGlyph(static_cast<IVelmoraMobileGlyph*>(copy.get())) : VVelmoraMobileGlyph();
}

void CControlTabsList::ListPrepareProperties(int index, IVelmoraMobileGlyph* item, bool fresh) {
  if (!item || !m_parent) return;
  item->UpdateProperty(UStr(u"tabCaption.text"), VelmoraToObject(m_parent->GetStateName(index).get()));
  // Called after the caption is set, so the callback can replace it.
  if (IVelmoraMobilePagesCallback* cb = m_parent->PagesCallback())
    cb->ListPrepareProperties(m_parent->Facet(), index, item, fresh);
}

int CControlTabsList::ListSelectItem(int index) {
  // Choosing the tab already shown changes nothing.
  if (m_parent && index != m_parent->GetCurrentState()) m_parent->SetState(index);
  return 0;
}

// Takes the top of the rectangle and returns the height used, by which CControlPages::SetPosition
// lowers the pages. For top 100 and height 40 the strip gets 100..140 and the pages start at 140.
// The height comes from the tab style, then the font, then 30.
int CControlTabsList::SetPositionAddon(const SRect& rect) {
  int h = m_tabStyle ? m_tabStyle->GetPrefSize().height : 0;
  if (h < 1 && m_font) h = m_font->GetHeight();
  if (h < 1) h = 30;
  SetPosition(SRect{rect.left, rect.top, rect.right, rect.top + h}, m_hidden);
  return h;
}

void CControlTabsList::UpdateFinished() {
  // The old tabs go first, so that the list is filled again with the present count and names.
  CleanupChilds();
  UpdateBody();
  UpdateList(true);
  InvalidateAll();
}

// ---- the pages ----

CControlPages::CControlPages() { SetAcceptsAnyListener(true); }

CControlPages::CControlPages(CControlPages* prototype) : TBase(static_cast<CControlSwitcher*>(prototype)) {
  SetAcceptsAnyListener(true);
  if (!prototype) return;
  // The clone gets an array of its own, so adding or clearing states in one does not change the
  // other's list.
  if (prototype->m_objects) m_objects = VSmartArray::Query(prototype->m_objects->Clone(false).get());
  m_pagesCallback = prototype->m_pagesCallback;
  if (prototype->m_strip) {
    m_strip = VelmoraNew<CControlTabsList>(prototype->m_strip.get());
    m_strip->SetParent(this);
  }
}

CControlPages::~CControlPages() {
  // Someone else may still hold the strip, so its pointer back to these pages is cleared before
  // the reference is released.
  if (m_strip) m_strip->SetParent(nullptr);
  m_strip = nullptr;
  m_pagesCallback = nullptr;
}

VVelmoraMobileStyle CControlPages::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlPages>(this)); }

int CControlPages::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  int result = CControlSwitcher::LoadGlyphStyle(element, server);
  for (int i = 0; m_names && i < m_names->Count(); ++i) {
    VUString name = m_names->TGetIndexed(i);
    // Names are translated once, here; names given to AddState later are stored as they come.
    if (name) m_names->SetIndexed(i, BaseTranslateDefEng(velmora::U16ToUtf8ForPrint(UView(name)).c_str()).Object());
  }
  if (result >= 0) {
    m_strip = VelmoraNew<CControlTabsList>();
    m_strip->SetParent(this);
    result = m_strip->LoadGlyphStyle(element, server);
  }
  UpdateFinished();
  return result;
}

void CControlPages::SetServices(IVelmoraMobileGlyphServices* services, bool recursive) {
  CControlSwitcher::SetServices(services, recursive);
  if (m_strip) m_strip->SetServices(services, recursive);
}

// A null callback is final for the strip: it is detached and released, and AddState and SelectTab
// return -1 from then on. With a callback, the services are set first so that the strip has them
// when it is attached.
int CControlPages::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  if (m_strip) {
    if (callback) {
      m_strip->SetServices(m_services, true);
      m_strip->SetCallback(CallbackFacet());
    } else {
      m_strip->SetCallback(nullptr);
      m_strip->SetParent(nullptr);
      m_strip = nullptr;
      m_pagesCallback = nullptr;
    }
  }
  return CControlSwitcher::SetCallback(callback);
}

int CControlPages::SetPosition(const SRect& rect, bool) {
  SRect r = rect;
  // The strip gets the full rectangle and says how much of its top it takes; the pages get the
  // rest.
  if (m_strip) r.top += m_strip->SetPositionAddon(rect);
  return CControlSwitcher::SetPosition(r, m_hidden);
}

int CControlPages::OnAction(SPoint point, SInterAction action) {
  // The strip is asked first, and any nonzero answer, errors included, keeps the action from the
  // pages.
  if (m_strip)
    if (const int r = m_strip->OnAction(point, action)) return r;
  return CControlSwitcher::OnAction(point, action);
}

int CControlPages::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  const int r = CControlSwitcher::OnPaint(canvas, origin, dirty);
  // Painted last, so the strip lies over the pages; a failed page paint skips it.
  if (r >= 0 && m_strip) return m_strip->OnPaint(canvas, origin, dirty);
  return r;
}

VVelmoraMobileGlyph CControlPages::GetGlyphAt(SPoint point) {
  if (VVelmoraMobileGlyph g = CControlSwitcher::GetGlyphAt(point)) return g;
  return m_strip ? m_strip->GetGlyphAt(point) : VVelmoraMobileGlyph();
}

SRect CControlPages::CalcBoundRectInt() {
  const SRect own = CControlSwitcher::CalcBoundRectInt();
  return m_strip ? own + m_strip->GetBound() : own;
}

int CControlPages::SetPagesCallback(IVelmoraMobilePagesCallback* callback) {
  m_pagesCallback = callback;
  return 0;
}

int CControlPages::AddState(IVelmoraMobileGlyph* page, IUString* name, IVelmoraObject* object) {
  if (!m_strip) return -1;
  if (!m_names) m_names = VSmartTArray<VUString>();
  if (!m_objects) m_objects = VSmartArray(VelmoraCreate);
  VVelmoraMobileGlyph glyph(page);
  if (!glyph) glyph = m_strip->ListCreateItem(0);
  if (!glyph) return -1;
  AddChild(glyph.get(), false, false, false, m_ground.get());
  glyph->SetCallback(CallbackFacet());
  m_names->Add(VelmoraToObject(name));
  const int names = m_names->Count();
  // Names may have come from the style without objects. With 3 such names the new one makes 4, so
  // the objects are resized to 3 and the new object lands at index 3, beside its name.
  if (m_objects->Count() + 1 != names) m_objects->Resize(names - 1);
  m_objects->Add(object);
  return 0;
}

int CControlPages::ClearStates() {
  FreeChilds(false);
  if (m_objects) m_objects->Clean();
  if (m_names) m_names->Clean();
  return 0;
}

int CControlPages::SetState(int index) {
  const int r = CControlSwitcher::SetState(index, false);
  if (m_strip) m_strip->SetState(index);
  // Told last, when the page and the strip have already been given the new index, and whatever the
  // switcher returned.
  if (m_pagesCallback) m_pagesCallback->OnTabChanged(Facet(), index);
  return r;
}

int CControlPages::SelectTab(int index, bool smooth) {
  if (!m_strip) return -1;
  const int r = SetState(index);
  // SetState does not move the list's cursor, so it is placed here; `smooth` applies to that move.
  m_strip->ListSetCursorPosition(index, smooth, true, false);
  return r;
}

int CControlPages::UpdateFinished() {
  if (m_strip) m_strip->UpdateFinished();
  return 0;
}

VVelmoraObject CControlPages::GetStateObject(int index) {
  if (!m_objects || index < 0 || index >= m_objects->Count()) return VVelmoraObject();
  return m_objects->GetIndexed(index);
}

VVelmoraContentLocation CControlPages::GetTabLocation(int index) {
  return VVelmoraContentLocation::Query(GetStateObject(index).get());
}

// A missing or empty name or a bad index gives "?", so a tab has some text to show and measure.
VUString CControlPages::GetStateName(int index) {
  if (m_names && index >= 0 && index < m_names->Count())
    if (VUString name = m_names->TGetIndexed(index))
      if (name->GetLength() > 0) return name;
  return UStr(u"?");
}
