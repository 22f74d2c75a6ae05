// Audio codec test kit: drives an audio codec module through the stage protocol and
// collects its PCM, and cuts byte streams into samples of random sizes. (The wave-format
// types that splitters hand to decoders are made with PCMKit.h's AudioTypeWithExtra.)
//
//   DecodeRun           a codec of class T with a recording destination: Open(type),
//                       Send(bytes, time, flags), End(); then Pcm() is every output value
//                       in order and Blocks() the samples as they arrived
//   SplitRandomly       a byte string cut into chunks of 1..maxChunk bytes (seeded)
//   Pcm16               little-endian 16-bit values of a byte string (a tool's raw output)
//   FirstDifference     the first index where two PCM runs differ (or where the shorter
//                       ends), -1 when they are equal
//
// Make everything inside a started services object (ServicesTest); release a DecodeRun
// before the services end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"

namespace velmora::test {

inline std::vector<int16_t> Pcm16(const std::string& bytes) {
  return Samples16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(n);
}

template <class T>
struct DecodeRun {
  DecodeRun() : codec(VelmoraNew<T>()), dest(VelmoraNew<FakeDest>()) {}

  int Open(IVelmoraMediaType* type) {
    const int r = codec->SetMediaType(type);
    codec->SetDestMedia(dest);
    return r;
  }
  int Send(const void* bytes, size_t size, int64_t time = 0, uint32_t flags = 0) {
    return codec->SendSample(const_cast<void*>(bytes), int(size), time, flags);
  }
  int Send(const std::vector<uint8_t>& bytes, int64_t time = 0, uint32_t flags = 0) {
    return Send(bytes.data(), bytes.size(), time, flags);
  }
  int End() { return codec->EndOfStream(); }

  std::vector<RecordedSample> Blocks() { return dest->Samples(); }
  std::vector<int16_t> Pcm() {
    std::vector<int16_t> v;
    for (const auto& s : dest->Samples()) {
      const auto part = Samples16(s.bytes);
      v.insert(v.end(), part.begin(), part.end());
    }
    return v;
  }

  Var<T> codec;
  Var<FakeDest> dest;
};

inline std::vector<std::vector<uint8_t>> SplitRandomly(const std::vector<uint8_t>& bytes, unsigned seed,
                                                       size_t maxChunk) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> size(1, maxChunk);
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(size(random), bytes.size() - at);
    chunks.emplace_back(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + n));
    at += n;
  }
  return chunks;
}

}  // namespace velmora::test
