// Comparators of string objects for the ordered collections: 8-bit (signed bytes),
// 16-bit (unsigned units) and 16-bit with A..Z folded to a..z. Code-unit orders, not
// collation. Null orders after every string. Shared modules without state or locks;
// any thread. Arguments must be main interface pointers of strings of the
// comparator's width (IString / IUString) or null.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"

class IStringComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};
class IUStringComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};
class IUStringNoCaseComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};

class CVelmoraStringComparator
    : public CImplements2<IStringComparator, CVIDTemplate<GID_IStringComparator>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraStringComparator"; }
  unsigned int GetMainInterfaceID() override { return GID_IStringComparator; }
  int GetModuleHeaping() override { return 1; }
};

class CVelmoraUStringComparator
    : public CImplements2<IUStringComparator, CVIDTemplate<GID_IUStringComparator>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraUStringComparator"; }
  unsigned int GetMainInterfaceID() override { return GID_IUStringComparator; }
  int GetModuleHeaping() override { return 1; }
};

class CVelmoraUStringNoCaseComparator
    : public CImplements2<IUStringNoCaseComparator, CVIDTemplate<GID_IUStringNoCaseComparator>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  const char* GetModuleName() override { return "VelmoraUStringNoCaseComparator"; }
  unsigned int GetMainInterfaceID() override { return GID_IUStringNoCaseComparator; }
  int GetModuleHeaping() override { return 1; }
};
