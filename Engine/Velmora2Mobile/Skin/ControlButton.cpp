/*
 * Runs a push button: child glyphs stand for its states, and an optional animator is painted over
 * or under them. Pointer and key input enters through OnAction and outside commands through
 * UpdateProperty. SetStateInt switches the state, reports the change through the callback as
 * properties of the button, and passes it to the animator. A press stores m_pressPoint, moves are
 * measured from it, and the release decides from m_current whether there was a click. A shaped
 * button tests hits against a mask painted by CalcBoundRectInt, whose origin is the bound's
 * top-left corner.
 */
#include "Engine/Velmora2Mobile/Skin/ControlButton.h"

#include <algorithm>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"

using namespace glyph_rect;

namespace {

// Only the exact lower-case text counts; other text is taken as false.
bool IsTrueText(IVelmoraObject* value) {
  VUString s = VUString::Query(value);
  return s && UView(s) == u"true";
}

}  // namespace

CControlButton::CControlButton(CControlButton* prototype) : TBase(static_cast<CControlSwitcher*>(prototype)) {
  if (!prototype) return;
  if (prototype->m_animator) {
    const std::vector<VVelmoraMobileGlyph> children = Children();
    // The clone needs its own animator, not the prototype's, and finds it by position among the
    // cloned children. Index 5 follows from LoadGlyphStyle adding five state glyphs first and the
    // animator next, so the two must change together.
    if (children.size() > 5) m_animator = children[5];
  }
  m_shaped = prototype->m_shaped;
  m_linkedSwitch = prototype->m_linkedSwitch;
  m_animatorBehind = prototype->m_animatorBehind;
  m_linkedState = prototype->m_linkedState;
  m_doubleClick = prototype->m_doubleClick;
  m_noHighlight = prototype->m_noHighlight;
  m_clickProperty = prototype->m_clickProperty;
  m_activeStates = true;
}

CControlButton::~CControlButton() {
  m_hitMask = nullptr;
  m_animator = nullptr;
}

VVelmoraMobileStyle CControlButton::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlButton>(this)); }

int CControlButton::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result;
  // The present flag says whether the skin named the attribute, not whether the style loaded. The
  // fallbacks below therefore apply to an omitted attribute only, while a failed load shows up in
  // result.
  auto style = [&](const char16_t* attribute, bool* present) -> VVelmoraMobileGlyph {
    VUString name = server->GetParameter(element, attribute, nullptr);
    if (present) *present = bool(name);
    if (!name) return VVelmoraMobileGlyph();
    VVelmoraMobileStyle s = server->GetStyle(name, &result, true);
    return s ? VVelmoraMobileGlyph(static_cast<IVelmoraMobileGlyph*>(s.get())) : VVelmoraMobileGlyph();
  };
  FreeChilds(false);
  m_ground = nullptr;
  m_animator = nullptr;
  VVelmoraMobileGlyph slots[5];
  bool present = false;
  // A missing state borrows an earlier one. A skin that names only normal (N) and pressed (P)
  // gives N, N, P, N, N, and one that names nothing gets a hollow glyph in every slot. The same
  // glyph can thus be a child several times, which SetPositionInt has to allow for.
  slots[0] = style(u"normal", &present);
  if (!present) {
    VVelmoraMobileStyle hollow(VelmoraNew<CControlHollow>());
    slots[0] = static_cast<IVelmoraMobileGlyph*>(hollow.get());
  }
  slots[1] = style(u"active", &present);
  if (!present) slots[1] = slots[0];
  slots[2] = style(u"pressed", &present);
  if (!present) slots[2] = slots[1];
  slots[3] = style(u"disabled", &present);
  if (!present) slots[3] = slots[0];
  slots[4] = slots[0];
  for (const VVelmoraMobileGlyph& g : slots)
    if (g) AddChild(g.get(), false, false, false, nullptr);
  m_shaped = server->GetBool(element, u"shaped", false, nullptr);
  m_noHighlight = server->GetBool(element, u"noHighlight", false, nullptr);
  m_animatorBehind = server->GetBool(element, u"animatorBack", false, nullptr);
  m_linkedSwitch = element->GetParameter(u"linkedSwitch");
  m_linkedState = element->GetParameter(u"linkedState");
  m_clickProperty = element->GetParameter(u"property2");
  VUString mode = element->GetParameter(u"doubleClick");
  m_doubleClick = mode && UView(mode) == u"true" ? kDouble : (mode && UView(mode) == u"real" ? kRealDouble : kSingle);
  if (VVelmoraMobileGlyph animator = style(u"animator", nullptr)) {
    // Added straight after the states, because the clone constructor looks for it at that index;
    // the ground has to come later.
    m_animator = animator;
    AddChild(animator.get(), false, false, false, nullptr);
  }
  if (VVelmoraMobileGlyph ground = style(u"ground", nullptr)) {
    m_ground = ground;
    AddChild(ground.get(), false, false, false, nullptr);
  }
  m_activeStates = true;
  if (result >= 0) SetButtonState(kNormal);
  return result;
}

