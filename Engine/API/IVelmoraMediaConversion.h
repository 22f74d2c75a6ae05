// The conversion side of a media chain: what stands between the decoders and the
// playback stage.
//
//   IVelmoraMediaTransConverter (501)    the conversion stage: one converter manager per
//                                        stream the decoding stage adds
//   IVelmoraMediaConverterManager (500)  one stream: passes planar 4:2:0 video and
//                                        on-screen display streams through, puts the raw
//                                        converter manager (581,
//                                        Engine/API/IVelmoraVideoConverters.h) in front of
//                                        other raw video and a PCM chain (511,
//                                        Engine/API/IVelmoraAudioConverters.h) making
//                                        16-bit PCM in front of audio
//   IVelmoraMediaHWDecodingInfo (344)    the registry of hardware decoders, output modules
//                                        that take a compressed type themselves
//   ETranscoderSettingsSmartClone        which streams may skip conversion
//
// Engine/Media/Conversion/README.md tells the story. Ownership: a Var result is the
// caller's reference; pointer arguments are borrowed. Results: kMedia... codes of
// Engine/API/IVelmoraMedia.h.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraSeeking.h"

// Streams the conversion stage lets through unconverted (SetPowerMode). Only streams
// added after the mode is set are affected.
enum ETranscoderSettingsSmartClone : int32_t {
  eSmartCloneNone = 0,
  eSmartCloneFirstAudio = 1,      // the first audio stream, unless the power flag is set
  eSmartCloneFirstVideo = 4,      // the first video stream
  eSmartCloneFirstTwoVideos = 5,  // the first two video streams
};

// One stream of the conversion stage. GetCurrentConverter: the converter in use (the raw
// converter manager or a PCM chain), null while the stream passes through.
// SetPowerMode: whether a video or an audio stream may pass unconverted.
class IVelmoraMediaConverterManager : public CInherits1<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>> {
 public:
  virtual VVelmoraMediaRAWConverter GetCurrentConverter() = 0;
  virtual void SetPowerMode(bool video, bool audio) = 0;
};
typedef Var<IVelmoraMediaConverterManager, CVIDTemplate<GID_IVelmoraMediaConverterManager>>
    VVelmoraMediaConverterManager;

// The conversion stage. Beside the stage protocol: GetConverters, a new array holding
// the managers in stream order; SetPowerMode, the pass-through choice for later streams.
// Its IVelmoraComments facet is the statistics text.
class IVelmoraMediaTransConverter
    : public CInherits2<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>, IVelmoraComments,
                        CVIDTemplate<GID_IVelmoraComments>> {
 public:
  virtual VSmartTArray<VVelmoraMediaConverterManager> GetConverters() = 0;
  virtual void SetPowerMode(ETranscoderSettingsSmartClone mode, bool flag) = 0;
};
typedef Var<IVelmoraMediaTransConverter, CVIDTemplate<GID_IVelmoraMediaTransConverter>> VVelmoraMediaTransConverter;

// A hardware decoder: CheckHWType answers 0 or more when it takes the compressed type
// itself (the stream then passes the conversion stage untouched).
class IVelmoraMediaHWDecoder : public CInherits0 {
 public:
  virtual int CheckHWType(IVelmoraMediaType* type) = 0;
};
typedef Var<IVelmoraMediaHWDecoder, CVIDTemplate<GID_IVelmoraMediaHWDecoder>> VVelmoraMediaHWDecoder;

// The registry of hardware decoders (a shared module). FindHWDecoder: the first decoder,
// in the order added, that takes the type; null when none does.
class IVelmoraMediaHWDecodingInfo : public CInherits0 {
 public:
  virtual void AddHWDecoder(IVelmoraMediaHWDecoder* decoder) = 0;
  virtual void RemoveHWDecoder(IVelmoraMediaHWDecoder* decoder) = 0;
  virtual VVelmoraMediaHWDecoder FindHWDecoder(IVelmoraMediaType* type) = 0;
};
typedef Var<IVelmoraMediaHWDecodingInfo, CVIDTemplate<GID_IVelmoraMediaHWDecodingInfo>>
    VVelmoraMediaHWDecodingInfo;
