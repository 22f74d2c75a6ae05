/*
 * Shows an array of browser items as the rows of a CControlList. The List methods answer the base
 * list's questions about a row: RowTemplate picks its style, ListCreateItem clones that style into
 * a glyph, and ListPrepareProperties fills the glyph from the item. Selections and the back action
 * go out through m_browserCallback. Calls that change the items, the callback or the content are
 * repeated on m_copy, so that a linked browser stays in step.
 */
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"

#include <string_view>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/API/IVelmoraMobileSlider.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"

using namespace glyph_rect;

namespace {

// Blue lands in the lowest byte: r 12, g 34, b 56 and a 0 (hexadecimal) give 0x00123456.
uint32_t Packed(SRGBColor c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24; }

void Send(IVelmoraMobileGlyph* glyph, const char16_t* name, IVelmoraObject* value) {
  glyph->UpdateProperty(UStr(name), value);
}
void SendText(IVelmoraMobileGlyph* glyph, const char16_t* name, const char16_t* text) {
  Send(glyph, name, UStr(text).Object());
}

}  // namespace

CControlBrowser::CControlBrowser() : m_number(VelmoraCreate) {}

CControlBrowser::CControlBrowser(CControlBrowser* prototype) : TBase(prototype), m_number(VelmoraCreate) {
  if (!prototype) return;
  // Templates and switches from the skin are taken over here; the callback, the linked copy and
  // the styles given to SetStyle are not.
  m_itemTemplate = prototype->m_itemTemplate;
  m_separator = prototype->m_separator;
  m_bookmark = prototype->m_bookmark;
  m_groupHeader = prototype->m_groupHeader;
  m_text = prototype->m_text;
  m_blog = prototype->m_blog;
  m_wrapper = prototype->m_wrapper;
  m_wrapperMinus = prototype->m_wrapperMinus;
  m_wrapperPlus = prototype->m_wrapperPlus;
  m_allowContext = prototype->m_allowContext;
  m_denyLocalView = prototype->m_denyLocalView;
  for (int i = 0; prototype->m_items && i < prototype->m_items->Count(); ++i)
    if (VVelmoraMobileBrowserItem item = prototype->m_items->TGetIndexed(i)) m_items->Add(item->Clone().Object());
}

CControlBrowser::~CControlBrowser() {
  m_browserCallback = nullptr;
  m_copy = nullptr;
}

VVelmoraMobileStyle CControlBrowser::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlBrowser>(this)); }

int CControlBrowser::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlList::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  VUString item = server->GetParameter(element, u"item", &result);
  if (item) m_itemTemplate = server->GetStyle(item, &result, false);
  VUString bookmark = server->GetParameter(element, u"bookmark", nullptr);
  // Without a bookmark attribute, bookmark rows use the item template named by this element.
  if (!bookmark) bookmark = item;
  if (bookmark) m_bookmark = server->GetStyle(bookmark, &result, false);
  const std::pair<const char16_t*, VVelmoraMobileStyle*> optional[] = {
      {u"groupHeader", &m_groupHeader}, {u"blog", &m_blog},           {u"text", &m_text},
      {u"wrapper", &m_wrapper},         {u"separator", &m_separator}};
  // An attribute that is absent leaves the style as it was, so a clone keeps its prototype's
  // template.
  for (const auto& [attribute, style] : optional)
    if (VUString name = server->GetParameter(element, attribute, nullptr)) *style = server->GetStyle(name, &result, false);
  m_wrapperMinus = server->GetInt(element, u"wrapperMinus", 0, nullptr, true);
  m_wrapperPlus = server->GetInt(element, u"wrapperPlus", 0, nullptr, true);
  m_allowContext = server->GetBool(element, u"allowContext", false, nullptr);
  m_denyLocalView = server->GetBool(element, u"denyLocalView", false, nullptr);
  return result;
}

// ---- rows ----

VVelmoraMobileBrowserItem CControlBrowser::Item(int index) {
  // An index out of range gives a null item. ListPrepareProperties relies on this when it asks for
  // the neighbours of the first and last rows.
  if (!m_items || index < 0 || index >= m_items->Count()) return VVelmoraMobileBrowserItem();
  return m_items->TGetIndexed(index);
}

