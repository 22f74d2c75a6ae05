// The window root of a skinned window and the list navigation it routes.
//
//   IVelmoraMobileList (412): a control that shows a list with a cursor (lists, menus,
//     browsers). Navigation moves the cursor; ListFire chooses the item under it.
//   IVelmoraMobileSkinTranslator (404, extends 412 on the same facet): the window root
//     ("translator"): it hosts popup menus, routes list navigation to the newest popup
//     (else to its default list), translates property names between its subtree and the
//     outside (AddTranlator, first entry wins both ways), can block pointer actions
//     (reported as "blockedAction" with an IVelmoraMobileAction record) and keeps a back
//     buffer, dirty rectangles and an accelerated item (SetUpdateMode, UpdateRects,
//     CreateAccelItem).
//   IVelmoraMobileAction (406): a blocked pointer action handed to the application; the
//     receiver may answer it with a cursor (SetResult), which the root returns.
//
// Results: 0 done, -1 refused or nothing to act on. No lock: the user-interface thread.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraGeometry.h"

// Answers of a window root's hit-test query (action kind 6): the frame area under the
// point. The host treats client as client area, drag as a request to drag the window,
// the others as the edge or corner to resize from; kHitContextPlace marks a place where
// a context menu may open (neither drag nor resize).
enum EVelmoraHitArea : int32_t {
  kHitContextPlace = 0x7FFFFC19,
  kHitBase = 0x7FFFFC1A,  // plus the skin's hit-test area 1 .. 10
  kHitClient = 0x7FFFFC1B,
  kHitDrag = 0x7FFFFC1C,
  kHitTopLeft = 0x7FFFFC1D,
  kHitTop = 0x7FFFFC1E,
  kHitTopRight = 0x7FFFFC1F,
  kHitRight = 0x7FFFFC20,
  kHitBottomRight = 0x7FFFFC21,
  kHitBottom = 0x7FFFFC22,
  kHitBottomLeft = 0x7FFFFC23,
  kHitLeft = 0x7FFFFC24,
};

// The cursor an application asks for over a blocked action (0: none chosen).
enum EVelmoraCursor : int32_t {
  kCursorNone = 0,
  kCursorArrow = 1,
  kCursorHand = 2,
  kCursorWait = 3,
  kCursorForbidden = 4,
};

class IVelmoraMobileAction : public CInherits0 {
 public:
  virtual SPoint GetPosition() = 0;
  virtual SInterAction GetAction() = 0;
  virtual int SetResult(EVelmoraCursor cursor) = 0;
};
typedef Var<IVelmoraMobileAction, CVIDTemplate<GID_IVelmoraMobileAction>> VVelmoraMobileAction;

class IVelmoraMobileList : public CInherits0 {
 public:
  virtual int PreloadContent(int count) = 0;
  // The cursor's index, -1 without items.
  virtual int ListGetCursorPosition() = 0;
  virtual int ListSetCursorPosition(int position, bool animate, bool visible, bool fire) = 0;
  virtual int ListStepUp() = 0;
  virtual int ListStepDown() = 0;
  virtual int ListBack() = 0;
  virtual int ListForward() = 0;
  virtual int ListFire(bool fire) = 0;
  virtual int ListFireCancel() = 0;
  virtual int PrepareAnimation(int kind, bool forward) = 0;
  virtual int StartAnimation(int kind) = 0;
};
typedef Var<IVelmoraMobileList, CVIDTemplate<GID_IVelmoraMobileList>> VVelmoraMobileList;

class IVelmoraMobileSkinTranslator : public CInherits1<IVelmoraMobileList, CVIDTemplate<GID_IVelmoraMobileList>> {
 public:
  // Overwrites the anchors and the preferred size (no layout).
  virtual int SetTransPosition(const SAnchorPoint& topLeft, const SAnchorPoint& bottomRight, SSize prefSize) = 0;
  // Records outer <-> inner unless either name is taken already; answers -1 always.
  virtual int AddTranlator(IUString* outer, IUString* inner) = 0;
  virtual int BlockActions(bool block) = 0;
  // Property sets and posts pass straight to the parent, untranslated.
  virtual int TransparentMode(bool transparent) = 0;
  // The z-order of the accelerated item and the viewport to make it in (none: the
  // accelerator's main viewport).
  virtual int SetAcceleration(int zOrder, IVelmoraMobileAcceleratorViewPort* viewport) = 0;
  // Clones style into a live menu (IVelmoraMobileMenu and IVelmoraMobileList both
  // required) showing submenu next to anchor, as the newest popup.
  virtual int ShowPopupMenu(IVelmoraMobileMenuItemSubmenu* submenu, SRect anchor, IVelmoraMobileStyle* style,
                            IVelmoraMobileMenuCallback* callback) = 0;
  // Closes every popup and sets "global.event.unseal" on the parent.
  virtual int HidePopupMenu() = 0;
  virtual bool IsPopupMenu() = 0;
  virtual int CreateAccelItem(bool force) = 0;
  virtual int ReleaseAccelItem(bool onlyWhenOutside) = 0;
  virtual int SetDefaultList(IVelmoraMobileList* list) = 0;
  virtual int SetDelegate(IVelmoraMediaInteractivity* delegate) = 0;
  virtual void SetPrefSize(SSize size) = 0;
  virtual void UpdateBoundRect() = 0;
  virtual VSmartTArray<VVelmoraMobileGlyph> GetChilds() = 0;
  virtual int AddChild(IVelmoraMobileGlyph* glyph, bool clone, bool invalidate, bool attach,
                       IVelmoraMobileGlyph* before) = 0;
  virtual int FreeChild(IVelmoraMobileGlyph* glyph, bool invalidate) = 0;
  virtual int FreeChilds(bool invalidate) = 0;
  // Sets "updateSubFocuses" on the parent.
  virtual int FinishChangeChilds() = 0;
  // buffered: dirty rectangles are collected until UpdateRects. With groundTarget and
  // buffer given, the back buffer draws into buffer and every repaint also merges
  // groundPicture and the buffer into groundTarget; otherwise the root keeps its own.
  virtual int SetUpdateMode(bool buffered, IVelmoraDIB* groundPicture, IVelmoraDIB* groundTarget,
                            IVelmoraDIB* buffer) = 0;
  // Merges and repaints the collected dirty rectangles.
  virtual int UpdateRects() = 0;
  // A rectangle never repainted from the dirty list.
  virtual int SetExcludeRect(const SRect& rect) = 0;
};
typedef Var<IVelmoraMobileSkinTranslator, CVIDTemplate<GID_IVelmoraMobileSkinTranslator>>
    VVelmoraMobileSkinTranslator;
