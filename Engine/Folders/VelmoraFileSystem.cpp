/*
 * Dispatches file, folder and drive requests to plug-in modules, and builds two larger operations,
 * moving a file and creating a chain of folders, out of those same calls. ModuleCount and ModuleAt
 * hide whether the modules come from a fixed list or the global registry, so the loops built on
 * them work with either. A path is matched to a module by IsValidURL, where 0 means that the
 * module claims it. FillDelegates has to run during construction, because the folder getters and
 * native calls here use the delegates it stored and give an empty value or -1 where one is
 * missing.
 */
#include "Engine/Folders/VelmoraFileSystem.h"

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

#include <string>
#include <vector>

using namespace velmora;

namespace {
// Bytes asked for per read in MoveObject, and also the size of its buffer, so the two must stay
// equal.
constexpr int kMoveBlock = 16384;
constexpr int kWaitMs = 10;

// A null pointer and a length of zero or less count alike as no path.
bool IsEmptyPath(IUString* path) { return !path || path->m_iLength <= 0; }

}  // namespace

CFileSystem::CFileSystem() { FillDelegates(true); }

// Both members are set before FillDelegates runs, because ModuleCount and ModuleAt choose their
// source by m_fixedModules.
CFileSystem::CFileSystem(std::vector<VVelmoraObject> modules) : m_fixedModules(true), m_modules(std::move(modules)) {
  FillDelegates(false);
}

void CFileSystem::FillDelegates(bool byId) {
  // Delegates: first by their own ids, then from the file-system modules in order.
  if (byId) {
    m_pCommonFolders.Attach(VelmoraFromObject<ICommonFolders>(VelmoraCreateByID(GID_ICommonFolders, 0)));
    m_pApplicationFolders.Attach(
        VelmoraFromObject<IApplicationFolders>(VelmoraCreateByID(GID_IApplicationFolders, 0)));
    m_pCommonFoldersW32.Attach(VelmoraFromObject<ICommonFoldersW32>(VelmoraCreateByID(GID_ICommonFoldersW32, 0)));
    m_pCommonFoldersLinux.Attach(
        VelmoraFromObject<ICommonFoldersLinux>(VelmoraCreateByID(GID_ICommonFoldersLinux, 0)));
    m_pNativeFS.Attach(VelmoraFromObject<INativeFS>(VelmoraCreateByID(GID_INativeFS, 0)));
  }
  // Only slots still empty are filled here, so a delegate found by its own id wins, and among
  // modules the earliest one does. If modules 0 and 2 both offer INativeFS, module 0 is kept. One
  // module may fill several slots.
  int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    VVelmoraObject m = ModuleAt(i);
    if (!m) continue;
    if (!m_pCommonFolders) m_pCommonFolders.QueryFrom(m);
    if (!m_pApplicationFolders) m_pApplicationFolders.QueryFrom(m);
    if (!m_pCommonFoldersW32) m_pCommonFoldersW32.QueryFrom(m);
    if (!m_pCommonFoldersLinux) m_pCommonFoldersLinux.QueryFrom(m);
    if (!m_pNativeFS) m_pNativeFS.QueryFrom(m);
  }
}

// The delegates are let go before the module list. Left to the language, members are destroyed in
// reverse order of declaration, which would put m_modules first.
CFileSystem::~CFileSystem() {
  m_pCommonFolders.Release();
  m_pApplicationFolders.Release();
  m_pCommonFoldersW32.Release();
  m_pCommonFoldersLinux.Release();
  m_pNativeFS.Release();
  m_modules.clear();
}

// Without the global services object the count is 0, so the dispatch loops do not run and their
// callers return their "nothing found" value.
int CFileSystem::ModuleCount() {
  if (m_fixedModules) return int(m_modules.size());
  return g_pGlobal ? g_pGlobal->GetNModules(GID_IVirtualFS) : 0;
}

// An index outside the fixed list gives an empty object; for the registry the index is passed on
// as it is.
VVelmoraObject CFileSystem::ModuleAt(int index) {
  if (m_fixedModules) return index >= 0 && index < int(m_modules.size()) ? m_modules[size_t(index)] : VVelmoraObject();
  if (!g_pGlobal) return VVelmoraObject();
  VarBaseShort m = g_pGlobal->GetModuleID(GID_IVirtualFS, index);
  return VVelmoraObject(m.get());
}

Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> CFileSystem::GetFileSystemByURL(IUString* path) {
  Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> fs;
  if (IsEmptyPath(path)) return fs;
  int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    fs.QueryFrom(ModuleAt(i));
    if (fs && fs->IsValidURL(path) == 0) return fs;
  }
  // At this point fs may still hold the last module asked, which did not claim the path. Without
  // the release the caller would take it for a claimant.
  fs.Release();
  return fs;
}

