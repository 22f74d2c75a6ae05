// CMainInetConnector: the network connector (module "MainInetConnector", IInetConnector
// id 159, one shared instance, pingable) and CInetSession, one user's hold on the link.
// See Engine/API/IInetConnector.h for the contract.
//
// The connector keeps the sessions that called ConnectSync (plain pointers: each session
// holds a reference to the connector and unregisters when released) and the link object
// while any session is registered. The services kernel pings it; with no session left it
// drops the link 30 s after the last activity, or 5 s after a failed attempt. Until a
// failed link is dropped, every ConnectSync answers -1 at once.
//
// Locking: one recursive lock guards the fields; the link is called under it. The kernel
// thread pings, clients call from their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/API/IInetConnector.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/VelmoraImplements.h"

class CMainInetConnector
    : public CImplements3<IInetConnector, CVIDTemplate<GID_IInetConnector>, IVelmoraPingable,
                          CVIDTemplate<GID_IVelmoraPingable>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  typedef Var<IInetManager, CVIDTemplate<GID_IInetManager>> VInetManager;
  // Makes a link object (by default: by interface id 161).
  typedef std::function<VInetManager()> TLinkFactory;

  static constexpr int64_t kIdleDrop = 300000000;    // 30 s after the last activity
  static constexpr int64_t kFailedDrop = 50000000;   // 5 s after a failed attempt

  CMainInetConnector();
  ~CMainInetConnector() override;

  VInetSession CreateSession() override;
  int Ping() override;

  const char* GetModuleName() override { return "MainInetConnector"; }
  unsigned int GetMainInterfaceID() override { return GID_IInetConnector; }
  int GetModuleHeaping() override { return 2; }

  // Called by the sessions.
  int ConnectSync(IInetSession* session, int ms, IUString* probeUrl);
  int IsConnected(IInetSession* session);
  int Disconnect(IInetSession* session);

  // For tests: where link objects come from, and what the connector holds.
  void SetLinkFactory(TLinkFactory factory);
  int SessionCount();
  bool HasLink();

 private:
  void DropLinkLocked();
  bool RemoveLocked(IInetSession* session);

  std::vector<IInetSession*> m_sessions;
  VInetManager m_link;
  int64_t m_lastActivity = 0;
  bool m_failed = false;
  bool m_pingable = false;
  TLinkFactory m_factory;
};

class CInetSession : public CImplements1<IInetSession, CVIDTemplate<GID_IInetSession>, CVelmoraObject> {
 public:
  explicit CInetSession(CMainInetConnector* connector);
  ~CInetSession() override;

  int IsConnected() override;
  int ConnectSync(int ms, IUString* probeUrl) override;
  int Disconnect() override;

 private:
  Var<IInetConnector, CVIDTemplate<GID_IInetConnector>> m_hold;  // keeps the connector alive
  CMainInetConnector* m_connector;
};
