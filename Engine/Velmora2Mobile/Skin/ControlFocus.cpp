/*
 * Gathers the focusable children of a body, and the focusable parts of nested containers, into one
 * flat list and moves the focus through it with the arrow keys. UpdateFocuses rebuilds the list
 * when the callback changes or the local property updateSubFocuses arrives, keeping the focused
 * member if it is still there. A key goes to the focused member first, through Translate; what it
 * leaves unanswered may move the focus. ResetFocus, triggered by the property resetFocus, puts the
 * focus back to a configured start or removes it.
 */
#include "Engine/Velmora2Mobile/Skin/ControlFocus.h"

#include "Engine/Velmora2Mobile/Skin/SkinText.h"

namespace {

// Separate bits of action.button, so one action may carry several; the order of the tests below
// then decides which one counts.
constexpr int kKeyLeft = 0x08, kKeyRight = 0x10, kKeyUp = 0x20, kKeyDown = 0x40;
constexpr int kKeyBits = kKeyLeft | kKeyRight | kKeyUp | kKeyDown;

// Two interface pointers to one object may differ, so identity is settled by comparing what both
// return for the base interface. Null matches only null.
bool SameObject(IVelmoraObject* a, IVelmoraObject* b) {
  return a == b || (a && b && a->QueryInterfaceID(GID_IVelmoraObject) == b->QueryInterfaceID(GID_IVelmoraObject));
}

}  // namespace

// The prototype is read without a test, so it must not be null. Only the settings are copied here;
// UpdateFocuses builds the member list.
CControlFocus::CControlFocus(CControlFocus* prototype)
    : TBase(prototype),
      m_vertical(prototype->m_vertical),
      m_initial(prototype->m_initial),
      m_autoreset(prototype->m_autoreset),
      m_focusremove(prototype->m_focusremove),
      m_allowFadeInSetting(prototype->m_allowFadeInSetting) {}

VVelmoraMobileStyle CControlFocus::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlFocus>(this)); }

int CControlFocus::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int result = CControlBody::LoadGlyphStyle(element, server);
  if (result < 0 || !server) return result;
  m_vertical = server->GetBool(element, u"vertical", false, nullptr);
  m_autoreset = server->GetBool(element, u"autoreset", false, nullptr);
  m_focusremove = server->GetBool(element, u"focusremove", false, nullptr);
  m_allowFadeInSetting = server->GetBool(element, u"allowFadeIn", true, nullptr);
  m_initial = element ? element->GetParameter(u"initial", -1) : VUString();
  AddLocalProperty(UStr(u"updateSubFocuses").get());
  return result;
}

int CControlFocus::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // The base call comes first because UpdateFocuses asks GetCallback whether to build the list or,
  // when detached, just to empty it.
  const int result = CControlBody::SetCallback(callback);
  UpdateFocuses();
  return result;
}

// Picks the member to focus while the list grows: the first one stands in unless focusremove is
// set, and the previously focused one overrides it. With A, B, C and B focused before, chosen goes
// from A to B; if B is gone, it stays A.
void CControlFocus::AddFocus(IVelmoraMobileFocus* member, IVelmoraMobileFocus* before, VVelmoraMobileFocus& chosen) {
  if (!member) return;
  FocusAdd(member, false);
  if (!chosen && !m_focusremove) chosen = member;
  if (before && SameObject(VelmoraToObject(member), VelmoraToObject(before))) chosen = member;
}

void CControlFocus::UpdateFocuses() {
  if (!GetCallback()) {
    FocusClean();
    return;
  }
  // Has to be read before FocusClean empties the list; the smart pointer is compared with the new
  // members afterwards.
  VVelmoraMobileFocus before = GetFocused();
  FocusClean();
  VVelmoraMobileFocus chosen;
  for (const VVelmoraMobileGlyph& child : Children()) {
    IVelmoraObject* o = VelmoraToObject(child.get());
    AddFocus(VVelmoraMobileFocus::Query(o).get(), before.get(), chosen);
    // A container child may be a member itself and also contributes its sub-focuses, placed right
    // after it, so stepping follows the order of the children.
    VVelmoraMobileFocusContainer container = VVelmoraMobileFocusContainer::Query(o);
    if (!container) continue;
    VSmartArray subs = container->GetSubFocuses();
    if (!subs) continue;
    const int n = subs->Count();
    for (int i = 0; i < n; ++i) AddFocus(VVelmoraMobileFocus::Query(subs->GetIndexed(i).get()).get(), before.get(), chosen);
  }
  if (chosen) SetMember(chosen.get(), false);
  // A member this container does not focus shows no focus: a nested container that took
  // its own first member when it was attached gives it up (and gets it back when it is
  // focused), so that one control at a time shows the cursor.
  for (int i = 0; i < MemberCount(); ++i)
    if (IVelmoraMobileFocus* m = MemberAt(i); m && i != FocusedIndex() && m->IsFocused()) m->KillFocus();
  AllowFadeIn(m_allowFadeInSetting);
}

