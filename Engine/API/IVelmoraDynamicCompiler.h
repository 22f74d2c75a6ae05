// A buffer of run-time generated machine code, as the instruction emitters drive it.
// This application registers no implementation of GID_IVelmoraDynamicCompiler (763):
// a host that wants generated code supplies one.
//
// Positions are byte offsets from the start of the code; instruction indices count the
// instructions emitted. Calls come from the one thread that generates the code.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"

// One instruction handed to the compiler: the record's size in bytes (8) and the word.
struct SDynamicInstruction {
  int32_t size = 8;
  uint32_t word = 0;
};

// A place in the code.
class IVelmoraCodeLabel : public CInherits0 {
 public:
  virtual int GetCodePosition() = 0;
};

class IVelmoraDynamicCompiler : public CInherits0 {
 public:
  // Appends one instruction.
  virtual int AddInstruction(const SDynamicInstruction& instruction) = 0;
  // A label at the current end of the code, carrying one reference for the caller.
  virtual IVelmoraCodeLabel* GetCurrentLabel() = 0;
  // Index the next instruction will get.
  virtual int GetInstructionIndex() = 0;
  virtual uint32_t GetInstruction(int index) = 0;
  virtual int SetInstruction(int index, uint32_t word) = 0;
};
