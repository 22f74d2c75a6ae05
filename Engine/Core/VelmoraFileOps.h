// CVelmoraFileOps: whole-file operations by path (module "VelmoraFileOps", id 91,
// shared): read a text file into a string, write a string to a file, copy a stream or
// a file, split and join paths. It works only through the file-system front end and
// the stream-to-text reader, so it reaches every location the front end can open.
//
// Errors are reported: a copy ends at the source's end (-4), waits out -16, and
// returns any other read or write error; WriteString returns the write's result.
// Keeps no state; any thread may call.
#pragma once

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraFileOps
    : public CImplements2<IVelmoraFileOps, CVIDTemplate<GID_IVelmoraFileOps>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VUString ReadString(IUString* path, int codePage) override;
  int WriteString(IUString* path, IUString* text, unsigned int flags, int reserved) override;
  VarBaseShort ReadDataBuffer(IUString*) override { return VarBaseShort(); }
  int WriteDataBuffer(IUString*, IVelmoraObject*, int) override { return 0; }
  int WriteData(IUString*, const void*, int, int) override { return 0; }
  VarBaseShort ReadImage(IUString*) override { return VarBaseShort(); }
  int WriteImage(IUString*, IVelmoraObject*, int) override { return 0; }
  int WriteDIB(IUString*, IVelmoraObject*, IVelmoraObject*, int) override { return 0; }
  VarBaseShort ReadXML(IUString*) override { return VarBaseShort(); }
  int WriteXML(IUString*, IVelmoraObject*, unsigned int, int) override { return 0; }
  int CopyStream(IVelmoraSourceStream* src, IVelmoraDestStream* dst) override;
  int CopyFile(IUString* from, IUString* to) override;
  VUString GetPath(IUString* path) override;
  VUString GetName(IUString* path) override;
  VUString GetURL(IUString* base, IUString* name) override;
  const char* GetModuleName() override { return "VelmoraFileOps"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraFileOps; }
  int GetModuleHeaping() override { return 1; }
};
