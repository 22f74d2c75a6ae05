// The H.264 module over FFmpeg on any format block and any samples. Byte 0: bit 0 picks
// 'H264' (start codes) over 'AVC1' (length prefixes), bits 1-2 the format type (video
// info, video info 2, MPEG-1 or MPEG-2 video info), bit 3 writes a 176x144 size into the
// block's bitmap header (so that the type is taken and the decoder opens), bits 4-5 the
// NAL length size of an MPEG-2 block (1, 2, 4, or as the block says). Then the format
// block: a 16-bit big-endian length and its bytes (the FourCC is written into it when it
// reaches that far). Then samples: a 16-bit big-endian length, a flag byte (key, B,
// decode only, flush, discontinuity, new segment before it) and the bytes. Every picture
// that leaves is read to its last byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"
#include "fuzz/support/FuzzH264.h"
#include "fuzz/support/FuzzServices.h"

namespace {

class ReadingDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int size, int64_t, uint32_t) override {
    const auto* p = static_cast<const uint8_t*>(data);
    for (int i = 0; p && i < size; ++i) sum += p[i];
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  EnsureFuzzServices();
  av_log_set_level(AV_LOG_QUIET);
  const uint8_t mode = data[0];
  velmora::fuzz::SH264FuzzFormat format = velmora::fuzz::ReadH264Format(data, size, 176, 144);
  const uint32_t lengthSizes[] = {1, 2, 4};
  if (format.kind == 3 && ((mode >> 4) & 3) < 3)
    format.Put(offsetof(SMpeg2VideoInfo, dwFlags), lengthSizes[(mode >> 4) & 3]);
  VVelmoraMediaType type = velmora::fuzz::MakeH264Type(format);
  if (!type) return 0;

  Var<CH264Decoder2> codec = VelmoraNew<CH264Decoder2>();
  Var<ReadingDest> dest = VelmoraNew<ReadingDest>();
  codec->SetDestMedia(dest);
  if (codec->SetMediaType(type) < 0) return 0;
  codec->GetComments();
  codec->GetDestSupportedMediaTypes();
  velmora::fuzz::FeedH264Samples(codec.get(), data, format.at, size, [](uint8_t) {});
  codec->EndOfStream();
  return 0;
}
