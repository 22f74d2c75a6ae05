// CURLManager: parses any text that names a resource (module "URLManager", IURLManager
// id 106, not shared). It does not parse itself: LoadFromString creates each URL module
// of id 107 in registry order (a new instance each time) and keeps the first that takes
// the text; -8 from a module passes the text on, any other failure ends the search.
// Every IVelmoraURL question is then answered by the kept module; without one, getters
// answer null, 0 or -1.
//
// Locking: one recursive lock held for the whole of every operation, the module search
// and the forwarded calls included, so the kept module is never used by two threads.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

class CURLManager
    : public CImplements2<IURLManager, CVIDTemplate<GID_IURLManager>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  typedef VVelmoraObject (*PFNCreateURLModule)();

  CURLManager() = default;
  // A manager that tries the given factories, in this order, instead of the registry's
  // implementations of id 107 (for tests of the search).
  explicit CURLManager(std::vector<PFNCreateURLModule> modules);

  char16_t GetPathDelimiter() override;
  // The first result of 0 or more, -8 when every module refused, another module's
  // failure, or -1 for a null or empty text or when no module could be made.
  int LoadFromString(IUString* text) override;
  VUString SaveToString() override;
  VUString GetProtocol() override;
  VUString GetName() override;
  VUString GetPath() override;
  VarBaseShort GetPathList() override;
  bool IsFolder() override;
  int AddPath(IUString* folder) override;
  int AddName(IUString* name) override;
  int RemoveName() override;
  int RemoveLastPath() override;

  VVelmoraURL GetURL() override;
  VUString GetLastFolder() override;
  VUString GetPathWithoutName() override;
  // The network URL's redacted form; any other kind of URL saves as it is (it carries no
  // user information).
  VUString SaveToStringRedacted() override;

  const char* GetModuleName() override { return "URLManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IURLManager; }

 private:
  int ModuleCount();
  VVelmoraObject CreateModule(int index);

  VVelmoraURL m_url;
  bool m_fixedModules = false;
  std::vector<PFNCreateURLModule> m_modules;
};
