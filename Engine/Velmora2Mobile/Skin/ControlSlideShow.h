// CControlSlideShow (skin tag "slideshow", module "ControlSlideShow", control kind 9): a
// switcher that shows its states one after another, advancing every `period`
// milliseconds (default 1000) while it is visible. Its transition is only a clock: a
// 180-second transition keeps it on the window's slow tick (service 1) while shown, and
// every advance starts that transition again, so a period longer than 180 s never
// advances. The slide timer runs while hidden: shown again after more than a period, it
// advances on the first tick. With a ground, the ground takes its turn as a state.
//
// The slide timer reads the engine's global time; the transition has a clock of its own
// (SetClock replaces it for tests). No lock: the user-interface thread only.
#pragma once

#include "Engine/Common/LiteTimer.h"
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"

class CControlSlideShow : public CControlSwitcher, public CMobileDynamic {
 public:
  static constexpr int kTransition = 1800000000;  // 180 s in 100 ns

  CControlSlideShow();
  explicit CControlSlideShow(CControlSlideShow* prototype);
  ~CControlSlideShow() override;

  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"slideshow"; }
  const char* GetModuleName() override { return "ControlSlideShow"; }
  void OnService(EVelmoraMobileGlyphService id) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;

  // CMobileDynamic
  int MobileDynamicUpdate(bool target, int value) override;
  int MobileDynamicListen() override;
  int MobileDynamicUnlisten() override;

  // The clock of the transition.
  void SetClock(IVelmoraTimer* clock) { SetDynamicClock(clock); }
  int64_t Period() const { return m_period; }

 private:
  int64_t m_period = 10000000;
  CLiteTimer m_slide;
  bool m_listening = false;
};
