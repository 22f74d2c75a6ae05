// The software drawing surface. A canvas is itself a bitmap (IVelmoraDIB): it wraps one
// bitmap, its own or one handed to it, and draws on that bitmap's rows through the row
// primitives, clipped to its crop rectangle (right and bottom exclusive).
//
// Conventions: 0 for success, -1 without a bitmap or an image that does not decode.
// Images (IVelmoraImage) are turned into bitmaps by the picture decoder manager first: a
// bitmap or canvas is used as it is, a picture is decoded afresh. Drawing operations hold
// the canvas's recursive mutex and lock the bitmaps they touch through their lock facets
// (IVelmoraDIBLock); the canvas's mutex comes before the glyph cache's.
#pragma once

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

// The lock facet (245) of a bitmap that others draw into: LockDIB holds off other
// drawing until the matching UnlockDIB. Optional: a plain bitmap does not answer it.
class IVelmoraDIBLock : public CInherits0 {
 public:
  virtual int LockDIB() = 0;
  virtual int UnlockDIB() = 0;
};
typedef Var<IVelmoraDIBLock, CVIDTemplate<GID_IVelmoraDIBLock>> VVelmoraDIBLock;

class IVelmoraCanvas : public CInherits3<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, IVelmoraDIBLock,
                                         CVIDTemplate<GID_IVelmoraDIBLock>, IVelmoraDDBCanvas,
                                         CVIDTemplate<GID_IVelmoraDDBCanvas>> {
 public:
  // ---- surface and image transfer ----

  // Draw into the bitmap from now on (null: no bitmap); the crop becomes the whole bitmap.
  virtual int InitDIB(IVelmoraDIB* bitmap) = 0;
  // The image at pt (copied, or alpha-blended by its own alpha).
  virtual int BlitImage(SPoint pt, IVelmoraImage* image) = 0;
  virtual int BlitAlphaImage(SPoint pt, IVelmoraImage* image) = 0;
  // A white glow over the crop rectangle following the image's alpha spread by a box of
  // 2^radius (the previous content of the crop rectangle is lost).
  virtual int DrawSun(SPoint at, IVelmoraImage* image, SRGBColor colour, int radius) = 0;
  // The image turned by quarter turns (1 = a quarter clockwise), its top-left at pt.
  virtual int RotateImage(SPoint pt, IVelmoraImage* image, SRect* clip, int turns) = 0;
  // The image turned by an angle (65536 a full turn) and scaled (16.16), centred at centre.
  virtual int RotateAngleImage(SPoint centre, IVelmoraImage* image, fixpoint<16> angle, fixpoint<16> scaleX,
                               fixpoint<16> scaleY, int alpha, int smooth) = 0;
  // A part of the image, its requested top-left at pt; copied (alpha 0) or blended.
  virtual int BlitImagePart(SPoint pt, SRect part, IVelmoraImage* image, int alpha) = 0;
  // The image halved (2 x 2 averages) at pt.
  virtual int DownScale(SPoint pt, IVelmoraImage* image) = 0;
  // The image (or *part of it) scaled smoothly onto dst.
  virtual int ScaleImage(SRect dst, IVelmoraImage* image, int alpha, SRect* part) = 0;
  // The image scaled onto dst by nearest pixels.
  virtual int ScaleImageFast(SRect dst, IVelmoraImage* image, int alpha) = 0;
  // The image tiled over rect, optionally aligned to its bottom and right edges.
  virtual int DrawImageTexture(SRect rect, IVelmoraImage* image, int alpha, int alignBottom, int alignRight) = 0;
  // A part written (never blended) with its alpha scaled by level / 256 (0 clears), turned
  // a quarter clockwise for turn 1; turns 2 and 3 draw nothing.
  virtual int BlitImagePartOSD(SPoint pt, SRect part, IVelmoraImage* image, int turn, int level) = 0;

  // ---- pixel effects ----

  // Grey by brightness; ignores the crop rectangle.
  virtual int MakeGray(SRect area) = 0;
  // channel = clamp(brightness + contrast * channel / 256); ignores the crop rectangle.
  virtual int ChangeBC(SRect area, int brightness, int contrast) = 0;
  // Brightness lo maps to dark, hi to light.
  virtual int ChangeHue(SRect area, const SRGB16Color& dark, const SRGB16Color& light, int lo, int hi) = 0;
  // 1 when every alpha is 0 or every alpha is 255 (or the area is empty), 0 otherwise, -1
  // without a bitmap.
  virtual int IsAlphaUsed(SRect* area) = 0;
  // A four-colour gradient over r within *clip and the crop, with rounded corners of
  // radius and soft edges (border).
  virtual int DrawGradient(SRect r, SRGBColor topLeft, SRGBColor topRight, SRGBColor bottomLeft,
                           SRGBColor bottomRight, SRect* clip, int radius, bool alpha, bool border) = 0;
  virtual int FillColor(SRect area, SRGBColor c) = 0;
  virtual int FillColorAlpha(SRect area, SRGBColor c) = 0;
  virtual int ReplaceColor(SRect area, SRGBColor from, SRGBColor to) = 0;
  // A shadow of the area's content moved by (dx, dy), where the destination is not opaque.
  virtual int Shadow(SRect area, int dx, int dy, SRGBColor colour, unsigned char alpha) = 0;
  // Dark pixels within radius of light content become colour.
  virtual int Outline(SRect area, int radius, SRGBColor colour) = 0;
  virtual int AlphaBrightness(SRect area, int base, int factor) = 0;
  virtual int AlphaMask(SRect area, SRGBColor key) = 0;
  virtual int AlphaSolid(SRect area, int value) = 0;
  virtual int AlphaBlur(SRect area, int radius) = 0;
  virtual int AlphaOutline(SRect area, int radius) = 0;
  virtual int AlphaMul(SRect area, int factor) = 0;
  // A blurred shadow mask of the canvas's alpha: a bitmap whose rows carry one byte a
  // canvas pixel (width rounded up to 8, four pixels a mask pixel); null for radius <= 0.
  virtual VVelmoraDIB CreateShadow(int radius, int right, int down, SRect exclude) = 0;
  // Writes black with the mask's alpha wherever the mask byte is not 255.
  virtual int PutShadow(IVelmoraDIB* mask, SRect area) = 0;
  virtual int MergeAlpha(SRect dst, IVelmoraDIB* back, SRect backRect, SPoint backAt, IVelmoraDIB* src,
                         SRect srcRect, SPoint srcAt, IVelmoraDIB* copy, SRect copyRect, SPoint copyAt) = 0;
  // Pixel = BaseMix32(b, a, 255 - level), level clamped to 0 .. 256.
  virtual int MergeAlphaPlain(SPoint at, IVelmoraDIB* a, IVelmoraDIB* b, int level) = 0;

  // ---- vector drawing ----

  // The texture part mapped onto the quadrilateral a (top-left), b, c, d (bottom-right).
  virtual int VectorDrawRect(SPoint a, SPoint b, SPoint c, SPoint d, IVelmoraDIB* texture, SRect part) = 0;
  // The texture triangle t0 t1 t2 mapped affinely onto p0 p1 p2.
  virtual int DrawPolygon(SPoint p0, SPoint p1, SPoint p2, SPoint t0, SPoint t1, SPoint t2,
                          IVelmoraDIB* texture) = 0;
  // A wall in perspective: vertical edges at p1 (height h1) and p2 (height h2).
  virtual int Draw3DPlaneV(SPoint p1, int h1, SPoint p2, int h2, IVelmoraDIB* texture, SRect part) = 0;
  // A floor in perspective: horizontal edges at p1 (width w1) and p2 (width w2).
  virtual int Draw3DPlaneH(SPoint p1, int w1, SPoint p2, int w2, IVelmoraDIB* texture, SRect part) = 0;
  virtual int Line(SPoint a, SPoint b, SRGBColor c) = 0;
  virtual int Line(int x1, int y1, int x2, int y2, SRGBColor c) = 0;
  // A line behind a floating horizon (one entry per bitmap column); hidden parts dashed.
  virtual int LineBBuffer(SPoint a, SPoint b, SRGBColor c, velmora::CLiteArray<int>& horizon, SRGBColor hidden) = 0;
  virtual int SetPoint(SPoint p, SRGBColor c) = 0;
  virtual int SetPoint(int x, int y, SRGBColor c) = 0;
  virtual SRGBColor GetPoint(SPoint p) = 0;
  virtual SRGBColor GetPoint(int x, int y) = 0;

  // ---- crop rectangle ----

  // crop = r within the bitmap (empty without a bitmap).
  virtual int SetCropRect(SRect r) = 0;
  virtual SRect GetCropRect() = 0;
};
typedef Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> VVelmoraCanvas;
