// Objects that make copies of themselves. Clone(deep) returns the one reference to a new
// copy (the root of its main facet); what "deep" means is the class's own (collections:
// copy the contents now, or share them copy-on-write until one side changes).
#pragma once

#include "Engine/API/VelmoraVar.h"

class IVelmoraClonable : public CInherits0 {
 public:
  virtual VVelmoraObject Clone(bool deep) = 0;
};