int CControlButton::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  // A click property given on the position element replaces the one from the style, so buttons
  // sharing a style can report different clicks. An empty one leaves the style's in place.
  if (element)
    if (VUString click = element->GetParameter(u"property2"))
      if (click->GetLength() > 0) m_clickProperty = click;
  return CMobileGlyphPosition::LoadGlyphPosition(element, server);
}

int CControlButton::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  return CMobileGlyphParent::SetCallback(callback);
}

VSmartTArray<VUString> CControlButton::GetPropertiesList() {
  if (!m_propertyName) return VSmartTArray<VUString>(nullptr);
  VSmartTArray<VUString> names;
  for (const char16_t* suffix : {u".enabled", u".disabled", u".pressed", u".released", u".setfocus"})
    if (names) names->Add((m_propertyName + suffix).Object());
  return names;
}

VVelmoraMobileGlyph CControlButton::GetGlyphAt(SPoint point) {
  if (VVelmoraMobileGlyph found = CControlSwitcher::GetGlyphAt(point)) return found;
  // The whole bound belongs to the button, so a point where the state's picture is transparent
  // still finds it.
  return Contains(m_bound, point) ? VVelmoraMobileGlyph(GlyphFacet()) : VVelmoraMobileGlyph();
}

VVelmoraMobileGlyph CControlButton::FindGlyph(IUString* name, bool deep) {
  if (VVelmoraMobileGlyph found = CControlSwitcher::FindGlyph(name, deep)) return found;
  return m_animator ? m_animator->FindGlyph(name, deep) : VVelmoraMobileGlyph();
}

int CControlButton::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  if (!child || !m_callback) return 1;
  // Requests from states that are not on show are dropped, since repainting for them would change
  // nothing on the screen.
  if (child != Current().get() && child != m_animator.get()) return 1;
  if (area) return m_callback->Invalidate(GlyphFacet(), area);
  const SRect bound = child->GetBound();
  return m_callback->Invalidate(GlyphFacet(), &bound);
}

int CControlButton::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (!child || !m_callback) return 1;
  if (child != Current().get() && child != m_animator.get()) return 1;
  return m_callback->MoveRect(GlyphFacet(), source, destination);
}

void CControlButton::SetPositionInt(const SRect& rect) {
  std::vector<IVelmoraMobileGlyph*> done;
  for (const VVelmoraMobileGlyph& c : Children()) {
    // Glyphs shared between states appear more than once in the list; each is positioned a single
    // time.
    if (!c || std::find(done.begin(), done.end(), c.get()) != done.end()) continue;
    done.push_back(c.get());
    c->SetPosition(rect, m_hidden);
  }
}

void CControlButton::Move(const SRect& newRect, const SRect& oldRect) {
  CControlSwitcher::Move(newRect, oldRect);
  if (m_animator) m_animator->SetPosition(newRect, m_hidden);
  // The press point travels with the button, because drag distances are added to m_position.
  // Pressed at x 110 with its left edge at 100, then dragged to 130, the button is offered 120.
  // Once it has moved there the press point is 130, so a pointer at 135 offers 125; with the old
  // press point it would be 145.
  m_pressPoint.x += newRect.left - oldRect.left;
  m_pressPoint.y += newRect.top - oldRect.top;
}

void CControlButton::Resize(const SRect& newRect, const SRect& oldRect) {
  CControlSwitcher::Resize(newRect, oldRect);
  // The bound follows the new size before the pointer is tested against it.
  m_bound = CalcBoundRect();
  // A button that shrinks away from under a resting pointer gets no move event, so the pressed
  // state is given up here.
  if (m_current == kPressed && !HitTest(m_lastPoint)) SetButtonState(GetNormalState());
}

