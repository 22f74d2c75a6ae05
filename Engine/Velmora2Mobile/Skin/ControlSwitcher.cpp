/*
 * Shows one of several named child glyphs at a time and routes painting, input, placement and
 * lookup to it, with an optional extra glyph painted beneath. Loading a skin element fills a list
 * of names and a matching list of children, then picks the state to show through SetState; a
 * property change and a new callback go through SetState too. A name's index must equal its
 * child's index, so the ground has to stay behind the states. Hidden states miss placement and
 * callback changes, and SetState brings a state up to date when it is shown.
 */
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"

#include <vector>

using namespace glyph_rect;

namespace {

const char16_t kSwitched[] = u"switched";

// Returns null both for a null glyph and for a glyph without the interface, so callers need a
// single test.
IVelmoraObject* Facet(IVelmoraMobileGlyph* g, unsigned id) { return g ? VelmoraToObject(g)->QueryInterfaceID(id) : nullptr; }

}  // namespace

// Overwrites both corners in the element itself before the base parses them, so whatever the skin
// wrote there has no effect. Returns -1 without touching anything when the glyph or the element is
// null.
int LoadFillingPosition(CMobileGlyphPosition* glyph, IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  if (!glyph || !element) return -1;
  element->SetParameter(u"topleft", UStr(u"TL(0, 0)"));
  element->SetParameter(u"bottomright", UStr(u"BR(0, 0)"));
  // The qualified call bypasses virtual dispatch. The overrides of LoadGlyphPosition call this
  // helper, so a plain virtual call would recurse without end.
  return glyph->CMobileGlyphPosition::LoadGlyphPosition(element, server);
}

// ---- switcher ----

CControlSwitcher::CControlSwitcher(CControlSwitcher* prototype)
    : TBase(static_cast<CMobileGlyphParent*>(prototype), true) {
  if (!prototype) return;
  m_current = prototype->m_current;
  m_activeStates = prototype->m_activeStates;
  if (prototype->m_names) m_names = prototype->m_names->TClone(false);
  // The base has already copied the children, so the ground is found again by its position: if it
  // was child 3 of the prototype, child 3 of the copy becomes the ground. Copying the pointer
  // instead would tie this switcher to the prototype's glyph.
  if (prototype->m_ground) {
    const int at = prototype->IndexOf(prototype->m_ground.get());
    const std::vector<VVelmoraMobileGlyph> children = Children();
    if (at >= 0 && size_t(at) < children.size()) m_ground = children[size_t(at)];
  }
}

CControlSwitcher::~CControlSwitcher() {
  m_ground = nullptr;
  m_switched = nullptr;
  m_names = nullptr;
}

// SetState stores its index unchecked, so the range is tested here; -1 or an index past the
// children gives a null glyph, which callers must expect.
VVelmoraMobileGlyph CControlSwitcher::Current() const {
  if (m_current < 0 || !m_children || m_current >= m_children->Count()) return VVelmoraMobileGlyph();
  return m_children->TGetIndexed(m_current);
}

// A linear search in which the first match wins, so a second state with the same name cannot be
// reached by name.
int CControlSwitcher::IndexOfState(IUString* name) const {
  if (!m_names || !name) return -1;
  for (int i = 0; i < m_names->Count(); ++i) {
    VUString n = m_names->TGetIndexed(i);
    if (n && UView(n) == UView(name)) return i;
  }
  return -1;
}

// Adds the name and the child together, which keeps their indices equal. It does not select the
// new state; that takes a call to SetState.
int CControlSwitcher::AddState(IUString* name, IVelmoraMobileGlyph* glyph) {
  if (!name || !glyph) return -1;
  if (!m_names) m_names = VSmartTArray<VUString>();
  if (!m_names) return -1;
  m_names->Add(VelmoraToObject(name));
  glyph->ForcePropertyName(name);
  // States go before the ground.
  return AddChild(glyph, false, false, false, m_ground.get());
}

int CControlSwitcher::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  return LoadFillingPosition(this, element, server);
}

// The states are loaded only after the base succeeded; a negative base result is returned as it is
// and leaves the switcher without states from this element.
int CControlSwitcher::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  return LoadStates(element, server);
}

