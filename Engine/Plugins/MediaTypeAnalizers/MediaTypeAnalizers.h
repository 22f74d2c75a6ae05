// The stream analysers of the registry row 272, in the order they are tried:
//
//   CMediaTypeAnalizerPCM    nothing recognised; 320 zero bytes as the hollow sample of PCM
//   CMediaTypeAnalizerMP3    MPEG audio (tag 0x55) from the first frame header
//   CMediaTypeAnalizerLATM   AAC ("MP4A") from an MPEG-4 AudioSpecificConfig
//   CMediaTypeAnalizerMPEG4  MPEG-4 part 2 video from the video object layer header
//                            (one shared instance: it answers IVelmoraModuleHeaping)
//   CMediaTypeAnalizerH264   H.264 video from the SPS and PPS
//
// Every analyser refuses a type it does not know with a null result and reads no byte
// beyond the size it is given. No state, no lock: any thread.
#pragma once

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/Common/VelmoraImplements.h"

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VAnalizerDataBuffer;

// The facets and answers the five analysers share.
template <class ModuleFacet, class ModuleVID>
class CMediaTypeAnalizerBase
    : public CImplements2<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>, ModuleFacet,
                          ModuleVID, CSimpleVelmoraObject> {
 public:
  VVelmoraMediaType AnalizeType(SGUID, SGUID, const uint8_t*, int, int, const char16_t*) override { return nullptr; }
  VAnalizerDataBuffer GenerateHollow(IVelmoraMediaType*) override { return nullptr; }
  int ExtractRTPInfo(IVelmoraMediaType*, VUString*, int*, int*, int*, EMediaStreamType*) override {
    return velmora::kAnalizerRTPNever;
  }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTypeAnalizer; }
};
typedef CMediaTypeAnalizerBase<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> CMediaTypeAnalizerModule;

class CMediaTypeAnalizerPCM : public CMediaTypeAnalizerModule {
 public:
  // A new buffer of kHollowPCMSize zero bytes for "auds" / PCM (tag 1), whatever the
  // channels and sample size; else null.
  VAnalizerDataBuffer GenerateHollow(IVelmoraMediaType* type) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerPCM"; }
  static constexpr int kHollowPCMSize = 320;
};

class CMediaTypeAnalizerMP3 : public CMediaTypeAnalizerModule {
 public:
  // "auds" with the tag-0x55 subtype and at least 4 bytes starting with a frame header:
  // a tag-0x55 wave format with the header's channels (1 for single channel, else 2) and
  // sampling rate.
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerMP3"; }
};

class CMediaTypeAnalizerLATM : public CMediaTypeAnalizerModule {
 public:
  // "auds" whose subtype's FourCC upper-cased is "MP4A": a tag-0xAAC0 wave format with
  // the config's rate and channels, the config appended as its extra bytes, subtype
  // "MP4A".
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerLATM"; }

  // The sampling frequency of an AudioSpecificConfig of 2 to 5 bytes (an explicit
  // 24-bit frequency needs 5); 0 otherwise or for a reserved index.
  static int samplingFrequencyFromAudioHeader(const uint8_t* config, int size);
  // The low 3 bits of its channel configuration; 0 when the config is too short.
  static int channelConfigurationFromAudioHeader(const uint8_t* config, int size);
};

class CMediaTypeAnalizerMPEG4
    : public CMediaTypeAnalizerBase<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>> {
 public:
  // "vids" with FourCC "mp4v", "MP4V", "DIVX", "XVID", "DX50" or "3IVX" (as stored):
  // a bitmap-info video type of the first video object layer's size.
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override;
  // "vids" / "MP4V": an empty buffer.
  VAnalizerDataBuffer GenerateHollow(IVelmoraMediaType* type) override;
  // "vids" / "MP4V": "MP4V-ES" (RFC 3016), dynamic payload type 96, 90 kHz, 1, video.
  int ExtractRTPInfo(IVelmoraMediaType* type, VUString* name, int* payloadType, int* clockRate, int* channels,
                     EMediaStreamType* kind) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerMPEG4"; }
  int GetModuleHeaping() override { return 1; }
};

class CMediaTypeAnalizerH264 : public CMediaTypeAnalizerModule {
 public:
  // "vids" with FourCC "AVC1", "H264" or "X264" in any case and at least 5 bytes: the
  // first SPS and PPS found (Annex B, 4- or 2-byte lengths) built into an MPEG-2 video
  // info type under the upper-cased FourCC. Null when either set is missing or the SPS
  // does not parse.
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override;
  // Any "vids" type: "H264" (RFC 6184), dynamic payload type 96, 90 kHz, 1, video.
  int ExtractRTPInfo(IVelmoraMediaType* type, VUString* name, int* payloadType, int* clockRate, int* channels,
                     EMediaStreamType* kind) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerH264"; }
};
