// The pages control's facets:
//
//   IVelmoraMobilePages (402): a "pages" control: pages added at run time, each with a
//     name and an attached object, one shown at a time under a strip of tabs.
//   IVelmoraMobilePagesCallback (403): what the control tells its user: the tab shown
//     changed, and a tab item is to be filled.
//
// Results in a Var carry one reference for the caller. No lock: the user-interface thread.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraMobileGlyph;
class IVelmoraMobilePages;

class IVelmoraMobilePagesCallback : public CInherits0 {
 public:
  virtual int OnTabChanged(IVelmoraMobilePages* pages, int index) = 0;
  // A tab item of the strip was made (fresh) or reused for the page at index.
  virtual int ListPrepareProperties(IVelmoraMobilePages* pages, int index, IVelmoraMobileGlyph* item, bool fresh) = 0;
};
typedef Var<IVelmoraMobilePagesCallback, CVIDTemplate<GID_IVelmoraMobilePagesCallback>> VVelmoraMobilePagesCallback;

class IVelmoraMobilePages : public CInherits0 {
 public:
  virtual int SetPagesCallback(IVelmoraMobilePagesCallback* callback) = 0;
  // Appends a page (null: a tab item made from the tab style) under the name with the
  // object; -1 once the tab strip is gone (the control was detached).
  virtual int AddState(IVelmoraMobileGlyph* page, IUString* name, IVelmoraObject* object) = 0;
  // Removes every page, name and object; the current index stays.
  virtual int ClearStates() = 0;
  // Shows the page, moves the tab cursor and tells the callback; -1 without a tab strip.
  virtual int SelectTab(int index, bool smooth) = 0;
  // Rebuilds the tab strip after a series of AddState.
  virtual int UpdateFinished() = 0;
  virtual int GetStateCount() = 0;
  virtual int GetCurrentState() = 0;
  virtual VVelmoraObject GetStateObject(int index) = 0;
  // The page's object as a content location (null for another kind).
  virtual VVelmoraContentLocation GetTabLocation(int index) = 0;
  // The page's name; "?" for a missing or empty one.
  virtual VUString GetStateName(int index) = 0;
};
typedef Var<IVelmoraMobilePages, CVIDTemplate<GID_IVelmoraMobilePages>> VVelmoraMobilePages;
