// The plug-in library manager (CVelmoraDLLManager, id 50). Plug-in libraries ("dll" or
// "dylib" files exporting "SetGlobalPointer" and "CreateVelmoraDLL") can only be loaded
// through a file plug-in manager (id 52), and this program contains none: LoadManagers
// therefore loads nothing and adds no manager. The libraries array would keep loaded
// libraries alive for as long as this manager lives.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraPluginLibraries.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraDLLManager
    : public CImplements1<IVelmoraModuleManagerDLL, CVIDTemplate<GID_IVelmoraModuleManagerDLL>, CVelmoraObject> {
 public:
  // folder: the plug-in folder, or null for the kernel folder and "Bin\QelPlayerPC\".
  // Returns 0; without a file plug-in manager nothing is scanned or loaded.
  int LoadManagers(const char16_t* folder, IVelmoraModuleManagerJoin* join, IVelmoraFileDLLManager* fileManager,
                   IFileSystem* fileSystem) override;

  // True for the extensions a plug-in library file may have: exactly "dll" or "dylib"
  // (the comparison is case-sensitive, so "DLL" is not one).
  static bool IsPluginExtension(const char16_t* ext, int length);
  // True for a file name whose extension (as the extension parser, id 104, reads it) is
  // a plug-in extension; false without a parser.
  static bool IsPluginFile(IUString* name);

  int GetLibraryCount();

 private:
  std::vector<Var<IVelmoraDLL, CVIDTemplate<GID_IVelmoraDLL>>> m_libraries;
};
