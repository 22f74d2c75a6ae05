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

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

template <class T>
void Put(std::vector<uint8_t>& block, size_t offset, T value) {
  if (offset + sizeof value <= block.size()) std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  EnsureFuzzServices();
  av_log_set_level(AV_LOG_QUIET);
  const uint8_t mode = data[0];
  const SGUID formats[] = {SGUID_FORMAT_VideoInfo, SGUID_FORMAT_VideoInfo2, SGUID_FORMAT_MPEGVideo,
                           SGUID_FORMAT_MPEG2Video};
  const size_t headerAt[] = {48, 72, 48, 72};
  const int kind = (mode >> 1) & 3;
  size_t at = 1;
  size_t n = std::min<size_t>(Read16(data + at), size - at - 2);
  at += 2;
  std::vector<uint8_t> block(data + at, data + at + n);
  at += n;
  const uint32_t fourcc = (mode & 1) ? VelmoraFourCC("H264") : VelmoraFourCC("AVC1");
  Put(block, headerAt[kind] + 16, fourcc);
  if (mode & 8) {
    Put(block, headerAt[kind] + 4, int32_t(176));
    Put(block, headerAt[kind] + 8, int32_t(144));
  }
  const uint32_t lengthSizes[] = {1, 2, 4};
  if (kind == 3 && ((mode >> 4) & 3) < 3) Put(block, offsetof(SMpeg2VideoInfo, dwFlags), lengthSizes[(mode >> 4) & 3]);

  SAMMediaType record;
  record.majortype = SGUID_MEDIATYPE_Video;
  record.subtype = VelmoraFourCCGUID(fourcc);
  record.formattype = formats[kind];
  record.cbFormat = uint32_t(block.size());
  record.pbFormat = block.empty() ? nullptr : block.data();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType type = records ? records->CreateDShowType(&record) : nullptr;
  if (!type) return 0;

  Var<CH264Decoder2> codec = VelmoraNew<CH264Decoder2>();
  Var<ReadingDest> dest = VelmoraNew<ReadingDest>();
  codec->SetDestMedia(dest);
  if (codec->SetMediaType(type) < 0) return 0;
  codec->GetComments();
  codec->GetDestSupportedMediaTypes();
  int samples = 0;
  while (at + 3 <= size && samples++ < 64) {
    n = std::min<size_t>(Read16(data + at), size - at - 3);
    const uint8_t f = data[at + 2];
    at += 3;
    std::vector<uint8_t> bytes(data + at, data + at + n);  // exactly the sample's size
    at += n;
    if (f & 0x20) codec->NewSegment();
    const uint32_t flags = ((f & 1) ? velmora::kSampleKeyFrame : 0) | ((f & 2) ? velmora::kSampleBPicture : 0) |
                           ((f & 4) ? velmora::kSampleDecodeOnly : 0) | ((f & 8) ? velmora::kSampleDiscontinuity : 0);
    if (f & 0x10)
      codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
    else
      codec->SendSample(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), int64_t(samples) * 400000, flags);
  }
  codec->EndOfStream();
  return 0;
}
