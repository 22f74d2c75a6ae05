// Glyphs: the elements of a skinned window, in a tree whose root the window owns.
//
//   IVelmoraMobileGlyph (610): one element. Its place (position) is given by its parent,
//     its bound is the area it occupies (empty while disabled); it paints onto a canvas,
//     takes pointer and key actions (OnAction: 0 not taken, 0x7F00 the ordinary "taken")
//     and listens to named properties (its IVelmoraMobilePropertyListener facet, 415) and
//     window services (its IVelmoraMobileGlyphServicesCallback facet, 1132).
//   IVelmoraMobileStyle (618): a glyph as a skin prototype: it reads its attributes from a
//     skin element through a style server and makes live copies of itself (CloneStyle).
//   IVelmoraMobileGlyphCallback (617): what a glyph calls on its parent (or, at the root,
//     on the window object): invalidation, movement of painted pixels, and the property
//     bank (414) through which names travel up to their owner.
//   IVelmoraMobileGlyphParent (611): the child list of a parent glyph; children are
//     painted from index 0 (bottom) to the last index (top).
//   IVelmoraMobileSwitchState (421): batch updates of a parent (CloseUpdate).
//   IVelmoraMobileGlyphTryMove (612): proposed moves of a dragged glyph, passed up to the
//     root, which decides.
//
// Ownership: a parent holds its children counted; a child's callback is a plain pointer
// that the parent clears by detaching the child (SetCallback with null), so a tree holds
// no reference cycle. Results handed out in a Var carry one reference for the caller.
//
// Coordinates are window coordinates (the root's); SRect right and bottom are exclusive
// and a rectangle is empty when its width or height is 0 or less. Painting passes the
// canvas origin separately.
//
// Threads: glyph trees take no locks and are used by one thread, the window's
// user-interface thread (a tree built apart from any window belongs to the thread that
// builds it).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraCanvas;
class IVelmoraMobileStyleServer;
class IVelmoraMobileGlyphCallback;
class IVelmoraMobileGlyph;
class IVelmoraMobileStyle;
typedef Var<IVelmoraMobileGlyph, CVIDTemplate<GID_IVelmoraMobileGlyph>> VVelmoraMobileGlyph;
typedef Var<IVelmoraMobileStyle, CVIDTemplate<GID_IVelmoraMobileStyle>> VVelmoraMobileStyle;

// The ordinary answer of a glyph that takes an action.
constexpr int kGlyphActionTaken = 0x7F00;

// Kinds of SInterAction that glyphs meet (the second field: 1 while a button is held for
// a move; the key bits 0x08 left, 0x10 right, 0x20 up, 0x40 down for keys).
enum EGlyphActionKind : int32_t {
  kGlyphActionMove = 1,
  kGlyphActionLeave = 2,
  kGlyphActionPress = 3,
  kGlyphActionRelease = 4,
  kGlyphActionDoubleClick = 5,
  kGlyphActionHitProbe = 6,  // does the point belong to the glyph? nonzero: yes
  kGlyphActionKeyDown = 7,
  kGlyphActionKeyUp = 8,
  kGlyphActionOSDProbe = 9,
};

