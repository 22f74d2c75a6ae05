/*
 * Runs a glyph that holds an ordered list of children and stands between them and the callback
 * above. Calls from above walk a copy of the list: painting goes from first to last and pointer
 * search from last to first, so a later child lies over an earlier one. Calls from a child go up
 * mostly under this glyph's own facet, since the callback above deals with this glyph and not with
 * what it holds. For properties it keeps the children's listeners by name behind a shared
 * subscription above, while names in the local bank are served here. Attaching sets the own
 * callback before the children's, and detaching clears it last, because subscribing and
 * unsubscribing both go through it.
 */
#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"

#include <algorithm>

using namespace glyph_rect;

namespace {

constexpr char16_t kPostProperties[] = u"postProperties";
constexpr char16_t kNeedMove[] = u"needMove";
constexpr char16_t kSwitched[] = u"switched";

// A null name equals no literal, so callers need no check of their own.
bool Is(IUString* name, const char16_t* literal) { return name && UView(name) == std::u16string_view(literal); }

std::u16string Key(IUString* name) { return std::u16string(UView(name)); }

// Null for a null object and for one that does not answer the glyph id, so the casts can be
// chained without checks between them.
IVelmoraMobileGlyph* AsGlyph(IVelmoraObject* o) {
  IVelmoraObject* g = o ? o->QueryInterfaceID(GID_IVelmoraMobileGlyph) : nullptr;
  return g ? VelmoraFromObject<IVelmoraMobileGlyph>(g) : nullptr;
}

IVelmoraMobileGlyph* AsGlyph(IVelmoraMobilePropertyListener* l) { return l ? AsGlyph(VelmoraToObject(l)) : nullptr; }

IVelmoraMobilePropertyListener* AsListener(IVelmoraMobileGlyph* g) {
  IVelmoraObject* l = g ? VelmoraToObject(g)->QueryInterfaceID(GID_IVelmoraMobilePropertyListener) : nullptr;
  return l ? VelmoraFromObject<IVelmoraMobilePropertyListener>(l) : nullptr;
}

// Endings that AddLocalPropertyList appends to a control's name: "play" gives "play.down",
// "play.up" and so on. Each result becomes a name in the local bank and so is no longer asked for
// above.
const char16_t* const kPushControlSuffixes[] = {u".down",      u".up",      u".click",   u".activated", u".cancel",
                                                u".disabled",  u".enabled", u".pressed", u".released"};
const char16_t* const kSliderSuffixes[] = {u".dynamicPosition", u".position", u".duration", u".weight",
                                           u".sliderNext",      u".sliderPrev", u".step",   u".tempPos",
                                           u".deferredPos",     u".disabled"};

}  // namespace

CMobileGlyphParent::CMobileGlyphParent() = default;

// Without reuse each entry of the prototype's list gets a clone of its own, even when the same
// glyph stands there twice.
CMobileGlyphParent::CMobileGlyphParent(CMobileGlyphParent* prototype) { SmartClone(prototype, false); }

// With reuse, entries that name the same glyph share one clone.
CMobileGlyphParent::CMobileGlyphParent(CMobileGlyphParent* prototype, bool reuse) { SmartClone(prototype, reuse); }

// The children may outlive this parent and their callback is a plain pointer, so it must be
// cleared here. No repaint is asked for.
CMobileGlyphParent::~CMobileGlyphParent() { FreeChilds(false); }

// Returns a copy so that a loop keeps its entries and its indexes while a called child adds or
// removes glyphs in the real list.
std::vector<VVelmoraMobileGlyph> CMobileGlyphParent::Children() const {
  std::vector<VVelmoraMobileGlyph> out;
  if (!m_children) return out;
  const int n = m_children->Count();
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(m_children->TGetIndexed(i));
  return out;
}

int CMobileGlyphParent::IndexOf(IVelmoraMobileGlyph* glyph) const {
  if (!glyph || !m_children) return -1;
  return m_children->FindIndex(VelmoraToObject(glyph));
}

// A listener that is not a glyph turns into null, for which IndexOf gives -1, so it counts as no
// child.
bool CMobileGlyphParent::IsChild(IVelmoraMobilePropertyListener* listener) const {
  return IndexOf(AsGlyph(listener)) >= 0;
}

// ---- layout ----

int CMobileGlyphParent::ArrangeGlyph(IVelmoraMobileGlyph* child) {
  // The child works out its own place from this glyph's position, and takes over the hidden state
  // along with it.
  if (!child) return -1;
  return child->SetPosition(child->GetPrefPosition(m_position), m_hidden);
}

// Shifts the children by the movement of the top left corner alone; they are not arranged anew.
// From left 10, top 10 to left 15, top 30 each child moves by 5 and 20, whatever happened to the
// size.
void CMobileGlyphParent::Move(const SRect& newRect, const SRect& oldRect) {
  const int dx = newRect.left - oldRect.left, dy = newRect.top - oldRect.top;
  for (const VVelmoraMobileGlyph& c : Children()) c->SetPosition(Offset(c->GetPosition(), dx, dy), m_hidden);
}

