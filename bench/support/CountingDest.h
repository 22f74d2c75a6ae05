// A destination for the demultiplexer benchmarks that only counts what reaches it: the
// samples with bytes and their bytes (the empty end-of-data samples are not counted), and
// keeps the time of the last sample with bytes.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/VelmoraImplements.h"

class CCountingDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int size, int64_t time, uint32_t) override {
    bytes += size;
    samples += size > 0;
    if (size > 0) lastTime = time;
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int64_t bytes = 0;
  int samples = 0;
  int64_t lastTime = INT64_MIN;
};
