// CVelmoraDSTypeConstructor (module "VelmoraDSTypeConstructor", id 306, shared: heaping
// 1): builds record types (SAMMediaType in a CMediaDShowType) for video, audio, text,
// subtitles and the two internal video kinds, and turns the raw forms into records
// (IVelmoraDSTypeConstructor, Engine/API/IVelmoraMediaOps.h).
//
// Video records get a first-version video-information block (bitmap header at 48), or
// the second version (header at 72, picture aspect at 56 and 60) when an aspect is given
// that differs from the frame's; the subtype follows the header's compression and bit
// count (ConvertBiCompression2SubType). It holds the toolbox and nothing else: any
// thread, no lock. Every operation answers null for a null argument or what it cannot
// express.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraDSTypeConstructor
    : public CImplements2<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  // The largest bitmap header (its own size field) copied into a block.
  static constexpr uint32_t kMaxHeaderSize = 1u << 16;

  // Takes the toolbox by id.
  CVelmoraDSTypeConstructor();
  explicit CVelmoraDSTypeConstructor(IVelmoraMediaOps* ops);

  VVelmoraDShowType CreateDShowTypeFromMedia(IVelmoraMediaType* type) override;
  VVelmoraDShowType CreateDShowTypeFromVideo(IVelmoraVideoType* type) override;
  VVelmoraDShowType CreateDShowTypeFromAudio(IVelmoraAudioType* type) override;
  VVelmoraDShowType CreateDShowType(const SAMMediaType* record) override;
  VVelmoraDShowType CreateDShowAudioType(int sampleSize, const SWaveFormatEx* format, const SGUID* subtype) override;
  VVelmoraDShowType CreateDShowVideoType(int sampleSize, const SBitmapInfoHeader* header, int aspectX,
                                         int aspectY) override;
  VVelmoraDShowType CreateDShowVideoTypeEx(int sampleSize, const SBitmapInfoHeader* header,
                                           const SVelmoraBIH* picture) override;
  VVelmoraDShowType CreateDShowTextType(SGUID subtype, int sampleSize) override;
  VVelmoraDShowType CreateDShowSubtitlesType(SGUID subtype, int sampleSize) override;
  VVelmoraDShowType CreateOSDVideoFilterType() override;
  VVelmoraDShowType CreateVirtualVideoType() override;

  const char* GetModuleName() override { return "VelmoraDSTypeConstructor"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDSTypeConstructor; }
  int GetModuleHeaping() override { return 1; }

  // The subtype of a bitmap's compression and bit count.
  static SGUID ConvertBiCompression2SubType(uint32_t compression, int bitCount);

 private:
  VVelmoraDShowType CreateDShowVideoTypeCommon(int sampleSize, const SBitmapInfoHeader* header, int width,
                                               int height, int aspectX, int aspectY, int64_t frameDuration,
                                               SRect source, SRect target);
  VVelmoraDShowType CreatePlain(const SGUID& major, const SGUID& sub, int sampleSize);

  const VVelmoraMediaOps m_ops;
};
