/*
 * Sends HTTP queries on the calling thread or for the asynchronous workers. A send enters the
 * query in a running table, then loops over redirect hops; within each hop it loops over attempts,
 * and an attempt is one transaction on a connection from the pool. Outcomes travel in the query
 * itself (error text, result, response, data), while negative return codes steer the loops. The
 * running table is shared between threads: it ties a query to the socket it uses now, so an abort
 * from another thread can close that socket.
 */
#include "Engine/Networking/Http/HttpClient.h"

#include <algorithm>
#include <string>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Networking/Http/HttpBodyReader.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

constexpr int64_t kTicksPerMs = 10000;
// The most heads read for one response. If the 16th is still interim, it is taken as the answer,
// with an empty body.
constexpr int kMaxInterimHeads = 16;
constexpr int kPollNoData = -16;

// Rounds down, so 9,999 ticks give 0 ms, and caps at INT32_MAX instead of overflowing the int.
int ToMs(int64_t ticks) { return int(std::min<int64_t>(ticks / kTicksPerMs, INT32_MAX)); }

VUString U(const char16_t* text) { return UStr(text); }

std::u16string WithCode(const char16_t* text, int code) {
  return std::u16string(text) + u" (" + AsciiToU16(std::to_string(code)) + u")";
}

bool HeaderHas(IHttpHeader* header, const char16_t* name, const char16_t* token) {
  return header && header->HasValueToken(U(name), U(token));
}

}  // namespace

// The asynchronous manager gets this client before m_auth, m_zlib and the running table are built,
// so its constructor must not send anything yet. m_zlib may stay null; then gzip is neither asked
// for nor inflated.
CHttpClient::CHttpClient()
    : m_pool(VelmoraNew<CHttpClientSessionsManager>()),
      m_cookies(VelmoraNew<CHttpClientCookiesManager>()),
      m_async(VelmoraNew<CHttpClientAsyncManager>(this)),
      m_auth(VelmoraNew<CHttpClientAuthManager>()),
      m_zlib(VelmoraCreate) {
  // 0 keeps the 6 s default. A value of 30 becomes 300,000,000 units of 100 ns.
  if (const int seconds = SecondsFromEnvironment(kConnectTimeoutVariable))
    m_connectTimeout = int64_t(seconds) * 10000000;
  if (m_pool) m_pool->SetSocketTimeout(m_connectTimeout, m_ioTimeout);
}

// The workers send through this client and its pool, so they are shut down before the sessions go.
CHttpClient::~CHttpClient() {
  if (m_async) m_async->Shutdown();
  if (m_pool) m_pool->KillAllSessions();
}

// Sets only the error text and passes the result through, so that a caller can fail in one
// expression. The query's own result has to be set separately.
int CHttpClient::Fail(IHttpClientQuery* query, const char16_t* error, int result) {
  query->SetError(U(error));
  return result;
}

// Null stands for every failure, a status outside 200 to 299 included: a 404 gives null although
// Send counts it as a success. With attempts at 0 or below the query keeps its own count.
CHttpClient::VDataBuffer CHttpClient::SimpleGET(IUString* url, int attempts) {
  VHttpClientQuery query(VelmoraCreate);
  if (!query || query->SetUrl(url) < 0) return VDataBuffer();
  if (attempts > 0) query->SetAttempts(attempts);
  Send(query);
  const int code = query->GetResponse() ? query->GetResponse()->GetCode() : 0;
  if (query->GetXResult() < 0 || code < 200 || code > 299) return VDataBuffer();
  return query->GetData();
}

int CHttpClient::Send(IHttpClientQuery* query) {
  return SendUnlessCancelled(query, [] { return false; });
}

// The query is entered before cancelled() is asked. A cancel that comes after the question then
// finds it in the table and can abort it; in the other order it could fall between the two and be
// lost.
int CHttpClient::SendUnlessCancelled(IHttpClientQuery* query, const std::function<bool()>& cancelled) {
  if (!query || !m_pool) return kHttpBadArgument;
  // Returns without Leave, because the entry belongs to the send that is already running.
  if (!Enter(query)) return Fail(query, u"Query already running", kHttpBadArgument);
  if (cancelled()) {
    query->SetXResult(kHttpCancelled);
    Fail(query, u"Cancelled", kHttpCancelled);
  } else {
    VHttpClientSession slot;
    SendInSession(slot, query);
  }
  Leave(query);
  return query->GetXResult();
}