int CControlSwitcher::LoadStates(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  XRESULT result;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> tags = element->TEnumerateTags();
  while (result >= 0 && tags && tags->Next()) {
    VVelmoraXMLTag child = tags->TGetCurrent();
    VUString tag = child ? child->GetName() : VUString();
    if (!tag || UView(tag) != u"state") continue;
    VUString name = child->GetParameter(u"name");
    // A state element without a name is skipped, while a style that cannot be obtained ends the
    // loop. The states read until then are kept, and the attributes below are still applied.
    if (!name) continue;
    VVelmoraMobileStyle style = server->GetStyle(name, &result, false);
    if (!style) break;
    AddState(name, static_cast<IVelmoraMobileGlyph*>(style.get()));
  }
  AddLocalProperty(UStr(kSwitched));
  VUString active = element->GetParameter(u"activeStates");
  // Has to be set before the first SetState below, which reads it to decide whether hidden states
  // are put in a batch. Anything but exactly "true" counts as false.
  m_activeStates = active && UView(active) == u"true";
  if (VUString state = element->GetParameter(u"state")) {
    const int index = IndexOfState(state);
    if (index >= 0) SetState(index, true);
  }
  // Covers a missing state attribute as well as one that names no known state: the first state is
  // then shown.
  if (m_current < 0 && StateCount() > 0) SetState(0, true);
  if (VUString ground = element->GetParameter(u"ground")) {
    if (VVelmoraMobileStyle style = server->GetStyle(ground, &result, true)) {
      // The ground is a private clone of the style. It is appended after the states, so their
      // indices do not shift.
      VVelmoraMobileStyle copy = style->CloneStyle();
      if (copy) {
        m_ground = static_cast<IVelmoraMobileGlyph*>(copy.get());
        AddChild(m_ground.get(), false, false, false, nullptr);
      }
    }
  }
  return result;
}

VVelmoraMobileStyle CControlSwitcher::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlSwitcher>(this)); }

// Switches to the same index again under the new callback. Resetting m_current to -1 first makes
// SetState see a change; otherwise it would skip hiding, callback passing, placing and
// notification.
int CControlSwitcher::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  const int r = CMobileGlyphParent::SetCallback(callback);
  if (callback && m_current >= 0) {
    const int index = m_current;
    m_current = -1;
    SetState(index, true);
  }
  return r;
}

// Records the index, then, if a different glyph becomes visible, updates visibility, callback and
// position before telling the children, and finally reports the repaint area and the bound. An
// index outside the children is accepted and shows nothing.
int CControlSwitcher::SetState(int index, bool notify) {
  const std::vector<VVelmoraMobileGlyph> children = Children();
  const int n = int(children.size());
  bool changed = index != m_current;
  // Two indices may hold one glyph. With children A, B, A, going from 0 to 2 stores 2 but counts
  // as no change.
  if (index >= 0 && m_current >= 0 && index < n && m_current < n && children[size_t(index)] == children[size_t(m_current)])
    changed = false;
  const SRect old = m_bound;
  // Must precede the calls below: HideGlyph, UpdateCallback and SetPositionInt find the state to
  // show through Current().
  m_current = index;
  if (changed) {
    HideGlyph(CallbackFacet(), m_hidden, true);
    if (m_callback) UpdateCallback(m_callback);
    HideGlyph(CallbackFacet(), m_hidden, false);
    // Resize and Move do not reach hidden states, so the new state may still have an old
    // rectangle; it is placed here before its bound is read.
    SetPositionInt(m_position);
    // The first index of each glyph (any number of children).
    std::vector<int> first(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      first[size_t(i)] = i;
      for (int j = 0; j < i; ++j)
        if (children[size_t(j)] == children[size_t(i)]) {
          first[size_t(i)] = j;
          break;
        }
    }
    // With children A, B, A the first indices are 0, 1, 0, so index 2 becomes 0. A is then visited
    // once and told 1, and B is told 0; comparing with the raw 2 would tell A 0.
    const int shown = index >= 0 && index < n ? first[size_t(index)] : index;
    if (!m_switched) m_switched = VVelmoraInt(VelmoraCreate);
    VUString switched = UStr(kSwitched);
    for (int i = 0; i < n; ++i) {
      // A repeated glyph was already served at its first index.
      if (first[size_t(i)] != i) continue;
      IVelmoraMobileGlyph* child = children[size_t(i)].get();
      if (!child) continue;
      // The argument is true for a state that should be in a batch: with m_activeStates off, that
      // is a hidden one, and also the shown one while this switcher is itself batching.
      if (IVelmoraObject* s = Facet(child, GID_IVelmoraMobileSwitchState))
        VelmoraFromObject<IVelmoraMobileSwitchState>(s)->CloseUpdate(!(m_activeStates || (i == shown && !m_batching)));
      // The same integer object is rewritten for the next child, so its value holds for a child
      // only during the UpdateProperty call below.
      if (m_switched) m_switched->SetValue(i == shown ? 1 : 0);
      child->UpdateProperty(switched, m_switched ? VelmoraToObject(m_switched.get()) : nullptr);
    }
  }
  m_bound = CalcBoundRect();
  if (m_callback && changed) {
    // Covers what the old state leaves and what the new one fills: 0,0,10,10 and 5,5,20,20 give
    // 0,0,20,20. An empty rectangle is left out so that it cannot stretch the union.
    const SRect area = IsEmpty(old) ? m_bound : (IsEmpty(m_bound) ? old : Union(old, m_bound));
    m_callback->Invalidate(GlyphFacet(), &area);
    if (notify && m_callback) m_callback->SetProperty(ListenerFacet(), UStr(u"updateSubFocuses"), nullptr);
  }
  // Tested apart from the switch, because the bound may also differ when the glyph stayed the
  // same.
  if (m_callback && !(m_bound == old)) m_callback->UpdateBound(GlyphFacet());
  return 0;
}

