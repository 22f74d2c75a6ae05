// CFileSystem: the file-system front end (module "FileSystem", IFileSystem id 92,
// shared). Every file, folder and URL operation of the engine goes through it; it owns
// no storage and dispatches to the file-system modules registered under IVirtualFS
// (id 90), in registry order:
//   - first claimant (the first module whose IsValidURL is 0, and only it): writers,
//     folder operations, scans;
//   - every claimant in turn until one answers: readers and sector devices;
//   - every module that has the facet: notificators, drive type/space, drives;
//   - delegates fixed at construction: common folders, application folders, the
//     Linux home folder and the native file system's own operations.
// Modules are looked up on every call (the module manager hands out the shared
// instances). Takes no lock: after construction its state is read-only, so any thread
// may call.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/VelmoraImplements.h"

class CFileSystem
    : public CImplements2<IFileSystem, CVIDTemplate<GID_IFileSystem>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CFileSystem();
  // A front end over the given file-system modules, in this order, instead of the
  // registry's implementations of IVirtualFS (for tests of the dispatch rules).
  explicit CFileSystem(std::vector<VVelmoraObject> modules);
  ~CFileSystem() override;

  // IFolderSourceStream, IFolderSourceSector, IFolderDestStream
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                unsigned int flags) override;
  VarBaseShort OpenSectorDevice(IUString* path, unsigned int flags) override;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* path,
                                                                                unsigned int flags) override;
  // IFolderOperations
  int CreateFolder(IUString* path) override;
  int DeleteFolder(IUString* path) override;
  VarBaseShort CreateNotificator(IUString* path, unsigned int flags) override;
  int DelFile(IUString* path) override;
  int RenameFile(IUString* from, IUString* to) override;
  // IFolderSearch
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override;
  // IFolderDriveInfo
  int64_t GetDriveSpace(IUString* path, int64_t* total) override;
  int GetDriveType(IUString* path) override;
  VarBaseShort GetDrives() override;
  // IApplicationFolders
  VUString GetGlobalApplicationSettingsFolder() override;
  VUString GetLocalApplicationSettingsFolder() override;
  VUString GetResourcesPath() override;
  // ICommonFolders
  VUString GetTempFolder() override;
  VUString GetMyDocumentsFolder() override;
  VUString GetMyPicturesFolder() override;
  VUString GetMyMusicFolder() override;
  VUString GetMyVideosFolder() override;
  // ICommonFoldersW32: nothing on this platform
  VUString GetDesktopFolder() override { return VUString(); }
  VUString GetWindowsFolder() override { return VUString(); }
  VUString GetSystemFolder() override { return VUString(); }
  VUString GetCommonFolder() override { return VUString(); }
  VUString GetProgramFilesFolder() override { return VUString(); }
  VUString GetStartProgramsFolder() override { return VUString(); }
  VUString GetStartCommonProgramsFolder() override { return VUString(); }
  // ICommonFoldersLinux
  VUString GetHomeFolder() override;
  // IVelmoraCompressible: every module that has the facet is asked; 0.
  int CompressMemoryUsage() override;
  // IFolderFileInfo
  VUString ResolveSymlink(IUString* path) override;
  int GetFileInfo(IUString* path, SFolderFileInfo* info) override;
  // INativeFS
  VUString GetCurrentFolder() override;
  int SetCurrentFolder(IUString* path) override;
  VUString GetDllPath(IUString* name) override;
  VUString GetVelmora2KernelPath() override;
  VUString GetVelmora2KernelName() override;
  VUString CreateTempFolder() override;
  VUString MakeTempFileName() override;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> GetStdIn() override;
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdOut() override;
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdErr() override;
  // IFileSystem
  VarBaseShort GetURL(IUString* path) override;
  int MoveObject(IUString* from, IUString* to, IVelmoraObject* progress) override;
  Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> GetFileSystemByURL(IUString* path) override;
  int CreateFoldersFor(IUString* path) override;
  // Module
  const char* GetModuleName() override { return "FileSystem"; }
  unsigned int GetMainInterfaceID() override { return GID_IFileSystem; }
  int GetModuleHeaping() override { return 2; }

 private:
  void FillDelegates(bool byId);
  int ModuleCount();
  VVelmoraObject ModuleAt(int index);
  template <class R, class F, class Call>
  R AskEveryClaimant(IUString* path, Call call);
  // The facet id of the first claimant of path, or null.
  VVelmoraObject FirstClaimantFacet(IUString* path, uint32_t facet, bool* claimed);

  Var<ICommonFolders, CVIDTemplate<GID_ICommonFolders>> m_pCommonFolders;
  Var<IApplicationFolders, CVIDTemplate<GID_IApplicationFolders>> m_pApplicationFolders;
  Var<ICommonFoldersW32, CVIDTemplate<GID_ICommonFoldersW32>> m_pCommonFoldersW32;
  Var<ICommonFoldersLinux, CVIDTemplate<GID_ICommonFoldersLinux>> m_pCommonFoldersLinux;
  Var<INativeFS, CVIDTemplate<GID_INativeFS>> m_pNativeFS;
  bool m_fixedModules = false;
  std::vector<VVelmoraObject> m_modules;
};
