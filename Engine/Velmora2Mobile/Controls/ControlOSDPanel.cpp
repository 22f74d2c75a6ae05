/*
 * Runs a panel of glyphs drawn over a host's picture through a filter, with timed showing and
 * hiding. The central state is m_hiddenLevel, from 0 for fully shown to 256 for fully hidden; the
 * transition drives it, and GetDynamicPosition turns it into offset and alpha. Show requests meet
 * in ShowPanelInt, which also deals with the group and dependent panels, while hide requests set
 * m_hideRequest and start the fade. The host may call from its media thread, so m_lock guards the
 * shared picture state, and RenderPanel leaves its heavier work to UpdateRects.
 */
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"

#include <string>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"

using namespace glyph_rect;

namespace {

constexpr char16_t kSwitched[] = u"switched";
constexpr char16_t kResetFocus[] = u"resetFocus";
constexpr char16_t kShowPanelLocal[] = u"showPanelLocal";
constexpr char16_t kUpdateSubFocuses[] = u"updateSubFocuses";
constexpr int kCapsFadeActions = 0x20 | 0x40;  // the filter takes actions during fades
constexpr int kNoPassBit = 0x100;

bool Is(IUString* name, const char16_t* text) { return name && UView(name) == std::u16string_view(text); }

// The pieces of a comma-separated list, kept as written.
std::vector<VUString> SplitAtCommas(IUString* text) {
  std::vector<VUString> out;
  if (!text) return out;
  const std::u16string_view s = UView(text);
  size_t start = 0;
  // Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
  while (true) {
    const size_t comma = s.find(u',', start);
    out.push_back(UFromView(s.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                                               : comma - start)));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// The default fades, in ms, from the step in 100 ns: an eighth and a quarter of it.
int32_t DefaultFade(int64_t part) { return int32_t((part * 429496) >> 32); }

}  // namespace

CControlOSDPanel::CControlOSDPanel() : m_port(VelmoraNew<CControlOSDPanelPort>()) {
  m_focusName = UStr(u"focus");
  // The port starts transparent, which matches a panel that has not been shown yet.
  if (m_port) m_port->SetGlobalAlpha(0);
  SetUpdateMode(true, nullptr, nullptr, nullptr);
}

CControlOSDPanel::CControlOSDPanel(CControlOSDPanel* prototype)
    : TControlOSDPanelBase(static_cast<CControlTranslator*>(prototype)), m_port(VelmoraNew<CControlOSDPanelPort>()) {
  // Settings, filter and switches are copied, but the group, dependent panels, movable chain and
  // video control belong to one placed panel and must be set up again for the clone. The port is
  // the clone's own.
  m_filter = prototype->m_filter;
  m_enabled = prototype->m_enabled;
  m_hollow = prototype->m_hollow;
  m_step = prototype->m_step;
  m_fadeIn = prototype->m_fadeIn;
  m_fadeOut = prototype->m_fadeOut;
  m_groundDelta = prototype->m_groundDelta;
  m_autoShow = prototype->m_autoShow;
  m_autoHide = prototype->m_autoHide;
  m_singleShowName = prototype->m_singleShowName;
  m_singleShowGroup = prototype->m_singleShowGroup;
  m_dependsName = prototype->m_dependsName;
  m_loaded = prototype->m_loaded;
  m_movable = prototype->m_movable;
  m_videoName = prototype->m_videoName;
  m_focusName = prototype->m_focusName;
  m_scale = prototype->m_scale;
  m_noHideScreenArea = prototype->m_noHideScreenArea;
  m_hostEnable = prototype->m_hostEnable;
  m_hostForce = prototype->m_hostForce;
  m_switchedOn = prototype->m_switchedOn;
  if (m_port) {
    m_port->SetFilter(m_filter.get());
    m_port->SetScale(m_scale);
    m_port->SetGlobalAlpha(0);
  }
  SetUpdateMode(true, nullptr, nullptr, nullptr);
  // Only a prototype that went through LoadGlyphStyle has usable times. They are already in 100 ns
  // units here, so they are passed on unscaled.
  if (m_loaded) {
    InitMobileDynamic(m_step, true, m_fadeIn, m_fadeOut, true);
    HideMobileDynamicIndirect();
  }
  FindFocusGlyph();
}

CControlOSDPanel::~CControlOSDPanel() {
  if (m_filter && m_control) m_filter->RemoveControl(m_control.get());
}

VVelmoraMobileStyle CControlOSDPanel::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlOSDPanel>(this));
}

