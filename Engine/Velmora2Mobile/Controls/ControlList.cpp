/*
 * Shows a list of items and creates child glyphs mainly for those in or near the viewport.
 * PreparePositions lays the items out in m_positions; AddVisible creates a wrapper for each entry
 * inside the window, and RemoveInvisible takes others away, partly into a pool for reuse.
 * Scrolling comes in through ChangePosition, which lets the frame move the body and then refreshes
 * the rows. The cursor methods pick an enabled item and scroll by way of the slider. A change of
 * item sizes, orientation or cross length requires clearing m_positions, since a table that is
 * long enough is not recomputed.
 */
#include "Engine/Velmora2Mobile/Controls/ControlList.h"

#include <algorithm>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"

using namespace glyph_rect;

namespace {

bool Named(IUString* name, const char16_t* text) { return name && UView(name) == text; }

VVelmoraInt Boxed(int32_t v) {
  VVelmoraInt boxed(VelmoraCreate);
  if (boxed) boxed->SetValue(v);
  return boxed;
}

SAnchorPoint Corner(int32_t x, int32_t y) { return SAnchorPoint{x, y, 0, 0}; }

}  // namespace

CControlList::CControlList() {
  m_scrollAlways = false;
  m_itemButton = UStr(u"listItem");
  m_clearName = UStr(u"listItem.clear");
}

// Copies settings only. Rows, positions and the pool stay with the prototype, and the cursor
// starts at -1, so a clone builds its own rows when it is laid out.
CControlList::CControlList(CControlList* prototype) : TBase(prototype) {
  m_itemButton = UStr(u"listItem");
  m_clearName = UStr(u"listItem.clear");
  if (prototype) {
    m_multiRow = prototype->m_multiRow;
    m_optimizeCreation = prototype->m_optimizeCreation;
    m_optimizedVisible = prototype->m_optimizedVisible;
    m_autoOrientation = prototype->m_autoOrientation;
    m_keepVisible = prototype->m_keepVisible;
    m_leaveAtStart = prototype->m_leaveAtStart;
    m_delta = prototype->m_delta;
    m_cycled = prototype->m_cycled;
    m_scrollAlways = prototype->m_scrollAlways;
    m_itemButton = prototype->m_itemButton;
    m_clearName = prototype->m_clearName;
    m_vertical = prototype->m_vertical;
    m_focusVertical = prototype->m_focusVertical;
    if (prototype->m_animator)
      m_animator = FindClone(prototype->m_animator.get(), static_cast<IVelmoraMobileGlyphParent*>(prototype));
  }
  m_cursor = -1;
  if (CControlTranslator* body = BodyRoot()) body->TransparentMode(true);
}

CControlList::~CControlList() {
  if (m_viewport) {
    VVelmoraMobileAccelerator accelerator(VelmoraCreate);
    if (accelerator) accelerator->DeleteViewPort(m_viewport.get());
  }
  m_viewport = nullptr;
  m_visible.clear();
  m_pool.clear();
  m_prevSnapshot = nullptr;
  m_animator = nullptr;
  m_panel = nullptr;
  m_next = nullptr;
}

// The cast holds because CControlFrame::LoadGlyphStyle makes the body a CControlTranslator; with
// no body it gives null, which callers test.
CControlTranslator* CControlList::BodyRoot() const { return static_cast<CControlTranslator*>(m_body.get()); }

VVelmoraMobileStyle CControlList::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlList>(this)); }

int CControlList::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlFrame::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  m_cycled = server->GetBool(element, u"cycled", false, nullptr);
  m_optimizeCreation = server->GetBool(element, u"optimize_creation", false, nullptr);
  m_delta = server->GetInt(element, u"deltaList", 0, nullptr, true);
  m_optimizedVisible = server->GetBool(element, u"optimizedVisible", false, nullptr);
  VUString orientation = server->GetParameter(element, u"orientation", nullptr);
  // Any value other than "horizontal", a missing one too, means vertical; the focus direction
  // follows the layout direction unless it is given on its own.
  m_vertical = !(orientation && UView(orientation) == u"horizontal");
  VUString focus = server->GetParameter(element, u"orientationFocus", nullptr);
  m_focusVertical = focus ? UView(focus) != u"horizontal" : m_vertical;
  m_autoOrientation = server->GetBool(element, u"autoOrientation", false, nullptr);
  if (VUString name = server->GetParameter(element, u"animator", nullptr)) {
    VVelmoraMobileStyle s = server->GetStyle(name, &result, true);
    if (s) {
      m_animator = static_cast<IVelmoraMobileGlyph*>(s.get());
      // Added after the frame's children, so the slider indexes the frame has stored stay valid.
      AddChild(m_animator.get(), false, false, false, nullptr);
    }
  }
  m_keepVisible = server->GetBool(element, u"keepVisible", false, nullptr);
  m_leaveAtStart = server->GetBool(element, u"leaveAtStart", false, nullptr);
  m_multiRow = server->GetInt(element, u"multiRow", 0, nullptr, true);
  if (result >= 0) {
    for (const char16_t* list : {u"listItem", u"listInfo", u"listPlay"})
      AddLocalPropertyList(nullptr, UStr(list), kPushControlList);
    if (CControlTranslator* body = BodyRoot()) body->TransparentMode(true);
  }
  return result;
}

