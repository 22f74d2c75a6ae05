/*
 * Turns the pressed state of a button into a latch; m_current equal to kPressed is the whole
 * record of being sealed, with no separate flag. Pointer handlers and property updates change it
 * through SetButtonState or SetStateInt, which compare the sealed state before and after the base
 * call and report a difference to the callback. Painting and the focus methods work together so
 * that a sealed button also shows its focus.
 */
#include "Engine/Velmora2Mobile/Skin/ControlSealButton.h"

#include "Engine/API/VelmoraBoxedValues.h"

namespace {

const char16_t kUnseal[] = u"global.event.unseal";

}  // namespace

VVelmoraMobileStyle CControlSealButton::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlSealButton>(this));
}

void CControlSealButton::ReportSeal() {
  if (!m_callback || !m_propertyName) return;
  VVelmoraInt v(VelmoraCreate);
  if (v) v->SetValue(IsSealed() ? 1 : 0);
  m_callback->SetProperty(ListenerFacet(), m_propertyName + u".seal", v ? VelmoraToObject(v.get()) : nullptr);
}

// The old sealed state must be read before the base call changes m_current. A move from normal to
// active is unsealed on both sides and reports nothing, and neither does a negative result.
int CControlSealButton::SetButtonState(int state) {
  const bool was = IsSealed();
  const int r = CControlButton::SetButtonState(state);
  if (r >= 0 && was != IsSealed()) ReportSeal();
  return r;
}

int CControlSealButton::SetStateInt(int state, bool click, bool notify, bool events, bool report) {
  const bool was = IsSealed();
  // The base is told not to report; the caller's report flag is applied below, and only to a
  // change of the sealed state.
  const int r = CControlButton::SetStateInt(state, click, notify, events, false);
  if (report && r >= 0 && was != IsSealed()) ReportSeal();
  return r;
}

int CControlSealButton::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  const int r = CControlButton::SetCallback(callback);
  if (m_callback && m_propertyName) {
    VUString name = m_propertyName + u".seal";
    // The held value takes the same path as a later update from outside, so it must be an integer
    // to count. With nothing held the button keeps its state.
    VVelmoraObject held = m_callback->GetProperty(ListenerFacet(), name);
    if (held) UpdateProperty(name, held);
  }
  return r;
}

VSmartTArray<VUString> CControlSealButton::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlButton::GetPropertiesList();
  if (names && m_propertyName) {
    names->Add(UStr(kUnseal).Object());
    names->Add((m_propertyName + u".seal").Object());
    names->Add((m_propertyName + u".sealsilent").Object());
  }
  return names;
}

int CControlSealButton::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (name && !m_batching) {
    if (UView(name) == kUnseal) {
      // A disabled button keeps its state but still answers 0, so the event does not go on to the
      // base class.
      if (m_current != kDisabled) SetButtonState(kNormal);
      return 0;
    }
    const bool seal = ComparePropertyName(name, u".seal"), silent = ComparePropertyName(name, u".sealsilent");
    if (seal || silent) {
      // A value that is not an integer falls through to the base class.
      if (VVelmoraInt v = VVelmoraInt::Query(value)) {
        if (m_current == kDisabled) return 0;
        // The sealed state it already has changes nothing: the echo of its own report
        // (0 while held outside in state 4) ends here.
        if (seal && (v->GetValue() != 0) == IsSealed()) return 0;
        // Any non-zero integer seals. Unsealing a focused button leads to the active state rather
        // than the normal one, so it keeps its highlight.
        const int target = v->GetValue() != 0 ? kPressed : (m_focused ? kActive : kNormal);
        if (seal)
          SetButtonState(target);
        else
          SetStateInt(target, false, false, true, false);
        return 0;
      }
    }
  }
  return CControlButton::UpdateProperty(name, value);
}

int CControlSealButton::OnAction(SPoint point, SInterAction action) {
  const bool key = action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp;
  // The point is remembered even while the button is disabled. Key actions with bit 0x80 leave it
  // alone and are the ones the base class handles below; other keys go to PointerAction like
  // pointer actions.
  if (!(key && (action.button & 0x80))) m_lastPoint = point;
  if (!m_enabled) return 0;
  if (key && (action.button & 0x80)) return CControlButton::OnAction(point, action);
  return PointerAction(point, action);
}

int CControlSealButton::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  const int r = CControlButton::OnPaint(canvas, origin, dirty);
  // The children are indexed by button state, so the count must exceed kActive before that child
  // can be fetched.
  if (!m_enabled || !m_focused || !IsSealed() || !m_children || m_children->Count() <= kActive) return r;
  VVelmoraMobileGlyph active = m_children->TGetIndexed(kActive);
  if (!active || active == Current()) return r;
  // The active look is not the shown state: it is placed on the button before it paints.
  const SRect at = active->GetPosition();
  if (at.left != m_position.left || at.top != m_position.top || at.right != m_position.right ||
      at.bottom != m_position.bottom)
    active->SetPosition(m_position, true);
  // A successful overlay makes the whole paint succeed; otherwise the result of the base paint
  // stands.
  return active->OnPaint(canvas, origin, dirty) == 0 ? 0 : r;
}

// OnPaint reads m_focused to decide on the overlay, so SetFocus and KillFocus call this after the
// base class has handled the change.
void CControlSealButton::InvalidateSealedFocus() {
  if (IsSealed() && m_callback) m_callback->Invalidate(GlyphFacet(), &m_bound);
}

int CControlSealButton::SetFocus(bool notify) {
  const int r = CControlButton::SetFocus(notify);
  InvalidateSealedFocus();
  return r;
}

int CControlSealButton::KillFocus() {
  const int r = CControlButton::KillFocus();
  InvalidateSealedFocus();
  return r;
}

// The order of the tests matters: disabled and sealed win over the hit test. GetNormalState is
// reached only when unsealed, so there it gives active with focus and normal without.
void CControlSealButton::PointerLeave(SPoint point) {
  const int target = m_current == kDisabled ? kDisabled
                     : IsSealed()           ? kPressed
                     : HitTest(point)       ? kActive
                                            : GetNormalState();
  SetButtonState(target);
}

// The first press takes kNormal to kPressed and the next one takes kPressed back to kNormal. A
// disabled button matches neither branch.
void CControlSealButton::PointerPress(SPoint point) {
  if (m_current == kNormal || m_current == kActive || m_current == kPressedOutside) {
    SetButtonState(kPressed);
    if (m_manager) m_manager->SetMember(FocusFacet(), true);
    StartMove(point);
  } else if (m_current == kPressed) {
    SetButtonState(kNormal);
  }
}

// The release after a press that unsealed the button finds it no longer pressed, so only the
// sealing press leads to a click.
void CControlSealButton::PointerRelease(bool) {
  if (m_current == kPressed) OnClick();
}
