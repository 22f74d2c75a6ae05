// A PCM block converter behind the converter adapter, with a wave format and samples
// from the input: whatever format the converter accepts, the blocks the adapter cuts
// and the bytes the converter reads and writes stay inside their buffers.
//
// Input: byte 0 picks the converter (width, rate, channels) and its output; then an
// 18-byte wave format (with up to 22 extensible bytes after it, as its cbSize says);
// then samples, each a length byte (× 13 bytes) followed by its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/PCMKit.h"

using velmora::fuzz::NullDest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + sizeof(SWaveFormatEx) || size > 1 << 16) return 0;
  EnsureFuzzServices();
  const uint8_t pick = data[0];
  SWaveFormatEx w;
  std::memcpy(&w, data + 1, sizeof(w));
  size_t at = 1 + sizeof(w);
  const size_t extra = std::min<size_t>(std::min<size_t>(w.cbSize, 22), size - at);
  std::vector<uint8_t> block(sizeof(w) + extra);
  w.cbSize = uint16_t(extra);
  std::memcpy(block.data(), &w, sizeof(w));
  std::memcpy(block.data() + sizeof(w), data + at, extra);
  at += extra;
  if (w.nSamplesPerSec > 400000 || w.nChannels > 8) return 0;  // keeps outputs small

  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraDShowType input =
      records ? records->CreateDShowAudioType(w.nBlockAlign, reinterpret_cast<const SWaveFormatEx*>(block.data()), nullptr)
              : nullptr;
  if (!input) return 0;

  static const unsigned kIds[] = {GID_IVelmoraAudioPCMTo16Converter, GID_IVelmoraMediaPCMSampleRateConverter,
                                  GID_IVelmoraMediaPCMMixer};
  static const int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  static const int kLayouts[] = {1, 2, 4, 6};
  const unsigned kind = pick % 3;
  int outRate = int(w.nSamplesPerSec), outChannels = w.nChannels;
  if (kind == 1) outRate = kRates[(pick / 3) % 6];
  if (kind == 2) outChannels = kLayouts[(pick / 3) % 4];

  VarBaseCommon created(kIds[kind], 0);
  VVelmoraSimpleAudioConverter converter = VVelmoraSimpleAudioConverter::Query(created.get());
  VVelmoraSimpleAudioConverterAdapter adapter(VelmoraCreate);
  Var<NullDest> dest(VelmoraNew<NullDest>());
  if (!converter || !adapter || !dest) return 0;
  adapter->SetConverter(converter);
  adapter->SetMediaType(input);
  adapter->SetDestMediaType(velmora::test::PCMType(outRate, 16, outChannels));
  adapter->SetDestMedia(dest);

  while (at < size) {
    const size_t n = std::min<size_t>(size_t(data[at]) * 13, size - at - 1);
    std::vector<uint8_t> sample(data + at + 1, data + at + 1 + n);  // exactly sized for ASan
    adapter->SendSample(sample.empty() ? nullptr : sample.data(), int(n), int64_t(at) * 1000, 0);
    at += 1 + n;
  }
  adapter->EndOfStream();
  return 0;
}
