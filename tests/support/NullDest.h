// A destination that accepts everything and only reads what reaches it: the last byte of
// every sample (so a sample that reaches past its buffer shows under AddressSanitizer),
// summed so that the work cannot be optimised away. For fuzz targets and benchmarks,
// which need no record of the samples (tests use MediaKit.h's FakeDest). With `keep` set,
// the bytes of every sample are appended there too (a benchmark's one check of its output).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class NullDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int size, int64_t, uint32_t) override {
    if (data && size > 0) {
      const auto* p = static_cast<const uint8_t*>(data);
      bytes += p[size - 1];
      if (keep) keep->insert(keep->end(), p, p + size);
    }
    ++samples;
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  unsigned bytes = 0;
  unsigned samples = 0;
  std::vector<uint8_t>* keep = nullptr;
};

}  // namespace velmora::test