SRect CControlButton::CalcBoundRectInt() {
  SRect u;
  bool any = false;
  for (const VVelmoraMobileGlyph& c : Children()) {
    if (!c) continue;
    const SRect b = c->GetBound();
    if (IsEmpty(b)) continue;
    // The first bound that is not empty is taken as it is; joining it to the default rectangle
    // could stretch the result to the origin.
    u = any ? Union(u, b) : b;
    any = true;
  }
  // The animator may draw anywhere in the position, so with one the bound covers all of it.
  if (m_animator) u = any ? Union(u, m_position) : m_position;
  if (m_shaped && !IsEmpty(u)) {
    if (!m_hitMask) m_hitMask = VVelmoraCanvas(VelmoraCreate);
    if (m_hitMask) {
      if (m_hitMask->GetWidth() != u.Width() || m_hitMask->GetHeight() != u.Height()) {
        VVelmoraDIB dib(VelmoraCreate);
        if (dib && dib->Init(u.Width(), u.Height(), 0, nullptr, 0) == 0) m_hitMask->InitDIB(dib.get());
      }
      const SRect crop = m_hitMask->GetCropRect();
      // The mask is cleared and painted afresh on each calculation, or old shapes would stay
      // clickable. It gathers the shapes of all the children, not just the current state, so the
      // clickable area does not change as the button is pressed or highlighted.
      m_hitMask->FillColor(crop, SRGBColor{});
      // The states' shapes, with the mask's (0, 0) at the bound's top-left corner.
      for (const VVelmoraMobileGlyph& c : Children())
        if (c) c->GetBoundShape(m_hitMask.get(), SPoint{u.left + crop.left, u.top + crop.top});
    }
  }
  return u;
}

bool CControlButton::HitTest(SPoint p) {
  if (!m_hitMask || !m_shaped) return CMobileGlyphPosition::HitTest(p);
  const int x = p.x - m_bound.left, y = p.y - m_bound.top;
  const SRGBColor* row = y >= 0 ? m_hitMask->ScanLine(y) : nullptr;
  if (!row || x < 0 || x >= m_hitMask->GetWidth()) return false;
  const uint32_t v = uint32_t(row[x].b) | uint32_t(row[x].g) << 8 | uint32_t(row[x].r) << 16 | uint32_t(row[x].a) << 24;
  // Alpha is the top byte, so this asks whether it is above zero: black with alpha 1 is 0x01000000
  // and hits, while white with alpha 0 is 0x00FFFFFF and misses.
  return v > 0x00FFFFFFu;
}

int CControlButton::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  // This flag is separate from the kDisabled state: without m_enabled nothing is painted and
  // OnAction claims nothing, while a button in kDisabled still paints and still takes the hits on
  // it.
  if (!m_enabled) return 1;
  if (m_animator && m_animatorBehind) m_animator->OnPaint(canvas, origin, dirty);
  const int r = CControlSwitcher::OnPaint(canvas, origin, dirty);
  if (m_animator && !m_animatorBehind) m_animator->OnPaint(canvas, origin, dirty);
  return r;
}

void CControlButton::SetOwn(const char16_t* suffix) {
  if (!m_callback || !m_propertyName) return;
  m_callback->SetProperty(ListenerFacet(), m_propertyName + suffix, VelmoraToObject(GlyphFacet()));
}

void CControlButton::ShowPanel() {
  if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(u"showPanelLocal"), nullptr);
}

// A click from the normal state reports ".activated" and ".down" on the press, then ".up" and
// ".click" on the release. With no click the last one is ".cancel". Leaving while pressed sends
// ".up" at once, and ".cancel" waits until kPressedOutside ends. Without events, ".up", ".down"
// and the press's ".activated" are left out, but ".cancel" is still sent.
int CControlButton::SetStateInt(int state, bool click, bool notify, bool events, bool) {
  // Kept before the switch, as everything reported below depends on the pair of old and new state.
  const int old = m_current;
  const int r = CControlSwitcher::SetState(state, false);
  if (old != kActive && state == kActive && notify) ShowPanel();
  if (r < 0) return r;
  if (m_callback && m_propertyName) {
    // A press is quick when the button was not active before, or became active through SetFocus
    // less than kQuickPress ago. PointerRelease uses this to ignore the press that merely selects
    // the button.
    m_quickPress = state == kPressed && (old != kActive || !m_focusTimer.CheckTimeout(kQuickPress, false));
    if (events) {
      if (old == kPressed && state != kPressed) {
        SetOwn(u".up");
      } else if (old != kPressed && state == kPressed) {
        if (old != kActive) SetOwn(u".activated");
        SetOwn(u".down");
      }
    }
    if (old != kActive && old != kPressed && state == kActive) SetOwn(u".activated");
    if ((old == kPressed || old == kPressedOutside) && (state == kNormal || state == kActive || state == kDisabled) &&
        !click)
      SetOwn(u".cancel");
  }
  if (m_animator)
    if (IVelmoraObject* a = VelmoraToObject(m_animator.get())->QueryInterfaceID(GID_IVelmoraMobileAnimator)) {
      const bool on = state == kActive || state == kPressed;
      // With notify the animator runs its transition; without it, as for ".clear", the state is
      // forced.
      if (notify)
        VelmoraFromObject<IVelmoraMobileAnimator>(a)->SetState(on);
      else
        VelmoraFromObject<IVelmoraMobileAnimator>(a)->ForceState(on);
    }
  // Last, so that the state, its events and the animator are already settled when the click goes
  // out.
  if (click) OnClick();
  return r;
}

