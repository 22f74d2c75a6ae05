/*
 * Turns lists of start folders, barred folders and wanted extensions into a flat listing of
 * matching files. The location gathers the three lists through its virtual methods, hands them to
 * a new CSearcher, calls Run once and wraps the found paths in location objects. The searcher's
 * queue and sets belong to the thread in Run, while its results and counter sit behind its own
 * lock so other threads can read them meanwhile. The location's lock guards just its two searcher
 * references, and the stop flag is atomic, so cancelling needs no lock.
 */
#include "Engine/Plugins/ContentLocationFS/ContentLocationLocalSearch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Engine/API/VelmoraText.h"

namespace {

typedef Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>> VFolderEnumerator;

// File systems whose folders a search never enters: network shares (slow, and not this
// device's) and pseudo file systems (no user files; some are endless).
bool IsBlackMountType(const std::string& type) {
  static const char* const kTypes[] = {
      "nfs",        "nfs4",        "cifs",       "smb3",       "smbfs",       "sshfs",      "fuse.sshfs",
      "9p",         "afs",         "ceph",       "glusterfs",  "fuse.glusterfs", "davfs",  "fuse.davfs2",
      "ncpfs",      "fuse.rclone", "fuse.s3fs",  "lustre",     "proc",        "sysfs",      "devtmpfs",
      "devpts",     "cgroup",      "cgroup2",    "mqueue",     "debugfs",     "tracefs",    "securityfs",
      "pstore",     "bpf",         "configfs",   "fusectl",    "hugetlbfs",   "autofs",     "binfmt_misc",
      "efivarfs",   "nsfs",        "rpc_pipefs", "selinuxfs",  "nfsd",        "fuse.lxcfs", "fuse.gvfsd-fuse"};
  // The match is exact, prefix included: "fuse.sshfs" is caught because it is listed in full,
  // while a plain "fuse" would pass.
  return std::find_if(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; }) !=
         std::end(kTypes);
}

// A mount table field with its octal escapes ("\040" for a blank) undone.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The first digit stops at 3 so the value fits one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a
    // blank. A backslash without three such digits after it is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      // Skips the three digits; the loop's own increment steps past the backslash.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

VUString Text(const char16_t* s) { return UStr(s); }

}  // namespace

std::vector<std::string> VelmoraSearchBlackMounts(const std::string& mountsTable) {
  std::vector<std::string> points;
  std::istringstream lines(mountsTable);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, point, type;
    // The first three fields are device, mount point and type; a line with fewer is passed over.
    if (!(fields >> device >> point >> type)) continue;
    // The root is never barred, whatever its type, since that would drop the start folder "/" and
    // everything reached through it. Unescaping waits until the fields are split, because an
    // undone blank would break a mount point in two.
    if (IsBlackMountType(type) && point != "/") points.push_back(Unescape(point));
  }
  return points;
}

// ---- CSearcher ----

CSearcher::CSearcher(const std::vector<VUString>& starts, const std::vector<VUString>& blackList,
                     const std::vector<VUString>& extensions, int maxDepth)
    : m_fs(VelmoraCreate), m_extensions(VelmoraCreate), m_maxDepth(maxDepth) {
  for (const VUString& e : extensions)
    if (e) m_wanted.insert(Lower(UView(e)));
  for (const VUString& b : blackList) {
    std::u16string folder(UView(b));
    // Entries get the same closing "/" as the keys AddFolder looks up. An empty entry stays empty,
    // so it matches nothing instead of barring "/".
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    m_blackList.insert(Lower(folder));
  }
  // Comes last because AddFolder already consults the black list and the depth limit; a start
  // folder on the black list is dropped too.
  for (const VUString& s : starts) AddFolder(s, 1);
}

// Both sides of the extension and black-list comparisons must pass through here, or entries that
// differ in case stop matching.
std::u16string CSearcher::Lower(std::u16string_view s) {
  VUString lower = CStringOperator::UToLowerBuffer(s.data(), int(s.size()));
  return std::u16string(UView(lower));
}

