// Elements and checks shared by the collection tests: a counted boxed integer that
// reports how many instances are alive, and walkers that read a collection back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

inline std::atomic<int> g_liveElements{0};

// A boxed integer (answers IVelmoraInt, so the integer comparator orders it) that counts
// its live instances.
class CCountedInt : public CImplements1<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>, CSimpleVelmoraObject> {
 public:
  explicit CCountedInt(int v) : m_value(v) { ++g_liveElements; }
  ~CCountedInt() override { --g_liveElements; }
  int32_t GetHashCode() override { return m_value; }
  int IsEqual(PVelmoraObject o) override {
    IVelmoraObject* i = o ? o->QueryInterfaceID(GID_IVelmoraInt) : nullptr;
    return i && VelmoraFromObject<IVelmoraInt>(i)->GetValue() == m_value;
  }
  int SetValue(int v) override {
    m_value = v;
    return 0;
  }
  int GetValue() override { return m_value; }

 private:
  int m_value;
};

// A new counted integer, held (one reference).
inline VVelmoraObject NewInt(int v) {
  return VVelmoraObject(VelmoraToObject(static_cast<IVelmoraInt*>(VelmoraNew<CCountedInt>(v))));
}
inline int IntOf(IVelmoraObject* o) {
  return o ? VelmoraFromObject<IVelmoraInt>(o->QueryInterfaceID(GID_IVelmoraInt))->GetValue() : -999999;
}

// A comparator module created by its id.
inline VVelmoraComparator ComparatorByID(uint32_t id) {
  VVelmoraComparator c;
  c.Attach(VelmoraFromObject<IVelmoraComparator>(VelmoraCreateByID(id, 0)));
  return c;
}
inline VVelmoraComparator IntComparator() { return ComparatorByID(GID_IVelmoraIntComparator); }

// Everything an enumerator yields from its current position on, by Next.
inline std::vector<IVelmoraObject*> Walk(IVelmoraSimpleEnumerator* e) {
  std::vector<IVelmoraObject*> out;
  while (e->Next()) out.push_back(e->GetCurrent());
  return out;
}
inline std::vector<IVelmoraObject*> WalkFromStart(IVelmoraEnumerator* e) {
  e->Reset();
  return Walk(e);
}
// Everything backwards from no element, by Prev.
inline std::vector<IVelmoraObject*> WalkBack(IVelmoraEnumerator* e) {
  e->Reset();
  std::vector<IVelmoraObject*> out;
  while (e->Prev() >= 0) out.push_back(e->GetCurrent());
  return std::vector<IVelmoraObject*>(out.rbegin(), out.rend());
}
inline std::vector<int> Ints(const std::vector<IVelmoraObject*>& v) {
  std::vector<int> out;
  for (IVelmoraObject* o : v) out.push_back(IntOf(o));
  return out;
}

}  // namespace velmora::test
