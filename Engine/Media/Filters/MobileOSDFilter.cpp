/*
 * Hosts the on-screen panels of a style: it collects them, groups those that share a single-show
 * name, links their dependencies, and passes show, hide, property, layout and pointer calls on to
 * them. SetOSDStyle must come before SetPropertyBank, because the bank call builds the panel and
 * group lists from the style. Calls by name go through Named, calls to every panel through All.
 * OnResizeInt derives the scale from the picture rectangle; rendering hands that scale to the
 * panels, and OnActionInt applies its inverse to pointer positions.
 */
#include "Engine/Media/Filters/MobileOSDFilter.h"

#include <algorithm>

using namespace velmora;

namespace {

// Set by OnResizeInt to "VGA" or "qVGA" for styles that state no preferred size.
constexpr char16_t kResolutionProperty[] = u"fullscreen_osd_resolution.state";

VVelmoraMobileGlyph GlyphOf(IVelmoraMobileOSDPanel* panel) {
  VVelmoraMobileGlyph g;
  if (panel) g.QueryFrom(VelmoraToObject(panel));
  return g;
}

// The pieces of a comma-separated list, blanks trimmed at both ends, empty ones skipped.
std::vector<VUString> SplitNames(IUString* text) {
  std::vector<VUString> out;
  if (!text) return out;
  const char16_t* s = text->GetText();
  const int n = text->GetLength();
  int start = 0;
  // The bound includes n so that the piece after the last comma is visited too. For "a, b,," (n =
  // 6) the pieces are "a", " b" and two empty ones, which gives "a" and "b"; start then becomes 7
  // and the loop ends.
  while (start <= n) {
    int end = start;
    while (end < n && s[end] != u',') ++end;
    int a = start, b = end;
    while (a < b && s[a] == u' ') ++a;
    while (b > a && s[b - 1] == u' ') --b;
    if (b > a) out.push_back(UStr(s + a, b - a));
    start = end + 1;
  }
  return out;
}

}  // namespace

CMobileOSDFilter::CMobileOSDFilter() = default;

CMobileOSDFilter::~CMobileOSDFilter() {
  // The style may be held elsewhere and outlive this object, so it must not keep a callback
  // pointing here.
  if (m_style) m_style->SetCallback(nullptr);
  CleanGroups();
}

void CMobileOSDFilter::CleanGroups() {
  // Makes a repeated call harmless: the destructor may run after SetPropertyBank(nullptr) has
  // already dropped the groups.
  if (!m_groups) return;
  const int n = m_groups->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraSingleShowOSDPanel g = m_groups->TGetIndexed(i)) g->Clean();
  m_groups = nullptr;
}

std::vector<VVelmoraMobileOSDPanel> CMobileOSDFilter::All() {
  std::vector<VVelmoraMobileOSDPanel> out;
  // Works from its own reference and returns a copy without null entries, so callers can go on
  // looping even if a panel call makes this host replace or drop m_panels.
  VSmartTArray<VVelmoraMobileOSDPanel> panels = m_panels;
  if (!panels) return out;
  const int n = panels->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraMobileOSDPanel p = panels->TGetIndexed(i)) out.push_back(p);
  return out;
}

// Collects the panels in which FindGlyph finds the name, in list order; several may match. Panels
// that are not switched on are left out, so the calls by name (show, hide, enable, find) do not
// reach them.
std::vector<VVelmoraMobileOSDPanel> CMobileOSDFilter::Named(const char16_t* name) {
  std::vector<VVelmoraMobileOSDPanel> out;
  if (!name) return out;
  VUString text = UStr(name);
  for (VVelmoraMobileOSDPanel& p : All()) {
    if (!p->IsSwitchedOn()) continue;
    VVelmoraMobileGlyph g = GlyphOf(p);
    if (g && g->FindGlyph(text, false)) out.push_back(p);
  }
  return out;
}

// ---- IVelmoraMobileOSDFilter ----

int CMobileOSDFilter::UpdateProperty(IUString* name, IVelmoraObject* value) {
  VVelmoraMobileStyle style = m_style;
  // Goes straight to the style, unlike SetProperty, which goes to the bank.
  return style ? style->UpdateProperty(name, value) : kMediaFailed;
}

int CMobileOSDFilter::SetOSDStyle(IVelmoraMobileStyle* style) {
  // Only stored: no panels are collected and no callback is set until SetPropertyBank is called
  // with a bank.
  m_style = style;
  return 0;
}