void CSearcher::AddFolder(IUString* path, int depth) {
  // With a limit of 4, files directly inside a depth 4 folder are still found, but its sub-folders
  // would be depth 5 and are not queued.
  if (depth > m_maxDepth || !path || path->GetLength() == 0) return;
  std::u16string folder(UView(path));
  // Tested before the "/" is appended, while the last character still belongs to the name; this
  // also drops "." and "..", which would otherwise lead back to folders under new spellings.
  if (folder.back() == u'.') return;
  if (folder.back() != u'/') folder += u'/';
  // Whole paths are compared, not prefixes. Barring "/run/" cuts off what is reached through it,
  // yet a drive mounted at "/run/media/x" is still searched when it is a start folder itself.
  if (m_blackList.count(Lower(folder))) return;
  // Unlike the black list, this set keeps letter case, so "/Video/" and "/video/" count as two
  // folders.
  if (!m_queued.insert(folder).second) return;  // reached before, at no greater depth
  m_queue.push_back(SItem{UStr(folder.data(), int(folder.size())), depth});
}

void CSearcher::AddFile(IUString* path) {
  if (!m_extensions || !path) return;
  VUString extension = m_extensions->GetExtension(path);
  // An extension read as "MKV" is looked up as "mkv"; a file without one is passed over.
  if (!extension || !m_wanted.count(Lower(UView(extension)))) return;
  CAutoLock lock(m_mutex);
  m_found.push_back(VUString(path));
}

// Works through the queue from the front while AddFolder appends at the back, so shallower folders
// are scanned before deeper ones. Expects to be run once per searcher, as the sets it relies on
// are emptied on success.
bool CSearcher::Run(const std::atomic<bool>* stop) {
  while (m_head < m_queue.size()) {
    if (stop && *stop) return false;
    // A copy, not a reference: AddFolder may grow m_queue during the scan and move its items.
    const SItem item = m_queue[m_head++];
    {
      CAutoLock lock(m_mutex);
      // Counted before the scan starts, so a folder that yields no scan is counted as well.
      ++m_scanned;
    }
    VFolderEnumerator scan = VelmoraScanOwnEntries(item.path);
    for (int n = 0; scan && scan->Next(); ++n) {
      // Looks at the flag at entry 255, 511 and so on, once per 256 entries, so a huge folder
      // cannot hold up a cancel.
      if ((n & 255) == 255 && stop && *stop) return false;
      IFolderSearchElement* entry = scan->GetCurrent();
      if (!entry) continue;
      VUString path = entry->GetFullPath();
      switch (entry->GetFileType()) {
        case EFileType_Folder:
          AddFolder(path, item.depth + 1);
          break;
        case EFileType_Symlink:
          break;  // not followed: a link may lead back up the tree
        default:
          AddFile(path);
      }
    }
  }
  // After a complete search just the found paths and the counter are still needed, and the
  // searcher may live as long as its location.
  m_queue.clear();
  m_queued.clear();
  m_blackList.clear();
  m_wanted.clear();
  return true;
}

std::vector<VUString> CSearcher::Found() {
  // The copy is made under the lock, so a caller may ask while Run is still adding paths.
  CAutoLock lock(m_mutex);
  return m_found;
}

int CSearcher::FoldersScanned() {
  CAutoLock lock(m_mutex);
  return m_scanned;
}

// ---- CContentLocationLocalSearch ----

std::vector<VUString> CContentLocationLocalSearch::GetStartList() {
  std::vector<VUString> starts;
  IFileSystem* fs = FileSystem();
  VSmartArray drives = fs ? VSmartArray::Query(fs->GetDrives().get()) : VSmartArray();
  for (int i = 0; drives && i < drives->Count(); ++i) {
    VUString d = VUString::Query(drives->GetIndexed(i).get());
    if (!d) continue;
    std::u16string lower(UView(d));
    // Folding A to Z is enough here, as the two names compared against are plain ASCII. The list
    // itself keeps the drive's original spelling.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; });
    if (lower == u"a:\\" || lower == u"b:\\") continue;
    starts.push_back(d);
  }
  return starts;
}