int CMobileGlyphParent::UpdatePosition(const SRect& rect) {
  // A rectangle without at least one unit of width and height is ignored: this glyph and its
  // children stay where they were.
  if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1) return 0;
  CMobileGlyphPosition::UpdatePosition(rect);
  bool any = false;
  // The children are placed from the rectangle passed in. The loop does not stop at the first
  // change, as each child has to be placed.
  for (const VVelmoraMobileGlyph& c : Children())
    if (c->UpdatePosition(c->GetPrefPosition(rect)) != 0) any = true;
  // The union of the children as they are now placed.
  UpdateBoundRect();
  return any ? 1 : 0;
}

// Empty bounds are left out, so a child without extent does not stretch the result. Bounds of
// (10,10,20,20), empty and (30,5,40,15), as left, top, right, bottom, give (10,5,40,20). With no
// children the result is a default rectangle.
SRect CMobileGlyphParent::CalcBoundRectInt() {
  SRect u;
  for (const VVelmoraMobileGlyph& c : Children()) {
    const SRect b = c->GetBound();
    if (IsEmpty(u))
      u = b;
    else if (!IsEmpty(b))
      u = Union(u, b);
  }
  return u;
}

// ---- painting ----

int CMobileGlyphParent::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  // A non-zero answer of the base ends the painting here: the children are skipped and the caller
  // gets that answer.
  const int nothing = CMobileGlyphPosition::OnPaint(canvas, origin, dirty);
  if (nothing != 0) return nothing;
  const std::vector<VVelmoraMobileGlyph> children = Children();
  size_t first = 0;
  // Looks from the top for a child that answers 0, meaning it covers the dirty area by itself;
  // what lies below it need not be painted. With four children and index 2 answering 0, only 2 and
  // 3 are painted. Index 0 is not asked, because painting starts there anyway.
  for (size_t i = children.size(); i-- > 1;)
    if (children[i]->CheckPaint(dirty) == 0) {
      first = i;
      break;
    }
  int result = 0;
  bool negative = false;
  for (size_t i = first; i < children.size(); ++i) {
    const int r = children[i]->OnPaint(canvas, origin, dirty);
    // The first negative result is kept, otherwise the last one counts: 0, -2, 1 gives -2. A
    // failure does not stop the children above from being painted.
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  return result;
}

int CMobileGlyphParent::CheckPaint(const SRect* dirty) {
  // Without a dirty area, or with one that misses the bound, this glyph cannot vouch for covering
  // it and answers 1. Otherwise one covering child is enough for the whole parent to answer 0,
  // which lets a parent above skip what lies beneath.
  if (!dirty || !dirty->HitTest(m_bound)) return 1;
  const std::vector<VVelmoraMobileGlyph> children = Children();
  for (size_t i = children.size(); i-- > 0;)
    if (children[i]->CheckPaint(dirty) == 0) return 0;
  return 1;
}

int CMobileGlyphParent::GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) {
  for (const VVelmoraMobileGlyph& c : Children()) c->GetBoundShape(canvas, origin);
  return 0;
}

// ---- pointer routing ----

void CMobileGlyphParent::MouseLeave() {
  if (!m_pointerChild) return;
  VVelmoraMobileGlyph child = m_pointerChild;
  // Cleared before the call, so a child that calls back into this parent while leaving does not
  // get a second leave action. The local variable still holds the child.
  m_pointerChild = nullptr;
  child->OnAction(SPoint{0, 0}, SInterAction(kGlyphActionLeave, 0));
}

