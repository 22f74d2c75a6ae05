// The playback side's skip manager (IVelmoraSkipManager, 299) for tests of the decoders
// and decoder managers that consult it: every answer is a field the test sets, every
// report is counted.
//
//   GetSkipPosition      skipPosition (a whole picture, 256, in the low 32 bits: drop a
//                        droppable picture; see VelmoraSkipDue)
//   GetSkipSilenceState  skipSilence
//   IsSpeedTroubles      speedTroubles
//   FrameSkipped         counted in framesSkipped; 0
//   time seek            position and duration fields; SetTimePosition records and 0
//
// The fields are atomics: a test may change them while a sample thread asks.
#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeSkipManager : public CImplements1<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>, CVelmoraObject> {
 public:
  std::atomic<int64_t> skipPosition{0};
  std::atomic<bool> skipSilence{false};
  std::atomic<bool> speedTroubles{false};
  std::atomic<int64_t> position{0};
  std::atomic<int64_t> duration{-2};
  std::atomic<int> framesSkipped{0};
  std::atomic<int> silenceQueries{0};

  // The skip measure as GetSkipPosition packs it: measure in the high half.
  static int64_t Pack(int32_t measure, int32_t accumulator) {
    return int64_t(uint64_t(uint32_t(measure)) << 32 | uint32_t(accumulator));
  }

  int FrameSkipped() override {
    ++framesSkipped;
    return kMediaOK;
  }
  bool IsSpeedTroubles() override { return speedTroubles; }
  int64_t GetSkipPosition() override { return skipPosition; }
  bool GetSkipSilenceState() override {
    ++silenceQueries;
    return skipSilence;
  }
  int64_t GetTimeDuration() override { return duration; }
  int SetTimePosition(int64_t time, int) override {
    position = time;
    return kMediaOK;
  }
  int64_t GetTimePosition() override { return position; }
};

}  // namespace velmora::test
