// The drawing surface over a 32-bit bitmap, as far as the media chain uses it so far (a
// channel preview makes its pictures opaque through it). The canvas is itself a bitmap
// (IVelmoraDIB); its drawing operations belong to the bitmap subsystem and join this
// header with the canvas class.
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/VelmoraGeometry.h"

// The lock facet (245) of a bitmap that others draw into: LockDIB holds off other
// drawing until the matching UnlockDIB. Optional: a plain bitmap does not answer it.
class IVelmoraDIBLock : public CInherits0 {
 public:
  virtual int LockDIB() = 0;
  virtual int UnlockDIB() = 0;
};
typedef Var<IVelmoraDIBLock, CVIDTemplate<GID_IVelmoraDIBLock>> VVelmoraDIBLock;

// InitDIB: draw into bitmap from now on (null: no bitmap); the crop rectangle becomes
// the whole bitmap; 0. GetCropRect: the rectangle drawing is limited to. AlphaSolid:
// the alpha byte of every pixel of rect (within the crop rectangle) becomes alpha,
// clamped to 0..255.
class IVelmoraCanvas : public CInherits1<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>> {
 public:
  virtual int InitDIB(IVelmoraDIB* bitmap) = 0;
  virtual SRect GetCropRect() = 0;
  virtual int AlphaSolid(SRect rect, int alpha) = 0;
};
typedef Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> VVelmoraCanvas;
