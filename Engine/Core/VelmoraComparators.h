// The engine's value comparators (shared, stateless modules: one instance serves any
// number of collections and threads). Integer and pointer comparators return -1, 0 or 1;
// the GUID comparator the byte comparison's sign. The integer and GUID comparators expect
// main interface pointers of their boxed kind; anything else orders by address.
#pragma once

#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::coll {

template <class I, const uint32_t& G>
class CVelmoraComparatorBase : public CImplements2<I, CVIDTemplate<G>, IVelmoraModuleHeaping,
                                                   CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  unsigned int GetMainInterfaceID() override { return G; }
  int GetModuleHeaping() override { return 1; }
};

class CVelmoraIntComparator : public CVelmoraComparatorBase<IVelmoraIntComparator, GID_IVelmoraIntComparator> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraIntComparator"; }
};

class CVelmoraInt64Comparator
    : public CVelmoraComparatorBase<IVelmoraInt64Comparator, GID_IVelmoraInt64Comparator> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraInt64Comparator"; }
};

class CVelmoraGUIDComparator : public CVelmoraComparatorBase<IVelmoraGUIDComparator, GID_IVelmoraGUIDComparator> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraGUIDComparator"; }
};

// Any two objects (null included) by their addresses, compared at full width.
class CVelmoraPointerComparator
    : public CVelmoraComparatorBase<IVelmoraPointerComparator, GID_IVelmoraPointerComparator> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraPointerComparator"; }
};

}  // namespace velmora::coll