// An empty result can mean that no module claims the path or that the claimant lacks the facet. A
// caller that must tell these apart passes claimed, which may be null otherwise. A later claimant
// that does have the facet is not tried.
VVelmoraObject CFileSystem::FirstClaimantFacet(IUString* path, uint32_t facet, bool* claimed) {
  auto fs = GetFileSystemByURL(path);
  if (claimed) *claimed = bool(fs);
  if (!fs) return VVelmoraObject();
  return VVelmoraObject(fs->QueryInterfaceID(facet));
}

// ---- Streams ----

// Asks every module that claims the path and has the facet, in registry order, until
// one gives a non-empty result.
template <class R, class F, class Call>
R CFileSystem::AskEveryClaimant(IUString* path, Call call) {
  R result;
  if (IsEmptyPath(path)) return result;
  int n = ModuleCount();
  for (int i = 0; i < n && !result; ++i) {
    VVelmoraObject m = ModuleAt(i);
    auto fs = Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>>::Query(m);
    // The claim is tested before the facet is asked for, and both come from the same module m.
    if (!fs || fs->IsValidURL(path) != 0) continue;
    auto facet = F::Query(m);
    // An empty answer does not end the search. If module 0 claims the path but returns nothing and
    // module 1 returns a stream, the caller gets the stream of module 1.
    if (facet) result = call(facet.get());
  }
  return result;
}

Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CFileSystem::CreateReader(IUString* path,
                                                                                           unsigned int flags) {
  return AskEveryClaimant<Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>,
                          Var<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>>>(
      path, [&](IFolderSourceStream* f) { return f->CreateReader(path, flags); });
}

VarBaseShort CFileSystem::OpenSectorDevice(IUString* path, unsigned int flags) {
  return AskEveryClaimant<VarBaseShort, Var<IFolderSourceSector, CVIDTemplate<GID_IFolderSourceSector>>>(
      path, [&](IFolderSourceSector* f) { return f->OpenSectorDevice(path, flags); });
}

Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CFileSystem::CreateDestStream(IUString* path,
                                                                                           unsigned int flags) {
  auto facet = Var<IFolderDestStream, CVIDTemplate<GID_IFolderDestStream>>::Query(
      FirstClaimantFacet(path, GID_IFolderDestStream, nullptr));
  // No claimant and a claimant without the facet both end here with an empty stream, and so does
  // an empty path.
  if (!facet) return Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>();
  return facet->CreateDestStream(path, flags);
}

// ---- Folder operations ----

int CFileSystem::CreateFolder(IUString* path) {
  auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(
      FirstClaimantFacet(path, GID_IFolderOperations, nullptr));
  // The -1 covers an empty path, no claimant and a claimant without folder operations; other codes
  // come from the module.
  return ops ? ops->CreateFolder(path) : -1;
}

int CFileSystem::DeleteFolder(IUString* path) {
  auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(
      FirstClaimantFacet(path, GID_IFolderOperations, nullptr));
  return ops ? ops->DeleteFolder(path) : -1;
}

int CFileSystem::DelFile(IUString* path) {
  auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(
      FirstClaimantFacet(path, GID_IFolderOperations, nullptr));
  return ops ? ops->DelFile(path) : -1;
}

int CFileSystem::RenameFile(IUString* from, IUString* to) {
  // The module is chosen by the source path alone, and the target is handed to it without checking
  // who claims it. A negative code from here is what sends MoveObject to its copying path.
  auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(
      FirstClaimantFacet(from, GID_IFolderOperations, nullptr));
  return ops ? ops->RenameFile(from, to) : kStreamNotSupported;
}

// Claims are not consulted here: the path goes to each module with folder operations until one
// returns an object, so the module itself must judge whether the path is its own.
VarBaseShort CFileSystem::CreateNotificator(IUString* path, unsigned int flags) {
  VarBaseShort result;
  int n = ModuleCount();
  for (int i = 0; i < n && !result; ++i) {
    auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(ModuleAt(i));
    if (ops) result = ops->CreateNotificator(path, flags);
  }
  return result;
}

VarBaseShort CFileSystem::ScanFolder(IUString* folder, IUString* pattern) {
  // The folder alone decides which module scans; the pattern is only passed along.
  auto search =
      Var<IFolderSearch, CVIDTemplate<GID_IFolderSearch>>::Query(FirstClaimantFacet(folder, GID_IFolderSearch, nullptr));
  return search ? search->ScanFolder(folder, pattern) : VarBaseShort();
}

