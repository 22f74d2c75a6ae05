// Emitter of 32-bit ARM (A32) machine instructions into a dynamic compiler's code
// buffer: data-processing instructions, constant loads in as few instructions as the
// immediate encoding allows, and branches to known labels or to forward labels patched
// once their target is reached.
//
// Nothing in this application creates one (no dynamic compiler is registered); it is a
// back end for hosts that generate code on ARM devices. Plain class, one thread.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDynamicCompiler.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/LiteArray.h"

// Condition field (bits 28 to 31).
enum EARM_Cond : uint32_t {
  ARM_EQ = 0, ARM_NE, ARM_CS, ARM_CC, ARM_MI, ARM_PL, ARM_VS, ARM_VC,
  ARM_HI, ARM_LS, ARM_GE, ARM_LT, ARM_GT, ARM_LE, ARM_AL
};

// Data-processing opcode (bits 21 to 24).
enum EARM_Oper : uint32_t {
  ARM_AND = 0, ARM_EOR, ARM_SUB, ARM_RSB, ARM_ADD, ARM_ADC, ARM_SBC, ARM_RSC,
  ARM_TST, ARM_TEQ, ARM_CMP, ARM_CMN, ARM_ORR, ARM_MOV, ARM_BIC, ARM_MVN
};

// The second operand of a data-processing instruction, as its encoded bits; a register
// number gives the plain register operand.
struct CARM_Rm_Plain {
  uint32_t word = 0;
  CARM_Rm_Plain() = default;
  static CARM_Rm_Plain Register(int rm) {
    CARM_Rm_Plain p;
    p.word = uint32_t(rm) & 0xF;
    return p;
  }
};

// An immediate operand: 8 bits rotated right by twice the 4-bit rotation count, with
// the immediate bit 25 set. Check CheckArmNum first: a value no rotation encodes gives
// a wrong constant (its bits are kept to the 8-bit field).
struct CARM_Rm_Num : CARM_Rm_Plain {
  explicit CARM_Rm_Num(int v);
};

// v fits the immediate encoding: below 256 after at most 15 rotations left by 2 bits.
bool CheckArmNum(unsigned v);

class CARMCompiler {
 public:
  // Creates the dynamic compiler by its id (null in this application).
  CARMCompiler();
  // Drives the given compiler (borrowed and referenced).
  explicit CARMCompiler(IVelmoraDynamicCompiler* compiler);

  bool IsReady() const { return bool(m_compiler); }
  // The processor feature flag (bit 11 of the services object's CPU information).
  bool HasCPUFeature() const { return m_cpuFeature; }

  // Emits the word unchanged.
  void Process(uint32_t word);
  // cond | S | op | rn | rd | operand.
  void Process(EARM_Cond cond, bool setFlags, EARM_Oper op, int rd, int rn, CARM_Rm_Plain operand);
  // Loads the constant v into rd: MOV, else MVN of ~v, else MOV #0 and SUB of -v, else a
  // MOV of the low byte and an ORR for each further non-zero byte.
  void Load(int rd, unsigned v, EARM_Cond cond = ARM_AL);
  // B (BL with link) to a label already placed.
  void Branch(IVelmoraCodeLabel* label, EARM_Cond cond = ARM_AL, bool link = false);
  // A branch whose target is not known yet; returns its number for ResolveForward.
  int BranchForward(EARM_Cond cond = ARM_AL, bool link = false);
  // Points forward branch n at the current position: 0, or -1 when n is not a number
  // BranchForward returned.
  int ResolveForward(int n);

 private:
  struct SForward {
    int32_t position;
    int32_t index;
  };

  int CurrentPosition();

  Var<IVelmoraDynamicCompiler, CVIDTemplate<GID_IVelmoraDynamicCompiler>> m_compiler;
  bool m_cpuFeature = false;
  velmora::CLiteArray<SForward> m_forward;
};
