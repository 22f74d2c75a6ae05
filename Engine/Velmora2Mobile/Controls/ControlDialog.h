// CControlDialog (skin tag "dialog", module "ControlDialog", control kind 23): a window
// root that lives in a top-level native window of its own (IVelmoraMobileWindow, 637).
// Its facets: IVelmoraMobileDialog (645) and the window's callback
// IVelmoraMobileWindowCallback (636, which also answers 372).
//
// ShowDialog adopts the given window, or makes one (title "Statistics", style 26, not on
// top, alpha) of the rectangle's size (of the preferred size when the dialog has one) at
// the rectangle's top-left, creates it and lays the dialog out over its client area. The
// dialog then collects its damage in a dirty list; UpdateRects (glyph service 2, or an
// update of the property "postProperties") hands each merged rectangle to the window,
// which asks the dialog to Paint it into the window's canvas. HideDialog destroys the
// window, adopted or made, and detaches the dialog.
//
// Window callbacks: pointer actions go through the window root's handling (hit-test
// codes included); PositionChanging goes to the window layouter given to ShowDialog
// (accepted unchanged without one); PositionChanged lays the dialog out at the window's
// new client rectangle; CheckUpdate runs the post actions.
//
// Skin attributes (after the window root's): minSize, snapDeltaTopleft,
// snapDeltaBottomright (sizes), snapPower (default 10), doubleClickTime (taken above 0;
// default 500), shadowDx, shadowDy (-1 when absent), shadowSize (levels: the base-2
// logarithm for 2 or more, else 0). The window gets SetShadow(levels, dx, dy).
//
// Ownership: the window, layouter and post actions are counted while shown; the window
// holds the dialog as its callback until HideDialog, which lets all three go. No lock:
// the user-interface thread.
#pragma once

#include "Engine/API/IMainBrowser.h"
#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"

typedef CExtends2<CControlTranslator, IVelmoraMobileDialog, CVIDTemplate<GID_IVelmoraMobileDialog>,
                  IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>>
    TControlDialogBase;

class CControlDialog : public TControlDialogBase {
 public:
  typedef Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> VWindow;

  static constexpr int kDefaultPower = 10;
  static constexpr int kDefaultDoubleClickTime = 500;
  // The window style and title of a window the dialog makes.
  static constexpr unsigned kWindowStyle = 26;

  CControlDialog();
  explicit CControlDialog(CControlDialog* prototype);
  ~CControlDialog() override;

  const char16_t* GetTagName() override { return u"dialog"; }
  const char* GetModuleName() override { return "ControlDialog"; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VSmartTArray<VUString> GetPropertiesList() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph* glyph, bool paint) override;

  // The window root's pointer handling, also for the window.
  int OnAction(SPoint point, SInterAction action) override { return CControlTranslator::OnAction(point, action); }

  // IVelmoraMobileWindowCallback
  int PositionChanging(const SRect& proposed, SRect& result) override;
  int PositionChanged(IVelmoraCanvas* canvas, const SRect& oldRect, const SRect& newRect, bool fullscreen) override;
  int Paint(IVelmoraCanvas* canvas, SRect rect, SRect* result) override;
  int CheckUpdate() override;
  int Minimize(bool) override { return 0; }

  // IVelmoraMobileDialog
  int ShowDialog(IVelmoraMobileWindow* window, SRect rect, IVelmoraMobileWindow* parent,
                 IVelmoraMobileGlyphCallback* callback, IVelmoraMobileWindowLayouter* layouter,
                 IVelmoraMobilePostActions* postActions) override;
  int HideDialog() override;
  VWindow GetWindow() override { return m_window; }
  SSize GetMinSize() override { return m_minWindowSize; }
  SSize GetSnapTL() override { return m_snapTL; }
  SSize GetSnapBR() override { return m_snapBR; }
  int GetPower() override { return m_power; }
  int GetDoubleClickTime() override { return m_doubleClickTime; }

  int ShadowLevels() const { return m_shadowLevels; }
  int ShadowDx() const { return m_shadowDx; }
  int ShadowDy() const { return m_shadowDy; }
  // Levels for a skin shadow size: floor(log2(size)) from 2 on, else 0.
  static int LevelsOf(int size);

 private:
  IVelmoraMobileWindowCallback* WindowCallbackFacet() { return static_cast<IVelmoraMobileWindowCallback*>(this); }

  VVelmoraMobileWindowLayouter m_layouter;
  VWindow m_window;
  SSize m_minWindowSize;
  SSize m_snapTL;
  SSize m_snapBR;
  int m_power = kDefaultPower;
  int m_doubleClickTime = kDefaultDoubleClickTime;
  int m_shadowLevels = 0;
  int m_shadowDx = 0;
  int m_shadowDy = 0;
  VVelmoraMobilePostActions m_postActions;
};
