// The TV application's event reception on the main thread, the idle freeze tested on
// every ping, the statistics report when asked for, and the pass that follows every
// action.
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

namespace texts = velmora::tv;

typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;

// 6 s in 100-ns units.
constexpr int64_t kStatisticsPeriod = 60000000;
constexpr unsigned kMinimised = 167;

}  // namespace

int CVelmoraTV::SendEvent(IVelmoraEvent* e) {
  if (!e) return 1;
  int result = CVelmoraCommonApplication::SendEvent(e);
  if (m_pPreviewManager) result = m_pPreviewManager->SendEvent(e);
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  if (result == 1 && page) result = page->SendEvent(e);
  if (result == 1)
    if (VVelmoraMediaEvent_OnID command = VVelmoraMediaEvent_OnID::Query(e)) {
      VVelmoraObject value = command->GetParam();
      VVelmoraObject sign = e->GetSign();
      OnID2(command->GetID(), value, sign);
    }
  if (e->GetEventID() == GID_IVelmoraMediaEvent_Ping) {
    if (VSystemInfoUtils utils(VelmoraCreate); utils) {
      int rate = GetValue(texts::kBatteryDischargeSpeed, 0), percent = 0;
      bool low = false, critical = false;
      utils->GetPowerStatus(rate, percent, low, critical, nullptr, 0);
      SetValue(texts::kBatteryDischargeSpeed, rate, true);
    }
    TestFreeze();
  }
  const int64_t now = VelmoraGlobalTime();
  if (now - m_tStatistics >= kStatisticsPeriod && StatisticsWanted()) {
    m_tStatistics = now;
    // Of the page shown now: it may have changed while the event ran.
    LogStatistics();
  }
  PostActions();
  if (m_bSettingsNoticeDue) {
    m_bSettingsNoticeDue = false;
    TellSettingsKeptAside();
  }
  return result;
}

void CVelmoraTV::TestFreeze() {
  if (m_tFreezeTimeout <= 0 || m_bFrozen) return;
  if (m_eState != eVelmoraTVStateMain && m_eState != eVelmoraTVStateList && m_eState != eVelmoraTVStateMatrix) return;
  if (VelmoraGlobalTime() - m_tActivity < m_tFreezeTimeout) return;
  m_bFrozen = true;
  OnID2(kMinimised, nullptr, nullptr);
}

int CVelmoraTV::PostActions() {
  // 1.
  UpdateDynamic();
  // 2.
  if (m_pGlyphServices) m_pGlyphServices->Call(kGlyphServiceAfterUpdate);
  // 3. Posted properties reach their listeners, then whoever listens to the pass.
  if (m_pPropertyManager) {
    m_pPropertyManager->UpdatePosts(this);
    if (m_sPostProperties) m_pPropertyManager->SetProperty(nullptr, m_sPostProperties, m_sPostProperties.Object());
  }
  // 4.
  UpdateRects();
  // 5.
  if (m_pAccelerator2) m_pAccelerator2->Flush();
  return 0;
}