void CControlOSDPanel::FindFocusGlyph() {
  m_focusGlyph = m_focusName ? FindGlyph(m_focusName, true) : VVelmoraMobileGlyph();
}

int CControlOSDPanel::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlTranslator::LoadGlyphStyle(element, server);
  if (base < 0 || !element || !server) return base;
  XRESULT result(base);
  // Milliseconds become 100 ns units: 4000 gives 40000000. The result has to fit 32 bits, which
  // allows steps up to 214748 ms.
  m_step = int32_t(int64_t(server->GetInt(element, u"dynamicStep", 4000, nullptr, true)) * 10000);
  if (VUString delta = server->GetParameter(element, u"groundDelta", nullptr))
    m_groundDelta = server->GetSize(delta, &result);
  m_movable = server->GetParameter(element, u"movable", nullptr);
  const bool emulation = server->GetBool(element, u"movableEmulation", false, nullptr);
  m_autoShow = server->GetBool(element, u"autoshow", true, nullptr);
  // Auto-hide counts only with auto-show off. As auto-show defaults to true, a skin has to switch
  // it off explicitly for autohide to work.
  m_autoHide = server->GetBool(element, u"autohide", false, nullptr) && !m_autoShow;
  m_hollow = server->GetBool(element, u"hollow", false, nullptr);
  m_videoName = server->GetParameter(element, u"controlvideo", nullptr);
  m_noHideScreenArea = server->GetBool(element, u"noHideScreenArea", false, nullptr);
  m_singleShowName = server->GetParameter(element, u"singleshow", nullptr);
  m_singleShowGroup = server->GetParameter(element, u"singleshowGroup", nullptr);
  m_dependsName = server->GetParameter(element, u"depends", nullptr);
  if (VUString focus = server->GetParameter(element, u"focus", nullptr)) m_focusName = focus;
  m_fadeIn = server->GetInt(element, u"fadeIn", DefaultFade(int64_t(m_step >> 3)), nullptr, false);
  m_fadeOut = server->GetInt(element, u"fadeOut", DefaultFade(int64_t(m_step / 4)), nullptr, false);
  // Moving needs an accelerator unless the skin asks for emulation. With neither, the list of
  // names is dropped, so SetCallback builds no chain.
  if (m_movable && !emulation && !CreateAccelerator()) m_movable = nullptr;
  m_loaded = true;
  AddLocalProperty(UStr(kResetFocus));
  AddLocalProperty(UStr(kShowPanelLocal));
  // Both fades were read in milliseconds, and DefaultFade returns milliseconds too, so they are
  // scaled here, before InitMobileDynamic takes them in the same unit as the step.
  m_fadeIn *= 10000;
  m_fadeOut *= 10000;
  InitMobileDynamic(m_step, true, m_fadeIn, m_fadeOut, true);
  HideMobileDynamicIndirect();
  return result;
}

int CControlOSDPanel::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int r = CControlTranslator::LoadGlyphPosition(element, server);
  // The constructor's search can come before the placed children exist, so the focus glyph is
  // looked up again after loading.
  FindFocusGlyph();
  return r;
}

// ---- attaching ----

