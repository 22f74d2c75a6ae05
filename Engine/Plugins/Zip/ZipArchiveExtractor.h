// CZipArchiveExtractor: members of a zip archive given as a stream (module
// "ZipArchiveExtractor", IArchiveExtractor id 752; contract in
// Engine/API/IArchiveExtractor.h). Holds at most one archive, replaced by every
// SetSource. Its listing (IFolderSearch, 98) takes the folder text itself as the prefix
// and gives member names alone as full paths.
//
// ExtractFile holds a whole member in memory, so it keeps to a limit (SetMemberLimit;
// by default the 64 MiB up to which a member source keeps inflated bytes): a member that
// declares more is refused before anything is inflated (kZipMemberTooLarge), and the
// buffer grows with the bytes that really arrive, never by the size an entry declares.
// Larger members are read through CreateReader, which streams them.
//
// ExtractFromZIP: the whole named member of the archive in stream, in memory, through a
// fresh extractor with the default limit; null when the archive or the member cannot be
// read.
//
// Every operation holds the extractor's recursive lock.
#pragma once

#include "Engine/API/IArchiveExtractor.h"
#include "Engine/Plugins/Zip/ZArcContext.h"
#include "Engine/Plugins/Zip/ZFileContext.h"

namespace velmora {
// ExtractFile's result for a member above the extractor's limit.
inline constexpr int kZipMemberTooLarge = -7;
inline constexpr int64_t kZipExtractLimit = kZipMemberCacheLimit;
}  // namespace velmora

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
  VDataBuffer ExtractFile(IUString* name) override { return Extract(name, nullptr); }
  // ExtractFile with its result: 0; kStreamFailed without an archive or such a member;
  // kZipMemberTooLarge above the limit; kStreamReadError when the data is damaged.
  VDataBuffer Extract(IUString* name, int* result);
  // The largest member ExtractFile gives (bytes, at least 0).
  void SetMemberLimit(int64_t bytes);
  int64_t GetMemberLimit();
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override;

  const char* GetModuleName() override { return "ZipArchiveExtractor"; }
  unsigned int GetMainInterfaceID() override { return GID_IArchiveExtractor; }

 private:
  VZArcContext m_archive;
  int64_t m_memberLimit = velmora::kZipExtractLimit;
};

IArchiveExtractor::VDataBuffer ExtractFromZIP(IVelmoraSourceStream* archive, IUString* member, int* result = nullptr);