std::vector<VUString> CContentLocationLocalSearch::GetBlackList() {
  IFileSystem* fs = FileSystem();
  std::vector<VUString> list = {fs ? fs->GetWindowsFolder() : VUString(),
                                fs ? fs->GetProgramFilesFolder() : VUString(), Text(u"D:\\Windows\\"),
                                Text(u"D:\\Program files\\")};
  for (const char16_t* folder : {u"/proc/", u"/sys/", u"/dev/", u"/run/"}) list.push_back(Text(folder));
  // Read anew for each search, so current mounts count. If the table cannot be opened the text is
  // empty and the fixed folders alone remain.
  std::ifstream mounts("/proc/self/mounts");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string table((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
  for (const std::string& point : VelmoraSearchBlackMounts(table))
    if (VUString p = UStrFromUtf8(point.c_str())) list.push_back(p);
  return list;
}

Var<CSearcher> CContentLocationLocalSearch::GetSearcher() {
  CAutoLock lock(m_mutex);
  return m_searcher;
}

Var<CSearcher> CContentLocationLocalSearch::GetLastSearcher() {
  CAutoLock lock(m_mutex);
  return m_last;
}

int CContentLocationLocalSearch::CancelGetSubLocations() {
  // Merely raises the flag and returns without waiting for the search to end. A new search clears
  // the flag first, so a cancel made while none is running does not carry over.
  m_stop = true;
  return 0;
}

// The mask and the cache flag are ignored: a completed search is reused whatever they say.
VVelmoraEnumerator CContentLocationLocalSearch::GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper* helper) {
  Var<CSearcher> searcher = GetSearcher();
  if (!searcher) {
    m_stop = false;
    searcher = Var<CSearcher>(VelmoraNew<CSearcher>(GetStartList(), GetBlackList(), GetExtentionList(), GetMaxDeep()));
    if (!searcher) return VVelmoraEnumerator();
    {
      // Published before Run so its counters can be followed, and the lock is released again at
      // once; holding it through Run would block GetLastSearcher for the whole search.
      CAutoLock lock(m_mutex);
      m_last = searcher;
    }
    if (!searcher->Run(&m_stop)) return VVelmoraEnumerator();
    CAutoLock lock(m_mutex);
    // If two threads searched at once, the first to finish is kept and the other lists from that
    // one too.
    if (!m_searcher) m_searcher = searcher;
    searcher = m_searcher;
  }
  VSmartArray list(VelmoraCreate);
  if (!list) return VVelmoraEnumerator();
  for (const VUString& path : searcher->Found()) {
    // Location objects are made afresh for every listing, with the helper of this call; just the
    // paths are kept.
    Var<CContentLocationFS> at(VelmoraNew<CContentLocationFS>(path, false, helper, eIconFile, nullptr));
    if (at) list->Add(at->QueryInterfaceID(GID_IVelmoraContentLocation));
  }
  return list->Enumerate(false);
}

VSmartArray CContentLocationLocalSearch::LoadID(IUString*, IVelmoraContentLocationHelper*) {
  VSmartArray chain(VelmoraCreate);
  // The path is not looked at; the chain consists of this location alone.
  if (chain) chain->Add(QueryInterfaceID(GID_IVelmoraContentLocation));
  return chain;
}

// ---- CContentLocationVideoFiles ----

CContentLocationVideoFiles::CContentLocationVideoFiles() {
  SetName(BaseTranslateDefEng("MyVideos"));
  SetCaption(BaseTranslateDefEng("MyVideosCaption"));
}

VUString CContentLocationVideoFiles::GetLocationID() {
  VUString id = CContentLocationFS::GetLocationID();
  // Stands in when the base holds no id, so the location can still be identified.
  return id ? id : Text(u"myvideos");
}

VVelmoraImage CContentLocationVideoFiles::GetLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIcon(eIconFile, nullptr) : VVelmoraImage();
}

std::vector<VUString> CContentLocationVideoFiles::GetExtentionList() {
  std::vector<VUString> list;
  // Written without a dot; order and case do not matter, since the searcher puts them lower-cased
  // into a set.
  for (const char16_t* e : {u"avi", u"asf", u"wmv", u"ogm", u"3gp", u"mov", u"mp4", u"mkv", u"mpg", u"m2v", u"vob",
                            u"ifo", u"dvd", u"xfl"})
    list.push_back(Text(e));
  return list;
}
