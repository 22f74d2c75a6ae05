/*
 * Connects a skin-described window root with a native window. ShowDialog stores the helpers, takes
 * or makes the window and passes it the shadow; from then on damage goes out through
 * InvalidateNoBuffer and comes back as Paint calls, while moves arrive through PositionChanging
 * and PositionChanged. m_window links the two directions and is null while nothing is shown.
 * HideDialog undoes the connection in a fixed order, because either side may hold the other's last
 * reference.
 */
#include "Engine/Velmora2Mobile/Controls/ControlDialog.h"

namespace {

constexpr char16_t kPostProperties[] = u"postProperties";

}  // namespace

CControlDialog::CControlDialog() = default;

// A clone takes over the window reference but not the layouter or post actions, which come with
// its own ShowDialog.
CControlDialog::CControlDialog(CControlDialog* prototype) : TControlDialogBase(prototype) {
  if (!prototype) return;
  m_snapTL = prototype->m_snapTL;
  m_snapBR = prototype->m_snapBR;
  m_power = prototype->m_power;
  m_minWindowSize = prototype->m_minWindowSize;
  m_doubleClickTime = prototype->m_doubleClickTime;
  m_shadowLevels = prototype->m_shadowLevels;
  m_shadowDx = prototype->m_shadowDx;
  m_shadowDy = prototype->m_shadowDy;
  m_window = prototype->m_window;
}

CControlDialog::~CControlDialog() = default;

VVelmoraMobileStyle CControlDialog::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlDialog>(this)); }

int CControlDialog::LevelsOf(int size) {
  int levels = 0;
  // Counts halvings down to 2: 9 goes 9, 4, 2 and gives 3 levels. For 1, 0 and negative sizes the
  // loop does not run.
  for (int s = size; s >= 2; s >>= 1) ++levels;
  return levels;
}

int CControlDialog::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlTranslator::LoadGlyphStyle(element, server);
  if (base < 0 || !element || !server) return base;
  XRESULT result(base);
  // An absent attribute leaves the value as it was, so defaults survive; the same holds for the
  // two snap sizes.
  if (VUString min = server->GetParameter(element, u"minSize", nullptr)) m_minWindowSize = server->GetSize(min, &result);
  if (VUString tl = server->GetParameter(element, u"snapDeltaTopleft", nullptr)) m_snapTL = server->GetSize(tl, &result);
  if (VUString br = server->GetParameter(element, u"snapDeltaBottomright", nullptr))
    m_snapBR = server->GetSize(br, &result);
  m_power = server->GetInt(element, u"snapPower", m_power, nullptr, false);
  const int doubleClick = element->GetParameterI32(u"doubleClickTime");
  if (doubleClick > 0) m_doubleClickTime = doubleClick;
  // Unlike the values above, the shadow settings are overwritten even when absent. An absent
  // shadowSize reads as -1 and so gives 0 levels.
  m_shadowDx = element->GetParameterI32(u"shadowDx");
  m_shadowDy = element->GetParameterI32(u"shadowDy");
  m_shadowLevels = LevelsOf(element->GetParameterI32(u"shadowSize"));
  return result;
}

VSmartTArray<VUString> CControlDialog::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlTranslator::GetPropertiesList();
  if (!names) names = VSmartTArray<VUString>();
  if (names) names->Add(UStr(kPostProperties).Object());
  return names;
}

int CControlDialog::UpdateProperty(IUString* name, IVelmoraObject* value) {
  // The base class handles the property first, and only then are the collected rectangles sent
  // out. The value given for "postProperties" plays no part in that.
  const int r = CControlTranslator::UpdateProperty(name, value);
  if (name && UView(name) == kPostProperties) UpdateRects();
  return r;
}

int CControlDialog::InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph*, bool paint) {
  // Before a window is set and after HideDialog there is nowhere to send damage, so it is dropped.
  if (m_window) m_window->UpdateRect(rect, paint);
  return 0;
}

