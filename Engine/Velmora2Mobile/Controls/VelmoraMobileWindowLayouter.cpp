/*
 * Turns a proposed window rectangle into the one the window should take and moves the windows
 * glued to it. PositionChanging lets the outermost call through to Changing, which adds the snap
 * deltas, corrects size and place, and branches on size. An unchanged size is a move: the window
 * and its followers are tried against the targets, the glue record is renewed and the followers
 * are shifted. A changed size is a resize, which does not snap but takes along children glued to
 * the edges that moved. The window itself is not moved here; its rectangle goes back through
 * result.
 */
#include "Engine/Velmora2Mobile/Controls/VelmoraMobileWindowLayouter.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/API/IVelmoraSystemInfo.h"

namespace {

typedef Var<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>> VMonitors;
typedef Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>> VMonitor;

SRect Shift(const SRect& r, SPoint by) { return SRect{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }

// Both ends count, so rectangles that merely share an edge line pass Touches: a right edge at 200
// lies within 200..300.
bool Within(int v, int low, int high) { return v >= low && v <= high; }

bool Empty(const SRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// An edge of the mover lies inside the target's range on both axes.
bool Touches(const SRect& mover, const SRect& target) {
  return (Within(mover.left, target.left, target.right) || Within(mover.right, target.left, target.right)) &&
         (Within(mover.top, target.top, target.bottom) || Within(mover.bottom, target.top, target.bottom));
}

// A shift beyond power is dropped to 0, not cut down to power: with power 10, -10 stays and 12
// gives 0. kNoSnap falls to 0 in the same way under any power below it.
int Clamp(int shift, int power) { return std::abs(shift) <= power ? shift : 0; }

SRect VirtualScreen() {
  VMonitors monitors(VelmoraCreate);
  return monitors ? monitors->GetVScreenRect() : SRect{};
}

}  // namespace

// ---- management ----

int CVelmoraMobileWindowLayouter::SetMainWindow(IVelmoraMobileWindow* window) {
  m_main = window;
  return kResultOK;
}

int CVelmoraMobileWindowLayouter::StartManageWindow(IVelmoraMobileWindow* window, IVelmoraMobileDialog* dialog) {
  if (!window || !dialog) return kResultOK;
  m_windows.push_back(VWindow(window));
  // A window started again gets the new dialog in its existing record, so Constraint, which
  // returns the first match, finds the current one.
  if (SConstraint* c = Constraint(window))
    c->dialog = dialog;
  else
    m_constraints.push_back(SConstraint{VWindow(window), VDialog(dialog)});
  return kResultOK;
}

int CVelmoraMobileWindowLayouter::StopManageWindow(IVelmoraMobileWindow* window) {
  m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [&](const VWindow& w) { return w.get() == window; }),
                  m_windows.end());
  m_constraints.erase(std::remove_if(m_constraints.begin(), m_constraints.end(),
                                     [&](const SConstraint& c) { return c.window.get() == window; }),
                      m_constraints.end());
  return kResultOK;
}

// The pointer aims into m_constraints and holds only until that vector changes. Null means a
// window without settings, which ConvRect takes as no deltas.
CVelmoraMobileWindowLayouter::SConstraint* CVelmoraMobileWindowLayouter::Constraint(IVelmoraMobileWindow* window) {
  for (SConstraint& c : m_constraints)
    if (c.window.get() == window) return &c;
  return nullptr;
}

// A sign of +1 turns a position into a base rectangle, -1 turns it back. With deltas (5, 5) and
// (-5, -5), position {0, 0, 100, 100} has the base {5, 5, 95, 95}. The round trip is exact only
// while the dialog reports the same deltas both times.
SRect CVelmoraMobileWindowLayouter::ConvRect(const SConstraint* c, const SRect& rect, int sign) {
  if (!c || !c->dialog) return rect;
  const SSize tl = c->dialog->GetSnapTL(), br = c->dialog->GetSnapBR();
  return SRect{rect.left + sign * tl.width, rect.top + sign * tl.height, rect.right + sign * br.width,
               rect.bottom + sign * br.height};
}

SRect CVelmoraMobileWindowLayouter::GetBaseRect(IVelmoraMobileWindow* window) {
  return ConvRect(Constraint(window), window->GetPosition(), +1);
}

