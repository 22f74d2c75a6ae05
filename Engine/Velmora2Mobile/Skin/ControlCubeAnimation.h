// CControlCubeAnimation (skin tag "cube", module "ControlCubeAnimation", control kind 22):
// paints a page change as a box turning a quarter turn about the horizontal axis in
// perspective. CubeIn hands it a background picture and two face pictures; while the
// turn runs the box moves and resizes from the first place to the second, the first face
// turns away, the second turns to the front and the background recedes. Idle, it paints
// nothing.
//
// Skin attributes: eyeDeep (eye to screen distance, scaled, default 200), groundMove (how
// far the background recedes, scaled, default 200), duration (milliseconds, not scaled,
// default 2000), backgroundColor, borderColor (default opaque black), borderSize
// (scaled, default 0), eyePos (a grid point, with scale2; kept, not used). A duration or
// eye distance of 0 or less is taken as 1, and a face that reaches the eye (depth 0 or
// less) is not drawn.
//
// All geometry is integer fixed point (1/256 pixel, 1/256 turn) in 64 bits; CubeGeometry
// is the pure part, shared with the tests. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

// One face as Draw3DPlaneH takes it: the top edge's left point and width, the bottom
// edge's left point and width.
struct SCubePlane {
  SPoint top;
  int32_t topWidth = 0;
  SPoint bottom;
  int32_t bottomWidth = 0;
  // Both widths above 0, the top edge above the bottom one, every corner in front of
  // the eye.
  bool visible = false;
  friend bool operator==(const SCubePlane&, const SCubePlane&) = default;
};

struct SCubeGeometry {
  SRect ground;  // where the background picture goes (glyph coordinates)
  SCubePlane second, first;
};

// The box at progress p (0 .. 256) between the places a1 and a2, for an eye distance
// (>= 1), a ground move and a background part of the given size; screen points are
// relative to origin.
SCubeGeometry CubeGeometry(int p, const SRect& a1, const SRect& a2, int eyeDeep, int groundMove, SSize background,
                           SPoint origin);

class CControlCubeAnimation
    : public CExtends1<CMobileGlyphPosition, IVelmoraMobileCubeAnimation, CVIDTemplate<GID_IVelmoraMobileCubeAnimation>>,
      public CMobileDynamic {
 public:
  typedef CExtends1<CMobileGlyphPosition, IVelmoraMobileCubeAnimation, CVIDTemplate<GID_IVelmoraMobileCubeAnimation>>
      TBase;

  CControlCubeAnimation();
  explicit CControlCubeAnimation(CControlCubeAnimation* prototype);
  ~CControlCubeAnimation() override;

  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"cube"; }
  const char* GetModuleName() override { return "ControlCubeAnimation"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }
  void OnService(EVelmoraMobileGlyphService id) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;

  // CMobileDynamic
  int MobileDynamicSet(bool target) override;
  int MobileDynamicUpdate(bool target, int value) override;
  bool MobileDynamicEnd(bool target) override;
  int MobileDynamicListen() override;
  int MobileDynamicUnlisten() override;
  using CMobileDynamic::MobileDynamicEnd;

  // IVelmoraMobileAnimator: a cube has no states of its own.
  int SetState(bool) override { return 0; }
  int ForceState(bool) override { return 0; }

  // IVelmoraMobileCubeAnimation
  int CubeIn(IVelmoraDIB* background, SRect backgroundPart, IVelmoraDIB* first, SRect firstPart, IVelmoraDIB* second,
             SRect secondPart, SRect firstPlace, SRect secondPlace, bool forward) override;
  int CancelAnimation() override;
  int OnPaintBorder(IVelmoraCanvas* canvas, SPoint origin, SRect* clip, SRect r) override;
  int InvalidateRectangle(SRect* r) override;
  SRect GetInvalidRectAndClear() override;
  int CubeMoveRect(const SRect& rect, const SPoint& to) override;
  VVelmoraDIB GetCubeDIB() override;
  bool IsAnimation() override { return IsDynamicRunning(); }

  // The progress 0 .. 256 of the running turn.
  int Progress() const;
  int Duration() const { return m_duration; }
  int EyeDeep() const { return m_eyeDeep; }
  int GroundMove() const { return m_groundMove; }
  int BorderSize() const { return m_borderSize; }
  SRGBColor BackgroundColor() const { return m_backgroundColor; }
  SRGBColor BorderColor() const { return m_borderColor; }
  const SAnchorPoint& EyePos() const { return m_eyePos; }
  const SRect& FirstPlace() const { return m_firstPlace; }
  const SRect& SecondPlace() const { return m_secondPlace; }
  bool HasPictures() const { return m_background || m_first || m_second; }

 private:
  void SetUpTransition();
  void ReleasePictures();

  SAnchorPoint m_eyePos{0, 0, 128, 128};
  int32_t m_eyeDeep = 200;
  int32_t m_groundMove = 200;
  int32_t m_duration = 2000;
  int32_t m_elapsed = 0;
  bool m_forward = false;
  VVelmoraDIB m_background, m_first, m_second;
  SRect m_backgroundPart, m_firstPart, m_secondPart;
  SRect m_firstPlace, m_secondPlace;
  SRect m_invalid;
  SRGBColor m_backgroundColor{0, 0, 0, 255};
  SRGBColor m_borderColor{0, 0, 0, 255};
  int32_t m_borderSize = 0;
  bool m_listening = false;
};
