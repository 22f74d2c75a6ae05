/*
 * Serves the engine's file-system interfaces by turning each request into a call on the posix
 * helpers. Paths come in as engine text, are converted to UTF-8 by EnginePathToUtf8, and results
 * go back through EngineTextFromUtf8; a null or unconvertible path fails before the system is
 * asked. Files are opened through stream objects made by id or built here. Scans and folder
 * watches are separate objects that live on after the call and keep their own state under their
 * own lock.
 */
#include "Engine/Linux/VelmoraNativeFS.h"

#include <errno.h>
#include <unistd.h>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Linux/VelmoraFileReader.h"
#include "Engine/Linux/VelmoraFolderWatch.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Linux/VelmoraPosixFile.h"
#include "Engine/Linux/VelmoraPosixFolders.h"
#include "Engine/Linux/VelmoraURLLinux.h"

using namespace velmora;

namespace velmora {

bool EnginePathToUtf8(IUString* path, std::string* out) {
  if (!path) return false;
  return PathToUtf8(std::u16string_view(path->m_pText, size_t(path->m_iLength)), out);
}

VUString EngineTextFromUtf8(const std::string& utf8) {
  std::u16string u = PathFromUtf8(utf8);
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

}  // namespace velmora

namespace {

// Ends the path with exactly one added "/" when it has none, so callers can append a name
// directly: "/home/u" becomes "/home/u/", and "/" stays. An empty path stays a null text and does
// not turn into the root.
VUString FolderText(const std::string& utf8) {
  if (utf8.empty()) return VUString();
  return EngineTextFromUtf8(utf8.back() == '/' ? utf8 : utf8 + "/");
}

void FillDateTime(int64_t sec, int64_t nsec, ::SSystemDateTime* out) {
  posix::LocalTimeFields f;
  // A time that cannot be split gives a default record, so no field keeps an old value.
  if (!posix::SplitLocalTime(sec, nsec, &f)) {
    *out = ::SSystemDateTime();
    return;
  }
  out->year = f.year;
  out->month = f.month;
  out->day = f.day;
  out->weekday = f.weekday;
  out->hour = f.hour;
  out->minute = f.minute;
  out->second = f.second;
  out->subSecond = f.subSecond;
}

// Makes a module object by id, or builds the class here when no registry row exists
// (a program that links the engine without the application's registry).
template <class I, class C>
Var<I, CVIDTemplate<GID_IVelmoraNULL>> MakeStream(uint32_t id) {
  Var<I, CVIDTemplate<GID_IVelmoraNULL>> result;
  VVelmoraObject made;
  made.Attach(VelmoraCreateByID(id, 0));
  if (made) {
    // The same id names the module to create and the interface asked of it. An object that does
    // not offer that interface is passed over, and the local class is built instead.
    result = VelmoraFromObject<I>(made->QueryInterfaceID(id));
    if (result) return result;
  }
  C* c = VelmoraNew<C>();
  if (c) result = static_cast<I*>(c);
  return result;
}

// A file reader or writer (made by id) opened on path with flags, as the stream R; null
// when the path is null or SetFile fails (the object is released).
template <class R, class I, class C>
R OpenFile(uint32_t id, IUString* path, unsigned int flags) {
  R result;
  if (!path) return result;
  auto file = MakeStream<I, C>(id);
  if (!file) return result;
  // SetFile looks for a terminating zero, while engine text carries its length, so a terminated
  // copy is made.
  std::u16string text(path->m_pText, size_t(path->m_iLength));
  // Failure codes are negative and kFileOK is 0, so the sign alone decides.
  if (file->SetFile(text.c_str(), flags) < 0) return result;
  result = file.get();
  return result;
}

}  // namespace

// ---- CNativeFS ----

int CNativeFS::IsValidURL(IUString* path) { return path ? 0 : kStreamBadArgument; }

// No slash is added here, unlike the well-known folders that go through FolderText.
VUString CNativeFS::GetCurrentFolder() {
  std::string cwd;
  if (!posix::CurrentFolder(&cwd)) return VUString();
  return EngineTextFromUtf8(cwd);
}

int CNativeFS::SetCurrentFolder(IUString* path) {
  std::string p;
  if (!EnginePathToUtf8(path, &p)) return -1;
  return posix::ChangeFolder(p) == 0 ? 0 : -1;
}

VUString CNativeFS::GetVelmora2KernelPath() { return FolderText(posix::ResourcesFolder()); }

VUString CNativeFS::MakeTempFileName() { return CStringOperator::UEmpty(); }

// Each call makes a new object, but they all read the same descriptor 0 and so share its input.
Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CNativeFS::GetStdIn() {
  return Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>(VelmoraNew<CStdRead>());
}

Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> CNativeFS::GetStdOut() {
  return Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>(VelmoraNew<CStdWrite>(1));
}

Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> CNativeFS::GetStdErr() {
  return Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>(VelmoraNew<CStdWrite>(2));
}

// The flags are passed on, but CVelmoraFileReader::SetFile ignores them. It refuses folders, so
// such a path gives null here.
Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CNativeFS::CreateReader(IUString* path,
                                                                                         unsigned int flags) {
  return OpenFile<Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>, IVelmoraFileReader,
                  CVelmoraFileReader>(GID_IVelmoraFileReader, path, flags);
}

// Here the flags matter: kFileWriterCreate and kFileWriterPrivate decide how the file is opened.
Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CNativeFS::CreateDestStream(IUString* path,
                                                                                         unsigned int flags) {
  return OpenFile<Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>, IVelmoraFileWriter,
                  CVelmoraFileWriter>(GID_IVelmoraFileWriter, path, flags);
}

int CNativeFS::CreateFolder(IUString* path) {
  std::string p;
  if (!EnginePathToUtf8(path, &p)) return -1;
  return posix::MakeFolder(p, 0777) == 0 ? 0 : -1;
}

// Nothing checks that the path is a file; DeleteFolder relies on this and forwards here, so both
// go through RemoveTree.
int CNativeFS::DelFile(IUString* path) {
  std::string p;
  if (!EnginePathToUtf8(path, &p)) return -1;
  return posix::RemoveTree(p) == 0 ? 0 : -1;
}

int CNativeFS::RenameFile(IUString* from, IUString* to) {
  std::string a, b;
  // Both names are converted before anything is renamed, so a bad second name leaves the item
  // where it was.
  if (!EnginePathToUtf8(from, &a) || !EnginePathToUtf8(to, &b)) return -1;
  return posix::RenameItem(a, b) == 0 ? 0 : -1;
}

VarBaseShort CNativeFS::ScanFolder(IUString* folder, IUString* /*pattern: every entry is returned*/) {
  std::string p;
  if (!EnginePathToUtf8(folder, &p)) return VarBaseShort();
  // Levels is left at its default of 0, so the whole tree is walked. The enumerator starts before
  // the first entry: Next must return 1 before GetCurrent has an element.
  CFolderScannerEnumerator* e = VelmoraNew<CFolderScannerEnumerator>(p);
  return VarBaseShort(e ? e->QueryInterfaceID(GID_IVelmoraFolderEnumerator) : nullptr);
}

int64_t CNativeFS::GetDriveSpace(IUString* path, int64_t* total) {
  std::string p;
  if (!EnginePathToUtf8(path, &p)) return -1;
  int64_t t = 0;
  int64_t free = posix::GetFreeSpace(p, &t);
  if (free < 0) return -1;
  // The total is written only on success; after a failure the caller's variable is unchanged.
  if (total) *total = t;
  return free;
}

VarBaseShort CNativeFS::GetDrives() {
  VSmartArray drives(VelmoraCreate);
  if (!drives) return VarBaseShort();
  // MountedVolumes puts "/" first, and the points are passed on without an added slash.
  for (const std::string& point : posix::MountedVolumes()) {
    VUString text = EngineTextFromUtf8(point);
    if (text) drives->Add(text.Object());
  }
  return VarBaseShort(drives.Object());
}

VarBaseShort CNativeFS::CreateNotificator(IUString* path, unsigned int /*flags: every change is reported*/) {
  std::string p;
  if (!EnginePathToUtf8(path, &p)) return VarBaseShort();
  Var<CInotifyNotificator> watch(VelmoraNew<CInotifyNotificator>(p));
  // The constructor cannot report failure, so the object is built first and then asked. A watch
  // that did not start is dropped here, and its destructor closes the inotify descriptor.
  if (!watch || !watch->Valid()) return VarBaseShort();
  return VarBaseShort(watch->QueryInterfaceID(GID_IFolderNotificator));
}

VUString CNativeFS::GetTempFolder() { return FolderText(posix::TempFolder()); }
VUString CNativeFS::GetMyDocumentsFolder() { return FolderText(posix::DocumentsFolder()); }
VUString CNativeFS::GetHomeFolder() { return FolderText(posix::HomeFolder()); }
VUString CNativeFS::GetApplicationSettingsFolder() { return FolderText(posix::XdgFolder(posix::XdgKind::Config)); }

// The target is returned as ReadLink gives it; a relative one is not joined to the link's folder
// here.
VUString CNativeFS::ResolveSymlink(IUString* path) {
  std::string p, target;
  if (!EnginePathToUtf8(path, &p) || !posix::ReadLink(p, &target)) return VUString();
  return EngineTextFromUtf8(target);
}

int CNativeFS::GetFileInfo(IUString* path, SFolderFileInfo* info) {
  std::string p;
  // All failures are found before the first field is written, so info is either filled or left
  // untouched.
  if (!info || !EnginePathToUtf8(path, &p)) return -1;
  posix::FileFacts f;
  // A missing item is a failure here, not a record of zeros.
  if (posix::GetFileFacts(p, &f) != 0) return -1;
  info->links = f.links;
  info->uid = f.uid;
  info->gid = f.gid;
  info->size = f.size;
  info->type = f.type;
  FillDateTime(f.mtimeSec, f.mtimeNsec, &info->modified);
  // There is one modification time to report, and both fields carry it.
  info->modified2 = info->modified;
  FillDateTime(f.btimeSec, f.btimeNsec, &info->created);
  return 0;
}

// ---- CApplicationFolders ----

VUString CApplicationFolders::GetLocalApplicationSettingsFolder() {
  return FolderText(posix::XdgFolder(posix::XdgKind::Config));
}

// Comes from the same folder as CNativeFS::GetVelmora2KernelPath, but without the added slash.
VUString CApplicationFolders::GetResourcesPath() {
  std::string r = posix::ResourcesFolder();
  if (r.empty()) return VUString();
  return EngineTextFromUtf8(r);
}

// ---- Scan ----

int64_t CSearchElement::GetFileSize() {
  // The value -1 means not known yet. Relaxed order is enough because no other data depends on
  // this number; two threads may both ask the system, and either answer will do. Once stored, the
  // size is not refreshed when the file grows.
  int64_t cached = m_size.load(std::memory_order_relaxed);
  if (cached != -1) return cached;
  std::string p;
  posix::FileFacts f;
  // A failure returns the -1 read above and stores nothing, so the next call tries again.
  if (!EnginePathToUtf8(m_path, &p) || posix::GetFileFacts(p, &f) != 0) return cached;
  m_size.store(f.size, std::memory_order_relaxed);
  return f.size;
}

CFolderScannerEnumerator::CFolderScannerEnumerator(const std::string& utf8Folder, int levels) : m_folder(utf8Folder) {
  // Levels of 0 or less mean the walker's own limit, kMaxDepth; 1 stops at the folder's own
  // entries.
  m_walker = std::make_unique<posix::FolderWalker>(utf8Folder, levels > 0 ? levels : posix::FolderWalker::kMaxDepth);
  if (!m_folder.empty() && m_folder.back() != '/') m_folder.push_back('/');
}

// Defined here because the header only declares FolderWalker, and unique_ptr needs the complete
// type to delete it.
CFolderScannerEnumerator::~CFolderScannerEnumerator() = default;

IFolderSearchElement* CFolderScannerEnumerator::GetCurrent() {
  CAutoLock lock(m_mutex);
  // The pointer is borrowed from m_current, and the next successful Next replaces that element; a
  // caller who keeps it longer needs a reference of its own. At the end of the walk the last
  // element stays, so loops must stop on the result of Next.
  return m_current.get();
}

int CFolderScannerEnumerator::Next() {
  CAutoLock lock(m_mutex);
  if (!m_walker) return 0;
  std::string rel;
  int32_t type = EFileType_Other;
  if (!m_walker->Next(&rel, &type)) {
    // Dropping the walker makes the end final: later calls return 0 at once.
    m_walker.reset();
    return 0;
  }
  uint32_t attributes = 0;
  // The test looks at the start of the path relative to the scanned folder, not at the entry's own
  // name. So ".git/config" is hidden like ".git" itself, while "src/.cache" is not.
  if (!rel.empty() && rel.front() == '.') attributes |= kSearchAttrHidden;
  // The bits add up: ".old~" gets 2 + 1 = 3.
  if (!rel.empty() && rel.back() == '~') attributes |= kSearchAttrBackup;
  // The walker gives relative paths and m_folder ends in a slash, so "/data/" and "a/b.txt" join
  // to "/data/a/b.txt".
  CSearchElement* e = VelmoraNew<CSearchElement>(EngineTextFromUtf8(m_folder + rel), type, attributes);
  if (!e) return 0;
  m_current = static_cast<IFolderSearchElement*>(e);
  return 1;
}

// ---- Standard streams ----

int CStdRead::ReadData(void* dst, int len, int* got) {
  if (len < 0) return kStreamBadArgument;
  ssize_t r = posix::ReadSome(0, dst, size_t(len));
  // Set before the result is judged, so after a failed read got holds the negative value.
  if (got) *got = int(r);
  if (r < 0) return kStreamReadError;
  // Zero bytes mean the end of input only if some were asked for; a request for 0 is a plain
  // success.
  if (r == 0) return len == 0 ? kStreamOK : kStreamEndOfData;
  return kStreamOK;
}

int CStdWrite::WriteData(const void* data, int len) {
  // Null data is fine with a length of 0, as in CVelmoraFileWriter::WriteData.
  if (len < 0 || (len > 0 && !data)) return kStreamReadError;
  return posix::WriteAll(m_fd, data, size_t(len)) == 0 ? kStreamOK : kStreamReadError;
}

// The object keeps no buffer of its own, as WriteData hands the bytes straight to the descriptor.
// The fsync result is dropped, so a redirected file that fails to sync also gives kStreamOK.
int CStdWrite::Flush() {
  ::fsync(m_fd);  // fails harmlessly on pipes and terminals
  return kStreamOK;
}