int CControlOSDPanel::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  const int r = CControlTranslator::SetCallback(callback);
  // Detaching unlinks the movable controls from this panel before the chain is cleared, so they
  // keep no pointer back to it through SetOSDPanel.
  if (!callback) {
    HideGlyph(nullptr, true, true);
    for (const VVelmoraMobileOSDControl& c : m_chain) c->SetOSDPanel(nullptr);
    m_chain.clear();
    m_video = nullptr;
    return r;
  }
  // The empty check keeps a second attach from linking the controls again. Names with no matching
  // glyph, or whose glyph is not an OSD control, are skipped, and the rest are linked in the order
  // the skin lists them.
  if (m_movable && m_chain.empty()) {
    for (const VUString& name : SplitAtCommas(m_movable)) {
      VVelmoraMobileGlyph g = FindGlyph(name, true);
      VVelmoraMobileOSDControl c = g ? VVelmoraMobileOSDControl::Query(g.Object()) : VVelmoraMobileOSDControl();
      if (!c) continue;
      c->SetOSDPanel(this);
      if (!m_chain.empty()) m_chain.back()->SetNextControl(c.get());
      m_chain.push_back(c);
    }
  }
  if (m_videoName && !m_video) {
    VVelmoraMobileGlyph g = FindGlyph(m_videoName, true);
    m_video = g ? VVelmoraMobileControlVideo::Query(g.Object()) : VVelmoraMobileControlVideo();
    if (m_video) m_video->SetDelta(m_position.TopLeft());
  }
  return r;
}

VSmartArray CControlOSDPanel::GetOSDPanels() {
  VSmartArray out(VelmoraCreate);
  if (out) out->Add(static_cast<IVelmoraMobileOSDPanel*>(this));
  return out;
}

VSmartTArray<VUString> CControlOSDPanel::GetPropertiesList() {
  // Without a property name there is no prefix to build on, so even the unprefixed "switched" is
  // not listed.
  if (!m_propertyName) return VSmartTArray<VUString>();
  VSmartTArray<VUString> names;
  if (names) {
    names->Add((m_propertyName + u".disabled").Object());
    names->Add((m_propertyName + u".show").Object());
    names->Add(UStr(kSwitched).Object());
  }
  return names;
}

// ---- properties ----

int CControlOSDPanel::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (Is(name, kSwitched)) {
    VVelmoraInt v = VVelmoraInt::Query(value);
    // A value that is not an integer, or is missing, counts as switched off.
    m_switchedOn = v && v->GetValue() != 0;
    EnablePanelInt();
    return 0;
  }
  return CControlTranslator::UpdateProperty(name, value);
}

int CControlOSDPanel::UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                          IVelmoraObject* value) {
  // A request from inside the panel counts as a user's show, so it also goes through the group
  // rules.
  if (Is(name, kShowPanelLocal)) ShowPanelInt(true);
  return CControlTranslator::UpdateLocalProperty(listener, name, value);
}

int CControlOSDPanel::CloseUpdate(bool batching) {
  {
    CAutoLock lock(m_lock);
    m_updatesClosed = batching;
  }
  return CControlTranslator::CloseUpdate(batching);
}

int CControlOSDPanel::ManageCloseUpdate() {
  bool wanted;
  {
    CAutoLock lock(m_lock);
    wanted = m_updatesClosed;
  }
  // GetDynamicPosition can change m_updatesClosed without touching the base's batching state. This
  // brings the base back in line, outside the lock.
  if (wanted != IsBatching()) CloseUpdate(wanted);
  if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(kUpdateSubFocuses), nullptr);
  return 0;
}

VSmartArray CControlOSDPanel::GetSubFocuses() {
  return IsActive() ? VSmartArray() : CControlTranslator::GetSubFocuses();
}

void CControlOSDPanel::OnService(EVelmoraMobileGlyphService id) {
  // The host runs UpdateRects for every picture; the window's after-update call would
  // take the panel's lock under the hub's.
  if (id == kGlyphServiceAfterUpdate) return;
  CControlTranslator::OnService(id);
}

// ---- enable, show, hide ----

