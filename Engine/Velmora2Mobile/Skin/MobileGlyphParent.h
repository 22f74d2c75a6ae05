// CMobileGlyphParent: the base of every glyph with children (body and focus containers,
// switches, pages, lists, window roots). Adds the child list (611), the callback its
// children call (617, with the property bank 414), batch updates (421) and drags (612).
//
// Layout: a child is placed by SetPosition (its GetPrefPosition of this glyph's position,
// this glyph's hidden flag); moving the parent moves the children by the same amount; the
// parent's bound is the union of its children's bounds.
//
// Painting starts at the topmost child that covers the dirty rectangle opaquely
// (CheckPaint 0; index 0 is never asked) and goes up. Pointer actions go to the child that
// took the last one (the pointer child) first, even outside this glyph, then to the
// children from the top down; a plain move over another child sends the pointer child a
// leave.
//
// Properties: a child's subscription is kept here per name and passed up (naming this
// glyph) unless the name is a local property of this glyph (declared in its local bank).
// Sets and posts of other names go up the same way; local ones stop here. Posts to local
// names wait in the posted bank until the application sets "postProperties"; the glyph
// subscribes to that name once while it has posts (or children that wait for it) and
// leaves it again when nothing waits. "needMove" (value: a child) re-arranges that child.
// During a batch (CloseUpdate true) changes other than "switched" are remembered and
// delivered once each, with the values of that moment, at CloseUpdate (false).
//
// Cloning (SmartClone, run by the clone constructors): children are cloned from the
// prototype's (with reuse, a prototype child that occurs twice gives one clone that occurs
// twice), listeners of the prototype subscribe their clones again, and the local bank is
// the prototype's Clone.
//
// The children are held counted; each is detached (SetCallback null) when it leaves the
// list, and FreeChilds (false) runs on destruction. No lock: one thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"

typedef CExtends4<CMobileGlyphPosition, IVelmoraMobileGlyphParent, CVIDTemplate<GID_IVelmoraMobileGlyphParent>,
                  IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                  IVelmoraMobileSwitchState, CVIDTemplate<GID_IVelmoraMobileSwitchState>,
                  IVelmoraMobileGlyphTryMove, CVIDTemplate<GID_IVelmoraMobileGlyphTryMove>>
    TMobileGlyphParentBase;

class CMobileGlyphParent : public TMobileGlyphParentBase {
 public:
  // Lists of local names that AddLocalPropertyList declares.
  enum ELocalList { kPushControlList = 0, kSliderList = 1 };

  CMobileGlyphParent();
  // Clone constructors (SmartClone with the reuse flag; false for the first).
  explicit CMobileGlyphParent(CMobileGlyphParent* prototype);
  CMobileGlyphParent(CMobileGlyphParent* prototype, bool reuse);
  ~CMobileGlyphParent() override;