int CControlList::ListGetItemWidth(int, SLocationLayout* layout) {
  if (layout) layout->minWidth = m_multiRow;
  return m_multiRow;
}

// ---- layout ----

int CControlList::MainLength() {
  const SSize view = GetRSize();
  return m_vertical ? view.height : view.width;
}

// Returns at once when the table covers the item count, so changed item sizes go unnoticed until
// m_positions is cleared. The table may also be longer than the list after items were removed,
// which is why several callers take the smaller of the two counts.
void CControlList::PreparePositions() {
  const int count = ListGetNumItems();
  if (int(m_positions.size()) >= count) return;
  const SSize view = GetRSize();
  SListLayoutHooks hooks;
  hooks.height = [this](int i, bool& endRow) { return ListGetItemHeight(i, endRow); };
  hooks.width = [this](int i, SLocationLayout* l) { return ListGetItemWidth(i, l); };
  ListLayoutPositions(count, m_vertical ? view.width : view.height, m_vertical, hooks, m_positions);
}

std::pair<int, int> CControlList::ListGetItemIndexes(int c) {
  PreparePositions();
  const int n = std::min<int>(ListGetNumItems(), int(m_positions.size()));
  // After the list shrank, say from 50 items to 30, the stale entries at the end must not take
  // part in the search.
  if (n < int(m_positions.size())) {
    std::vector<SListPosition> head(m_positions.begin(), m_positions.begin() + n);
    return ListItemIndexes(head, m_vertical, c);
  }
  return ListItemIndexes(m_positions, m_vertical, c);
}

int CControlList::ListGetItemPos(int index) {
  PreparePositions();
  if (index < 0 || index >= int(m_positions.size())) return 0;
  return ListMainStart(m_positions[size_t(index)], m_vertical);
}

int CControlList::ListGetItemHeightInt(int index) {
  PreparePositions();
  if (index < 0 || index >= int(m_positions.size())) return 0;
  const SListPosition& p = m_positions[size_t(index)];
  return ListMainEnd(p, m_vertical) - ListMainStart(p, m_vertical);
}

int CControlList::ListGetTotalHeight() {
  PreparePositions();
  const int n = std::min<int>(ListGetNumItems(), int(m_positions.size()));
  return n > 0 ? ListMainEnd(m_positions[size_t(n - 1)], m_vertical) : 0;
}

// Gives the body its preferred size, which CControlFrame::GetVSize reads; the scroll range thus
// follows the list length from here.
void CControlList::UpdateBody() {
  CControlTranslator* body = BodyRoot();
  if (!body) return;
  const int total = ListGetTotalHeight();
  // A list without a preferred cross size takes the viewport's.
  const SSize view = GetRSize();
  if (m_vertical)
    body->SetPrefSize(SSize{m_prefSize.width > 0 ? m_prefSize.width : view.width, total});
  else
    body->SetPrefSize(SSize{total, m_prefSize.height > 0 ? m_prefSize.height : view.height});
  body->UpdateBoundRect();
}

// Creates the missing rows in the window widened by margin at both ends. With offset 400, no
// delta, margin 100 and a 300 px viewport, the window is 300 to 800. With rows of 50 px, item 5
// ends at 300 and is out, items 6 to 15 are in, and item 16 starts at 800 and ends the loop.
void CControlList::AddVisible(int margin, bool invalidate) {
  if (!m_body) return;
  const SSize view = GetRSize();
  PreparePositions();
  const int count = std::min<int>(ListGetNumItems(), int(m_positions.size()));
  const int64_t start = int64_t(MainOffset()) + m_delta - margin;
  const int64_t end = start + (m_vertical ? view.height : view.width) + 2 * int64_t(margin);
  const int32_t crossStart = m_vertical ? m_x : m_y;
  const int32_t crossEnd = crossStart + (m_vertical ? view.width : view.height);
  // Rows follow each other along the main axis: start at the first one ending inside.
  auto first = std::partition_point(m_positions.begin(), m_positions.begin() + count, [&](const SListPosition& p) {
    return ListMainEnd(p, m_vertical) <= start;
  });
  for (int i = int(first - m_positions.begin()); i < count; ++i) {
    const SListPosition& p = m_positions[size_t(i)];
    if (ListMainStart(p, m_vertical) >= end) break;
    const int32_t cs = m_vertical ? p.left : p.top, ce = m_vertical ? p.right : p.bottom;
    // The cross test leaves out items scrolled out sideways, and AddIndexed itself skips those
    // that already exist.
    if (ListMainEnd(p, m_vertical) > start && cs < crossEnd && ce > crossStart) AddIndexed(i, invalidate);
  }
  BodyRoot()->UpdateBoundAll(false);
  UpdateBoundRect();
  m_relayoutAll = false;
}