int CControlFocus::SetFocus(bool moved) {
  // The base class gets the first try; the search below runs only if it leaves no member focused,
  // and its outcome does not change the returned result.
  const int r = TBase::SetFocus(moved);
  // Nothing to give the focus back to (the member focused before left, or none ever had
  // it): the first member that takes the focus gets it, so that it rests on something the
  // user sees rather than on the container alone. A container that removes the focus on
  // purpose (focusremove) keeps none.
  if (!m_focusremove && !GetFocused())
    for (int i = 0; i < MemberCount(); ++i)
      if (IVelmoraMobileFocus* m = MemberAt(i); m && m->IsAcceptsFocus()) {
        FocusSetFocus(i, moved);
        break;
      }
  return r;
}

VSmartTArray<VUString> CControlFocus::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlBody::GetPropertiesList();
  if (!names) names = VSmartTArray<VUString>();
  if (names) names->Add(VelmoraToObject(UStr(u"resetFocus").get()));
  return names;
}

// autoreset takes precedence over focusremove; with neither set, nothing happens. For members
// named a, b, c, an initial of "c" gives index 2, while a missing or unmatched initial gives 0.
// Index -1 stands for no member.
void CControlFocus::ResetFocus() {
  if (m_autoreset) {
    int index = 0;
    if (m_initial) {
      for (int i = 0; i < MemberCount(); ++i) {
        IVelmoraMobileFocus* m = MemberAt(i);
        IVelmoraObject* g = m ? VelmoraToObject(m)->QueryInterfaceID(GID_IVelmoraMobileGlyph) : nullptr;
        // A member without a glyph interface has no property name to compare and is passed over;
        // the first match wins.
        if (!g) continue;
        VUString name = VelmoraFromObject<IVelmoraMobileGlyph>(g)->GetPropertyName();
        if (name && CStringOperator::UCompareBuffer(name->m_pText, name->m_iLength, m_initial->m_pText,
                                                    m_initial->m_iLength) == 0) {
          index = i;
          break;
        }
      }
    }
    FocusSetFocus(index, true);
  } else if (m_focusremove) {
    FocusSetFocus(-1, true);
  }
}

int CControlFocus::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (SkinTextIs(name, u"resetFocus")) {
    ResetFocus();
    return 0;
  }
  return CControlBody::UpdateProperty(name, value);
}

int CControlFocus::UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                       IVelmoraObject* value) {
  if (SkinTextIs(name, u"updateSubFocuses")) {
    UpdateFocuses();
    return 0;
  }
  return CControlBody::UpdateLocalProperty(listener, name, value);
}

// Offers the action to the focused member, whose nonzero answer ends the handling. After that only
// a key press with an arrow counts, and just the arrows across the container's direction set a
// step: left and right when vertical, up and down otherwise. A result of 0 lets OnAction try the
// arrows along the direction.
int CControlFocus::Translate(SPoint point, SInterAction action) {
  VVelmoraMobileFocus focused = GetFocused();
  if (focused) {
    IVelmoraObject* o = VelmoraToObject(focused.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity);
    if (o) {
      const int r = VelmoraFromObject<IVelmoraMediaInteractivity>(o)->OnAction(point, action);
      if (r != 0) return r;
    }
  }
  const int keys = action.button;
  if ((keys & kKeyBits) == 0 || action.kind != kGlyphActionKeyDown) return 0;
  int dx = 0, dy = 0;
  if (m_vertical) {
    if (keys & kKeyLeft) {
      dx = -1;
    } else if (keys & kKeyRight) {
      dx = 1;
    }
  } else {
    if (keys & kKeyDown) {
      dy = 1;
    } else if (keys & kKeyUp) {
      dy = -1;
    }
  }
  return FocusJump(dx, dy) == 0 ? kGlyphActionTaken : 0;
}

int CControlFocus::OnAction(SPoint point, SInterAction action) {
  if (action.kind != kGlyphActionKeyDown && action.kind != kGlyphActionKeyUp)
    return CControlBody::OnAction(point, action);
  const int translated = Translate(point, action);
  if (translated != 0) return translated;
  // A key release has been offered to the focused member by now and ends here, so one keystroke
  // does not move the focus twice.
  if (action.kind != kGlyphActionKeyDown) return 0;
  const int keys = action.button;
  if (!m_vertical) {
    // The key counts as taken only if the focus call returns 0; otherwise the caller gets 0 and
    // can use the key itself.
    if (keys & kKeyLeft) return FocusPrev() == 0 ? kGlyphActionTaken : 0;
    if (keys & kKeyRight) return FocusNext() == 0 ? kGlyphActionTaken : 0;
  } else {
    if (keys & kKeyUp) FocusPrev();
    else if (keys & kKeyDown) FocusNext();
  }
  return 0;
}