// An answer of 0 means that nobody took the action. A child that takes a press, a move or the like
// becomes the pointer child and is asked first for the moves that follow.
int CMobileGlyphParent::OnAction(SPoint point, SInterAction action) {
  if (action.kind == kGlyphActionLeave) {
    MouseLeave();
    return 0;
  }
  // Keys are not routed by pointer position, so no child sees them from here.
  if (action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp) return 0;
  // A press (or double click) starts a gesture: it goes to what lies under the pointer,
  // top first, and not to the child that took the last move. A child that answers no
  // probe where it acts on presses (a video area with no panel over it) would otherwise
  // lose every press to a child below it, a ground that takes all, once that took a move.
  if (action.kind == kGlyphActionPress || action.kind == kGlyphActionDoubleClick) {
    if (HitTest(point)) {
      const std::vector<VVelmoraMobileGlyph> children = Children();
      for (size_t i = children.size(); i-- > 0;) {
        const int r = children[i]->OnAction(point, action);
        if (r == 0) continue;
        // The former pointer child is told to leave only once another child has taken the press.
        // If it took the press itself, it gets no leave action in between.
        if (children[i].get() != m_pointerChild.get()) MouseLeave();
        m_pointerChild = children[i];
        return r;
      }
      // None took it (the pointer child was asked among them).
      MouseLeave();
      return 0;
    }
    // Past this glyph's edge only the child that has the pointer is asked, as for a drag.
    int result = 0;
    // Works on a copy, because the child may cause the pointer child to change during its own
    // call.
    if (VVelmoraMobileGlyph child = m_pointerChild) {
      result = child->OnAction(point, action);
      if (result == 0) MouseLeave();
    }
    return result;
  }
  int result = 0;
  if (action.kind != kGlyphActionHitProbe && m_pointerChild) {
    // Only a move with no button held can pass the pointer to another child. During a drag this
    // step is skipped, so the child that took the press keeps the moves even when they cross its
    // neighbours.
    if (action.kind == kGlyphActionMove && action.button == 0) {
      const std::vector<VVelmoraMobileGlyph> children = Children();
      for (size_t i = children.size(); i-- > 0;)
        if (children[i]->OnAction(point, SInterAction(kGlyphActionHitProbe, 0)) != 0) {
          // The topmost child that answers the probe decides. If it is not the pointer child,
          // leaving empties m_pointerChild, the next step is skipped and the search at the end
          // hands this same move to the new child.
          if (children[i].get() != m_pointerChild.get()) MouseLeave();
          break;
        }
    }
    if (VVelmoraMobileGlyph child = m_pointerChild) {
      result = child->OnAction(point, action);
      // An answer of 0 gives up the pointer, and if the point is inside this glyph the move is
      // then offered to all children below.
      if (result == 0) MouseLeave();
    }
  }
  // Outside the glyph no new child is looked for, but the answer of a child that is being dragged
  // still goes back to the caller.
  if (!HitTest(point)) return result;
  if (result == 0) {
    const std::vector<VVelmoraMobileGlyph> children = Children();
    for (size_t i = children.size(); i-- > 0;) {
      const int r = children[i]->OnAction(point, action);
      if (r == 0) continue;
      result = r;
      // A probe only asks and must leave no trace: a parent above sends it to find out who lies
      // under the pointer before it decides where the move goes.
      if (action.kind != kGlyphActionHitProbe) m_pointerChild = children[i];
      break;
    }
  }
  return result;
}

// ---- invalidation and movement ----

int CMobileGlyphParent::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  if (!child) return 0;
  if (!m_callback) return 0;
  // The area goes up unchanged, as children and parents share one coordinate system. Without an
  // area the whole bound of the child is used, not that of this parent.
  if (area) {
    m_callback->Invalidate(GlyphFacet(), area);
  } else {
    const SRect bound = child->GetBound();
    m_callback->Invalidate(GlyphFacet(), &bound);
  }
  return 0;
}

int CMobileGlyphParent::InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) {
  if (!child || !m_callback) return 1;
  return m_callback->InvalidateNoPaint(child, area);
}

int CMobileGlyphParent::UpdateBound(IVelmoraMobileGlyph* child) {
  if (!child || !m_callback) return 0;
  // The own bound must be renewed before the callback is told, because a parent above builds its
  // bound from this one.
  UpdateBoundRect();
  m_callback->UpdateBound(GlyphFacet());
  return 0;
}

int CMobileGlyphParent::Update(IVelmoraMobileGlyph*) { return m_callback ? m_callback->Update(GlyphFacet()) : -1; }

// Tells a null child (-1) apart from a glyph without a callback (1); otherwise the answer comes
// from above.
int CMobileGlyphParent::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (!child) return -1;
  if (!m_callback) return 1;
  return m_callback->MoveRect(GlyphFacet(), source, destination);
}

int CMobileGlyphParent::TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) {
  IVelmoraObject* up = m_callback ? VelmoraToObject(m_callback)->QueryInterfaceID(GID_IVelmoraMobileGlyphTryMove) : nullptr;
  if (!child || !up) return -1;
  // A child's wish to move becomes a wish to move this whole glyph by the same distance. A child
  // at left 20 that proposes 25 makes a parent at left 100 ask for 105. Only left and top count,
  // so a proposed change of size is lost.
  const SRect c = child->GetPosition();
  return VelmoraFromObject<IVelmoraMobileGlyphTryMove>(up)->TryMove(
      GlyphFacet(), Offset(m_position, proposed.left - c.left, proposed.top - c.top));
}

// Takes the same way up as TryMove and turns the child's shift into one of this glyph in the same
// manner; -1 when the callback does not offer the interface.
int CMobileGlyphParent::FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) {
  IVelmoraObject* up = m_callback ? VelmoraToObject(m_callback)->QueryInterfaceID(GID_IVelmoraMobileGlyphTryMove) : nullptr;
  if (!child || !up) return -1;
  const SRect c = child->GetPosition();
  return VelmoraFromObject<IVelmoraMobileGlyphTryMove>(up)->FreeMove(
      GlyphFacet(), Offset(m_position, proposed.left - c.left, proposed.top - c.top));
}

// ---- child management ----

