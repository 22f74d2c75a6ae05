// CZBankManager: the archive cache of the zip file system (module "ZBankManager", main
// id 19). It keeps every archive opened through it, keyed by its name compared exactly
// (a.zip and ./a.zip are two archives), with its central directory in memory, until
// Clean. Archives still used by member sources live on through them.
//
// OpenZIP and Clean hold the cache's recursive lock. OpenZIP opens the archive through
// the file-system front end while it holds the lock, so an archive inside an archive
// (whose reader the zip file system makes by calling OpenZIP again on the same thread)
// opens under the same lock.
#pragma once

#include <map>
#include <string>

#include "Engine/Plugins/Zip/ZArcContext.h"

class CZBankManager : public CImplements1<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CZBankManager();
  ~CZBankManager() override;

  // The archive of that name, from the cache or opened now; none when it cannot be
  // opened (nothing is cached then).
  VZArcContext OpenZIP(IUString* name);
  // Forgets every archive.
  int Clean();

  const char* GetModuleName() override { return "ZBankManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraModule; }

 private:
  std::map<std::u16string, VZArcContext> m_archives;
};
typedef Var<CZBankManager, CVIDTemplate<GID_IVelmoraModule>> VZBankManager;