bool CHttpClient::Enter(IHttpClientQuery* query) {
  std::lock_guard<std::mutex> lock(m_runningLock);
  return m_running.emplace(query, SRunning()).second;
}

void CHttpClient::Leave(IHttpClientQuery* query) {
  CHttpClientSession::VSocket socket;  // released after the lock
  std::lock_guard<std::mutex> lock(m_runningLock);
  auto it = m_running.find(query);
  if (it == m_running.end()) return;
  // Moved out so that erasing the entry cannot drop the last reference to the socket while the
  // lock is held.
  socket = std::move(it->second.socket);
  m_running.erase(it);
}

// Works as a pair with Abort, whichever takes the lock first: if Abort did, the flag is seen here
// and the new socket is closed; if this did, Abort finds the socket in the table. A null socket
// clears the record.
bool CHttpClient::Using(IHttpClientQuery* query, const CHttpClientSession::VSocket& socket) {
  bool aborted = false;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    auto it = m_running.find(query);
    if (it != m_running.end()) {
      it->second.socket = socket;
      aborted = it->second.aborted;
    }
  }
  if (aborted && socket) socket->Close();
  return !aborted;
}

bool CHttpClient::Aborted(IHttpClientQuery* query) {
  std::lock_guard<std::mutex> lock(m_runningLock);
  auto it = m_running.find(query);
  return it != m_running.end() && it->second.aborted;
}

void CHttpClient::Abort(IHttpClientQuery* query) {
  CHttpClientSession::VSocket socket;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    auto it = m_running.find(query);
    if (it == m_running.end()) return;
    // Set even when no socket is recorded, so that an abort between two attempts or hops is
    // noticed before the next transaction.
    it->second.aborted = true;
    socket = it->second.socket;
  }
  // Wakes a read or write blocked on it at once (the socket stays valid for them).
  if (socket) socket->Close();
}

// One turn of the outer loop is one hop, and each hop starts with the full attempt count.
// noCookies lives outside the loop, so once set it holds for the rest of the hops.
int CHttpClient::SendInSession(VHttpClientSession& slot, IHttpClientQuery* query) {
  bool noCookies = false;
  for (;;) {
    query->SetXResult(kHttpNotSent);
    const int attempts = query->GetAttempts();
    int result = kHttpNotSent;
    bool freshTried = false;
    // The count rises only at the end of the body, so the retry after a stale connection is free:
    // with one attempt allowed, a query may still run two transactions. freshTried limits this to
    // once per hop.
    for (int attempt = 0; attempt < attempts && result < 0;) {
      if (Aborted(query)) {
        Fail(query, u"Cancelled", kHttpCancelled);
        query->SetXResult(kHttpCancelled);
        return kHttpCancelled;
      }
      STransaction outcome;
      outcome.noCookies = noCookies;
      result = SendTransaction(slot, query, &outcome);
      // A kept-alive connection the server closed meanwhile: once more on a new one,
      // without spending an attempt (only for requests that may be repeated).
      if (result < 0 && outcome.staleConnection && !freshTried) {
        freshTried = true;
        continue;
      }
      ++attempt;
    }
    if (result < 0) return result;
    // False means the query is finished, either with this response as its answer or with the error
    // a refused redirect put in place of it.
    if (!FollowRedirect(slot, query, &noCookies)) return query->GetXResult();
  }
}

