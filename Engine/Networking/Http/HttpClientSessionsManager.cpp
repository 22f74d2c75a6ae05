/*
 * Hands connected sockets to HTTP queries and takes them back. GetSession first sweeps idle
 * entries, then looks in m_pool for a free connection that matches, and otherwise goes on to
 * CreateNewSession; the connection comes back through ReleaseSession. With keep-alive on, a
 * session stays listed in m_pool while a query uses it, and m_inUse is what keeps others off it;
 * with keep-alive off, new sessions are listed in m_open. Sessions are reference counted, so code
 * that takes one off a list keeps a reference of its own meanwhile.
 */
#include "Engine/Networking/Http/HttpClientSessionsManager.h"

#include <algorithm>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "Engine/Networking/Tls/TlsSocket.h"

using namespace velmora;
using namespace velmora::http;

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int kPollNoData = -16;

// 10000 ticks make a millisecond, so the default connect time-out of 100000000 becomes 10000 ms.
// Larger results are capped at INT32_MAX, because a plain cast to int would not keep their value.
int ToMs(int64_t ticks) { return int(std::min<int64_t>(ticks / kTicksPerMs, INT32_MAX)); }

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Makes a socket that is not connected yet. The reliable-UDP one is created by id and its module
// may be missing, so callers must test the result for null.
CHttpClientSession::VSocket NewSocket(bool reliableUdp) {
  if (!reliableUdp) return CHttpClientSession::VSocket(VelmoraCreate);
  VarBaseShort made;
  made.Attach(VelmoraCreateByID(GID_IVelmoraRUDPSocket, 0));
  return CHttpClientSession::VSocket::Query(made.get());
}

// Connects. A connection that was made and that the server ended at once (reset while the
// connect waited, or gone already when looked at) is no answer, not a failure to connect.
int ConnectSocket(IInetSocket* socket, IUString* host, int port) {
  const int r = socket->Connect(host, port, kSocketTCP, 0);
  // kHttpNoAnswer is negative too, so the r < 0 tests in CreateNewSession take the failure path
  // for it and can still report it apart from a failed connect.
  return r == kStreamEndOfData || (r >= 0 && !socket->IsConnected()) ? kHttpNoAnswer : r;
}

template <class V>
void Remove(std::vector<V>& list, CHttpClientSession* session) {
  // Does nothing when the session is not in the list, so callers need not know which list holds
  // it.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const V& v) { return v.get() == session; }), list.end());
}

}  // namespace

CHttpClientSessionsManager::CHttpClientSessionsManager() = default;

int CHttpClientSessionsManager::SetSocketTimeout(int64_t connect, int64_t io) {
  CAutoLock lock(m_mutex);
  // Both values are in ticks and are read when a connection is made, so a pooled connection keeps
  // the I/O time-out it was opened with.
  m_connectTimeout = connect;
  m_ioTimeout = io;
  return 0;
}

bool CHttpClientSessionsManager::IsKeepAliveMode() {
  CAutoLock lock(m_mutex);
  return m_keepAlive;
}

int CHttpClientSessionsManager::SetKeepAliveMode(bool on, int idleMs) {
  std::vector<VHttpClientSession> dropped;  // released after the lock
  CAutoLock lock(m_mutex);
  if (idleMs > 0) m_idleLimit = int64_t(idleMs) * kTicksPerMs;
  // A query that is using one of these keeps its own reference, and ReleaseSession closes the
  // connection as long as keep-alive is still off.
  if (!on) dropped.swap(m_pool);
  m_keepAlive = on;
  return 0;
}

int CHttpClientSessionsManager::PooledCount() {
  CAutoLock lock(m_mutex);
  return int(m_pool.size());
}

int CHttpClientSessionsManager::OpenCount() {
  CAutoLock lock(m_mutex);
  return int(m_open.size());
}

int64_t CHttpClientSessionsManager::GetIdleLimit() {
  CAutoLock lock(m_mutex);
  return m_idleLimit;
}

// The caller holds m_mutex and its own reference to the session, since the lists may hold the only
// other one.
void CHttpClientSessionsManager::DelSessionLocked(CHttpClientSession* session) {
  session->m_lastUse = 0;
  if (session->m_socket) session->m_socket->Close();
  session->m_inUse = false;
  Remove(m_pool, session);
  Remove(m_open, session);
}

