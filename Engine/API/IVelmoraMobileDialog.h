// IVelmoraMobileDialog (645): a window root shown in a top-level native window of its
// own (the skin's "dialog"). ShowDialog puts it on the screen and connects it to its
// owner; HideDialog destroys the window and disconnects it. The getters answer the
// skin's window settings, which the window layouter reads.
//
// No lock: the user-interface thread.
#pragma once

#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/API/IVelmoraMobileWindowLayouter.h"

class IVelmoraMobileGlyphCallback;
class IVelmoraMobilePostActions;

class IVelmoraMobileDialog : public CInherits0 {
 public:
  // window null: the dialog makes its own window of rect (or of its preferred size at
  // rect's top-left). parent is not used.
  virtual int ShowDialog(IVelmoraMobileWindow* window, SRect rect, IVelmoraMobileWindow* parent,
                         IVelmoraMobileGlyphCallback* callback, IVelmoraMobileWindowLayouter* layouter,
                         IVelmoraMobilePostActions* postActions) = 0;
  virtual int HideDialog() = 0;
  virtual Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetWindow() = 0;
  // The smallest size the window may be resized to.
  virtual SSize GetMinSize() = 0;
  // Distances from the window's rectangle to the rectangle that snaps (added to the left
  // and top edges, and to the right and bottom edges).
  virtual SSize GetSnapTL() = 0;
  virtual SSize GetSnapBR() = 0;
  // Snapping distance in pixels.
  virtual int GetPower() = 0;
  virtual int GetDoubleClickTime() = 0;
};
typedef Var<IVelmoraMobileDialog, CVIDTemplate<GID_IVelmoraMobileDialog>> VVelmoraMobileDialog;
