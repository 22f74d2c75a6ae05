// CControlTranslator (skin tag "translator", module "ControlTranslator", control kind 11):
// the root of a skinned window or of a window-like area (dialog, OSD panel, 3-D view).
// A body that also
//   - translates pointer actions: a delegate takes them first; hit-test queries (kind 6)
//     inside the root answer its frame area (EVelmoraHitArea); a press outside every
//     open popup closes them (0x7F00); with actions blocked an action nobody took is
//     reported to the parent as "blockedAction" (or "<name>.blockedAction") with an
//     IVelmoraMobileAction record whose SetResult is the answer; keys go to the topmost
//     child first;
//   - hosts popup menus as temporary children and routes list navigation to the newest
//     popup, else to its default list;
//   - translates property names between its subtree and the outside (AddTranlator: the
//     first entry wins both ways; transparent mode passes sets and posts straight up);
//   - grows its preferred position by a contained glyph's preferred size (`contains`,
//     `arrange`) and lays its children out in at least `minSize` while reporting the
//     position it was given;
//   - repaints directly, through a back buffer with a dirty list, or through an item of
//     the platform accelerator (ControlTranslatorPaint.cpp).
//
// Skin attributes: contains, arrange (left right top bottom topright topleft bottomright
// bottomleft; default topleft), hittest (none client drag topleft top topright right
// bottomright bottom bottomleft left), forceAlphaRelative (true), forceAlpha (percent),
// transparent, translateFocus, accelerated (z-order; off without an accelerator),
// activeProperties, minSize, and with an accelerator of caps 0x200 accelSize and
// accelTexture. A keyword that matches none leaves the field as it was.
//
// Incoming property names are delivered to the children under the inner name they
// listen to (the outer name finds the listeners, the inner name is what they are told).
//
// Ownership: popups, delegate, default list, accelerator objects and back buffer are
// counted; the OSD panel and the next OSD control too. The accelerated texture (the glyph
// named by accelTexture, found when the root is attached) and the root hold each other
// while attached: detaching (SetCallback null) closes the popups, hides the root (its
// accelerated item goes) and lets the texture go. No lock: the window's
// user-interface thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslatorAction.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"

typedef CExtends4<CControlBody, IVelmoraMobileSkinTranslator, CVIDTemplate<GID_IVelmoraMobileSkinTranslator>,
                  IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>,
                  IVelmoraMobileSkinTextureCallback, CVIDTemplate<GID_IVelmoraMobileSkinTextureCallback>,
                  IVelmoraMobileOSDControl, CVIDTemplate<GID_IVelmoraMobileOSDControl>>
    TControlTranslatorBase;

class CControlTranslator : public TControlTranslatorBase {
 public:
  // Hit-test areas of the skin's `hittest` (0 none).
  enum EHitTestArea { kAreaNone = 0, kAreaClient = 1, kAreaDrag = 2 };
  // `arrange`: the corner or side the preferred position grows away from.
  enum EArrange { kArrangeLeft, kArrangeRight, kArrangeTop, kArrangeBottom, kArrangeTopRight, kArrangeTopLeft,
                  kArrangeBottomRight, kArrangeBottomLeft };
  // Accelerator capability bits the root reads.
  static constexpr uint32_t kCapsCullByViewport = 0x80;
  static constexpr uint32_t kCapsAccelSize = 0x200;

  CControlTranslator();
  explicit CControlTranslator(CControlTranslator* prototype);
  ~CControlTranslator() override;

