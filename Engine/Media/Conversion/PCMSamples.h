// Sample access for the PCM converters: 16-bit loads and stores at any address
// (sample buffers come from callers and need not be aligned), saturation to the
// 16-bit range, and byte counts clamped to what an int can carry.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

inline int16_t PCMLoad16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void PCMStore16(uint8_t* p, int16_t v) { std::memcpy(p, &v, sizeof(v)); }

// Mixed and scaled values saturate: a value past full scale stays at full scale.
inline int16_t PCMSat16(int32_t v) {
  return int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// A byte count that does not fit an int gives 0 (nothing can be converted).
inline int PCMClampBytes(int64_t bytes) { return bytes < 0 || bytes > INT_MAX ? 0 : int(bytes); }
