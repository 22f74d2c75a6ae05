// CMobileOSDFilter (module "MobileOSDFilter", IVelmoraMobileOSDFilter 417): the OSD host
// of the skinned player (VideoOSDFilter.h's complex host) filled with the skin's OSD
// panels. It is at the same time the parent of the OSD's glyph tree: while a property
// bank is set, the OSD style (the root glyph) has this host as its glyph callback, so the
// glyphs' property traffic goes to the bank with the host as listener, and the host
// passes every notified property back down to the style.
//
// It scales the OSD to the video (the style's preferred size against the laid-out
// rectangle, snapped to 1, 3/4 or 1/2) or, for a style without a preferred size, sets the
// property "fullscreen_osd_resolution.state" to "VGA" or "qVGA" through the VGA decider.
// Panels that share a single-show name form a group (VelmoraSingleShowOSDPanel.h); a
// panel's dependencies are the panels whose property names its depends text lists (comma
// separated, blanks trimmed), searched over the whole panel list.
//
// Pointer actions reach the style in OSD coordinates (less the laid-out corner, through
// the hosted filter's virtual coordinates, divided by the scale); a press (kind 3) is
// preceded by a kind-9 probe at the same point; an action with bit 0x100 reaches nothing.
//
// Locking: new segment, end of stream and the scale hold the object mutex; pointer
// actions and the resize hook hold the layout lock; the by-name operations and the bank
// set-up take none (the user-interface thread's). The bank forwarding holds no lock.
#pragma once

#include <memory>
#include <vector>

#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/Media/Filters/VelmoraSingleShowOSDPanel.h"
#include "Engine/Media/Filters/VideoOSDFilter.h"

namespace velmora {
inline constexpr int32_t kOSDActionNoPass = 0x100;  // second field: the action reaches no panel
}  // namespace velmora

class CMobileOSDFilter
    : public CExtends4<CComplexOSDFilter, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                       IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                       IVelmoraMobileOSDFilter, CVIDTemplate<GID_IVelmoraMobileOSDFilter>,
                       IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>> {
 public:
  CMobileOSDFilter();
  ~CMobileOSDFilter() override;

  // ---- IVelmoraMobileOSDFilter (and the listener's UpdateProperty) ----
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int SetOSDStyle(IVelmoraMobileStyle* style) override;
  int Cleanup() override;
  int SetVGADecider(IVelmoraMediaVGADecider* decider) override;
  int SetPropertyBank(IVelmoraMobilePropertyBank* bank) override;
  int CleanupPanels() override;
  int ShowPanel(const char16_t* name) override;
  int HidePanel(const char16_t* name, bool indirect) override;
  int IsAnyPanelActive() override;
  int IsPanelActive(const char16_t* name) override;
  int EnablePanel(const char16_t* name, bool enable, bool force) override;
  int EnablePanels(bool enable, bool force) override;
  int ShowPanels() override;
  int HidePanels(bool indirect) override;
  VVelmoraMobileOSDPanel FindPanel(const char16_t* name) override;

  // ---- the glyph callback: the bank with this host as listener; drawing is the panels' ----
  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int Invalidate(IVelmoraMobileGlyph*, const SRect*) override { return 0; }
  int InvalidateNoPaint(IVelmoraMobileGlyph*, const SRect&) override { return 0; }
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph*) override { return 0; }
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return 0; }

  // ---- pointer actions (IVelmoraMediaInteractivity) ----
  int OnAction(SPoint point, SInterAction action) override;

  const char* GetModuleName() override { return "MobileOSDFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileOSDFilter; }

  void SetScale(fixpoint<8> scale);
  fixpoint<8> GetScale();
  // The current panel list (null before a bank with a style was set).
  VSmartTArray<VVelmoraMobileOSDPanel> GetPanels() { return m_panels; }
  VSmartTArray<VVelmoraSingleShowOSDPanel> GetGroups() { return m_groups; }

 protected:
  int OSDNewSegment() override;
  void OSDEndOfStream() override;
  int OnActionInt(SPoint point, SInterAction action) override;
  void OnResizeInt() override;
  void UpdateRectsInt() override;
  void HidePanelsInt(bool indirect) override { HidePanels(indirect); }

 private:
  IVelmoraMobilePropertyListener* Listener() { return static_cast<IVelmoraMobilePropertyListener*>(this); }
  // The switched-on panels holding a glyph of that name, in list order.
  std::vector<VVelmoraMobileOSDPanel> Named(const char16_t* name);
  std::vector<VVelmoraMobileOSDPanel> All();
  void CleanGroups();

  VVelmoraMobileStyle m_style;
  VVelmoraMobilePropertyBank m_bank;
  VSmartTArray<VVelmoraSingleShowOSDPanel> m_groups{nullptr};
  VSmartTArray<VVelmoraMobileOSDPanel> m_panels{nullptr};
  VVelmoraMediaVGADecider m_decider;
  fixpoint<8> m_scale{256};
};
