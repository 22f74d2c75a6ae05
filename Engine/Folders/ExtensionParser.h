// CExtensionParser: splits a file name into face and extension and joins them again
// (module "ExtensionParser", IExtensionParser id 104, shared: heaping 1). Text only: no
// file is touched and letter case is kept. No state, no lock; any thread.
//
//   GetExtension("clip.mp4?token=1") = "mp4"   GetFace("clip.mp4?token=1") = "clip"
//   GetExtension("README") = ""                GetFace(".profile") = ""
#pragma once

#include <string_view>

#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
// The extension of a name: the text after its last "." up to a "?" that follows that
// dot; empty without a ".".
std::u16string_view FileExtension(std::u16string_view name);
// The text before the last "."; the whole name without one.
std::u16string_view FileFace(std::u16string_view name);
}  // namespace velmora

class CExtensionParser
    : public CImplements2<IExtensionParser, CVIDTemplate<GID_IExtensionParser>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  VUString GetExtension(IUString* name) override;
  VUString GetFace(IUString* name) override;
  VUString GetFileName(IUString* face, IUString* extension) override;

  const char* GetModuleName() override { return "ExtensionParser"; }
  unsigned int GetMainInterfaceID() override { return GID_IExtensionParser; }
  int GetModuleHeaping() override { return 1; }
};