VHttpClientSession CHttpClientSessionsManager::GetSession(IHttpClientQuery* query, std::u16string* why,
                                                          const FConnecting& connecting) {
  if (!query) return VHttpClientSession();
  CheckOldSockets();
  const VUString domain = query->GetDomain();
  const bool secure = query->IsSecure();
  {
    CAutoLock lock(m_mutex);
    if (m_keepAlive) {
      for (const VHttpClientSession& s : m_pool) {
        if (s->m_inUse || s->m_domain != UView(domain) || s->m_secure != secure) continue;
        VHttpClientSession candidate = s;
        candidate->m_inUse = true;
        // Only a connection that is up and has nothing to say may carry a new request:
        // bytes waiting on an idle connection belong to no request.
        const int probe = candidate->m_socket ? candidate->m_socket->Poll(nullptr, true) : kHttpFailed;
        if (!candidate->m_socket || !candidate->m_socket->IsConnected() || probe != kPollNoData) {
          // This erases from m_pool and so invalidates s and the loop's iterators; the search has
          // to end here. The query gets a new connection even if another pooled one would match.
          DelSessionLocked(candidate);
          break;
        }
        candidate->m_lastUse = VelmoraGlobalTime();
        ++candidate->m_handOuts;
        return candidate;
      }
    }
  }
  return CreateNewSession(query, why, connecting);
}

// Lists the new session under the lock, connects without it, then locks again to store the socket
// or to take the session off the lists.
VHttpClientSession CHttpClientSessionsManager::CreateNewSession(IHttpClientQuery* query, std::u16string* why,
                                                                const FConnecting& connecting) {
  VInetURL url = query->GetInetUrl();
  if (!url || !url->GetHost()) return VHttpClientSession();
  const VUString host = url->GetHost();
  const bool secure = query->IsSecure();
  const int port = url->GetPort() > 0 ? url->GetPort() : DefaultPort(UView(url->GetProtocol()));
  VHttpClientSession session(VelmoraNew<CHttpClientSession>());
  if (!session) return session;

  VInetConnector connector(VelmoraCreate);
  if (connector) {
    session->m_link = connector->CreateSession();
    if (session->m_link && session->m_link->ConnectSync(kInetLinkConnectMs, GetInetProbeUrl()) < 0)
      session->m_link.Release();
  }

  const std::u16string_view protocol = UView(url->GetProtocol());
  const bool tcpFallback = StartsWith(protocol, u"httpo");
  // The prefix test makes httpudp count as httpu. For httpo both flags are set: reliable UDP
  // first, then TCP.
  const bool reliableUdp = tcpFallback || StartsWith(protocol, u"httpu");
  int64_t connectTimeout;
  int64_t ioTimeout;
  // A second, typed reference to the TLS socket, so that GetTlsError can be asked after a failed
  // connect.
  Var<CTlsSocket, CVIDTemplate<GID_IInetSocket>> tls;
  CHttpClientSession::VSocket socket;
  if (secure) {
    tls = Var<CTlsSocket, CVIDTemplate<GID_IInetSocket>>(VelmoraNew<CTlsSocket>());
    if (tls) socket = CHttpClientSession::VSocket(static_cast<IInetSocket*>(tls.get()));
  } else {
    socket = NewSocket(reliableUdp);
  }
  {
    CAutoLock lock(m_mutex);
    connectTimeout = m_connectTimeout;
    ioTimeout = m_ioTimeout;
    // For httpo a missing reliable-UDP socket is no error yet, because TCP is still to be tried.
    if (!socket && !tcpFallback) {
      query->SetError(UStr(u"Cannot create socket unit"));
      query->SetXResult(kHttpConnectFailed);
      return VHttpClientSession();
    }
    session->m_domain = UView(query->GetDomain());
    session->m_secure = secure;
    session->m_created = session->m_lastUse = VelmoraGlobalTime();
    // Set before the lock is let go: the listed session has no socket yet, and the flag keeps
    // other queries and the sweep away from it during the connect.
    session->m_inUse = true;
    session->m_handOuts = 1;
    if (m_keepAlive) m_pool.push_back(session);
    else m_open.push_back(session);
  }

  // The caller hears of each socket before it connects (or whether to connect at all).
  auto told = [&] { return !connecting || connecting(socket); };
  // Starts as a failure, so a null socket or a refusal by connecting ends in the error path below.
  int r = kHttpConnectFailed;
  // Remembers a refusal, so that TCP is not tried after the caller has said no.
  bool go = true;
  if (socket && (go = told())) {
    // With the default of 100000000 ticks, reliable UDP gets 66666666 ticks, which is 6666 ms; the
    // TCP attempt below gets the full 10000 ms.
    socket->SetTimeout(ToMs(reliableUdp ? connectTimeout * 2 / 3 : connectTimeout));
    r = ConnectSocket(socket, host, port);
  }
  if (r < 0 && go && tcpFallback) {
    socket = CHttpClientSession::VSocket(VelmoraCreate);
    if (socket && told()) {
      socket->SetTimeout(ToMs(connectTimeout));
      r = ConnectSocket(socket, host, port);
    }
  }

  if (r < 0 && tls && why) {
    const std::string text = tls->GetTlsError();
    if (!text.empty()) *why = AsciiToU16(text);
  }
  CAutoLock lock(m_mutex);
  // Stored before the result is tested, because on failure DelSessionLocked closes the socket it
  // finds in the session.
  session->m_socket = socket;
  if (r < 0) {
    query->SetXResult(r == kHttpNoAnswer ? kHttpNoAnswer : kHttpConnectFailed);
    DelSessionLocked(session);
    return VHttpClientSession();
  }
  // Replaces the connect time-out for the transactions that follow; the default comes to 90000 ms.
  socket->SetTimeout(ToMs(ioTimeout));
  session->m_lastUse = VelmoraGlobalTime();
  return session;
}

