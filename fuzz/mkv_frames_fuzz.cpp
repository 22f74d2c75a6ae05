// Opening and reading every frame of any bytes (seeds: small Matroska files whose
// clusters the fuzzer mutates), then a seek and a second read, and inflating frames of
// compressed tracks. Every frame must lie inside the input.
#include <cstdint>
#include <vector>

#include "fuzz/MkvFuzzIo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MkvFuzzIo io(data, size);
  MatroskaFile* mf = mkv_Open(&io, nullptr, 0);
  if (!mf) return 0;
  std::vector<CompressedStream*> inflaters(mkv_GetNumTracks(mf), nullptr);
  for (unsigned t = 0; t < inflaters.size(); ++t) inflaters[t] = cs_Create(mf, t, nullptr, 0);
  for (int pass = 0; pass < 2; ++pass) {
    unsigned track, frameSize, flags;
    int64_t start, end;
    uint64_t pos;
    uint32_t ref;
    for (int n = 0; n < 5000 && mkv_ReadFrame(mf, 0, &track, &start, &end, &pos, &frameSize, &ref, &flags) == 0; ++n) {
      if (track >= inflaters.size() || frameSize > 0x400000) __builtin_trap();
      if (CompressedStream* cs = inflaters[track]) {
        cs_NextFrame(cs, pos, frameSize);
        char buf[4096];
        for (int k = 0; k < 64 && cs_ReadData(cs, buf, sizeof buf) > 0; ++k) {
        }
      }
    }
    mkv_Seek(mf, pass == 0 ? 1000000000 : 0, pass == 0 ? kMkvSeekToPrevKeyFrame : 0);
  }
  mkv_SkipToKeyframe(mf);
  for (CompressedStream* cs : inflaters) cs_Destroy(cs);
  mkv_Close(mf);
  return 0;
}
