// CZipFS: the zip file system (module "ZipFS", IVirtualFS id 90, shared), the first
// file-system module the front end asks. It serves archive paths:
//   archive text "::" member text
// where the archive text is everything before the LAST "::" (at least two characters)
// and names the archive for the front end: a local path, a URL with a seekable reader,
// or an archive path itself (an archive inside an archive, at most kZipMaxNesting deep).
// The archive text is claimed when, from its last ".", it begins with ".zip" or ".csa"
// (letter case included; a.zipx is claimed too). In the member text every backslash is
// read as "/"; members are found ignoring the case of ASCII letters.
//
// Facets: IVirtualFS (90), IFolderSourceStream (93: member readers), IFolderSearch (98:
// flat listings), IVelmoraCompressible (27: forgets every open archive). Readers it
// returns are CZipSource objects that keep their archive open on their own.
//
// Every operation holds the module's recursive lock; the archive cache (CZBankManager)
// locks inside it. Failures give none (IsValidURL -1) without a message; the front end
// then offers the path to the next module.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Plugins/Zip/ZBankManager.h"

namespace velmora {
// How many archives deep a path may reach (outer.zip::inner.zip::f is two).
inline constexpr int kZipMaxNesting = 8;
// CreateReader flag: forget every open archive first (reopen from the file).
inline constexpr unsigned kZipReopenArchives = 0x20;
// The merit the module's main interface offers.
inline constexpr int kZipFSMerit = 8000;

// The path with every backslash after its last "::" read as "/" (unchanged when the last
// ":" is not the second of a pair, or is the first character).
std::u16string ZipPrepareURL(std::u16string_view path);
// The text before the last "::"; false when there is none or it has fewer than two
// characters.
bool ZipGetArchiveName(std::u16string_view path, std::u16string* archive);
// The text after the last "::" (possibly empty).
std::u16string ZipGetSubName(std::u16string_view path);
}  // namespace velmora

class CZipFS : public CImplements5<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IVelmoraCompressible,
                                   CVIDTemplate<GID_IVelmoraCompressible>, IFolderSourceStream,
                                   CVIDTemplate<GID_IFolderSourceStream>, IFolderSearch, CVIDTemplate<GID_IFolderSearch>,
                                   IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CZipFS();
  ~CZipFS() override;

  // 0 when the path is an archive path of a zip or csa archive, else -1.
  int IsValidURL(IUString* path) override;
  // A reader of the member (flags: kZipReopenArchives; the rest are ignored), or none.
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                unsigned int flags) override;
  // Every entry below the member text of folder (pattern ignored), or none.
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override;
  int CompressMemoryUsage() override;
  int GetMerit() { return velmora::kZipFSMerit; }

  const char* GetModuleName() override { return "ZipFS"; }
  unsigned int GetMainInterfaceID() override { return GID_IVirtualFS; }
  int GetModuleHeaping() override { return 2; }

 private:
  VZBankManager m_bank;
};
