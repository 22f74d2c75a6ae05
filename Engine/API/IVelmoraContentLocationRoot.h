// IVelmoraContentLocationRoot (380, module "ContentLocationRoot"): the top of the
// browsing tree. It holds one instance of every registered content location (378, in
// registry order) and the navigation path, the locations entered from the root down to
// the current one (empty: the root itself is current). The root is a content location
// too; its sub-locations are the registered locations that are valid now.
//
// No lock: one thread at a time. Results in a Var are the caller's references; pointer
// arguments are borrowed, and SetPath keeps the given array itself as the path.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"

class IVelmoraContentLocationRoot : public CInherits0 {
 public:
  virtual int SetHelper(IVelmoraContentLocationHelper* helper) = 0;
  // The path to the item of that id, found by the first location of that type id (exact
  // text) that recognises it; -1 without id or type id, or when none does (path kept).
  virtual int LoadID(IUString* id, IUString* typeID) = 0;
  // A new array: the root, then the path.
  virtual VSmartArray GetPath() = 0;
  // The array without its first entry (the root) becomes the path itself.
  virtual int SetPath(ISmartArray* path) = 0;
  // The last entry of the path, or the root.
  virtual VVelmoraContentLocation GetCurrentLocation() = 0;
  // The current location's sub-locations, after leaving locations that became invalid.
  virtual VVelmoraEnumerator GetLocations(IUString* mask) = 0;
  // Drops invalid entries from the end of the path, keeping at least `keep`.
  virtual int CheckPath(int keep) = 0;
  // -1 at the root.
  virtual int GoParent() = 0;
  // -1 without a location.
  virtual int GoSubLocation(IVelmoraContentLocation* location) = 0;
};
typedef Var<IVelmoraContentLocationRoot, CVIDTemplate<GID_IVelmoraContentLocationRoot>> VVelmoraContentLocationRoot;