// Chooses a row's style in order of precedence. A user-styled row gets its own style or nothing,
// even under m_denyLocalView; any other row's own style comes next, unless that switch is set.
// After these come the template for the row's type and then the plain one, where a style from
// SetStyle goes before the skin's.
VVelmoraMobileStyle CControlBrowser::RowTemplate(int index, EBrowserItemType* typeOut) {
  VVelmoraMobileBrowserItem item = Item(index);
  if (!item) return VVelmoraMobileStyle();
  const EBrowserItemType type = item->GetType();
  if (typeOut) *typeOut = type;
  VVelmoraMobileStyle own = item->GetUserDefined();
  if (type == kBrowserRowUserStyled) return own;
  if (own && !m_denyLocalView) return own;
  const VVelmoraMobileStyle plain = m_localItem && !m_denyLocalView ? m_localItem : m_itemTemplate;
  const VVelmoraMobileStyle* special = nullptr;
  switch (type) {
    case kBrowserRowSeparator:
      // Separators do not fall back to the plain template: without a separator style the row has
      // height 0 and no glyph.
      return m_localSeparator && !m_denyLocalView ? m_localSeparator : m_separator;
    case kBrowserRowGroupHeader:
      special = &m_groupHeader;
      break;
    case kBrowserRowText:
      special = &m_text;
      break;
    case kBrowserRowBlog:
      special = &m_blog;
      break;
    case kBrowserRowBookmark:
      special = &m_bookmark;
      break;
    default:
      break;
  }
  // A text row in a skin without a text template comes out as a plain row.
  return special && *special ? *special : plain;
}

bool CControlBrowser::Poolable(int index) {
  VVelmoraMobileBrowserItem item = Item(index);
  if (!item) return true;
  const EBrowserItemType type = item->GetType();
  // An item's own style counts here even when m_denyLocalView makes RowTemplate pass over it.
  if (type == kBrowserRowSeparator || type == kBrowserRowUserStyled || item->GetUserDefined()) return false;
  return true;
}

const void* CControlBrowser::ListPoolKey(int index) {
  // Rows of their own templates keep wrappers of their own template.
  return RowTemplate(index).get();
}

int CControlBrowser::ListGetNumItems() { return m_items ? m_items->Count() : 0; }

bool CControlBrowser::ListGetItemEnabled(int index) {
  VVelmoraMobileBrowserItem item = Item(index);
  if (!item || !(item->GetCAPS() & kBrowserItemEnabled)) return false;
  if (item->GetType() != kBrowserRowUserStyled) return true;
  // A catalog's header row is drawn by the catalog's own view: it holds the cursor only
  // when that view has a row button to show it, so that the cursor never rests where
  // nothing shows it (keys then seem to do nothing).
  VVelmoraMobileStyle style = RowTemplate(index);
  if (!style) return false;
  for (const char16_t* name : {u"listItem", u"listPlay", u"listInfo"})
    if (style->FindGlyph(UStr(name), true)) return true;
  return false;
}

int CControlBrowser::ListGetItemWidth(int index, SLocationLayout* layout) {
  SLocationLayout record;
  if (VVelmoraMobileBrowserItem item = Item(index))
    if (VVelmoraContentLocation location = item->GetLocation()) location->GetLayout(&record);
  // A zero minimum width means the item does not set one, so the list's m_multiRow stands in for
  // it, in the record handed back as well as in the result.
  if (record.minWidth == 0) record.minWidth = m_multiRow;
  if (layout) *layout = record;
  return record.minWidth;
}

int CControlBrowser::ListGetItemHeight(int index, bool& endRow) {
  EBrowserItemType type = 0;
  VVelmoraMobileStyle style = RowTemplate(index, &type);
  // Without a template endRow keeps the value the caller gave it.
  if (!style) return 0;
  endRow = type == kBrowserRowSeparator || type == kBrowserRowUserStyled;
  VVelmoraMobileBrowserItem item = Item(index);
  SSize size = style->GetPrefSize();
  if (item && (item->GetCAPS() & kBrowserItemWraps) && m_wrapper) size = WrappedSize(item.get());
  return m_vertical ? size.height : size.width;
}

