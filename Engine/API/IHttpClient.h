// The HTTP client side of the engine: the client service IHttpClient (id 174, module
// "HttpClient", a new client per creation, with its own connection pool, cookie jar and
// queue), its asynchronous callback IHttpClientCallback, the owner facet
// IHttpClientOwner (176) of the HTTP file system, the seekable HTTP source
// IHttpSeekStream (154, module "HttpSeekStream") and the pipelined connection
// IHttpSession (153, module "HttpSession"). The messages they carry are in IHttp.h.
//
// Policy every part follows (Engine/Networking/README.md says why):
//   - Redirects: only 301, 302, 303, 307 and 308 with a "Location" are followed, at most
//     kHttpMaxRedirects hops, the location resolved by RFC 3986 against the URL; 303, and
//     301/302 after a POST, go on as GET without a body; 307/308 keep the body only
//     within the origin; a hop to another origin drops uploads and the caller's extra
//     header lines; only http-family schemes are followed; a transfer's redirect check
//     (HttpRedirectCheck.h) judges every hop before it is followed.
//   - Bodies above kHttpMaxBodyBytes (as announced, received or inflated) fail and keep
//     nothing; chunk-size lines end at ";" or white space and carry at most 16 digits.
//   - https through TLS (Engine/Networking/Tls) for the client only: the peer is always
//     verified; the seekable source and the pipelined session speak plain TCP.
//
// Threads: a client may be shared by any number of threads (the pool, the jar and the
// queue lock themselves); one query is sent by one thread at a time. Asynchronous
// queries call back on the client's worker threads, never on the caller's.
#pragma once

#include <cstdint>

#include "Engine/API/IHttp.h"
#include "Engine/API/ISocketStream.h"
#include "Engine/API/IVelmoraStreams.h"

namespace velmora {

// Result codes of the client and the seekable source (beyond the shared stream codes).
inline constexpr int kHttpCancelled = -6;          // cancelled; a dropped asynchronous query
inline constexpr int kHttpTimedOut = -16;          // a wait timed out (the client reports the head's as -69)
inline constexpr int kHttpConnectFailed = -61;     // no socket, or its connect failed
inline constexpr int kHttpServerError = -62;       // status 500-599 but 503
inline constexpr int kHttpClientError = -63;       // status 400-499 but 401, 404, 405
inline constexpr int kHttpNotFound = -64;          // 404
inline constexpr int kHttpUnauthorized = -65;      // 401
inline constexpr int kHttpUnavailable = -66;       // 503
inline constexpr int kHttpMethodNotAllowed = -67;  // 405
inline constexpr int kHttpStalled = -68;           // the body stopped: no byte for the stall time-out
// No answer: no head within the head time-out, or the connection ended before a byte of one.
inline constexpr int kHttpNoAnswer = -69;
// The body or range ended before what was announced (the seekable source: after it asked
// again for the rest, a bounded number of times).
inline constexpr int kHttpShortBody = -70;
// A server that takes no ranges (its answer announces none): the seekable source cannot go
// to another place than where its one answer stands.
inline constexpr int kHttpNoRanges = -60;

// A socket result that ends the exchange on a connection that was made: the peer closed or
// reset it (-4), or the connected socket failed otherwise (-6). Met while the request goes
// out or before a byte of the answer came, the server took the connection and gave no
// answer: the client and the seekable source report kHttpNoAnswer (a cancel stays -6).
constexpr bool HttpConnectionEnded(int r) { return r == kStreamEndOfData || r == kStreamReadError; }

// The failure code of an HTTP answer's status: 0 for 200-299, the codes above for 4xx
// and 5xx, -1 for anything else.
constexpr int HttpStatusResult(int status) {
  if (status >= 200 && status <= 299) return 0;
  if (status == 401) return kHttpUnauthorized;
  if (status == 404) return kHttpNotFound;
  if (status == 405) return kHttpMethodNotAllowed;
  if (status == 503) return kHttpUnavailable;
  if (status >= 400 && status <= 499) return kHttpClientError;
  if (status >= 500 && status <= 599) return kHttpServerError;
  return -1;
}

// The largest body a client keeps (announced, received or inflated).
inline constexpr int64_t kHttpMaxBodyBytes = int64_t(256) << 20;
// Redirect hops followed for one request.
inline constexpr int kHttpMaxRedirects = 9;
// The seekable source's socket reads and its offer to writers.
inline constexpr int kHttpSeekBlock = 1360;

}  // namespace velmora

// The caller's side of an asynchronous query: called once on a worker thread when the
// query has been sent (successfully or not), unless it was cancelled first. The object
// must stay valid until it was called back or AsyncCancel returned.
class IHttpClientCallback {
 public:
  virtual int OnHttpClientCallback(IHttpClientQuery* query) = 0;

 protected:
  ~IHttpClientCallback() = default;
};

