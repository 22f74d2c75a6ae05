/*
 * Remembers hosts to be avoided for a while and limits how many connections, and how fast, a
 * client may open. m_dead maps a host key to an expiry, filled by AddDeadHost and consulted by
 * CheckDeadHost; m_clients counts what ClientAdd admits and ClientRemove gives back. An admitted
 * ClientAdd needs one matching ClientRemove, while a refused one has already been counted out.
 * Ping does the housekeeping for clients and for sockets handed to ClientMoveGarbage. CheckKey,
 * ConnectionsPerMinute and SetClientAttributes take no lock themselves and rely on the caller
 * holding m_mutex.
 */
#include "Engine/Networking/Rudp/VelmoraDeadHostsCache.h"

#include <string>

#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kRateWindow = 100000000;  // 10 s
constexpr int kGarbageReadSize = 256;
std::u16string Dec(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}
}  // namespace

CVelmoraDeadHostsCache::CVelmoraDeadHostsCache() {
  m_white[u"127.0.0.1"] = true;
  if (g_pGlobal) {
    g_pGlobal->AddPingable(this);
    // Remembered so that the destructor unregisters only what was registered here.
    m_pinged = true;
  }
}

CVelmoraDeadHostsCache::~CVelmoraDeadHostsCache() {
  if (m_pinged && g_pGlobal) g_pGlobal->RemovePingable(this);
}

void CVelmoraDeadHostsCache::SetClock(std::function<int64_t()> clock) {
  CAutoLock lock(m_mutex);
  m_clock = std::move(clock);
}

std::vector<std::u16string> CVelmoraDeadHostsCache::BanEvents() {
  CAutoLock lock(m_mutex);
  return m_events;
}

int64_t CVelmoraDeadHostsCache::Now() const { return m_clock ? m_clock() : VelmoraGlobalTime(); }

// Host "a" with port 80 and udp gives "a:80(udp)". Port 0 leaves the port out, and a null host
// drops the port as well, which leaves "(udp)" or an empty key.
std::u16string CVelmoraDeadHostsCache::KeyOf(IUString* host, int port, bool udp) {
  std::u16string key = host ? std::u16string(UView(host)) : std::u16string();
  if (host && port != 0) key += u":" + Dec(port);
  if (udp) key += u"(udp)";
  return key;
}

int CVelmoraDeadHostsCache::AddDeadHost(IUString* host, int port, bool udp, int64_t ms) {
  CAutoLock lock(m_mutex);
  if (ms <= 0) ms = m_blackListTimeout;
  // A black-list time-out of 0 or less blocks new entries even when the caller passes a positive
  // duration.
  if (ms <= 0 || m_blackListTimeout <= 0) return 0;
  // At clock 50000000 (5000 ms) a duration of 10000 ms gives the expiry 15000.
  const int64_t expiry = Now() / kUnitsPerMs + ms;
  int64_t& e = m_dead[KeyOf(host, port, udp)];
  if (expiry > e) e = expiry;
  return 0;
}

int CVelmoraDeadHostsCache::RemoveDeadHost(IUString* host, int port, bool udp) {
  CAutoLock lock(m_mutex);
  m_dead.erase(KeyOf(host, port, udp));
  return 0;
}

// Returns 0 while the key is listed as dead and 1 otherwise; an entry has ended once the clock
// reaches its expiry.
int CVelmoraDeadHostsCache::CheckKey(const std::u16string& key, bool removeExpired) {
  auto it = m_dead.find(key);
  if (it == m_dead.end()) return 1;
  if (it->second > Now() / kUnitsPerMs) return 0;
  if (removeExpired) m_dead.erase(it);
  return 1;
}

int CVelmoraDeadHostsCache::CheckDeadHost(IUString* host, int port, bool udp) {
  CAutoLock lock(m_mutex);
  int result = 1;
  if (host && udp) result = CheckKey(KeyOf(nullptr, 0, true), false);
  if (host && port != 0 && result == 1) result = CheckKey(KeyOf(host, 0, udp), true);
  // With port 0 the host-only lookup above is skipped, because this key is the same one.
  if (result == 1) result = CheckKey(KeyOf(host, port, udp), host != nullptr);
  return result;
}

int CVelmoraDeadHostsCache::SetBlackListTimeout(int64_t ms) {
  CAutoLock lock(m_mutex);
  m_blackListTimeout = ms;
  return 0;
}

int CVelmoraDeadHostsCache::ClientAddWhite(IUString* name) {
  CAutoLock lock(m_mutex);
  if (name) m_white[std::u16string(UView(name))] = true;
  return 0;
}

int CVelmoraDeadHostsCache::ClientRemoveWhite(IUString* name) {
  CAutoLock lock(m_mutex);
  if (name) m_white.erase(std::u16string(UView(name)));
  return 0;
}

int CVelmoraDeadHostsCache::ClientSettings(int connectionLimit, int rateLimit, int64_t banDuration) {
  CAutoLock lock(m_mutex);
  m_connectionLimit = connectionLimit;
  m_rateLimit = rateLimit;
  m_banDuration = banDuration;
  return 0;
}

// The rate comes in 256ths of a connection per second: raw 128 is 0.5 per second, and 128 * 60 /
// 256 = 30 per minute. Widening to 64 bits first keeps the product from overflowing.
int CVelmoraDeadHostsCache::ConnectionsPerMinute(const SClient& c) const {
  fixpoint<8> fps;
  c.statistics.GetStatistics(&fps, nullptr, nullptr, true, nullptr);
  return int(int64_t(fps.raw) * 60 / 256);
}