void CControlButton::OnClick() {
  if (!m_callback) return;
  // The click property takes the place of the button's own name for ".click" only; the other
  // events keep the own name. A linkedSwitch "tabs" with linkedState "second" also posts
  // "tabs.state" with the value "second".
  VUString base = m_clickProperty ? m_clickProperty : m_propertyName;
  if (base) m_callback->PostProperty(ListenerFacet(), base + u".click", VelmoraToObject(GlyphFacet()));
  if (m_linkedSwitch && m_linkedState && m_callback)
    m_callback->PostProperty(ListenerFacet(), m_linkedSwitch + u".state", VelmoraToObject(m_linkedState.get()));
}

int CControlButton::SetFocus(bool notify) {
  m_focused = true;
  // Only a normal button is highlighted by focus. A pressed or disabled one keeps its state, and
  // the timer behind m_quickPress is not restarted.
  if (m_current == kNormal) {
    SetStateInt(kActive, false, notify, true, false);
    m_focusTimer.Reset();
  }
  return 0;
}

int CControlButton::KillFocus() {
  m_focused = false;
  if (m_current == kActive) SetButtonState(kNormal);
  return 0;
}

SRect CControlButton::Dragged() const {
  return Offset(m_position, m_lastPoint.x - m_pressPoint.x, m_lastPoint.y - m_pressPoint.y);
}

void CControlButton::DragStep(SPoint point) {
  if ((point.x == m_pressPoint.x && point.y == m_pressPoint.y) || !m_callback) return;
  // Dragging depends on the container: one that does not offer this interface leaves the button
  // where it is. The rectangle is only a proposal, and m_position is not changed here.
  IVelmoraObject* f = VelmoraToObject(m_callback)->QueryInterfaceID(GID_IVelmoraMobileGlyphTryMove);
  if (!f) return;
  VelmoraFromObject<IVelmoraMobileGlyphTryMove>(f)->TryMove(
      GlyphFacet(), Offset(m_position, point.x - m_pressPoint.x, point.y - m_pressPoint.y));
}

void CControlButton::DragRelease() {
  if (!m_callback) return;
  IVelmoraObject* f = VelmoraToObject(m_callback)->QueryInterfaceID(GID_IVelmoraMobileGlyphTryMove);
  // Sent on every release that ends a press and on every leave, dragged or not. After a plain
  // click the rectangle equals m_position, so a container has to accept a FreeMove that moves
  // nothing.
  if (f) VelmoraFromObject<IVelmoraMobileGlyphTryMove>(f)->FreeMove(GlyphFacet(), Dragged());
}

int CControlButton::OnAction(SPoint point, SInterAction action) {
  if (!m_enabled) return 0;
  const bool key = action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp;
  if (key && (action.button & 0x80)) {
    if (m_current == kDisabled) return kGlyphActionTaken;
    // Read before the state changes: a key-up clicks only if the button is still pressed, so a
    // key-up with no press before it does nothing but return to the normal state.
    const bool click = action.kind == kGlyphActionKeyUp && m_current == kPressed;
    SetStateInt(action.kind == kGlyphActionKeyDown ? GetPressedState() : GetNormalState(), click, true, true, true);
    ShowPanel();
    return kGlyphActionTaken;
  }
  // Stored before the event is handled, because Dragged and Resize rely on the latest pointer
  // position. The key branch above leaves it alone.
  m_lastPoint = point;
  return PointerAction(point, action);
}

