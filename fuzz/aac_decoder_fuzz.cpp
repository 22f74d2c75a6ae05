// The AAC codec module (FAAD2) with a format block and samples from the input: whatever
// configuration FAAD2 takes and whatever the samples hold, the module writes no PCM past
// its room, reads no input past its samples, and leaks nothing.
//
// Input: byte 0 picks the subtype (0xFF, 'MP4A', 'AAC0' or another tag) and the bits per
// sample (16, or 0 now and then); byte 1 the channel count; byte 2 the length of the
// decoder configuration, which follows (an "AdTs" marker when byte 0 says so); then
// samples as fuzz/support/FuzzMedia.h reads them (lengths in steps of 5 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/PCMKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 16) return 0;
  EnsureFuzzServices();
  const uint8_t pick = data[0];
  static const SGUID kSubtypes[] = {VelmoraFourCCGUID(kWaveFormatTagAAC), VelmoraFourCCGUID("MP4A"),
                                    VelmoraFourCCGUID("AAC0"), SGUID_MEDIASUBTYPE_MP3};
  const int channels = data[1] % 9;
  size_t at = 3;
  // The marker (when byte 0 asks for it), then the configuration bytes.
  const size_t marker = (pick & 0x10) ? 4 : 0;
  const size_t n = std::min<size_t>(data[2] % 48, size - at);
  std::vector<uint8_t> config(marker + n);
  if (marker) std::memcpy(config.data(), "AdTs", marker);
  if (n) std::memcpy(config.data() + marker, data + at, n);
  at += n;

  VarBaseCommon created(GID_IVelmoraMediaCodec, 3);  // the FAAD2 module's row
  VVelmoraMediaCodec codec = VVelmoraMediaCodec::Query(created.get());
  Var<velmora::fuzz::NullDest> dest(VelmoraNew<velmora::fuzz::NullDest>());
  if (!codec || !dest) return 0;
  VVelmoraMediaType type = velmora::test::AudioTypeWithExtra(kWaveFormatTagAAC, channels, 44100,
                                                             (pick & 0x60) == 0x60 ? 0 : 16, config,
                                                             &kSubtypes[pick % 4]);
  if (codec->SetMediaType(type) < 0) return 0;
  codec->SetDestMedia(dest);
  velmora::fuzz::FeedSamples(codec.get(), data, at, size, 5);
  codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
  codec->EndOfStream();
  return 0;
}
