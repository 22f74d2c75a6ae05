// The collection, comparator and boxed value classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraComparators.h"
#include "Engine/Core/SmartHash.h"
#include "Engine/Core/VelmoraSmartArray.h"
#include "Engine/Core/VelmoraSmartBank.h"
#include "Engine/Core/VelmoraSmartCache.h"
#include "Engine/Core/VelmoraSmartHeap.h"
#include "Engine/Core/VelmoraSmartList.h"
#include "Engine/Core/VelmoraSmartSortedList.h"

using namespace velmora::coll;

// Adds one row per class to the registrar passed in, pairing an interface id with the concrete
// class registered under it. No row uses the result of another. The class names are written
// unqualified, so those that live in velmora::coll are found through the using-directive above. A
// new class needs its header included here as well as its row.
void RegisterCollectionsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraIntComparator, CVelmoraIntComparator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInt64Comparator, CVelmoraInt64Comparator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraGUIDComparator, CVelmoraGUIDComparator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPointerComparator, CVelmoraPointerComparator);
  // CEventChecker::NewSign creates its counter box under this id and CheckSign queries the box by
  // it, so the id must stay paired with a class that answers IVelmoraInt.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInt, CVelmoraInt);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInt64, CVelmoraInt64);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPointer, CVelmoraPointer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraGUID, CVelmoraGUID);
  VELMORA_REGISTER_MODULE(r, GID_ISmartArray, CVelmoraSmartArray);
  VELMORA_REGISTER_MODULE(r, GID_ISmartList, CVelmoraSmartList);
  VELMORA_REGISTER_MODULE(r, GID_ISmartSortedList, CVelmoraSmartSortedList);
  VELMORA_REGISTER_MODULE(r, GID_ISmartBank, CVelmoraSmartBank);
  VELMORA_REGISTER_MODULE(r, GID_ISmartSimpleBank, CVelmoraSmartSimpleBank);
  VELMORA_REGISTER_MODULE(r, GID_ISmartCache, CVelmoraSmartCache);
  VELMORA_REGISTER_MODULE(r, GID_ISmartHeap, CVelmoraSmartHeap);
  VELMORA_REGISTER_MODULE(r, GID_ISmartHash, CSmartHash);
}
