/*
 * Decides which OSD panels stay on screen together by sending them show, hide and focus calls. A
 * group compares its members' sub-group texts to pick who steps up or down, and hands questions
 * that reach past the group to the shared focus object, which walks the host's whole list. Walks
 * run over a snapshot of the list, and IsActive() of zero is read as on screen. AddPanel ties
 * panel and group to each other; Clean undoes both ties.
 */
#include "Engine/Media/Filters/VelmoraSingleShowOSDPanel.h"

#include <cstring>
#include <vector>

namespace {

// Copies the references into a vector, so a panel that changes the list from within a call cannot
// upset the loop that called it; a null list gives an empty vector.
std::vector<VVelmoraMobileOSDPanel> Members(const VSmartTArray<VVelmoraMobileOSDPanel>& panels) {
  std::vector<VVelmoraMobileOSDPanel> out;
  if (!panels) return out;
  const int n = panels->Count();
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(panels->TGetIndexed(i));
  return out;
}

bool Empty(IUString* s) { return !s || s->GetLength() == 0; }

}  // namespace

bool OSDSameText(IUString* a, IUString* b) {
  const int la = a ? a->GetLength() : 0, lb = b ? b->GetLength() : 0;
  if (la != lb) return false;
  return la == 0 || std::memcmp(a->GetText(), b->GetText(), size_t(la) * sizeof(char16_t)) == 0;
}

// ---- focus coordinator ----

void CVelmoraSingleShowOSDPanelFocus::SingleShowDown(IVelmoraMobileOSDPanel* panel) {
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels))
    if (p && p.get() != panel) p->SingleShowDownFocus(panel);
}

int CVelmoraSingleShowOSDPanelFocus::CheckFocus(IVelmoraMobileOSDPanel* panel) {
  if (!panel || !panel->GetFocusManager()) return 1;
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels)) {
    if (p && !p->IsActive() && p->GetFocusManager()) {
      p->ShowPanel();
      return 0;
    }
  }
  return 1;
}

// ---- group ----

CVelmoraSingleShowOSDPanel::CVelmoraSingleShowOSDPanel(std::shared_ptr<CVelmoraSingleShowOSDPanelFocus> focus,
                                                       IUString* name)
    : m_focus(std::move(focus)), m_name(name) {}

int CVelmoraSingleShowOSDPanel::AddPanel(IVelmoraMobileOSDPanel* panel) {
  if (!panel || !m_panels) return -1;
  panel->SetSingleShow(this);
  m_panels->Add(VelmoraToObject(panel));
  return 0;
}

int CVelmoraSingleShowOSDPanel::Clean() {
  // The panels let go of the group before the list is emptied; afterwards they could no longer be
  // reached from here.
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels))
    if (p) p->SetSingleShow(nullptr);
  if (m_panels) m_panels->Clean();
  return 0;
}

int CVelmoraSingleShowOSDPanel::CheckCollisions(IVelmoraMobileOSDPanel* panel) {
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels))
    if (p && p.get() != panel && !p->IsActive()) return 0;
  return 1;
}

int CVelmoraSingleShowOSDPanel::SingleShowDown(IVelmoraMobileOSDPanel* panel) {
  VUString sub = panel ? panel->GetSingleShowGroup() : VUString();
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels)) {
    if (!p || p.get() == panel) continue;
    // With A and B in sub-group x and C in none, a call for A brings B up and sends C down; if A
    // has no sub-group, B goes down as well.
    if (!Empty(sub) && OSDSameText(p->GetSingleShowGroup(), sub))
      p->SingleShowUp();
    else
      p->SingleShowDown();
  }
  return 0;
}

int CVelmoraSingleShowOSDPanel::SingleShowDownFocus(IVelmoraMobileOSDPanel* panel) {
  if (m_focus) m_focus->SingleShowDown(panel);
  return 0;
}

int CVelmoraSingleShowOSDPanel::HideGroup(IVelmoraMobileOSDPanel* panel) {
  VUString sub = panel ? panel->GetSingleShowGroup() : VUString();
  // Unlike SingleShowDown, this does not spare panel itself, and an empty sub-group or a null
  // panel hides the whole group.
  for (const VVelmoraMobileOSDPanel& p : Members(m_panels))
    if (p && (Empty(sub) || OSDSameText(p->GetSingleShowGroup(), sub))) p->SingleShowDown();
  return 0;
}

int CVelmoraSingleShowOSDPanel::AutoShowPanel(IVelmoraMobileOSDPanel* panel) {
  std::vector<VVelmoraMobileOSDPanel> members = Members(m_panels);
  // Walked from the back, so the panel added last wins.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (*it && !(*it)->IsActive() && !(*it)->IsAutoHide()) {
      (*it)->ShowPanel();
      return 1;
    }
  }
  if (m_focus && m_focus->CheckFocus(panel) == 0) return 1;
  if (panel) panel->ShowPanel();
  return 0;
}

int CVelmoraSingleShowOSDPanel::ShareFocuses() {
  std::vector<VVelmoraMobileOSDPanel> members = Members(m_panels);
  for (size_t i = 0; i + 1 < members.size(); ++i) {
    if (!members[i]) continue;
    VVelmoraMobileFocusManager mine = members[i]->GetFocusManager();
    VUString sub = members[i]->GetSingleShowGroup();
    if (!mine || Empty(sub)) continue;
    for (size_t j = i + 1; j < members.size(); ++j) {
      if (!members[j] || !OSDSameText(members[j]->GetSingleShowGroup(), sub)) continue;
      // Linking stops at the first match: A, B and C of one sub-group form a chain, A with B, then
      // B with C.
      if (VVelmoraMobileFocusManager other = members[j]->GetFocusManager()) {
        mine->ShareFocuses(other);
        break;
      }
    }
  }
  return 0;
}
