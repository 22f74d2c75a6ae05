// The dead-hosts cache and client limiter (IVelmoraDeadHostsCache, id 160, module
// "VelmoraDeadHostsCache", one shared instance). As a cache it remembers for a while the
// hosts that failed to connect, per port and separately for the reliable-UDP transport; a
// key with no host and the UDP flag stands for the UDP transport as a whole. As a
// limiter it counts and bans the clients of a server. Callers create it by id and go on
// without it when nothing provides it.
//
// Threads: every operation runs under the cache's own lock; any thread.
#pragma once

#include <cstdint>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraXMLTag;

class IVelmoraDeadHostsCache : public CInherits0 {
 public:
  // Marks the key dead for ms (0 or less: the black-list time-out). 0.
  virtual int AddDeadHost(IUString* host, int port, bool udp, int64_t ms) = 0;
  virtual int RemoveDeadHost(IUString* host, int port, bool udp) = 0;
  // 1 alive, 0 dead. A null host with the UDP flag asks about the UDP transport.
  virtual int CheckDeadHost(IUString* host, int port, bool udp) = 0;
  virtual int SetBlackListTimeout(int64_t ms) = 0;
  virtual int ClientAddWhite(IUString* name) = 0;
  virtual int ClientRemoveWhite(IUString* name) = 0;
  virtual int ClientSettings(int connectionLimit, int rateLimit, int64_t banDuration) = 0;
  // 0 admitted, -20 refused, -1 no name.
  virtual int ClientAdd(IUString* name) = 0;
  virtual int ClientRemove(IUString* name) = 0;
  virtual int ClientMoveGarbage(IUString* name, IInetSocket* socket) = 0;
  virtual int ClientGetStatistics(IVelmoraXMLTag* tag, int detail) = 0;
};
typedef Var<IVelmoraDeadHostsCache, CVIDTemplate<GID_IVelmoraDeadHostsCache>> VDeadHostsCache;