void CControlSwitcher::SetPositionInt(const SRect& rect) {
  if (m_ground) m_ground->SetPosition(rect, m_hidden);
  if (VVelmoraMobileGlyph c = Current()) c->SetPosition(rect, m_hidden);
}

VSmartArray CControlSwitcher::GetSubFocuses() {
  VVelmoraMobileGlyph c = Current();
  if (IVelmoraObject* f = Facet(c.get(), GID_IVelmoraMobileFocusContainer))
    return VelmoraFromObject<IVelmoraMobileFocusContainer>(f)->GetSubFocuses();
  return VSmartArray();
}

// Without states or a property name there is nothing to listen to, and the array is null instead
// of empty.
VSmartTArray<VUString> CControlSwitcher::GetPropertiesList() {
  if (!m_names || !m_propertyName) return VSmartTArray<VUString>(nullptr);
  VSmartTArray<VUString> names;
  if (names) names->Add((m_propertyName + u".state").Object());
  return names;
}

// A known state name switches and ends here; an unknown name, a value that is no text, or a batch
// in progress falls through to the base. The ground hears the property in either case.
int CControlSwitcher::UpdateProperty(IUString* name, IVelmoraObject* value) {
  bool handled = false;
  if (m_names && m_propertyName && name && value && !m_batching && ComparePropertyName(name, u".state")) {
    const int index = IndexOfState(VUString::Query(value).get());
    if (index >= 0) {
      SetState(index, true);
      handled = true;
    }
  }
  if (m_ground) m_ground->UpdateProperty(name, value);
  return handled ? 0 : CMobileGlyphParent::UpdateProperty(name, value);
}

int CControlSwitcher::OnAction(SPoint point, SInterAction action) {
  VVelmoraMobileGlyph c = Current();
  return c ? c->OnAction(point, action) : 0;
}

// The ground goes first so that the state is painted over it. Its result is ignored, and without a
// current state the return value is 1.
int CControlSwitcher::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (m_ground) m_ground->OnPaint(canvas, origin, dirty);
  VVelmoraMobileGlyph c = Current();
  return c ? c->OnPaint(canvas, origin, dirty) : 1;
}

int CControlSwitcher::CheckPaint(const SRect* dirty) {
  if (m_ground && m_ground->CheckPaint(dirty) == 0) return 0;
  VVelmoraMobileGlyph c = Current();
  return c ? c->CheckPaint(dirty) : 1;
}

// Asks inside the state first, then falls back to the state itself if its bound holds the point.
// The ground is never returned.
VVelmoraMobileGlyph CControlSwitcher::GetGlyphAt(SPoint point) {
  VVelmoraMobileGlyph c = Current();
  if (!c) return VVelmoraMobileGlyph();
  if (VVelmoraMobileGlyph found = c->GetGlyphAt(point)) return found;
  return Contains(c->GetBound(), point) ? c : VVelmoraMobileGlyph();
}

// Looks at the switcher itself, then at the children, and at the ground last. A shallow search
// sees only the shown state, while a deep one goes through the base class.
VVelmoraMobileGlyph CControlSwitcher::FindGlyph(IUString* name, bool deep) {
  if (VVelmoraMobileGlyph self = CMobileGlyphPosition::FindGlyph(name, deep)) return self;
  VVelmoraMobileGlyph found;
  if (deep) {
    found = CMobileGlyphParent::FindGlyph(name, true);
  } else if (VVelmoraMobileGlyph c = Current()) {
    found = c->FindGlyph(name, false);
  }
  if (!found && m_ground) found = m_ground->FindGlyph(name, deep);
  return found;
}