// Puts one item into the body, from the pool if possible. The created flag turns a second call for
// the same entry into a no-op, so callers need not check whether the row exists.
void CControlList::AddIndexed(int index, bool invalidate) {
  CControlTranslator* body = BodyRoot();
  if (!body || index < 0 || index >= int(m_positions.size()) || m_positions[size_t(index)].created) return;
  const SListPosition& pos = m_positions[size_t(index)];
  const bool recyclable = ListPreCreateItem(index);
  VVelmoraMobileGlyph wrapper, content;
  bool fresh = true;
  const void* key = ListPoolKey(index);
  auto pooled = std::find_if(m_pool.rbegin(), m_pool.rend(), [key](const auto& p) { return p.first == key; });
  if (recyclable && pooled != m_pool.rend()) {
    wrapper = pooled->second;
    // base() points one past the element a reverse iterator refers to, so the iterator is advanced
    // before it is converted for erase. The wrapper is copied out first, since the erase ends the
    // pool entry.
    m_pool.erase(std::next(pooled).base());
    VVelmoraMobileGlyphParent parent = VVelmoraMobileGlyphParent::Query(VelmoraToObject(wrapper.get()));
    VSmartTArray<VVelmoraMobileGlyph> childs = parent ? parent->GetChilds() : VSmartTArray<VVelmoraMobileGlyph>();
    if (childs && childs->Count() > 0) content = childs->TGetIndexed(0);
    fresh = !content;
  }
  if (fresh) {
    wrapper = nullptr;
    content = ListCreateItem(index);
    if (!content) return;  // a later pass retries
    Var<CControlTranslator> root(VelmoraNew<CControlTranslator>());
    root->SetServices(m_services, false);
    if (m_panel && m_viewport) root->SetAcceleration(1, m_viewport.get());
    root->AddChild(content.get(), false, false, true, nullptr);
    wrapper = static_cast<IVelmoraMobileGlyph*>(root.get());
  }
  CControlTranslator* root = static_cast<CControlTranslator*>(wrapper.get());
  // A pooled wrapper still has the place of its earlier item, so position and visibility are set
  // before it joins the body.
  root->SetTransPosition(Corner(pos.left, pos.top), Corner(pos.right, pos.bottom), SSize{});
  root->HideGlyph(body->CallbackFacet(), m_hidden, true);
  body->AddChild(wrapper.get(), false, invalidate, true, nullptr);
  ListPrepareProperties(index, content.get(), fresh);
  VVelmoraMobileGlyph button;
  // The first enabled button found under these names, in this order, becomes the row's focus
  // member; without one the row takes no focus.
  for (const char16_t* name : {u"listItem", u"listPlay", u"listInfo"}) {
    button = wrapper->FindGlyph(UStr(name), true);
    if (button && button->IsEnabled()) break;
    button = nullptr;
  }
  VVelmoraMobileFocus focus;
  if (button) {
    if (!fresh) button->UpdateProperty(m_clearName, nullptr);
    focus = VVelmoraMobileFocus::Query(VelmoraToObject(button.get()));
    if (focus) FocusAdd(focus.get(), false);
  }
  if (m_panel) root->InvalidateAll();
  m_visible.push_back(SVisible{index, wrapper, focus, recyclable, key});
  m_positions[size_t(index)].created = true;
}

// Takes a copy of the record, because the erase below destroys the original while the wrapper is
// still needed.
void CControlList::CleanupChild(size_t k, bool recycle) {
  if (k >= m_visible.size()) return;
  const SVisible record = m_visible[k];
  // The index can lie outside the table, as UpdateContent and Resize clear m_positions before they
  // drop the rows.
  if (record.index >= 0 && record.index < int(m_positions.size())) m_positions[size_t(record.index)].created = false;
  const bool r = ListDeleteItem(record.index, record.wrapper.get());
  // A wrapper goes to the pool only if three answers agree: that of ListDeleteItem, the caller's,
  // and the one ListPreCreateItem gave at creation.
  if (r && recycle && record.recyclable) m_pool.emplace_back(record.poolKey, record.wrapper);
  if (record.focus) FocusRemove(record.focus.get());
  m_visible.erase(m_visible.begin() + ptrdiff_t(k));
  CControlTranslator* body = BodyRoot();
  if (!body) return;
  if (r && m_optimizeCreation && recycle) {
    record.wrapper->HideGlyph(body->CallbackFacet(), true, true);
    body->FreeChild(record.wrapper.get(), false);
  } else {
    body->FreeChild(record.wrapper.get(), true);
  }
}

void CControlList::CleanupChilds() {
  if (!m_body) return;
  while (!m_visible.empty()) CleanupChild(m_visible.size() - 1, true);
}

void CControlList::RemoveInvisible(int margin) {
  if (!m_body) return;
  const SSize view = GetRSize();
  SRect kept{m_position.left, m_position.top, m_position.left + view.width, m_position.top + view.height};
  if (m_vertical) {
    kept.top -= margin;
    kept.bottom += margin;
  } else {
    kept.left -= margin;
    kept.right += margin;
  }
  // Backwards, because CleanupChild erases the record at k and shifts the ones behind it. After a
  // change of size m_relayoutAll drops every row, wherever it lies.
  for (size_t k = m_visible.size(); k-- > 0;)
    if (m_relayoutAll || !m_visible[k].wrapper->GetPosition().HitTest(kept)) CleanupChild(k, true);
}

// Removal runs first so that AddVisible finds the freed wrappers in the pool. UpdateCursor comes
// last and creates the cursor's row again if it has been scrolled out of the window.
void CControlList::UpdateList(bool invalidate) {
  RemoveInvisible(m_preloadMargin);
  AddVisible(0, invalidate);
  UpdateCursor(false);
}

