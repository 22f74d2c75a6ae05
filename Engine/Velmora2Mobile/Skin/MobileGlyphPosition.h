// CMobileGlyphPosition: the base of every glyph (IVelmoraMobileStyle 618 and 610 on its
// main facet, 372, the listener 415 and service callback 1132 facets, module
// "MobileGlyphPosition"): two anchors that place it in its parent, its preferred size,
// position and bound, enabled and hidden state, its property name and the subscriptions
// derived from it, default hit testing, painting and pointer handling, and the reading of
// the attributes every skin element has. CControlHollow ("hollow") is the smallest
// concrete glyph: it shows nothing and takes no action.
//
// Layout: for a parent rectangle P of width W and height H, left = P.left + TL.x +
// ((TL.fx * W) >> 8), top = P.top + TL.y + ((TL.fy * H) >> 8), and right and bottom the
// same with the bottom-right anchor (32-bit products, arithmetic shift: the floor). A new
// prototype fills its parent (fractions 0,0 and 256,256).
//
// Lifecycle: a prototype is filled by LoadGlyphStyle and, when placed, LoadGlyphPosition;
// CloneStyle makes live glyphs (the clone constructor copies preferred size, anchors,
// services, names and the enabled flag). A live glyph is attached with SetCallback, which
// subscribes the names of GetPropertiesList with the callback; detaching unsubscribes
// them. The callback is not counted (the parent owns the child, see the interface header).
//
// No lock: the window's user-interface thread only.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/Common/VelmoraImplements.h"

class CMobileGlyphPosition
    : public CImplements2<IVelmoraMobileStyle, CVIDTemplate<GID_IVelmoraMobileStyle>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CMobileGlyphPosition();
  // The clone constructor: CopyFrom the prototype.
  explicit CMobileGlyphPosition(CMobileGlyphPosition* prototype);
  ~CMobileGlyphPosition() override;

  // IVelmoraMediaInteractivity: not taken (0).
  int OnAction(SPoint point, SInterAction action) override;
  // IVelmoraMobilePropertyListener: ignores the change (0).
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  // IVelmoraMobileGlyphServicesCallback: nothing.
  void OnService(EVelmoraMobileGlyphService id) override;

  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  IVelmoraMobileGlyphCallback* GetCallback() override { return m_callback; }
  int ReplaceChild(IVelmoraMobileGlyph* oldGlyph, IVelmoraMobileGlyph* newGlyph) override;
  void SetServices(IVelmoraMobileGlyphServices* services, bool recursive) override;
  int SetPosition(const SRect& rect, bool hidden) override;
  SRect GetPrefPosition(const SRect& parent) override;
  SRect GetPosition() override { return m_position; }
  SRect GetBound() override { return m_bound; }
  int GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) override;
  SSize GetPrefSize() override { return m_prefSize; }
  VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  VSmartArray GetOSDPanels() override;
  VSmartArray GetVideoControls() override;
  int ForcePropertyName(IUString* name) override;
  VUString GetPropertyName() override { return m_propertyName; }
  int Enable(bool enable) override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override;
  bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) override;
  int UpdatePosition(const SRect& rect) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  bool IsEnabled() override { return m_enabled; }

  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  TRefCounter* GetRC() override { return VelmoraCounter(); }

  const char* GetModuleName() override { return "MobileGlyphPosition"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileStyle; }

  // Own virtual operations; derived controls override them.

  // The full property names this glyph wants to hear (null: none).
  virtual VSmartTArray<VUString> GetPropertiesList();
  // With a callback: stores GetPropertiesList as the listened names and subscribes each.
  virtual int ListenProperties();
  // With a callback: unsubscribes the stored names (the list stays).
  virtual int UnlistenProperties();
  // True for leaves, false for parents; its use is up to the controls.
  virtual bool IsDIBForced() { return true; }
  virtual SRect CalcBoundRectInt() { return m_position; }
  // Enabled: CalcBoundRectInt; disabled: {0, 0, 0, 0}.
  virtual SRect CalcBoundRect();
  // SetPosition calls Resize when the size changed, else Move when the place changed.
  virtual void Resize(const SRect& newRect, const SRect& oldRect);
  virtual void Move(const SRect& newRect, const SRect& oldRect);
  virtual void PropertyNameUpdated() {}
  // Moves already painted content of rect so that its top-left lands on to, within clip:
  // by the callback's MoveRect where it can, invalidating what the move uncovers; else
  // both places are invalidated.
  virtual void MoveRect2(const SRect& rect, const SPoint& to, const SRect& clip);
  // The callback's Invalidate with this glyph and no area.
  virtual void InvalidateAll();
  virtual void SetPrefSize(SSize size) { m_prefSize = size; }
  virtual void UpdateBoundRect() { m_bound = CalcBoundRect(); }

  // Not virtual.
  bool HitTest(SPoint p) const;
  // kGlyphActionTaken when the point passes HitTest, else 0.
  int OnActionNormal(SPoint p, SInterAction action) const;
  // Recomputes the bound, tells the callback, and with invalidate repaints the old and
  // new bound (their union, or the new bound alone when the old was empty).
  void UpdateBoundAll(bool invalidate);
  // name == property name + suffix (16-bit units); false when any of them is null.
  bool ComparePropertyName(IUString* name, const char16_t* suffix) const;
  void CopyFrom(CMobileGlyphPosition* prototype);

  // This glyph's facets as it names itself to others.
  IVelmoraMobilePropertyListener* ListenerFacet() { return static_cast<IVelmoraMobilePropertyListener*>(this); }
  IVelmoraMobileGlyph* GlyphFacet() { return static_cast<IVelmoraMobileGlyph*>(this); }

  bool IsHidden() const { return m_hidden; }
  const SAnchorPoint& TopLeftAnchor() const { return m_topLeft; }
  const SAnchorPoint& BottomRightAnchor() const { return m_bottomRight; }
  void SetAnchors(const SAnchorPoint& topLeft, const SAnchorPoint& bottomRight) {
    m_topLeft = topLeft;
    m_bottomRight = bottomRight;
  }
  IVelmoraMobileGlyphServices* Services() const { return m_services; }
  // The names subscribed by the last ListenProperties (and kept for UnlistenProperties).
  const std::vector<VUString>& ListenedNames() const { return m_listened; }

 protected:
  SAnchorPoint m_topLeft;
  SAnchorPoint m_bottomRight;
  VVelmoraMobileGlyphServices m_services;
  IVelmoraMobileGlyphCallback* m_callback = nullptr;  // not counted
  SSize m_prefSize;
  SRect m_position;
  SRect m_bound;
  bool m_enabled = true;
  bool m_hidden = false;
  VUString m_stylePropertyName;
  VUString m_propertyName;
  std::vector<VUString> m_listened;
};

class CControlHollow : public CMobileGlyphPosition {
 public:
  CControlHollow() = default;
  explicit CControlHollow(CControlHollow* prototype) : CMobileGlyphPosition(prototype) {}
  int OnAction(SPoint, SInterAction) override { return 0; }
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"hollow"; }
  const char* GetModuleName() override { return "ControlHollow"; }
};

// Rectangle helpers of the glyph tree.
namespace glyph_rect {
inline bool IsEmpty(const SRect& r) { return r.right - r.left <= 0 || r.bottom - r.top <= 0; }
// Smallest rectangle holding both.
inline SRect Union(const SRect& a, const SRect& b) { return a + b; }
inline SRect Offset(const SRect& r, int dx, int dy) { return SRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline bool Contains(const SRect& r, SPoint p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }
}  // namespace glyph_rect