void CControlOSDPanel::EnablePanelInt() {
  const bool was = m_enabled;
  // All four conditions must hold: the host allows it, the switch is on, the style is loaded or
  // the host forces it, and a linked video control, if there is one, is active. Losing any of them
  // hides the panel and drops its picture, while gaining them does not show it.
  m_enabled = m_hostEnable && m_switchedOn && (m_hostForce || m_loaded) && (!m_video || m_video->IsPICActive());
  if (was && !m_enabled) {
    HidePanelIndirect();
    CleanupPanel();
  }
}

int CControlOSDPanel::EnablePanel(bool enable, bool force) {
  m_hostEnable = enable;
  m_hostForce = force;
  EnablePanelInt();
  return 0;
}

bool CControlOSDPanel::ShowPanelInt(bool user) {
  // Dependents may name each other: a show already under way is not started again.
  if (m_showing) return true;
  bool allowed = m_enabled;
  // While a requested hide is still fading, shows are refused; once the level reaches 256 they are
  // allowed again. ForceShowPanel and SingleShowUp get past this by clearing the request first.
  if (m_hideRequest) allowed = allowed && m_hiddenLevel >= 256;
  if (allowed && m_autoHide && m_group && user) allowed = m_group->CheckCollisions(this) == 1;
  if (!allowed) return false;
  m_showing = true;
  m_hideRequest = false;
  ManageControl();
  const bool wasHidden = m_hiddenLevel >= 256;
  ShowMobileDynamic(-1);
  // Only a user's show makes the group take other panels down. SingleShowUp passes false, so a
  // panel brought back by its group does not start another round.
  if (user && m_group) {
    m_group->SingleShowDown(this);
    if (m_focusGlyph) m_group->SingleShowDownFocus(this);
  }
  VSmartArray depends = GetDepends();
  for (int i = 0; depends && i < depends->Count(); ++i) {
    VVelmoraMobileOSDPanel p = VVelmoraMobileOSDPanel::Query(depends->GetIndexed(i).get());
    if (p) p->ShowPanel();
  }
  if (wasHidden) {
    // Level 255 marks a show that has begun: alpha is then 1, not 0. A further call no longer sees
    // a hidden panel, so the focus reset and the ".showed" property go out once per show.
    m_hiddenLevel = 255;
    UpdateSubProperties(UStr(kResetFocus), nullptr);
    if (m_callback && m_propertyName)
      m_callback->SetProperty(ListenerFacet(), m_propertyName + u".showed", static_cast<IVelmoraMobileOSDPanel*>(this));
  }
  m_showing = false;
  return true;
}

int CControlOSDPanel::ShowPanel() {
  // The conditions are worked out again first, because the video control may have become active
  // since the last check. The result is 0 for shown and 1 for refused.
  EnablePanelInt();
  return m_enabled && ShowPanelInt(true) ? 0 : 1;
}

int CControlOSDPanel::ForceShowPanel() {
  m_hideRequest = false;
  return ShowPanel();
}

int CControlOSDPanel::AutoShowPanel() {
  if (!m_autoShow) return 1;
  // In a group, the group decides whether the panel may appear; a panel on its own shows itself.
  if (m_group) return m_group->AutoShowPanel(this);
  return ShowPanel();
}

int CControlOSDPanel::HidePanel() {
  if (m_group) m_group->HideGroup(this);
  // Set before the fade starts, so ShowPanelInt and MobileDynamicPreUpdate do not bring the panel
  // back while it is fading out.
  m_hideRequest = true;
  HideMobileDynamic();
  return 0;
}

int CControlOSDPanel::HidePanelIndirect() {
  HideMobileDynamicIndirect();
  CallMobileDynamic();
  SettleHidden();
  return 0;
}

// For example, level 255 with the transition at rest on 0 goes through MobileDynamicUpdate and
// becomes 256.
void CControlOSDPanel::SettleHidden() {
  // A show from fully hidden sets 255 without a new transition level; a transition that
  // ended at the level it started from reports nothing, so the end is applied here.
  if (!IsDynamicRunning() && m_hiddenLevel < 256 && GetDynamicPos() == 0) MobileDynamicUpdate(false, 0);
}

int CControlOSDPanel::SetSingleShow(IVelmoraSingleShowOSDPanel* group) {
  m_group = group;
  return 0;
}

