// The facets a codec module offers beside the stage protocol (Engine/API/IVelmoraMedia.h),
// and the playback side's skip manager that video decoders consult.
//
//   IVelmoraPropertySet (528)               properties by (set GUID, id); the codec
//                                           bases answer none (QuerySupported and Set 0)
//   IVelmoraSkipManager (299)               the playback stage's measure of how late
//                                           pictures are; a decoder asks it before each
//                                           droppable picture and reports what it dropped
//   IVelmoraSkipToUser (525)                takes the skip manager (null detaches)
//   IVelmoraMediaDynamicFormatChange (527)  1: the output format may change between
//                                           samples (a new SetMediaType downstream)
//
// The codec bases that implement them are CVelmoraCodec, CVelmoraAudioDecoder and
// CVelmoraVideoDecoder (Engine/Common). Pointer arguments are borrowed; a Var result is
// the caller's reference.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraMediaGUIDs.h"

class IVelmoraPropertySet : public CInherits0 {
 public:
  // Non-zero when the property is supported.
  virtual int QuerySupported(SGUID set, unsigned int id) = 0;
  virtual int Set(SGUID set, unsigned int id, IVelmoraDataBuffer* instance, IVelmoraDataBuffer* value) = 0;
  // The value, or null.
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> Get(SGUID set, unsigned int id,
                                                                            IVelmoraDataBuffer* instance) = 0;
};

// The video playback manager's view of lateness. GetSkipPosition: the skip rate in the
// high 32 bits (256ths of the pictures being dropped: a higher rate leaves the quality
// manager less headroom) and the skip accumulator in the low 32 bits; a decoder drops a
// droppable picture now when the accumulator holds a whole picture
// (VelmoraSkipDue), the rule by which the manager drops its own late pictures. (Read as
// "any positive value", a rate that has fallen back to 0 over an accumulator that skips
// left negative would order every later picture dropped, for ever.)
// FrameSkipped: a decoder dropped a picture of its own. IsSpeedTroubles: playback has
// been too slow for a while. GetSkipSilenceState: audio is being skipped as silence.
// The time-seek part gives the playback position (100-ns units).
class IVelmoraSkipManager : public CInherits1<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> {
 public:
  virtual int FrameSkipped() = 0;
  virtual bool IsSpeedTroubles() = 0;
  virtual int64_t GetSkipPosition() = 0;
  virtual bool GetSkipSilenceState() = 0;
};
typedef Var<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>> VVelmoraSkipManager;

// One dropped picture in the skip accumulator's units.
inline constexpr int32_t kVelmoraSkipUnit = 256;
// Whether a GetSkipPosition answer orders a droppable picture dropped now.
constexpr bool VelmoraSkipDue(int64_t position) { return int32_t(uint32_t(uint64_t(position))) >= kVelmoraSkipUnit; }

class IVelmoraSkipToUser : public CInherits0 {
 public:
  virtual int SetTimeSeek(IVelmoraSkipManager* manager) = 0;
};

class IVelmoraMediaDynamicFormatChange : public CInherits0 {
 public:
  virtual int IsDynamicFormatChangeSupported() = 0;
};