// Finds the size of a row whose text wraps. Text without line breaks is measured by counting lines
// in the wrapper's font, which avoids a layout; text with breaks, or a wrapper without a font,
// goes through the wrapper glyph itself.
SSize CControlBrowser::WrappedSize(IVelmoraMobileBrowserItem* item) {
  const SSize view = GetRSize();
  int available = view.width - m_wrapperMinus;
  // The slider takes width from the text only while it is shown beside the rows and not over them.
  if (IVelmoraMobileGlyph* v = VSlider())
    if (m_vShown && !m_vOverlay) available -= v->GetPrefSize().width;
  VVelmoraMobileSkinFont skinFont = VVelmoraMobileSkinFont::Query(VelmoraToObject(m_wrapper.get()));
  VVelmoraFont font = skinFont ? skinFont->GetFont() : VVelmoraFont();
  VUString text = item->GetMainText();
  const std::u16string_view t = text ? UView(text) : std::u16string_view();
  if (font && text && t.find_first_of(u"\n\r") == std::u16string_view::npos) {
    const int64_t h = font->GetHeight();
    int lines = 1;
    // The font height serves as an upper estimate of a character's width, so short texts skip
    // measuring. At height 20 and 300 available, 10 characters (200) count as one line, while 20
    // characters (400) are measured.
    if (h * int64_t(t.size()) > available) {
      if (!m_measurer) m_measurer = VVelmoraDDBServer(VelmoraCreate);
      std::u16string run;
      IVelmoraFont* f = font.get();
      lines = WrappedLineCount(t, available, [&](std::u16string_view part) {
        // The part is a view into the middle of the text with no terminator after it, so it is
        // copied before c_str is passed on. The one string is reused to save allocations.
        run.assign(part);
        return m_measurer ? m_measurer->GetTextWidth(f, run.c_str()) : 0;
      });
    }
    // With m_wrapperPlus 8, font height 20 and 3 lines the row is 68 high.
    return SSize{view.width, int32_t(m_wrapperPlus + h * lines)};
  }
  // The width has to be set before the preferred size is read, because the height of wrapped text
  // depends on it.
  m_wrapper->SetPosition(SRect{0, 0, available, view.height}, true);
  m_wrapper->UpdateProperty(UStr(u"template.text"), VelmoraToObject(text.get()));
  const SSize pref = m_wrapper->GetPrefSize();
  // m_wrapper is the shared template and not a clone, so the text is taken out again once it has
  // been measured.
  m_wrapper->UpdateProperty(UStr(u"template.text"), nullptr);
  return SSize{pref.width, pref.height + m_wrapperPlus};
}

VVelmoraMobileGlyph CControlBrowser::ListCreateItem(int index) {
  VVelmoraMobileStyle style = RowTemplate(index);
  // Each row gets a clone, since filling in the template itself would change every row made from
  // it. No template gives a null glyph.
  VVelmoraMobileStyle copy = style ? style->CloneStyle() : VVelmoraMobileStyle();
  return copy ? VVelmoraMobileGlyph(static_cast<IVelmoraMobileGlyph*>(copy.get())) : VVelmoraMobileGlyph();
}

// One integer object carries each number in turn, which saves an allocation per property. The
// receiver must read the value during UpdateProperty: a kept reference would show whichever number
// was sent last.
void CControlBrowser::SendInt(IVelmoraMobileGlyph* glyph, const char16_t* name, int32_t value) {
  if (!m_number) m_number = VVelmoraInt(VelmoraCreate);
  m_number->SetValue(value);
  glyph->UpdateProperty(UStr(name), m_number.Object());
}

