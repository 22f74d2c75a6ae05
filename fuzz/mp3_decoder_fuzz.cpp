// The MP3 codec module (libmad) with a format and samples from the input: whatever the
// samples hold (junk, cut frames, free-format frames, discontinuities), the module writes
// no PCM past its room, keeps its carry buffer within bounds, and leaks nothing.
//
// Input: byte 0 picks the tag (0x55, 0x50 or another) and the rate; byte 1 the
// announced channel count (0 to 3); then samples as fuzz/support/FuzzMedia.h reads them
// (lengths in steps of 31 bytes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/PCMKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 17) return 0;
  EnsureFuzzServices();
  static const uint16_t kTags[] = {kWaveFormatTagMP3, kWaveFormatTagMPEG, kWaveFormatTagAAC};
  static const int kRates[] = {8000, 22050, 44100, 48000};
  const uint16_t tag = kTags[data[0] % 3];
  const int rate = kRates[(data[0] / 3) % 4];
  const int channels = data[1] % 4;

  VarBaseCommon created(GID_IVelmoraMediaCodec, 2);  // the libmad module's row
  VVelmoraMediaCodec codec = VVelmoraMediaCodec::Query(created.get());
  Var<velmora::fuzz::NullDest> dest(VelmoraNew<velmora::fuzz::NullDest>());
  if (!codec || !dest) return 0;
  if (codec->SetMediaType(velmora::test::AudioTypeWithExtra(tag, channels, rate, 0, {})) < 0) return 0;
  codec->SetDestMedia(dest);
  velmora::fuzz::FeedSamples(codec.get(), data, 2, size, 31);
  codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
  codec->EndOfStream();
  return 0;
}