int CControlList::PreloadContent(int margin) {
  const int m = m_optimizedVisible ? margin : 0;
  // Rows are kept for twice the distance at which they are preloaded: with a margin of 100 they
  // are created up to 100 px outside and dropped beyond 200, so small scrolls back and forth do
  // not rebuild them.
  m_preloadMargin = 2 * m;
  AddVisible(m, false);
  return 0;
}

// With keep set, rows and positions stay; the cursor is reset in both cases.
void CControlList::UpdateContent(int, bool keep) {
  // While this is set, no pixels are moved: MoveRect returns at once and MoveRect2 invalidates
  // instead.
  m_inLayout = true;
  m_cursor = m_prevCursor = -1;
  if (!keep) {
    m_positions.clear();
    CleanupChilds();
  }
  // Two passes: the first length decides whether a slider is needed, and a slider that appears
  // narrows the viewport and clears m_positions, so the second pass measures again. A 300 px wide
  // list with a 20 px slider is laid out for 300 first and for 280 after.
  UpdateBody();
  UpdateVHUsage();
  UpdateBody();
  ChangePosition(true);
  m_inLayout = false;
  InvalidateAll();
}

// Of a and b only the sign matters: a negative one drops all rows, otherwise the rows from first
// on go. Returns how many rows remain.
int CControlList::CleanAndMove(int first, int a, int b) {
  m_inLayout = true;
  if (a < 0 || b < 0) {
    CleanupChilds();
  } else {
    for (size_t k = m_visible.size(); k-- > 0;)
      if (m_visible[k].index >= first) CleanupChild(k, true);
  }
  m_inLayout = false;
  return int(m_visible.size());
}

// Rebuilds one row by dropping it and letting UpdateList create it again if it still lies in the
// window. The loop ends after the erase, since the records behind k have shifted.
void CControlList::UpdateItem(int index, bool recycle) {
  for (size_t k = 0; k < m_visible.size(); ++k)
    if (m_visible[k].index == index) {
      CleanupChild(k, recycle);
      break;
    }
  UpdateList(true);
}

void CControlList::ChangePosition(bool notify) {
  // The frame goes first: it limits the offset and moves the body, and the rows are chosen by the
  // limited offset.
  CControlFrame::ChangePosition(notify);
  UpdateList(true);
}

// A slider that comes or goes changes the cross length that items were laid out for, so the table
// is thrown away.
void CControlList::UpdateVHUsage() {
  const bool v = m_vNeeded, h = m_hNeeded;
  CControlFrame::UpdateVHUsage();
  if (v != m_vNeeded || h != m_hNeeded) m_positions.clear();
}

void CControlList::RelayoutSelf() { SetPosition(m_position, m_hidden); }

void CControlList::Resize(const SRect& newRect, const SRect& oldRect) {
  bool turned = false;
  if (m_autoOrientation) {
    // A square counts as horizontal, as the width must be smaller for a vertical list.
    const bool vertical = newRect.Width() < newRect.Height();
    turned = vertical != m_vertical;
    m_vertical = m_focusVertical = vertical;
  }
  m_positions.clear();
  if (!(newRect == oldRect)) m_relayoutAll = true;
  CControlFrame::Resize(newRect, oldRect);
  m_inLayout = true;
  m_positions.clear();
  CleanupChilds();
  UpdateBody();
  UpdateVHUsage();
  UpdateBody();
  // A turned list keeps its cursor: the offset is clamped for the new layout and then the view is
  // scrolled to the cursor's item.
  if (turned) {
    UpdateSlidersAndBody();
    ListLayout();
    ListSetCursorPosition(m_cursor, true, true, true);
  }
  m_inLayout = false;
  // The rows for the new size are left to OnService, which creates them after the update; several
  // resizes before that cost only one rebuild.
  m_layoutPending = true;
}

int CControlList::SetPosition(const SRect& rect, bool hidden) {
  const int r = CControlFrame::SetPosition(rect, hidden);
  if (m_viewport) m_viewport->SetPosition(&m_position);
  return r;
}

void CControlList::OnService(EVelmoraMobileGlyphService id) {
  CControlFrame::OnService(id);
  if (id == kGlyphServiceAfterUpdate && m_layoutPending) {
    m_layoutPending = false;
    ChangePosition(true);
    InvalidateAll();
    if (m_viewport) m_viewport->SetPosition(&m_position);
    ListLayout();
  } else if (id == kGlyphServiceScreenChange) {
    if (m_viewport) m_viewport->SetPosition(&m_position);
    RelayoutSelf();
  } else if (id == kGlyphServiceMemoryRelease) {
    m_pool.clear();
  }
}

int CControlList::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  IVelmoraMobileGlyphServicesCallback* me = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
  if (!callback) {
    CleanupChilds();
    if (m_registered && m_services) {
      m_services->UnregisterCallback(me, kGlyphServiceAfterUpdate);
      m_services->UnregisterCallback(me, kGlyphServiceMemoryRelease);
    }
    m_registered = false;
  }
  const int r = CControlFrame::SetCallback(callback);
  if (callback) {
    if (m_body) m_body->SetCallback(CallbackFacet());
    // m_registered prevents a second registration. Services may be absent when the callback is
    // set; UpdateCallback then catches up.
    if (!m_registered && m_services) {
      m_services->RegisterCallback(me, kGlyphServiceAfterUpdate);
      m_services->RegisterCallback(me, kGlyphServiceMemoryRelease);
      m_registered = true;
    }
  } else if (m_body) {
    m_body->SetCallback(nullptr);
  }
  return r;
}