  const char16_t* GetTagName() override { return u"translator"; }
  const char* GetModuleName() override { return "ControlTranslator"; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;

  // Glyph overrides.
  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int SetPosition(const SRect& rect, bool hidden) override;
  SRect GetPrefPosition(const SRect& parent) override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override;
  bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  SRect CalcBoundRectInt() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  void SetPrefSize(SSize size) override { CControlBody::SetPrefSize(size); }
  void UpdateBoundRect() override { CControlBody::UpdateBoundRect(); }
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  void OnService(EVelmoraMobileGlyphService id) override;

  // Children (the glyph parent's, also reached through the translator facet).
  VSmartTArray<VVelmoraMobileGlyph> GetChilds() override { return CControlBody::GetChilds(); }
  int AddChild(IVelmoraMobileGlyph* glyph, bool clone, bool invalidate, bool attach,
               IVelmoraMobileGlyph* before) override {
    return CControlBody::AddChild(glyph, clone, invalidate, attach, before);
  }
  int FreeChilds(bool invalidate) override { return CControlBody::FreeChilds(invalidate); }
  int FreeChild(IVelmoraMobileGlyph* glyph, bool invalidate) override {
    return CControlBody::FreeChild(glyph, invalidate);
  }

  // What children call: damage, pixel moves and property traffic (translated).
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;
  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;

  // IVelmoraMobileList: forwarded to the newest popup, else the default list.
  int PreloadContent(int count) override;
  int ListGetCursorPosition() override;
  int ListSetCursorPosition(int position, bool animate, bool visible, bool fire) override;
  int ListStepUp() override;
  int ListStepDown() override;
  int ListBack() override;
  int ListForward() override;
  int ListFire(bool fire) override;
  int ListFireCancel() override;
  int PrepareAnimation(int kind, bool forward) override;
  int StartAnimation(int kind) override;

  // IVelmoraMobileSkinTranslator
  int SetTransPosition(const SAnchorPoint& topLeft, const SAnchorPoint& bottomRight, SSize prefSize) override;
  int AddTranlator(IUString* outer, IUString* inner) override;
  int BlockActions(bool block) override;
  int TransparentMode(bool transparent) override;
  int SetAcceleration(int zOrder, IVelmoraMobileAcceleratorViewPort* viewport) override;
  int ShowPopupMenu(IVelmoraMobileMenuItemSubmenu* submenu, SRect anchor, IVelmoraMobileStyle* style,
                    IVelmoraMobileMenuCallback* callback) override;
  int HidePopupMenu() override;
  bool IsPopupMenu() override;
  int CreateAccelItem(bool force) override;
  int ReleaseAccelItem(bool onlyWhenOutside) override;
  int SetDefaultList(IVelmoraMobileList* list) override;
  int SetDelegate(IVelmoraMediaInteractivity* delegate) override;
  int FinishChangeChilds() override;
  int SetUpdateMode(bool buffered, IVelmoraDIB* groundPicture, IVelmoraDIB* groundTarget,
                    IVelmoraDIB* buffer) override;
  int UpdateRects() override;
  int SetExcludeRect(const SRect& rect) override;

  // IVelmoraMobileFocusContainer
  VSmartArray GetSubFocuses() override;

  // IVelmoraMobileSkinTextureCallback: the accelerated texture's picture changed; the
  // accelerated size follows it (and the root is laid out again when it changed).
  int OnImageChange(IVelmoraDIB* image) override;

  // IVelmoraMobileOSDControl
  int SetOSDPanel(IVelmoraMobileOSDPanel* panel) override;
  int SetNextControl(IVelmoraMobileOSDControl* next) override;
  int UpdateControlsChain() override;

  // Painting (ControlTranslatorPaint.cpp); virtual so that subclasses present otherwise.
  virtual int InvalidateAccelerated(const SRect* rect);
  virtual int InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph* glyph, bool paint);
  // True when it made a new back buffer.
  bool CreateCanvas();
  // Repaints rect (parent coordinates; null: the whole position) into the back buffer
  // and presents it.
  void UpdateCanvas(const SRect* rect);
  // Pending damage that meets source moves with the pixels moved to `to`.
  void MoveInvalidates(const SRect& source, const SPoint& to);
  void UpdateGroundRect(const SRect& rect);
  // The accelerated size for a rectangle of rect's size, from the texture's picture.
  void ManageSize(const SRect& rect);

  // State for subclasses and tests.
  int HitArea() const { return m_hitArea; }
  int Arrange() const { return m_arrange; }
  SSize MinSize() const { return m_minSize; }
  int Accelerated() const { return m_accelerated; }
  bool IsBufferActive() const { return m_bufferActive; }
  bool HasDirtyList() const { return m_hasDirtyList; }
  const std::vector<SRect>& DirtyRects() const { return m_dirty; }
  IVelmoraCanvas* BackBuffer() const { return m_backBuffer.get(); }
  IVelmoraMobileAcceleratorItem* AccelItem() const { return m_item.get(); }
  SSize AccelSize() const { return m_accelSize; }
  // The rectangle the children are laid out in (the position widened to minSize).
  SRect Widened(const SRect& rect) const;

 protected:
  // The list in charge of navigation: the newest popup's, else the default list.
  VVelmoraMobileList ListInCharge();
  VUString Outward(IUString* name);
  VUString Inward(IUString* name);
  // A set or update of a name beginning with the contains name: look it up again and
  // ask the owner to lay the root out again ("needMove").
  void CheckContained(IUString* name);
  // The accelerator module, or null.
  VVelmoraMobileAccelerator CreateAccelerator();
  void ReleaseItem();
  SSize BufferSize();

  Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> m_delegate;
  bool m_hasDirtyList = false;
  std::vector<SRect> m_dirty;
  VUString m_contains;
  int m_containedWidth = -1;
  int m_containedHeight = -1;
  SSize m_accelSize;
  SSize m_minSize;
  int m_arrange = kArrangeTopLeft;
  VUString m_blockedName;
  VSmartTArray<VVelmoraMobileGlyph> m_popups;
  Var<CControlTranslatorAction> m_blockedAction;
  std::map<std::u16string, VUString> m_inward;
  std::map<std::u16string, VUString> m_outward;
  VVelmoraMobileList m_defaultList;
  bool m_transparentMode = false;
  int m_forceAlpha = -1;
  bool m_forceAlphaRelative = true;
  bool m_actionsBlocked = false;
  bool m_activeProperties = false;
  SRect m_exclude;
  bool m_transparent = false;
  bool m_translateFocus = false;
  bool m_bufferActive = false;
  int m_accelerated = 0;
  bool m_cullByViewport = false;
  VUString m_accelTexture;
  VVelmoraDIB m_groundPicture;
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_groundCanvas;
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_backBuffer;
  VVelmoraMobileAcceleratorItem m_item;
  VVelmoraMobileAcceleratorViewPort m_viewport;
  VVelmoraMobileAcceleratorViewPort m_givenViewport;
  VVelmoraMobileSkinTexture m_texture;
  VVelmoraMobileOSDPanel m_osdPanel;
  VVelmoraMobileOSDControl m_nextControl;
  int m_hitArea = kAreaNone;
};
