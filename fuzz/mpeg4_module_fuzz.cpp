// The MPEG-4 codec module with a video type and samples from the input: whatever the
// samples hold (stream headers, several VOPs, packed P+B samples and placeholders, user
// data of any length), the module splits and queues them within bounds, writes only into
// the buffers it is lent, and leaks nothing.
//
// Input: byte 0 picks the compression code, byte 1 the size the type announces; then at
// most 64 samples as fuzz/support/FuzzMedia.h reads them (lengths in steps of 31 bytes),
// sent to a destination that lends picture buffers.
#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraMediaOps.h"
#include <algorithm>
#include <vector>

#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/MediaKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 17) return 0;
  EnsureFuzzServices();
  static const char* kCodes[] = {"XVID", "DX50", "MP4V", "DIVX"};
  static const int kSizes[][2] = {{176, 144}, {320, 240}, {64, 48}, {170, 98}};
  const char* code = kCodes[data[0] % 4];
  const int* dims = kSizes[data[1] % 4];

  VarBaseCommon created(GID_IVelmoraMediaCodec, 4);  // the MPEG-4 module's row
  VVelmoraMediaCodec codec = VVelmoraMediaCodec::Query(created.get());
  Var<velmora::test::FakeDest> dest(VelmoraNew<velmora::test::FakeDest>());
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!codec || !dest || !records) return 0;
  const uint32_t fourcc = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                          uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
  SBitmapInfoHeader header = velmora::test::BitmapHeader(dims[0], dims[1], fourcc, 12);
  dest->lends = true;
  codec->SetDestMedia(dest);
  if (codec->SetMediaType(VVelmoraMediaType(records->CreateDShowVideoType(0, &header, 0, 0))) < 0) return 0;
  // The records of FeedSamples, at most 64 (the destination keeps every picture).
  size_t end = 2;
  for (int n = 0; n < 64 && end + 2 <= size; ++n) end += 2 + std::min<size_t>(size_t(data[end]) * 31, size - end - 2);
  velmora::fuzz::FeedSamples(codec.get(), data, 2, end, 31);
  codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
  codec->EndOfStream();
  return 0;
}
