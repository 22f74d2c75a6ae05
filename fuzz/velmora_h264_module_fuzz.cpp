// The own H.264 decoder's codec module (CVelmoraH264Decoder) on any format block and any
// samples, pictures decoded into buffers the destination's allocator lends.
// Byte 0: bit 0 picks 'H264' (start codes) over 'AVC1' (4-byte length prefixes), bits 1-2
// the format type (video info, video info 2, MPEG-1 or MPEG-2 video info), bit 3 writes a
// 64x48 size into the block's bitmap header, bits 4-5 the "DeblockingMode" value (3 is
// one the module refuses), bit 6 "ForceNoDirect" 1, bit 7 SetQualityStatus(false) first.
// Then the format block: a 16-bit big-endian length and its bytes (the FourCC is written
// into it when it reaches that far). Then samples: a 16-bit big-endian length, a flag
// byte (key, B, decode only, discontinuity, flush, new segment before it, quality toggle)
// and the bytes. The statistics text is read at the end; every picture that leaves is
// read at its last byte.
// Seeds (fuzz/corpus/velmora_h264_module): tools/h264/make_module_seeds.py.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/ISimpleModuleSetup.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/VelmoraH264Decoder.h"
#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"

namespace {

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

template <class T>
void Put(std::vector<uint8_t>& block, size_t offset, T value) {
  if (offset + sizeof value <= block.size()) std::memcpy(block.data() + offset, &value, sizeof value);
}

VUString Text(const char16_t* s) { return CStringOperator::UFromBufferConst(s); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  EnsureFuzzServices();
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
    Put(block, headerAt[kind] + 4, int32_t(64));
    Put(block, headerAt[kind] + 8, int32_t(48));
  }

  SAMMediaType record;
  record.majortype = SGUID_MEDIATYPE_Video;
  record.subtype = VelmoraFourCCGUID(fourcc);
  record.formattype = formats[kind];
  record.cbFormat = uint32_t(block.size());
  record.pbFormat = block.empty() ? nullptr : block.data();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType type = records ? records->CreateDShowType(&record) : nullptr;
  if (!type) return 0;

  Var<CVelmoraH264Decoder> codec = VelmoraNew<CVelmoraH264Decoder>();
  Var<velmora::fuzz::NullDest> dest = VelmoraNew<velmora::fuzz::NullDest>();
  {
    VSmartTBank<VUString, VUString> bank;
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
    bank->SetKeyComparator(comparator);
    const char16_t* modes[] = {u"0", u"1", u"2", u"3"};
    bank->AddRecord(Text(u"DeblockingMode").Object(), Text(modes[(mode >> 4) & 3]).Object());
    bank->AddRecord(Text(u"ForceNoDirect").Object(), Text((mode & 0x40) ? u"1" : u"0").Object());
    codec->SetParameters(bank.get(), nullptr);
  }
  if (mode & 0x80) codec->SetQualityStatus(false);
  codec->SetDestMedia(dest);
  if (codec->SetMediaType(type) < 0) return 0;
  codec->GetDestSupportedMediaTypes();
  bool quality = !(mode & 0x80);
  int samples = 0;
  while (at + 3 <= size && samples++ < 64) {
    n = std::min<size_t>(Read16(data + at), size - at - 3);
    const uint8_t f = data[at + 2];
    at += 3;
    std::vector<uint8_t> bytes(data + at, data + at + n);  // exactly the sample's size
    at += n;
    if (f & 0x20) codec->NewSegment();
    if (f & 0x40) codec->SetQualityStatus(quality = !quality);
    const uint32_t flags = ((f & 1) ? velmora::kSampleKeyFrame : 0) | ((f & 2) ? velmora::kSampleBPicture : 0) |
                           ((f & 4) ? velmora::kSampleDecodeOnly : 0) | ((f & 8) ? velmora::kSampleDiscontinuity : 0);
    if (f & 0x10)
      codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
    else
      codec->SendSample(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), int64_t(samples) * 400000, flags);
  }
  codec->GetComments();
  codec->EndOfStream();
  return 0;
}
