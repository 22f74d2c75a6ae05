// Boxed values: a 32-bit integer, a 64-bit integer, a raw pointer or a GUID wrapped in a
// small reference-counted object so that it can travel through collections, banks and
// events. Each hashes and compares for equality (IVelmoraHashable); equality crosses
// classes (any object answering the same value interface with an equal value is equal).
// Created zero by id; no lock: fill a value before sharing it between threads. A boxed
// pointer neither owns nor references what it points to.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraClonable.h"
#include "Engine/API/IVelmoraHashable.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraInt : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  virtual int SetValue(int v) = 0;
  virtual int GetValue() = 0;
};
typedef Var<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>> VVelmoraInt;

class IVelmoraInt64 : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  virtual int SetValue(long long v) = 0;
  virtual long long GetValue() = 0;
};
typedef Var<IVelmoraInt64, CVIDTemplate<GID_IVelmoraInt64>> VVelmoraInt64;

class IVelmoraPointer : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  virtual int SetValue(void* v) = 0;
  virtual void* GetValue() = 0;
};
typedef Var<IVelmoraPointer, CVIDTemplate<GID_IVelmoraPointer>> VVelmoraPointer;

class IVelmoraGUID : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  // -1 for null.
  virtual int SetValue(const SGUID* v) = 0;
  virtual SGUID GetValue() = 0;
  // 32 upper-case hex digits, two per byte in storage order.
  virtual VUString ToUString() = 0;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the three first fields most significant first.
  virtual VUString ToStandardView() = 0;
  // Reads the registry form back (braces required); 0, or -1 with the value unchanged.
  virtual int FromStandardView(IUString* text) = 0;
  // Reads the raw form (optionally "0x" and surrounding blanks); 0, or -1 unchanged.
  virtual int LoadFromUString(IUString* text) = 0;
};
typedef Var<IVelmoraGUID, CVIDTemplate<GID_IVelmoraGUID>> VVelmoraGUID;
