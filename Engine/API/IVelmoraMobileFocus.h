// Keyboard focus in a skinned window.
//
//   IVelmoraMobileFocus (409): something that can hold the focus (buttons, sliders, and
//     every focus manager). SetFocus's argument is true when the focus came from another
//     member of the same manager.
//   IVelmoraMobileFocusManager (410): an ordered list of members, at most one focused;
//     moves the focus next, previous or geometrically. A manager is itself a member of an
//     enclosing manager, so managers nest. Losing the focus it remembers its focused
//     member and gives the focus back to it when it gets the focus again.
//   IVelmoraMobileFocusContainer (411): a control that contributes focusable sub-glyphs
//     to an enclosing focus container (GetSubFocuses: a new array, or null).
//
// Results are int: 0 done, 1 nothing changed, -1 refused; the yes-or-no queries answer 1
// for yes. A member's manager is a plain pointer, set by FocusAdd and cleared when the
// member leaves (or the manager goes), so members and managers hold no reference cycle;
// the manager holds its members counted. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraMobileFocusManager;

class IVelmoraMobileFocus : public CInherits0 {
 public:
  virtual int SetFocusManager(IVelmoraMobileFocusManager* manager) = 0;
  virtual int SetFocus(bool moved) = 0;
  virtual int IsAcceptsFocus() = 0;
  virtual int KillFocus() = 0;
  virtual int IsFocused() = 0;
};
typedef Var<IVelmoraMobileFocus, CVIDTemplate<GID_IVelmoraMobileFocus>> VVelmoraMobileFocus;

class IVelmoraMobileFocusManager : public CInherits1<IVelmoraMobileFocus, CVIDTemplate<GID_IVelmoraMobileFocus>> {
 public:
  // Every current member leaves (loses focus and manager); the list becomes a copy of
  // the array (null: no list); indices stay; the new members' manager is not set.
  virtual int Init(ISmartArray* members) = 0;
  // Appends the member (front: inserts it first, the focused and waiting indices follow
  // it); the member's manager becomes this one. -1 for null.
  virtual int FocusAdd(IVelmoraMobileFocus* member, bool front) = 0;
  // -1 for null, no list or not a member; else the member leaves and 0.
  virtual int FocusRemove(IVelmoraMobileFocus* member) = 0;
  // Moves every member, in order, to the front of the other manager.
  virtual int ShareFocuses(IVelmoraMobileFocusManager* other) = 0;
  virtual int FocusClean() = 0;
  // Focuses the member (null: none); -1 without a list or for a stranger.
  virtual int SetMember(IVelmoraMobileFocus* member, bool moved) = 0;
  virtual VVelmoraMobileFocus GetFocused() = 0;
  // Whether next and previous may start while no member is focused.
  virtual int AllowFadeIn(bool allow) = 0;
  // 0 when the focus moved, 1 otherwise.
  virtual int FocusNext() = 0;
  virtual int FocusPrev() = 0;
  // The nearest member in direction (dx, dy), each -1, 0 or +1; 0 when found, else 1.
  virtual int FocusJump(int dx, int dy) = 0;
};
typedef Var<IVelmoraMobileFocusManager, CVIDTemplate<GID_IVelmoraMobileFocusManager>> VVelmoraMobileFocusManager;

class IVelmoraMobileFocusContainer : public CInherits0 {
 public:
  virtual VSmartArray GetSubFocuses() = 0;
};
typedef Var<IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>>
    VVelmoraMobileFocusContainer;
