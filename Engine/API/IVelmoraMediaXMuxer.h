// The X-container muxer (id 221): streams announced once, then samples in any order of
// streams, written as X container chunks (Engine/Media/XContainer/XFormat.h) into a
// destination stream.
//
// Calling order: SetMuxDestStream, BeginMux, AddMuxStream per stream, StartMux (HEADER,
// one STREAMTYPE per stream, SEGMENTSTART), then MuxSample for every sample (PACKETEX),
// optionally EndMux (SEGMENTEND). Times are 100-ns units; sample flags are the stage
// protocol's (kSampleDiscontinuity and the others pass through unchanged).
//
// MuxSample never blocks: when the destination tells its free space
// (IVelmoraDestStreamSpaceInfo) and a whole chunk does not fit, it answers
// kXMuxerFull and writes nothing of that sample; chunks are only ever written whole.
// A sample before StartMux gets kXMuxerFull as well (nothing can go out before the
// header phase); after EndMux kXMuxerFailed.
// ResetOutputCount / GetOutputCount count the bytes written to the destination.
//
// The same object answers IVelmoraMediaSimpleMuxer (224) for the decoding stage's capture.
// One user at a time; the object's lock makes concurrent calls safe, not meaningful.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraStreams.h"

namespace velmora {
inline constexpr int kXMuxerOK = 0;
inline constexpr int kXMuxerFailed = -1;       // out of order, no destination, a write failed
inline constexpr int kXMuxerBadArgument = -13;
inline constexpr int kXMuxerFull = -20;        // the destination has no room for the chunk now
}  // namespace velmora

class IVelmoraMediaXMuxer : public CInherits0 {
 public:
  // The stream to write into (null: none); the muxer keeps a reference.
  virtual int SetMuxDestStream(IVelmoraDestStream* dest) = 0;
  // Starts a new table of streams (a new file from the next StartMux on).
  virtual int BeginMux() = 0;
  // One stream: its number, its type (may be null: an empty type is written), codec
  // data (not written: the type carries the configuration) and flags (0).
  virtual int AddMuxStream(uint32_t stream, IVelmoraMediaType* type, const uint8_t* codecData, int codecDataLength,
                           uint32_t flags) = 0;
  // The HEADER flags of the next StartMux (0: plain PACKETEX chunks).
  virtual int SetMuxHeaderFlags(int flags) = 0;
  // Writes the header phase; samples may follow.
  virtual int StartMux() = 0;
  virtual int MuxSample(uint32_t stream, const void* data, int size, int64_t time, uint32_t flags) = 0;
  // Writes SEGMENTEND; further samples are refused until the next BeginMux.
  virtual int EndMux() = 0;
  // The streams announced since BeginMux.
  virtual int GetMuxStreamCount() = 0;
  virtual int ResetOutputCount() = 0;
  // Bytes written to the destination since ResetOutputCount (or creation).
  virtual int64_t GetOutputCount() = 0;
};
typedef Var<IVelmoraMediaXMuxer, CVIDTemplate<GID_IVelmoraMediaXMuxer>> VVelmoraMediaXMuxer;