int CControlSwitcher::UpdatePosition(const SRect& rect) {
  // A rectangle without width or height is ignored, so the previous placement stays.
  if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1) return 0;
  const int a = CMobileGlyphPosition::UpdatePosition(rect);
  VVelmoraMobileGlyph c = Current();
  const int b = c ? c->UpdatePosition(rect) : 0;
  return a != 0 || b != 0 ? 1 : 0;
}

// With a ground the bound covers at least the whole position rectangle, even when the state is
// smaller or absent.
SRect CControlSwitcher::CalcBoundRectInt() {
  VVelmoraMobileGlyph c = Current();
  const SRect b = c ? c->GetBound() : SRect{};
  if (!m_ground) return b;
  return IsEmpty(b) ? m_position : Union(b, m_position);
}

void CControlSwitcher::Resize(const SRect& newRect, const SRect&) { SetPositionInt(newRect); }
void CControlSwitcher::Move(const SRect& newRect, const SRect&) { SetPositionInt(newRect); }

// With all set, children other than the current one are hidden even if hide is false; without it
// only the current state is told.
void CControlSwitcher::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) {
  CMobileGlyphPosition::HideGlyph(caller, hide, all);
  const std::vector<VVelmoraMobileGlyph> children = Children();
  VVelmoraMobileGlyph current = Current();
  if (all) {
    for (const VVelmoraMobileGlyph& c : children)
      if (c) c->HideGlyph(CallbackFacet(), hide || c.get() != current.get(), true);
  } else if (current) {
    current->HideGlyph(CallbackFacet(), hide, false);
  }
}

// Both calls are made whatever the first returns, since each has to pass the callback on. Hidden
// states get it from SetState.
bool CControlSwitcher::UpdateCallback(IVelmoraMobileGlyphCallback* callback) {
  bool changed = CMobileGlyphPosition::UpdateCallback(callback);
  if (m_ground && m_ground->UpdateCallback(CallbackFacet())) changed = true;
  if (VVelmoraMobileGlyph c = Current())
    if (c->UpdateCallback(CallbackFacet())) changed = true;
  return changed;
}

// Returns 1 and drops the request when it comes from a child that is not shown, unless
// m_acceptsAnyListener is set. A null area stands for the child's whole bound.
int CControlSwitcher::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  if (!child || !m_callback) return 1;
  if (!m_acceptsAnyListener && child != Current().get()) return 1;
  if (area) return m_callback->Invalidate(GlyphFacet(), area);
  const SRect bound = child->GetBound();
  return m_callback->Invalidate(GlyphFacet(), &bound);
}

int CControlSwitcher::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (!child || !m_callback || child != Current().get()) return 1;
  return m_callback->MoveRect(GlyphFacet(), source, destination);
}

// ---- state ----

int CControlState::OnAction(SPoint point, SInterAction action) {
  if (action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp) {
    const std::vector<VVelmoraMobileGlyph> children = Children();
    // Key actions go from the last child to the first until one returns nonzero. The test
    // decrements the unsigned index before use, so three children give 2, 1, 0 and an empty list
    // gives no pass.
    for (size_t i = children.size(); i-- > 0;) {
      if (!children[i]) continue;
      if (const int r = children[i]->OnAction(point, action)) {
        MouseLeave();
        return r;
      }
    }
  }
  return CControlBody::OnAction(point, action);
}

// Searches the children in order and does not test the state's own name.
VVelmoraMobileGlyph CControlState::FindGlyph(IUString* name, bool deep) {
  for (const VVelmoraMobileGlyph& c : Children())
    if (c)
      if (VVelmoraMobileGlyph found = c->FindGlyph(name, deep)) return found;
  return VVelmoraMobileGlyph();
}

int CControlState::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  return LoadFillingPosition(this, element, server);
}

VVelmoraMobileStyle CControlState::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlState>(this)); }

VSmartArray CControlState::GetSubFocuses() {
  VSmartArray out(VelmoraCreate);
  if (!out) return out;
  for (const VVelmoraMobileGlyph& c : Children()) {
    // A child that is focusable comes before the elements it contains; a child may contribute
    // through both interfaces.
    if (IVelmoraObject* f = Facet(c.get(), GID_IVelmoraMobileFocus)) out->Add(f);
    if (IVelmoraObject* fc = Facet(c.get(), GID_IVelmoraMobileFocusContainer)) {
      VSmartArray sub = VelmoraFromObject<IVelmoraMobileFocusContainer>(fc)->GetSubFocuses();
      for (int i = 0; sub && i < sub->Count(); ++i) out->Add(sub->GetIndexed(i));
    }
  }
  return out;
}
