// Live network streams: the contract between the streaming manager (the source module
// for network URLs, Engine/Media/Sources/SimpleStreamingManager.h) and the protocol
// modules that speak a network protocol for it (IVelmoraSimpleStreaming, 624: the xttp
// client at index 0, RTSP at index 1), the callback object the manager gives every module
// (632), and the manager's own interface (625).
//
// A protocol module speaks its protocol and writes the raw container bytes into the
// destination it is given (the writing side of a streaming buffer); it never demultiplexes
// and never runs a thread of its own: the manager's worker steps it with Process. The
// manager's calling order on a module:
//   1. SetCallback(callback object), SetEventCallback(event receiver), then
//      SetSource(null, url): 0 or more accepts the URL (scheme check and parsing only, no
//      network traffic); negative refuses, and the manager drops the module
//      (SetCallback(null), SetEventCallback(null)) and asks the next one.
//   2. SetDestStream(writing side of the buffer); then Connect() without the manager's
//      lock: may block (CancelAction, when the module offers it, ends it); 0 or more
//      connected.
//   3. Header phase: Process(eStreamingHeaderStep) until it answers
//      kStreamingHeaderDone (or a negative code, or kStreamingEnd), writing the
//      container's header into the destination. The whole header must be in the buffer
//      when the module says it is done: the demultiplexer reads it in one go.
//   4. SetSplitter(the push splitter that took the stream), GetAccelDuration() for the
//      buffer size; then, from the worker thread, Process(eStreamingDataStep) (or
//      eStreamingSeekStep while a seek is pending) again and again while playing.
//   5. At the end the manager releases the module (no call): releasing closes its
//      connection.
// Process must be short (no blocking beyond a few milliseconds); a module with nothing to
// do answers kStreamingIdle, and the manager then waits for socket data
// (IVelmoraSimpleStreamingAccelerator) or 20 ms. Results are read as the table at
// ESimpleStreamingCommand says.
//
// Threads: SetSource, SetDestStream, Connect, the header steps and seeks come from the
// owner's thread, Process from the manager's worker; the manager never calls a module from
// two threads at once except CancelAction, which may come at any time.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/IVelmoraSystemInfo.h"

class ISocket;

// What Process is asked to do.
enum ESimpleStreamingCommand : int32_t {
  eStreamingHeaderStep = 0,  // during Open: bring the container header into the destination
  eStreamingDataStep = 1,    // while playing: move data
  eStreamingSeekStep = 2,    // as 1, while a seek the module accepted is still pending
};

namespace velmora {
// Process results. Header step: 0, 2, 5, 7 and other positive codes call again at once;
// 1 the header is complete; 3 no data yet (the manager sleeps 10 ms); 4 the destination is
// full (the buffer grows by 102,400 bytes); 6 and -2 the stream ended; -1, -3 and other
// negative codes end the header phase with a failure.
// Data and seek steps: 0 nothing was done (no connection or destination; the manager
// waits as for 3); 1 nothing to report; 2 data went to the destination; 3 idle, no data
// now; 4 the destination is full; 5 the module needs a reconnection (the manager sends a
// reconnect event and stops its worker); 6 end of the stream; 7 the pending seek is done;
// -1, -2, -3 the transfer broke; other codes count as 1.
inline constexpr int kStreamingNothingDone = 0;
inline constexpr int kStreamingHeaderDone = 1;  // also: data step with nothing to report
inline constexpr int kStreamingData = 2;
inline constexpr int kStreamingIdle = 3;
inline constexpr int kStreamingFull = 4;
inline constexpr int kStreamingReconnect = 5;
inline constexpr int kStreamingEnd = 6;
inline constexpr int kStreamingSeekDone = 7;
inline constexpr int kStreamingBroken = -1;
inline constexpr int kStreamingBrokenEnd = -2;  // header step: the stream ended
inline constexpr int kStreamingBroken3 = -3;
// A module's SetTimePosition answer when it sought on the running transfer, so the bytes
// already buffered stay valid.
inline constexpr int kStreamingSeekKeepsBuffer = 29;
// The code a module's NotifyError is sent when no data arrives.
inline constexpr int kStreamingNoDataError = -23;
}  // namespace velmora

// A demultiplexer stream's bit rate in bits per second (631); -1 when unknown.
class IVelmoraStreamBitrateInfo : public CInherits0 {
 public:
  virtual int GetStreamBitrate() = 0;
};

class IVelmoraSimpleStreaming;
typedef Var<IVelmoraSimpleStreaming, CVIDTemplate<GID_IVelmoraSimpleStreaming>> VVelmoraSimpleStreaming;