void CVelmoraMobileWindowLayouter::SetBaseRect(IVelmoraMobileWindow* window, const SRect& rect) {
  window->SetPosition(ConvRect(Constraint(window), rect, -1));
}

// ---- snapping arithmetic ----

int CVelmoraMobileWindowLayouter::SnapRange(int a1, int a2, int b1, int b2) {
  // For [0, 100] against [105, 200] the four are 105, 5, 200 and 100, so the answer is 5: the end
  // moves onto the target's start.
  const int candidates[4] = {b1 - a1, b1 - a2, b2 - a1, b2 - a2};
  int best = candidates[0];
  for (int c : candidates)
    if (std::abs(c) < std::abs(best)) best = c;
  return best;
}

// cx, cy: the mover's nearest edge shift on each axis, unless best already has a smaller
// one. It becomes the best when the mover, shifted by the part within power, touches
// the target.
SPoint CVelmoraMobileWindowLayouter::SnapRects(SPoint best, const SRect& mover, const SRect& target, int power,
                                               int* flags) {
  int cx = SnapRange(mover.left, mover.right, target.left, target.right);
  int cy = SnapRange(mover.top, mover.bottom, target.top, target.bottom);
  // A shift no smaller than the one already found leaves that one in place. Each axis is chosen
  // separately, so the two may come from different targets.
  if (!(std::abs(cx) < std::abs(best.x))) cx = best.x;
  if (!(std::abs(cy) < std::abs(best.y))) cy = best.y;
  // The axes are clamped apart for the test: (5, 300) with power 10 tries (5, 0). The unclamped
  // pair is stored, so a later target can still better the 300; SnapWindowsRects clamps the final
  // pair.
  if (Touches(Shift(mover, SPoint{Clamp(cx, power), Clamp(cy, power)}), target)) best = SPoint{cx, cy};
  if (flags) {
    *flags = 0;
    // Judged by the best shift so far, even when this target did not supply it.
    const SPoint f{Clamp(best.x, power), Clamp(best.y, power)};
    const SRect m = Shift(mover, f);
    // Only a target the mover lands against: a window elsewhere on the screen that
    // merely shares an edge line is no parent.
    if (Touches(m, target)) {
      if (m.top == target.bottom || m.bottom == target.bottom) *flags |= kEdgeBottom;
      if (m.top == target.top || m.bottom == target.top) *flags |= kEdgeTop;
      if (m.left == target.left || m.right == target.left) *flags |= kEdgeLeft;
      if (m.left == target.right || m.right == target.right) *flags |= kEdgeRight;
    }
  }
  return best;
}

SRect CVelmoraMobileWindowLayouter::CorrectOut(const SRect& rect, const SRect& screen) {
  SRect r = rect;
  const bool held = !Empty(screen);
  // Each side grows before the shifts on its axis, since they are measured from the final edges.
  // On a screen spanning 0..1000, a right edge at -50 is shifted by 178 to 128, and a left edge at
  // 950 by -78 to 872.
  if (r.bottom - r.top < kSmallestSide) r.bottom = r.top + kSmallestSide;
  if (held && r.bottom < screen.top + kKeepInside) r = Shift(r, SPoint{0, screen.top + kKeepInside - r.bottom});
  if (r.right - r.left < kSmallestSide) r.right = r.left + kSmallestSide;
  if (held && r.right < screen.left + kKeepInside) r = Shift(r, SPoint{screen.left + kKeepInside - r.right, 0});
  if (held && r.left > screen.right - kKeepInside) r = Shift(r, SPoint{screen.right - kKeepInside - r.left, 0});
  if (held && r.top > screen.bottom - kKeepInside) r = Shift(r, SPoint{0, screen.bottom - kKeepInside - r.top});
  return r;
}

// ---- windows ----

