// CControl3D (skin tag "control3d", module "Control3D", control kind 21): a window root
// that renders its children flat into a back buffer of its preferred size and draws the
// buffer as a plane in perspective, a quadrilateral whose four corners the skin places
// relative to the control's rectangle (`tl`, `tr`, `bl`, `br` grid points). Vertical
// (`orientation="vertical"`): the plane's left and right edges are vertical
// (Draw3DPlaneV); otherwise its top and bottom edges are horizontal (Draw3DPlaneH).
//
// Coordinates: the children are laid out at the control's preferred size from its own
// top-left corner, and the buffer holds them with that corner as its origin, so the view
// lays out and paints the same wherever it sits. A resize computes the corners from the
// grids; a move shifts them (and the children) by the move. Without corners in the skin
// every grid is the bottom-right corner: a degenerate plane.
//
// No lock: the user-interface thread only.
#pragma once

#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"

class CControl3D : public CControlTranslator {
 public:
  CControl3D();
  explicit CControl3D(CControl3D* prototype);
  ~CControl3D() override;

  const char16_t* GetTagName() override { return u"control3d"; }
  const char* GetModuleName() override { return "Control3D"; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  SRect CalcBoundRectInt() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int InvalidateAccelerated(const SRect* rect) override;

  // The corners in parent coordinates: top-left, top-right, bottom-left, bottom-right.
  SPoint Corner(int index) const { return m_points[index]; }
  bool IsVertical() const { return m_vertical; }

 private:
  // The rectangle the children are laid out in: the preferred size at the top-left.
  SRect Layout() const;

  SAnchorPoint m_grids[4] = {{0, 0, 256, 256}, {0, 0, 256, 256}, {0, 0, 256, 256}, {0, 0, 256, 256}};
  SPoint m_points[4];
  bool m_vertical = false;
};
