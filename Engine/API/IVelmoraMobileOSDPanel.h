// On-screen panels of a skin: the "osdpanel" controls that the skinned OSD host shows
// over the video, and the groups that let one set of them show at a time.
//
//   IVelmoraMobileOSDPanel (418): what the OSD host calls on a panel. The panel draws
//     itself through the OSD filter it is given (RenderPanel) and runs its own show and
//     hide transition; its host tells it of new segments, resizes, updates and the end of
//     the stream. A panel is "active" (IsActive false) while it is on screen and not
//     asked to hide.
//   IVelmoraSingleShowOSDPanel (420): the panels that share a single-show name; of those
//     only one set shows at a time. Panels reach their group through SetSingleShow.
//   IVelmoraMobileOSDControl (419): the link from a panel's drawing to the next control
//     drawn after it in the OSD filter.
//
// Results: int 0 done, 1 not done (cannot show, nothing to do); bools answer yes or no.
// Ownership: a panel keeps its filter, group and dependents counted until RemovePanel,
// SetSingleShow(null) and SetDepends(null); a group keeps its panels counted and the
// panels keep the group, a cycle that the host breaks with Clean. Threads: the OSD
// host's thread; the operations that name the mutex below take the panel's own lock.
#pragma once

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraSingleShowOSDPanel;

class IVelmoraMobileOSDPanel : public CInherits0 {
 public:
  // Keeps the filter (under the mutex) and draws the panel through it. 0.
  virtual int RenderPanel(IVelmoraOSDFilter* filter) = 0;
  // Takes the panel's control off its filter, drops control, pictures and filter. 0.
  virtual int RemovePanel() = 0;
  // As RemovePanel, keeping the filter. 0.
  virtual int CleanupPanel() = 0;
  // Runs the pending transition and, when the layout changed and a filter is set, lays
  // the content out again. 0.
  virtual int UpdateRects() = 0;
  // Places the panel's OSD control at the panel's position (made first when missing).
  virtual int UpdatePanelPosition() = 0;
  virtual int UpdateKeepAlive(SPoint point, bool keep) = 0;
  // 1 when the panel does not show by itself; else its group's AutoShowPanel, or
  // ShowPanel without a group.
  virtual int AutoShowPanel() = 0;
  virtual bool IsAutoHide() = 0;
  // Clears the hide request, then ShowPanel.
  virtual int ForceShowPanel() = 0;
  // 0 when the panel is shown, 1 when it cannot be (disabled).
  virtual int ShowPanel() = 0;
  // Asks the group to hide its set, marks the panel hidden and fades it out. 0.
  virtual int HidePanel() = 0;
  // Hides at once. 0.
  virtual int HidePanelIndirect() = 0;
  // The host's enable and force flags; the panel then decides whether it may show. 0.
  virtual int EnablePanel(bool enable, bool force) = 0;
  // The attribute texts (empty when not set): single-show name, its sub-group, and the
  // comma-separated names of the panels this one depends on.
  virtual VUString GetSingleShowName() = 0;
  virtual VUString GetSingleShowGroup() = 0;
  virtual VUString GetDependsName() = 0;
  // Keeps the group; null detaches. 0.
  virtual int SetSingleShow(IVelmoraSingleShowOSDPanel* group) = 0;
  // Marks the panel hidden and fades it out. 0.
  virtual int SingleShowDown() = 0;
  // Another panel takes the focus: a panel holding focus glyphs steps down unless both
  // have the same single-show sub-group. 0.
  virtual int SingleShowDownFocus(IVelmoraMobileOSDPanel* other) = 0;
  // Clears the hidden mark and shows the panel without the group's rules. 0.
  virtual int SingleShowUp() = 0;
  // Applies the wanted update suspension and asks the parent for "updateSubFocuses". 0.
  virtual int ManageCloseUpdate() = 0;
  // The panel's focus manager (410), or empty.
  virtual VVelmoraMobileFocusManager GetFocusManager() = 0;
  virtual bool IsSwitchedOn() = 0;
  // false while the panel is on screen (shown or fading) and not marked hidden.
  virtual bool IsActive() = 0;
  // true while the panel is fully hidden.
  virtual bool IsUpdateNeeded() = 0;
  // The panels shown together with this one (under the mutex); SetDepends keeps the list.
  virtual VSmartArray GetDepends() = 0;
  virtual int SetDepends(ISmartArray* panels) = 0;
  // The drawing scale, 256 = 1.0 (under the mutex); a change lays the panel out again. 0.
  virtual int SetScale(fixpoint<8> scale) = 0;
  virtual VVelmoraMobileAcceleratorViewPort GetViewPort() = 0;
};
typedef Var<IVelmoraMobileOSDPanel, CVIDTemplate<GID_IVelmoraMobileOSDPanel>> VVelmoraMobileOSDPanel;

class IVelmoraSingleShowOSDPanel : public CInherits0 {
 public:
  // Adds the panel and gives it this group (the panel's SetSingleShow). 0.
  virtual int AddPanel(IVelmoraMobileOSDPanel* panel) = 0;
  // Detaches and drops every panel. 0.
  virtual int Clean() = 0;
  virtual VUString GetSingleShowName() = 0;
  // 1 when every other panel of the group is fully hidden or hiding, else 0.
  virtual int CheckCollisions(IVelmoraMobileOSDPanel* panel) = 0;
  // The panels of the panel's sub-group come up, the others step down. 0.
  virtual int SingleShowDown(IVelmoraMobileOSDPanel* panel) = 0;
  // Tells the panels holding focus glyphs that this panel takes the focus. 0.
  virtual int SingleShowDownFocus(IVelmoraMobileOSDPanel* panel) = 0;
  // The panels of the panel's sub-group (all without one) step down. 0.
  virtual int HideGroup(IVelmoraMobileOSDPanel* panel) = 0;
  // Shows again the last panel neither hidden nor auto-hiding (1); else, when allowed,
  // shows the given panel (0); else 1.
  virtual int AutoShowPanel(IVelmoraMobileOSDPanel* panel) = 0;
  // Links the focus managers of the panels that share a sub-group. 0.
  virtual int ShareFocuses() = 0;
};
typedef Var<IVelmoraSingleShowOSDPanel, CVIDTemplate<GID_IVelmoraSingleShowOSDPanel>> VVelmoraSingleShowOSDPanel;

class IVelmoraMobileOSDControl : public CInherits0 {
 public:
  virtual int SetOSDPanel(IVelmoraMobileOSDPanel* panel) = 0;
  virtual int SetNextControl(IVelmoraMobileOSDControl* next) = 0;
  virtual int UpdateControlsChain() = 0;
};
typedef Var<IVelmoraMobileOSDControl, CVIDTemplate<GID_IVelmoraMobileOSDControl>> VVelmoraMobileOSDControl;