// ---- Drives ----

int64_t CFileSystem::GetDriveSpace(IUString* path, int64_t* total) {
  if (IsEmptyPath(path)) return -1;
  int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    auto info = Var<IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>>::Query(ModuleAt(i));
    if (!info) continue;
    int64_t r = info->GetDriveSpace(path, total);
    // Here -1 means "no answer, ask the next module". A result of 0 bytes is a real answer and
    // ends the search.
    if (r != -1) return r;
  }
  return -1;
}

int CFileSystem::GetDriveType(IUString* path) {
  if (IsEmptyPath(path)) return 0;
  int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    auto info = Var<IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>>::Query(ModuleAt(i));
    if (!info) continue;
    int r = info->GetDriveType(path);
    // The "no answer" value is 0 here, unlike the -1 of GetDriveSpace, so a negative type would be
    // returned to the caller.
    if (r != 0) return r;
  }
  return 0;
}

VarBaseShort CFileSystem::GetDrives() {
  VarBaseShort result;
  int n = ModuleCount();
  // Drive lists of several modules are not merged; the first non-empty one is the whole result.
  for (int i = 0; i < n && !result; ++i) {
    auto info = Var<IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>>::Query(ModuleAt(i));
    if (info) result = info->GetDrives();
  }
  return result;
}

int CFileSystem::CompressMemoryUsage() {
  int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    auto c = Var<IVelmoraCompressible, CVIDTemplate<GID_IVelmoraCompressible>>::Query(ModuleAt(i));
    if (c) c->CompressMemoryUsage();
  }
  return 0;
}

// ---- Delegated folders ----

VUString CFileSystem::GetGlobalApplicationSettingsFolder() {
  // Delegates are not looked up again after construction, so one that was missing then keeps
  // giving an empty string.
  return m_pApplicationFolders ? m_pApplicationFolders->GetGlobalApplicationSettingsFolder() : VUString();
}
VUString CFileSystem::GetLocalApplicationSettingsFolder() {
  return m_pApplicationFolders ? m_pApplicationFolders->GetLocalApplicationSettingsFolder() : VUString();
}
VUString CFileSystem::GetResourcesPath() {
  return m_pApplicationFolders ? m_pApplicationFolders->GetResourcesPath() : VUString();
}
VUString CFileSystem::GetTempFolder() { return m_pCommonFolders ? m_pCommonFolders->GetTempFolder() : VUString(); }
VUString CFileSystem::GetMyDocumentsFolder() {
  return m_pCommonFolders ? m_pCommonFolders->GetMyDocumentsFolder() : VUString();
}
VUString CFileSystem::GetMyPicturesFolder() {
  return m_pCommonFolders ? m_pCommonFolders->GetMyPicturesFolder() : VUString();
}
VUString CFileSystem::GetMyMusicFolder() { return m_pCommonFolders ? m_pCommonFolders->GetMyMusicFolder() : VUString(); }
VUString CFileSystem::GetMyVideosFolder() {
  return m_pCommonFolders ? m_pCommonFolders->GetMyVideosFolder() : VUString();
}
VUString CFileSystem::GetHomeFolder() {
  return m_pCommonFoldersLinux ? m_pCommonFoldersLinux->GetHomeFolder() : VUString();
}

VUString CFileSystem::ResolveSymlink(IUString* path) {
  // File information is asked of the native file system directly, without matching the path
  // against the modules' claims. The facet is queried on every call, since only the INativeFS
  // pointer is kept.
  auto info = Var<IFolderFileInfo, CVIDTemplate<GID_IFolderFileInfo>>::Query(m_pNativeFS.Object());
  return info ? info->ResolveSymlink(path) : VUString();
}

int CFileSystem::GetFileInfo(IUString* path, SFolderFileInfo* out) {
  auto info = Var<IFolderFileInfo, CVIDTemplate<GID_IFolderFileInfo>>::Query(m_pNativeFS.Object());
  return info ? info->GetFileInfo(path, out) : -1;
}

