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
#include "fuzz/support/FuzzH264.h"
#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"

namespace {

VUString Text(const char16_t* s) { return CStringOperator::UFromBufferConst(s); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  EnsureFuzzServices();
  const uint8_t mode = data[0];
  velmora::fuzz::SH264FuzzFormat format = velmora::fuzz::ReadH264Format(data, size, 64, 48);
  VVelmoraMediaType type = velmora::fuzz::MakeH264Type(format);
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
  velmora::fuzz::FeedH264Samples(codec.get(), data, format.at, size, [&](uint8_t f) {
    if (f & 0x40) codec->SetQualityStatus(quality = !quality);
  });
  codec->GetComments();
  codec->EndOfStream();
  return 0;
}
