/*
 * Presents files and folders of the file system as locations. A folder's GetSubLocations starts a
 * native scan and wraps it in CContentLocationFSEnumerator, which makes one child per Next,
 * filtering files by the mask and following links to folders. LoadID goes the other way and
 * rebuilds the chain of parents from a path. Preload fetches a file's duration, size and thumbnail
 * in steps, while CancelPreload may interrupt it from elsewhere, so the fields they share are
 * guarded by m_mutex. CContentLocationSlash starts the tree at "/" and marks drives with their own
 * icon.
 */
#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"

#include <string>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/Linux/VelmoraNativeFS.h"

namespace {

typedef Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>> VFolderEnumerator;
typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VBinSeek;

// Both separators count as a trailing slash.
bool EndsWithSlash(std::u16string_view s) { return !s.empty() && (s.back() == u'/' || s.back() == u'\\'); }

// The text without one trailing "/" or "\" (only when it is longer than one character).
VUString WithoutTrailingSlash(IUString* path) {
  std::u16string_view s = UView(path);
  if (s.size() > 1 && EndsWithSlash(s)) return UStr(s.data(), int(s.size() - 1));
  return VUString(path);
}

}  // namespace

// Null when the path cannot be converted to UTF-8. The enumerator accepts a null scan and then
// lists nothing.
VFolderEnumerator VelmoraScanOwnEntries(IUString* folder) {
  std::string path;
  if (!velmora::EnginePathToUtf8(folder, &path)) return VFolderEnumerator();
  return VFolderEnumerator(VelmoraNew<CFolderScannerEnumerator>(path, 1));
}

// Decides by the type already known and touches the file system only for links. A missing target,
// an empty one or a chain that is too long counts as not a folder.
bool VelmoraIsFolderFollowingLinks(IFileSystem* fs, IUString* path, int32_t type) {
  if (type == EFileType_Folder) return true;
  if (type != EFileType_Symlink || !fs || !path) return false;
  VUString at(path);
  // The limit ends circular links. Eight links in a row are still followed to their target; a
  // ninth gives false.
  for (int hop = 0; hop < 8; ++hop) {
    VUString target = fs->ResolveSymlink(at);
    if (!target || target->GetLength() == 0) return false;
    std::u16string_view t = UView(target);
    if (t.front() != u'/') {
      // A relative target is relative to the link's folder.
      std::u16string_view a = UView(at);
      const size_t slash = a.find_last_of(u'/');
      // Keeps the slash: link "/a/b" with target "c/d" becomes "/a/" plus "c/d", so "/a/c/d". A
      // link text without a slash leaves the target as it is.
      std::u16string joined(a.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1));
      joined += t;
      target = UStr(joined.data(), int(joined.size()));
    }
    SFolderFileInfo info;
    if (fs->GetFileInfo(target, &info) < 0) return false;
    if (info.type != EFileType_Symlink) return info.type == EFileType_Folder;
    at = target;
  }
  return false;
}

namespace {

// Folds ASCII letters only; an accented capital still differs from its small form.
char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// One pattern against the whole name; "*" backtracks to its last place only, which is
// enough for a pattern of "*" and "?" (linear in practice, quadratic at worst).
bool PatternTakes(std::u16string_view p, std::u16string_view n) {
  size_t i = 0, j = 0, star = std::u16string_view::npos, from = 0;
  while (j < n.size()) {
    if (i < p.size() && (p[i] == u'?' || Folded(p[i]) == Folded(n[j]))) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == u'*') {
      star = i++;
      from = j;
    } else if (star != std::u16string_view::npos) {
      // After a mismatch the last "*" takes one more character. For "a*c" and "abcc", the star
      // first takes nothing, then "b", then "bc", and the final "c" matches the end of the name.
      i = star + 1;
      j = ++from;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == u'*') ++i;
  return i == p.size();
}

}  // namespace

