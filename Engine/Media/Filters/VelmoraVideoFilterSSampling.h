// CVelmoraVideoFilterSSampling (module "VelmoraVideoFilterSSampling", index 2 of the video
// transform filters 464, also IVelmoraMediaSSampling 1075): doubles the width and the
// height of pictures lower than 480 rows (with smart VGA mode on, only those also
// narrower than 640) with a four-tap interpolation I(a, b, c, d) = clamp((5 (b + c) - a
// - d) >> 3), the half-way value between b and c. The decision is made once per type;
// other pictures pass untouched (bypass).
//
// Two routines, chosen by the processor feature word (MMX bit 0x1; SSE2, 0x08, runs the
// four-wide one with vector passes) as the machine would:
//   kFourWide  each source sample lands on the odd positions, the interpolated value
//              before it; edges: s[-1] = s[0], s[-2] = s[1] down the columns, s[-1] =
//              s[-2] = s[0] and s[n] = s[n - 1] along the rows, s[n] = s[n - 2] down the
//              columns. A constant grey stays itself.
//   kPlain     each source sample on the even positions, the interpolated value after
//              it, samples outside the line taken as 0 (the last interpolated value of a
//              line is about half its neighbours').
// Both process every column with the per-sample rule (no unwritten tail) and keep to the
// planes whatever the picture's width, and the transposing routine sizes its scratch rows
// by the larger of the height and the pitch.
//
// Every buffer sent is fully written (decode-only frames too; they keep their flag). The
// scratch is made once per type. Locking: the base's.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Common/VideoTransAllocFilter.h"

// kFourWideSSE2 gives kFourWide's bytes with SSE2 (kFourWide's own code in a build without
// it); the processor feature word picks SSE2, then four-wide (MMX), then plain.
enum class ESSamplingRoutine { kFourWide, kPlain, kFourWideSSE2 };

// Doubles one planar 4:2:0 picture (in: w x h at the input record's layout) into out (the
// output record's layout) through scratch (SSamplingScratchSize bytes).
size_t SSamplingScratchSize(const SVelmoraYUVVideo& in);
void SSamplingFrame(ESSamplingRoutine routine, const SVelmoraYUVVideo& in, const SVelmoraYUVVideo& out,
                    const uint8_t* source, uint8_t* destination, uint8_t* scratch);

class CVelmoraVideoFilterSSampling
    : public CExtends1<CVideoTransAllocFilter, IVelmoraMediaSSampling, CVIDTemplate<GID_IVelmoraMediaSSampling>> {
 public:
  CVelmoraVideoFilterSSampling();

  int SetSmartVGAMode(bool on) override;
  // The routine in use; tests set it to run both.
  void SetRoutine(ESSamplingRoutine routine);

  const char* GetModuleName() override { return "VelmoraVideoFilterSSampling"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTransformVideoFilter; }

 protected:
  int IsFilterNeeded() override { return m_active ? 0 : 1; }
  int FilterSetMediaType() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;

 private:
  std::vector<uint8_t> m_scratch;
  ESSamplingRoutine m_routine = ESSamplingRoutine::kPlain;
  bool m_smartVGA = false;
  bool m_active = false;
};
