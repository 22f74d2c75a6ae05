// What every stage does with its list of per-stream managers: find the manager a
// destination belongs to, hand all of them the next stage, and write a line of the
// stage's statistics text. The list is an
// ISmartArray of manager objects (each answering IVelmoraDestMedia for its input side
// and IVelmoraMediaGrabberUser); nothing here locks beyond the array's own lock.
#pragma once

#include <string>

#include "Engine/API/IStringModules.h"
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

// Appends the start of a stage's statistics line for its manager number `index`: two
// spaces, the index, ".", then the module name of the element the manager runs (with
// " [its statistics]" when it has some), or "Hollow" when it runs none.
inline void VelmoraAppendStageLine(std::u16string& text, IStringConstructor* strings, int index,
                                   IVelmoraObject* element) {
  text += u"  ";
  for (char c : std::to_string(index)) text += char16_t(c);
  text += u'.';
  if (!element) {
    text += u"Hollow";
  } else if (VUString name = strings ? strings->ModuleName(element, true) : VUString()) {
    text.append(name->GetText(), size_t(name->GetLength()));
  }
}
