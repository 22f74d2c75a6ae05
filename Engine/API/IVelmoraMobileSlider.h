// IVelmoraMobileSlider (1163): what a slider glyph ("slider") tells the glyphs around it,
// chiefly the scroll frame and the lists built on it: whether an animation (a step, a
// `.dynamicPosition` move or an inertia glide) runs, its position at this moment, and
// whether the slider shows only its two arrows (then it takes no strip of a frame).
//
// No lock: the user-interface thread only.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraMobileSlider : public CInherits0 {
 public:
  virtual bool IsSliderAnimating() = 0;
  // Ends a running animation where it is.
  virtual int StopSliderAnimating() = 0;
  // The position the running animation shows now (clamped to the range during a glide);
  // the position itself while nothing runs.
  virtual int GetDynamicPosition() = 0;
  // 0 a full slider; 1 both arrows at the start end, 2 both at the far end.
  virtual int IsArrowsOnlyMode() = 0;
};
typedef Var<IVelmoraMobileSlider, CVIDTemplate<GID_IVelmoraMobileSlider>> VVelmoraMobileSlider;