int CControlButton::PointerAction(SPoint point, SInterAction action) {
  const bool left = (action.button & 1) != 0;
  // A probe only asks, so it is answered before anything that could change the state.
  if (action.kind == kGlyphActionHitProbe) return HitTest(point) ? kGlyphActionTaken : 0;
  if (action.kind == kGlyphActionLeave) {
    PointerLeave(point);
    return 0;
  }
  const bool hit = HitTest(point);
  if (m_current == kDisabled) return hit ? kGlyphActionTaken : 0;
  if (action.kind == kGlyphActionMove && left && !hit && (m_current == kPressed || m_current == kPressedOutside))
    DragStep(point);
  int result = 0;
  if (hit) {
    if (action.kind == kGlyphActionMove) {
      if (m_current == kPressedOutside && left) {
        SetButtonState(kPressed);
        DragStep(point);
      }
      if (m_current == kPressed && left) DragStep(point);
      if (m_current == kNormal && HighlightsOnHover() && !m_noHighlight) SetButtonState(kActive);
    } else if (action.kind == kGlyphActionPress && left) {
      PointerPress(point);
    } else if (action.kind == kGlyphActionDoubleClick && left) {
      PointerDoublePress();
    }
    result = kGlyphActionTaken;
  } else if (action.kind == kGlyphActionMove && left && (m_current == kPressed || m_current == kPressedOutside)) {
    // The move is still claimed outside the button while the left button is held, so the press can
    // be resumed by coming back or dropped by releasing there.
    if (m_current == kPressed) SetButtonState(kPressedOutside);
    result = kGlyphActionTaken;
  }
  // Handled for misses too; otherwise a release outside would leave the button in kPressedOutside.
  if (action.kind == kGlyphActionRelease && left) PointerRelease(hit);
  return result;
}

void CControlButton::PointerLeave(SPoint point) {
  const int target = m_current == kDisabled ? kDisabled : (HitTest(point) ? kActive : GetNormalState());
  // The final rectangle goes out before the state change and the events that come with it.
  DragRelease();
  SetButtonState(target);
}

void CControlButton::PointerPress(SPoint point) {
  m_doubleSeen = false;
  // The state comes before the focus: a SetFocus arriving now finds kPressed and neither switches
  // to kActive nor restarts the focus timer.
  SetButtonState(kPressed);
  if (m_manager) m_manager->SetMember(FocusFacet(), true);
  m_pressPoint = point;
}

void CControlButton::PointerRelease(bool hit) {
  if (!(m_current == kActive || m_current == kPressed || m_current == kPressedOutside)) return;
  // Only kPressed can click, so a release after the pointer has left the button ends in ".cancel".
  // In kDouble mode a quick press selects without clicking; in kRealDouble mode the click also
  // needs m_doubleSeen, which each new press clears.
  bool click = m_current == kPressed;
  if (click && m_doubleClick == kDouble && m_quickPress) {
    m_quickPress = false;
    click = false;
  } else if (click && m_doubleClick == kRealDouble && !m_doubleSeen) {
    click = false;
  }
  SetStateInt(hit ? kActive : GetNormalState(), click, true, true, false);
  DragRelease();
}

int CControlButton::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (m_propertyName && name && !m_batching) {
    if (ComparePropertyName(name, u".disabled")) {
      if (IsTrueText(value))
        SetButtonState(kDisabled);
      else if (m_current == kDisabled)
        SetButtonState(GetNormalState());
      return 0;
    }
    if (ComparePropertyName(name, u".enabled") && value) {
      Enable(IsTrueText(value));
      if (m_callback) m_callback->Invalidate(GlyphFacet(), nullptr);
      return 0;
    }
    if (ComparePropertyName(name, u".pressed")) {
      if (m_current != kDisabled) {
        // Set from outside, the press sends no ".down", but the animator runs and the panel is
        // asked for if the state becomes active. ".clear" differs from ".released" in passing no
        // notify, so its animator is forced.
        SetStateInt(kPressed, false, true, false, false);
        if (m_manager) m_manager->SetMember(FocusFacet(), true);
      }
      return 0;
    }
    if (ComparePropertyName(name, u".released")) {
      if (m_current != kDisabled) SetStateInt(GetNormalState(), false, true, false, false);
      return 0;
    }
    if (ComparePropertyName(name, u".clear")) {
      if (m_current != kDisabled) SetStateInt(GetNormalState(), false, false, false, false);
      return 0;
    }
    if (ComparePropertyName(name, u".setfocus")) {
      if (m_current != kDisabled && m_manager) m_manager->SetMember(FocusFacet(), true);
      return 0;
    }
  }
  const int r = CControlSwitcher::UpdateProperty(name, value);
  // Names not handled above also reach the animator, but the caller gets the switcher's result.
  if (m_animator) m_animator->UpdateProperty(name, value);
  return r;
}