int CMobileOSDFilter::Cleanup() {
  // Must come first, since it walks m_panels, which the following lines drop.
  CleanupPanels();
  m_panels = nullptr;
  if (m_style) m_style->SetCallback(nullptr);
  SetPropertyBank(nullptr);
  m_style = nullptr;
  return 0;
}

int CMobileOSDFilter::SetVGADecider(IVelmoraMediaVGADecider* decider) {
  m_decider = decider;
  return 0;
}

// A null bank takes the host apart: callback, panels, bank and groups go. A bank with a style set
// builds everything anew, so a repeated call replaces the earlier panels and groups. A bank
// without a style is only remembered, and the call must be repeated once the style is there.
int CMobileOSDFilter::SetPropertyBank(IVelmoraMobilePropertyBank* bank) {
  if (!bank) {
    if (m_style) m_style->SetCallback(nullptr);
    m_panels = nullptr;
    m_bank = nullptr;
    CleanGroups();
    return 0;
  }
  m_bank = bank;
  if (!m_style) return 0;

  VSmartTArray<VVelmoraMobileOSDPanel> panels;
  if (VSmartArray found = m_style->GetOSDPanels()) {
    const int n = found->Count();
    for (int i = 0; i < n; ++i) {
      VVelmoraMobileOSDPanel p;
      if (VVelmoraObject o = found->GetIndexed(i)) p.QueryFrom(o.get());
      if (p && panels) panels->Add(VelmoraToObject(p.get()));
    }
  }
  CleanGroups();
  // Has to be set before All() is called below, because All() reads this member.
  m_panels = panels;
  VSmartTArray<VVelmoraSingleShowOSDPanel> groups;
  // One focus object, made from the whole panel list, is shared by all the groups.
  auto focus = std::make_shared<CVelmoraSingleShowOSDPanelFocus>(panels);
  std::vector<VVelmoraMobileOSDPanel> all = All();
  for (const VVelmoraMobileOSDPanel& p : all) {
    VUString name = p->GetSingleShowName();
    // Panels without a single-show name stay outside the groups. Three panels named "menu", "" and
    // "menu" give one group of two panels.
    if (!name || name->GetLength() == 0) continue;
    VVelmoraSingleShowOSDPanel group;
    const int n = groups ? groups->Count() : 0;
    for (int i = 0; i < n && !group; ++i) {
      VVelmoraSingleShowOSDPanel g = groups->TGetIndexed(i);
      if (g && OSDSameText(g->GetSingleShowName(), name)) group = g;
    }
    if (!group) {
      Var<CVelmoraSingleShowOSDPanel> made = VelmoraNew<CVelmoraSingleShowOSDPanel>(focus, name);
      group = VVelmoraSingleShowOSDPanel(made.get());
      if (groups && group) groups->Add(VelmoraToObject(group.get()));
    }
    if (group) group->AddPanel(p);
  }
  m_groups = groups;

  m_style->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(this));

  // A separate pass, so that every group has all its panels before focuses are shared.
  if (groups) {
    const int n = groups->Count();
    for (int i = 0; i < n; ++i)
      if (VVelmoraSingleShowOSDPanel g = groups->TGetIndexed(i)) g->ShareFocuses();
  }

  // Dependencies may name any other panel of the list.
  for (const VVelmoraMobileOSDPanel& p : all) {
    VUString depends = p->GetDependsName();
    if (!depends || depends->GetLength() == 0) continue;
    VSmartArray list(VelmoraCreate);
    // A panel with the list "a, b" depends on each other panel whose property name is "a" or "b".
    // Names that match nothing are skipped, and a panel never becomes its own dependency.
    for (const VUString& piece : SplitNames(depends)) {
      for (const VVelmoraMobileOSDPanel& other : all) {
        if (other.get() == p.get()) continue;
        VVelmoraMobileGlyph g = GlyphOf(other);
        if (g && OSDSameText(g->GetPropertyName(), piece)) list->Add(VelmoraToObject(other.get()));
      }
    }
    p->SetDepends(list);
  }
  return 0;
}

int CMobileOSDFilter::CleanupPanels() {
  for (VVelmoraMobileOSDPanel& p : All()) p->CleanupPanel();
  return 0;
}

// Goes on to the next match only while the answer is 1, which an active panel gives without being
// called. If all matches pass, the first one is forced to show anyway. If the first is inactive
// and ForceShowPanel answers 0, the second is not touched and 0 is returned. A name without a
// match answers 1.
int CMobileOSDFilter::ShowPanel(const char16_t* name) {
  std::vector<VVelmoraMobileOSDPanel> named = Named(name);
  int result = 1;
  for (size_t i = 0; i < named.size() && result == 1; ++i) {
    result = named[i]->IsActive() ? 1 : 0;
    if (result == 0) result = named[i]->ForceShowPanel();
  }
  if (result == 1 && !named.empty()) result = named[0]->ForceShowPanel();
  return result;
}