std::vector<CVelmoraMobileWindowLayouter::STarget> CVelmoraMobileWindowLayouter::BuildExtRects(
    IVelmoraMobileWindow* window) {
  std::vector<STarget> targets;
  // The main window gets screen targets alone, so a move never glues it to another window.
  if (window != m_main.get()) {
    if (m_main && m_main.get() != window) targets.push_back(STarget{GetBaseRect(m_main.get()), m_main.get()});
    for (const VWindow& w : m_windows)
      if (w && w.get() != window) targets.push_back(STarget{GetBaseRect(w.get()), w.get()});
  }
  VMonitors monitors(VelmoraCreate);
  if (!monitors) return targets;
  const SRect screen = monitors->GetVScreenRect();
  if (!Empty(screen)) targets.push_back(STarget{screen, nullptr});
  SRect position = window->GetPosition();
  VMonitor whole, usable;
  if (monitors->GetMonitorFromRect(&position, &whole, false) >= 0 && whole)
    targets.push_back(STarget{whole->GetMonitorRect(), nullptr});
  if (monitors->GetMonitorFromRect(&position, &usable, true) >= 0 && usable) {
    const SRect r = usable->GetMonitorRect();
    // The usable area is added only where it differs from the whole monitor or the whole one could
    // not be had; the same rectangle twice would gain nothing.
    if (!whole || !(r == whole->GetMonitorRect())) targets.push_back(STarget{r, nullptr});
  }
  return targets;
}

std::vector<IVelmoraMobileWindow*> CVelmoraMobileWindowLayouter::BuildListOfLinked(IVelmoraMobileWindow* window,
                                                                                   std::vector<STarget>* targets) {
  // The window must stay first: MoveAll's includeFirst and the glue flags in SnapWindowsRects rely
  // on index 0. The list grows while it is walked, so children of children are found too, and an
  // index survives the reallocation that would break an iterator.
  std::vector<IVelmoraMobileWindow*> list{window};
  for (size_t i = 0; i < list.size(); ++i)
    for (const SGlue& g : m_glue)
      // A window already listed is not listed again (glue that runs in a circle).
      if (g.parent.get() == list[i] && std::find(list.begin(), list.end(), g.child.get()) == list.end())
        list.push_back(g.child.get());
  if (targets)
    for (IVelmoraMobileWindow* w : list) {
      // Windows that travel together must not be targets for each other, or a follower would snap
      // to the place its parent is just leaving.
      auto it = std::find_if(targets->begin(), targets->end(), [&](const STarget& t) { return t.window == w; });
      if (it != targets->end()) targets->erase(it);
    }
  return list;
}

SPoint CVelmoraMobileWindowLayouter::SnapWindowsRects(const std::vector<IVelmoraMobileWindow*>& windows, SPoint delta,
                                                      const std::vector<STarget>& targets, int power,
                                                      IVelmoraMobileWindow** glueWindow, int* glueFlags) {
  SPoint best{kNoSnap, kNoSnap};
  *glueWindow = nullptr;
  *glueFlags = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    // Followers are tried where the proposed move would put them, so a follower's edge can set the
    // snap for the whole group.
    const SRect mover = Shift(GetBaseRect(windows[i]), delta);
    for (const STarget& t : targets) {
      int flags = 0;
      best = SnapRects(best, mover, t.rect, power, i == 0 ? &flags : nullptr);
      // Screen targets carry no window: they can be snapped to but never become a parent.
      if (flags && t.window) {
        *glueWindow = t.window;
        *glueFlags = flags;
      }
    }
  }
  return SPoint{Clamp(best.x, power), Clamp(best.y, power)};
}

void CVelmoraMobileWindowLayouter::MoveAll(const std::vector<IVelmoraMobileWindow*>& windows, SPoint delta,
                                           bool includeFirst) {
  if (delta.x == 0 && delta.y == 0) return;
  for (size_t i = includeFirst ? 0 : 1; i < windows.size(); ++i)
    SetBaseRect(windows[i], Shift(GetBaseRect(windows[i]), delta));
}

void CVelmoraMobileWindowLayouter::UpdateParent(IVelmoraMobileWindow* window, IVelmoraMobileWindow* parent,
                                                int flags) {
  // A child has at most one record, so a new parent replaces the old one and a null parent removes
  // the record.
  auto it = std::find_if(m_glue.begin(), m_glue.end(), [&](const SGlue& g) { return g.child.get() == window; });
  if (it != m_glue.end()) {
    if (parent) {
      it->parent = parent;
      it->flags = flags;
    } else {
      m_glue.erase(it);
    }
  } else if (parent) {
    m_glue.push_back(SGlue{VWindow(window), VWindow(parent), flags});
  }
}

// ---- position changes ----

