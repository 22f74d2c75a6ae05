// CHttpClient: the engine's HTTP/1.1 client (module "HttpClient", IHttpClient id 174, a
// new client per creation). See Engine/API/IHttpClient.h for the contract and
// Engine/Networking/README.md for the redirect and limits policy.
//
// Send runs a query on the calling thread: attempts (a failed transaction is tried again
// up to the query's attempt count), redirects, and one transaction per hop: a connection
// from the pool, the request head and any POST body in one write, the response head
// (interim 1xx heads skipped), the body by length, by chunks or to the close, a gzip body
// inflated through the zlib service (when one exists: then "Accept-Encoding: gzip" is
// sent), cookies stored, and the connection handed back, pooled again only when its
// framing stayed intact.
//
// Errors a query can carry: "Frozen" (-1), "Cannot parse URL" (-13), "Cannot connect"
// (-1), "Cannot create request" (the serialiser's code), "Cannot write request (r)",
// "Cannot read response (r)" (a head that did not come within the I/O time-out shows -16
// in the text and -69 kHttpNoAnswer as the result), "Cannot read response body (r)" (the
// code: -68 kHttpStalled when no byte came for the I/O time-out, -70 kHttpShortBody when
// the connection ended before the body's length or last chunk), "Bad Content-Length" (-1), "Bad chunked
// encoding" (-1), "Response body too large" (-1), "Cannot inflate body (r)" (-1),
// "Too many redirects" (-1), "Redirect leaves https or its host" (-1, a query that asked
// to stay on https), "Redirect leaves https" (-1, a query that asked not to leave it),
// "Cancelled" (-6, a transfer ended by AsyncCancel or Abort), and a refused TLS handshake in plain words in place of "Cannot
// connect" (-1: "The server's certificate has expired", "... is for another host", "...
// is not from a trusted authority", "The server offers no TLS version this client
// accepts (1.2 or newer)", "TLS handshake timed out", ...). HTTP status codes are no
// errors: a 404 is a success whose response says 404.
//
// Cookies: once a redirect took a query from https to another scheme, it carries no
// cookie for the rest of its hops.
//
// Locking: the client's own lock guards the frozen flag and the time-outs; the pool, the
// jar, the credentials store and the queue lock themselves; the running table has a lock
// of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IZLibServer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Networking/Http/HttpClientAsyncManager.h"
#include "Engine/Networking/Http/HttpClientAuthManager.h"
#include "Engine/Networking/Http/HttpClientCookiesManager.h"
#include "Engine/Networking/Http/HttpClientSessionsManager.h"

class CHttpClient : public CImplements2<IHttpClient, CVIDTemplate<GID_IHttpClient>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  static constexpr int64_t kDefaultIoTimeout = 600000000;     // 60 s
  static constexpr int64_t kDefaultConnectTimeout = 60000000;  // 6 s
  // The connect and TLS handshake time-out in whole seconds, when set (tests hold it long).
  static constexpr const char* kConnectTimeoutVariable = "VELMORA_HTTP_CONNECT_SECONDS";

  CHttpClient();
  ~CHttpClient() override;

  VDataBuffer SimpleGET(IUString* url, int attempts) override;
  int Send(IHttpClientQuery* query) override;
  int AsyncSend(IHttpClientQuery* query, IHttpClientCallback* callback) override;
  int AsyncSetQueueParams(int threads, int limit) override;
  int AsyncClearQueue() override;
  int AsyncCancel(IHttpClientQuery* query) override;
  int SetTimeout(int connectMs, int ioMs) override;
  int SetKeepAliveMode(bool on, int idleMs) override;
  int SetHttpAuth(IUString* url, IString* user, IString* password) override;
  int ClearHttpAuth() override;
  VUString GetCookieParameter(IUString* domain, IUString* name) override;
  int SetCookieParameter(IUString* domain, IUString* name, IUString* value) override;
  int KillAllSessions() override;
  int Froze() override;

  const char* GetModuleName() override { return "HttpClient"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpClient; }

  // Send for the asynchronous workers: the query is entered as running first, then
  // cancelled() is asked; a query cancelled by then is not sent (-6).
  int SendUnlessCancelled(IHttpClientQuery* query, const std::function<bool()>& cancelled);
  // Ends a running transfer of the query at once: its connection is closed under it (also
  // while it connects or shakes hands) and the query fails with -6 ("Cancelled"). Nothing
  // when the query is not running.
  void Abort(IHttpClientQuery* query);

  // For tests and diagnostics.
  CHttpClientSessionsManager* Pool() { return m_pool.get(); }
  int AsyncPendingCount() { return m_async ? m_async->PendingCount() : 0; }

 private:
  // How one transaction ended, beyond its result.
  struct STransaction {
    bool noCookies = false;        // in: the query left https on a redirect
    bool staleConnection = false;  // out: a reused connection failed before any answer came
  };
  // A query being sent: the connection it uses now, and whether it was aborted.
  struct SRunning {
    CHttpClientSession::VSocket socket;
    bool aborted = false;
  };
  int SendInSession(VHttpClientSession& slot, IHttpClientQuery* query);
  // The running table: Enter before sending (false when the query already runs), Leave
  // after; Using records the connection, from before it connects (false, and the socket
  // closed, once aborted).
  bool Enter(IHttpClientQuery* query);
  void Leave(IHttpClientQuery* query);
  bool Using(IHttpClientQuery* query, const CHttpClientSession::VSocket& socket);
  bool Aborted(IHttpClientQuery* query);
  int SendTransaction(VHttpClientSession& slot, IHttpClientQuery* query, STransaction* outcome);
  // Prepares the query for the next hop; false ends the redirects (the query keeps its
  // result, or carries the error when the budget is spent).
  // noCookies is set once a hop leaves https.
  bool FollowRedirect(VHttpClientSession& slot, IHttpClientQuery* query, bool* noCookies);
  int Fail(IHttpClientQuery* query, const char16_t* error, int result);

  Var<CHttpClientSessionsManager, CVIDTemplate<GID_IEmptyInterface>> m_pool;
  Var<CHttpClientCookiesManager, CVIDTemplate<GID_IEmptyInterface>> m_cookies;
  Var<CHttpClientAsyncManager, CVIDTemplate<GID_IEmptyInterface>> m_async;
  Var<CHttpClientAuthManager, CVIDTemplate<GID_IEmptyInterface>> m_auth;
  Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> m_zlib;
  int64_t m_ioTimeout = kDefaultIoTimeout;
  int64_t m_connectTimeout = kDefaultConnectTimeout;
  bool m_frozen = false;
  std::mutex m_runningLock;  // guards m_running only; never held around socket calls
  std::map<IHttpClientQuery*, SRunning> m_running;
};
