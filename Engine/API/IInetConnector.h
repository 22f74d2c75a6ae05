// The network connector (IInetConnector, id 159, module "MainInetConnector", one shared
// instance): the one place that brings the network link up before traffic. A client asks
// it for an IInetSession (158), calls ConnectSync on the session before it opens sockets
// and releases the session when done; the connector keeps the link object (an
// IInetManager, id 161, created by id) while any session is registered and drops it after
// 30 s without sessions, or 5 s after a failed attempt.
//
// No module provides IInetManager on this platform: ConnectSync then answers -1 and
// callers go on and connect their sockets all the same. The probe URL that callers hand
// to ConnectSync is a setting (SetInetProbeUrl), empty by default; the connector never
// contacts it itself, it only passes it to the link object.
//
// Results: 0 or more success; -1 no link, or the last attempt failed. Threads: every
// operation runs under the connector's lock; any thread.
#pragma once

#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

// The platform's link manager, created by id; nothing implements it here.
class IInetManager : public CInherits0 {
 public:
  // Brings the link up within ms, testing it with the probe URL; negative on failure.
  virtual int Connect(int ms, IUString* probeUrl) = 0;
  // The link state, handed to callers unchanged.
  virtual int IsConnected() = 0;
  virtual int Disconnect() = 0;
};

// One user's hold on the link; releasing it disconnects it.
class IInetSession : public CInherits0 {
 public:
  // -1 without a link, else the link's state.
  virtual int IsConnected() = 0;
  // Registers the session and brings the link up (two attempts); 0 or more when usable.
  virtual int ConnectSync(int ms, IUString* probeUrl) = 0;
  // Unregisters the session; the link stays up for the idle time.
  virtual int Disconnect() = 0;
};
typedef Var<IInetSession, CVIDTemplate<GID_IInetSession>> VInetSession;

class IInetConnector : public CInherits0 {
 public:
  virtual VInetSession CreateSession() = 0;
};
typedef Var<IInetConnector, CVIDTemplate<GID_IInetConnector>> VInetConnector;

namespace velmora {
// The probe URL handed to the link object with every ConnectSync (never contacted by the
// engine itself). Empty unless the application's configuration sets one. Any thread.
void SetInetProbeUrl(IUString* url);
VUString GetInetProbeUrl();
// The time a caller allows the link to come up.
inline constexpr int kInetLinkConnectMs = 30000;
}  // namespace velmora