bool CControlList::UpdateCallback(IVelmoraMobileGlyphCallback* callback) {
  const bool r = CControlFrame::UpdateCallback(callback);
  if (callback && !m_registered && m_services) {
    IVelmoraMobileGlyphServicesCallback* me = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
    m_services->RegisterCallback(me, kGlyphServiceAfterUpdate);
    m_services->RegisterCallback(me, kGlyphServiceMemoryRelease);
    m_registered = true;
  }
  return r;
}

// ---- properties ----

VSmartTArray<VUString> CControlList::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlFrame::GetPropertiesList();
  if (!m_propertyName) return names;
  if (!names) names = VSmartTArray<VUString>();
  if (names) {
    names->Add((m_propertyName + u".orientation").Object());
    names->Add((m_propertyName + u".orientationFocus").Object());
  }
  return names;
}

int CControlList::UpdateProperty(IUString* name, IVelmoraObject* value) {
  const bool orientation = ComparePropertyName(name, u".orientation");
  if (orientation || ComparePropertyName(name, u".orientationFocus")) {
    VUString text = VUString::Query(value);
    const bool vertical = !(text && UView(text) == u"horizontal");
    (orientation ? m_vertical : m_focusVertical) = vertical;
    if (orientation) m_positions.clear();
    RelayoutSelf();
    return 0;
  }
  return CControlFrame::UpdateProperty(name, value);
}

int CControlList::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  if (Named(name, u"updateSubFocuses")) return 0;
  return CControlFrame::SetProperty(listener, name, value);
}

int CControlList::UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                      IVelmoraObject* value) {
  const int frame = CControlFrame::UpdateLocalProperty(listener, name, value);
  if (frame >= 0) return frame;
  int index = -1;
  // The sender is the wrapper itself, which identifies the row. The item index comes from the
  // record because rows are stored in order of creation, not of position.
  for (const SVisible& v : m_visible)
    if (v.wrapper && static_cast<IVelmoraMobilePropertyListener*>(v.wrapper.get()) == listener) {
      index = v.index;
      break;
    }
  if (index < 0) return frame;
  if (Named(name, u"listItem.click")) return ListSelectItem(index);
  if (Named(name, u"listInfo.click")) return ListSelectItemInfo(index);
  if (Named(name, u"listPlay.click")) return ListSelectItemPlay(index);
  if (Named(name, u"listItem.activated") || Named(name, u"listInfo.activated") || Named(name, u"listPlay.activated")) {
    ListSetCursorPosition(index, true, false, false);
    return ListActivateItem(index);
  }
  if (Named(name, u"listItem.up")) {
    // Uses the same limit of 10 px as the frame's click test. The frame's OnAction clears the
    // distance only after the children have seen the release, so a drag still counts here.
    if (m_keepVisible && m_dragDistance <= 10) return ListSetCursorPosition(index, true, true, false);
    return 0;
  }
  return frame;
}

// ---- cursor ----

const CControlList::SVisible* CControlList::FindVisible(int index) const {
  for (const SVisible& v : m_visible)
    if (v.index == index) return &v;
  return nullptr;
}

void CControlList::UpdateCursor(bool moved) {
  // The first round may create a missing row and the second then finds it; a row that cannot be
  // created ends the attempt instead of looping.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const SVisible* v = FindVisible(m_cursor)) {
      if (v->focus && IsFocused()) SetMember(v->focus.get(), moved);
      return;
    }
    if (m_cursor < 0 || m_cursor >= ListGetNumItems()) return;
    PreparePositions();
    AddIndexed(m_cursor, false);
  }
}

void CControlList::CorrectFramePosition(bool smooth, bool scroll, bool ignoreAnimation) {
  // Saved and restored rather than cleared, since Resize calls this from inside its own layout.
  const bool wasInLayout = m_inLayout;
  m_inLayout = true;
  const int n = ListGetNumItems();
  const int requested = m_cursor;
  const int previous = m_prevCursor;
  m_prevCursor = requested;
  m_cursor = -1;
  // The request may lie outside the list or on a disabled item, as ListStepUp and ListStepDown
  // just count; ListCorrectCursor settles it.
  if (n > 0) m_cursor = ListCorrectCursor(n, requested, previous, m_cycled, [this](int i) { return ListGetItemEnabled(i); });
  if (m_cursor >= 0) {
    const int v = MainLength();
    const int p = ListGetItemPos(m_cursor), h = ListGetItemHeightInt(m_cursor);
    const int cur = m_delta + MainOffset();
    const int target = ListScrollTarget(m_dragMode, p, h, v, m_delta, cur);
    UpdateCursor(smooth);
    const int edge = ListScrollEdge(target, p, h, v, cur);
    IVelmoraMobileCubeAnimation* cube = Cube();
    const bool animating = !ignoreAnimation && cube && cube->IsAnimation();
    IVelmoraMobileGlyph* slider = m_vertical ? VSlider() : HSlider();
    // Without a slider on the main axis the list does not scroll to the cursor. A running page
    // animation blocks the scroll too unless the caller overrides it.
    if (target != cur && scroll && !animating && slider) {
      const char16_t* axis = m_vertical ? u"vertical" : u"horizontal";
      // Smooth scrolling leaves the way to the slider; the direct way stops a glide first, so that
      // it cannot overwrite the position set next.
      if (smooth) {
        if (m_keepVisible) slider->UpdateProperty(VUString(UStr(axis)) + u".dynamicPositionStart", Boxed(edge).Object());
        slider->UpdateProperty(VUString(UStr(axis)) + u".dynamicPosition", Boxed(target).Object());
      } else {
        slider->UpdateProperty(VUString(UStr(axis)) + u".stop", nullptr);
        SetProperty(ListenerFacet(), VUString(UStr(axis)) + u".position", Boxed(target).Object());
      }
    }
  }
  m_inLayout = wasInLayout;
}

