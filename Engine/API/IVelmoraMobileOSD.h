// The host of the skinned on-screen display, which lays the skin's OSD panels
// (Engine/API/IVelmoraMobileOSDPanel.h) over the video.
//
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

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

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
