// The software canvas (module "VelmoraCanvas", 238; contract in
// Engine/API/IVelmoraCanvas.h): a bitmap of its own or one handed to it, drawn on row by
// row through the shared row primitives, clipped to the crop rectangle. Text goes through
// the shared glyph cache, images through the shared picture decoder manager. Not
// shareable: each creation by id is a new canvas.
//
// No operation reads outside its source image or writes outside the crop rectangle.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraLineUtils.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraCanvas : public CImplements2<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>, IVelmoraModule,
                                           CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraCanvas();
  // With a given glyph cache (tests, other platforms).
  explicit CVelmoraCanvas(IVelmoraDDBServer* glyphs);
  ~CVelmoraCanvas() override;

  // bitmap
  int GetWidth() override;
  int GetHeight() override;
  SRGBColor* ScanLine(int line) override;
  SRGBColor* GetSurface() override;
  int GetPitch() override;
  int IsInverted() override;
  int Init(int width, int height, int orientation, SRGBColor* buffer, int pitch) override;
  // lock facet
  int LockDIB() override;
  int UnlockDIB() override;
  // text facet
  VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                             EFontQuality quality) override;
  int GetTextWidth(IVelmoraFont* font, IUString* text) override;
  int PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect* clip) override;
  int PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRGBColor ground,
                      SRect* clip) override;

  int InitDIB(IVelmoraDIB* bitmap) override;
  int BlitImage(SPoint pt, IVelmoraImage* image) override;
  int BlitAlphaImage(SPoint pt, IVelmoraImage* image) override;
  int DrawSun(SPoint at, IVelmoraImage* image, SRGBColor colour, int radius) override;
  int RotateImage(SPoint pt, IVelmoraImage* image, SRect* clip, int turns) override;
  int RotateAngleImage(SPoint centre, IVelmoraImage* image, fixpoint<16> angle, fixpoint<16> scaleX,
                       fixpoint<16> scaleY, int alpha, int smooth) override;
  int BlitImagePart(SPoint pt, SRect part, IVelmoraImage* image, int alpha) override;
  int DownScale(SPoint pt, IVelmoraImage* image) override;
  int ScaleImage(SRect dst, IVelmoraImage* image, int alpha, SRect* part) override;
  int ScaleImageFast(SRect dst, IVelmoraImage* image, int alpha) override;
  int DrawImageTexture(SRect rect, IVelmoraImage* image, int alpha, int alignBottom, int alignRight) override;
  int BlitImagePartOSD(SPoint pt, SRect part, IVelmoraImage* image, int turn, int level) override;

  int MakeGray(SRect area) override;
  int ChangeBC(SRect area, int brightness, int contrast) override;
  int ChangeHue(SRect area, const SRGB16Color& dark, const SRGB16Color& light, int lo, int hi) override;
  int IsAlphaUsed(SRect* area) override;
  int DrawGradient(SRect r, SRGBColor topLeft, SRGBColor topRight, SRGBColor bottomLeft, SRGBColor bottomRight,
                   SRect* clip, int radius, bool alpha, bool border) override;
  int FillColor(SRect area, SRGBColor c) override;
  int FillColorAlpha(SRect area, SRGBColor c) override;
  int ReplaceColor(SRect area, SRGBColor from, SRGBColor to) override;
  int Shadow(SRect area, int dx, int dy, SRGBColor colour, unsigned char alpha) override;
  int Outline(SRect area, int radius, SRGBColor colour) override;
  int AlphaBrightness(SRect area, int base, int factor) override;
  int AlphaMask(SRect area, SRGBColor key) override;
  int AlphaSolid(SRect area, int value) override;
  int AlphaBlur(SRect area, int radius) override;
  int AlphaOutline(SRect area, int radius) override;
  int AlphaMul(SRect area, int factor) override;
  VVelmoraDIB CreateShadow(int radius, int right, int down, SRect exclude) override;
  int PutShadow(IVelmoraDIB* mask, SRect area) override;
  int MergeAlpha(SRect dst, IVelmoraDIB* back, SRect backRect, SPoint backAt, IVelmoraDIB* src, SRect srcRect,
                 SPoint srcAt, IVelmoraDIB* copy, SRect copyRect, SPoint copyAt) override;
  int MergeAlphaPlain(SPoint at, IVelmoraDIB* a, IVelmoraDIB* b, int level) override;

  int VectorDrawRect(SPoint a, SPoint b, SPoint c, SPoint d, IVelmoraDIB* texture, SRect part) override;
  int DrawPolygon(SPoint p0, SPoint p1, SPoint p2, SPoint t0, SPoint t1, SPoint t2, IVelmoraDIB* texture) override;
  int Draw3DPlaneV(SPoint p1, int h1, SPoint p2, int h2, IVelmoraDIB* texture, SRect part) override;
  int Draw3DPlaneH(SPoint p1, int w1, SPoint p2, int w2, IVelmoraDIB* texture, SRect part) override;
  int Line(SPoint a, SPoint b, SRGBColor c) override;
  int Line(int x1, int y1, int x2, int y2, SRGBColor c) override;
  int LineBBuffer(SPoint a, SPoint b, SRGBColor c, velmora::CLiteArray<int>& horizon, SRGBColor hidden) override;
  int SetPoint(SPoint p, SRGBColor c) override;
  int SetPoint(int x, int y, SRGBColor c) override;
  SRGBColor GetPoint(SPoint p) override;
  SRGBColor GetPoint(int x, int y) override;

  int SetCropRect(SRect r) override;
  SRect GetCropRect() override;

  const char* GetModuleName() override { return "VelmoraCanvas"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraCanvas; }

  // crop = the whole bitmap.
  void SetDefaultCropRect();
  bool IsCropped();
  SRect GetRect();
  // The segment clipped to the crop rectangle (closed box); false when nothing is left.
  bool CropLine(SPoint& a, SPoint& b);

 private:
  VVelmoraDIB DecodeImage(IVelmoraImage* image);
  // The same-size path of the scalers; -1 when the sizes differ or there is nothing.
  int TryNoScale(SRect dst, IVelmoraDIB* source, SRect part, int alpha);
  // Signed distance in bytes from row y to row y + 1 of a bitmap (0 with fewer than 2 rows).
  static ptrdiff_t RowStep(IVelmoraDIB* dib);
  void FillTriangle(SPoint apex, SPoint baseA, SPoint baseB, SPoint tApex, SPoint tA, SPoint tB, IVelmoraDIB* texture);

  VVelmoraDIB m_bitmap;
  IVelmoraDIBLock* m_lock = nullptr;
  VVelmoraDDBServer m_glyphs;
  VVelmoraPictureDecoderManager m_pictures;
  VVelmoraLineUtils m_utils;
  SRect m_crop;
};
