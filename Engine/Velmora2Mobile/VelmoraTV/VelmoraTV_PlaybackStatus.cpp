// The playback page's picture, sound and device status: sliders, mute, focus, time and
// statistics texts.
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

namespace {

typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VSystemDateTime;

}  // namespace

bool CVelmoraTV_Playback::IsMuted() {
  VUString state = m_pCommon ? m_pCommon->GetString(u"volume-mute.state") : VUString();
  return state && UView(state) == u"volume-mute-on";
}

void CVelmoraTV_Playback::SetFocus(const char16_t* name) {
  if (m_pOSDFilter) m_pOSDFilter->ShowPanel(name);
  if (!m_pVideoOSDStyle) return;
  VVelmoraMobileGlyph holder = m_pVideoOSDStyle->FindGlyph(UStr(u"focus-osd"), true);
  VVelmoraMobileFocusManager manager =
      holder ? VVelmoraMobileFocusManager::Query(VelmoraToObject(holder.get())) : VVelmoraMobileFocusManager();
  if (!manager) return;
  VVelmoraMobileGlyph glyph = m_pVideoOSDStyle->FindGlyph(UStr(name), true);
  if (VVelmoraMobileFocus focus = glyph ? VVelmoraMobileFocus::Query(VelmoraToObject(glyph.get())) : VVelmoraMobileFocus())
    manager->SetMember(focus, true);
}

void CVelmoraTV_Playback::UpdateProperties_SysInfo() {
  if (!m_pPlayer || !m_pCommon) return;
  m_pCommon->SetPropertyEx(nullptr, u"tv-statistics.text", VelmoraToObject(m_pPlayer->MainStatistics(12).get()), false);
  const char16_t* state = u"tv-statistics-on";
  if (m_pCommon->GetValue(u"systemInfo", 0) == 0) {
    // Switched off: muted until the delayed 790 turns it off.
    VUString now = m_pCommon->GetString(u"tv-statistics.state");
    state = !now || UView(now) == u"tv-statistics-off" ? u"tv-statistics-off" : u"tv-statistics-muted";
  }
  m_pCommon->SetPropertyEx(nullptr, u"tv-statistics.state", UStr(state).Object(), false);
}

void CVelmoraTV_Playback::UpdateProperties_Time() {
  if (!m_pCommon) return;
  VSystemDateTime clock(VelmoraCreate);
  VVelmoraToStringConverter convert(VelmoraCreate);
  if (!clock || !convert) return;
  SSystemDateTime now{};
  if (clock->GetTime(&now, 1) < 0) return;
  SetText(u"local-time.text", convert->ConvertDateTime(&now, 0, m_pCommon->GetValue(u"timeFormat", 0) != 0).get());
}

void CVelmoraTV_Playback::UpdateProperties_Main() {}

void CVelmoraTV_Playback::UpdateSliders() {}

VUString CVelmoraTV_Playback::GetBatteryStatus() { return VUString(); }

void CVelmoraTV_Playback::Manage100() {}

void CVelmoraTV_Playback::UpdateRenderer() {}

void CVelmoraTV_Playback::ChangeBrightness(IVelmoraObject*) {}

void CVelmoraTV_Playback::ChangeSharpness(IVelmoraObject*) {}
