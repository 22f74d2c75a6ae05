/*
 * Shows one level of a menu model as a list and fits the list to its contents. The model arrives
 * through SetMenu or a "submenu" tag, and Entry is the single way rows are read from it, so
 * drawing, stepping and measuring agree on what an index means. The base list calls the List hooks
 * to count, size, create and fill rows; chosen commands and the back step go out through the
 * callback. SetMenuPosition needs the styles, font and addon that LoadGlyphStyle read, and works
 * out size before place.
 */
#include "Engine/Velmora2Mobile/Controls/ControlMenu.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/VelmoraBoxedValues.h"

namespace {

bool Is(IVelmoraMobileMenuItem* item, unsigned int id) {
  return item && VelmoraToObject(item)->QueryInterfaceID(id) != nullptr;
}

// A plain decimal number with an optional sign; what follows the digits is ignored.
int32_t DecimalValue(IUString* text) {
  if (!text) return 0;
  const std::u16string_view v = UView(text);
  size_t i = 0;
  while (i < v.size() && v[i] == u' ') ++i;
  const bool negative = i < v.size() && v[i] == u'-';
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) ++i;
  int64_t n = 0;
  // The bound on n stops the loop once the value reaches 2^31, so the 64-bit product cannot
  // overflow however long the text is. "99999999999" leaves the loop at 9999999999 and is then cut
  // to INT32_MAX. The sign goes on after the cut, so the lowest result is -INT32_MAX.
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9' && n < (int64_t(1) << 31); ++i) n = n * 10 + (v[i] - u'0');
  n = std::min<int64_t>(n, INT32_MAX);
  return int32_t(negative ? -n : n);
}

}  // namespace

CControlMenu::CControlMenu() {
  m_menu = VVelmoraMobileMenuItemSubmenu(VelmoraCreate);
  AddLocalProperty(UStr(u"menu.text"));
}

// The callback is not copied from the prototype, so a clone reports no choices until
// SetMenuCallback is called on it.
CControlMenu::CControlMenu(CControlMenu* prototype) : TBase(prototype) {
  if (!prototype) return;
  if (prototype->m_menu) {
    VVelmoraMobileMenuItem copy = prototype->m_menu->Clone();
    m_menu = VVelmoraMobileMenuItemSubmenu::Query(VelmoraToObject(copy.get()));
  }
  m_itemStyle = prototype->m_itemStyle;
  m_separatorStyle = prototype->m_separatorStyle;
  m_sampleFont = prototype->m_sampleFont;
  m_addon = prototype->m_addon;
  m_measurer = prototype->m_measurer;
}

CControlMenu::~CControlMenu() {
  m_menuCallback = nullptr;
  m_menu = nullptr;
}

VVelmoraMobileStyle CControlMenu::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlMenu>(this)); }

int CControlMenu::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlList::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  // Starts from the base result, and the lookups below may turn it into a failure. Addon and font
  // are taken over only if it is still a success after the styles.
  XRESULT result(base);
  VUString item = server->GetParameter(element, u"item", &result);
  VUString separator = server->GetParameter(element, u"separator", &result);
  VUString addon = server->GetParameter(element, u"addon", &result);
  VUString font = server->GetParameter(element, u"sampleFont", &result);
  if (item) m_itemStyle = server->GetStyle(item, &result, false);
  if (separator) m_separatorStyle = server->GetStyle(separator, &result, false);
  if (result >= 0) {
    m_addon = DecimalValue(addon.get());
    m_sampleFont = server->GetFont(font, &result);
  }
  return result;
}

int CControlMenu::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int r = CControlList::LoadGlyphPosition(element, server);
  if (r < 0 || !element || !m_menu) return r;
  if (VVelmoraXMLTag submenu = element->GetSubtag(UStr(u"submenu"))) {
    m_menu->LoadFromTag(submenu.get());
    UpdateContent(0, false);
  }
  return r;
}