// The mask is a list separated by ";", and one fitting pattern is enough. Empty parts are ignored,
// so an empty mask or ";" takes every name.
bool VelmoraMaskTakes(std::u16string_view mask, std::u16string_view name) {
  bool any = false;
  for (size_t start = 0; start <= mask.size();) {
    size_t end = mask.find(u';', start);
    if (end == std::u16string_view::npos) end = mask.size();
    const std::u16string_view p = mask.substr(start, end - start);
    if (!p.empty()) {
      any = true;
      // "*.*" is treated as everything, so it also takes names without a dot, which PatternTakes
      // would refuse.
      if (p == u"*" || p == u"*.*" || PatternTakes(p, name)) return true;
    }
    start = end + 1;
  }
  return !any;
}

// ---- CContentLocationFS ----

CContentLocationFS::CContentLocationFS() : m_fs(VelmoraCreate) {
  m_type = kLocationTypeFolder;
  m_name = BaseTranslateDefEng("MyDevice");
}

CContentLocationFS::CContentLocationFS(IUString* path, bool isFolder, IVelmoraContentLocationHelper* helper,
                                       ELocationHelperIcon folderIcon, IUString* caption)
    : m_url(VelmoraCreate), m_caption(caption), m_fs(VelmoraCreate) {
  // With isFolder the path is trusted as given and not parsed; the name is the whole path without
  // its trailing slash. Otherwise the parsed URL decides between folder and file.
  if (isFolder) {
    m_type = kLocationTypeFolder;
    m_id = path;
    m_name = WithoutTrailingSlash(path);
    if (helper) m_logo = helper->GetIcon(folderIcon, nullptr);
    return;
  }
  // On a failed parse the object stays without id, name and logo.
  if (!m_url || !path || m_url->LoadFromString(path) < 0) return;
  if (m_url->IsFolder()) {
    m_type = kLocationTypeFolder;
    if (helper) m_logo = helper->GetIcon(folderIcon, nullptr);
    VSmartArray list = VSmartArray::Query(m_url->GetPathList().get());
    // A folder is named after the last element of its path.
    if (list && list->Count() > 0) m_name = VUString::Query(list->GetIndexed(list->Count() - 1).get());
  } else {
    m_type = kLocationTypeFile;
    if (helper) m_logo = helper->GetIcon(eIconFile, nullptr);
    VExtensionParser extensions(VelmoraCreate);
    VUString name = m_url->GetName();
    if (extensions) {
      m_name = extensions->GetFace(name);
      if (helper) m_format = helper->GetFormat(extensions->GetExtension(name));
    }
  }
  // The id is the URL manager's own spelling of the path, the same form that LoadID compares while
  // walking up.
  m_id = m_url->SaveToString();
}

// Locked because Preload may be storing a new value at the same time.
int64_t CContentLocationFS::GetLocationDuration() {
  CAutoLock lock(m_mutex);
  return m_duration;
}

int64_t CContentLocationFS::GetLocationSize() {
  CAutoLock lock(m_mutex);
  return m_size;
}

VUString CContentLocationFS::GetText() { return CStringOperator::UEmpty(); }

// Succeeds with fresh empty arrays, unlike the base class, which reports the operation as not
// supported.
int CContentLocationFS::GetBlog(VSmartArray* titles, VSmartArray* texts) {
  if (titles) *titles = VSmartArray(VelmoraCreate);
  if (texts) *texts = VSmartArray(VelmoraCreate);
  return 0;
}

// The lock covers only the read of m_url and m_logo and is released before the helper is called.
VVelmoraImage CContentLocationFS::GetLogo(IVelmoraContentLocationHelper* helper) {
  {
    CAutoLock lock(m_mutex);
    if (m_url) return m_logo;
  }
  return helper ? helper->GetIcon(eIconDevice, nullptr) : VVelmoraImage();
}

EContentLocationGeneration CContentLocationFS::TranslateGeneration(int generation) {
  if (generation == 0) return eGenerationStoredPictures;
  if (generation == 1) return eGenerationThumbnail;
  return eGenerationNothing;
}

