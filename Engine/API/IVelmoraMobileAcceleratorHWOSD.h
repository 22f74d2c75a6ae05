// The host window's side of the platform accelerator (IVelmoraMobileAccelerator.h), id
// 1128 on the same object as 1125.
//
//   Init(overlay, rect): binds the accelerator to the window's overlay (the layer surface
//     drawn over the video) and places the main viewport at rect; the first Init makes
//     the main viewport, later ones move it (it stays in the overlay it was made in).
//   UnInit: drops every viewport, the main one included; the next Init makes a new main
//     viewport.
//
// 0 on success, -1 when no viewport could be made. Any thread may call.
#pragma once

#include "Engine/API/IVelmoraMobileAccelerator.h"

class CNativeView;

class IVelmoraMobileAcceleratorHWOSD
    : public CInherits1<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> {
 public:
  virtual int Init(CNativeView* overlay, const SRect& rect) = 0;
  virtual int UnInit() = 0;
};
typedef Var<IVelmoraMobileAcceleratorHWOSD, CVIDTemplate<GID_IVelmoraMobileAcceleratorHWOSD>>
    VVelmoraMobileAcceleratorHWOSD;