// Unlike HidePanel this does not call HideGroup, so a group can use it on its members without
// being called back.
int CControlOSDPanel::SingleShowDown() {
  m_hideRequest = true;
  HideMobileDynamic();
  return 0;
}

int CControlOSDPanel::SingleShowDownFocus(IVelmoraMobileOSDPanel* other) {
  if (!m_focusGlyph) return 0;
  VUString mine = m_singleShowName;
  VUString theirs = other ? other->GetSingleShowName() : VUString();
  // Two panels stay up together only if both have the same non-empty single-show name. A missing
  // or empty name matches nothing, not even another empty one.
  const bool same = mine && theirs && mine->GetLength() > 0 && theirs->GetLength() > 0 && UView(mine) == UView(theirs);
  if (!same) SingleShowDown();
  return 0;
}

int CControlOSDPanel::SingleShowUp() {
  m_hideRequest = false;
  ShowPanelInt(false);
  return 0;
}

VVelmoraMobileFocusManager CControlOSDPanel::GetFocusManager() {
  return m_focusGlyph ? VVelmoraMobileFocusManager::Query(m_focusGlyph.Object()) : VVelmoraMobileFocusManager();
}

VSmartArray CControlOSDPanel::GetDepends() {
  CAutoLock lock(m_lock);
  return m_depends;
}

int CControlOSDPanel::SetDepends(ISmartArray* panels) {
  CAutoLock lock(m_lock);
  m_depends = panels;
  return 0;
}

// ---- the host's calls ----

int CControlOSDPanel::RenderPanel(IVelmoraOSDFilter* filter) {
  CAutoLock lock(m_lock);
  m_filter = filter;
  if (m_port) m_port->SetFilter(filter);
  // The host calls this on the media thread while the user-interface thread may be
  // changing the panel's glyphs: the walk that re-creates the children's pictures on the
  // new filter waits for the next update or draw, which run on the user-interface side.
  m_renderPending = true;
  return 0;
}

void CControlOSDPanel::ApplyRender() {
  CAutoLock lock(m_lock);
  if (!m_renderPending) return;
  // Cleared under the lock, so several RenderPanel calls before an update lead to one walk over
  // the glyphs.
  m_renderPending = false;
  HideGlyph(m_callback, m_hidden, true);
}

void CControlOSDPanel::DropPicture() {
  if (m_control && m_filter) m_filter->RemoveControl(m_control.get());
  m_control = nullptr;
  m_canvas = nullptr;
  m_scaledCanvas = nullptr;
}

int CControlOSDPanel::RemovePanel() {
  CAutoLock lock(m_lock);
  // The picture has to go while m_filter is still set, since DropPicture uses it to remove the
  // control.
  if (m_control && m_filter) DropPicture();
  m_filter = nullptr;
  return 0;
}

int CControlOSDPanel::CleanupPanel() {
  CAutoLock lock(m_lock);
  // Drops the picture and the image but keeps the filter, so the panel remains attached to its
  // host.
  DropPicture();
  m_image = nullptr;
  return 0;
}

int CControlOSDPanel::UpdateRects() {
  // The order matters: the new filter is applied first, then the transition moves on, and only
  // then is m_dirty read, so changes made by either step are painted in this same call.
  ApplyRender();
  CallMobileDynamic();
  SettleHidden();
  bool repaint;
  {
    CAutoLock lock(m_lock);
    repaint = m_dirty && m_filter;
    // Cleared before painting, so an Invalidate that arrives meanwhile is kept for the next call.
    // Without a filter the flag stays set until there is one.
    if (repaint) m_dirty = false;
  }
  if (repaint) CControlTranslator::UpdateRects();
  return 0;
}

int CControlOSDPanel::UpdatePanelPosition() {
  ManageControl();
  {
    CAutoLock lock(m_lock);
    if (m_control) m_control->SetPosition(GetDynamicPosition(nullptr));
  }
  SendSuspensionEvent();
  if (m_video) m_video->SetDelta(m_position.TopLeft());
  return 0;
}

