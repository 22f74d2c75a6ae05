/*
 * Orders boxed values by content when both arguments are main interface pointers of the expected
 * kind, and by address otherwise. AsBoxed makes that decision for the integer and GUID
 * comparators; the pointer comparator uses addresses directly.
 */
#include "Engine/Core/VelmoraComparators.h"

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

namespace {
template <class T>
inline int Sign(T a, T b) {
  // Compares instead of subtracting, since a difference such as the smallest int minus 1 would
  // overflow.
  return a < b ? -1 : (a > b ? 1 : 0);
}
// The boxed value interface whose root sub-object o is, when o answers its id with o.
template <class I>
inline I* AsBoxed(PVelmoraObject o, uint32_t id) {
  return (o && o->QueryInterfaceID(id) == o) ? VelmoraFromObject<I>(o) : nullptr;
}
}  // namespace

int CVelmoraIntComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  // Fast path: two plain boxed integers passed as their main facets (no interface calls).
  CVelmoraInt* fx = ExactClass<CVelmoraInt>(a);
  CVelmoraInt* fy = ExactClass<CVelmoraInt>(b);
  // ExactClass accepts a pointer to any sub-object, so the MainRoot tests keep this path to the
  // same pointers that AsBoxed would accept.
  if (fx && fy && fx->MainRoot() == a && fy->MainRoot() == b) return Sign(fx->Value(), fy->Value());
  IVelmoraInt* x = AsBoxed<IVelmoraInt>(a, GID_IVelmoraInt);
  IVelmoraInt* y = AsBoxed<IVelmoraInt>(b, GID_IVelmoraInt);
  // One unsuitable argument, null included, is enough to switch the whole comparison to addresses.
  if (!x || !y) return ComparePointers(a, b);
  return Sign(x->GetValue(), y->GetValue());
}

int CVelmoraInt64Comparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  IVelmoraInt64* x = AsBoxed<IVelmoraInt64>(a, GID_IVelmoraInt64);
  IVelmoraInt64* y = AsBoxed<IVelmoraInt64>(b, GID_IVelmoraInt64);
  if (!x || !y) return ComparePointers(a, b);
  return Sign(x->GetValue(), y->GetValue());
}

int CVelmoraGUIDComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  IVelmoraGUID* x = AsBoxed<IVelmoraGUID>(a, GID_IVelmoraGUID);
  IVelmoraGUID* y = AsBoxed<IVelmoraGUID>(b, GID_IVelmoraGUID);
  if (!x || !y) return ComparePointers(a, b);
  const SGUID gx = x->GetValue(), gy = y->GetValue();
  // Follows memory order, not the printed text: on a little-endian host Data1 0x100 sorts before
  // Data1 1.
  return BaseFastCompareData(&gx, &gy, int(sizeof(SGUID)));
}

int CVelmoraPointerComparator::Compare(PVelmoraObject a, PVelmoraObject b) { return ComparePointers(a, b); }

}  // namespace velmora::coll
