// CXStreaming: the protocol module of the engine's own streaming protocol, xttp (module
// "XStreaming", IVelmoraSimpleStreaming 624 at index 0, so the streaming manager offers it
// every URL first). The contract it keeps is in Engine/API/IVelmoraSimpleStreaming.h.
//
// xttp is an HTTP/1.1 GET whose body is X content (Engine/Media/XContainer): the header
// phase up to SEGMENTSTART, then data. The seekable HTTP source (IHttpSeekStream, one per
// module) does the HTTP, the byte ranges and the transport, chosen by the scheme's last
// letter: "xttpu" reliable UDP, "xttpo" reliable UDP then TCP, "xttp" and "xttpt" TCP;
// port 81 when the URL has none. The module adds "X-Compression: supported" and
// "X-Type2: supported" to the request, reads the xttp response fields
// (ReadXttpResponseFields), copies the header phase chunk by chunk into the destination
// (XttpHeaderStep), then copies bytes as they come, at most 65,536 a step, exactly the
// bytes the destination takes. The X splitter parses them on the buffer's other side.
//
// Control requests go out as raw text on the open connection, each only when the
// connection can take data, never answered: "GET /X-Command-Paused HTTP/1.1" and
// "…Playing" (only when the wanted state changed), "…Buffer-Full-Notification" (when the
// buffer was truly full, not merely held back by its speed limit, and the server asked
// with "Speed-Troubleshooter: on"; at most every 3 s), and
// "GET /X-Command-Seek/<ms>/<u|d> HTTP/1.1" with Host.
//
// Seeking (SetTimePosition, then the seek steps Process(2)): mode 0 by the local index
// (the splitter's seeking object knows a duration: move the connection by byte range);
// mode 1 first fetches a missing INDEX chunk by exactly its byte range, checks it and
// loads it; mode 2 asks the server ("X-Seeking: on"; answers 29: the buffered bytes
// stay); mode 3 reconnects with "X-Start" and "X-Start-Direction" ("X-StartSeeking: on").
//
// Safety: URLs whose text, host or decoded path holds a control character are refused by
// SetSource, so nothing from a URL can break a request line (the Host of the seek
// request included). The link check before connecting passes the connector's probe
// setting (empty by default: no probe). An INDEX chunk fetched from the server must be an
// INDEX chunk of the size asked, at most kXMaxIndexChunkSize, that the index reader
// accepts; otherwise the seek step answers -3 and nothing is loaded.
//
// Threads: every operation holds the object's lock, released around every call that may
// wait on the network (connecting, reconnecting for a range, waiting for socket data), so
// CancelAction, SetPlayState and SetTimePosition from other threads never wait for the
// network. The streaming manager steps Process from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IInetConnector.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/XContainer/XChunkReader.h"

namespace velmora {
// The default port of every xttp scheme.
inline constexpr int kXttpDefaultPort = 81;
// The most bytes one data step moves.
inline constexpr int kXttpDataStepBytes = 65536;
// The stream length the module asks the buffer for once the header began (ms).
inline constexpr int kXttpAccelDurationMs = 20000;
// The least time between two buffer-full notices (100-ns units; strictly more than 3 s).
inline constexpr int64_t kXttpNoticeInterval = 30000000;
// "None" for the response's start time and duration.
inline constexpr int64_t kXttpNoTime = INT64_MIN;

// The xttp fields of a response head.
struct SXttpResponseFields {
  bool troubleshooter = false;  // "Speed-Troubleshooter: on"
  bool seeking = false;         // "X-Seeking: on"
  bool startSeeking = false;    // "X-StartSeeking: on"
  int64_t start = kXttpNoTime;     // "X-Start" ms as engine time
  int64_t duration = kXttpNoTime;  // "X-Duration" ms as engine time
};
// Values are compared exactly; a number is a decimal 32-bit integer (an optional minus,
// then digits and nothing else), anything else leaves the field at none.
SXttpResponseFields ReadXttpResponseFields(IHttpHeader* header);
// The 32-bit number of an xttp field; false when the text is not one.
bool ParseXttpNumber(std::u16string_view text, int32_t* value);

// One header step: takes the next whole chunk from chunks' source and copies it with its
// padding to dest, then consumes it. room: the bytes the destination can take without
// waiting (a streaming buffer blocks its writer when full); a chunk larger than that is
// left where it is and the answer is kStreamingFull, so the owner grows the buffer.
// kStreamingHeaderDone after SEGMENTSTART, kStreamingData after any other chunk,
// kStreamingIdle when the chunk is not all there yet, kStreamingEnd when the source ended
// inside it, kStreamingBrokenEnd for a malformed chunk or a failed copy.
int XttpHeaderStep(CXChunkReader& chunks, IVelmoraDestStream* dest, int64_t room);

// The control requests' texts.
std::string XttpPauseRequest(bool paused);
std::string XttpBufferFullRequest();
// time in engine units (written in ms, clamped to 32 bits), "u" for direction > 0.
std::string XttpSeekRequest(int64_t time, int direction, std::u16string_view host);

// True when the text holds a character below 0x20 or DEL.
bool XttpHasControlCharacter(std::u16string_view text);
}  // namespace velmora

