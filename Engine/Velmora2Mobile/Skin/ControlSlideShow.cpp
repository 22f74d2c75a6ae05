/*
 * Steps a switcher through its states by time. While its transition runs it is registered for the
 * slow tick; OnService passes each tick to CMobileDynamic, and MobileDynamicUpdate moves to the
 * next state once m_slide has passed m_period. Hiding or detaching the control stops the
 * transition.
 */
#include "Engine/Velmora2Mobile/Skin/ControlSlideShow.h"

CControlSlideShow::CControlSlideShow() {
  // The prototype starts on state 0: loading selects nothing by itself.
  m_current = 0;
  InitMobileDynamic(kTransition, false, 0, 0, false);
  m_slide.Reset();
}

CControlSlideShow::CControlSlideShow(CControlSlideShow* prototype) : CControlSwitcher(prototype) {
  InitMobileDynamic(kTransition, false, 0, 0, false);
  if (prototype) m_period = prototype->m_period;
  m_slide.Reset();
}

CControlSlideShow::~CControlSlideShow() = default;

int CControlSlideShow::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int r = CControlSwitcher::LoadGlyphStyle(element, server);
  if (r < 0) return r;
  // Milliseconds become units of 100 ns, so 1000 gives 10000000. The cast comes before the
  // multiplication because 300000 ms would give 3000000000, too large for a 32-bit int.
  m_period = int64_t(server->GetInt(element, u"period", 1000, nullptr, false)) * 10000;
  return r;
}

VVelmoraMobileStyle CControlSlideShow::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlSlideShow>(this));
}

void CControlSlideShow::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) {
  CControlSwitcher::HideGlyph(caller, hide, all);
  if (hide)
    ForceMobileDynamicState(false);
  else
    SetMobileDynamicState(true);
}

int CControlSlideShow::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  if (!callback) ForceMobileDynamicState(false);
  return CControlSwitcher::SetCallback(callback);
}

void CControlSlideShow::OnService(EVelmoraMobileGlyphService id) {
  if (id == kGlyphServiceSlowTick) CallMobileDynamic();
}

int CControlSlideShow::MobileDynamicUpdate(bool, int) {
  if (!m_slide.CheckTimeout(m_period, true)) return 0;
  ForceMobileDynamicState(false);
  SetMobileDynamicState(true);
  const int count = m_children ? m_children->Count() : 0;
  // With three states the order is 0, 1, 2, 0. Without children the count is 0 and next becomes 0.
  int next = m_current + 1;
  if (next >= count) next = 0;
  SetState(next, true);
  return 0;
}

int CControlSlideShow::MobileDynamicListen() {
  // m_listening keeps registrations paired: a second listen, or an unlisten without a listen, does
  // nothing.
  if (!m_services || m_listening) return 0;
  m_listening = true;
  return m_services->RegisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                      kGlyphServiceSlowTick);
}

int CControlSlideShow::MobileDynamicUnlisten() {
  if (!m_services || !m_listening) return 0;
  m_listening = false;
  return m_services->UnregisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                        kGlyphServiceSlowTick);
}
