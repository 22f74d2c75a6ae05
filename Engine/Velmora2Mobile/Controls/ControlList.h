// CControlList: the virtual list every list of the interface is built on (menus, the
// tab strip, the content browser). It owns no data: a subclass says through the List*
// hooks how many items there are, how large each is and which glyph shows it. The list
// lays the items out in rows along a main axis (ListLayout.h), creates item glyphs only
// near the viewport, recycles them as the user scrolls, keeps a cursor that keys and
// item events move, and can play a page change through a cube animator.
//
// It is a scroll frame (tag "frame", not registered itself): items live in the frame's
// body, each inside a wrapper window root whose buttons named "listItem", "listInfo" and
// "listPlay" report clicks as the wrapper's own; scrolling is the frame's offset, driven
// through its sliders.
//
// Skin attributes (after the frame's): cycled, optimize_creation, deltaList (scaled),
// optimizedVisible, orientation ("horizontal" or vertical), orientationFocus,
// autoOrientation, animator (a style; a "cube" makes page animations), keepVisible,
// multiRow (scaled item width for several items per row), leaveAtStart (the key toward
// the start, Up or Left along the focus axis, from the first row that can hold the
// cursor, or in a list without such a row, is not taken: the focus container around the
// list moves the cursor on, as to a page's buttons above it).
//
// Services: 2 runs the layout deferred by a resize, 4 drops the pool of idle wrappers.
// No lock: the user-interface thread only.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"
#include "Engine/Velmora2Mobile/Controls/ListLayout.h"
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"

class CControlTranslator;

typedef CExtends2<CControlFrame, IVelmoraMobileList, CVIDTemplate<GID_IVelmoraMobileList>, IVelmoraMobileOSDControl,
                  CVIDTemplate<GID_IVelmoraMobileOSDControl>>
    CControlListTemp;

class CControlList : public CExtendsAbstract1<CControlListTemp, CMobileFocusManager> {
 public:
  typedef CExtendsAbstract1<CControlListTemp, CMobileFocusManager> TBase;

  // One created item.
  struct SVisible {
    int index = -1;
    VVelmoraMobileGlyph wrapper;
    VVelmoraMobileFocus focus;
    bool recyclable = false;
    const void* poolKey = nullptr;
  };

  CControlList();
  explicit CControlList(CControlList* prototype);
  ~CControlList() override;