class IHttpClient : public CInherits0 {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  // The body of the URL when the transfer succeeded with a status of 200-299, else null.
  virtual VDataBuffer SimpleGET(IUString* url, int attempts) = 0;
  // Runs the query on the calling thread: its result code (the query also carries the
  // error text, response and body); -13 for no query.
  virtual int Send(IHttpClientQuery* query) = 0;
  // Queues the query; 0, or -13 for no query or one already queued.
  virtual int AsyncSend(IHttpClientQuery* query, IHttpClientCallback* callback) = 0;
  // Worker threads (at least 1) and queue limit (0 or less: none). A query dropped by the
  // limit is called back with the result -6 and the error "Cancelled".
  virtual int AsyncSetQueueParams(int threads, int limit) = 0;
  // Cancels every queued and running query: none calls back after this returns.
  virtual int AsyncClearQueue() = 0;
  // Cancels one query: a waiting one is never sent; a running one finishes without a
  // callback. When it returns no callback of the query runs or will run. A query that
  // another thread is sending with Send ends at once too (-6, "Cancelled").
  virtual int AsyncCancel(IHttpClientQuery* query) = 0;
  // Connect and I/O time-outs in ms. 0.
  virtual int SetTimeout(int connectMs, int ioMs) = 0;
  // Keep-alive pooling on or off; an idle limit above 0 replaces the 90 s default.
  virtual int SetKeepAliveMode(bool on, int idleMs) = 0;
  // Stored per URL and never sent (the client makes no "Authorization" field).
  virtual int SetHttpAuth(IUString* url, IString* user, IString* password) = 0;
  virtual int ClearHttpAuth() = 0;
  // One cookie of a domain (host, or host:port unless 80).
  virtual VUString GetCookieParameter(IUString* domain, IUString* name) = 0;
  virtual int SetCookieParameter(IUString* domain, IUString* name, IUString* value) = 0;
  // Clears the queue and closes every pooled connection. 0.
  virtual int KillAllSessions() = 0;
  // Refuses every later transaction ("Frozen"), for good. 0.
  virtual int Froze() = 0;
};
typedef Var<IHttpClient, CVIDTemplate<GID_IHttpClient>> VHttpClient;

class IHttpClientOwner : public CInherits0 {
 public:
  virtual VHttpClient GetHttpClient() = 0;
  // A download of a query the caller prepared (its body cap, redirect policy), started
  // at once on the owner's client like a reader of the file system's asynchronous
  // flag: reads answer 14 (no data yet) until the transfer is done; cancelling it (its
  // IVelmoraCancelAction facet, or releasing it) ends the transfer at once. With
  // mustSucceed an answer outside 200-299 reads as -1. Null when it cannot start.
  virtual Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateDownload(IHttpClientQuery* query,
                                                                                        bool mustSucceed) = 0;
};

// Transport quality reports of a source.
class IVelmoraMediaQualityReports : public CInherits0 {
 public:
  virtual int NotifyError(XRESULT code) = 0;
};

// One HTTP resource as a seekable source stream: one GET per connection, a byte range
// per seek (a seek reconnects). Reading side: ReadData, the parsing facet (buffered body
// bytes lent in place) and byte positioning; writing side: raw bytes on the open
// connection. Transports by the last letter of the scheme: "u" reliable UDP, "o"
// reliable UDP then TCP, else TCP; xttp URLs without a port use 81.
//
// Results: 0 or more success; 14 no data now (would block, or held back by the speed
// limit); -1 not connected; -4 end of the body; -6 cancelled; -61 no connection; -62 to
// -67 the mapped status (see the codes above); -60 a seek on a server that takes no
// ranges. Every operation holds the source's lock;
// Connect releases it around connect, request and response, so CancelAction from
// another thread ends a blocked connect or read.
class IHttpSeekStream
    : public CInherits8<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraSourceStreamOpening,
                        CVIDTemplate<GID_IVelmoraSourceStreamOpening>, IVelmoraSourceStreamParsing,
                        CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraStreamBinSegment,
                        CVIDTemplate<GID_IVelmoraStreamBinSegment>, IVelmoraStreamBinSeek,
                        CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraMediaQualityReports,
                        CVIDTemplate<GID_IVelmoraMediaQualityReports>, IVelmoraFlushableDestStream,
                        CVIDTemplate<GID_IVelmoraFlushableDestStream>, IVelmoraDestStreamSpaceInfo,
                        CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>> {
 public:
  // Clears the cancelled state; connects at once (the result of the connection), or
  // with async only records URL and extra header for a later Connect() (0).
  virtual int ConnectTo(IUString* url, IHttpHeader* extra, bool async) = 0;
  // 0 data arrived or the peer closed, 1 still nothing after ms, -1 otherwise (no
  // socket, a speed limit set, a failure).
  virtual int SocketEmptyWait(int ms) = 0;
  // Bytes readable at once; 0 none yet; -1 failure.
  virtual int GetBytesAvailable() = 0;
  // Read speed limit in units of 128 bytes per second; 0 or less: none. 0.
  virtual int LimitSpeed(int limit) = 0;
  virtual VHttpResponse GetResponse() = 0;
  virtual VSocketStream GetStream() = 0;
  // The check every redirect hop of this source must pass (HttpRedirectCheck.h): the one
  // in force on the thread that made it, unless replaced here; it holds for later
  // connections too. 0.
  virtual int SetRedirectCheck(velmora::THttpRedirectCheck check) = 0;
};
typedef Var<IHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>> VHttpSeekStream;

// One persistent TCP connection on which requests are queued and sent back to back; the
// owner drives it with Process and takes the responses in order. Every operation holds
// the object's lock, socket work included.
class IHttpSession : public CInherits1<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>> {
 public:
  virtual int Connect(IUString* url, bool autoReconnect) = 0;
  virtual bool IsTheSameHostAndPort(IUString* url) = 0;
  // The request's number (0, 1, ...), or -1.
  virtual int QueueRequest(IHttpRequest* request) = 0;
  // 15 head not in yet; 0 response handed over; -1 otherwise.
  virtual int CheckResponse(int number, VHttpResponse& response) = 0;
  // The stream to read the body of the oldest awaited response from, or null.
  virtual VSocketStream GetStream(int number) = 0;
  virtual int DataReadFinished(int number) = 0;
  virtual int Process() = 0;
  virtual bool IsAlive() = 0;
};
typedef Var<IHttpSession, CVIDTemplate<GID_IHttpSession>> VHttpSession;

namespace velmora {
inline constexpr int kHttpSessionWaiting = 15;  // CheckResponse: the head is not in yet
}  // namespace velmora