// 0xD3 includes the bit 0x02 for preparation and 0x04 for a folder does not, so Preload does its
// work for files and leaves folders at once.
int CContentLocationFS::GetCAPS() {
  if (m_type == kLocationTypeFile || m_type == 6) return 0xD3;
  if (m_type == kLocationTypeFolder) return 0x04;
  return 0;
}

// 0 is valid, 1 means the folder or file cannot be opened now, and -1 means a type that is not
// checked here.
int CContentLocationFS::IsValid() {
  if (m_type == kLocationTypeFolder) {
    if (!m_id) return 0;
    // The native scan opens its folder lazily: the folder must exist as well.
    SFolderFileInfo info;
    if (!m_fs || m_fs->GetFileInfo(m_id, &info) < 0 || !VelmoraIsFolderFollowingLinks(m_fs.get(), m_id, info.type))
      return 1;
    return m_fs->ScanFolder(m_id, nullptr) ? 0 : 1;
  }
  // Opening a reader is the test, so a file that exists but cannot be read is not valid.
  if (m_type == kLocationTypeFile) return m_fs && m_fs->CreateReader(m_id, 0) ? 0 : 1;
  return -1;
}

VFolderNotificator CContentLocationFS::GetNotificator() {
  if (m_type != kLocationTypeFolder || !m_id || !m_fs) return VFolderNotificator();
  return VFolderNotificator::Query(m_fs->CreateNotificator(m_id, 3).get());
}

VUString CContentLocationFS::CleanMask(IUString* mask) { return VUString(mask); }

// Ends the upward walk in LoadID: "/" has length 1 and is not given a location of its own.
bool CContentLocationFS::CheckRoot(IUString* path) { return path && path->GetLength() > 1; }

ELocationHelperIcon CContentLocationFS::GetFolderIconType(IUString*) { return eIconFolder; }

VVelmoraEnumerator CContentLocationFS::GetSubLocations(IUString* mask, bool, IVelmoraContentLocationHelper* helper) {
  if (m_type != kLocationTypeFolder || !m_id || !m_fs) return VVelmoraEnumerator();
  // The file system applies no pattern of its own: the listing filters by the mask.
  VUString cleaned = CleanMask(mask);
  VFolderEnumerator scan = VelmoraScanOwnEntries(m_id);
  // The enumerator also gets this location, because it asks it for the icon of each child folder.
  return VVelmoraEnumerator(VelmoraNew<CContentLocationFSEnumerator>(this, scan.get(), helper, cleaned.get()));
}

// Walks from the path up to the root, putting each level in front of the deeper ones. "/a/b/"
// gives this location, "/a/", "/a/b/". A path that cannot be parsed returns an empty chain,
// without even this location.
VSmartArray CContentLocationFS::LoadID(IUString* path, IVelmoraContentLocationHelper* helper) {
  VSmartArray chain(VelmoraCreate);
  VURLManager url(VelmoraCreate);
  if (!chain || !url || !path || url->LoadFromString(path) < 0) return chain;
  VUString text = url->SaveToString();
  while (text && text->GetLength() > 0 && CheckRoot(text)) {
    Var<CContentLocationFS> at(VelmoraNew<CContentLocationFS>(text, false, helper, GetFolderIconType(text), nullptr));
    if (at) chain->InsertIndexed(at->QueryInterfaceID(GID_IVelmoraContentLocation), -1);  // at the front
    // RemoveLastPath is tried first and RemoveName covers its failure. When neither changes the
    // text, the comparison below ends the loop.
    if (url->RemoveLastPath() < 0) url->RemoveName();
    VUString next = url->SaveToString();
    if (!next || UView(next) == UView(text)) break;
    text = next;
  }
  chain->InsertIndexed(QueryInterfaceID(GID_IVelmoraContentLocation), -1);
  return chain;
}

