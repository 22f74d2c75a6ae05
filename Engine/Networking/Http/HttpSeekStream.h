// CHttpSeekStream: one HTTP resource as a seekable source (module "HttpSeekStream",
// IHttpSeekStream id 154, not shared). See Engine/API/IHttpClient.h for the contract.
//
// One GET per connection: Connect opens a socket (TCP, reliable UDP, or reliable UDP
// then TCP, by the last letter of the scheme), sends the request (Host, the caller's
// extra header lines, Range when it starts past 0 or asks for a length), reads the
// response head, maps its status and sets position, remaining bytes and duration (from
// Content-Length or Content-Range; a chunked body's length is unknown, whatever a
// Content-Length beside it says, but a range bounds it as any body: no byte past the
// range's end is delivered, however the body is framed). The body is then read through
// ReadData and the parsing facet; a seek (SetBinPosition, SetBinSegment) opens a new
// connection with a range. 302 and 303 answers are followed (resolved by RFC 3986, at
// most 9 hops; the extra header lines go along only within the origin) when the source's
// redirect check allows the hop (Engine/API/HttpRedirectCheck.h: the scope's at
// creation, or SetRedirectCheck); a refused hop fails the connect with -1.
//
// Chunked bodies are decoded in ReadData, SkipData and LockBuffer: size lines are read
// strictly and may arrive in pieces (the socket is non-blocking after the head), locks
// never lend framing bytes, and the last chunk ends the body with -4. A body that ends
// before its announced length or range is a failure (-1), not its end. A body that
// stalls (no byte, framing included, for the stall time-out: 60 s as the HTTP client and
// file system keep to, or the whole seconds that VELMORA_HTTP_STALL_SECONDS gives, 1 to
// 3600) fails too (-68 kHttpStalled, and every read after it), so a player on a dead
// server ends with that error instead of waiting for ever; time held back by the speed
// limit is no stall.
//
// The log has each connect and each response head; a head as the last one from the same
// server (a repeatable stretch of the log, IAXLogger::BeginRepeatable) is logged by its
// status alone.
//
// Threads: every public operation holds the object's recursive lock. Connect releases
// it around connect, request write and response read; CancelAction sets the sticky
// cancelled flag under the lock and cancels the socket outside it, which wakes any of
// those waits at once (the socket shuts its descriptor down and closes it only after the
// waiter has left). SocketEmptyWait waits without the lock.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IInetConnector.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpSeekStream : public CImplements2<IHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>, IVelmoraModule,
                                            CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VSocket;

  static constexpr int kHeadTimeoutMs = 10000;
  static constexpr int64_t kUdpOffMs = 3600000;  // reliable UDP switched off for an hour
  static constexpr int64_t kStallTimeout = 600000000;  // 60 s without a body byte (100 ns)
  static constexpr const char* kStallTimeoutVariable = "VELMORA_HTTP_STALL_SECONDS";

  CHttpSeekStream();
  ~CHttpSeekStream() override;

  // IVelmoraSourceStream
  int ReadData(void* buffer, int size, int* read) override;
  // IHttpSeekStream
  int ConnectTo(IUString* url, IHttpHeader* extra, bool async) override;
  int SocketEmptyWait(int ms) override;
  int GetBytesAvailable() override;
  int LimitSpeed(int limit) override;
  VHttpResponse GetResponse() override;
  VSocketStream GetStream() override;
  int SetRedirectCheck(velmora::THttpRedirectCheck check) override;
  // IVelmoraSourceStreamOpening, IVelmoraCancelAction
  int CancelAction() override;
  int Connect() override;
  // IVelmoraSourceStreamParsing
  int GetSeekingType() override;
  int SkipData(int size, int* skipped) override { return ReadData(nullptr, size, skipped); }
  int GetMaxLockBufferSize() override;
  bool IsEOF(int bytes) override;
  int LockBuffer(int size, int* locked, const void** pointer, int mask) override;
  int UnlockBuffer() override;
  int64_t GetAbsolutePosition() override;
  // IVelmoraStreamBinSegment, IVelmoraStreamBinSeek
  int SetBinSegment(int64_t start, int64_t length) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override { return SetBinSegment(position, -1); }
  int64_t GetBinPosition() override;
  // IVelmoraMediaQualityReports
  int NotifyError(XRESULT code) override;
  // IVelmoraDestStream, IVelmoraFlushable, IVelmoraDestStreamSpaceInfo
  int WriteData(const void* data, int size) override;
  int Flush() override;
  int GetMaxWriteDataSize() override;

  // The stall time-out (100 ns units, above 0), for the connections that follow.
  void SetStallTimeout(int64_t ticks);

  const char* GetModuleName() override { return "HttpSeekStream"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpSeekStream; }

 private:
  enum EChunkState { kChunkSizeLine, kChunkData, kChunkDataEnd, kChunkTrailer, kChunkDone };

  int ConnectText(IUString* url, int64_t start, int64_t length, IHttpHeader* extra, int hops);
  // Runs with the lock held by the caller's CAutoLock; releases it around the waits.
  int ConnectUrl(IInetURL* url, int64_t start, int64_t length, IHttpHeader* extra, int hops);
  void DisconnectLocked();
  int64_t BudgetLocked(int64_t want);
  // Reads chunk framing until body bytes can be read: 0 ready (or the body ended), 14
  // nothing more now, -1 broken framing, else the stream's failure.
  int AdvanceChunksLocked();
  // Marks reliable UDP unusable for an hour; false when it was usable before.
  static bool DisableUDP();
  // r of a read that delivered nothing: kHttpFailed once the body has been quiet past
  // the stall time-out (sticky), else r.
  int CheckStallLocked(int r);
  static void Log(const std::u16string& text);

  VInetURL m_url;
  VInetSession m_session;
  VSocket m_socket;
  VSocketStream m_stream;
  VHttpResponse m_response;
  VUString m_pendingUrl;  // ConnectTo with async: kept for Connect()
  VHttpHeader m_pendingExtra;
  bool m_pending = false;
  velmora::THttpRedirectCheck m_redirectCheck = velmora::CHttpRedirectScope::Current();
  CLiteTimer m_timer;
  CLiteTimer m_quiet;  // since the last body byte
  int64_t m_stallTimeout = kStallTimeout;
  bool m_stalled = false;
  int64_t m_position = 0;
  int64_t m_remaining = -1;
  int64_t m_duration = -1;
  int64_t m_readTotal = 0;
  int m_speedLimit = 0;
  bool m_seekable = false;
  bool m_cancelled = false;
  bool m_locked = false;
  bool m_chunked = false;
  EChunkState m_chunkState = kChunkSizeLine;
  int64_t m_chunkRemaining = -1;
  std::string m_chunkLine;
  int m_trailerLines = 0;
};