// The checks come first and the query's URL and body change only after all of them have passed.
// False without a new error leaves the redirect response as the answer; fail() turns the
// successful transaction into a failed query.
bool CHttpClient::FollowRedirect(VHttpClientSession& slot, IHttpClientQuery* query, bool* noCookies) {
  VHttpResponse response = query->GetResponse();
  VHttpHeader header = response ? response->GetHeader() : VHttpHeader();
  if (!header) return false;
  const int code = response->GetCode();
  const VUString location = header->GetValue(U(u"Location"));
  if (!IsRedirectStatus(code) || UView(location).empty()) {
    // Credentials for a 401 would be asked for here; the store never has any.
    return code == 401 && m_auth && m_auth->ReadNewInfo(query) && query->OneMoreRedirect();
  }
  std::u16string target = ResolveReference(UView(query->GetUrl()), UView(location));
  const int policy = query->GetRedirectPolicy();
  const bool staySecure = policy == kHttpRedirectStaySecure;
  const THttpRedirectCheck check = query->GetRedirectCheck();
  auto fail = [&](const char16_t* why) {
    query->SetError(U(why));
    query->SetXResult(kHttpFailed);
    return false;
  };
  // A hop the policy refuses is judged by the check first, as every other hop is, so that
  // a caller whose check tells of the hops it refuses hears of this one too.
  auto leavesSecure = [&](const char16_t* why) {
    if (check && !target.empty() && !check(UView(query->GetUrl()), target)) return fail(u"Redirect refused");
    return fail(why);
  };
  const bool downgrade = query->IsSecure() && !IsSecureScheme(SchemeOf(target));
  // Judged on the scheme alone, before parsing. Under this policy a target with no usable scheme
  // is therefore an error, not an answer handed to the caller.
  if (staySecure && !IsSecureScheme(SchemeOf(target))) return leavesSecure(u"Redirect leaves https or its host");
  if (policy == kHttpRedirectNoDowngrade && downgrade) return leavesSecure(u"Redirect leaves https");
  if (target.empty() || !IsHttpFamilyScheme(SchemeOf(target))) return false;  // the 3xx is the answer
  VURLManager manager(VelmoraCreate);
  VInetURL next;
  if (manager && manager->LoadFromString(UFromView(target)) >= 0) next = VInetURL::Query(manager->GetURL().get());
  if (!next || !next->GetHost()) return fail(u"Cannot parse URL");
  // The host can be compared only once the target is parsed, hence this second test of the same
  // policy.
  if (staySecure && !StaysSecureOnHost(query->GetInetUrl(), next))
    return leavesSecure(u"Redirect leaves https or its host");
  if (check && !check(UView(query->GetUrl()), target)) return fail(u"Redirect refused");
  // Asked after the refusals, so a refused hop does not count against the redirect budget.
  if (!query->OneMoreRedirect()) return fail(u"Too many redirects");
  // Must be worked out before SetUrl below, which replaces the URL it compares with.
  const bool crossOrigin = !SameOrigin(query->GetInetUrl(), next);
  VHttpRequest request = query->GetRequest();
  const bool wasPost = request && UView(request->GetCommand()) == u"POST";
  // 303, and 301/302 after a POST, continue as GET; no body leaves the origin.
  if (code == 303 || ((code == 301 || code == 302) && wasPost) || crossOrigin) query->SetPostUploads(nullptr);
  if (crossOrigin) target = UView(next->SaveToStringRedacted());
  // Nothing of the jar follows a query that left https.
  if (downgrade) *noCookies = true;
  // SendTransaction gives back a connection it fetched itself, so the slot is filled here only if
  // it was filled before. That connection belongs to the old hop and is not offered for reuse.
  if (slot) {
    m_pool->ReleaseSession(slot, false);
    slot.Release();
  }
  if (query->SetUrl(UFromView(target)) < 0) return fail(u"Cannot parse URL");
  return true;
}