int CContentLocationFS::Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) {
  // Set first so that each early return reports a finished preparation. The return value is 1 on
  // all paths; progress is told through *done.
  if (done) *done = true;
  if (!(GetCAPS() & kLocationCapsPreload)) return 1;
  VVelmoraFileSettingsManager files(VelmoraCreate);
  if (!files) return 1;
  VVelmoraFileID id = files->CreateFileID(m_id);
  VVelmoraFileThumbInfo info = id ? files->GetFileInfo(id) : VVelmoraFileThumbInfo();
  VVelmoraFileSettings settings = id ? files->GetFileSettings(id) : VVelmoraFileSettings();
  if (!info) return 1;
  bool changed = false;
  // The costly part runs once per file, and only in step 1; other passes just pick up what is
  // already stored.
  if (info->IsPreloaded() != 1 && step == 1) {
    {
      CAutoLock lock(m_mutex);
      // Cleared before the work starts, so that an earlier cancel does not undo this pass.
      m_cancel = false;
    }
    // The mark is set and flushed before the generator starts, so it already stands while the file
    // is worked on; a cancel takes it back below.
    info->SetPreloaded(1);
    files->Flush();
    VVelmoraThumbGenerator generator =
        helper ? VVelmoraThumbGenerator::Query(helper->GetDefaultThumbGenerator().get()) : VVelmoraThumbGenerator();
    // No lock is held during this call. CancelPreload needs m_mutex to raise its flag and would
    // otherwise wait until the work was over.
    if (generator) generator->GetFileInfo(m_id, m_id);
    info->SetTimeout(kPreparedInfoLifetime);
    bool cancelled;
    {
      CAutoLock lock(m_mutex);
      cancelled = m_cancel;
    }
    if (cancelled) info->SetPreloaded(0);  // the next full pass tries again
    changed = true;
  }
  VVelmoraPicture thumb = info->GetThumb();
  if (!thumb && step == 1) info->SetTimeout(kPreparedInfoLifetime);
  const int64_t duration = info->GetDuration();
  int64_t size = info->GetSize();
  // When no size is stored, it is taken from a seekable reader on the file itself.
  if (size <= 0 && m_fs) {
    VBinSeek reader = VBinSeek::Query(m_fs->CreateReader(m_id, 0).get());
    if (reader) size = reader->GetBinDuration();
  }
  bool framed;
  {
    CAutoLock lock(m_mutex);
    // Compares the picture objects, not their contents, so a newly loaded copy of the same
    // thumbnail is framed again.
    framed = thumb && thumb.get() == m_framedFrom.get();
  }
  // The thumbnail is framed once; a later pass over the same picture keeps the logo.
  VVelmoraImage logo = thumb && !framed && helper ? helper->GetIcon(eIconFramedPicture, thumb) : VVelmoraImage();
  {
    CAutoLock lock(m_mutex);
    if (duration != m_duration || size != m_size) changed = true;
    m_duration = duration;
    m_size = size;
    if (logo) {
      m_logo = logo;
      m_framedFrom = thumb;
      changed = true;
    }
  }
  const int current = GetGeneration();
  const int generation = current == kGenerationDone ? current : current + 1;
  // A finished file goes straight to the final generation. One whose mark was taken back counts up
  // instead: from 0 to 1, and at 2 it is set to the final value as well.
  SetGeneration(info->IsPreloaded() == 1 || generation == 2 ? kGenerationDone : generation);
  // A pass that changed something reports false, so *done becomes true only on a pass that found
  // nothing new.
  if (done) *done = !changed;
  return 1;
}

// The flag is raised before the generator is stopped: Preload reads it as soon as the generator
// returns and must find it set, or it would keep the file marked as prepared.
int CContentLocationFS::CancelPreload(IVelmoraContentLocationHelper* helper) {
  {
    CAutoLock lock(m_mutex);
    m_cancel = true;
  }
  VVelmoraThumbGenerator generator =
      helper ? VVelmoraThumbGenerator::Query(helper->GetDefaultThumbGenerator().get()) : VVelmoraThumbGenerator();
  if (generator) generator->CancelAction();
  return 0;
}

// ---- CContentLocationFSEnumerator ----

