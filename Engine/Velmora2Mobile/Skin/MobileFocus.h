// The focus mix-ins (contract in Engine/API/IVelmoraMobileFocus.h).
//
// CMobileFocus makes a control focusable (409); CMobileFocusManager keeps an ordered list
// of members with at most one focused (410, also 409: managers nest). Complete a class
// with one of them through CExtendsAbstract1<Control, Mixin>.
//
// Moving: FocusGo steps from the focused index (or 0) in a ring, skipping members that do
// not accept the focus; with nothing focused "next" therefore tries index 1 first.
// FocusJump scores every member in the direction of travel by its distance from the
// focused member's centre, the distance across the direction counting 2.5 times; the
// smallest score wins and a tie goes to the earlier member.
//
// A nested manager that has lost the focus does not focus a member it is given: it
// remembers it and focuses it when it gets the focus again.
//
// A member's manager is a plain pointer (no reference cycle): FocusAdd sets it, a member
// leaving (FocusCleanup) clears it, and a manager that goes clears it in the members it
// still holds. No lock: the user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/Common/VelmoraImplements.h"

// What every member knows of itself: its flag and its manager.
class CFocusMemberState {
 public:
  virtual ~CFocusMemberState() = default;
  IVelmoraMobileFocusManager* FocusManager() const { return m_manager; }

 protected:
  bool m_focused = false;
  IVelmoraMobileFocusManager* m_manager = nullptr;  // not counted

  friend class CMobileFocusManager;
};

class CMobileFocus : public CImplementsAbstract1<IVelmoraMobileFocus, CVIDTemplate<GID_IVelmoraMobileFocus>>,
                     public CFocusMemberState {
 public:
  int SetFocusManager(IVelmoraMobileFocusManager* manager) override;
  int SetFocus(bool moved) override;
  int IsAcceptsFocus() override { return 1; }
  int KillFocus() override;
  int IsFocused() override { return m_focused ? 1 : 0; }
};

class CMobileFocusManager
    : public CImplementsAbstract1<IVelmoraMobileFocusManager, CVIDTemplate<GID_IVelmoraMobileFocusManager>>,
      public CFocusMemberState {
 public:
  CMobileFocusManager();
  ~CMobileFocusManager() override;

  // IVelmoraMobileFocus
  int SetFocusManager(IVelmoraMobileFocusManager* manager) override;
  int SetFocus(bool moved) override;
  int IsAcceptsFocus() override { return 1; }
  int KillFocus() override;
  int IsFocused() override { return m_focused ? 1 : 0; }

  // IVelmoraMobileFocusManager
  int Init(ISmartArray* members) override;
  int FocusAdd(IVelmoraMobileFocus* member, bool front) override;
  int FocusRemove(IVelmoraMobileFocus* member) override;
  int ShareFocuses(IVelmoraMobileFocusManager* other) override;
  int FocusClean() override;
  int SetMember(IVelmoraMobileFocus* member, bool moved) override;
  VVelmoraMobileFocus GetFocused() override;
  int AllowFadeIn(bool allow) override;
  int FocusNext() override;
  int FocusPrev() override;
  int FocusJump(int dx, int dy) override;

  // Not virtual.
  // 1 when the index is already focused, there is no list, the index is -1 (focus
  // removed) or no member is there; 0 when the member got the focus.
  int FocusSetFocus(int index, bool moved);
  // One step (+1 or -1) in the ring: 0 when the focused index changed, else 1.
  int FocusGo(int step);
  // The member loses its focus and its manager.
  void FocusCleanup(IVelmoraMobileFocus* member);

  int FocusedIndex() const { return m_focusedIndex; }
  int WaitingIndex() const { return m_waitingIndex; }
  // Forgets the member to give the focus back to (a list's cursor names it instead).
  void ForgetWaiting() { m_waitingIndex = -1; }
  int MemberCount() const { return int(m_members.size()); }
  bool HasMemberList() const { return m_hasList; }
  // The member at the index, or null.
  IVelmoraMobileFocus* MemberAt(int index) const;
  int IndexOfMember(IVelmoraMobileFocus* member) const;
  bool IsFadeInAllowed() const { return m_allowFadeIn; }

 private:
  IVelmoraMobileFocusManager* Self() { return static_cast<IVelmoraMobileFocusManager*>(this); }

  bool m_hasList = false;
  std::vector<VVelmoraMobileFocus> m_members;
  int32_t m_focusedIndex = -1;
  int32_t m_waitingIndex = -1;
  bool m_allowFadeIn = true;
};