class CXStreaming
    : public CImplements9<IVelmoraSimpleStreaming, CVIDTemplate<GID_IVelmoraSimpleStreaming>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraStreamTimeSeekInfo,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>, IVelmoraSimpleStreamingAccelerator,
                          CVIDTemplate<GID_IVelmoraSimpleStreamingAccelerator>, IVelmoraMediaQualityReports,
                          CVIDTemplate<GID_IVelmoraMediaQualityReports>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  // The seek modes (SetTimePosition's decision, the seek steps' state).
  enum ESeekMode { kSeekByIndex = 0, kSeekLoadingIndex = 1, kSeekByServer = 2, kSeekByReconnect = 3 };

  CXStreaming() = default;
  ~CXStreaming() override;

  // IVelmoraSimpleStreaming
  int SetCallback(IVelmoraSimpleStreamingCallback* callback) override;
  int SetDestStream(IVelmoraDestStream* dest) override;
  // 0 for a network URL of the schemes xttp, xttpu, xttpt, xttpo; the parser's result for
  // a text it refuses; -1 for another scheme or a control character in it.
  int SetSource(ISocket* socket, IUString* url) override;
  int SetSplitter(IVelmoraSimpleSplitter* splitter) override;
  int GetAccelDuration() override;
  // The connection's result: 0 or more connected, -64 and the like for HTTP failures.
  int Connect() override;
  int Reconnect() override;  // not supported: -2
  int Process(ESimpleStreamingCommand command) override;
  int SetEventCallback(IVelmoraEventReceiver* receiver) override;
  // IVelmoraStreamTimeSeek
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int direction) override;
  int64_t GetTimePosition() override;
  // IVelmoraComments: the socket's comments, or none.
  VUString GetComments() override;
  // IVelmoraStreamTimeSeekInfo: 1 when a seek can be served, else 0.
  int GetTimeSeekCapability() override;
  // IVelmoraSimpleStreamingAccelerator
  int SocketEmptyWait(int ms) override;
  // IVelmoraPlayStateControl: 12 asks the server to pause, 13 to play on.
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  // IVelmoraMediaQualityReports: -23 goes to the connection (reliable UDP off for an hour).
  int NotifyError(XRESULT code) override;
  // IVelmoraCancelAction: breaks a blocking connect or read.
  int CancelAction() override;

  const char* GetModuleName() override { return "XStreaming"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleStreaming; }

 private:
  using VConnection = VHttpSeekStream;
  using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
  using VSpace = Var<IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>>;
  using VBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;

  // Entered and left with the lock held; the ones that reach the network let it go
  // around the wait.
  int RequestStepLocked();
  int HeaderStepLocked();
  int DataStepLocked();
  int SeekStepLocked();
  int SeekByIndexLocked();
  int LoadIndexStepLocked();
  // Writes a control request when the connection takes data; true when it went out.
  bool WriteControlLocked(const std::string& text);

  VInetURL m_url;
  VInetSession m_link;
  VConnection m_connection;
  VHttpHeader m_request;
  VDest m_dest;
  VSpace m_space;
  VBuffer m_buffer;
  VVelmoraMediaXSplitter m_x;
  VVelmoraMediaXSeeking m_seeking;
  VVelmoraSimpleStreamingCallback m_callback;
  CXChunkReader m_chunks;
  bool m_chunkSourceSet = false;
  bool m_cancelled = false;

  int m_accelDuration = 0;
  velmora::SXttpResponseFields m_response;
  bool m_fullPending = false;
  int64_t m_lastNotice = velmora::kXttpNoTime;
  bool m_pauseRequested = false;
  bool m_pauseSent = false;

  int64_t m_seekTime = 0;
  int m_seekDirection = 0;
  int m_seekMode = kSeekByIndex;
  int m_indexLoads = 0;  // INDEX chunks fetched for the pending seek
  std::vector<uint8_t> m_index;
  int m_indexRead = 0;
};
