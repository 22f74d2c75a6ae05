// The decoder core's API on any bytes, per compression code: Init from the first
// sample (tried again at each sample until one is accepted, as the codec module does),
// then per sample the type query, buffers handed out as the video decoder base does
// (exactly FrameBufferSize() bytes each) and GetFrame, with every further VOP of an
// MPEG-4 sample decoded from the bytes the previous one reported used. A refused size
// change initialises the core again from that sample.
//
// Byte 0 picks the code (DX50 DIVX XVID 3IVX MP4V H263 FLV1 MP43 DIV3); bit 0 of byte 1
// first decodes a valid mid-grey intra picture of that syntax, so that the samples
// after it reach P- and B-picture decoding with references. The rest is a list of
// samples, each a 16-bit big-endian length and its bytes (held in a buffer of exactly
// its size). The media type's size is 48 x 32.
#include <cstdint>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cApiDriver.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"

namespace {

const char kCodes[][5] = {"DX50", "DIVX", "XVID", "3IVX", "MP4V", "H263", "FLV1", "MP43", "DIV3"};
constexpr int kWidth = 48, kHeight = 32;
constexpr size_t kMaxSamples = 64;
constexpr int kMaxVopsPerSample = 16;

class Harness {
 public:
  explicit Harness(uint32_t code) : m_code(code), m_core(kWidth, kHeight), m_driver(m_core, code) {}

  void Sample(const uint8_t* data, int size) {
    if (!m_core.IsInitialised() && !Init(data, size)) return;
    for (int vop = 0; vop < kMaxVopsPerSample && size > 8; ++vop) {
      int result = 0, used = 0;
      m_driver.Decode(data, size, &result, &used);
      if (result == kMp4cUnsupported) {  // a size change: start again from this sample
        m_core.ClearContext();
        Init(data, size);
        return;
      }
      if (result < 0 || m_core.Context().codecKind != kMp4cKindMpeg4) return;
      if (used < 1 || used > size) __builtin_trap();  // the core reports within the sample
      data += used;
      size -= used;
    }
  }

 private:
  bool Init(const uint8_t* data, int size) {
    if (m_core.Init(data, size, m_code) < 0) return false;
    m_driver.Reset();
    return true;
  }

  uint32_t m_code;
  VelmoraMpeg4DEC m_core;
  mp4ctest::ApiDriver m_driver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const char* code = kCodes[data[0] % (sizeof(kCodes) / sizeof(kCodes[0]))];
  const uint32_t fourcc = mp4ctest::CodeOf(code);
  Harness harness(fourcc);
  if (data[1] & 1) {
    const std::vector<uint8_t> intra = mp4ctest::FlatIntraPicture(Mp4cCodecKindFor(fourcc), kWidth, kHeight);
    harness.Sample(intra.data(), int(intra.size()));
  }
  size_t samples = 0;
  for (size_t at = 2; at + 2 <= size && samples < kMaxSamples; ++samples) {
    size_t n = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    const std::vector<uint8_t> sample(data + at, data + at + n);
    harness.Sample(sample.data(), int(sample.size()));
    at += n;
  }
  return 0;
}