// The callback object (632) the manager hands every module. SelectStreams: for a module
// that must tell its server which streams to send: the header bytes in, the stream ids
// (IVelmoraInt) and a choice per id (IVelmoraInt: 0 send, 2 not needed) out; 0 when a
// stream was found, else -1. The streams mask is what the push-splitter manager keeps
// (null: all). GetPaddingPacketSize: the current splitter's padding packet size (-1
// before one is known).
class IVelmoraSimpleStreamingCallback : public CInherits0 {
 public:
  virtual int SelectStreams(IVelmoraDataBuffer* header, ISmartArray* ids, ISmartArray* choices) = 0;
  virtual int SetStreamsMask(ISmartArray* mask) = 0;
  virtual Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> GetStreamsMask() = 0;
  virtual int GetPaddingPacketSize() = 0;
};
typedef Var<IVelmoraSimpleStreamingCallback, CVIDTemplate<GID_IVelmoraSimpleStreamingCallback>>
    VVelmoraSimpleStreamingCallback;

// A protocol module (624), created anew by the manager for each URL it tries.
// SetCallback, SetDestStream, SetSplitter and SetEventCallback keep their argument (null
// drops it) and answer 0. SetSource: see above (the socket is always null). GetAccelDuration:
// how much stream, in ms, the module wants buffered (0 or less: no preference). Connect:
// 0 or more connected. Reconnect: restarts the transfer after a failure; negative when it
// cannot. Process: one step (results above).
class IVelmoraSimpleStreaming : public CInherits0 {
 public:
  virtual int SetCallback(IVelmoraSimpleStreamingCallback* callback) = 0;
  virtual int SetDestStream(IVelmoraDestStream* dest) = 0;
  virtual int SetSource(ISocket* socket, IUString* url) = 0;
  virtual int SetSplitter(IVelmoraSimpleSplitter* splitter) = 0;
  virtual int GetAccelDuration() = 0;
  virtual int Connect() = 0;
  virtual int Reconnect() = 0;
  virtual int Process(ESimpleStreamingCommand command) = 0;
  virtual int SetEventCallback(IVelmoraEventReceiver* receiver) = 0;
};

// Optional facets the manager asks a module for:
//  - IVelmoraSimpleStreamingAccelerator (626), below;
//  - IVelmoraStreamTimeSeek (208): seeking; SetTimePosition answers
//    kStreamingSeekKeepsBuffer when the running transfer moved and the buffered bytes
//    stay valid (any other success makes the manager empty the buffer); the manager then
//    sends eStreamingSeekStep until the module answers kStreamingSeekDone;
//  - IVelmoraStreamTimeSeekInfo (209), IVelmoraPlayStateControl (297: play state 12
//    pauses the server, 13 resumes it), IVelmoraCancelAction (12), IVelmoraModule (19),
//    IVelmoraComments (314), IVelmoraCantRenderFileCallbackUser (595);
//  - IVelmoraMediaQualityReports (1112): NotifyError(kStreamingNoDataError) when nothing
//    arrived for 5 s in the first 10 s; an answer of 0 means the module changed its
//    transport, and the manager ends the stream with a cannot-open event (-57) so that
//    a new Open uses the new transport.

// Waits at most ms for socket data; 0 or more: another Process step is worth doing now.
class IVelmoraSimpleStreamingAccelerator : public CInherits0 {
 public:
  virtual int SocketEmptyWait(int ms) = 0;
};
typedef Var<IVelmoraSimpleStreamingAccelerator, CVIDTemplate<GID_IVelmoraSimpleStreamingAccelerator>>
    VVelmoraSimpleStreamingAccelerator;

// The streaming manager (625): the source module for network URLs (358 at index 0).
// GetCurrentStreaming, GetCurrentSplitter (the push splitter in use), GetStreamingBuffer:
// the objects of the open stream, or none. Reconnect: the module's Reconnect and, on
// success, a new worker; -1 without a module. IsPreloadingReasonable: a preload target
// was set. CheckBufferingIsDone: whether the buffer holds the preload (preload true) or
// the buffering target; need and have (may be null) get both figures.
// GetStreamingBitrate: the splitter's bit rate, or 0.
class IVelmoraSimpleStreamingManager
    : public CInherits5<IVelmoraMediaTransSourceURL, CVIDTemplate<GID_IVelmoraMediaTransSourceURL>,
                        IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>, IVelmoraStreamTimeSeek,
                        CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraCancelAction,
                        CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraStreamingBufferSettings,
                        CVIDTemplate<GID_IVelmoraStreamingBufferSettings>> {
 public:
  virtual VVelmoraSimpleStreaming GetCurrentStreaming() = 0;
  virtual VVelmoraSimpleSplitter GetCurrentSplitter() = 0;
  virtual Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> GetStreamingBuffer() = 0;
  virtual int Reconnect() = 0;
  virtual bool IsPreloadingReasonable() = 0;
  virtual bool CheckBufferingIsDone(int* need, int* have, bool preload) = 0;
  virtual int GetStreamingBitrate() = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
};
typedef Var<IVelmoraSimpleStreamingManager, CVIDTemplate<GID_IVelmoraSimpleStreamingManager>>
    VVelmoraSimpleStreamingManager;
