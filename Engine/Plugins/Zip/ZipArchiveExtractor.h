// CZipArchiveExtractor: members of a zip archive given as a stream (module
// "ZipArchiveExtractor", IArchiveExtractor id 752; contract in
// Engine/API/IArchiveExtractor.h). Holds at most one archive, replaced by every
// SetSource. Its listing (IFolderSearch, 98) takes the folder text itself as the prefix
// and gives member names alone as full paths.
//
// ExtractFromZIP: the whole named member of the archive in stream, in memory, through a
// fresh extractor; null when the archive or the member cannot be read.
//
// Every operation holds the extractor's recursive lock.
#pragma once

#include "Engine/API/IArchiveExtractor.h"
#include "Engine/Plugins/Zip/ZArcContext.h"

class CZipArchiveExtractor
    : public CImplements3<IArchiveExtractor, CVIDTemplate<GID_IArchiveExtractor>, IFolderSearch,
                          CVIDTemplate<GID_IFolderSearch>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CZipArchiveExtractor();
  ~CZipArchiveExtractor() override;

  int SetSource(IVelmoraSourceStream* stream) override;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* name,
                                                                                unsigned int flags) override;
  VDataBuffer ExtractFile(IUString* name) override;
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override;

  const char* GetModuleName() override { return "ZipArchiveExtractor"; }
  unsigned int GetMainInterfaceID() override { return GID_IArchiveExtractor; }

 private:
  VZArcContext m_archive;
};

IArchiveExtractor::VDataBuffer ExtractFromZIP(IVelmoraSourceStream* archive, IUString* member);
