// Named skin properties as the engine outside the skin sets them (a channel preview
// publishes its picture this way). The skin engine's property routing, listeners and
// posting join this header with the skin engine.
#pragma once

#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// A glyph that listens to properties (declared with the skin engine).
class IVelmoraMobilePropertyListener;

// SetProperty: sets the property name to value at once (value may be null; listener,
// the glyph that sets it, may be null); 0 or more on success.
class IVelmoraMobilePropertyBank : public CInherits0 {
 public:
  virtual int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) = 0;
};
typedef Var<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>> VVelmoraMobilePropertyBank;
