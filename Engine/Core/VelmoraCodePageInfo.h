// The code-page information module (IVelmoraCodePageInfo, id 131): lookups in the
// constant table of CodePagesTable.h. A plain module (a new instance per request); no
// state, no lock; any thread.
#pragma once

#include "Engine/API/IStringModules.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraCodePageInfo
    : public CImplements2<IVelmoraCodePageInfo, CVIDTemplate<GID_IVelmoraCodePageInfo>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int GetCodePageID(const char16_t* name) override;
  VUString GetCodePageUName(int codePage) override;
  int IsMBCS(int codePage) override;
  const char* GetModuleName() override { return "VelmoraCodePageInfo"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraCodePageInfo; }
};
