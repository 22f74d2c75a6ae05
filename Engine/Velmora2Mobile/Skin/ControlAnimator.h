// CControlAnimator (skin tag "animator", module "ControlAnimator", control kind 20): a
// texture whose picture moves between two rectangles and cross-fades to a second image
// over a third of a second (SetState through IVelmoraMobileAnimator), or, with an effect,
// shows a shimmering highlight ("velmora") or a tinted sweep ("progress") driven by the
// global clock while it is shown.
//
// Skin attributes: those of "texture" (the mode is "fit" unless the element names
// another, and a live glyph keeps its prototype's mode), topleft1, bottomright1,
// topleft2, bottomright2 (grid points of the position; each defaults to its bottom-right
// corner), image2, effect, color (the sweep's tint). Properties: those of "texture",
// <property>.image (replaces both images: no cross-fade until a second image is set
// again), <property>.image2.
//
// The effects recolour a copy of the picture in a work canvas with 256-entry tables made
// per paint (a Gaussian table made once); grey and translucent pixels keep their colour
// in "velmora", transparent ones in "progress". No lock: the user-interface thread only.
#pragma once

#include <vector>

#include "Engine/Velmora2Mobile/Skin/ControlTexture.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"

class CControlAnimator
    : public CExtends1<CControlTexture, IVelmoraMobileAnimator, CVIDTemplate<GID_IVelmoraMobileAnimator>>,
      public CMobileDynamic {
 public:
  typedef CExtends1<CControlTexture, IVelmoraMobileAnimator, CVIDTemplate<GID_IVelmoraMobileAnimator>> TBase;
  enum EEffect { kNoEffect = 0, kVelmora = 1, kProgress = 2 };
  static constexpr int kMoveDuration = 3333333;      // a third of a second in 100 ns
  static constexpr int kEffectDuration = 1800000000;  // 180 s

  CControlAnimator();
  explicit CControlAnimator(CControlAnimator* prototype);
  ~CControlAnimator() override;

  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"animator"; }
  const char* GetModuleName() override { return "ControlAnimator"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  void OnService(EVelmoraMobileGlyphService id) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  using CControlTexture::SetCallback;

  // CMobileDynamic
  int MobileDynamicSet(bool target) override;
  int MobileDynamicUpdate(bool target, int value) override;
  bool MobileDynamicEnd(bool target) override;
  int MobileDynamicCancel(bool target) override;
  int MobileDynamicListen() override;
  int MobileDynamicUnlisten() override;
  using CMobileDynamic::MobileDynamicEnd;

  // IVelmoraMobileAnimator
  int SetState(bool second) override { return SetMobileDynamicState(second); }
  int ForceState(bool second) override { return ForceMobileDynamicState(second); }

  // The picture's rectangle at a progress (0: the first rectangle, 256: the second).
  SRect RectAt(int progress) const;
  int Progress() const { return m_progress; }
  void SetProgress(int progress) { m_progress = progress; }
  int Effect() const { return m_effect; }
  IVelmoraDIB* SecondImage() const { return m_image2.get(); }
  const SRect& FirstRect() const { return m_rect1; }
  const SRect& SecondRect() const { return m_rect2; }
  // The work canvas (null until a cross-fade or an effect painted).
  IVelmoraCanvas* WorkCanvas() const { return m_work.get(); }

 private:
  void SetUpTransition();
  bool PrepareWork(int width, int height);
  void PaintVelmora(int64_t time);
  void PaintProgress(int64_t time);
  int Draw(IVelmoraCanvas* canvas, SPoint origin, const SRect& r, IVelmoraImage* image, int w, int h, bool blend);

  SAnchorPoint m_topLeft1{0, 0, 256, 256}, m_topLeft2{0, 0, 256, 256};
  SAnchorPoint m_bottomRight1{0, 0, 256, 256}, m_bottomRight2{0, 0, 256, 256};
  std::vector<int32_t> m_gauss;
  int m_effect = kNoEffect;
  SRect m_rect1, m_rect2;
  SRGBColor m_tint{255, 255, 255, 255};
  VVelmoraCanvas m_work;
  int32_t m_progress = 0;
  bool m_blend2 = false;
  VVelmoraDIB m_image2;
  bool m_listening = false;
};

// The animator's per-paint tables, for tests and the reference: the "velmora" byte table
// for the global time (with the Gaussian table G), and the "progress" ramp.
void AnimatorVelmoraTable(int64_t time, const std::vector<int32_t>& gauss, uint8_t out[256]);
std::vector<int32_t> AnimatorGaussTable();
void AnimatorProgressRamp(int64_t time, int32_t out[256]);
