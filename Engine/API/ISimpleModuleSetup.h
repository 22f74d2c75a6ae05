// ISimpleModuleSetup (1058): settings handed to a module as a bank of string keys and
// string values (an ordered bank, ISmartTBank<VUString, VUString>). The module takes the
// keys it knows from a clone of the bank and leaves the caller's bank as it was; a value
// it cannot use leaves its key in place. Which keys a module knows is its own contract.
// Any thread; the module locks as its other operations do.
#pragma once

#include "Engine/API/VelmoraCollections.h"

class ISimpleModuleSetup : public CInherits0 {
 public:
  // 0 when the module took every key, 1 when keys remain that it did not take (a null
  // bank holds none: 0). reserved: unused, null.
  virtual int SetParameters(ISmartBank* bank, void* reserved) = 0;
};
typedef Var<ISimpleModuleSetup, CVIDTemplate<GID_ISimpleModuleSetup>> VSimpleModuleSetup;
