/*
 * Drives a glyph hub from the application's main loop with rate-limited ticks, end-of-cycle work,
 * and screen and memory notices. The hub reports back through the callback methods, which set the
 * flags that Tick tests before it does anything. Methods that call the hub first take a counted
 * copy, because a callback may run Detach and clear the members meanwhile.
 */
#include "Engine/Velmora2Mobile/Skin/MobileGlyphUpdateDriver.h"

#include "Engine/Common/VelmoraClock.h"

CMobileGlyphUpdateDriver::~CMobileGlyphUpdateDriver() = default;

void CMobileGlyphUpdateDriver::Attach(IVelmoraMobileGlyphServices* hub, IVelmoraMobilePropertyManager* bank,
                                      IHost* host) {
  // The previous hub must lose its callback pointer before m_hub is overwritten; afterwards it
  // could no longer be reached from here.
  Detach();
  m_hub = hub;
  m_bank = bank;
  m_host = host;
  if (m_hub) m_hub->SetCallback(this);
}

void CMobileGlyphUpdateDriver::Detach() {
  if (m_hub) m_hub->SetCallback(nullptr);
  m_hub = nullptr;
  m_bank = nullptr;
  m_host = nullptr;
}

int64_t CMobileGlyphUpdateDriver::Now() const { return m_clock ? m_clock() : VelmoraGlobalTime(); }

bool CMobileGlyphUpdateDriver::Tick() {
  if (!m_hub || !(m_animation || m_slow)) return false;
  const int64_t now = Now();
  // The first tick passes whatever the clock says. After a tick at 1000000, a call at 1199999 is
  // refused and one at 1200000 runs.
  if (m_ticked && now - m_lastTick < kTickInterval) return false;
  m_ticked = true;
  m_lastTick = now;
  VVelmoraMobileGlyphServices hub = m_hub;  // a callback may detach the driver
  hub->Call(kGlyphServiceAnimation);
  hub->Call(kGlyphServiceSlowTick);
  return true;
}

int CMobileGlyphUpdateDriver::EndCycle() {
  VVelmoraMobileGlyphServices hub = m_hub;
  VVelmoraMobilePropertyManager bank = m_bank;
  if (hub) hub->Call(kGlyphServiceAfterUpdate);
  if (!bank) return 0;
  // The caller gets this result; those of the hub call and of SetProperty are dropped.
  const int r = bank->UpdatePosts(bank);
  VUString name = UStr(u"postProperties");
  bank->SetProperty(nullptr, name, name.Object());
  return r;
}

int CMobileGlyphUpdateDriver::ScreenChanged() {
  VVelmoraMobileGlyphServices hub = m_hub;
  return hub ? hub->Call(kGlyphServiceScreenChange) : 0;
}

int CMobileGlyphUpdateDriver::ReleaseMemory() {
  VVelmoraMobileGlyphServices hub = m_hub;
  return hub ? hub->Call(kGlyphServiceMemoryRelease) : 0;
}

int CMobileGlyphUpdateDriver::RegisterCallback(EVelmoraMobileGlyphService id) {
  if (id == kGlyphServiceAnimation) {
    m_animation = true;
    if (m_host) m_host->StartDynamic();
  } else if (id == kGlyphServiceSlowTick) {
    m_slow = true;
    if (m_host) m_host->StartDynamic2();
  }
  return 0;
}

int CMobileGlyphUpdateDriver::UnregisterCallback(EVelmoraMobileGlyphService id) {
  if (id == kGlyphServiceAnimation) {
    m_animation = false;
    if (m_host) m_host->StopDynamic();
  } else if (id == kGlyphServiceSlowTick) {
    m_slow = false;
    if (m_host) m_host->StopDynamic2();
  }
  return 0;
}
