// The single-show groups of the skinned OSD host (MobileOSDFilter.h).
//
//   CVelmoraSingleShowOSDPanelFocus  one per host, over the host's whole panel list: when a
//                                    panel takes the focus the others step down; a panel
//                                    with a focus manager shows only while no other panel
//                                    with one is on screen
//   CVelmoraSingleShowOSDPanel       (IVelmoraSingleShowOSDPanel, 420) the panels sharing
//                                    one single-show name; a panel's sub-group (its
//                                    single-show group text) shows and hides together
//
// A group holds its panels and each panel holds its group: Clean breaks the cycle (the
// host cleans every group it drops). No locks: the user-interface thread's.
#pragma once

#include <memory>

#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraSingleShowOSDPanelFocus {
 public:
  explicit CVelmoraSingleShowOSDPanelFocus(const VSmartTArray<VVelmoraMobileOSDPanel>& panels) : m_panels(panels) {}

  // Every listed panel other than panel gets SingleShowDownFocus(panel), in list order.
  void SingleShowDown(IVelmoraMobileOSDPanel* panel);
  // 1 when panel has no focus manager; otherwise the first listed panel on screen with a
  // focus manager is shown again and the answer is 0 (1 when there is none).
  int CheckFocus(IVelmoraMobileOSDPanel* panel);

 private:
  VSmartTArray<VVelmoraMobileOSDPanel> m_panels;
};

class CVelmoraSingleShowOSDPanel
    : public CImplements1<IVelmoraSingleShowOSDPanel, CVIDTemplate<GID_IVelmoraSingleShowOSDPanel>, CVelmoraObject> {
 public:
  CVelmoraSingleShowOSDPanel(std::shared_ptr<CVelmoraSingleShowOSDPanelFocus> focus, IUString* name);

  int AddPanel(IVelmoraMobileOSDPanel* panel) override;
  int Clean() override;
  VUString GetSingleShowName() override { return m_name; }
  int CheckCollisions(IVelmoraMobileOSDPanel* panel) override;
  int SingleShowDown(IVelmoraMobileOSDPanel* panel) override;
  int SingleShowDownFocus(IVelmoraMobileOSDPanel* panel) override;
  int HideGroup(IVelmoraMobileOSDPanel* panel) override;
  int AutoShowPanel(IVelmoraMobileOSDPanel* panel) override;
  int ShareFocuses() override;

 private:
  std::shared_ptr<CVelmoraSingleShowOSDPanelFocus> m_focus;
  VSmartTArray<VVelmoraMobileOSDPanel> m_panels;
  VUString m_name;
};

// Exact comparison of two texts; null counts as empty.
bool OSDSameText(IUString* a, IUString* b);