int CControlOSDPanel::SetScale(fixpoint<8> scale) {
  CAutoLock lock(m_lock);
  // An unchanged scale returns early, which keeps the present picture instead of dropping it.
  if (scale == m_scale) return 0;
  m_scale = scale;
  if (m_port) m_port->SetScale(scale);
  // CleanupPanel takes m_lock again while it is held here, so the lock must be re-entrant.
  // MobileDynamicUpdate relies on the same when it calls GetDynamicPosition.
  CleanupPanel();
  return 0;
}

VVelmoraMobileAcceleratorViewPort CControlOSDPanel::GetViewPort() {
  CAutoLock lock(m_lock);
  return VVelmoraMobileAcceleratorViewPort(m_port.get());
}

// ---- actions ----

int CControlOSDPanel::OnAction(SPoint point, SInterAction action) {
  if (!m_enabled) return 0;
  const bool fullyHidden = m_hiddenLevel >= 256;
  if (action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp) {
    // Keys go to the focus glyph alone, and not once a hide has been asked for. A key it handles
    // renews the show.
    if (fullyHidden || !m_focusGlyph || m_hideRequest) return 0;
    const int r = m_focusGlyph->OnAction(point, action);
    if (r != 0) ShowPanelInt(true);
    return r;
  }
  if (action.kind == kGlyphActionOSDProbe) {
    if (!m_noHideScreenArea || fullyHidden) return 0;
    ShowPanelInt(true);
    return kGlyphActionTaken;
  }
  // Both bits are required; a filter with just one of them does not get actions during fades.
  const bool fadeActions = m_filter && (m_filter->GetCAPs() & kCapsFadeActions) == kCapsFadeActions;
  if (m_hiddenLevel == 0 || (!fullyHidden && fadeActions)) {
    const int r = CControlTranslator::OnAction(point, action);
    // Anything the glyphs take renews the show, except a hit probe, which only asks what lies at
    // the point.
    if (r != 0 && action.kind != kGlyphActionHitProbe) ShowPanelInt(true);
    return r;
  }
  if (fullyHidden) {
    // On a hidden panel only a press without the no-pass bit can bring it up, and only with
    // auto-show on. The probe below checks that the point hits a glyph; the press itself is not
    // forwarded, so it shows the panel without triggering a control.
    if (!m_autoShow || action.kind != kGlyphActionPress || (action.button & kNoPassBit)) return 0;
    const int probe = CControlTranslator::OnAction(point, SInterAction(kGlyphActionHitProbe, 0));
    if (probe == 0) return 0;
    return AutoShowPanel() == 0 ? probe : 0;
  }
  // What remains is a partly faded panel whose filter takes no actions during fades. Probes miss,
  // and other actions that hit a glyph only ask for the panel to be shown again.
  if (action.kind == kGlyphActionHitProbe) return 0;
  const int probe = CControlTranslator::OnAction(point, SInterAction(kGlyphActionHitProbe, 0));
  if (probe == 0) return 0;
  return ShowPanelInt(true) ? probe : 0;
}

// ---- geometry ----

int CControlOSDPanel::Invalidate(IVelmoraMobileGlyph* child, const SRect* area) {
  {
    CAutoLock lock(m_lock);
    m_dirty = true;
  }
  return CControlTranslator::Invalidate(child, area);
}

void CControlOSDPanel::Resize(const SRect& newRect, const SRect& oldRect) {
  // The old picture no longer fits the new size, so it is dropped before the layout changes. Move
  // keeps it and only sets a new position.
  CleanupPanel();
  CControlTranslator::Resize(newRect, oldRect);
  UpdateBoundRect();
  UpdateCanvasRect(nullptr, true);
}

void CControlOSDPanel::Move(const SRect& newRect, const SRect& oldRect) {
  CControlTranslator::Move(newRect, oldRect);
  UpdateBoundRect();
  ManageControl();
  {
    CAutoLock lock(m_lock);
    if (m_control) m_control->SetPosition(GetDynamicPosition(nullptr));
  }
  SendSuspensionEvent();
  if (m_video) m_video->SetDelta(m_position.TopLeft());
}