VUString CFileSystem::GetCurrentFolder() { return m_pNativeFS ? m_pNativeFS->GetCurrentFolder() : VUString(); }
int CFileSystem::SetCurrentFolder(IUString* path) {
  if (IsEmptyPath(path) || !m_pNativeFS) return -1;
  return m_pNativeFS->SetCurrentFolder(path);
}
VUString CFileSystem::GetDllPath(IUString* name) { return m_pNativeFS ? m_pNativeFS->GetDllPath(name) : VUString(); }
VUString CFileSystem::GetVelmora2KernelPath() {
  return m_pNativeFS ? m_pNativeFS->GetVelmora2KernelPath() : VUString();
}
VUString CFileSystem::GetVelmora2KernelName() {
  return m_pNativeFS ? m_pNativeFS->GetVelmora2KernelName() : VUString();
}
VUString CFileSystem::CreateTempFolder() { return m_pNativeFS ? m_pNativeFS->CreateTempFolder() : VUString(); }
VUString CFileSystem::MakeTempFileName() { return m_pNativeFS ? m_pNativeFS->MakeTempFileName() : VUString(); }
Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CFileSystem::GetStdIn() {
  return m_pNativeFS ? m_pNativeFS->GetStdIn() : Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>();
}
Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> CFileSystem::GetStdOut() {
  return m_pNativeFS ? m_pNativeFS->GetStdOut()
                     : Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>();
}
Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> CFileSystem::GetStdErr() {
  return m_pNativeFS ? m_pNativeFS->GetStdErr()
                     : Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>();
}

// ---- Own operations ----

VarBaseShort CFileSystem::GetURL(IUString* path) {
  VVelmoraObject manager;
  manager.Attach(VelmoraCreateByID(GID_IURLManager, 0));
  auto url = Var<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>>::Query(manager);
  if (url) url->LoadFromString(path);
  // The object itself is returned, not its IVelmoraURL facet. If creation gave nothing, the result
  // is empty as well.
  return VarBaseShort(manager.get());
}

// Drops whatever follows the last delimiter, creates the parents by recursion and then the folder
// itself. For "/a/b/c.txt" the text becomes "/a/b/", and CreateFolder is called for "/", "/a/" and
// "/a/b/" in that order. Only the result for the deepest folder is returned, so a parent that
// cannot be created, for instance because it exists, does not stop the work.
int CFileSystem::CreateFoldersFor(IUString* path) {
  if (!path) return -1;
  std::u16string p(path->m_pText, size_t(path->m_iLength));
  auto isDelimiter = [](char16_t c) { return c == u'/' || c == u'\\'; };
  size_t last = p.find_last_of(u"/\\");
  if (last != std::u16string::npos && last + 1 < p.size()) p.resize(last + 1);
  // The parent: the text up to the delimiter before the last character.
  if (p.size() >= 2) {
    // The scan starts one character before the end, so a trailing delimiter does not count as its
    // own parent boundary. The parent is therefore always shorter than p, which ends the
    // recursion.
    for (size_t k = p.size() - 1; k-- > 0;) {
      if (isDelimiter(p[k])) {
        VUString parent = CStringOperator::UFromBuffer(p.data(), int(k + 1));
        CreateFoldersFor(parent);
        break;
      }
    }
  }
  VUString folder = CStringOperator::UFromBuffer(p.data(), int(p.size()));
  return CreateFolder(folder);
}

int CFileSystem::MoveObject(IUString* from, IUString* to, IVelmoraObject* /*progress: not used*/) {
  // The module's own rename is tried first; copying block by block is the fallback when it gives a
  // negative code.
  int r = RenameFile(from, to);
  if (r >= 0) return r;
  auto reader = CreateReader(from, 0);
  // The destination is created when missing: a move to a new name on another volume
  // must not fail for want of the file it is about to make.
  auto writer = CreateDestStream(to, 3);
  // If either stream cannot be opened, the caller gets the code of the failed rename.
  if (!reader || !writer) return r;
  std::vector<unsigned char> buffer(kMoveBlock);
  unsigned char* block = buffer.data();
  int last = 0;
  while (last >= 0) {
    int got = 0;
    last = reader->ReadData(block, kMoveBlock, &got);
    // A source that is not ready is no error: after a short wait last is set to 0 so that the loop
    // reads again.
    if (last == kStreamNotReady) {
      if (g_pGlobal) g_pGlobal->Sleep(kWaitMs);
      last = 0;
    }
    // Bytes delivered together with an end or error code are still written. The write result then
    // replaces that code, so the loop goes on until a read without data gives a negative code or a
    // write fails.
    if (got >= 1) last = writer->WriteData(block, got);
  }
  // Any ending other than the end of data returns before the delete, so the source stays in place.
  if (last != kStreamEndOfData) return last;
  // Both streams are released before the delete, so that this method no longer holds the source
  // open through its reader.
  reader.Release();
  writer.Release();
  DelFile(from);
  return 0;
}