  // Overrides of the glyph base.
  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int ReplaceChild(IVelmoraMobileGlyph* oldGlyph, IVelmoraMobileGlyph* newGlyph) override;
  void SetServices(IVelmoraMobileGlyphServices* services, bool recursive) override;
  int GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) override;
  VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  VSmartArray GetOSDPanels() override;
  VSmartArray GetVideoControls() override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override;
  bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) override;
  int UpdatePosition(const SRect& rect) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  bool IsDIBForced() override { return false; }
  SRect CalcBoundRectInt() override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int ListenProperties() override;
  int UnlistenProperties() override;

  // Own virtual operations.
  virtual int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value);

  // IVelmoraMobileGlyphParent
  VSmartTArray<VVelmoraMobileGlyph> GetChilds() override { return m_children; }
  int AddChild(IVelmoraMobileGlyph* glyph, bool clone, bool invalidate, bool attach,
               IVelmoraMobileGlyph* before) override;
  int FreeChilds(bool invalidate) override;
  int FreeChild(IVelmoraMobileGlyph* glyph, bool invalidate) override;

  // IVelmoraMobileGlyphCallback
  int UpdateBound(IVelmoraMobileGlyph* child) override;
  int InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) override;
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;
  int Update(IVelmoraMobileGlyph* child) override;

  // IVelmoraMobileSwitchState
  int CloseUpdate(bool batching) override;

  // IVelmoraMobileGlyphTryMove
  int TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;
  int FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;

  // IVelmoraMobilePropertyBank (the callback's bank part)
  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;

  // For derived controls.
  int ArrangeGlyph(IVelmoraMobileGlyph* child);
  void MouseLeave();
  int AddLocalProperty(IUString* name);
  int AddLocalPropertyList(IVelmoraMobileGlyph* glyph, IUString* name, ELocalList list);
  // Every listener of the name, in registration order: 1 when nobody listens, else the
  // first negative answer or the last one.
  int UpdateSubProperties(IUString* name, IVelmoraObject* value);
  void SmartClone(CMobileGlyphParent* prototype, bool reuse);
  // The child of this glyph at the index prototypeChild has in prototypeParent's list.
  VVelmoraMobileGlyph FindClone(IVelmoraMobileGlyph* prototypeChild, IVelmoraMobileGlyphParent* prototypeParent);
  // FindClone of every element (null for a null array; empty without a prototype parent).
  VSmartTArray<VVelmoraMobileGlyph> FindClones(ISmartArray* prototypeChildren,
                                               IVelmoraMobileGlyphParent* prototypeParent);
  // The list becomes a copy of the array (the same glyphs), all attached here.
  int Clone(const VSmartTArray<VVelmoraMobileGlyph>& glyphs);
  // Each non-null style (the prototype itself) is appended unattached; -1 when the array
  // held a null entry.
  int Clone(const VSmartTArray<VVelmoraMobileStyle>& styles);

  // Whether name is declared in the local bank.
  bool IsLocalProperty(IUString* name);
  IVelmoraMobileGlyphCallback* CallbackFacet() { return static_cast<IVelmoraMobileGlyphCallback*>(this); }
  void SetAcceptsAnyListener(bool any) { m_acceptsAnyListener = any; }
  bool IsBatching() const { return m_batching; }
  // The current pointer child, or null (tests and derived controls).
  IVelmoraMobileGlyph* PointerChild() const { return m_pointerChild; }
  // Listeners of a name through this glyph (tests).
  int ListenerCount(IUString* name) const;
  CVelmoraMobilePropertyManager* LocalBank() const { return m_localBank; }

 protected:
  // The children at this moment (calls out may change the list).
  std::vector<VVelmoraMobileGlyph> Children() const;
  int IndexOf(IVelmoraMobileGlyph* glyph) const;
  bool IsChild(IVelmoraMobilePropertyListener* listener) const;
  // Subscribes "postProperties" with the callback once while something waits for it, and
  // leaves it when nothing does.
  void ListenPostProperties();
  void LeavePostProperties();
  // Whether the name is one of this glyph's own listened names.
  bool OwnListens(IUString* name) const;
  // Unsubscribes from the callback the names children listen to here, except local ones
  // and "postProperties" (and, with keepOwn, names this glyph listens to itself).
  void LeaveNames(bool keepOwn);
  // Removes a listener from every name here (it leaves the tree).
  void ForgetListener(IVelmoraMobilePropertyListener* listener);

  Var<CVelmoraMobilePropertyManager> m_postedBank;
  Var<CVelmoraMobilePropertyManager> m_localBank;
  VVelmoraMobileGlyph m_pointerChild;
  std::vector<VUString> m_changedNames;
  bool m_batching = false;
  VSmartTArray<VVelmoraMobileGlyph> m_children;
  std::map<std::u16string, std::vector<VVelmoraMobilePropertyListener>> m_listeners;
  bool m_acceptsAnyListener = false;
};
