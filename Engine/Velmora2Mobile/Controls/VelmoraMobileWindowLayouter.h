// CVelmoraMobileWindowLayouter (module "VelmoraMobileWindowLayouter", interface 642,
// shared: IVelmoraModuleHeaping answers 1): snaps and glues the application's top-level
// windows (Engine/API/IVelmoraMobileWindowLayouter.h).
//
// Snapping works on base rectangles: a managed window's position with its dialog's snap
// deltas added (top-left to the left and top edges, bottom-right to the right and bottom
// edges); any other window's plain position. A moving window (and everything glued to
// it) snaps to the nearest edge of the main window, the managed windows and the screen
// (the virtual screen and the monitor under the window, whole and usable) within the
// snapping power, and is glued to the last window it then touches. Glued windows follow
// their parent's moves and the edges of a resize they were glued to, and come unglued
// once they no longer touch it. A proposal narrower or lower than 8 becomes 8, and a
// window keeps 128 pixels inside the virtual screen; without a known screen (an empty
// virtual screen) nothing is held inside it.
//
// The layouter holds counted references to the windows and dialogs it manages and to
// the windows named by glue records; StopManageWindow lets a window's settings go.
// No lock: the user-interface thread. PositionChanging calls made while it runs (by the
// windows it moves) answer 0 and change nothing.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/API/IVelmoraMobileWindowLayouter.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobileWindowLayouter
    : public CImplements2<IVelmoraMobileWindowLayouter, CVIDTemplate<GID_IVelmoraMobileWindowLayouter>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  typedef Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> VWindow;

  static constexpr int kResultOK = 0;
  static constexpr int kResultChanged = -1;
  // Snapping distance of a window without dialog settings.
  static constexpr int kDefaultPower = 10;
  static constexpr int kSmallestSide = 8;
  // How much of a window stays inside the virtual screen.
  static constexpr int kKeepInside = 128;
  // "Nothing found yet" for the best snap.
  static constexpr int kNoSnap = 99999;

  // Edge flags of a glue record: the child touches the parent's left, top, right or
  // bottom edge.
  enum EEdge { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };

  struct SGlue {
    VWindow child;
    VWindow parent;
    int flags = 0;
  };
  // A snapping target: a window's base rectangle, or a screen rectangle (no window).
  struct STarget {
    SRect rect;
    IVelmoraMobileWindow* window = nullptr;
  };

  int SetMainWindow(IVelmoraMobileWindow* window) override;
  int StartManageWindow(IVelmoraMobileWindow* window, IVelmoraMobileDialog* dialog) override;
  int StopManageWindow(IVelmoraMobileWindow* window) override;
  int PositionChanging(IVelmoraMobileWindow* window, SRect proposed, SRect& result) override;

  const char* GetModuleName() override { return "VelmoraMobileWindowLayouter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileWindowLayouter; }
  int GetModuleHeaping() override { return 1; }

  // The snapping arithmetic, apart from any window.
  // The shift of smallest magnitude that puts an edge of [a1, a2] on an edge of
  // [b1, b2]; ties go to the earlier of start-start, end-start, start-end, end-end.
  static int SnapRange(int a1, int a2, int b1, int b2);
  // best improved by mover against target (see the .cpp); flags, when asked for, receive
  // the edges of target that the mover touches after the clamped best shift.
  static SPoint SnapRects(SPoint best, const SRect& mover, const SRect& target, int power, int* flags);
  // A rectangle at least 8 x 8 that keeps 128 pixels inside screen (nothing is held for
  // an empty screen).
  static SRect CorrectOut(const SRect& rect, const SRect& screen);

  // For tests.
  const std::vector<SGlue>& Glue() const { return m_glue; }
  size_t ManagedCount() const { return m_windows.size(); }

 private:
  typedef Var<IVelmoraMobileDialog, CVIDTemplate<GID_IVelmoraMobileDialog>> VDialog;
  struct SConstraint {
    VWindow window;
    VDialog dialog;
  };

  SConstraint* Constraint(IVelmoraMobileWindow* window);
  static SRect ConvRect(const SConstraint* c, const SRect& rect, int sign);
  SRect GetBaseRect(IVelmoraMobileWindow* window);
  void SetBaseRect(IVelmoraMobileWindow* window, const SRect& rect);
  std::vector<STarget> BuildExtRects(IVelmoraMobileWindow* window);
  std::vector<IVelmoraMobileWindow*> BuildListOfLinked(IVelmoraMobileWindow* window, std::vector<STarget>* targets);
  SPoint SnapWindowsRects(const std::vector<IVelmoraMobileWindow*>& windows, SPoint delta,
                          const std::vector<STarget>& targets, int power, IVelmoraMobileWindow** glueWindow,
                          int* glueFlags);
  void MoveAll(const std::vector<IVelmoraMobileWindow*>& windows, SPoint delta, bool includeFirst);
  void UpdateParent(IVelmoraMobileWindow* window, IVelmoraMobileWindow* parent, int flags);
  int Changing(IVelmoraMobileWindow* window, const SRect& proposed, SRect& result);

  VWindow m_main;
  std::vector<VWindow> m_windows;
  std::vector<SConstraint> m_constraints;
  std::vector<SGlue> m_glue;
  int m_depth = 0;
};