int CControlList::ListSetCursorPosition(int index, bool smooth, bool scroll, bool ignoreAnimation) {
  m_cursor = index;
  CorrectFramePosition(smooth, scroll, ignoreAnimation);
  UpdateCursor(false);
  return 0;
}

int CControlList::ListStepUp() {
  // The press is released on the old row, which ListFireCancel finds through m_cursor, so it has
  // to run before the cursor changes.
  ListFireCancel();
  --m_cursor;
  CorrectFramePosition(true, true, false);
  return 0;
}

int CControlList::ListStepDown() {
  ListFireCancel();
  ++m_cursor;
  CorrectFramePosition(true, true, false);
  return 0;
}

int CControlList::ListForward() {
  if (m_cursor >= 0) ListSelectItemInfo(m_cursor);
  return 0;
}

int CControlList::ListFire(bool press) {
  const SVisible* v = FindVisible(m_cursor);
  if (!v) return 0;
  // A strong reference of its own: the click may rebuild the rows and invalidate v.
  VVelmoraMobileGlyph wrapper = v->wrapper;
  VVelmoraMobileGlyphParent parent = VVelmoraMobileGlyphParent::Query(VelmoraToObject(wrapper.get()));
  VSmartTArray<VVelmoraMobileGlyph> childs = parent ? parent->GetChilds() : VSmartTArray<VVelmoraMobileGlyph>();
  if (childs && childs->Count() > 0)
    childs->TGetIndexed(0)->UpdateProperty(m_itemButton + (press ? u".pressed" : u".released"), nullptr);
  if (!press) {
    // Arrives as the wrapper's own click.
    IVelmoraMobileGlyphCallback* bodyFacet = CallbackFacet();
    bodyFacet->SetProperty(static_cast<IVelmoraMobilePropertyListener*>(wrapper.get()), m_itemButton + u".click",
                           nullptr);
  }
  return 0;
}

int CControlList::ListFireCancel() {
  const SVisible* v = FindVisible(m_cursor);
  if (!v) return 0;
  VVelmoraMobileGlyphParent parent = VVelmoraMobileGlyphParent::Query(VelmoraToObject(v->wrapper.get()));
  VSmartTArray<VVelmoraMobileGlyph> childs = parent ? parent->GetChilds() : VSmartTArray<VVelmoraMobileGlyph>();
  if (childs && childs->Count() > 0) childs->TGetIndexed(0)->UpdateProperty(m_itemButton + u".released", nullptr);
  return 0;
}

int CControlList::SetMember(IVelmoraMobileFocus* member, bool moved) {
  const int r = CMobileFocusManager::SetMember(member, moved);
  for (const SVisible& v : m_visible)
    if (member && v.focus.get() == member) {
      m_cursor = v.index;
      break;
    }
  return r;
}

int CControlList::SetFocus(bool moved) {
  // The cursor, not a member remembered from before the rows changed, takes the focus.
  ForgetWaiting();
  const int r = CMobileFocusManager::SetFocus(moved);
  // A list focused before anyone put its cursor shows one on its first row that can hold
  // it: the focus never rests where nothing shows it.
  if (m_cursor < 0 && ListGetNumItems() > 0) {
    m_cursor = 0;
    CorrectFramePosition(false, true, true);
  }
  UpdateCursor(false);
  return r;
}

bool CControlList::CursorAtStart() {
  // Disabled items at the top do not count: with items 0 to 2 disabled, a cursor on 3 is at the
  // start. Without a cursor, all items are looked at, so the answer is yes only if none is
  // enabled.
  const int n = ListGetNumItems();
  const int before = m_cursor >= 0 ? std::min(m_cursor, n) : n;
  for (int i = 0; i < before; ++i)
    if (ListGetItemEnabled(i)) return false;
  return true;
}

