// CControlBitmap (skin tag "bitmap", module "ControlBitmap", control kind 0): a leaf that
// shows one bitmap at its natural size, its top-left corner on the glyph's. When the skin
// gives the glyph an area of its own (two corners, "position" parent, or a corner with a
// prefSize; a single corner takes its size from the picture and is no area), nothing is
// drawn or hit outside that area: the skin's own picture is cut at its edges, and the
// bound is the part of the picture inside it. A picture set at run time through the
// property (a live preview at its stream's size, a thumbnail) fills such an area instead,
// scaled with its aspect kept and centred (letterboxed: what lies beside it shows
// through); the bound is then the scaled picture. Such a picture is first halved (means of
// 2 x 2 pixels) for as long as it is at least one and a half times its place in both
// directions, so that the scaling, which reads two rows and columns for each pixel,
// stands for all of a large picture.
//
// Skin attributes: image (a name of the bitmap bank, define references between percent
// signs replaced), scale2 (the bank's scaling mode), alpha (condition, default true:
// false always copies). The preferred size is the bitmap's; a prefSize has no lasting
// effect. Property: <property>.image replaces the bitmap at run time (anything that is not
// a bitmap empties the glyph).
//
// Painting copies an opaque (or wholly transparent) bitmap and blends a translucent one;
// which of the two is decided once per bitmap (IsAlphaUsed), never per paint, and an
// opaque bitmap tells its parent that it covers a dirty rectangle inside it (CheckPaint
// 0). Hits are tested pixel by pixel: a transparent pixel lets GetGlyphAt fall through,
// while OnAction claims any point of the bound.
//
// Clones share the prototype's bitmap object (never copied pixel by pixel). No lock: the
// user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

class CControlBitmap : public CMobileGlyphPosition {
 public:
  CControlBitmap() = default;
  explicit CControlBitmap(CControlBitmap* prototype);
  ~CControlBitmap() override;

  int OnAction(SPoint point, SInterAction action) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  int GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"bitmap"; }
  const char* GetModuleName() override { return "ControlBitmap"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;

  IVelmoraDIB* Bitmap() const { return m_bitmap.get(); }
  // Whether the skin gave the glyph an area of its own (a non-empty position).
  bool HasBox() const;
  bool IsBlending() const { return m_blend; }
  bool IsAlphaAllowed() const { return m_alphaAllowed; }

 protected:
  // The blend flag from the alpha-allowed flag and the bitmap's alpha bytes.
  void UpdateBlend();
  // The bitmap's painting (modes that show the picture at its natural size, or fitted
  // into the area, PictureRect).
  int PaintBitmap(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty);
  // Where the picture goes: its natural size at the position's top-left, or, for a
  // run-time picture in an area when FitsPictures, scaled into the area, aspect kept,
  // centred.
  SRect PictureRect() const;
  // Whether run-time pictures fill the area (the texture control places its own).
  virtual bool FitsPictures() const { return true; }

  bool m_blend = false;
  bool m_alphaAllowed = true;
  // The skin gave the glyph an area of its own (LoadGlyphPosition).
  bool m_boxed = false;
  // The picture came through the property at run time (not from the skin's bank).
  bool m_runtime = false;
  VVelmoraDIB m_bitmap;
};