int CMobileOSDFilter::HidePanel(const char16_t* name, bool indirect) {
  int result = 1;
  for (VVelmoraMobileOSDPanel& p : Named(name)) {
    // The first answer other than 1 ends the loop and is returned, so later matches stay as they
    // were.
    if (result != 1) break;
    result = indirect ? p->HidePanelIndirect() : p->HidePanel();
  }
  return result;
}

int CMobileOSDFilter::IsAnyPanelActive() {
  for (VVelmoraMobileOSDPanel& p : All())
    if (!p->IsActive()) return 0;
  return 1;
}

// Answers 1 only if no match is inactive; that includes a name with no match, so 1 does not prove
// that such a panel exists.
int CMobileOSDFilter::IsPanelActive(const char16_t* name) {
  for (VVelmoraMobileOSDPanel& p : Named(name))
    if (!p->IsActive()) return 0;
  return 1;
}

int CMobileOSDFilter::EnablePanel(const char16_t* name, bool enable, bool force) {
  for (VVelmoraMobileOSDPanel& p : Named(name)) p->EnablePanel(enable, force);
  return 0;
}

int CMobileOSDFilter::EnablePanels(bool enable, bool force) {
  for (VVelmoraMobileOSDPanel& p : All()) p->EnablePanel(enable, force);
  return 0;
}

int CMobileOSDFilter::ShowPanels() {
  // Unlike ShowPanel, this asks each panel even after one has answered 0, and reports that 0 at
  // the end.
  int result = 1;
  for (VVelmoraMobileOSDPanel& p : All())
    if (p->AutoShowPanel() == 0) result = 0;
  return result;
}

int CMobileOSDFilter::HidePanels(bool indirect) {
  for (VVelmoraMobileOSDPanel& p : All()) indirect ? p->HidePanelIndirect() : p->HidePanel();
  return 0;
}

VVelmoraMobileOSDPanel CMobileOSDFilter::FindPanel(const char16_t* name) {
  std::vector<VVelmoraMobileOSDPanel> named = Named(name);
  return named.empty() ? VVelmoraMobileOSDPanel() : named[0];
}

// ---- the bank, with this host as the listener ----

int CMobileOSDFilter::ListenProperty(IVelmoraMobilePropertyListener*, IUString* name) {
  // The listener argument is ignored here and in the four calls below: the bank sees this host in
  // place of the caller. The local reference keeps the bank alive if the call leads to
  // SetPropertyBank(nullptr).
  VVelmoraMobilePropertyBank bank = m_bank;
  return bank ? bank->ListenProperty(Listener(), name) : kMediaFailed;
}

int CMobileOSDFilter::UnlistenProperty(IVelmoraMobilePropertyListener*, IUString* name) {
  VVelmoraMobilePropertyBank bank = m_bank;
  return bank ? bank->UnlistenProperty(Listener(), name) : kMediaFailed;
}

VVelmoraObject CMobileOSDFilter::GetProperty(IVelmoraMobilePropertyListener*, IUString* name) {
  VVelmoraMobilePropertyBank bank = m_bank;
  return bank ? bank->GetProperty(Listener(), name) : VVelmoraObject();
}

int CMobileOSDFilter::SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  VVelmoraMobilePropertyBank bank = m_bank;
  return bank ? bank->SetProperty(Listener(), name, value) : kMediaFailed;
}

int CMobileOSDFilter::PostProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  VVelmoraMobilePropertyBank bank = m_bank;
  return bank ? bank->PostProperty(Listener(), name, value) : kMediaFailed;
}

// ---- scale, segments, layout, actions ----

void CMobileOSDFilter::SetScale(fixpoint<8> scale) {
  CAutoLock lock(m_mutex);
  m_scale = scale;
}

fixpoint<8> CMobileOSDFilter::GetScale() {
  CAutoLock lock(m_mutex);
  return m_scale;
}

int CMobileOSDFilter::OSDNewSegment() {
  CAutoLock lock(m_mutex);
  VVelmoraOSDFilter filter = m_filter;
  for (VVelmoraMobileOSDPanel& p : All()) {
    // Handed over before every render, so each panel draws with the host's current scale whatever
    // it held before.
    p->SetScale(m_scale);
    p->RenderPanel(filter);
  }
  return CComplexOSDFilter::OSDNewSegment();
}

