// The thumbnail generator (IVelmoraThumbGenerator, id 561, module
// "VelmoraThumbGenerator"): grabs one picture from the middle of a media file or stream
// and records it, with the native resolution and the source's file information, in the
// per-file information cache. A request runs on the caller's thread; CancelAction from
// another thread ends a running request early.
#pragma once

#include "Engine/API/IVelmoraFileSettings.h"

class IVelmoraThumbGenerator : public CInherits0 {
 public:
  // Interrupts the running request (its source's opening or reading); 0.
  virtual int CancelAction() = 0;
  // The file information of url, filled; key names the cache entry (callers usually pass
  // the URL for both). Null when the file could not be opened.
  virtual VVelmoraFileThumbInfo GetFileInfo(IUString* url, IUString* key) = 0;
  // The thumbnail size; -1 unless both sides are positive, else 0.
  virtual int SetSize(SSize size) = 0;
  // The thumbnail encoder (570) the generator uses.
  virtual VVelmoraObject GetEncoder() = 0;
};
typedef Var<IVelmoraThumbGenerator, CVIDTemplate<GID_IVelmoraThumbGenerator>> VVelmoraThumbGenerator;