void CControlBrowser::ListPrepareProperties(int index, IVelmoraMobileGlyph* glyph, bool) {
  VVelmoraMobileBrowserItem item = Item(index);
  if (!item || !glyph) return;
  const EBrowserItemType type = item->GetType();
  if (type == kBrowserRowBlog) {
    Send(glyph, u"header.text", VelmoraToObject(item->GetText1().get()));
    Send(glyph, u"data.text", VelmoraToObject(item->GetText2().get()));
    return;
  }
  if (type == kBrowserRowText) {
    Send(glyph, u"data.text", VelmoraToObject(item->GetText1().get()));
    return;
  }
  Send(glyph, u"thumbnail.mode", VelmoraToObject(item->GetImageMode().get()));
  Send(glyph, u"thumbnail.image", item->GetImage().Object());
  Send(glyph, u"thumbnail.image2", item->GetImage2().Object());
  Send(glyph, u"thumbnail3.image", item->GetImage3().Object());
  const int32_t progress = item->GetProgress().raw;
  // The off state is sent too, because a reused glyph may still show the progress of another row.
  SendText(glyph, u"progress-epg.state", progress >= 0 ? u"on" : u"off");
  if (progress >= 0) {
    // The duration is the full scale of the raw value, so a raw progress of 32768 is half of the
    // bar.
    SendInt(glyph, u"progress.duration", 65536);
    SendInt(glyph, u"progress.position", progress);
  }
  Send(glyph, u"mainText.text", VelmoraToObject(item->GetMainText().get()));
  const uint32_t caps = item->GetCAPS();
  SendText(glyph, u"highlighted.state", caps & kBrowserItemHighlighted ? u"true" : u"false");
  SendText(glyph, u"listInfo.enabled", caps & kBrowserItemInfo ? u"true" : u"false");
  SendText(glyph, u"listPlay.enabled", caps & kBrowserItemPlay ? u"true" : u"false");
  Send(glyph, u"text1.text", VelmoraToObject(item->GetText1().get()));
  Send(glyph, u"text2.text", VelmoraToObject(item->GetText2().get()));
  SRGBColor colours[3];
  item->GetColors(&colours[0], &colours[1], &colours[2]);
  const char16_t* names[3] = {u"mainText.color", u"text1.color", u"text2.color"};
  for (int k = 0; k < 3; ++k)
    if (Packed(colours[k]) != 0xFFFFFFu) SendInt(glyph, names[k], int32_t(Packed(colours[k])));
  const int group = item->GetGroup();
  int flags = 0;
  if (group >= 0) {
    VVelmoraMobileBrowserItem before = Item(index - 1), after = Item(index + 1);
    // A missing neighbour counts as group -1, which differs from any group handled here, so the
    // ends of the list also end a group.
    const int previous = before ? before->GetGroup() : -1, next = after ? after->GetGroup() : -1;
    if (m_vertical)
      flags = 0x1C | (previous != group ? 0x01 : 0) | (next != group ? 0x02 : 0);
    else
      flags = 0x13 | (previous != group ? 0x04 : 0) | (next != group ? 0x08 : 0);
  }
  // Rows without a group send 0, which clears the flags left by an earlier use of the glyph.
  SendInt(glyph, u"group.flags", flags);
}

int CControlBrowser::Tell(int index, EBrowserSelectedAction action) {
  if (m_browserCallback) m_browserCallback->MobileBrowserItemSelected(Facet(), index, Item(index).get(), action);
  return 0;
}

int CControlBrowser::ListBack() {
  if (m_browserCallback) m_browserCallback->MobileBrowserListBack(Facet());
  return 0;
}

// ---- pointer and painting ----

int CControlBrowser::OnAction(SPoint point, SInterAction action) {
  const int r = CControlList::OnAction(point, action);
  // The base list handles every action first; only its answer to a hit probe can be replaced, and
  // only when the skin allows a context action.
  if (action.kind != kGlyphActionHitProbe || !m_body || !m_allowContext) return r;
  if (!Contains(m_bound * m_body->GetBound(), point)) return r;
  for (IVelmoraMobileGlyph* bar : {VSlider(), HSlider()}) {
    VVelmoraMobileSlider slider = VVelmoraMobileSlider::Query(VelmoraToObject(bar));
    // While a slider is animating the base answer stands, so a touch on a moving list is not
    // reported as a context hit.
    if (slider && slider->IsSliderAnimating()) return r;
  }
  return kContextHit;
}