CContentLocationFSEnumerator::CContentLocationFSEnumerator(CContentLocationFS* owner, IVelmoraFolderEnumerator* scan,
                                                           IVelmoraContentLocationHelper* helper, IUString* mask)
    : m_scan(scan), m_helper(helper), m_owner(owner), m_mask(mask ? UView(mask) : std::u16string_view()) {}

PVelmoraObject CContentLocationFSEnumerator::GetCurrent() { return m_current.Object(); }

// Moves to the next entry worth showing and returns 1, or 0 at the end. Unusable entries are
// passed over, not reported as errors.
int CContentLocationFSEnumerator::Next() {
  CAutoLock lock(m_mutex);
  // Released first, so GetCurrent gives null once the listing has ended.
  m_current.Release();
  if (!m_scan || !m_owner) return 0;
  VFileSystem fs(VelmoraCreate);
  while (m_scan->Next()) {
    IFolderSearchElement* entry = m_scan->GetCurrent();
    if (!entry || (entry->GetFileAttributes() & 0x2)) continue;  // hidden
    VUString path = entry->GetFullPath();
    VURLManager url(VelmoraCreate);
    if (!path || !url || url->LoadFromString(path) < 0) continue;
    VUString name = url->GetName();
    std::u16string_view n = UView(name);
    if (n.empty() || n == u"." || n == u"..") continue;
    const bool folder = VelmoraIsFolderFollowingLinks(fs.get(), path, entry->GetFileType());
    // The mask applies to files only; folders stay visible so that the user can reach matching
    // files below them.
    if (!folder && !VelmoraMaskTakes(m_mask, n)) continue;
    // The constructor is called with isFolder false and asks the parsed URL whether it is a
    // folder, so the slash has to be there first. This matters for links to folders too.
    if (folder && !EndsWithSlash(UView(path))) path = path + u"/";
    Var<CContentLocationFS> at(
        VelmoraNew<CContentLocationFS>(path, false, m_helper.get(), m_owner->GetFolderIconType(path), nullptr));
    if (!at) continue;
    m_current = VVelmoraContentLocation(static_cast<IVelmoraContentLocation*>(at.get()));
    return 1;
  }
  return 0;
}

// ---- CContentLocationSlash ----

CContentLocationSlash::CContentLocationSlash() : m_drives(VelmoraCreate) {
  SetCaption(BaseTranslateDefEng("MyDeviceCaption"));
  SetID(UStr(u"/"));
}

// Builds the new list before taking the lock and then swaps it in whole. A null argument leaves an
// empty list, so no folder counts as a drive.
void CContentLocationSlash::SetDrives(ISmartArray* drives) {
  VSmartArray list(VelmoraCreate);
  for (int i = 0; drives && list && i < drives->Count(); ++i) {
    VUString d = VUString::Query(drives->GetIndexed(i).get());
    if (d) list->Add(WithoutTrailingSlash(d).Object());
  }
  CAutoLock lock(m_mutex);
  m_drives = list;
}

// Both sides are compared without a trailing slash, so folder "/media/x/" matches drive
// "/media/x". The comparison is exact, including case.
ELocationHelperIcon CContentLocationSlash::GetFolderIconType(IUString* path) {
  VUString p = WithoutTrailingSlash(path);
  CAutoLock lock(m_mutex);
  for (int i = 0; m_drives && i < m_drives->Count(); ++i) {
    VUString d = VUString::Query(m_drives->GetIndexed(i).get());
    if (d && UView(d) == UView(p)) return eIconDrive;
  }
  return eIconFolder;
}

VVelmoraEnumerator CContentLocationSlash::GetSubLocations(IUString* mask, bool useCache,
                                                          IVelmoraContentLocationHelper* helper) {
  IFileSystem* fs = FileSystem();
  // The drives are read again before each listing, so the icons of the children fit what is
  // attached now. Without a file system the list is emptied.
  SetDrives(fs ? VSmartArray::Query(fs->GetDrives().get()).get() : nullptr);
  return CContentLocationFS::GetSubLocations(mask, useCache, helper);
}
