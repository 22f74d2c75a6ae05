// CControlOSDPanel (skin tag "osdpanel", module "ControlOSDPanel", control kind 12): a
// window root shown over the video as an on-screen panel (IVelmoraMobileOSDPanel, 418).
// The OSD host of the playing stream gives it the stream's OSD filter (RenderPanel),
// resolves its single-show group and dependents, forwards pointer and key actions and
// calls UpdateRects for every picture.
//
// Visibility is a timed transition (CMobileDynamic, fade-in / hold / fade-out): each show
// fades and slides the panel in from `groundDelta` over `fadeIn` ms, holds it, and fades
// it out over the last `fadeOut` ms of `dynamicStep` ms (4000, 499 and 999 by default).
// The hidden level (256 minus the transition level) gives the offset along groundDelta
// and the alpha (256 - level). While the pointer rests over a child after the middle of
// the hold, the clock goes back to the end of the fade-in. A hide request (HidePanel,
// SingleShowDown) blocks shows until the panel is fully hidden.
//
// IsActive answers true while the panel is fully hidden or asked to hide, i.e. "active"
// means "the video is free", which is what the host's IsAnyPanelActive reports.
//
// Enable rule: the host's enable flag, the "switched" property, the host's force flag or
// a loaded skin element, and the video area's IsPICActive when the panel names one
// (`controlvideo`). A panel that becomes disabled hides at once and drops its picture.
//
// Drawing (ControlOSDPanelDraw.cpp): the panel paints into a canvas of its size that
// becomes one OSD image and control of the filter (scaled into a second canvas when the
// scale is not 256); `movable` children draw accelerated through the panel's viewport
// (ControlOSDPanelPort.h). A `hollow` panel makes no picture of its own.
//
// When the answer to "alpha is 0" changes, the panel wants its updates suspended (or
// resumed) and tells the application with the command-525 event through the glyph
// services; the application answers with ManageCloseUpdate.
//
// Threads: the OSD host's thread and the user-interface thread. RenderPanel, called on
// the media thread at each new segment, only keeps the filter; the walk of the panel's
// glyphs it asks for runs at the next UpdateRects or draw, on the user-interface side,
// since that thread changes the glyph tree without locks. Operations on the
// filter, pictures, view port and dependents hold m_lock (recursive); lock order panel,
// then view port, then item, then the OSD objects. The panel does not run its repaint
// from the window's after-update service (the host calls UpdateRects), so the service
// hub's lock is never taken inside the panel's from the other side.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobileControlVideo.h"
#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanelPort.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"

typedef CExtends1<CControlTranslator, IVelmoraMobileOSDPanel, CVIDTemplate<GID_IVelmoraMobileOSDPanel>>
    TControlOSDPanelBase;

class CControlOSDPanel : public TControlOSDPanelBase, public CMobileDynamic {
 public:
  static constexpr int kDefaultStep = 40000000;  // 4 s
  static constexpr unsigned kManageCloseUpdateCommand = 525;

  CControlOSDPanel();
  explicit CControlOSDPanel(CControlOSDPanel* prototype);
  ~CControlOSDPanel() override;

