// CBlockOps: processor feature bits and the block copy, fill and compare routines that
// the services object offers to the whole engine. A plain class; the feature bits are
// computed once by the constructor; every operation is reentrant.
//
// CopyDataG gives exactly the result of memmove (overlapping ranges allowed). FillDataG
// writes len bytes so that the byte at address A holds byte (A mod 4) of the pattern
// (little-endian), keeping the pattern in phase with the 4-byte grid of memory. The fast
// versions are picked once from the feature bits; the plain reference versions stay
// compiled beside them (CopyDataRef, FillDataRef) for tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>

class CBlockOps {
 public:
  // Feature bits.
  static constexpr unsigned kMMX = 0x01;
  static constexpr unsigned kMMXExt = 0x02;
  static constexpr unsigned kSSE = 0x04;
  static constexpr unsigned kSSE2 = 0x08;
  static constexpr unsigned k3DNow = 0x10;
  static constexpr unsigned k3DNowExt = 0x20;

  // The context argument is ignored.
  explicit CBlockOps(void* context = nullptr);
  virtual ~CBlockOps();

  unsigned GetCPUInfoG() const { return m_features; }
  // glibc's memmove picks the best path for every length, alignment and overlap, and
  // gives exactly the byte-move result.
  int CopyDataG(void* dst, const void* src, int len) {
    if (len > 0) std::memmove(dst, src, size_t(len));
    return 0;
  }
  int FillDataG(void* dst, int len, unsigned pattern);
  int CompareDataG(const void* a, const void* b, int len);
  int CheckWriteAbilitiesG(void*, int) { return 0; }
  int CheckReadAbilitiesG(const void*, int) { return 0; }

  // Banks of 32 bytes (count >= 1), last bank first. The SSE variant needs 16-byte
  // aligned addresses.
  void FillBank(unsigned char* dst, unsigned pattern, int banks);
  void CopyBank(unsigned char* dst, const unsigned char* src, int banks);

  // 1 when the processor has CPUID (always on x86-64), else 0.
  static int HasCpuID();
  // CPUID of leaf: EAX, EBX, ECX, EDX into out[0..3] (zeros without CPUID).
  static void DoCpuId(unsigned leaf, unsigned* out);
  // The feature bits from the four registers of leaf 1 and of leaf 0x80000001
  // (extended = null when the processor has no such leaf).
  static unsigned FeaturesFromCpuId(unsigned maxLeaf, const unsigned* leaf1, const unsigned* extended);

  // Plain reference versions: the byte move for short, overlapping or differently
  // aligned copies, 32-byte banks otherwise; the fill by words and banks.
  int CopyDataRef(void* dst, const void* src, int len);
  int FillDataRef(void* dst, int len, unsigned pattern);

 private:
  unsigned m_features = 0;
};