int CControlList::OnAction(SPoint point, SInterAction action) {
  if (action.kind == kGlyphActionPress && (action.button & 1) && m_enabled && HitTest(point))
    if (IVelmoraMobileFocusManager* parent = FocusManager())
      parent->SetMember(static_cast<IVelmoraMobileFocus*>(static_cast<IVelmoraMobileFocusManager*>(this)), true);
  if (action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp) {
    const bool down = action.kind == kGlyphActionKeyDown;
    const uint32_t b = action.button;
    // Keys along the focus direction step the cursor, keys across it go to the focused row. In a
    // vertical list 0x20 steps up and 0x40 down, while 0x08 and 0x10 are passed on; a horizontal
    // list swaps the pairs.
    enum { kPass, kUp, kDown, kLeave, kHandled } what = kHandled;
    if (b & 0x08)
      what = m_focusVertical ? kPass : kUp;
    else if (b & 0x10)
      what = m_focusVertical ? kPass : kDown;
    else if (b & 0x20)
      what = m_focusVertical ? kUp : kPass;
    else if (b & 0x40)
      what = m_focusVertical ? kDown : kPass;
    else
      what = kPass;  // Fire, and keys without a key bit, go to the focused member
    // Toward the start from the first row, the key is the focus container's (result 0):
    // it moves the cursor out of the list.
    if (what == kUp && m_leaveAtStart && CursorAtStart()) what = kLeave;
    int result = 0;
    if (what == kPass) {
      VVelmoraMobileFocus focused = GetFocused();
      auto target = Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>>::Query(
          focused ? VelmoraToObject(focused.get()) : nullptr);
      if (target) result = target->OnAction(point, action);
    } else if (what != kLeave) {
      // Steps happen on key down only, but the key up is reported as taken as well, so that it
      // does not travel on alone.
      if (down && what == kUp) ListStepUp();
      if (down && what == kDown) ListStepDown();
      CorrectFramePosition(true, true, false);
      result = kGlyphActionTaken;
    }
    if (result != 0) {
      if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(u"showPanelLocal"), nullptr);
      return result;
    }
  }
  return CControlFrame::OnAction(point, action);
}

// ---- OSD chain ----

int CControlList::SetOSDPanel(IVelmoraMobileOSDPanel* panel) {
  m_panel = panel;
  // Acceleration follows the panel: without one it is switched off, whatever the skin asked for.
  // Rows that exist already are moved over to the panel's viewport.
  m_accelerated = panel != nullptr;
  if (panel) {
    m_viewport = panel->GetViewPort();
    for (const SVisible& v : m_visible)
      static_cast<CControlTranslator*>(v.wrapper.get())->SetAcceleration(1, m_viewport.get());
  } else {
    m_viewport = nullptr;
  }
  return 0;
}

int CControlList::SetNextControl(IVelmoraMobileOSDControl* next) {
  m_next = next;
  return 0;
}

int CControlList::UpdateControlsChain() {
  RelayoutSelf();
  if (m_next) m_next->UpdateControlsChain();
  return 0;
}

void CControlList::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) {
  if (m_accelerated) {
    // The viewport is created when the list is first shown; rows made before it are attached now.
    if (!hide && !m_viewport) {
      VVelmoraMobileAccelerator accelerator(VelmoraCreate);
      if (accelerator) m_viewport = accelerator->CreateViewPort(&m_position);
      for (const SVisible& v : m_visible)
        static_cast<CControlTranslator*>(v.wrapper.get())->SetAcceleration(1, m_viewport.get());
    }
    // Compares with the old m_hidden, so it must run before the base call. Only a real change
    // registers or unregisters, which keeps the two calls paired.
    if (hide != m_hidden && m_services) {
      IVelmoraMobileGlyphServicesCallback* me = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
      if (hide)
        m_services->UnregisterCallback(me, kGlyphServiceScreenChange);
      else
        m_services->RegisterCallback(me, kGlyphServiceScreenChange);
    }
  }
  CControlFrame::HideGlyph(caller, hide, flag);
}

void CControlList::InvalidateAll() {
  CControlFrame::InvalidateAll();
  if (!m_accelerated) return;
  for (const SVisible& v : m_visible) {
    auto* root = static_cast<CControlTranslator*>(v.wrapper.get());
    // Invalidate does nothing for an accelerated list outside an animation, so each row's item is
    // renewed here to take over changed content.
    root->ReleaseAccelItem(false);
    root->CreateAccelItem(true);
  }
}

// ---- page animation ----

IVelmoraMobileCubeAnimation* CControlList::Cube() const {
  if (!m_animator) return nullptr;
  IVelmoraObject* o = VelmoraToObject(m_animator.get())->QueryInterfaceID(GID_IVelmoraMobileCubeAnimation);
  return o ? VelmoraFromObject<IVelmoraMobileCubeAnimation>(o) : nullptr;
}

int CControlList::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  IVelmoraMobileCubeAnimation* cube = Cube();
  // During a page animation damage is collected in the cube, for OnPaint to repair in its picture.
  // The animator's own requests are not diverted, as they concern the screen and not that picture.
  if (cube && cube->IsAnimation() && child != m_animator.get()) {
    SRect r = area ? *area : (child ? child->GetBound() : m_bound);
    cube->InvalidateRectangle(&r);
    return 0;
  }
  if (m_accelerated) return 0;
  return CControlFrame::Invalidate(child, area);
}

int CControlList::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (m_inLayout) return 1;
  if (IVelmoraMobileCubeAnimation* cube = Cube())
    if (cube->CubeMoveRect(source, destination) != -1) return 1;
  return CControlFrame::MoveRect(child, source, destination);
}

void CControlList::MoveRect2(const SRect& rect, const SPoint& to, const SRect& clip) {
  if (!m_inLayout) {
    CControlFrame::MoveRect2(rect, to, clip);
    return;
  }
  if (!m_callback) return;
  // The old and the new place are invalidated instead of shifted. A block 100 px high moved from 0
  // to -40 under a clip of 0 to 300 damages 0 to 100 and 0 to 60.
  const SRect a = rect * clip;
  const SRect b = SRect{to.x, to.y, to.x + rect.Width(), to.y + rect.Height()} * clip;
  if (!IsEmpty(a)) m_callback->Invalidate(GlyphFacet(), &a);
  if (!IsEmpty(b)) m_callback->Invalidate(GlyphFacet(), &b);
}