int CMobileGlyphParent::AddChild(IVelmoraMobileGlyph* glyph, bool clone, bool invalidate, bool attach,
                                 IVelmoraMobileGlyph* before) {
  if (!glyph || !m_children) return -1;
  VVelmoraMobileGlyph child(glyph);
  // With clone set, the copy enters the list and the glyph passed in stays untouched. A glyph that
  // cannot be cloned gives -1 before the list is changed.
  if (clone) {
    IVelmoraObject* s = VelmoraToObject(glyph)->QueryInterfaceID(GID_IVelmoraMobileStyle);
    VVelmoraMobileStyle copy = s ? VelmoraFromObject<IVelmoraMobileStyle>(s)->CloneStyle() : VVelmoraMobileStyle();
    if (!copy) return -1;
    child = static_cast<IVelmoraMobileGlyph*>(copy.get());
  }
  // A null or unknown "before" gives -1, and the glyph is then appended, which puts it on top.
  const int at = IndexOf(before);
  if (at >= 0)
    m_children->InsertIndexed(VelmoraToObject(child.get()), at - 1);
  else
    m_children->Add(VelmoraToObject(child.get()));
  // Without attach the caller is in charge of callback and position; SmartClone, for one, has set
  // the callback already.
  if (attach) {
    child->SetCallback(CallbackFacet());
    ArrangeGlyph(child);
  }
  // Comes after arranging, so that the area asked for is the new place and not the one the glyph
  // had before.
  if (invalidate && m_callback) {
    const SRect position = child->GetPosition();
    m_callback->Invalidate(GlyphFacet(), &position);
  }
  return 0;
}

int CMobileGlyphParent::FreeChild(IVelmoraMobileGlyph* glyph, bool invalidate) {
  const int at = IndexOf(glyph);
  if (at < 0) return -1;
  // Holds the glyph until the end, as the list may have the last other reference to it.
  VVelmoraMobileGlyph child(glyph);
  // Done while the glyph is still in place, since the area to repaint is the one it is about to
  // leave.
  if (invalidate && m_callback) {
    const SRect position = child->GetPosition();
    m_callback->Invalidate(GlyphFacet(), &position);
  }
  // A glyph that leaves the list never keeps pointing at this parent (its callback is not
  // counted, and this parent may go before it) and is no longer told anything here.
  if (child->GetCallback() == CallbackFacet()) child->SetCallback(nullptr);
  ForgetListener(AsListener(child));
  // Looked up again: the calls above run other code, which may have shifted or emptied the list.
  const int now = IndexOf(child);
  if (now >= 0) m_children->DeleteIndexed(now);
  if (m_pointerChild.get() == child.get()) m_pointerChild = nullptr;
  return 0;
}

int CMobileGlyphParent::FreeChilds(bool invalidate) {
  // Must come first, while the pointer child is still attached and can react to the leave action.
  MouseLeave();
  if (invalidate && m_callback) m_callback->Invalidate(GlyphFacet(), nullptr);
  // A child whose callback is already another parent's is left alone; clearing it would cut the
  // glyph off from its new owner.
  for (const VVelmoraMobileGlyph& c : Children())
    if (!c->GetCallback() || c->GetCallback() == CallbackFacet()) c->SetCallback(nullptr);
  if (m_children) m_children->Clean();
  // What the children still listened to here leaves the callback too.
  LeaveNames(/*keepOwn=*/true);
  // LeaveNames reads this map, so it has to run before the map is cleared. LeavePostProperties
  // needs it empty, as it gives up at once while a listener for that name is still listed.
  m_listeners.clear();
  LeavePostProperties();
  return 0;
}

int CMobileGlyphParent::ReplaceChild(IVelmoraMobileGlyph* oldGlyph, IVelmoraMobileGlyph* newGlyph) {
  const int at = IndexOf(oldGlyph);
  if (at < 0) return at;
  if (!newGlyph) return -1;
  // Holds both glyphs, so that neither goes away while the old one is taken out and the new one
  // put in.
  VVelmoraMobileGlyph old(oldGlyph), fresh(newGlyph);
  old->SetCallback(nullptr);
  ForgetListener(AsListener(old));
  if (m_pointerChild.get() == old.get()) m_pointerChild = nullptr;
  const int now = IndexOf(old);
  // The calls above may have removed the old glyph already; then there is no place to fill and the
  // new one is not added.
  if (now < 0) return now;
  m_children->SetIndexed(now, VelmoraToObject(fresh.get()));
  fresh->UpdateCallback(CallbackFacet());
  ArrangeGlyph(fresh);
  // The request starts at the new glyph, if it is a callback itself, and climbs through this
  // parent with the new glyph's bound. Arranging comes first so that this bound is up to date.
  if (IVelmoraObject* cb = VelmoraToObject(fresh.get())->QueryInterfaceID(GID_IVelmoraMobileGlyphCallback))
    VelmoraFromObject<IVelmoraMobileGlyphCallback>(cb)->Invalidate(fresh, nullptr);
  return 0;
}

int CMobileGlyphParent::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  if (callback && m_callback && callback != m_callback) SetCallback(nullptr);  // leave the old one cleanly
  const std::vector<VVelmoraMobileGlyph> children = Children();
  if (callback) {
    // The own callback has to stand first: what the children subscribe to while being attached is
    // passed on through it.
    CMobileGlyphPosition::SetCallback(callback);
    for (const VVelmoraMobileGlyph& c : children) c->SetCallback(CallbackFacet());
    // Subscriptions made here while detached (a cloned tree's) reach the new callback.
    for (const auto& [key, listeners] : m_listeners) {
      VUString name = UFromView(key);
      // The callback is tested in each round because a call to it may detach this glyph midway.
      // Local names are served here and are not announced above.
      if (!listeners.empty() && !IsLocalProperty(name) && m_callback) m_callback->ListenProperty(ListenerFacet(), name);
    }
  } else {
    // The reverse order of attaching: the children and the names sign off through the callback, so
    // it may only be cleared at the end.
    for (const VVelmoraMobileGlyph& c : children) c->SetCallback(nullptr);
    LeaveNames(/*keepOwn=*/false);  // the names stay here for the next callback
    CMobileGlyphPosition::SetCallback(nullptr);
  }
  return 0;
}

