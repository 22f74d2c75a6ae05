// Objects that hash and compare for equality (strings, boxed values): hash maps and
// banks key on them. Equal objects have equal hash codes.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"

class IVelmoraHashable : public CInherits0 {
 public:
  virtual int32_t GetHashCode() = 0;
  // 1 when `other` is an object of the same kind with the same value, else 0.
  virtual int IsEqual(PVelmoraObject other) = 0;

 protected:
  ~IVelmoraHashable() = default;
};