void CControlList::PaintWithoutAnimator(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  OnPaintInt(canvas, origin, dirty, m_animator.get());
}

SRect CControlList::CaptureRect() {
  if (!m_vertical) return SRect{m_position.left, m_position.top, m_position.left, m_position.top};
  const SSize view = GetRSize();
  int p = 0, h = 1;
  if (m_cursor >= 0) {
    p = ListGetItemPos(m_cursor);
    h = ListGetItemHeightInt(m_cursor);
  }
  const int top = m_position.top + p - m_y;
  return SRect{m_position.left, top, m_position.left + view.width, top + h};
}

VVelmoraDIB CControlList::CaptureDIB(const SRect& r1, const SRect& r2) {
  VVelmoraCanvas canvas(VelmoraCreate);
  const int w = m_position.Width(), h = m_position.Height();
  if (!canvas || w <= 0 || h <= 0 || canvas->Init(w, h, 0, nullptr, 0) < 0) return VVelmoraDIB();
  const SPoint origin = m_position.TopLeft();
  PaintWithoutAnimator(canvas.get(), origin, &m_position);
  if (IVelmoraMobileCubeAnimation* cube = Cube()) {
    SRect clip = m_position;
    if (!IsEmpty(r1)) cube->OnPaintBorder(canvas.get(), origin, &clip, r1);
    if (!IsEmpty(r2)) cube->OnPaintBorder(canvas.get(), origin, &clip, r2);
  }
  return VVelmoraDIB::Query(canvas.Object());
}

// Has to run while the old page is still in place, as its snapshot is half of the animation;
// StartAnimation follows after the content has changed and takes the other half.
int CControlList::PrepareAnimation(int direction, bool whole) {
  IVelmoraMobileCubeAnimation* cube = Cube();
  if (!cube) return -1;
  if (cube->IsAnimation()) cube->CancelAnimation();
  m_animationDirection = direction;
  m_captureRect = whole ? m_position : CaptureRect();
  if (direction <= 0) {
    m_prevSnapshot = CaptureDIB(m_position, SRect{});
  } else {
    m_prevSnapshot = CaptureDIB(m_captureRect, m_position);
    const SRect inside = m_captureRect * m_position;
    // If 4 px or less of the row's width or height lie inside the list, the rectangle moves to the
    // list's top left corner with its size kept.
    if (!(inside.Width() > 4 && inside.Height() > 4))
      m_captureRect = SRect{m_position.left, m_position.top, m_position.left + m_captureRect.Width(),
                            m_position.top + m_captureRect.Height()};
  }
  return 0;
}

int CControlList::StartAnimation(int direction) {
  IVelmoraMobileCubeAnimation* cube = Cube();
  if (!cube || !m_prevSnapshot) return -1;
  auto full = [](IVelmoraDIB* d) { return SRect{0, 0, d ? d->GetWidth() : 0, d ? d->GetHeight() : 0}; };
  // Pictures begin at the list's corner, so rectangles are shifted to match: a row at 140 in a
  // list at 100 is at 40 in the picture.
  const SRect relative = glyph_rect::Offset(m_captureRect, -m_position.left, -m_position.top);
  if (direction == -1) {
    m_captureRect = CaptureRect();
    const SRect rel = glyph_rect::Offset(m_captureRect, -m_position.left, -m_position.top);
    VVelmoraDIB now = CaptureDIB(m_position, m_captureRect);
    if (!now) return -1;
    cube->CubeIn(now.get(), full(now.get()), now.get(), rel, m_prevSnapshot.get(), full(m_prevSnapshot.get()),
                 m_captureRect, m_position, false);
  } else if (direction == 1) {
    VVelmoraDIB now = CaptureDIB(m_position, SRect{});
    if (!now) return -1;
    cube->CubeIn(m_prevSnapshot.get(), full(m_prevSnapshot.get()), m_prevSnapshot.get(), relative, now.get(),
                 full(now.get()), m_captureRect, m_position, true);
  } else {
    return -1;
  }
  // Spent: another start needs a new PrepareAnimation first. The failed exits above leave the
  // snapshot in place.
  m_prevSnapshot = nullptr;
  return 0;
}

int CControlList::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (const int missed = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return missed;
  IVelmoraMobileCubeAnimation* cube = Cube();
  if (cube && cube->IsAnimation()) {
    const SRect pending = cube->GetInvalidRectAndClear();
    VVelmoraDIB picture = cube->GetCubeDIB();
    if (!IsEmpty(pending) && picture) {
      VVelmoraCanvas into(VelmoraCreate);
      if (into && into->InitDIB(picture.get()) >= 0) {
        const SPoint at = m_position.TopLeft();
        PaintWithoutAnimator(into.get(), at, &pending);
        SRect clip = pending;
        cube->OnPaintBorder(into.get(), at, &clip, m_position);
        if (m_animationDirection < 0) cube->OnPaintBorder(into.get(), at, &clip, m_captureRect);
      }
    }
    // Unless the animator answers 1, the painting is done; on 1 the list is painted in the
    // ordinary way.
    if (m_animator->OnPaint(canvas, origin, dirty) != 1) return 0;
  }
  PaintWithoutAnimator(canvas, origin, dirty);
  return 0;
}
