// The Vorbis codec module (libvorbis) with a format block and packets from the input:
// whatever the block says about its headers and whatever the packets hold, the module
// reads nothing outside the block or a sample, writes no PCM past its buffer, and leaks
// nothing.
//
// Input: byte 0 picks the kind (1, 2 or 3) and, with bit 4, takes the format block
// verbatim (byte 1 its length, then the block) instead of building it; built: byte 1 the
// channel count (0 to 3), byte 2 the packet size of kind 1 (times 4; 0 and 1 mean one
// packet per sample), then three 16-bit header sizes and the headers (kinds 1 and 3);
// then samples as fuzz/support/FuzzMedia.h reads them (lengths in steps of 16 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/VorbisKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 17) return 0;
  EnsureFuzzServices();
  const int kind = 1 + data[0] % 3;
  size_t at = 1;
  std::vector<uint8_t> block;
  if (data[0] & 0x10) {
    const size_t n = std::min<size_t>(data[1], size - 2);
    at = 2;
    block.assign(data + at, data + at + n);
    at += n;
  } else {
    const int channels = data[at++] % 4;
    const int blockAlign = data[at++] * 4;
    velmora::test::VorbisHeaders headers;
    for (int i = 0; i < 3 && kind != 2 && at + 2 <= size; ++i) {
      const size_t n = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
      headers.emplace_back(data + at + 2, data + at + 2 + n);
      at += 2 + n;
    }
    block = velmora::test::VorbisFormatBlock(kind, channels, 44100, blockAlign, headers);
  }

  VarBaseCommon created(GID_IVelmoraMediaCodec, 5);  // the libvorbis module's row
  VVelmoraMediaCodec codec = VVelmoraMediaCodec::Query(created.get());
  Var<velmora::fuzz::NullDest> dest(VelmoraNew<velmora::fuzz::NullDest>());
  if (!codec || !dest) return 0;
  if (codec->SetMediaType(velmora::test::VorbisType(kind, block)) < 0) return 0;
  codec->SetDestMedia(dest);
  velmora::fuzz::FeedSamples(codec.get(), data, at, size, 16);
  codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
  codec->EndOfStream();
  return 0;
}
