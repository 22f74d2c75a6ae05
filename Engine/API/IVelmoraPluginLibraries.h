// Plug-in libraries: the library manager that the services object keeps during start, the
// file plug-in manager (id 52) through which libraries would be loaded, and a loaded
// library. Nothing in this program implements the file plug-in manager, so no plug-in
// library is ever loaded.
#pragma once

#include "Engine/API/IVelmoraModuleManagers.h"

class IUString;
class IFileSystem;

class IVelmoraFileDLLManager;

// Finds the plug-in libraries of a folder and adds a manager to the join for each.
class IVelmoraModuleManagerDLL : public CInherits0 {
 public:
  virtual int LoadManagers(const char16_t* folder, IVelmoraModuleManagerJoin* join,
                           IVelmoraFileDLLManager* fileManager, IFileSystem* fileSystem) = 0;
};

// A loaded plug-in library: entry points by name or by number (null when missing).
class IVelmoraDLL : public CInherits0 {
 public:
  virtual void* GetProcAddressByName(const char* name) = 0;
  virtual void* GetProcAddressByNumber(int number) = 0;
};

// Loads plug-in library files. Nothing in this program implements it, so no plug-in
// library is ever loaded.
class IVelmoraFileDLLManager : public CInherits0 {
 public:
  virtual Var<IVelmoraDLL, CVIDTemplate<GID_IVelmoraDLL>> LoadLibrary(IUString* fileName) = 0;
  // Called at every kernel tick.
  virtual int UpdateKernel() = 0;
};