bool CMobileGlyphParent::UpdateCallback(IVelmoraMobileGlyphCallback* callback) {
  const bool changed = CMobileGlyphPosition::UpdateCallback(callback);
  // Only a child that really got a new callback is arranged again. The result speaks for this
  // glyph alone, not for its children.
  for (const VVelmoraMobileGlyph& c : Children())
    if (c->UpdateCallback(CallbackFacet())) ArrangeGlyph(c);
  return changed;
}

void CMobileGlyphParent::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) {
  m_hidden = hide;
  // The state is kept in any case, but the children are told only when the call comes from the own
  // callback. They get this parent as the caller, so a nested parent passes the same test.
  if (caller != m_callback) return;
  for (const VVelmoraMobileGlyph& c : Children()) c->HideGlyph(CallbackFacet(), m_hidden, flag);
}

void CMobileGlyphParent::SetServices(IVelmoraMobileGlyphServices* services, bool recursive) {
  m_services = services;
  if (!recursive) return;
  for (const VVelmoraMobileGlyph& c : Children()) c->SetServices(services, true);
}

// ---- finding ----

VVelmoraMobileGlyph CMobileGlyphParent::FindGlyph(IUString* name, bool deep) {
  // The own name goes first, then each child with all that is below it, in list order. With equal
  // names the earliest in that order is found.
  if (VVelmoraMobileGlyph self = CMobileGlyphPosition::FindGlyph(name, deep)) return self;
  for (const VVelmoraMobileGlyph& c : Children())
    if (VVelmoraMobileGlyph found = c->FindGlyph(name, deep)) return found;
  return VVelmoraMobileGlyph();
}

// Asks the topmost child first. A child that is hit but finds nothing does not end the search, so
// a glyph beneath it can still be found. The result is null, not this glyph, when no child
// answers.
VVelmoraMobileGlyph CMobileGlyphParent::GetGlyphAt(SPoint point) {
  const std::vector<VVelmoraMobileGlyph> children = Children();
  for (size_t i = children.size(); i-- > 0;) {
    if (!Contains(children[i]->GetBound(), point)) continue;
    if (VVelmoraMobileGlyph found = children[i]->GetGlyphAt(point)) return found;
  }
  return VVelmoraMobileGlyph();
}

namespace {

// Gathers the children's arrays in list order. Children without an array are passed over, and if
// none has one the result is null instead of an empty array.
template <class F>
VSmartArray Concatenate(const std::vector<VVelmoraMobileGlyph>& children, F ask) {
  VSmartArray result;
  for (const VVelmoraMobileGlyph& c : children) {
    VSmartArray part = ask(c.get());
    if (!part) continue;
    if (!result) {
      result = part;
      continue;
    }
    VVelmoraEnumerator e = part->Enumerate(false);
    if (e) result->AddList(e);
  }
  return result;
}

}  // namespace

VSmartArray CMobileGlyphParent::GetOSDPanels() {
  return Concatenate(Children(), [](IVelmoraMobileGlyph* g) { return g->GetOSDPanels(); });
}

VSmartArray CMobileGlyphParent::GetVideoControls() {
  return Concatenate(Children(), [](IVelmoraMobileGlyph* g) { return g->GetVideoControls(); });
}

VVelmoraMobileGlyph CMobileGlyphParent::FindClone(IVelmoraMobileGlyph* prototypeChild,
                                                  IVelmoraMobileGlyphParent* prototypeParent) {
  if (!prototypeChild || !prototypeParent || !m_children) return VVelmoraMobileGlyph();
  VSmartTArray<VVelmoraMobileGlyph> list = prototypeParent->GetChilds();
  // The clone is found by place alone: the prototype's child at index 2 answers to the child at
  // index 2 here. This holds only while both lists keep the same order.
  const int at = list ? list->FindIndex(VelmoraToObject(prototypeChild)) : -1;
  if (at < 0 || at >= m_children->Count()) return VVelmoraMobileGlyph();
  return m_children->TGetIndexed(at);
}

VSmartTArray<VVelmoraMobileGlyph> CMobileGlyphParent::FindClones(ISmartArray* prototypeChildren,
                                                                 IVelmoraMobileGlyphParent* prototypeParent) {
  if (!prototypeChildren) return VSmartTArray<VVelmoraMobileGlyph>(nullptr);
  VSmartTArray<VVelmoraMobileGlyph> result;
  if (!result || !prototypeParent) return result;
  const int n = prototypeChildren->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileGlyph clone = FindClone(AsGlyph(prototypeChildren->GetIndexed(i).get()), prototypeParent);
    // A child without a counterpart leaves a null entry, so that an index in the result fits the
    // same index in the list passed in.
    result->Add(clone ? VelmoraToObject(clone.get()) : nullptr);
  }
  return result;
}