// ---- showing ----

int CControlDialog::ShowDialog(IVelmoraMobileWindow* window, SRect rect, IVelmoraMobileWindow*,
                               IVelmoraMobileGlyphCallback* callback, IVelmoraMobileWindowLayouter* layouter,
                               IVelmoraMobilePostActions* postActions) {
  // The layouter is stored before the window is created, so a PositionChanging that arrives during
  // creation can already use it.
  m_layouter = layouter;
  m_postActions = postActions;
  SetUpdateMode(true, nullptr, nullptr, nullptr);
  // Taken from the argument, since m_window is set in both cases below. Only a window made here is
  // positioned, created and given a first layout.
  const bool made = !window;
  if (window) {
    // Whoever made the window connects its callback.
    m_window = window;
  } else {
    m_window = VWindow(VelmoraCreate);
    if (m_window) {
      m_window->SetCallback(WindowCallbackFacet());
      m_window->SetMainTitle(UStr(u"Statistics"));
      m_window->SetStyle(kWindowStyle);
      m_window->SetOnTop(false);
      m_window->EnableAlpha(true);
    }
  }
  if (m_window) m_window->SetShadow(m_shadowLevels, m_shadowDx, m_shadowDy);
  SRect client;
  if (made && m_window) {
    // The rectangle's size is used only when both preferred dimensions are 0. A rectangle from
    // (100, 50) to (500, 350) then gives 400 by 300; with a preferred 640 by 480 the window spans
    // (100, 50) to (740, 530).
    if (m_prefSize.width == 0 && m_prefSize.height == 0) m_prefSize = SSize{rect.Width(), rect.Height()};
    m_window->SetPosition(
        SRect{rect.left, rect.top, rect.left + m_prefSize.width, rect.top + m_prefSize.height});
    m_window->Create();
    // The client area starts at 0, 0 whatever the window's place on the screen, because the dialog
    // is laid out in client coordinates.
    client = SRect{0, 0, m_prefSize.width, m_prefSize.height};
  }
  SetCallback(callback);
  // The window reports no first size: the dialog fills the client area it asked for.
  if (made && m_window) SetPosition(client, m_hidden);
  return 0;
}

int CControlDialog::HideDialog() {
  // The window may hold the last reference to this dialog.
  Var<CControlDialog> keep(this);
  if (m_window) {
    // The local reference keeps the window alive through both calls, while the cleared member
    // makes InvalidateNoBuffer drop damage raised during the destruction. The callback is removed
    // after Destroy, so the dialog stays connected until then.
    VWindow window = m_window;
    m_window = nullptr;
    window->Destroy();
    window->SetCallback(nullptr);
  }
  // Runs even if there was no window, so the dialog is detached from its glyph callback in either
  // case.
  SetCallback(nullptr);
  m_postActions = nullptr;
  // The layouter may hold this dialog as a window's settings; a hidden dialog keeps none.
  m_layouter = nullptr;
  return 0;
}

// ---- window callbacks ----

int CControlDialog::PositionChanging(const SRect& proposed, SRect& result) {
  // Without a layouter, result is not written and 0 is returned.
  if (!m_layouter) return 0;
  return m_layouter->PositionChanging(m_window.get(), proposed, result);
}

int CControlDialog::PositionChanged(IVelmoraCanvas*, const SRect&, const SRect& newRect, bool) {
  // Passes the present hidden state on, so a move or resize does not show a hidden dialog.
  SetPosition(newRect, m_hidden);
  return 0;
}

int CControlDialog::Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) {
  // The caller's rectangle is emptied before painting, and nothing is written to it afterwards.
  if (result) *result = SRect{};
  return OnPaint(canvas, SPoint{0, 0}, &rect);
}

int CControlDialog::CheckUpdate() {
  if (m_postActions) m_postActions->PostActions();
  return 0;
}
