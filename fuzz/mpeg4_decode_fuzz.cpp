// Whole pictures of every syntax on any bytes. Byte 0 picks the compression code
// (XVID, "dx50" padding, H263, FLV1, DIV3); bit 0 of byte 1 first decodes a valid
// mid-grey intra picture of that kind, so that the samples after it reach P- and
// B-picture decoding with references. The rest is a list of samples, each a 16-bit
// big-endian length and its bytes (held in a buffer of exactly its size); without the
// intra picture the first sample also carries the stream headers.
#include <cstdint>
#include <vector>

#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestDecoder.h"

namespace {

struct SKind {
  int kind;
  uint32_t fourcc;
};
const SKind kKinds[] = {
    {kMp4cKindMpeg4, Mp4cFourCC("XVID")}, {kMp4cKindMpeg4, kMp4cFourCCDivXUserData},
    {kMp4cKindH263, Mp4cFourCC("H263")},  {kMp4cKindFlv1, Mp4cFourCC("FLV1")},
    {kMp4cKindMsmpeg4, Mp4cFourCC("DIV3")},
};
constexpr int kWidth = 48, kHeight = 32;
constexpr size_t kMaxSamples = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const SKind& k = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
  const bool primed = data[1] & 1;
  std::vector<std::vector<uint8_t>> samples;
  for (size_t at = 2; at + 2 <= size && samples.size() < kMaxSamples;) {
    size_t n = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    samples.emplace_back(data + at, data + at + n);
    at += n;
  }
  const std::vector<uint8_t> intra = mp4ctest::FlatIntraPicture(k.kind, kWidth, kHeight);
  const std::vector<uint8_t>& first = primed || samples.empty() ? intra : samples[0];
  mp4ctest::TestDecoder decoder;
  if (decoder.Open(k.kind, k.fourcc, kWidth, kHeight, first.data(), first.size()) < 0) return 0;
  std::vector<mp4ctest::Picture> pictures;
  if (primed) decoder.Decode(intra.data(), intra.size(), &pictures);
  for (const std::vector<uint8_t>& s : samples) {
    decoder.Decode(s.data(), s.size(), &pictures);
    pictures.clear();
  }
  decoder.Flush(&pictures);
  return 0;
}