// Adds nothing to m_pool: a session that is kept is listed there already, and one that
// KillAllSessions took off the lists does not come back.
void CHttpClientSessionsManager::ReleaseSession(CHttpClientSession* session, bool reusable) {
  if (!session) return;
  {
    VHttpClientSession hold(session);  // the lists may hold the last reference
    CAutoLock lock(m_mutex);
    session->m_inUse = false;
    const int64_t now = VelmoraGlobalTime();
    if (!reusable || !m_keepAlive || now - session->m_created > kMaxAge) DelSessionLocked(session);
    else session->m_lastUse = now;
    Remove(m_open, session);
  }
  CheckOldSockets();
}

void CHttpClientSessionsManager::CheckOldSockets() {
  std::vector<VHttpClientSession> retired;  // released after the lock
  CAutoLock lock(m_mutex);
  // The mode is tested first, so the sweep timer is left alone while keep-alive is off.
  if (!m_keepAlive || !m_sweep.CheckTimeout(kSweepPeriod, true)) return;
  const int64_t now = VelmoraGlobalTime();
  // Runs from the end, so an erase shifts only entries already looked at. An idle time equal to
  // the limit, 90 seconds by default, still keeps the connection.
  for (size_t i = m_pool.size(); i-- > 0;) {
    CHttpClientSession* s = m_pool[i].get();
    if (s->m_inUse || now - s->m_lastUse <= m_idleLimit) continue;
    if (s->m_socket) s->m_socket->Close();
    retired.push_back(m_pool[i]);
    m_pool.erase(m_pool.begin() + ptrdiff_t(i));
  }
}

// Empties both lists at once, then closes every socket, including those in use. The lock is taken
// again only to copy each socket pointer, which CreateNewSession may be storing at that moment.
int CHttpClientSessionsManager::KillAllSessions() {
  std::vector<VHttpClientSession> pool, open;
  {
    CAutoLock lock(m_mutex);
    pool.swap(m_pool);
    open.swap(m_open);
  }
  for (auto* list : {&pool, &open})
    for (VHttpClientSession& s : *list) {
      CHttpClientSession::VSocket socket;
      {
        CAutoLock lock(m_mutex);
        socket = s->m_socket;
      }
      if (socket) socket->Close();
    }
  return 0;
}
