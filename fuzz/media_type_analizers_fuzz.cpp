// Every stream analyser over random configuration bytes, through the manager and each on
// its own: the first byte picks the subtype family, the rest is the data. Nothing may
// read past the data; a type that comes back must have its record form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"
#include "Engine/Plugins/MediaTypeAnalizers/Mpeg4VolReader.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  EnsureFuzzServices();
  static const struct {
    SGUID major;
    uint32_t fourcc;
  } kKinds[] = {
      {SGUID_MEDIATYPE_Audio, 0x0001},
      {SGUID_MEDIATYPE_Audio, 0x0055},
      {SGUID_MEDIATYPE_Audio, VelmoraFourCC("mp4a")},
      {SGUID_MEDIATYPE_Video, VelmoraFourCC("XVID")},
      {SGUID_MEDIATYPE_Video, VelmoraFourCC("mp4v")},
      {SGUID_MEDIATYPE_Video, VelmoraFourCC("avc1")},
      {SGUID_MEDIATYPE_Video, VelmoraFourCC("H264")},
      {SGUID_MEDIATYPE_Video, VelmoraFourCC("DX50")},
  };
  const auto& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  // The data in a block of its own size, so that a read past it is seen.
  std::vector<uint8_t> bytes(data + 1, data + size);
  const int n = int(bytes.size());
  const uint8_t* p = n ? bytes.data() : nullptr;

  VVelmoraMediaTypeAnalizerManager manager(VelmoraCreate);
  if (!manager) return 0;
  VVelmoraMediaType type = manager->AnalizeType(kind.major, VelmoraFourCCGUID(kind.fourcc), p, n, -1, nullptr);
  if (type && !type->CreateDShowType()) __builtin_trap();
  if (type) {
    manager->GenerateHollow(type);
    VUString name;
    int payload, clock, channels;
    EMediaStreamType streamKind;
    manager->ExtractRTPInfo(type, &name, &payload, &clock, &channels, &streamKind);
  }
  for (int i = 0;; ++i) {
    VVelmoraMediaTypeAnalizer a = g_pGlobal->GetModule<VVelmoraMediaTypeAnalizer>(i);
    if (!a) break;
    a->AnalizeType(kind.major, VelmoraFourCCGUID(kind.fourcc), p, n, -1, nullptr);
  }
  CMediaTypeAnalizerLATM::samplingFrequencyFromAudioHeader(p, n);
  CMediaTypeAnalizerLATM::channelConfigurationFromAudioHeader(p, n);
  mp4pl_Info info;
  mp4pl_Init(&info, kind.fourcc, p, n);
  while (mp4pl_SeekStartCodePtr(&info)) {
    if (info.ptr - info.start > n) __builtin_trap();
    mp4pl_Info at = info;
    if (at.ptr - at.start >= 3) {
      at.ptr -= 3;
      mp4pl_Parse_VideoObject(&at);
    }
  }
  return 0;
}