// An empty result stands for no menu, a negative index or one past the end. Step relies on this to
// find both ends of the list.
VVelmoraMobileMenuItem CControlMenu::Entry(int index) {
  if (!m_menu || index < 0) return VVelmoraMobileMenuItem();
  VSmartArray childs = m_menu->GetChilds();
  if (!childs || index >= childs->Count()) return VVelmoraMobileMenuItem();
  return VVelmoraMobileMenuItem::Query(childs->GetIndexed(index));
}

// The entry is handed back even when no style fits it, so a caller can look at the entry and its
// style from one lookup.
IVelmoraMobileStyle* CControlMenu::StyleOf(int index, VVelmoraMobileMenuItem* entry) {
  VVelmoraMobileMenuItem e = Entry(index);
  if (entry) *entry = e;
  if (!e) return nullptr;
  if (Is(e.get(), GID_IVelmoraMobileMenuSeparator)) return m_separatorStyle.get();
  if (Is(e.get(), GID_IVelmoraMobileMenuItemBody) || Is(e.get(), GID_IVelmoraMobileMenuItemSubmenu))
    return m_itemStyle.get();
  return nullptr;
}

int CControlMenu::ListGetNumItems() {
  VSmartArray childs = m_menu ? m_menu->GetChilds() : VSmartArray();
  return childs ? childs->Count() : 0;
}

int CControlMenu::ListGetItemHeight(int index, bool&) {
  IVelmoraMobileStyle* style = StyleOf(index);
  return style ? style->GetPrefSize().height : 0;
}

VVelmoraMobileGlyph CControlMenu::ListCreateItem(int index) {
  IVelmoraMobileStyle* style = StyleOf(index);
  if (!style) return VVelmoraMobileGlyph();
  // The stored style is a prototype: each row gets its own clone, which serves as the row's glyph.
  VVelmoraMobileStyle copy = style->CloneStyle();
  return copy ? VVelmoraMobileGlyph(static_cast<IVelmoraMobileGlyph*>(copy.get())) : VVelmoraMobileGlyph();
}

void CControlMenu::ListPrepareProperties(int index, IVelmoraMobileGlyph* item, bool) {
  VVelmoraMobileMenuItem entry = Entry(index);
  if (!item || !entry) return;
  if (VVelmoraMobileMenuItemBody body = VVelmoraMobileMenuItemBody::Query(VelmoraToObject(entry.get()))) {
    if (VVelmoraDIB image = body->GetUserImage()) item->UpdateProperty(UStr(u"menu.image"), image.Object());
    item->UpdateProperty(UStr(u"menu.text"), VelmoraToObject(body->GetName().get()));
    // Radio and plain entries differ only when checked; both use "unchecked" otherwise. The state
    // is sent on each fill, so a reused row does not keep an old tick.
    const char16_t* tick = body->IsRadio() ? (body->IsChecked() ? u"radio" : u"unchecked")
                                           : (body->IsChecked() ? u"checked" : u"unchecked");
    item->UpdateProperty(UStr(u"menu.tick.state"), UStr(tick).Object());
  } else if (VVelmoraMobileMenuItemSubmenu sub = VVelmoraMobileMenuItemSubmenu::Query(VelmoraToObject(entry.get()))) {
    item->UpdateProperty(UStr(u"menu.text"), VelmoraToObject(sub->GetName().get()));
  }
}

int CControlMenu::ListSelectItem(int index) {
  // An entry without the body interface, such as a separator, gives an empty body and selects
  // nothing.
  VVelmoraMobileMenuItemBody body = VVelmoraMobileMenuItemBody::Query(VelmoraToObject(Entry(index).get()));
  if (body && m_menuCallback) m_menuCallback->OnMenuCommand(body->GetID(), body.get());
  return 0;
}

int CControlMenu::ListBack() {
  if (m_menuCallback) m_menuCallback->OnMenuBack();
  return 0;
}