// Despite the name the glyphs are not copied: the same objects enter this list. They get this
// parent as their callback but are not arranged.
int CMobileGlyphParent::Clone(const VSmartTArray<VVelmoraMobileGlyph>& glyphs) {
  FreeChilds(false);
  if (!glyphs || !m_children) return 0;
  const int n = glyphs->Count();
  for (int i = 0; i < n; ++i) m_children->Add(glyphs->GetIndexed(i));
  for (const VVelmoraMobileGlyph& c : Children())
    if (c) c->SetCallback(CallbackFacet());
  return 0;
}

int CMobileGlyphParent::Clone(const VSmartTArray<VVelmoraMobileStyle>& styles) {
  FreeChilds(false);
  if (!styles) return 0;
  int result = 0;
  const int n = styles->Count();
  for (int i = 0; i < n; ++i) {
    IVelmoraMobileGlyph* g = AsGlyph(styles->GetIndexed(i).get());
    if (!g) {
      // An entry that is no glyph is passed over and turns the result to -1, while the ones after
      // it are still added. The glyphs get neither callback nor position here.
      result = -1;
      continue;
    }
    AddChild(g, false, false, false, nullptr);
  }
  return result;
}

// ---- cloning ----

void CMobileGlyphParent::SmartClone(CMobileGlyphParent* prototype, bool reuse) {
  if (!prototype) return;
  CopyFrom(prototype);
  // State that belongs to the prototype's own children and to an update in progress must not carry
  // over; the listeners are built up again below from the clones.
  m_batching = false;
  m_acceptsAnyListener = false;
  m_listeners.clear();
  // Which names each listener of the prototype listens to.
  std::vector<std::pair<IVelmoraMobilePropertyListener*, std::vector<VUString>>> heard;
  // Turns the map round, from listeners by name to names by listener, so that each clone can take
  // over all names of its original in one go.
  for (const auto& [key, listeners] : prototype->m_listeners)
    for (const VVelmoraMobilePropertyListener& l : listeners) {
      auto it = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h.first == l.get(); });
      if (it == heard.end()) it = heard.insert(heard.end(), {l.get(), {}});
      it->second.push_back(UFromView(key));
    }
  // A new list, as adding the clones must not touch the one the prototype uses.
  m_children = VSmartTArray<VVelmoraMobileGlyph>();
  const std::vector<VVelmoraMobileGlyph> originals = prototype->Children();
  std::vector<VVelmoraMobileGlyph> clones;
  for (size_t i = 0; i < originals.size(); ++i) {
    IVelmoraMobileGlyph* original = originals[i].get();
    VVelmoraMobileGlyph clone;
    // With originals A, B, A the third entry finds A at index 0 and takes clone 0, so the same
    // clone stands in the list twice.
    if (reuse)
      for (size_t j = 0; j < i && !clone; ++j)
        if (originals[j].get() == original) clone = clones[j];
    if (!clone && original) {
      IVelmoraObject* s = VelmoraToObject(original)->QueryInterfaceID(GID_IVelmoraMobileStyle);
      VVelmoraMobileStyle copy = s ? VelmoraFromObject<IVelmoraMobileStyle>(s)->CloneStyle() : VVelmoraMobileStyle();
      if (copy) {
        clone = static_cast<IVelmoraMobileGlyph*>(copy.get());
        clone->SetCallback(CallbackFacet());
      }
    }
    // Added even when null, because the search above relies on the clones having the same indexes
    // as the originals.
    clones.push_back(clone);
    if (!clone) continue;
    AddChild(clone, false, false, false, nullptr);
    // The clone must be in the list by now: ListenProperty turns down a listener that is not a
    // child.
    IVelmoraMobilePropertyListener* originalListener = AsListener(original);
    for (const auto& [listener, names] : heard)
      if (listener == originalListener)
        for (const VUString& name : names) ListenProperty(AsListener(clone), name);
  }
  // The bank is cloned so that a local value set in one glyph does not show up in the other.
  if (prototype->m_localBank) {
    VVelmoraMobilePropertyManager copy = prototype->m_localBank->Clone();
    m_localBank = static_cast<CVelmoraMobilePropertyManager*>(copy.get());
  }
}

// ---- properties ----

bool CMobileGlyphParent::IsLocalProperty(IUString* name) {
  // The bank answers 0 for a name it holds. Names found here are not subscribed to above, and get
  // and set stay within this glyph.
  return name && m_localBank && m_localBank->CheckProperty(nullptr, name) == 0;
}

int CMobileGlyphParent::ListenerCount(IUString* name) const {
  auto it = name ? m_listeners.find(Key(name)) : m_listeners.end();
  return it == m_listeners.end() ? 0 : int(it->second.size());
}

void CMobileGlyphParent::ListenPostProperties() {
  if (!m_callback) return;
  VUString name = UStr(kPostProperties);
  m_callback->ListenProperty(ListenerFacet(), name);
  // Noted once as a name of this glyph itself, so repeated posts do not pile up entries.
  if (std::none_of(m_listened.begin(), m_listened.end(), [](const VUString& n) { return Is(n, kPostProperties); }))
    m_listened.push_back(name);
}