// Paints the children of the body directly, without the body's own OnPaint. The result is 1 when
// there are none, otherwise the answer of the last child painted.
int CControlBrowser::OnPaintBody(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  VVelmoraMobileSkinTranslator body = VVelmoraMobileSkinTranslator::Query(VelmoraToObject(m_body.get()));
  VSmartTArray<VVelmoraMobileGlyph> childs = body ? body->GetChilds() : VSmartTArray<VVelmoraMobileGlyph>(nullptr);
  int result = 1;
  for (int i = 0; childs && i < childs->Count(); ++i)
    if (VVelmoraMobileGlyph c = childs->TGetIndexed(i)) result = c->OnPaint(canvas, origin, dirty);
  return result;
}

// ---- IVelmoraMobileBrowser ----

bool CControlBrowser::IsDynamic() {
  for (IVelmoraMobileGlyph* bar : {VSlider(), HSlider()}) {
    VVelmoraMobileSlider slider = VVelmoraMobileSlider::Query(VelmoraToObject(bar));
    if (slider && slider->IsSliderAnimating()) return true;
  }
  return false;
}

int CControlBrowser::SilentUpdateContent(int cursor, int first, int a, int b) {
  CleanAndMove(first, a, b);
  // The base version is called by name: this class's UpdateContent would also update m_copy, which
  // gets its own silent update below.
  CControlList::UpdateContent(0, true);
  // The cursor comes last because its index counts in the updated content.
  ListSetCursorPosition(cursor, false, false, false);
  if (m_copy) m_copy->SilentUpdateContent(cursor, first, a, b);
  return 0;
}

int CControlBrowser::UpdateItem(int index, bool recycle) {
  CControlList::UpdateItem(index, recycle);
  if (m_copy) m_copy->UpdateItem(index, recycle);
  return 0;
}

int CControlBrowser::GetCurrentPosition() {
  // An empty list also answers 0, so a caller has to check the count before using the result as a
  // row.
  if (ListGetNumItems() <= 0) return 0;
  return ListGetItemIndexes(MainOffset()).first;
}

// Replaces the array and nothing more: the rows change with a following UpdateContent or
// SilentUpdateContent. The linked copy is given the same array.
int CControlBrowser::SetState(ISmartArray* items) {
  m_items = VSmartTArray<VVelmoraMobileBrowserItem>(items);
  if (m_copy) m_copy->SetState(items);
  return 0;
}

int CControlBrowser::SetBrowserCallback(IVelmoraMobileBrowserCallback* callback) {
  m_browserCallback = callback;
  if (m_copy) m_copy->SetBrowserCallback(callback);
  return 0;
}

int CControlBrowser::UpdateContent(int value) {
  CControlList::UpdateContent(value, false);
  if (m_copy) m_copy->UpdateContent(value);
  return 0;
}

// Links a browser that repeats later calls; the items and callback already set here are not passed
// on. The link must run one way, since two browsers linked to each other would forward the same
// call without end.
int CControlBrowser::SetCopy(IVelmoraMobileBrowser* copy) {
  m_copy = copy;
  return 0;
}

int CControlBrowser::StopScrollingAnimation() {
  for (IVelmoraMobileGlyph* bar : {VSlider(), HSlider()})
    if (VVelmoraMobileSlider slider = VVelmoraMobileSlider::Query(VelmoraToObject(bar))) slider->StopSliderAnimating();
  return 0;
}

// Only stores the style, for RowTemplate to find the next time it is asked. Null returns to the
// skin's template, and other kinds are ignored.
int CControlBrowser::SetStyle(int kind, IVelmoraMobileStyle* style) {
  if (kind == kBrowserItemStyle && m_localItem.get() != style) m_localItem = style;
  if (kind == kBrowserSeparatorStyle && m_localSeparator.get() != style) m_localSeparator = style;
  return 0;
}
