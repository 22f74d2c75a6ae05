// IVelmoraMobileWindowLayouter (642): keeps the application's top-level skinned windows
// tidy while they are dragged or resized. A moving window snaps to the edges of the
// other windows and of the screen within a snapping distance and becomes glued to the
// window it snapped to; glued windows follow their parent; no window becomes smaller
// than 8 x 8 or leaves less than 128 pixels of itself on the virtual screen.
//
// One layouter is shared by all windows of the application (the module answers
// IVelmoraModuleHeaping with 1). No lock: the user-interface thread.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraMobileWindow;
class IVelmoraMobileDialog;

class IVelmoraMobileWindowLayouter : public CInherits0 {
 public:
  // The main window snaps only to the screen; the others snap to it.
  virtual int SetMainWindow(IVelmoraMobileWindow* window) = 0;
  // Manages window with the dialog's snapping settings (nothing when either is null).
  virtual int StartManageWindow(IVelmoraMobileWindow* window, IVelmoraMobileDialog* dialog) = 0;
  // Forgets the window and its settings; glue records naming it stay.
  virtual int StopManageWindow(IVelmoraMobileWindow* window) = 0;
  // The window is about to take the proposed screen rectangle; result receives the
  // rectangle it is to take instead. -1 when that differs from proposed, else 0.
  virtual int PositionChanging(IVelmoraMobileWindow* window, SRect proposed, SRect& result) = 0;
};
typedef Var<IVelmoraMobileWindowLayouter, CVIDTemplate<GID_IVelmoraMobileWindowLayouter>>
    VVelmoraMobileWindowLayouter;
