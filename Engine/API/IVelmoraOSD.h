// The on-screen display as skin panels draw through it: a filter that lays pictures over
// the video, the pictures (images) and their placements (controls).
//
//   IVelmoraOSDImage (605): one picture taken from a 32-bit bitmap, kept as premultiplied
//     planar 4:2:0 planes with alpha so that blending it into a frame is one multiply a
//     byte. Global alpha 0 hides it.
//   IVelmoraOSDControl (604): an image placed at a point in the display's virtual
//     coordinates.
//   IVelmoraOSDFilter (603): makes images and controls, keeps the controls in drawing
//     order (later ones on top), and converts between the video's real pixel coordinates
//     and the virtual ones in which the picture has its display proportions at the
//     video's width (y scaled, x kept). Its base IVelmoraVideoRendererHWNDInit (591)
//     takes the renderer's window record.
//
// Every object locks itself in each operation; the order is filter, control, image and
// then the filter's shared cache; no OSD lock is held while calling out of the OSD.
// Yes-or-no queries (IsOSD) answer 0 for yes. A Var result is the caller's reference.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraOSDImage : public CInherits0 {
 public:
  // Global alpha, clamped to 0 .. 255; 0.
  virtual int SetAlpha(int alpha) = 0;
  // Takes a new picture: the crop of bitmap (empty or whole: all of it), scaled by
  // scaleTo / scaleFrom when all four are non-zero, its height multiplied by the aspect
  // pair (cx / cy; (0, 0) keeps the last pair), padded to a width of a multiple of 8 and
  // an even height. With clearTransparent, pixels of alpha 0 are cleared to 0 in the
  // bitmap first (the caller's bitmap when no crop copy is made). 0; -1 for no bitmap.
  virtual int SetImage(IVelmoraDIB* bitmap, SRect crop, SSize aspect, SSize scaleFrom, SSize scaleTo,
                       int clearTransparent) = 0;
  // The size of the cropped bitmap before any scaling.
  virtual SSize GetVirtualSize() = 0;
  // 1 when the point (x in plane columns, y in virtual rows, relative to the top-left
  // corner) lies on a visible pixel.
  virtual int HitTest(SPoint point) = 0;
  // Takes the changed rectangle of the same bitmap again; -1 before a picture was set.
  virtual int UpdateImage(IVelmoraDIB* bitmap, SRect changed) = 0;
  // Draws a planar 4:2:0 frame of type into the picture, scaled to rect's size, from the
  // picture's origin; 0, -1 when it cannot.
  virtual int UpdatePIC(void* data, int size, IVelmoraMediaType* type, const SRect& rect) = 0;
  // The bitmap behind the image, when it keeps one (this picture does not).
  virtual VVelmoraDIB GetDIB() = 0;
  virtual int NotifyPosition(SPoint position) = 0;
  // Writes the global alpha to each non-null pointer; 1 when it is above 0, else 0.
  virtual int IsVisible(int* alpha, int* alpha2) = 0;
  // Blends the picture into the frame's planes with its top-left at position (rounded
  // down to even numbers), clipped to frame; 0.
  virtual int PutImage(SRect frame, uint8_t* y, uint8_t* u, uint8_t* v, SPoint position, unsigned pitchY,
                       unsigned pitchUV) = 0;
};
typedef Var<IVelmoraOSDImage, CVIDTemplate<GID_IVelmoraOSDImage>> VVelmoraOSDImage;

class IVelmoraOSDControl : public CInherits0 {
 public:
  virtual int SetImage(IVelmoraOSDImage* image) = 0;
  virtual int SetPosition(SPoint position) = 0;
  // The size the picture is shown at; -2 where the picture is shown at its own size.
  virtual int SetDestSize(SSize size) = 0;
  virtual VVelmoraOSDImage GetImage() = 0;
  // (x, y, x + width, y + height) in virtual coordinates.
  virtual SRect GetPosition() = 0;
  virtual int HitTest(SPoint point) = 0;
};
typedef Var<IVelmoraOSDControl, CVIDTemplate<GID_IVelmoraOSDControl>> VVelmoraOSDControl;

class IVelmoraOSDFilter
    : public CInherits1<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  virtual int SetIgnoreAspect(int ignore) = 0;
  // A new image; with set, it takes the crop of bitmap (null: all of it) at once,
  // stretched to look right once the frame is shown in its display proportions.
  virtual VVelmoraOSDImage CreateImage(IVelmoraDIB* bitmap, SRect* crop, bool set) = 0;
  // A new control holding image at position; drawn only after AddControl.
  virtual VVelmoraOSDControl CreateControl(IVelmoraOSDImage* image, SPoint position) = 0;
  // The filter's own array of controls (shared, drawing order).
  virtual VSmartTArray<VVelmoraOSDControl> GetControls() = 0;
  virtual int UpdateNeeded() = 0;
  virtual SSize GetVirtualSize() = 0;
  virtual SRect GetVisibleRect() = 0;
  virtual SPoint GetVirtualPoint(SPoint real) = 0;
  virtual SPoint GetRealPoint(SPoint virtualPoint) = 0;
  // 1 when no image is visible, 0 when some is.
  virtual int IsOSD() = 0;
  virtual int FlushOSD() = 0;
  virtual int AddControl(IVelmoraOSDControl* control) = 0;
  virtual int RemoveControl(IVelmoraOSDControl* control) = 0;
  virtual int RemoveAllControls() = 0;
  // rect within the image, left and top rounded down and right and bottom up to even
  // numbers (what UpdateImage of a planar picture can take).
  virtual SRect CorrectInvalidRect(IVelmoraImage* image, SRect* rect) = 0;
  virtual int OnHolded(bool held) = 0;
  virtual int GetCAPs() = 0;
  virtual int GetActivitySilenceState() = 0;
  // The video's pixel distortion (16.16, 1.0 square).
  virtual int SetDistortion(fixpoint<16> distortion) = 0;
};
typedef Var<IVelmoraOSDFilter, CVIDTemplate<GID_IVelmoraOSDFilter>> VVelmoraOSDFilter;

// The accelerated on-screen display filter's own mark (653): the same IVelmoraOSDFilter,
// composed by the platform accelerator instead of into the pictures.
class IVelmoraOSDFilterHW : public CInherits1<IVelmoraOSDFilter, CVIDTemplate<GID_IVelmoraOSDFilter>> {};
typedef Var<IVelmoraOSDFilterHW, CVIDTemplate<GID_IVelmoraOSDFilterHW>> VVelmoraOSDFilterHW;

// Takes the renderer's capability record (663), e.g. to use its accelerator; 0.
class IVelmoraVideoRendererCAPSAcceptor : public CInherits0 {
 public:
  virtual int SetVideoRendererCAPS(const SVideoRendererCAPS& caps) = 0;
};
typedef Var<IVelmoraVideoRendererCAPSAcceptor, CVIDTemplate<GID_IVelmoraVideoRendererCAPSAcceptor>>
    VVelmoraVideoRendererCAPSAcceptor;