void CMobileOSDFilter::OSDEndOfStream() {
  CAutoLock lock(m_mutex);
  // The panels are taken down before the base class ends its stream.
  for (VVelmoraMobileOSDPanel& p : All()) p->RemovePanel();
  CComplexOSDFilter::OSDEndOfStream();
}

// Fits the style to the applied rectangle. A style with a preferred size is scaled by the ratio of
// the shorter sides; one without keeps the current scale and is told its resolution class instead.
// The style then gets its rectangle in unscaled units, and the panels follow.
void CMobileOSDFilter::OnResizeInt() {
  const SRect applied = GetAppliedRect();
  const int w = applied.Width(), h = applied.Height();
  CleanupPanels();
  VVelmoraMobileStyle style = m_style;
  if (!style) return;
  const SSize pref = style->GetPrefSize();
  if (pref.width != 0 || pref.height != 0) {
    const int m = std::min(pref.width, pref.height);
    // An empty rectangle keeps the scale (it would divide the layout by zero).
    if (std::min(w, h) > 0) {
      // The scale has 8 fraction bits, so 256 means 1.0. A preferred size of 240 x 320 on 480 x
      // 800 gives 480 * 256 / 240 = 512, that is 2.0, before BaseArrangeFix. If one preferred side
      // is 0 the scale is 1.0. The product is formed in 64 bits so that a large side cannot
      // overflow.
      fixpoint<8> s(m <= 0 ? 256 : int32_t(int64_t(std::min(w, h)) * 256 / m));
      BaseArrangeFix(s, false);
      if (s.raw > 0 && s != GetScale()) {
        SetScale(s);
        for (VVelmoraMobileOSDPanel& p : All()) p->SetScale(s);
      }
    }
  } else {
    // Without a decider the style is told "qVGA", whatever the size.
    const bool vga = m_decider && m_decider->IsVGA(SSize{w, h}) != 0;
    VUString value = UStr(vga ? u"VGA" : u"qVGA");
    style->UpdateProperty(UStr(kResolutionProperty), VelmoraToObject(value.get()));
  }
  // 65536 / raw is the inverse scale in the same format: for 512 it is 128, or 0.5, so 480 x 800
  // is laid out as 240 x 400.
  const SSize layout = BaseMulSize(SSize{w, h}, fixpoint<8>(65536 / GetScale().raw));
  style->SetPosition(SRect{0, 0, layout.width, layout.height}, false);
  for (VVelmoraMobileOSDPanel& p : All()) p->UpdatePanelPosition();
}

void CMobileOSDFilter::UpdateRectsInt() {
  std::vector<VVelmoraMobileOSDPanel> all = All();
  for (size_t i = 0; i < all.size(); ++i) all[i]->UpdateRects();
}

int CMobileOSDFilter::OnAction(SPoint point, SInterAction action) {
  // Held through the whole dispatch to keep the layout steady; it is recursive, so a handler may
  // come back into this host on the same thread.
  std::lock_guard<std::recursive_mutex> layout(m_layout);
  if (!IsFileOpened()) return 0;
  return OnActionInt(point, action);
}

int CMobileOSDFilter::OnActionInt(SPoint point, SInterAction action) {
  const SRect applied = GetAppliedRect();
  // Maps the point into layout units: first relative to the applied rectangle, then through the
  // filter, then by the inverse scale. With the rectangle at (10, 20) and scale 512, point (110,
  // 220) becomes (100, 200) and, if the filter leaves it alone, (50, 100).
  SPoint q{point.x - applied.left, point.y - applied.top};
  if (VVelmoraOSDFilter filter = GetOSDFilter()) q = filter->GetVirtualPoint(q);
  const fixpoint<8> scale = GetScale();
  if (scale.raw != 256 && scale.raw > 0) q = BaseMulPoint(q, fixpoint<8>(65536 / scale.raw));
  CheckResize();
  VVelmoraMobileStyle style = m_style;
  // A press is preceded by a probe at the same point, whose answer is ignored; the press itself
  // follows below. With kOSDActionNoPass set the style receives neither, and the result is 0.
  if (action.kind == kGlyphActionPress && !(action.button & kOSDActionNoPass) && style)
    style->OnAction(q, SInterAction(kGlyphActionOSDProbe, 0));
  if (action.button & kOSDActionNoPass) return 0;
  return style ? style->OnAction(q, action) : 0;
}
