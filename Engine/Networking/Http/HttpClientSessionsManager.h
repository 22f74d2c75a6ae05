// CHttpClientSessionsManager: the HTTP client's connections. GetSession hands a query a
// connected socket for its domain, ReleaseSession takes it back. In keep-alive mode
// connections stay in a pool between queries and are reused per domain (host, plus
// ":port" unless the scheme's default, matched exactly) and kind (TLS or not); otherwise every query gets a new connection that
// closes once the client drops it.
//
// A pooled connection is probed before reuse with a zero-wait poll: anything but "no
// data" (closed, failed, or bytes nobody asked for) retires it. Connections also leave
// the pool when the transaction on them failed or its response asked for (or implied) a
// close, when older than an hour at release, when idle beyond the idle limit (swept at
// most once a second, on hand-out and return; a connection in use is never swept), and
// through KillAllSessions.
//
// Transport by the URL's scheme: "https" TLS on TCP (Engine/Networking/Tls; the
// handshake counts against the connect time-out), "httpu..." (httpu, httpudp) the reliable-UDP socket
// (id 173) with two thirds of the connect time-out; "httpo" the reliable-UDP socket
// first and TCP with the full connect time-out when it cannot connect or is missing;
// anything else TCP. Without the reliable-UDP module an "httpu" query fails with the
// error "Cannot create socket unit" and -61. Before a new connection the network
// connector is asked to bring the link up (its outcome does not stop the connect).
//
// Locking: one recursive lock guards the lists and every connection's fields; it is
// released while a socket connects and while KillAllSessions closes sockets. A
// connection belongs to one query at a time (its in-use flag).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IHttp.h"
#include "Engine/API/IInetConnector.h"
#include "Engine/API/IInetSocket.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"

// One connection. Its fields are guarded by the manager's lock.
class CHttpClientSession : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VSocket;

  VInetSession m_link;
  bool m_inUse = false;
  std::u16string m_domain;
  bool m_secure = false;  // TLS
  VSocket m_socket;
  int64_t m_created = 0;
  int64_t m_lastUse = 0;
  int m_handOuts = 0;  // times handed to a query
};
typedef Var<CHttpClientSession, CVIDTemplate<GID_IEmptyInterface>> VHttpClientSession;

class CHttpClientSessionsManager
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  static constexpr int64_t kMaxAge = int64_t(36000000000);  // one hour
  static constexpr int64_t kSweepPeriod = 10000000;         // one second

  CHttpClientSessionsManager();

  // A connected connection for the query (marked in use), or null (the query then
  // carries -61, with the error "Cannot create socket unit" when no socket could be made;
  // -69 when the connection was made and the server had ended it already).
  // A refused TLS handshake leaves its plain description in *why (when given).
  // connecting, when given, is told each new socket before it connects, so that its
  // caller can close it from another thread and end the connect (and a TLS handshake)
  // at once; when it answers false the socket is not connected.
  typedef std::function<bool(const CHttpClientSession::VSocket&)> FConnecting;
  VHttpClientSession GetSession(IHttpClientQuery* query, std::u16string* why = nullptr,
                                const FConnecting& connecting = {});
  // Returns a connection after a transaction: pooled again when reusable (and not too
  // old) in keep-alive mode, else closed.
  void ReleaseSession(CHttpClientSession* session, bool reusable);
  int KillAllSessions();
  // idleMs above 0 replaces the idle limit; off drops the pool.
  int SetKeepAliveMode(bool on, int idleMs);
  bool IsKeepAliveMode();
  int SetSocketTimeout(int64_t connect, int64_t io);

  // For tests.
  int PooledCount();
  int OpenCount();
  int64_t GetIdleLimit();

 private:
  VHttpClientSession CreateNewSession(IHttpClientQuery* query, std::u16string* why, const FConnecting& connecting);
  void DelSessionLocked(CHttpClientSession* session);
  void CheckOldSockets();

  CLiteTimer m_sweep;
  std::vector<VHttpClientSession> m_pool;
  bool m_keepAlive = false;
  int64_t m_ioTimeout = 900000000;
  int64_t m_connectTimeout = 100000000;
  int64_t m_idleLimit = 900000000;
  std::vector<VHttpClientSession> m_open;
};
