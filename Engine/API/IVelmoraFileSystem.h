// The file-system interfaces: the front end IFileSystem (id 92, module "FileSystem",
// one shared instance created by id), the contract of every file-system module
// (IVirtualFS, id 90) and the facets both offer, and the whole-file operations
// (IVelmoraFileOps, 91). The URL interfaces are in IVelmoraURL.h.
//
// Paths are 16-bit engine text; on Linux they reach the system as UTF-8. Object
// results are Vars carrying one reference for the caller, null on failure. Folder
// getters return text ending with "/" unless said otherwise.
//
// Threads: the front end takes no lock and may be called from any thread; the native
// file system keeps no state. A folder scan object serialises its own calls.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraCompressible.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraFileType.h"

// File information (GetFileInfo). Times are local time, weekday 0 = Sunday,
// sub-second in microseconds.
struct SFolderFileInfo {
  uint32_t links = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  SSystemDateTime modified;
  SSystemDateTime modified2;  // the modification time again
  SSystemDateTime created;    // the modification time where the file system keeps none
  int64_t size = 0;
  int32_t type = EFileType_Other;
};

// One entry of a folder scan.
class IFolderSearchElement : public CInherits0 {
 public:
  virtual VUString GetFullPath() = 0;
  virtual int32_t GetFileType() = 0;        // EFileType
  virtual uint32_t GetFileAttributes() = 0;  // 1: name ends with "~"; 2: begins with "."
  virtual int64_t GetFileSize() = 0;        // -1 when it cannot be read
};
typedef Var<IFolderSearchElement, CVIDTemplate<GID_IFolderSearchElement>> VFolderSearchElement;

// The scan object (id 111): Next steps to the next entry (non-zero) or reports the end
// (0, and 0 for ever after); GetCurrent is the current entry, borrowed (null before the
// first Next).
class IVelmoraFolderEnumerator : public CInherits0 {
 public:
  virtual IFolderSearchElement* GetCurrent() = 0;
  virtual int Next() = 0;
};

class IVirtualFS : public CInherits0 {
 public:
  // Exactly 0 when this module serves the path; -13 for none, -24 (or -1) otherwise.
  virtual int IsValidURL(IUString* path) = 0;
};

class IFolderSourceStream : public CInherits0 {
 public:
  virtual Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                        unsigned int flags) = 0;
};

class IFolderSourceSector : public CInherits0 {
 public:
  virtual VarBaseShort OpenSectorDevice(IUString* path, unsigned int flags) = 0;
};

// Flags 3 create or truncate; 0 opens an existing file for writing from its start.
class IFolderDestStream : public CInherits0 {
 public:
  virtual Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* path,
                                                                                        unsigned int flags) = 0;
};

// Changes in a watched folder (CreateNotificator). CheckChanges: null when nothing
// changed since the last call; otherwise an array of the full paths of the entries that
// were created, deleted, renamed or written (IUString), empty when everything may have
// changed (the system dropped events). It does not wait. Any thread; calls serialise.
class IFolderNotificator : public CInherits0 {
 public:
  virtual VSmartArray CheckChanges() = 0;
};
typedef Var<IFolderNotificator, CVIDTemplate<GID_IFolderNotificator>> VFolderNotificator;

class IFolderOperations : public CInherits0 {
 public:
  virtual int CreateFolder(IUString* path) = 0;
  virtual int DeleteFolder(IUString* path) = 0;  // with its contents; links are not followed
  virtual VarBaseShort CreateNotificator(IUString* path, unsigned int flags) = 0;
  virtual int DelFile(IUString* path) = 0;
  virtual int RenameFile(IUString* from, IUString* to) = 0;
};

class IFolderSearch : public CInherits0 {
 public:
  // An enumerator over the entries below folder (IVelmoraFolderEnumerator, 111, or a
  // simple enumerator, 697), or null.
  virtual VarBaseShort ScanFolder(IUString* folder, IUString* pattern) = 0;
};

class IFolderDriveInfo : public CInherits0 {
 public:
  virtual int64_t GetDriveSpace(IUString* path, int64_t* total) = 0;  // free bytes, -1 on failure
  virtual int GetDriveType(IUString* path) = 0;
  virtual VarBaseShort GetDrives() = 0;
};

class IApplicationFolders : public CInherits0 {
 public:
  virtual VUString GetGlobalApplicationSettingsFolder() = 0;
  virtual VUString GetLocalApplicationSettingsFolder() = 0;
  virtual VUString GetResourcesPath() = 0;  // without a trailing "/"
};

class ICommonFolders : public CInherits0 {
 public:
  virtual VUString GetTempFolder() = 0;
  virtual VUString GetMyDocumentsFolder() = 0;
  virtual VUString GetMyPicturesFolder() = 0;
  virtual VUString GetMyMusicFolder() = 0;
  virtual VUString GetMyVideosFolder() = 0;
};

