// What every stage does with its list of per-stream managers: find the manager a
// destination belongs to, and hand all of them the next stage. The list is an
// ISmartArray of manager objects (each answering IVelmoraDestMedia for its input side
// and IVelmoraMediaGrabberUser); nothing here locks beyond the array's own lock.
#pragma once

#include "Engine/API/IVelmoraMedia.h"

// The index of the manager whose IVelmoraDestMedia facet is dest's (identity of the
// facet, as RemoveStream(dest) means it), or -1 (also for a null dest or list).
inline int VelmoraFindManagerOf(ISmartArray* managers, IVelmoraDestMedia* dest) {
  IVelmoraObject* identity = dest ? VelmoraToObject(dest)->QueryInterfaceID(GID_IVelmoraDestMedia) : nullptr;
  if (!identity || !managers) return -1;
  const int n = managers->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraObject m = managers->GetIndexed(i);
    if (m && m->QueryInterfaceID(GID_IVelmoraDestMedia) == identity) return i;
  }
  return -1;
}

// Gives every manager the next stage (SetMediaGrabber).
inline void VelmoraSetGrabberOfManagers(ISmartArray* managers, IVelmoraMediaGrabber* next) {
  const int n = managers ? managers->Count() : 0;
  for (int i = 0; i < n; ++i) {
    Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> user;
    user.QueryFrom(managers->GetIndexed(i).get());
    if (user) user->SetMediaGrabber(next);
  }
}