int CVelmoraDeadHostsCache::ClientAdd(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name) return -1;
  const std::u16string key(UView(name));
  const int64_t now = Now();
  auto found = m_clients.find(key);
  if (found == m_clients.end()) {
    SClient c;
    c.statistics.SetTimeInterval(kRateWindow);
    c.statistics.SetRealtime(false);
    c.statistics.DisableMinLimit(true);
    found = m_clients.emplace(key, std::move(c)).first;
  }
  SClient& c = found->second;
  c.last = now;
  ++c.count;
  ++m_totalConnections;
  // Recorded before the decision, so refused attempts raise the rate too.
  c.statistics.PutBlock(1, false, now);
  bool refused = false;
  if (m_white.count(key)) {
    c.white = true;
  } else {
    if (m_rateLimit >= 1) {
      const int cpm = ConnectionsPerMinute(c);
      if (cpm < 0 || cpm > m_rateLimit) refused = true;
    }
    // count already includes this attempt: with a limit of 5, the sixth open connection is
    // refused.
    if (m_connectionLimit > 0 && c.count > m_connectionLimit) refused = true;
  }
  // A ban that has not ended refuses too; every refused attempt renews the ban.
  if (c.banEnd >= 0 && c.banEnd <= now) c.banEnd = -1;
  // This also holds for a white-listed name whose ban is still running.
  if (c.banEnd >= 0) refused = true;
  // With a connection limit but neither a ban duration nor a rate limit, the client is refused
  // without being banned.
  if (refused && (m_banDuration > 0 || m_rateLimit > 0)) {
    if (c.banEnd < 0) m_events.push_back(u"ban " + key);
    c.banEnd = now + std::max<int64_t>(m_banDuration, 0);
  }
  if (!refused) return 0;
  // A refused client is counted out again.
  if (c.count > 0) --c.count;
  --m_totalConnections;
  return kDeadClientRefused;
}

int CVelmoraDeadHostsCache::ClientRemove(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name) return -1;
  auto it = m_clients.find(std::u16string(UView(name)));
  if (it == m_clients.end()) return -1;
  // The record stays even at count 0, keeping its rate history and ban until Ping drops it.
  if (it->second.count > 0) --it->second.count;
  --m_totalConnections;
  return 1;
}

int CVelmoraDeadHostsCache::ClientMoveGarbage(IUString*, IInetSocket* socket) {
  CAutoLock lock(m_mutex);
  if (!socket) return -1;
  // Ping reads this socket while holding m_mutex, so a blocking read would stall the whole cache.
  socket->SetBlocking(false);
  SGarbage g;
  g.socket = socket;
  g.since = Now();
  m_garbage.push_back(std::move(g));
  return 0;
}

int CVelmoraDeadHostsCache::Ping() {
  CAutoLock lock(m_mutex);
  const int64_t now = Now();
  for (size_t i = 0; i < m_garbage.size();) {
    SGarbage& g = m_garbage[i];
    bool keep = false;
    if (g.socket && g.socket->IsConnected()) {
      char buffer[kGarbageReadSize];
      int r;
      int got = 0;
      do {
        got = 0;
        r = g.socket->ReadData(buffer, kGarbageReadSize, &got, nullptr, nullptr);
      } while (r == 0 && got > 0);
      // The bytes read are thrown away; -16 is the one result that lets the socket stay for the
      // next Ping.
      keep = r == -16 && now - g.since <= kDeadGarbageMaxAge;
    }
    if (keep)
      ++i;
    else
      m_garbage.erase(m_garbage.begin() + ptrdiff_t(i));
  }
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    SClient& c = it->second;
    // Cleared before the idle test, so a client whose ban has just ended can be dropped in the
    // same pass.
    if (c.banEnd >= 0 && c.banEnd <= now) c.banEnd = -1;
    if (c.count == 0 && c.banEnd < 0 && now - c.last > kDeadClientIdle)
      it = m_clients.erase(it);
    else
      ++it;
  }
  return 0;
}

void CVelmoraDeadHostsCache::SetClientAttributes(IVelmoraXMLTag* tag, const std::u16string& name, const SClient& c) {
  tag->SetParameter(u"id", UFromView(name));
  tag->SetParameterI32(u"count", c.count);
  const int64_t now = Now();
  if (c.banEnd > now) {
    VVelmoraToStringConverter text(VelmoraCreate);
    if (text) tag->SetParameter(u"banned-left", text->TimeIntervalToString(c.banEnd - now, UStr(u"d ")));
  }
  if (c.white) tag->SetParameter(u"white", UStr(u"true"));
  tag->SetParameterI32(u"cpm", ConnectionsPerMinute(c));
}

// Detail 0 writes the totals, 1 adds a child tag per client with a running ban, and 2 or more adds
// one per client.
int CVelmoraDeadHostsCache::ClientGetStatistics(IVelmoraXMLTag* tag, int detail) {
  CAutoLock lock(m_mutex);
  if (!tag) return -1;
  int banned = 0;
  int64_t cpm = 0;
  const int64_t now = Now();
  for (auto& [name, c] : m_clients) {
    if (c.banEnd > 0) ++banned;
    cpm += ConnectionsPerMinute(c);
    if (detail >= 2 || (detail == 1 && c.banEnd > now)) {
      VVelmoraXMLTag child(VelmoraCreate);
      // The client is already in the totals, so they stay complete without its tag.
      if (!child) continue;
      child->SetName(UStr(u"network"));
      SetClientAttributes(child, name, c);
      tag->Add(child.Object());
    }
  }
  tag->SetParameterI32(u"networks", int(m_clients.size()));
  tag->SetParameterI32(u"connections", m_totalConnections);
  tag->SetParameterI32(u"garbage", int(m_garbage.size()));
  tag->SetParameterI32(u"banned", banned);
  tag->SetParameterI64(u"cpm", cpm);
  return 0;
}
