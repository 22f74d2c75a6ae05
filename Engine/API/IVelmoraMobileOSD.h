// The skinned on-screen display: the skin's OSD panels, their single-show groups and the
// host that lays them over the video.
//
//   IVelmoraMobileOSDPanel (418): an "osdpanel" skin control as the host drives it. It
//     draws itself through the OSD filter it is rendered into (RenderPanel), shows and
//     hides with a fade, and belongs to at most one single-show group. IsActive answers
//     false while the panel is on screen (shown or fading) and not marked hidden; true
//     when it is fully hidden or marked hidden.
//   IVelmoraSingleShowOSDPanel (420): the panels sharing one single-show name, of which
//     one sub-group shows at a time; all groups of a host share one focus coordinator.
//   IVelmoraMobileOSDFilter (417): the host of the skinned OSD (also an
//     IVelmoraComplexOSDFilter video stage): it holds the OSD style (the root glyph of
//     the OSD), is the style's glyph callback while a property bank is set, and shows,
//     hides and enables panels by the name of a glyph they hold.
//   IVelmoraMediaVGADecider (416): whether a picture size counts as VGA (non-zero: yes).
//
// Names are 16-bit texts. Yes-or-no answers of the host's by-name operations are 0 for
// yes (a panel shown, active). Panels, groups and the style take no locks and belong to
// the user-interface thread; the host locks itself where it says so.
#pragma once

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraSingleShowOSDPanel;
class IVelmoraMobileOSDPanel;
typedef Var<IVelmoraMobileOSDPanel, CVIDTemplate<GID_IVelmoraMobileOSDPanel>> VVelmoraMobileOSDPanel;

class IVelmoraMobileOSDPanel : public CInherits0 {
 public:
  // Keeps the filter and draws through it from now on; 0.
  virtual int RenderPanel(IVelmoraOSDFilter* filter) = 0;
  // Takes its control off the filter, drops control, image and layers, forgets the
  // filter; 0. CleanupPanel: the same, keeping the filter.
  virtual int RemovePanel() = 0;
  virtual int CleanupPanel() = 0;
  // Runs pending transitions; repaints a changed layout into its filter; 0.
  virtual int UpdateRects() = 0;
  // Places its OSD control at the panel's position (making it first when needed).
  virtual int UpdatePanelPosition() = 0;
  virtual int UpdateKeepAlive(SPoint point, bool keep) = 0;
  // 1 when the panel does not show by itself; else its group decides (0: shown).
  virtual int AutoShowPanel() = 0;
  virtual bool IsAutoHide() = 0;
  // Clears the hidden mark, then ShowPanel.
  virtual int ForceShowPanel() = 0;
  // 0 when shown, 1 when it cannot show (disabled).
  virtual int ShowPanel() = 0;
  // Fades out (the group hides its sub-group); HidePanelIndirect hides at once.
  virtual int HidePanel() = 0;
  virtual int HidePanelIndirect() = 0;
  virtual int EnablePanel(bool enable, bool force) = 0;
  virtual VUString GetSingleShowName() = 0;
  virtual VUString GetSingleShowGroup() = 0;
  // Comma-separated property names of the panels it depends on.
  virtual VUString GetDependsName() = 0;
  // The panel's group (null detaches); 0.
  virtual int SetSingleShow(IVelmoraSingleShowOSDPanel* group) = 0;
  // Marks hidden and fades out; SingleShowUp clears the mark and shows.
  virtual int SingleShowDown() = 0;
  // other takes the focus: a panel with focusable content steps down unless both share a
  // sub-group name.
  virtual int SingleShowDownFocus(IVelmoraMobileOSDPanel* other) = 0;
  virtual int SingleShowUp() = 0;
  virtual int ManageCloseUpdate() = 0;
  // The panel's focus manager, or null.
  virtual VVelmoraMobileFocusManager GetFocusManager() = 0;
  virtual bool IsSwitchedOn() = 0;
  // See the header comment: false while on screen.
  virtual bool IsActive() = 0;
  virtual bool IsUpdateNeeded() = 0;
  virtual VSmartTArray<VVelmoraMobileOSDPanel> GetDepends() = 0;
  virtual int SetDepends(ISmartArray* panels) = 0;
  // Drawing scale (1/256); a change lays the panel out again.
  virtual int SetScale(fixpoint<8> scale) = 0;
  virtual VVelmoraMobileAcceleratorViewPort GetViewPort() = 0;
};