class ICommonFoldersW32 : public CInherits0 {
 public:
  virtual VUString GetDesktopFolder() = 0;
  virtual VUString GetWindowsFolder() = 0;
  virtual VUString GetSystemFolder() = 0;
  virtual VUString GetCommonFolder() = 0;
  virtual VUString GetProgramFilesFolder() = 0;
  virtual VUString GetStartProgramsFolder() = 0;
  virtual VUString GetStartCommonProgramsFolder() = 0;
};

class ICommonFoldersLinux : public CInherits0 {
 public:
  virtual VUString GetHomeFolder() = 0;
};

class IFolderFileInfo : public CInherits0 {
 public:
  virtual VUString ResolveSymlink(IUString* path) = 0;
  virtual int GetFileInfo(IUString* path, SFolderFileInfo* info) = 0;
};

class INativeFS : public CInherits0 {
 public:
  virtual VUString GetCurrentFolder() = 0;  // no "/" added
  virtual int SetCurrentFolder(IUString* path) = 0;
  virtual VUString GetDllPath(IUString* name) = 0;
  virtual VUString GetVelmora2KernelPath() = 0;  // the resources folder, with "/"
  virtual VUString GetVelmora2KernelName() = 0;
  virtual VUString CreateTempFolder() = 0;
  virtual VUString MakeTempFileName() = 0;
  virtual Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> GetStdIn() = 0;
  virtual Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdOut() = 0;
  virtual Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdErr() = 0;
};

// The front end: every file, folder and URL operation of the engine by path.
class IFileSystem
    : public CInherits13<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>, IFolderSourceSector,
                         CVIDTemplate<GID_IFolderSourceSector>, IFolderDestStream, CVIDTemplate<GID_IFolderDestStream>,
                         IFolderOperations, CVIDTemplate<GID_IFolderOperations>, IFolderSearch,
                         CVIDTemplate<GID_IFolderSearch>, IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>,
                         IApplicationFolders, CVIDTemplate<GID_IApplicationFolders>, ICommonFolders,
                         CVIDTemplate<GID_ICommonFolders>, ICommonFoldersW32, CVIDTemplate<GID_ICommonFoldersW32>,
                         ICommonFoldersLinux, CVIDTemplate<GID_ICommonFoldersLinux>, IVelmoraCompressible,
                         CVIDTemplate<GID_IVelmoraCompressible>, IFolderFileInfo,
                         CVIDTemplate<GID_IFolderFileInfo>, INativeFS, CVIDTemplate<GID_INativeFS>> {
 public:
  // A URL manager (IURLManager) loaded with the path; null only when none can be made.
  virtual VarBaseShort GetURL(IUString* path) = 0;
  // Rename, else copy and delete the source. progress is accepted and not used.
  virtual int MoveObject(IUString* from, IUString* to, IVelmoraObject* progress) = 0;
  // The first module, in registry order, that claims the path; null for none.
  virtual Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> GetFileSystemByURL(IUString* path) = 0;
  // Creates every folder on the way to a file ("/" and "\\" both separate).
  virtual int CreateFoldersFor(IUString* path) = 0;
};
typedef Var<IFileSystem, CVIDTemplate<GID_IFileSystem>> VFileSystem;

// Whole-file operations by path through the front end (module "VelmoraFileOps", 91).
class IVelmoraFileOps : public CInherits0 {
 public:
  virtual VUString ReadString(IUString* path, int codePage) = 0;
  // Writes the text's units and one 0 unit, native order, no mark. 0, -1 when no stream
  // could be made, or the write's error.
  virtual int WriteString(IUString* path, IUString* text, unsigned int flags, int reserved) = 0;
  virtual VarBaseShort ReadDataBuffer(IUString* path) = 0;
  virtual int WriteDataBuffer(IUString* path, IVelmoraObject* buffer, int reserved) = 0;
  virtual int WriteData(IUString* path, const void* data, int size, int reserved) = 0;
  virtual VarBaseShort ReadImage(IUString* path) = 0;
  virtual int WriteImage(IUString* path, IVelmoraObject* picture, int reserved) = 0;
  virtual int WriteDIB(IUString* path, IVelmoraObject* dib, IVelmoraObject* encoder, int reserved) = 0;
  virtual VarBaseShort ReadXML(IUString* path) = 0;
  virtual int WriteXML(IUString* path, IVelmoraObject* tag, unsigned int flags, int reserved) = 0;
  // Copies until the source ends (-4); waits and retries on -16; any other error, of a
  // read or a write, ends the copy with that error.
  virtual int CopyStream(IVelmoraSourceStream* src, IVelmoraDestStream* dst) = 0;
  virtual int CopyFile(IUString* from, IUString* to) = 0;
  virtual VUString GetPath(IUString* path) = 0;
  virtual VUString GetName(IUString* path) = 0;
  virtual VUString GetURL(IUString* base, IUString* name) = 0;
};
