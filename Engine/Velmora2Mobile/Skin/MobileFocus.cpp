/*
 * Keeps an ordered list of focusable members and passes the focus between them by index, by step
 * or by direction. These routes meet in FocusSetFocus, which takes the focus from the old member
 * before giving it to the new one. A manager can itself be a member of another: while it lacks the
 * focus it remembers an index in m_waitingIndex, and its own SetFocus applies it. Index -1 stands
 * for no member, so changes to the list must keep the stored indices in step.
 */
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"

#include <cstdlib>

#include "Engine/API/IVelmoraMobileGlyph.h"

namespace {

// The same object (any facet).
bool Same(IVelmoraMobileFocus* a, IVelmoraMobileFocus* b) {
  // Facets of one object can have different addresses, so when the pointers differ their base
  // interface pointers are compared.
  return a == b || (a && b && VelmoraToObject(a)->QueryInterfaceID(GID_IVelmoraObject) ==
                                 VelmoraToObject(b)->QueryInterfaceID(GID_IVelmoraObject));
}

int Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

int64_t Min3(int64_t a, int64_t b, int64_t c) {
  const int64_t m = a < b ? a : b;
  return m < c ? m : c;
}

// The member's glyph facet, or null.
IVelmoraMobileGlyph* GlyphOf(IVelmoraMobileFocus* member) {
  if (!member) return nullptr;
  IVelmoraObject* o = VelmoraToObject(member)->QueryInterfaceID(GID_IVelmoraMobileGlyph);
  return o ? VelmoraFromObject<IVelmoraMobileGlyph>(o) : nullptr;
}

}  // namespace

// ---- CMobileFocus ----

int CMobileFocus::SetFocusManager(IVelmoraMobileFocusManager* manager) {
  m_manager = manager;
  return 0;
}

int CMobileFocus::SetFocus(bool) {
  m_focused = true;
  return 0;
}

int CMobileFocus::KillFocus() {
  m_focused = false;
  return 0;
}

// ---- CMobileFocusManager ----

CMobileFocusManager::CMobileFocusManager() { m_focused = true; }

CMobileFocusManager::~CMobileFocusManager() {
  // Members that outlive this manager must not keep a pointer to it.
  for (const VVelmoraMobileFocus& m : m_members) {
    CFocusMemberState* state = dynamic_cast<CFocusMemberState*>(m.get());
    // A member that already belongs to another manager keeps that link.
    if (state && state->m_manager == Self()) state->m_manager = nullptr;
  }
}

int CMobileFocusManager::SetFocusManager(IVelmoraMobileFocusManager* manager) {
  m_manager = manager;
  return 0;
}

int CMobileFocusManager::SetFocus(bool) {
  m_focused = true;
  if (m_waitingIndex != -1) {
    const int waiting = m_waitingIndex;
    // Cleared before the call, and after m_focused is set; otherwise a nested manager would only
    // store the index again.
    m_waitingIndex = -1;
    FocusSetFocus(waiting, true);
  }
  return 0;
}

int CMobileFocusManager::KillFocus() {
  m_focused = false;
  if (IVelmoraMobileFocus* f = MemberAt(m_focusedIndex)) f->KillFocus();
  // Remembered so that the next SetFocus returns the focus to the same member.
  m_waitingIndex = m_focusedIndex;
  m_focusedIndex = -1;
  return 0;
}

// Out-of-range indices, -1 included, give null, so callers can pass a stored index unchecked.
IVelmoraMobileFocus* CMobileFocusManager::MemberAt(int index) const {
  return index >= 0 && index < int(m_members.size()) ? m_members[size_t(index)].get() : nullptr;
}

int CMobileFocusManager::IndexOfMember(IVelmoraMobileFocus* member) const {
  for (size_t i = 0; i < m_members.size(); ++i)
    if (Same(m_members[i].get(), member)) return int(i);
  return -1;
}