// r carries the state from phase to phase: writing, reading the head and reading the body each run
// only while it is not negative, and the clean-up at the end runs for success and failure alike.
// The early returns above that point do their own clean-up.
int CHttpClient::SendTransaction(VHttpClientSession& slot, IHttpClientQuery* query, STransaction* outcome) {
  int64_t ioTimeout;
  bool frozen;
  {
    // Copied once, so that a SetTimeout from another thread cannot change the limit halfway
    // through a transaction.
    CAutoLock lock(m_mutex);
    frozen = m_frozen;
    ioTimeout = m_ioTimeout;
  }
  int r = kHttpOK;
  if (frozen) {
    r = Fail(query, u"Frozen", kHttpFailed);
  } else if (!query->GetInetUrl() || UView(query->GetUrl()).empty()) {
    r = Fail(query, u"Cannot parse URL", kHttpBadArgument);
  }
  if (r < 0) {
    query->SetXResult(r);
    return r;
  }
  // A connection fetched by this call is also released by it.
  const bool fresh = !slot;
  std::u16string refused;  // why a TLS handshake failed
  // A new connection is in the running table while it connects: Abort ends its connect
  // and TLS handshake at once, not at the connect time-out.
  if (!slot) {
    // Reset so that a kHttpNoAnswer found after a failed GetSession comes from this connect and
    // not from an earlier attempt.
    query->SetXResult(kHttpNotSent);
    slot = m_pool->GetSession(query, &refused,
                              [&](const CHttpClientSession::VSocket& connecting) { return Using(query, connecting); });
  }
  if (!slot) {
    Using(query, CHttpClientSession::VSocket());
    const bool aborted = Aborted(query);
    // The server was reached: it took the connection and ended it at once.
    const bool ended = !aborted && query->GetXResult() == kHttpNoAnswer;
    query->SetError(aborted ? U(u"Cancelled")
                    : ended ? U(u"Connection closed by the server")
                    : refused.empty() ? U(u"Cannot connect")
                                      : UFromView(refused));
    query->SetXResult(aborted ? kHttpCancelled : ended ? kHttpNoAnswer : kHttpFailed);
    return query->GetXResult();
  }
  const bool reused = slot->m_handOuts > 1;
  CHttpClientSession::VSocket socket = slot->m_socket;
  // An abort may have come since the connect. Using has then closed the socket, so the connection
  // goes back as not reusable.
  if (!Using(query, socket)) {
    m_pool->ReleaseSession(slot, false);
    slot.Release();
    Fail(query, u"Cancelled", kHttpCancelled);
    query->SetXResult(kHttpCancelled);
    return kHttpCancelled;
  }

  VHttpRequest request = query->GetRequest();
  VHttpHeader header = request ? request->GetHeader() : VHttpHeader();
  VSocketStream stream(VelmoraCreate);
  VDataBuffer head(VelmoraCreate);
  bool reusable = false;
  bool idempotent = false;
  if (!header || !stream || !head) r = Fail(query, u"Cannot create request", kHttpFailed);
  if (r >= 0) {
    header->Add(U(u"Connection"), U(m_pool->IsKeepAliveMode() ? u"Keep-Alive" : u"close"));
    if (m_zlib) header->Add(U(u"Accept-Encoding"), U(u"gzip"));
    VDataBuffer post = query->CreatePostData();
    if (!outcome->noCookies) m_cookies->Insert(query);
    m_auth->Insert(query);
    const std::u16string_view command = UView(request->GetCommand());
    // Only a GET or HEAD without a body may be repeated for free: the server may have acted on a
    // request whose answer was lost.
    idempotent = !post && (command == u"GET" || command == u"HEAD");
    stream->SetSocket(socket);
    stream->SetAutoBlockingMode(kSocketStreamReadBlock);
    r = request->Write(static_cast<IVelmoraDestDocument*>(head.get()));
    if (r < 0) {
      Fail(query, u"Cannot create request", r);
    } else {
      // The body is appended to the serialised head, so both leave in one write.
      if (post && post->GetSize() > 0) r = head->WriteData(post->GetPointer(), post->GetSize());
      if (r >= 0) r = stream->WriteAndFlushSync(head->GetPointer(), head->GetSize(), ToMs(ioTimeout));
      if (r < 0) {
        query->SetError(UFromView(WithCode(u"Cannot write request", r)));
        outcome->staleConnection = reused && idempotent;
        // The server closed or reset the connection it took before it took the request.
        if (HttpConnectionEnded(r)) r = kHttpNoAnswer;
      }
    }
  }
  VHttpResponse response = r >= 0 ? query->GetResponse() : VHttpResponse();
  if (r >= 0) {
    int interim = 0;
    // A 100 followed by a 200 takes two reads. 101 ends the loop because it is a final answer,
    // with no further head to wait for.
    do {
      r = response->Read(stream);
    } while (r >= 0 && response->GetCode() >= 100 && response->GetCode() < 200 && response->GetCode() != 101 &&
             ++interim < kMaxInterimHeads);
    if (r < 0) {
      query->SetError(UFromView(WithCode(u"Cannot read response", r)));
      // A single byte of an answer rules out a stale connection. So does a time-out, since the
      // server may still be working on the request.
      outcome->staleConnection = reused && idempotent && stream->GetCounter() == 0 && r != kHttpTimedOut;
      // No head within the I/O time-out, or the connection ended before a byte of one
      // (closed or reset): the server did not answer.
      if (r == kHttpTimedOut || (HttpConnectionEnded(r) && stream->GetCounter() == 0)) r = kHttpNoAnswer;
    }
  }
  if (r >= 0) {
    // Done before the body is read, so the cookies of a response are kept even when its body
    // fails.
    m_cookies->Read(query);
    VHttpHeader fields = response->GetHeader();
    const int code = response->GetCode();
    // These responses carry no body whatever their headers announce. Waiting for the length a HEAD
    // response states would stall until the time-out.
    const bool noBody =
        UView(request->GetCommand()) == u"HEAD" || code == 204 || code == 304 || (code >= 100 && code < 200);
    const int64_t length = response->GetContentLength();
    const bool chunked = response->IsChunkedEncoding();
    // A transfer coding other than chunked makes Content-Length meaningless, so such a body is
    // read to the close.
    const bool otherCoding = !chunked && fields && !UView(fields->GetValue(U(u"Transfer-Encoding"))).empty();
    const int64_t maxBody = std::min(query->GetMaxBodyBytes(), kHttpMaxBodyBytes);
    const SBodyLimits limits{maxBody, ioTimeout};
    const int64_t start = VelmoraGlobalTime();
    VBodyBuffer body;
    EBodyFault fault = kBodyNoFault;
    bool toClose = false;
    if (noBody) {
      body = VBodyBuffer(VelmoraCreate);
    } else if (chunked) {
      r = ReadChunkedBody(stream, limits, &body, &fault);
    } else if (length == kHttpBadContentLength && !otherCoding) {
      r = Fail(query, u"Bad Content-Length", kHttpFailed);
    } else if (length >= 0 && !otherCoding) {
      r = ReadFixedBody(stream, length, limits, &body, &fault);
    } else {
      toClose = true;
      r = ReadBodyToClose(stream, limits, &body, &fault);
    }
    query->SetDownloadTime(VelmoraGlobalTime() - start);
    // These two faults replace the reader's code with kHttpFailed. A stream fault keeps its code
    // as result and in the text, as in "Cannot read response body (-70)".
    if (fault == kBodyTooLarge) r = Fail(query, u"Response body too large", kHttpFailed);
    else if (fault == kBodyBadFraming) r = Fail(query, u"Bad chunked encoding", kHttpFailed);
    else if (r < 0 && length != kHttpBadContentLength)
      query->SetError(UFromView(WithCode(u"Cannot read response body", r)));
    // An empty body is skipped because it is no gzip stream; a HEAD response may well name gzip
    // and have no bytes.
    if (r >= 0 && m_zlib && body && body->GetSize() > 0 && HeaderHas(fields, u"Content-Encoding", u"gzip")) {
      int zr = 0;
      VDataBuffer inflated = m_zlib->Uncompress(static_cast<IVelmoraSourceDocument*>(body.get()), eZLibWrapGzip, &zr);
      if (!inflated) {
        r = zr == kZLibTooLarge ? Fail(query, u"Response body too large", kHttpFailed)
                                : Fail(query, WithCode(u"Cannot inflate body", zr).c_str(), kHttpFailed);
      }
      body = inflated;
      // The limit is applied again to the inflated size: with a limit of 1,000,000 bytes, a body
      // of 10,000 that inflates to 2,000,000 passes the reader and fails here.
      if (body && body->GetSize() > maxBody) {
        body.Release();
        r = Fail(query, u"Response body too large", kHttpFailed);
      }
    }
    if (r >= 0) query->SetData(body);
    // The connection may carry the next request only when this response ended where its
    // framing said and nothing else came.
    const bool http10 = UView(response->GetVersion()) == u"HTTP/1.0";
    // A body read to the close has used up the connection, and chunks together with a
    // Content-Length leave its end in doubt. HTTP/1.0 closes by default, so there the server must
    // have said keep-alive.
    reusable = r >= 0 && !toClose && !(chunked && length != kHttpNoContentLength) &&
               !HeaderHas(fields, u"Connection", u"close") &&
               !(http10 && !HeaderHas(fields, u"Connection", u"keep-alive"));
    if (reusable) {
      int waiting = 0;
      // Bytes left over would be read as the start of the next response. Only an open, silent
      // connection passes: Poll answers -16 and nothing waits.
      reusable = stream->Poll(&waiting, true) == kPollNoData && waiting == 0;
    }
  }
  if (stream) stream->SetSocket(nullptr);
  if (r < 0 && socket) socket->Close();
  // Cleared before the release below, so that a late Abort cannot close a connection the pool has
  // already given to another query.
  Using(query, CHttpClientSession::VSocket());
  // An abort shows up as an ordinary read or write error, and is renamed here. A transaction that
  // succeeded in spite of it keeps its result.
  if (r < 0 && Aborted(query)) {
    query->SetError(U(u"Cancelled"));
    r = kHttpCancelled;
  }
  if (r < 0 || fresh) {
    m_pool->ReleaseSession(slot, reusable);
    slot.Release();
  }
  if (r == kHttpTimedOut) r = kHttpFailed;
  query->SetXResult(r);
  return r;
}

