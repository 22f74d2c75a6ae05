// The NAL unit operations and the parameter-set collector on any bytes. The first byte
// picks the packing (0 to 5) and the NAL length size; the rest is the data, held in a
// block of exactly its size. Every operation must stay inside its input and inside the
// output size it promises; the repacked sets must parse again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const int selector = data[0];
  const int n = int(size - 1);
  auto in = std::make_unique<uint8_t[]>(size_t(n) + 1);
  if (n) std::memcpy(in.get(), data + 1, size_t(n));

  {
    std::vector<uint8_t> out(size_t(n) + 1);
    int consumed = -1;
    const int w = CH264Ops::ExtractNALU(out.data(), in.get(), n, &consumed);
    if (w < 0 || w > n || consumed < 0 || consumed > n || CH264Ops::GetNALUSize(in.get(), n) != consumed)
      __builtin_trap();
    std::vector<uint8_t> escaped(size_t(n) * 3 / 2 + 1);
    const int e = CH264Ops::ConvertRBSPToNALU(escaped.data(), in.get(), n);
    if (e < n || size_t(e) > escaped.size()) __builtin_trap();
    std::vector<uint8_t> back(size_t(e) + 1);
    if (CH264Ops::ExtractNALU(back.data(), escaped.data(), e) != n || std::memcmp(back.data(), in.get(), size_t(n)))
      __builtin_trap();
  }
  {
    const int lengthSize = (selector >> 4) & 7;
    const int bound = CH264Ops::AVC1SampleToNALUBound(n, lengthSize);
    auto out = std::make_unique<uint8_t[]>(size_t(bound) + 1);
    const int w = CH264Ops::AVC1SampleToNALU(out.get(), in.get(), n, lengthSize);
    if (w < 0 || w > bound) __builtin_trap();
  }
  {
    CH264ParameterParser p;
    const auto format = EH264StreamFormat(selector % 7);
    if (p.Parse(in.get(), n, format) == 0) {
      for (int i = 0; i < p.NumParamSets(); ++i) {
        int setSize = 0;
        const uint8_t* set = p.GetParamSet(i, &setSize);
        if (!set || setSize <= 0) __builtin_trap();
      }
      for (auto repack : {eH264FormatAnnexB, eH264FormatLength4, eH264FormatLength2, eH264FormatAvcC}) {
        velmora::CLiteArray<unsigned char> out;
        p.GetSpsPps(&out, repack);
        if (out.Count() > 4) {
          CH264ParameterParser again(out.GetPtr(), out.Count(), repack);
          if (again.NumParamSets() == 0) __builtin_trap();
        }
      }
    }
  }
  return 0;
}
