// The number module: integers, 16.16 fixed-point values and engine times to 16-bit
// text, and integers and fixed-point values back (IStringNumber 123, IStringFNumber
// 124). Floating-point text is not supported (empty string, -2). No state but the
// string constructor; no lock; one shared instance serves every thread.
#pragma once

#include "Engine/API/IStringModules.h"
#include "Engine/Common/VelmoraImplements.h"

// The number module the services object hands out from its start to its stop, remembered
// by CStringOperator (without a reference) to skip the lookup per call; it forgets itself
// when it goes, and the memory is bound to the services object it was seen with. Only the
// system's own class is kept.
IStringNumber* VelmoraRememberedStringNumber();  // null: look it up
void VelmoraRememberStringNumber(IStringNumber* number);

class CStringNumber : public CImplements2<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, IStringFNumber,
                                          CVIDTemplate<GID_IStringFNumber>, CVelmoraObject> {
 public:
  ~CStringNumber() override;
  const char* GetModuleName() override { return "StringNumber"; }
  unsigned int GetMainInterfaceID() override { return GID_IStringNumber; }

  VUString FromFP16(fixpoint<16> value, int decimals) override;
  VUString FromI32(int v) override;
  VUString FromU32(unsigned v) override;
  VUString FromI64(long long v) override;
  VUString FromU64(unsigned long long v) override;
  VUString FromX32(unsigned v, unsigned base) override;
  VUString FromX64(unsigned long long v, unsigned base) override;
  VUString FromTime(long long t) override;
  int ToI32(IUString* text, int* value, VUString* rest) override;
  int ToU32(IUString* text, unsigned* value, VUString* rest) override;
  int ToI64(IUString* text, long long* value, VUString* rest) override;
  int ToU64(IUString* text, unsigned long long* value, VUString* rest) override;
  int ToTime(IUString* text, long long* value, VUString* rest) override;
  int ToI32(IUString* text, XRESULT* status) override;
  unsigned ToU32(IUString* text, XRESULT* status) override;
  long long ToI64(IUString* text, XRESULT* status) override;
  unsigned long long ToU64(IUString* text, XRESULT* status) override;
  fixpoint<16> ToFP16(IUString* text, XRESULT* status) override;
  unsigned long long ToX64(IUString* text, int base, XRESULT* status) override;
  long long ToTime(IUString* text, XRESULT* status) override;
  VUString FromFloat(double v) override;
  int ToFloat(IUString* text, double* value, VUString* rest) override;
};

// The same conversions under the name the id 124 row carries.
class CStringFNumber : public CStringNumber {
 public:
  const char* GetModuleName() override { return "StringFNumber"; }
  unsigned int GetMainInterfaceID() override { return GID_IStringFNumber; }
};