int CVelmoraMobileWindowLayouter::PositionChanging(IVelmoraMobileWindow* window, SRect proposed, SRect& result) {
  // On this path and the nested one below, result stays as the caller left it; Changing fills it
  // otherwise.
  if (!window) return kResultOK;
  // Only the outermost call acts: the moves it makes come back here.
  if (m_depth++ != 0) {
    --m_depth;
    return kResultOK;
  }
  // The window and its settings stay while the call runs, whatever it calls.
  VWindow keep(window);
  const int answer = Changing(window, proposed, result);
  --m_depth;
  return answer;
}

int CVelmoraMobileWindowLayouter::Changing(IVelmoraMobileWindow* window, const SRect& proposed, SRect& result) {
  SConstraint* constraint = Constraint(window);
  // A counted copy keeps the dialog usable even if a window moved below changes m_constraints. For
  // the same reason the record is looked up afresh at the end instead of reusing constraint.
  const VDialog dialog = constraint ? constraint->dialog : VDialog();
  const SRect base = ConvRect(constraint, proposed, +1);
  SRect r = CorrectOut(base, VirtualScreen());
  const SRect old = GetBaseRect(window);
  std::vector<STarget> targets = BuildExtRects(window);
  // The uncorrected proposal is compared, so growth by CorrectOut does not turn a move into a
  // resize.
  if (base.Width() == old.Width() && base.Height() == old.Height()) {
    const std::vector<IVelmoraMobileWindow*> linked = BuildListOfLinked(window, &targets);
    const SPoint delta{base.left - old.left, base.top - old.top};
    const int power = dialog ? dialog->GetPower() : kDefaultPower;
    IVelmoraMobileWindow* glueWindow = nullptr;
    int glueFlags = 0;
    // With the old base {0, 0, 100, 100}, a proposal 93 further right and a target {200, 0, 300,
    // 100}, the right edge 193 is 7 short. The snap is (7, 0), followers move by 100 and r ends at
    // {100, 0, 200, 100}.
    const SPoint snap = SnapWindowsRects(linked, delta, targets, power, &glueWindow, &glueFlags);
    // Done on every move, so landing against no window drops the old glue.
    UpdateParent(window, glueWindow, glueFlags);
    MoveAll(linked, SPoint{delta.x + snap.x, delta.y + snap.y}, false);
    r = Shift(r, snap);
  } else {
    if (dialog) {
      const SSize min = dialog->GetMinSize();
      if (r.Width() < min.width) {
        // An unmoved right edge means the left one is being dragged, so the right is held: old
        // 100..300, left dragged to 280 and a minimum of 50 give 250..300. The height works alike.
        if (r.right == old.right)
          r.left = r.right - min.width;
        else
          r.right = r.left + min.width;
      }
      if (r.Height() < min.height) {
        if (r.bottom == old.bottom)
          r.top = r.bottom - min.height;
        else
          r.bottom = r.top + min.height;
      }
    }
    for (size_t i = 0; i < m_glue.size();) {
      if (m_glue[i].parent.get() != window) {
        ++i;
        continue;
      }
      const int flags = m_glue[i].flags;
      // The child moves as far as the edge it is glued to: with kEdgeRight, a right edge going
      // from 300 to 340 gives dx 40.
      const int dy = (flags & kEdgeTop ? r.top - old.top : 0) + (flags & kEdgeBottom ? r.bottom - old.bottom : 0);
      const int dx = (flags & kEdgeLeft ? r.left - old.left : 0) + (flags & kEdgeRight ? r.right - old.right : 0);
      const VWindow child = m_glue[i].child;
      if (dx != 0 || dy != 0) MoveAll(BuildListOfLinked(child.get(), nullptr), SPoint{dx, dy}, true);
      // Tested against r, as the window still has its old position. After an erase i stays,
      // because the next record has slid into its place.
      if (!Touches(GetBaseRect(child.get()), r))
        m_glue.erase(m_glue.begin() + std::ptrdiff_t(i));
      else
        ++i;
    }
  }
  // Any difference from the proposal, whether by snap, correction or minimum size, answers
  // kResultChanged.
  const int answer = r == base ? kResultOK : kResultChanged;
  result = ConvRect(Constraint(window), r, -1);
  return answer;
}
