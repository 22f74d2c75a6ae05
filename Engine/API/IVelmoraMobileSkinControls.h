// Facets that picture and text controls offer to the containers around them.
//
//   IVelmoraMobileSkinTexture (1133): a texture control ("texture" and the controls built
//     on it): its picture and drawing mode, which parts of a nine-part frame it draws, the
//     geometry of its aspect-keeping modes, and a callback told when its picture changes.
//   IVelmoraMobileSkinTextureCallback (1134): what a texture tells its listener.
//   IVelmoraMobileSkinFont (1162): a control that draws text in one font ("text").
//   IVelmoraMobileAnimator (407): an animator's timed move between its two states.
//   IVelmoraMobileCubeAnimation (1160): a page change shown as a turning box ("cube").
//
// Results in a Var carry one reference for the caller. No lock: the user-interface thread
// only (the texture's own worker thread never calls out through these).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraGeometry.h"

// How a texture fills its rectangle with its picture.
enum ETextureMode : int32_t {
  eTextureTile = 0,     // tiled from the top-left corner (or from the bottom / right edge)
  eTextureStretch = 1,  // scaled keeping the aspect ratio to cover the rectangle; overflow cut
  eTextureFit = 2,      // scaled keeping the aspect ratio to fit inside the rectangle
  eTextureDistort = 3,  // scaled to exactly the rectangle
  eTextureNormal = 4,   // natural size at the top-left corner
  eTextureCenter = 5,   // a nine-part frame: corners at natural size, edges and centre scaled
};

// Parts of a nine-part frame (SetBody).
enum ETextureFramePart : uint32_t {
  kTextureFrameTop = 0x1,
  kTextureFrameBottom = 0x2,
  kTextureFrameLeft = 0x4,
  kTextureFrameRight = 0x8,
  kTextureFrameCentre = 0x10,
  kTextureFrameAll = 0xFFFFFFFFu,
};

class IVelmoraMobileSkinTextureCallback : public CInherits0 {
 public:
  // The texture's picture changed (null: it has none now).
  virtual int OnImageChange(IVelmoraDIB* image) = 0;
};
typedef Var<IVelmoraMobileSkinTextureCallback, CVIDTemplate<GID_IVelmoraMobileSkinTextureCallback>>
    VVelmoraMobileSkinTextureCallback;

class IVelmoraMobileSkinTexture : public CInherits0 {
 public:
  // Sets or clears (null) the listener of picture changes; the texture holds a reference.
  virtual int SetCallback(IVelmoraMobileSkinTextureCallback* callback) = 0;
  virtual VVelmoraDIB GetImage() = 0;
  virtual ETextureMode GetMode() = 0;
  // The frame parts drawn in mode eTextureCenter (ETextureFramePart bits).
  virtual int SetBody(unsigned int parts) = 0;
  // The size a picture of size `source` takes in a rectangle of size `dest` under the mode;
  // *part (when given) receives the size of the picture's part that the result shows.
  // A picture without area takes the whole rectangle.
  virtual SSize Stretch(const SSize& dest, const SSize& source, ETextureMode mode, SSize* part) = 0;
};
typedef Var<IVelmoraMobileSkinTexture, CVIDTemplate<GID_IVelmoraMobileSkinTexture>> VVelmoraMobileSkinTexture;

class IVelmoraMobileSkinFont : public CInherits0 {
 public:
  // The font the control draws with; null before its style is loaded.
  virtual VVelmoraFont GetFont() = 0;
  // The text it shows (its default value until a property sets another); null when none.
  // Applications read settings from named text styles this way.
  virtual VUString GetText() = 0;
};
typedef Var<IVelmoraMobileSkinFont, CVIDTemplate<GID_IVelmoraMobileSkinFont>> VVelmoraMobileSkinFont;

class IVelmoraMobileAnimator : public CInherits0 {
 public:
  // Starts (or turns round) the move towards the second state (true) or the first.
  virtual int SetState(bool second) = 0;
  // Jumps to the state without moving.
  virtual int ForceState(bool second) = 0;
};
typedef Var<IVelmoraMobileAnimator, CVIDTemplate<GID_IVelmoraMobileAnimator>> VVelmoraMobileAnimator;

// An animator that turns a page like a box: the first face (the old page) turns away
// while the second (the new one) turns to the front and the background recedes. The
// owner hands it three pictures and places, collects what must be repainted and paints
// the remaining picture itself once the turn is over.
class IVelmoraMobileCubeAnimation
    : public CInherits1<IVelmoraMobileAnimator, CVIDTemplate<GID_IVelmoraMobileAnimator>> {
 public:
  // Starts a turn: background, first and second face pictures with their parts, where
  // the first face starts and where the second ends (glyph coordinates), and the way it
  // runs (false: from the second place back to the first).
  virtual int CubeIn(IVelmoraDIB* background, SRect backgroundPart, IVelmoraDIB* first, SRect firstPart,
                     IVelmoraDIB* second, SRect secondPart, SRect firstPlace, SRect secondPlace, bool forward) = 0;
  virtual int CancelAnimation() = 0;
  // Frames r (window coordinates) with the border colour inside the clip; 1 when there is
  // no border to draw.
  virtual int OnPaintBorder(IVelmoraCanvas* canvas, SPoint origin, SRect* clip, SRect r) = 0;
  // Adds r to the area waiting for a repaint (null: nothing). 0.
  virtual int InvalidateRectangle(SRect* r) = 0;
  // The waiting area, which is cleared.
  virtual SRect GetInvalidRectAndClear() = 0;
  // 1 when a picture remains (GetCubeDIB), else -1.
  virtual int CubeMoveRect(const SRect& rect, const SPoint& to) = 0;
  // The picture that stays at the end of the turn (may be null).
  virtual VVelmoraDIB GetCubeDIB() = 0;
  virtual bool IsAnimation() = 0;
};
typedef Var<IVelmoraMobileCubeAnimation, CVIDTemplate<GID_IVelmoraMobileCubeAnimation>> VVelmoraMobileCubeAnimation;