void CMobileFocusManager::FocusCleanup(IVelmoraMobileFocus* member) {
  if (!member) return;
  member->KillFocus();
  member->SetFocusManager(nullptr);
}

int CMobileFocusManager::Init(ISmartArray* members) {
  // Works on a copy because KillFocus runs member code, which may change m_members during the
  // loop.
  const std::vector<VVelmoraMobileFocus> old = m_members;
  for (const VVelmoraMobileFocus& m : old) FocusCleanup(m.get());
  m_members.clear();
  m_hasList = members != nullptr;
  if (members) {
    const int n = members->Count();
    for (int i = 0; i < n; ++i) m_members.push_back(VVelmoraMobileFocus::Query(members->GetIndexed(i).get()));
  }
  return 0;
}

int CMobileFocusManager::FocusAdd(IVelmoraMobileFocus* member, bool front) {
  if (!member) return -1;
  m_hasList = true;
  member->SetFocusManager(Self());
  if (front && !m_members.empty()) {
    m_members.insert(m_members.begin(), VVelmoraMobileFocus(member));
    // Inserting at the front moves every member up by one, so an index of 2 must become 3 to name
    // the same member.
    if (m_focusedIndex != -1) ++m_focusedIndex;
    if (m_waitingIndex != -1) ++m_waitingIndex;
  } else {
    m_members.push_back(VVelmoraMobileFocus(member));
  }
  return 0;
}

int CMobileFocusManager::FocusRemove(IVelmoraMobileFocus* member) {
  if (!member || !m_hasList) return -1;
  const int index = IndexOfMember(member);
  if (index < 0) return -1;
  // Holds a reference, so the member outlives the calls made on it and its removal from the list.
  VVelmoraMobileFocus hold = m_members[size_t(index)];
  FocusCleanup(hold.get());
  if (index == m_focusedIndex) m_focusedIndex = -1;
  m_members.erase(m_members.begin() + index);
  // With the focus at 3, removing member 1 moves the focused member to 2.
  if (m_focusedIndex > index) --m_focusedIndex;
  return 0;
}

int CMobileFocusManager::ShareFocuses(IVelmoraMobileFocusManager* other) {
  if (!other) return -1;
  // Going backwards while adding at the front keeps the order: A, B shared into a list holding C
  // gives A, B, C. Removal comes first because it clears the member's manager, which FocusAdd then
  // sets to the new one.
  for (int i = int(m_members.size()) - 1; i >= 0; --i) {
    VVelmoraMobileFocus m = m_members[size_t(i)];
    FocusRemove(m.get());
    other->FocusAdd(m.get(), true);
  }
  return 0;
}

int CMobileFocusManager::FocusClean() {
  while (!m_members.empty()) {
    VVelmoraMobileFocus m = m_members.back();
    // FocusRemove refuses null, so without the pop a null entry would keep this loop running
    // forever.
    if (FocusRemove(m.get()) < 0) m_members.pop_back();  // a null entry
  }
  return 0;
}

int CMobileFocusManager::SetMember(IVelmoraMobileFocus* member, bool moved) {
  if (!m_hasList) return -1;
  // A null member means index -1, which clears the focus; a member not in the list is an error and
  // leaves the focus as it is.
  const int index = member ? IndexOfMember(member) : -1;
  if (member && index < 0) return -1;
  return FocusSetFocus(index, moved);
}

VVelmoraMobileFocus CMobileFocusManager::GetFocused() { return VVelmoraMobileFocus(MemberAt(m_focusedIndex)); }

int CMobileFocusManager::AllowFadeIn(bool allow) {
  m_allowFadeIn = allow;
  return 0;
}