// ---- the transition ----

int CControlOSDPanel::MobileDynamicPreUpdate() {
  bool keep = false;
  {
    CAutoLock lock(m_lock);
    // While the pointer is over a child and no hide was requested, each step asks for an automatic
    // show, which keeps the panel from fading under the pointer.
    keep = !m_hideRequest && PointerChild() != nullptr && SupportMobileDynamic() == 1;
  }
  if (keep) AutoShowPanel();
  return 0;
}

int CControlOSDPanel::MobileDynamicUpdate(bool, int value) {
  {
    CAutoLock lock(m_lock);
    // The transition counts towards visible and the level towards hidden, so a value of 64 gives
    // level 192.
    m_hiddenLevel = 256 - value;
  }
  ManageControl();
  {
    CAutoLock lock(m_lock);
    // Passing the image also sets its alpha; the position updates elsewhere pass nullptr and
    // change the port's alpha only.
    const SPoint at = GetDynamicPosition(m_image.get());
    if (m_control) m_control->SetPosition(at);
  }
  SendSuspensionEvent();
  return 0;
}

int CControlOSDPanel::MobileDynamicListen() {
  // m_listening keeps registration and removal paired, so repeated calls in either direction do
  // nothing.
  if (!m_services || m_listening) return 0;
  m_listening = true;
  return m_services->RegisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                      kGlyphServiceAnimation);
}

int CControlOSDPanel::MobileDynamicUnlisten() {
  if (!m_services || !m_listening) return 0;
  m_listening = false;
  return m_services->UnregisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                        kGlyphServiceAnimation);
}

SPoint CControlOSDPanel::GetDynamicPosition(IVelmoraOSDImage* image) {
  CAutoLock lock(m_lock);
  SPoint p = m_position.TopLeft();
  int alpha = 255;
  if (m_hiddenLevel >= 256) {
    p.x += m_groundDelta.width;
    p.y += m_groundDelta.height;
    alpha = 0;
  } else if (m_hiddenLevel > 0) {
    // The offset grows with the level: at level 64 with a ground delta 40 high, y moves by 10 and
    // alpha is 192. At level 0 the panel is at its own place with alpha 255.
    p.x += m_hiddenLevel * m_groundDelta.width / 256;
    p.y += m_hiddenLevel * m_groundDelta.height / 256;
    alpha = 256 - m_hiddenLevel;
  }
  if (image) image->SetAlpha(alpha);
  if (m_port) m_port->SetGlobalAlpha(alpha);
  // Updates are closed exactly while alpha is 0. Crossing that line only sets a flag here, because
  // the lock is held; callers follow up with SendSuspensionEvent after releasing it.
  if ((alpha == 0) != m_updatesClosed) {
    m_updatesClosed = alpha == 0;
    m_suspensionChanged = true;
  }
  if (m_filter) {
    const SRect visible = m_filter->GetVisibleRect();
    p.x += visible.left;
    p.y += visible.top;
  }
  // A raw value of 256 is a scale of one. Scaling comes last, so it applies to the filter's
  // visible offset as well as the panel's own position.
  if (m_scale.raw != 256) p = BaseMulPoint(p, m_scale);
  return p;
}

void CControlOSDPanel::SendSuspensionEvent() {
  {
    CAutoLock lock(m_lock);
    // The flag is taken under the lock and the event sent after it is released, so each change is
    // announced once and receivers do not run under this panel's lock.
    if (!m_suspensionChanged) return;
    m_suspensionChanged = false;
  }
  if (!m_services) return;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  if (!factory) return;
  VVelmoraMediaEvent_OnID e = factory->CreateEvent_OnID(kManageCloseUpdateCommand, static_cast<IVelmoraMobileOSDPanel*>(this));
  if (e) m_services->SendEvent(e.get());
}