class IVelmoraMobileGlyph
    : public CInherits3<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                        IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                        IVelmoraMobileGlyphServicesCallback, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>> {
 public:
  // Attaches the glyph to a parent (null detaches): its property subscriptions leave the
  // old callback and reach the new one. 0.
  virtual int SetCallback(IVelmoraMobileGlyphCallback* callback) = 0;
  // Borrowed; null while detached.
  virtual IVelmoraMobileGlyphCallback* GetCallback() = 0;
  // A parent puts newGlyph in oldGlyph's place (attached, arranged); negative when
  // oldGlyph is not a child. Leaves answer 0 and do nothing.
  virtual int ReplaceChild(IVelmoraMobileGlyph* oldGlyph, IVelmoraMobileGlyph* newGlyph) = 0;
  // The window's service hub; recursive: the whole subtree.
  virtual void SetServices(IVelmoraMobileGlyphServices* services, bool recursive) = 0;
  // The rectangle the parent gives the glyph; hidden is the parent's hidden flag. 0.
  virtual int SetPosition(const SRect& rect, bool hidden) = 0;
  // Where the glyph lies in a parent of this rectangle (its anchors; not clipped).
  virtual SRect GetPrefPosition(const SRect& parent) = 0;
  virtual SRect GetPosition() = 0;
  virtual SRect GetBound() = 0;
  // Fills the bound, shifted by minus the origin, with opaque white. 0.
  virtual int GetBoundShape(IVelmoraCanvas* canvas, SPoint origin) = 0;
  virtual SSize GetPrefSize() = 0;
  // The glyph (or, for parents, the first descendant) whose property name is name.
  virtual VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) = 0;
  // The control at the point; plain glyphs answer null.
  virtual VVelmoraMobileGlyph GetGlyphAt(SPoint point) = 0;
  // New arrays of the OSD panels (418) and video controls (538) of the subtree, or null.
  virtual VSmartArray GetOSDPanels() = 0;
  virtual VSmartArray GetVideoControls() = 0;
  // Replaces the property name (subscriptions follow). 0.
  virtual int ForcePropertyName(IUString* name) = 0;
  virtual VUString GetPropertyName() = 0;
  // 1 when the state did not change, else 0 (the bound is recomputed, nothing invalidated).
  virtual int Enable(bool enable) = 0;
  // Stores the hidden flag; parents pass it on to their children when caller is their own
  // callback. The meaning of flag belongs to derived controls.
  virtual void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) = 0;
  // Replaces the callback without touching subscriptions; true when it changed.
  virtual bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) = 0;
  // SetPosition with the glyph's own hidden flag (parents: the subtree too).
  virtual int UpdatePosition(const SRect& rect) = 0;
  // Nonzero when there was nothing to paint, 0 after painting, negative on error.
  virtual int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) = 0;
  // 0 when the glyph paints the whole dirty rectangle opaquely, else 1.
  virtual int CheckPaint(const SRect* dirty) = 0;
  virtual bool IsEnabled() = 0;
};

class IVelmoraMobileStyle : public CInherits1<IVelmoraMobileGlyph, CVIDTemplate<GID_IVelmoraMobileGlyph>> {
 public:
  // Geometry and the placed element's property name; negative on failure (the style
  // server holds the message).
  virtual int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) = 0;
  // The attributes every skin element has (prefSize, property); negative on failure.
  virtual int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) = 0;
  // The object's one reference counter (identity of a prototype across its facets).
  virtual TRefCounter* GetRC() = 0;
  // A new live glyph copied from this prototype.
  virtual VVelmoraMobileStyle CloneStyle() = 0;
  // The skin tag of the class.
  virtual const char16_t* GetTagName() = 0;
};

// Results: 0 done; 1 where the caller needs to know that nothing was done (MoveRect,
// InvalidateNoPaint); -1 refused.
class IVelmoraMobileGlyphCallback
    : public CInherits1<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>> {
 public:
  // area null: the child's whole bound.
  virtual int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) = 0;
  virtual int InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) = 0;
  virtual int UpdateBound(IVelmoraMobileGlyph* child) = 0;
  virtual int Update(IVelmoraMobileGlyph* child) = 0;
  // Moves painted pixels of source so that its top-left lands on destination; 0 when done.
  virtual int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) = 0;
};
typedef Var<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>> VVelmoraMobileGlyphCallback;

class IVelmoraMobileGlyphParent : public CInherits0 {
 public:
  // The live child array (not a copy), elements IVelmoraMobileGlyph.
  virtual VSmartTArray<VVelmoraMobileGlyph> GetChilds() = 0;
  // clone: the list holds glyph's CloneStyle instead; before: inserted beneath it (else on
  // top); attach: the child gets this parent as callback and is arranged; invalidate: the
  // child's position is repainted.
  virtual int AddChild(IVelmoraMobileGlyph* glyph, bool clone, bool invalidate, bool attach,
                       IVelmoraMobileGlyph* before) = 0;
  virtual int FreeChilds(bool invalidate) = 0;
  virtual int FreeChild(IVelmoraMobileGlyph* glyph, bool invalidate) = 0;
};
typedef Var<IVelmoraMobileGlyphParent, CVIDTemplate<GID_IVelmoraMobileGlyphParent>> VVelmoraMobileGlyphParent;

class IVelmoraMobileSwitchState : public CInherits0 {
 public:
  // true opens a batch (changes other than "switched" are only remembered); false closes
  // it and replays every remembered name once with its value of that moment.
  virtual int CloseUpdate(bool batching) = 0;
};

class IVelmoraMobileGlyphTryMove : public CInherits0 {
 public:
  virtual int TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) = 0;
  virtual int FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) = 0;
};