  const char16_t* GetTagName() override { return u"osdpanel"; }
  const char* GetModuleName() override { return "ControlOSDPanel"; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;

  // Glyph overrides.
  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  VSmartArray GetOSDPanels() override;
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override { return m_position; }
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int CloseUpdate(bool batching) override;
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return 1; }
  VSmartArray GetSubFocuses() override;
  void OnService(EVelmoraMobileGlyphService id) override;
  int InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph* glyph, bool paint) override;

  // IVelmoraMobileOSDPanel
  int RenderPanel(IVelmoraOSDFilter* filter) override;
  int RemovePanel() override;
  int CleanupPanel() override;
  int UpdateRects() override;
  int UpdatePanelPosition() override;
  int UpdateKeepAlive(SPoint, bool) override { return 0; }
  int AutoShowPanel() override;
  bool IsAutoHide() override { return m_autoHide; }
  int ForceShowPanel() override;
  int ShowPanel() override;
  int HidePanel() override;
  int HidePanelIndirect() override;
  int EnablePanel(bool enable, bool force) override;
  VUString GetSingleShowName() override { return m_singleShowName; }
  VUString GetSingleShowGroup() override { return m_singleShowGroup; }
  VUString GetDependsName() override { return m_dependsName; }
  int SetSingleShow(IVelmoraSingleShowOSDPanel* group) override;
  int SingleShowDown() override;
  int SingleShowDownFocus(IVelmoraMobileOSDPanel* other) override;
  int SingleShowUp() override;
  int ManageCloseUpdate() override;
  VVelmoraMobileFocusManager GetFocusManager() override;
  bool IsSwitchedOn() override { return m_switchedOn; }
  bool IsActive() override { return m_hiddenLevel > 255 || m_hideRequest; }
  bool IsUpdateNeeded() override { return m_hiddenLevel >= 256; }
  VSmartArray GetDepends() override;
  int SetDepends(ISmartArray* panels) override;
  int SetScale(fixpoint<8> scale) override;
  VVelmoraMobileAcceleratorViewPort GetViewPort() override;

  // CMobileDynamic
  int MobileDynamicPreUpdate() override;
  int MobileDynamicUpdate(bool target, int value) override;
  bool MobileDynamicEnd() override { return false; }
  int MobileDynamicListen() override;
  int MobileDynamicUnlisten() override;

  // Drawing (ControlOSDPanelDraw.cpp): repaints area (window coordinates; null: all of
  // the panel) into the panel's picture and places it.
  int UpdateCanvasRect(const SRect* area, bool paint);
  // Draws the whole panel when it has no OSD control yet.
  int ManageControl();
  // The panel's place in the filter for the current hidden level; sets the alpha of
  // image (when given) and of the view port, and notes a change of the wanted update
  // suspension.
  SPoint GetDynamicPosition(IVelmoraOSDImage* image);
  // Shows the panel; with `user` the single-show group's rules apply. True when shown.
  bool ShowPanelInt(bool user);

  // State for tests.
  int HiddenLevel() const { return m_hiddenLevel; }
  bool HasHideRequest() const { return m_hideRequest; }
  bool IsPanelEnabled() const { return m_enabled; }
  int Step() const { return m_step; }
  int FadeIn() const { return m_fadeIn; }
  int FadeOut() const { return m_fadeOut; }
  bool WantsUpdatesClosed() const { return m_updatesClosed; }
  fixpoint<8> Scale() const { return m_scale; }
  CControlOSDPanelPort* Port() const { return m_port.get(); }
  IVelmoraCanvas* Canvas() const { return m_canvas.get(); }
  IVelmoraCanvas* ScaledCanvas() const { return m_scaledCanvas.get(); }
  IVelmoraOSDImage* Image() const { return m_image.get(); }
  IVelmoraOSDControl* Control() const { return m_control.get(); }
  IVelmoraMobileControlVideo* VideoControl() const { return m_video.get(); }
  size_t ChainLength() const { return m_chain.size(); }

 private:
  void EnablePanelInt();
  void SendSuspensionEvent();
  void FindFocusGlyph();
  void DropPicture();
  void SettleHidden();
  // The glyph walk a RenderPanel left for the user-interface side (see RenderPanel).
  void ApplyRender();

  CCriticalSection m_lock;
  VSmartArray m_depends;
  VVelmoraOSDFilter m_filter;
  Var<CControlOSDPanelPort> m_port;
  VVelmoraOSDControl m_control;
  VVelmoraCanvasRef m_canvas;
  VVelmoraCanvasRef m_scaledCanvas;
  VVelmoraOSDImage m_image;
  VUString m_focusName;
  VVelmoraMobileGlyph m_focusGlyph;
  std::vector<VVelmoraMobileOSDControl> m_chain;
  VVelmoraMobileControlVideo m_video;
  VUString m_movable;
  VUString m_videoName;
  VVelmoraSingleShowOSDPanel m_group;
  VUString m_singleShowName;
  VUString m_singleShowGroup;
  VUString m_dependsName;
  bool m_hideRequest = false;
  bool m_loaded = false;
  bool m_noHideScreenArea = false;
  bool m_autoShow = true;
  bool m_autoHide = false;
  bool m_hollow = false;
  bool m_enabled = true;
  bool m_hostEnable = false;
  bool m_hostForce = false;
  bool m_switchedOn = true;
  bool m_dirty = false;
  bool m_updatesClosed = false;
  bool m_listening = false;
  bool m_showing = false;
  bool m_suspensionChanged = false;  // to be told to the application (outside the lock)
  bool m_renderPending = false;      // a new filter the glyphs have not been walked for
  int32_t m_step = kDefaultStep;
  int32_t m_fadeIn = 0;
  int32_t m_fadeOut = 0;
  int32_t m_hiddenLevel = 256;
  SSize m_groundDelta;
  fixpoint<8> m_scale{256};
};
