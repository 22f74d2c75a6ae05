// CHttpSeekStream: one HTTP resource as a seekable source (module "HttpSeekStream",
// IHttpSeekStream id 154, not shared). See Engine/API/IHttpClient.h for the contract.
//
// One GET per connection: Connect opens a socket (TCP, reliable UDP, or reliable UDP
// then TCP, by the last letter of the scheme), sends the request (Host, the caller's
// extra header lines, Range when it starts past 0 or asks for a length), reads the
// response head, maps its status and sets position, remaining bytes and duration (from
// Content-Length or Content-Range; a chunked body's length is unknown, whatever a
// Content-Length beside it says, but a range bounds it as any body: no byte past the
// range's end is delivered, however the body is framed; a body length shorter than the
// range ends the answer there). The body is then read through
// ReadData and the parsing facet; a seek (SetBinPosition, SetBinSegment) opens a new
// connection with a range. An answer without "Accept-Ranges: bytes" or a range is read
// forward only: a seek then fails with -60 (kHttpNoRanges) and the answer goes on where
// it stood. 302 and 303 answers are followed (resolved by RFC 3986, at
// most 9 hops; the extra header lines go along only within the origin) when the source's
// redirect check allows the hop (Engine/API/HttpRedirectCheck.h: the scope's at
// creation, or SetRedirectCheck); a refused hop fails the connect with -1. A connection
// that ends before a byte of an answer fails the connect with -69 (kHttpNoAnswer).
//
// Chunked bodies are decoded in ReadData, SkipData and LockBuffer: size lines are read
// strictly and may arrive in pieces (the socket is non-blocking after the head), locks
// never lend framing bytes, and the last chunk ends the body with -4.
//
// Fewer bytes than asked for is never the end. A body that ends before its announced
// length or range (the connection closed inside it or between two chunks, or a last
// chunk before the range's end), and a partial answer whose range ends before what was
// asked (the resource's end, or the end of the segment asked for), are continued by
// ReadData and SkipData: a new request for the rest, a range from where the bytes
// stopped, on a new connection. The answer must continue exactly there (the same total);
// a request that brings no byte counts, and after kMaxResumes of them in a row the body
// fails with -70 (kHttpShortBody, a network failure) and every read after it, as does an
// answer that does not continue where the bytes stopped. LockBuffer does not reconnect
// (its caller may hold locks of its own across it): there the short body fails at once.
// Every read after CancelAction (read, skip or lock) answers -6.
//
// A later request that fails is a failure of the body, never its end: a seek whose
// answer is refused (its status's code), closed without an answer (-69) or starts
// elsewhere than asked (a server that announces ranges and answers 200 with the whole
// resource: -70, so no byte from another place is delivered as the one asked for), and a
// request for the rest that fails, leave the source disconnected with every read
// answering that failure (a network code as it came, any other as -70) until a seek
// asks for another place.
//
// A body that stalls (no byte, framing included, for the stall time-out: 60 s as the
// HTTP client and file system keep to, or the whole seconds that
// VELMORA_HTTP_STALL_SECONDS gives, 1 to 3600) fails too (-68 kHttpStalled, and every
// read after it), so a player on a dead server ends with that error instead of waiting
// for ever; time held back by the speed limit is no stall. A server that sends no answer
// head within the head time-out (10 s, or the whole seconds of VELMORA_HTTP_HEAD_SECONDS)
// fails the connect with -69 (kHttpNoAnswer).
//
// The log has each connect and each response head; a head as the last one from the same
// server (a repeatable stretch of the log, IAXLogger::BeginRepeatable) is logged by its
// status alone.
//
// Threads: every public operation holds the object's recursive lock. Connect (and a read
// that asks for the rest) releases it around connect, request write and response read,
// so no caller may hold it across a read; CancelAction sets the sticky cancelled flag
// under the lock and cancels the socket outside it, which wakes any of
// those waits at once (the socket shuts its descriptor down and closes it only after the
// waiter has left). SocketEmptyWait waits without the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IInetConnector.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpSeekStream : public CImplements2<IHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>, IVelmoraModule,
                                            CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VSocket;

  static constexpr int kHeadTimeoutMs = 10000;  // connect; the answer head by default
  static constexpr int64_t kUdpOffMs = 3600000;  // reliable UDP switched off for an hour
  static constexpr int64_t kStallTimeout = 600000000;  // 60 s without a body byte (100 ns)
  static constexpr const char* kStallTimeoutVariable = "VELMORA_HTTP_STALL_SECONDS";
  static constexpr const char* kHeadTimeoutVariable = "VELMORA_HTTP_HEAD_SECONDS";
  // Requests for the rest of a body in a row that bring no byte before it fails.
  static constexpr int kMaxResumes = 3;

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
  typedef std::unique_lock<CCriticalSection> TLock;

  int ConnectText(IUString* url, int64_t start, int64_t length, IHttpHeader* extra, int hops);
  // Runs with the lock held once, by `lock`; releases it around the waits.
  int ConnectUrl(TLock& lock, IInetURL* url, int64_t start, int64_t length, IHttpHeader* extra, int hops);
  void DisconnectLocked();
  int64_t BudgetLocked(int64_t want);
  // Reads chunk framing until body bytes can be read: 0 ready (or the body ended), 14
  // nothing more now, -4 the body ended before its end (the connection closed, or the
  // last chunk came before the range's end), -1 broken framing, else the stream's failure.
  int AdvanceChunksLocked();
  // ReadData's work under the lock; kResume when the rest is to be asked for.
  int ReadLocked(void* buffer, int size, int* read);
  // The position the bytes read should reach (what was asked, within the total); -1
  // when unknown.
  int64_t WantedEndLocked() const;
  // Whether the bytes read have reached what was wanted (or it is unknown).
  bool AllWantedLocked() const;
  // The current answer has delivered all its bytes: -4, or the rest is asked for.
  int AnswerEndLocked();
  // The bytes stopped before what was wanted: kResume while the rest may be asked for,
  // else the sticky -70.
  int EndedEarlyLocked();
  // The failure a lock meets where a read would ask for the rest (sticky -70).
  int ShortForLockLocked();
  // Asks for the rest from where the bytes stopped (without the lock held by the
  // caller): 0 to read on, or the failure every read answers from now on.
  int Resume(uint64_t generation);
  // A later request (a seek, a request for the rest) failed: disconnected, standing at
  // position of a resource of that duration, and every read answers the failure (a
  // network code as it came, any other as -70, -6 once cancelled) until a seek asks for
  // another place. The failure.
  int FailLaterLocked(const VInetURL& url, int64_t position, int64_t duration, bool seekable, int failure);
  // Marks reliable UDP unusable for an hour; false when it was usable before.
  static bool DisableUDP();
  // r of a read that delivered nothing: kHttpStalled once the body has been quiet past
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
  VHttpHeader m_extra;     // the current request's extra lines (asking for the rest sends them again)
  int64_t m_askedEnd = -1;  // the end of the segment asked for; -1: the resource's end
  uint64_t m_generation = 0;  // counts the connections made
  int m_resumes = 0;  // requests for the rest in a row that brought no byte
  CLiteTimer m_timer;
  CLiteTimer m_quiet;  // since the last body byte
  int64_t m_stallTimeout = kStallTimeout;
  int m_headTimeoutMs = kHeadTimeoutMs;
  int m_failure = 0;  // sticky: -68 stalled, -70 cut short, -6 cancelled while asking for the rest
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