  // ---- glyph ----
  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int SetPosition(const SRect& rect, bool hidden) override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override;
  bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect*) override { return 1; }
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  VSmartTArray<VUString> GetPropertiesList() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void MoveRect2(const SRect& rect, const SPoint& to, const SRect& clip) override;
  void InvalidateAll() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  void OnService(EVelmoraMobileGlyphService id) override;
  int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  void UpdateVHUsage() override;
  void ChangePosition(bool notify) override;

  // ---- hooks for subclasses ----
  virtual int ListGetNumItems() { return 0; }
  virtual int ListGetItemHeight(int, bool&) { return 0; }
  virtual bool ListGetItemEnabled(int) { return true; }
  virtual int ListGetItemWidth(int, SLocationLayout* layout);
  virtual bool ListPreCreateItem(int) { return true; }
  // Wrappers are reused only between items of one key (their template); default: one pool.
  virtual const void* ListPoolKey(int) { return nullptr; }
  virtual VVelmoraMobileGlyph ListCreateItem(int) { return VVelmoraMobileGlyph(); }
  virtual bool ListDeleteItem(int, IVelmoraMobileGlyph*) { return true; }
  virtual void ListPrepareProperties(int, IVelmoraMobileGlyph*, bool) {}
  virtual int ListSelectItemInfo(int index) { return ListSelectItem(index); }
  virtual int ListSelectItemPlay(int index) { return ListSelectItem(index); }
  virtual int ListSelectItem(int) { return 0; }
  virtual int ListActivateItem(int) { return 0; }
  virtual void ListLayout() {}

  // ---- IVelmoraMobileList ----
  int PreloadContent(int margin) override;
  int ListGetCursorPosition() override { return m_cursor; }
  int ListSetCursorPosition(int index, bool smooth, bool scroll, bool ignoreAnimation) override;
  int ListStepUp() override;
  int ListStepDown() override;
  int ListBack() override { return 0; }
  int ListForward() override;
  int ListFire(bool press) override;
  int ListFireCancel() override;
  int PrepareAnimation(int direction, bool whole) override;
  int StartAnimation(int direction) override;

  // ---- IVelmoraMobileOSDControl ----
  int SetOSDPanel(IVelmoraMobileOSDPanel* panel) override;
  int SetNextControl(IVelmoraMobileOSDControl* next) override;
  int UpdateControlsChain() override;

  // ---- focus manager ----
  int SetMember(IVelmoraMobileFocus* member, bool moved) override;
  // The cursor's row takes the focus (not a member remembered from before); a list that
  // has rows but no cursor yet puts it on its first row that can hold it.
  int SetFocus(bool moved) override;

  // ---- for subclasses ----
  // Rebuild after the data changed (keep: cached positions and items stay).
  void UpdateContent(int unused, bool keep);
  void UpdateList(bool invalidate);
  void UpdateItem(int index, bool recycle);
  void CleanupChilds();
  int CleanAndMove(int first, int a, int b);
  void UpdateBody();
  std::pair<int, int> ListGetItemIndexes(int c);
  int ListGetItemPos(int index);
  int ListGetItemHeightInt(int index);
  int ListGetTotalHeight();
  void CorrectFramePosition(bool smooth, bool scroll, bool ignoreAnimation);

  // ---- state (subclasses and tests) ----
  bool IsVertical() const { return m_vertical; }
  bool IsFocusVertical() const { return m_focusVertical; }
  bool IsCycled() const { return m_cycled; }
  bool IsKeepVisible() const { return m_keepVisible; }
  bool IsLeaveAtStart() const { return m_leaveAtStart; }
  int MultiRow() const { return m_multiRow; }
  int Delta() const { return m_delta; }
  const std::vector<SVisible>& Visible() const { return m_visible; }
  const std::vector<SListPosition>& Positions() const { return m_positions; }
  size_t PoolSize() const { return m_pool.size(); }
  bool LayoutPending() const { return m_layoutPending; }
  IVelmoraMobileGlyph* Animator() const { return m_animator.get(); }
  // The visible record of an index, or null.
  const SVisible* FindVisible(int index) const;
  CControlTranslator* BodyRoot() const;

 protected:
  void PreparePositions();
  void AddVisible(int margin, bool invalidate);
  void AddIndexed(int index, bool invalidate);
  void CleanupChild(size_t k, bool recycle);
  void RemoveInvisible(int margin);
  void UpdateCursor(bool moved);
  void RelayoutSelf();
  IVelmoraMobileCubeAnimation* Cube() const;
  SRect CaptureRect();
  VVelmoraDIB CaptureDIB(const SRect& r1, const SRect& r2);
  // Paints the list into the canvas, the animator left out.
  void PaintWithoutAnimator(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty);
  int MainLength();
  int MainOffset() const { return m_vertical ? m_y : m_x; }
  // No row before the cursor can hold it (or, without a cursor, no row at all).
  bool CursorAtStart();

  bool m_cycled = false;
  bool m_inLayout = false;
  bool m_keepVisible = false;
  bool m_leaveAtStart = false;
  bool m_vertical = true;
  bool m_focusVertical = true;
  bool m_autoOrientation = false;
  bool m_layoutPending = false;
  bool m_optimizeCreation = false;
  bool m_optimizedVisible = false;
  int32_t m_delta = 0;
  int32_t m_cursor = -1;
  int32_t m_prevCursor = -1;
  int32_t m_preloadMargin = 0;
  int32_t m_multiRow = 0;
  std::vector<std::pair<const void*, VVelmoraMobileGlyph>> m_pool;
  VVelmoraMobileOSDPanel m_panel;
  VVelmoraMobileOSDControl m_next;
  VVelmoraMobileAcceleratorViewPort m_viewport;
  std::vector<SListPosition> m_positions;
  VVelmoraMobileGlyph m_animator;
  VVelmoraDIB m_prevSnapshot;
  SRect m_captureRect;
  int m_animationDirection = 0;
  bool m_relayoutAll = false;
  std::vector<SVisible> m_visible;
  VUString m_itemButton;
  VUString m_clearName;
  bool m_registered = false;
};
