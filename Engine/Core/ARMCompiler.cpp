/*
 * Builds A32 instruction words and appends them to a dynamic compiler; without one, emission does
 * nothing. The operand structs supply the low bits and the immediate flag, and Process adds the
 * condition, opcode and registers. Load picks the first constant form that encodes. Forward
 * branches go out with an empty offset field and are remembered by position and instruction index
 * until ResolveForward fills the field in.
 */
#include "Engine/Core/ARMCompiler.h"

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

namespace {

constexpr uint32_t kImmediate = 0x2000000;
constexpr uint32_t kSetFlags = 0x100000;
constexpr uint32_t kBranch = 0xA000000;
constexpr uint32_t kLink = 0x1000000;
constexpr unsigned kCPUFeatureBit = 1u << 11;

uint32_t RotateLeft2(uint32_t v) { return (v << 2) | (v >> 30); }

// The branch offset field for a branch at `from` to `to` (the pipeline reads 8 ahead).
uint32_t BranchOffset(int to, int from) { return uint32_t((int64_t(to) - from - 8) >> 2) & 0xFFFFFF; }

bool ReadCPUFeature() {
  IVelmoraServices* services = g_pGlobal;
  return services && (services->GetCPUInfo() & kCPUFeatureBit) != 0;
}

}  // namespace

CARM_Rm_Num::CARM_Rm_Num(int v) {
  uint32_t value = uint32_t(v);
  uint32_t count = 0;
  // Each left rotation by 2 is undone by the processor's right rotation. 0xFF000000 becomes 0xFF
  // after 4 steps, giving the field 0x4FF.
  while (value > 255 && count < 15) {
    value = RotateLeft2(value);
    ++count;
  }
  word = (value & 0xFF) | (count << 8) | kImmediate;
}

bool CheckArmNum(unsigned v) {
  uint32_t value = v;
  for (int count = 0; value > 255; ++count) {
    // The limit of 15 rotations matches the constructor above, so a value accepted here is encoded
    // there exactly.
    if (count == 15) return false;
    value = RotateLeft2(value);
  }
  return true;
}

CARMCompiler::CARMCompiler() : m_cpuFeature(ReadCPUFeature()) {
  if (g_pGlobal) m_compiler.Create();
}

CARMCompiler::CARMCompiler(IVelmoraDynamicCompiler* compiler) : m_compiler(compiler), m_cpuFeature(ReadCPUFeature()) {}

void CARMCompiler::Process(uint32_t word) {
  if (m_compiler) m_compiler->AddInstruction(SDynamicInstruction{8, word});
}

void CARMCompiler::Process(EARM_Cond cond, bool setFlags, EARM_Oper op, int rd, int rn, CARM_Rm_Plain operand) {
  Process((uint32_t(cond) << 28) | (setFlags ? kSetFlags : 0) | ((uint32_t(op) & 0xF) << 21) |
          ((uint32_t(rn) & 0xF) << 16) | ((uint32_t(rd) & 0xF) << 12) | operand.word);
}

void CARMCompiler::Load(int rd, unsigned v, EARM_Cond cond) {
  if (CheckArmNum(v)) {
    Process(cond, false, ARM_MOV, rd, 0, CARM_Rm_Num(int(v)));
  } else if (CheckArmNum(~v)) {
    // MVN writes the complement: 0xFFFFFFFE is loaded as MVN #1.
    Process(cond, false, ARM_MVN, rd, 0, CARM_Rm_Num(int(~v)));
  } else if (CheckArmNum(0u - v)) {
    // For 0xFFFFFC04 neither the value nor its complement 0x3FB fits, but the negated value 0x3FC
    // does.
    Process(cond, false, ARM_MOV, rd, 0, CARM_Rm_Num(0));
    Process(cond, false, ARM_SUB, rd, rd, CARM_Rm_Num(int(0u - v)));
  } else {
    // The MOV is emitted even for a zero low byte, because the ORRs build on rd. 0x12345678 takes
    // four instructions: 0x78, 0x5600, 0x340000 and 0x12000000.
    Process(cond, false, ARM_MOV, rd, 0, CARM_Rm_Num(int(v & 0xFF)));
    for (uint32_t mask : {0xFF00u, 0xFF0000u, 0xFF000000u})
      if (v & mask) Process(cond, false, ARM_ORR, rd, rd, CARM_Rm_Num(int(v & mask)));
  }
}

int CARMCompiler::CurrentPosition() {
  if (!m_compiler) return 0;
  VarBaseShort hold;
  IVelmoraCodeLabel* label = m_compiler->GetCurrentLabel();
  if (!label) return 0;
  hold.Attach(VelmoraToObject(label));
  return label->GetCodePosition();
}

void CARMCompiler::Branch(IVelmoraCodeLabel* label, EARM_Cond cond, bool link) {
  const int target = label ? label->GetCodePosition() : 0;
  // A branch at 0x100 to 0x120 stores (0x20 - 8) / 4 = 6.
  Process((uint32_t(cond) << 28) | (link ? kLink : 0) | kBranch | BranchOffset(target, CurrentPosition()));
}

int CARMCompiler::BranchForward(EARM_Cond cond, bool link) {
  // Position and index are taken before the word is emitted, so they denote the branch itself. If
  // the entry cannot be stored, no branch is emitted.
  const SForward entry{CurrentPosition(), m_compiler ? m_compiler->GetInstructionIndex() : 0};
  if (!m_forward.Add(entry)) return -1;
  Process((uint32_t(cond) << 28) | (link ? kLink : 0) | kBranch);
  return m_forward.Count() - 1;
}

int CARMCompiler::ResolveForward(int n) {
  if (n < 0 || n >= m_forward.Count()) return -1;
  if (!m_compiler) return 0;
  const SForward& entry = m_forward[n];
  const uint32_t word = m_compiler->GetInstruction(entry.index);
  // The OR relies on the offset field still being zero, so each number is to be resolved once.
  m_compiler->SetInstruction(entry.index, word | BranchOffset(CurrentPosition(), entry.position));
  return 0;
}
