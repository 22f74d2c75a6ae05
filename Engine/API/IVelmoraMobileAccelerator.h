// The platform's two-dimensional accelerator (one shared module, id 1125): image layers
// stacked over the video, which the on-screen display uses instead of blending into
// every picture, and which a video renderer can show its pictures in. Video renderers
// that have one hand it out in their capability record (SVideoRendererCAPS,
// Engine/API/IVelmoraRenderers.h).
//
//   IVelmoraMobileAccelerator (1125): GetCaps: bit 0 (kAcceleratorImageItems) set when
//     image items can be used. GetPrefPixelFormat: the pixel format items prefer, 0 for
//     32-bit B, G, R, X pixels or "BGR3" for 24-bit B, G, R. GetMainViewPort: the
//     viewport over the host window (null before the platform set it up).
//     CreateViewPort / DeleteViewPort: further viewports (the main one cannot be
//     deleted). Flush: shows pending changes at once where the platform needs that (-2:
//     nothing to do).
//   IVelmoraMobileAcceleratorViewPort (1127): a rectangle of the window (SetPosition,
//     GetPosition) holding items; CreateItem(placement, display size or null): a new item
//     at the placement's top-left corner with the placement's size, shown at the display
//     size when one is given, on top of the others; DeleteItem takes it off.
//   IVelmoraMobileAcceleratorItem (1126): one image layer. UpdateImage(picture, area):
//     the area of the picture (item-sized, in the item's pixel format) replaces that part
//     of the layer. SetPosition (the flag asks for an animated move where the platform has
//     one), SetSize, SetDestSize (display size; width 0 or less: the item's size),
//     SetAlpha (in 1/256 steps, 256 or more opaque; 2147483647 also says the picture's
//     alpha bytes are to be ignored), SetZOrder (lower is further back), SetRotation (in
//     1/65536 of a turn), SetPixelFormat (as GetPrefPixelFormat; -2 where the platform
//     has only one).
//
// Results: 0 or more success; -2 not supported; -1 failure. Every object locks itself;
// any thread may call.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

namespace velmora {
inline constexpr uint32_t kAcceleratorImageItems = 0x1;      // GetCaps: image items can be used
inline constexpr uint32_t kAcceleratorFormatBGR3 = 0x33524742;  // "BGR3": 24-bit pixels
}  // namespace velmora

class IVelmoraMobileAcceleratorItem : public CInherits0 {
 public:
  virtual int UpdateImage(IVelmoraDIB* picture, const SRect& area) = 0;
  virtual int SetPosition(SPoint position, bool animate) = 0;
  virtual int SetSize(SSize size) = 0;
  virtual int SetDestSize(SSize size) = 0;
  virtual int SetAlpha(int alpha) = 0;
  virtual int SetZOrder(int z) = 0;
  virtual int SetRotation(fixpoint<16> rotation) = 0;
  virtual int SetPixelFormat(uint32_t format) = 0;
};
typedef Var<IVelmoraMobileAcceleratorItem, CVIDTemplate<GID_IVelmoraMobileAcceleratorItem>>
    VVelmoraMobileAcceleratorItem;

class IVelmoraMobileAcceleratorViewPort : public CInherits0 {
 public:
  virtual int SetPosition(const SRect* rect) = 0;
  virtual SRect GetPosition() = 0;
  virtual VVelmoraMobileAcceleratorItem CreateItem(const SRect& placement, const SSize* displaySize) = 0;
  virtual int DeleteItem(IVelmoraMobileAcceleratorItem* item) = 0;
};
typedef Var<IVelmoraMobileAcceleratorViewPort, CVIDTemplate<GID_IVelmoraMobileAcceleratorViewPort>>
    VVelmoraMobileAcceleratorViewPort;

class IVelmoraMobileAccelerator : public CInherits0 {
 public:
  virtual VVelmoraMobileAcceleratorViewPort GetMainViewPort() = 0;
  virtual VVelmoraMobileAcceleratorViewPort CreateViewPort(const SRect* rect) = 0;
  virtual int DeleteViewPort(IVelmoraMobileAcceleratorViewPort* viewport) = 0;
  virtual int Flush() = 0;
  virtual uint32_t GetCaps() = 0;
  virtual uint32_t GetPrefPixelFormat() = 0;
};
typedef Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> VVelmoraMobileAccelerator;
