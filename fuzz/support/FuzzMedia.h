// Pieces the media fuzz targets share: a destination that only reads what reaches it
// (tests/support/NullDest.h), and a feeder that turns the rest of an input into samples
// and stream events.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "tests/support/NullDest.h"

namespace velmora::fuzz {

using velmora::test::NullDest;

// Feeds data[at, size) to dest as records of [length byte][kind byte][length x scale
// bytes]: kind 0-4 a plain sample, 5 a discontinuity, 6 an empty flush sample, 7 a new
// segment before the sample. Every sample is copied into a buffer of exactly its size.
inline void FeedSamples(IVelmoraDestMedia* dest, const uint8_t* data, size_t at, size_t size, size_t scale) {
  int64_t time = 0;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(size_t(data[at]) * scale, size - at - 2);
    const unsigned kind = data[at + 1] % 8;
    at += 2;
    std::vector<uint8_t> sample(data + at, data + at + n);
    at += n;
    if (kind == 7) dest->NewSegment();
    if (kind == 6) {
      dest->SendSample(nullptr, 0, time, kSampleFlush);
      continue;
    }
    dest->SendSample(sample.empty() ? nullptr : sample.data(), int(n), time, kind == 5 ? kSampleDiscontinuity : 0);
    time += 200000;
  }
}

}  // namespace velmora::fuzz