int CHttpClient::AsyncSend(IHttpClientQuery* query, IHttpClientCallback* callback) {
  return m_async ? m_async->Send(query, callback) : kHttpFailed;
}

int CHttpClient::AsyncSetQueueParams(int threads, int limit) {
  return m_async ? m_async->SetQueueParams(threads, limit) : kHttpFailed;
}

int CHttpClient::AsyncClearQueue() { return m_async ? m_async->ClearQueue() : 0; }

int CHttpClient::AsyncCancel(IHttpClientQuery* query) { return m_async ? m_async->Cancel(query) : 0; }

int CHttpClient::SetTimeout(int connectMs, int ioMs) {
  // Held until the pool has its values too, so two calls at once cannot leave client and pool with
  // different time-outs. Transactions under way keep the I/O time-out they copied.
  CAutoLock lock(m_mutex);
  m_connectTimeout = int64_t(connectMs) * kTicksPerMs;
  m_ioTimeout = int64_t(ioMs) * kTicksPerMs;
  m_pool->SetSocketTimeout(m_connectTimeout, m_ioTimeout);
  return 0;
}

int CHttpClient::SetKeepAliveMode(bool on, int idleMs) { return m_pool->SetKeepAliveMode(on, idleMs); }

int CHttpClient::SetHttpAuth(IUString* url, IString* user, IString* password) {
  return m_auth->Set(url, user, password);
}

int CHttpClient::ClearHttpAuth() { return m_auth->Clear(); }

VUString CHttpClient::GetCookieParameter(IUString* domain, IUString* name) {
  return m_cookies->GetCookieParameter(domain, name);
}

int CHttpClient::SetCookieParameter(IUString* domain, IUString* name, IUString* value) {
  return m_cookies->SetCookieParameter(domain, name, value);
}

int CHttpClient::KillAllSessions() {
  // The queue goes first, so that waiting queries do not open new connections behind the kill.
  AsyncClearQueue();
  m_pool->KillAllSessions();
  return 0;
}

// Final for this client, as nothing in the class clears the flag. It is set before the sessions
// are killed, so a retry or redirect hop that starts afterwards fails with "Frozen" and opens no
// new connection.
int CHttpClient::Froze() {
  {
    CAutoLock lock(m_mutex);
    m_frozen = true;
  }
  KillAllSessions();
  SetKeepAliveMode(false, 0);
  return 0;
}