void CMobileGlyphParent::LeavePostProperties() {
  if (m_postedBank || ListenerCount(UStr(kPostProperties)) > 0) return;  // still waited for
  auto it = std::find_if(m_listened.begin(), m_listened.end(), [](const VUString& n) { return Is(n, kPostProperties); });
  if (it != m_listened.end()) m_listened.erase(it);
  if (m_callback) m_callback->UnlistenProperty(ListenerFacet(), UStr(kPostProperties));
}

int CMobileGlyphParent::ListenProperties() {
  CMobileGlyphPosition::ListenProperties();
  if (m_postedBank) ListenPostProperties();  // posts made while detached still wait
  return 0;
}

int CMobileGlyphParent::UnlistenProperties() {
  if (!m_callback) return 0;
  // One subscription above serves this glyph and its children: names the children still
  // listen to here stay.
  const std::vector<VUString> names = m_listened;
  for (const VUString& n : names)
    if (ListenerCount(n) == 0) m_callback->UnlistenProperty(ListenerFacet(), n);
  return 0;
}

bool CMobileGlyphParent::OwnListens(IUString* name) const {
  return std::any_of(m_listened.begin(), m_listened.end(), [&](const VUString& n) { return UView(n) == UView(name); });
}

void CMobileGlyphParent::LeaveNames(bool keepOwn) {
  if (!m_callback) return;
  // Needs both the callback and the full listener map. The name for posted values is left out, as
  // LeavePostProperties decides on it by its own conditions.
  for (const auto& [key, listeners] : m_listeners) {
    VUString name = UFromView(key);
    if (listeners.empty() || IsLocalProperty(name) || Is(name, kPostProperties)) continue;
    if (keepOwn && OwnListens(name)) continue;
    m_callback->UnlistenProperty(ListenerFacet(), name);
  }
}

void CMobileGlyphParent::ForgetListener(IVelmoraMobilePropertyListener* listener) {
  if (!listener) return;
  // The names are gathered first because UnlistenProperty erases map entries, which would break a
  // loop still running over the map.
  std::vector<VUString> names;
  for (const auto& [key, listeners] : m_listeners)
    if (std::any_of(listeners.begin(), listeners.end(), [&](const auto& l) { return l.get() == listener; }))
      names.push_back(UFromView(key));
  // The former value is put back afterwards, so the exception holds for this call only.
  const bool any = m_acceptsAnyListener;
  m_acceptsAnyListener = true;  // the glyph may already be out of the list
  for (const VUString& n : names) UnlistenProperty(listener, n);
  m_acceptsAnyListener = any;
}

int CMobileGlyphParent::ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  if (!listener || !name) return -1;
  if (!m_acceptsAnyListener && !IsChild(listener)) return -1;
  std::vector<VVelmoraMobilePropertyListener>& list = m_listeners[Key(name)];
  if (!IsLocalProperty(name) && m_callback) m_callback->ListenProperty(ListenerFacet(), name);
  // Listening twice to a name leaves one entry, so the listener is told once per change and a
  // single UnlistenProperty ends it.
  if (std::none_of(list.begin(), list.end(), [&](const auto& l) { return l.get() == listener; }))
    list.emplace_back(listener);
  return 0;
}

int CMobileGlyphParent::UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  if (!listener || !name) return -1;
  if (!m_acceptsAnyListener && !IsChild(listener)) return -1;
  auto it = m_listeners.find(Key(name));
  if (it == m_listeners.end()) return -1;
  std::vector<VVelmoraMobilePropertyListener>& list = it->second;
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == listener; });
  if (found == list.end()) return -1;
  list.erase(found);
  // While other listeners remain, the shared subscription above has to stay. The last one to go
  // ends it, unless this glyph listens to the name for itself.
  if (!list.empty()) return 0;
  // Erased before LeavePostProperties is called, which would otherwise still count this name as
  // listened to.
  m_listeners.erase(it);
  if (Is(name, kPostProperties))
    LeavePostProperties();
  else if (!IsLocalProperty(name) && !OwnListens(name) && m_callback)
    m_callback->UnlistenProperty(ListenerFacet(), name);
  return 0;
}