int CControlMenu::Step(int step) {
  ListFireCancel();
  for (;;) {
    // Each turn moves one entry and remembers the last valid index. From 2, with a separator at 3
    // and a command at 4, the cursor ends on 4. If the list ended at 3 instead, index 4 would have
    // no entry and the cursor would go back to 3, not 2.
    const int c = m_cursor;
    m_cursor = c + step;
    VVelmoraMobileMenuItem entry = Entry(m_cursor);
    if (!entry) {
      m_cursor = c;
      break;
    }
    if (entry->IsEnabled() && !Is(entry.get(), GID_IVelmoraMobileMenuSeparator)) break;
  }
  CorrectFramePosition(true, true, false);
  return 0;
}

int CControlMenu::SetMenuCallback(IVelmoraMobileMenuCallback* callback) {
  m_menuCallback = callback;
  return 0;
}

int CControlMenu::SetMenu(IVelmoraMobileMenuItemSubmenu* menu) {
  if (!menu) return -1;
  m_menu = menu;
  UpdateContent(0, false);
  return 0;
}

int CControlMenu::SetMenuPosition(SRect anchor, SRect area) {
  if (!m_measurer) m_measurer = Var<IVelmoraDDBCanvas, CVIDTemplate<GID_IVelmoraDDBCanvas>>::Query(
                       VVelmoraCanvas(VelmoraCreate).Object());
  if (VVelmoraCanvas canvas = VVelmoraCanvas::Query(VelmoraToObject(m_measurer.get())))
    if (canvas->GetWidth() == 0) canvas->Init(16, 16, 0, nullptr, 0);
  // Starting at the addon makes it the least width, even for a menu with no entries.
  int32_t w = m_addon, h = 0;
  for (int i = 0;; ++i) {
    VVelmoraMobileMenuItem entry;
    IVelmoraMobileStyle* style = StyleOf(i, &entry);
    if (!style) break;
    h += style->GetPrefSize().height;
    VUString text;
    if (VVelmoraMobileMenuItemBody body = VVelmoraMobileMenuItemBody::Query(VelmoraToObject(entry.get()))) {
      VUString name = body->GetName();
      // The two spaces keep the name apart from the shortcut. They are measured for commands
      // without a shortcut as well.
      text = (name ? name : UStr(u"")) + u"  ";
      if (VUString key = body->GetShortKey()) text = text + key->GetText();
    } else if (VVelmoraMobileMenuItemSubmenu sub = VVelmoraMobileMenuItemSubmenu::Query(VelmoraToObject(entry.get()))) {
      text = sub->GetName();
    }
    const int tw = text && m_measurer ? m_measurer->GetTextWidth(m_sampleFont.get(), text.get()) : 0;
    w = std::max(w, tw + m_addon);
  }
  const SRect inner = GetIRect(m_position);
  // The difference between the outer and inner rectangles is the frame, so a control 100 wide with
  // 92 inside adds 8.
  w += m_position.Width() - inner.Width();
  h += m_position.Height() - inner.Height();
  SetPrefSize(SSize{w, h});
  // Opens rightwards from the anchor's left edge if that fits, otherwise ends at the anchor's
  // right edge. With an anchor from 300 to 340, a width of 200 and an area ending at 480, 500 is
  // too far, so x becomes 140.
  int x = anchor.left + w <= area.right ? anchor.left : anchor.right - w;
  // The outer max decides last: a menu wider than the area starts at area.left and overruns on the
  // right. The y lines below treat height in the same way.
  x = std::max(area.left, std::min(x, area.right - w));
  int y = anchor.bottom + h <= area.bottom ? anchor.bottom : anchor.top - h;
  y = std::max(area.top, std::min(y, area.bottom - h));
  const SRect placed = SRect{x, y, x + w, y + h} * area;
  SetAnchors(SAnchorPoint{placed.left, placed.top, 0, 0}, SAnchorPoint{placed.right, placed.bottom, 0, 0});
  return 0;
}
