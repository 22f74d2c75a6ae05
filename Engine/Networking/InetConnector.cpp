/*
 * Shares one network link among many sessions. A session registers through ConnectSync; the first
 * one has the factory make the link, and later ones find it in place. Disconnect only takes the
 * session off the list, and the link itself is dropped later by Ping, so a quick reconnect can
 * reuse it.
 */
#include "Engine/Networking/InetConnector.h"

#include <algorithm>
#include <mutex>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/VelmoraClock.h"

namespace {

constexpr int kNoLink = -1;
constexpr int kAttempts = 2;

std::mutex g_probeMutex;
VUString& ProbeUrl() {
  static VUString url;
  return url;
}

}  // namespace

namespace velmora {

void SetInetProbeUrl(IUString* url) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  ProbeUrl() = url;
}

// Returns the empty string object rather than null while no probe address is set.
VUString GetInetProbeUrl() {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  return ProbeUrl() ? ProbeUrl() : CStringOperator::UEmpty();
}

}  // namespace velmora

CMainInetConnector::CMainInetConnector() {
  m_factory = [] { return VInetManager(VelmoraCreate); };
  if (g_pGlobal) {
    g_pGlobal->AddPingable(this);
    m_pingable = true;
  }
}

CMainInetConnector::~CMainInetConnector() {
  CAutoLock lock(m_mutex);
  DropLinkLocked();
}

VInetSession CMainInetConnector::CreateSession() {
  return VInetSession(VelmoraNew<CInetSession>(this));
}

void CMainInetConnector::SetLinkFactory(TLinkFactory factory) {
  CAutoLock lock(m_mutex);
  m_factory = std::move(factory);
}

int CMainInetConnector::SessionCount() {
  CAutoLock lock(m_mutex);
  return int(m_sessions.size());
}

bool CMainInetConnector::HasLink() {
  CAutoLock lock(m_mutex);
  return bool(m_link);
}

void CMainInetConnector::DropLinkLocked() {
  if (!m_link) return;
  m_link->Disconnect();
  m_link.Release();
}

// False for a session that is not registered, so disconnecting twice, or before connecting, does
// no harm.
bool CMainInetConnector::RemoveLocked(IInetSession* session) {
  auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
  if (it == m_sessions.end()) return false;
  m_sessions.erase(it);
  return true;
}

int CMainInetConnector::ConnectSync(IInetSession* session, int ms, IUString* probeUrl) {
  CAutoLock lock(m_mutex);
  // A failed link refuses at once until the idle check has dropped it.
  if (m_link && m_failed) return kNoLink;
  if (std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end()) m_sessions.push_back(session);
  if (m_link) return 0;
  int result = kNoLink;
  // Each attempt starts with a new link object. The last one is kept even when it failed, and
  // m_failed marks it.
  for (int attempt = 0; attempt < kAttempts && result < 0; ++attempt) {
    DropLinkLocked();
    m_link = m_factory ? m_factory() : VInetManager();
    result = m_link ? m_link->Connect(ms, probeUrl) : kNoLink;
  }
  m_lastActivity = VelmoraGlobalTime();
  m_failed = result < 0;
  if (m_failed) RemoveLocked(session);
  return result;
}

int CMainInetConnector::IsConnected(IInetSession*) {
  CAutoLock lock(m_mutex);
  // Asking counts as activity, so a client that polls without being registered postpones the drop.
  m_lastActivity = VelmoraGlobalTime();
  return m_link ? m_link->IsConnected() : kNoLink;
}

int CMainInetConnector::Disconnect(IInetSession* session) {
  CAutoLock lock(m_mutex);
  RemoveLocked(session);
  m_lastActivity = VelmoraGlobalTime();
  return 0;
}

int CMainInetConnector::Ping() {
  CAutoLock lock(m_mutex);
  if (!m_sessions.empty() || !m_link) return 0;
  const int64_t idle = VelmoraGlobalTime() - m_lastActivity;
  if (idle > (m_failed ? kFailedDrop : kIdleDrop)) DropLinkLocked();
  return 0;
}

CInetSession::CInetSession(CMainInetConnector* connector)
    : m_hold(static_cast<IInetConnector*>(connector)), m_connector(connector) {}

// The connector holds a plain pointer to this session, so it must be removed here. m_hold is
// destroyed after this body, which keeps the connector alive during the call.
CInetSession::~CInetSession() { m_connector->Disconnect(this); }

int CInetSession::IsConnected() { return m_connector->IsConnected(this); }

int CInetSession::ConnectSync(int ms, IUString* probeUrl) { return m_connector->ConnectSync(this, ms, probeUrl); }

int CInetSession::Disconnect() { return m_connector->Disconnect(this); }