int CMobileGlyphParent::UpdateSubProperties(IUString* name, IVelmoraObject* value) {
  auto it = name ? m_listeners.find(Key(name)) : m_listeners.end();
  // 1 says that nobody listens here, apart from whatever the listeners themselves answer.
  if (it == m_listeners.end() || it->second.empty()) return 1;
  const std::vector<VVelmoraMobilePropertyListener> listeners = it->second;  // may change meanwhile
  int result = 0;
  bool negative = false;
  for (const VVelmoraMobilePropertyListener& l : listeners) {
    const int r = l->UpdateProperty(name, value);
    // The results combine as in OnPaint: the first negative one stays, otherwise the last counts,
    // and all listeners are told either way.
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  return result;
}

int CMobileGlyphParent::AddLocalProperty(IUString* name) {
  // Created with the first local name; until then IsLocalProperty says no to everything.
  if (!m_localBank) m_localBank = VelmoraNew<CVelmoraMobilePropertyManager>();
  if (!m_localBank) return -1;
  return m_localBank->SetProperty(ListenerFacet(), name, nullptr);
}

int CMobileGlyphParent::AddLocalPropertyList(IVelmoraMobileGlyph* glyph, IUString* name, ELocalList list) {
  if (glyph) glyph->ForcePropertyName(name);
  const char16_t* const* suffixes = list == kSliderList ? kSliderSuffixes : kPushControlSuffixes;
  const size_t count = list == kSliderList ? std::size(kSliderSuffixes) : std::size(kPushControlSuffixes);
  int result = 0;
  for (size_t i = 0; i < count; ++i) {
    const int r = AddLocalProperty(VUString(name) + suffixes[i]);
    // Keeps the first failure but goes on, so one name that fails does not cost the control the
    // others.
    if (r < 0 && result >= 0) result = r;
  }
  return result;
}

int CMobileGlyphParent::UpdateLocalProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  if (!m_localBank) return -1;
  return m_localBank->SetProperty(ListenerFacet(), name, value);
}

VVelmoraObject CMobileGlyphParent::GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  // The bank gets the real listener, but the callback above gets this glyph's facet, because it
  // accepts listeners it knows as its children.
  if (IsLocalProperty(name)) return m_localBank->GetProperty(listener, name);
  return m_callback ? m_callback->GetProperty(ListenerFacet(), name) : VVelmoraObject();
}

int CMobileGlyphParent::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  // Not a stored property but a request: the value is the glyph to place anew, and anything that
  // is no glyph gives -1.
  if (Is(name, kNeedMove)) {
    VVelmoraMobileGlyph glyph(AsGlyph(value));
    if (!glyph) return -1;
    // Taken before the glyph is arranged. Old and new bounds are joined, so both the place it left
    // and the one it now fills are repainted.
    const SRect old = glyph->GetBound();
    const int r = ArrangeGlyph(glyph);
    if (m_callback) {
      const SRect area = Union(old, glyph->GetBound());
      m_callback->Invalidate(GlyphFacet(), &area);
    }
    return r;
  }
  if (IsLocalProperty(name)) {
    // Stored first, so that a listener told by the next step already reads the new value when it
    // asks for it.
    UpdateLocalProperty(listener, name, value);
    return UpdateProperty(name, value);
  }
  if (!m_callback) return -1;
  return m_callback->SetProperty(ListenerFacet(), name, value);
}

int CMobileGlyphParent::PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  // A move is carried out at once and does not wait with the posts.
  if (Is(name, kNeedMove)) return SetProperty(listener, name, value);
  // A local post waits in a bank of its own until the callback reports the name for posted values;
  // UpdateProperty then plays it back. Names that are not local are left to the callback above.
  if (IsLocalProperty(name)) {
    if (!m_postedBank) m_postedBank = VelmoraNew<CVelmoraMobilePropertyManager>();
    if (!m_postedBank) return -1;
    m_postedBank->PostProperty(listener, name, value);
    ListenPostProperties();
    return -1;  // the answer of a local post, success or not
  }
  if (!m_callback) return -1;
  return m_callback->PostProperty(ListenerFacet(), name, value);
}

int CMobileGlyphParent::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (Is(name, kPostProperties) && m_postedBank) {
    // The bank leaves first: values posted while it is flushed wait for the next cycle.
    Var<CVelmoraMobilePropertyManager> posted = m_postedBank;
    // Must be null before LeavePostProperties runs, which keeps the subscription as long as a bank
    // is waiting.
    m_postedBank = nullptr;
    LeavePostProperties();
    posted->UpdatePosts(CallbackFacet());
    // Children waiting for the same name are told too.
    UpdateSubProperties(name, value);
    return 0;
  }
  // While batching, only the name is noted, once, and the value is dropped: three updates of one
  // name end in a single call from CloseUpdate with the value valid by then. The name excepted
  // here passes straight through.
  if (m_batching && !Is(name, kSwitched)) {
    if (name && std::none_of(m_changedNames.begin(), m_changedNames.end(),
                             [&](const VUString& n) { return UView(n) == UView(name); }))
      m_changedNames.emplace_back(name);
    return 0;
  }
  return UpdateSubProperties(name, value);
}

int CMobileGlyphParent::CloseUpdate(bool batching) {
  // Works only on the change from batching to not batching; opening a batch or repeating a state
  // just sets the flag.
  if (m_batching && !batching && m_callback) {
    // Cleared before the names are played back, or UpdateProperty would collect them again instead
    // of passing them on.
    m_batching = false;
    std::vector<VUString> names;
    // Takes the names out of the member first, so the loop does not run over a list that the
    // called listeners may change.
    names.swap(m_changedNames);
    for (const VUString& n : names) {
      // A listener may detach this glyph during the loop; without a callback there is no one left
      // to ask for values.
      if (!m_callback) break;
      VVelmoraObject value = m_callback->GetProperty(ListenerFacet(), n);
      if (value) UpdateProperty(n, value);
    }
  }
  m_batching = batching;
  return 0;
}
