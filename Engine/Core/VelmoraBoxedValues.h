// The four boxed value classes (see Engine/API/VelmoraBoxedValues.h). Plain modules: every
// creation by id yields a new zero value. No lock.
#pragma once

#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraCollectionResults.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::coll {

// Hash and equality are computed from m_value on every call. Changing the value of an object
// already filed under its hash therefore leaves it filed under the old one.
class CVelmoraInt : public CImplements3<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>, IVelmoraClonable,
                                        CVIDTemplate<GID_IVelmoraClonable>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CVelmoraInt() = default;
  // Copies the number only. The base parts are default-constructed, so what they hold for other is
  // not carried into the copy that Clone makes. Being explicit, it also rules out implicit copies
  // such as passing the box by value.
  explicit CVelmoraInt(const CVelmoraInt& other) : m_value(other.m_value) {}
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
  int SetValue(int v) override {
    m_value = v;
    return kCollOK;
  }
  int GetValue() override { return m_value; }
  // The deep flag makes no difference, as the box refers to no other object.
  VVelmoraObject Clone(bool deep) override;
  const char* GetModuleName() override { return "VelmoraInt"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraInt; }

  // For the collections' fast paths (no virtual call): the value, and the root of the
  // main facet (what the integer comparator accepts).
  int Value() const { return m_value; }
  // The cast picks the IVelmoraInt base first: the class inherits several interfaces, and the root
  // reached through another one may have a different address and fail the comparator's identity
  // test.
  IVelmoraObject* MainRoot() { return VelmoraToObject(static_cast<IVelmoraInt*>(this)); }

 private:
  int m_value = 0;
};

// Never equal to a CVelmoraInt, even when the numbers match, since IsEqual looks for IVelmoraInt64
// on the other object.
class CVelmoraInt64 : public CImplements3<IVelmoraInt64, CVIDTemplate<GID_IVelmoraInt64>, IVelmoraClonable,
                                          CVIDTemplate<GID_IVelmoraClonable>, IVelmoraModule,
                                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CVelmoraInt64() = default;
  explicit CVelmoraInt64(const CVelmoraInt64& other) : m_value(other.m_value) {}
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
  int SetValue(long long v) override {
    m_value = v;
    return kCollOK;
  }
  long long GetValue() override { return m_value; }
  VVelmoraObject Clone(bool deep) override;
  const char* GetModuleName() override { return "VelmoraInt64"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraInt64; }

 private:
  long long m_value = 0;
};

// Offers no IVelmoraClonable, unlike the two integer boxes.
class CVelmoraPointer : public CImplements2<IVelmoraPointer, CVIDTemplate<GID_IVelmoraPointer>, IVelmoraModule,
                                            CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
  int SetValue(void* v) override {
    m_value = v;
    return kCollOK;
  }
  void* GetValue() override { return m_value; }
  const char* GetModuleName() override { return "VelmoraPointer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPointer; }

 private:
  // A bare address that is stored and compared but never dereferenced or freed here, so the box
  // does not keep its target alive.
  void* m_value = nullptr;
};

class CVelmoraGUID : public CImplements2<IVelmoraGUID, CVIDTemplate<GID_IVelmoraGUID>, IVelmoraModule,
                                         CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
  // Copies the pointed-to GUID; null is refused with kCollFailed and the old value stays.
  int SetValue(const SGUID* v) override;
  SGUID GetValue() override { return m_value; }
  VUString ToUString() override;
  VUString ToStandardView() override;
  // Needs the braces and turns the first three fields from reading order into storage order,
  // whereas LoadFromUString takes digits already in storage order.
  int FromStandardView(IUString* text) override;
  int LoadFromUString(IUString* text) override;
  const char* GetModuleName() override { return "VelmoraGUID"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraGUID; }

 private:
  SGUID m_value;
};

// The GUID's 16 bytes in storage order, and back.
void GUIDToBytes(const SGUID& g, uint8_t out[16]);
// Exact inverse of GUIDToBytes: leading bytes 44 33 22 11 give Data1 0x11223344.
SGUID GUIDFromBytes(const uint8_t in[16]);

}  // namespace velmora::coll
