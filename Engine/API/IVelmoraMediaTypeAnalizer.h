// The stream analyser contract: a module that recognises a stream from its configuration
// bytes or its first bytes and builds a complete media type for it. Analysers are
// registered under id 272 and found by index or by module name ("MediaTypeAnalizerH264"
// is fetched by name; the spelling of the names is part of the registry).
//
// AnalizeType takes the major type and subtype known so far (null GUIDs when none), the
// bytes and their count, an integer passed through unchanged (callers pass -1) and an
// optional codec name; it returns a new type (one reference for the caller) or null when
// it does not recognise the stream. The bytes are borrowed for the call.
//
// GenerateHollow gives placeholder data for one sample of a type (a new data buffer), or
// null when the analyser has none for it; a null type gives null.
//
// ExtractRTPInfo describes a type for an RTP sender: encoding name, payload type, clock
// rate, channel count and stream kind, each written only when its pointer is given.
// Results: kAnalizerRTPAnswered, kAnalizerRTPNotThisType (this analyser does not describe
// this type, or the type is null), kAnalizerRTPNever (this analyser describes no type).
//
// The manager (id 273) answers the same operations by asking every analyser in registry
// order. Analysers and the manager keep no state between calls: any thread.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"

// The stream kind ExtractRTPInfo reports.
enum EMediaStreamType : int32_t {
  eMediaStreamTypeUnknown = 0,
  eMediaStreamTypeVideo = 1,
};

namespace velmora {
inline constexpr int kAnalizerRTPAnswered = 0;
inline constexpr int kAnalizerRTPNotThisType = -1;
inline constexpr int kAnalizerRTPNever = -2;
// The dynamic RTP payload type the video analysers report (RFC 3551 section 3).
inline constexpr int kAnalizerDynamicPayloadType = 96;
inline constexpr int kAnalizerVideoClockRate = 90000;
}  // namespace velmora

class IVelmoraMediaTypeAnalizer : public CInherits0 {
 public:
  virtual VVelmoraMediaType AnalizeType(SGUID majorType, SGUID subType, const uint8_t* data, int size, int parameter,
                                        const char16_t* codecName) = 0;
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GenerateHollow(IVelmoraMediaType* type) = 0;
  virtual int ExtractRTPInfo(IVelmoraMediaType* type, VUString* encodingName, int* payloadType, int* clockRate,
                             int* channels, EMediaStreamType* kind) = 0;
};
typedef Var<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>> VVelmoraMediaTypeAnalizer;

// The analyser manager: an object answering 273 also answers 272.
class IVelmoraMediaTypeAnalizerManager
    : public CInherits1<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>> {};
typedef Var<IVelmoraMediaTypeAnalizerManager, CVIDTemplate<GID_IVelmoraMediaTypeAnalizerManager>>
    VVelmoraMediaTypeAnalizerManager;
