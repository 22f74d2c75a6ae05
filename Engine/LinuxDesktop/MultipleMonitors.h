// The monitors service (module "MultipleMonitors", interface 452): the displays SDL's
// video subsystem reports (SDL_GetDisplayBounds and SDL_GetDisplayUsableBounds; under X11
// the outputs of XRandR, or Xinerama's or the X screens where that is missing).
//
// The service asks SDL on every call, so a display added or removed is seen at once. SDL
// answers only while its video subsystem runs: called on the desktop main loop's thread,
// the service has the loop start it. Without it, and when SDL reports no display, the
// virtual screen is empty and there is no monitor. Call it on the main thread, as every
// SDL video call.
//
// Under X11 SDL reports the XRandR outputs of the default X screen; on a server with
// several X screens and no Xinerama each X screen is a display of its own, all at (0, 0).
#pragma once

#include <vector>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::desktop {

struct SDisplay {
  SRect bounds;  // the whole display
  SRect usable;  // without panels and docks
  int dpi = 0;   // horizontal dots per inch, 0 when unknown
};

// The displays in SDL's order (the first is the primary one); empty when SDL video is
// not running.
std::vector<SDisplay> ListDisplays();
// The union of the displays' bounds; empty for none.
SRect VirtualScreen(const std::vector<SDisplay>& displays);
// The index of the display whose bounds share the largest area with rect; when none
// meets it, the one at the smallest distance; earlier displays win ties. -1 for none.
int PickDisplay(const std::vector<SDisplay>& displays, const SRect& rect);

}  // namespace velmora::desktop

class CSingleMonitor
    : public CImplements1<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>, CVelmoraObject> {
 public:
  CSingleMonitor(const SRect& rect, int dpi) : m_rect(rect), m_dpi(dpi) {}
  SRect GetMonitorRect() override { return m_rect; }
  int GetMonitorDPI() override { return m_dpi; }

 private:
  const SRect m_rect;
  const int m_dpi;
};

class CMultipleMonitors
    : public CImplements2<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  static constexpr int kResultOK = 0;
  static constexpr int kResultNoMonitor = -1;

  SRect GetVScreenRect() override;
  int GetMonitorFromRect(SRect* rect, Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>* monitor,
                         bool usable) override;
  const char* GetModuleName() override { return "MultipleMonitors"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMultipleMonitors; }
};