int CMobileFocusManager::FocusSetFocus(int index, bool moved) {
  if (index == m_focusedIndex || !m_hasList) return 1;
  // A nested manager without the focus only remembers the member: it gets the focus
  // when the manager does.
  if (!m_focused && m_manager && MemberAt(index)) {
    m_waitingIndex = index;
    return 0;
  }
  // The member is told true only if the focus really moves from another member; a first or
  // restored focus passes false.
  bool flag = false;
  if (IVelmoraMobileFocus* f = MemberAt(m_focusedIndex)) {
    f->KillFocus();
    flag = moved;
  }
  m_focusedIndex = -1;
  if (index == -1) return 1;
  IVelmoraMobileFocus* target = MemberAt(index);
  if (!target) return 1;
  // Hold the member: its SetFocus may change the list.
  VVelmoraMobileFocus hold(target);
  hold->SetFocus(flag);
  m_focusedIndex = index;
  return 0;
}

int CMobileFocusManager::FocusGo(int step) {
  if (!m_hasList) return 1;
  const int before = m_focusedIndex;
  const int count = int(m_members.size());
  int n = m_focusedIndex >= 0 ? m_focusedIndex : 0;
  // At most one full round, wrapping at both ends. If a focused member is the start and no member
  // accepts, the walk ends there again and the focus does not change.
  for (int i = 0; i < count; ++i) {
    n += step;
    if (n < 0) n = count - 1;
    if (n >= count) n = 0;
    IVelmoraMobileFocus* m = MemberAt(n);
    if (!m || m->IsAcceptsFocus()) break;
  }
  FocusSetFocus(n, true);
  return m_focusedIndex == before ? 1 : 0;
}

// Without m_allowFadeIn, stepping works only when a member already has the focus.
int CMobileFocusManager::FocusNext() { return (m_allowFadeIn || m_focusedIndex >= 0) ? FocusGo(+1) : 1; }

int CMobileFocusManager::FocusPrev() { return (m_allowFadeIn || m_focusedIndex >= 0) ? FocusGo(-1) : 1; }

int CMobileFocusManager::FocusJump(int dx, int dy) {
  if (!m_hasList) return 1;
  IVelmoraMobileGlyph* focused = GlyphOf(MemberAt(m_focusedIndex));
  if (!focused) return 1;
  const SRect c = focused->GetPosition();
  const int64_t cx = (int64_t(c.left) + c.right) / 2;
  const int64_t cy = (int64_t(c.top) + c.bottom) / 2;
  int best = -1;
  int64_t bestScore = 0;
  for (int i = 0; i < int(m_members.size()); ++i) {
    IVelmoraMobileFocus* m = m_members[size_t(i)].get();
    IVelmoraMobileGlyph* g = GlyphOf(m);
    if (!g || !m->IsAcceptsFocus()) continue;
    const SRect p = g->GetPosition();
    const int64_t mx = (int64_t(p.left) + p.right) / 2;
    const int64_t my = (int64_t(p.top) + p.bottom) / 2;
    const int sx = Sign(mx - cx), sy = Sign(my - cy);
    // A member qualifies if its centre lies on the wanted side on at least one requested axis. The
    // focused member has both signs 0 and so drops out.
    if (!((sx != 0 && sx == dx) || (sy != 0 && sy == dy))) continue;
    // Distance runs from the focused centre to the nearest of the member's two edges and its
    // centre.
    int64_t h = Min3(Abs(mx - cx), Abs(p.left - cx), Abs(p.right - cx));
    int64_t v = Min3(Abs(my - cy), Abs(p.top - cy), Abs(p.bottom - cy));
    // Distance across the direction counts two and a half times, which favours members in line.
    // Moving right from centre 50,50, a member spanning 100 to 140 by 40 to 80 scores 50 + 25 =
    // 75, and one spanning 100 to 140 by 40 to 60 scores 50 and wins.
    if (dx != 0) v = 5 * v / 2;
    if (dy != 0) h = 5 * h / 2;
    const int64_t score = h + v;
    // The strict comparison leaves a tie with the member earlier in the list.
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best < 0) return 1;
  FocusSetFocus(best, true);
  return 0;
}