class IVelmoraSingleShowOSDPanel : public CInherits0 {
 public:
  // Appends the panel and makes this its group.
  virtual int AddPanel(IVelmoraMobileOSDPanel* panel) = 0;
  // Every member leaves (its group cleared); the list is emptied.
  virtual int Clean() = 0;
  virtual VUString GetSingleShowName() = 0;
  // 0 when another member is on screen, else 1.
  virtual int CheckCollisions(IVelmoraMobileOSDPanel* panel) = 0;
  // panel came up: its sub-group comes up with it, the other members go down.
  virtual int SingleShowDown(IVelmoraMobileOSDPanel* panel) = 0;
  // panel takes the focus: the coordinator tells the other panels.
  virtual int SingleShowDownFocus(IVelmoraMobileOSDPanel* panel) = 0;
  // The members of panel's sub-group (all when it has none) go down.
  virtual int HideGroup(IVelmoraMobileOSDPanel* panel) = 0;
  // 0 when panel was shown; 1 when refused (another member kept showing, or the focus
  // coordinator showed a focused panel instead).
  virtual int AutoShowPanel(IVelmoraMobileOSDPanel* panel) = 0;
  // Links the focus managers of members that share a sub-group.
  virtual int ShareFocuses() = 0;
};
typedef Var<IVelmoraSingleShowOSDPanel, CVIDTemplate<GID_IVelmoraSingleShowOSDPanel>> VVelmoraSingleShowOSDPanel;

class IVelmoraMediaVGADecider : public CInherits0 {
 public:
  virtual int IsVGA(SSize size) = 0;
};
typedef Var<IVelmoraMediaVGADecider, CVIDTemplate<GID_IVelmoraMediaVGADecider>> VVelmoraMediaVGADecider;

class IVelmoraMobileOSDFilter : public CInherits0 {
 public:
  // Passes a property to the OSD style (which routes it to its listening glyphs).
  virtual int UpdateProperty(IUString* name, IVelmoraObject* value) = 0;
  virtual int SetOSDStyle(IVelmoraMobileStyle* style) = 0;
  // Drops panels, style and bank; the style is detached from the host. 0.
  virtual int Cleanup() = 0;
  virtual int SetVGADecider(IVelmoraMediaVGADecider* decider) = 0;
  // Attaches the style's glyphs to the bank through the host, collects the panels, their
  // groups and dependencies (null detaches); 0.
  virtual int SetPropertyBank(IVelmoraMobilePropertyBank* bank) = 0;
  virtual int CleanupPanels() = 0;
  // 0 when a panel holding the named glyph is (or was already) shown, else 1.
  virtual int ShowPanel(const char16_t* name) = 0;
  virtual int HidePanel(const char16_t* name, bool indirect) = 0;
  virtual int IsAnyPanelActive() = 0;
  virtual int IsPanelActive(const char16_t* name) = 0;
  virtual int EnablePanel(const char16_t* name, bool enable, bool force) = 0;
  virtual int EnablePanels(bool enable, bool force) = 0;
  // 0 when some panel showed, else 1.
  virtual int ShowPanels() = 0;
  virtual int HidePanels(bool indirect) = 0;
  virtual VVelmoraMobileOSDPanel FindPanel(const char16_t* name) = 0;
};
typedef Var<IVelmoraMobileOSDFilter, CVIDTemplate<GID_IVelmoraMobileOSDFilter>> VVelmoraMobileOSDFilter;
