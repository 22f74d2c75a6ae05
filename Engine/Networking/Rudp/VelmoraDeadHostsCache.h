// CVelmoraDeadHostsCache: the dead-hosts cache and client limiter (module
// "VelmoraDeadHostsCache", IVelmoraDeadHostsCache 160, one shared instance; also
// IVelmoraPingable 11, registered with the services object for pings).
//
// Dead hosts: key "host[:port][(udp)]" ("(udp)" alone: the whole UDP transport) to an
// expiry; AddDeadHost keeps the later expiry, a duration of 0 or less means the
// black-list time-out (10 s; 0 or less stops new entries). CheckDeadHost looks at
// "(udp)" first (UDP checks), then the host without its port, then the full key; an
// expired entry is removed.
//
// Clients (the serving side): ClientAdd counts a client's open connections and its
// connections per minute (10-s window); a client over the connection or rate limit is
// refused (-20) and, with a ban duration or a rate limit set, banned until now + ban
// duration (renewed by every refused attempt; one "ban" event per ban, kept in the
// event list). White-listed names ("127.0.0.1" from the start) pass the limits. Ping
// drops idle clients (no connection, no ban, last seen over 60 s ago), ends passed bans
// and closes kept sockets that went quiet or are over 600 s old.
//
// Times: engine time (100 ns); dead-host expiries in ms of the same clock. Every
// operation holds the cache's lock; any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraDeadHostsCache.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int64_t kDeadHostsDefaultTimeoutMs = 10000;
inline constexpr int64_t kDeadClientIdle = 600000000;     // 60 s
inline constexpr int64_t kDeadGarbageMaxAge = 6000000000;  // 600 s
inline constexpr int kDeadClientRefused = -20;
}  // namespace velmora

class CVelmoraDeadHostsCache
    : public CImplements3<IVelmoraDeadHostsCache, CVIDTemplate<GID_IVelmoraDeadHostsCache>, IVelmoraPingable,
                          CVIDTemplate<GID_IVelmoraPingable>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraDeadHostsCache();
  ~CVelmoraDeadHostsCache() override;

  int AddDeadHost(IUString* host, int port, bool udp, int64_t ms) override;
  int RemoveDeadHost(IUString* host, int port, bool udp) override;
  int CheckDeadHost(IUString* host, int port, bool udp) override;
  int SetBlackListTimeout(int64_t ms) override;
  int ClientAddWhite(IUString* name) override;
  int ClientRemoveWhite(IUString* name) override;
  int ClientSettings(int connectionLimit, int rateLimit, int64_t banDuration) override;
  int ClientAdd(IUString* name) override;
  int ClientRemove(IUString* name) override;
  int ClientMoveGarbage(IUString* name, IInetSocket* socket) override;
  int ClientGetStatistics(IVelmoraXMLTag* tag, int detail) override;
  int Ping() override;

  const char* GetModuleName() override { return "VelmoraDeadHostsCache"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDeadHostsCache; }
  int GetModuleHeaping() override { return 2; }

  // Tests: another clock (engine units) and the ban events written so far.
  void SetClock(std::function<int64_t()> clock);
  std::vector<std::u16string> BanEvents();

 private:
  struct SClient {
    CRealtimeStatistics statistics;
    int count = 0;
    int64_t banEnd = -1;
    int64_t last = -1;
    bool white = false;
  };
  int64_t Now() const;
  static std::u16string KeyOf(IUString* host, int port, bool udp);
  int CheckKey(const std::u16string& key, bool removeExpired);
  int ConnectionsPerMinute(const SClient& c) const;
  void SetClientAttributes(IVelmoraXMLTag* tag, const std::u16string& name, const SClient& c);

  std::function<int64_t()> m_clock;
  std::map<std::u16string, int64_t> m_dead;  // key to expiry (ms)
  int64_t m_blackListTimeout = velmora::kDeadHostsDefaultTimeoutMs;
  int m_totalConnections = 0;
  int64_t m_banDuration = -1;
  int m_connectionLimit = -1, m_rateLimit = -1;
  std::vector<std::u16string> m_events;
  std::map<std::u16string, bool> m_white;
  std::map<std::u16string, SClient> m_clients;
  struct SGarbage {
    Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> socket;
    int64_t since;
  };
  std::vector<SGarbage> m_garbage;
  bool m_pinged = false;
};
