/*
 * Implements folder walking, item facts, free space and the creation, removal and renaming of
 * items on top of POSIX calls. FolderWalker keeps a stack of open folder streams, one for each
 * level it is inside, and Next always reads from the deepest. Path functions that change the file
 * system reject an empty path with ENOENT before doing anything. Results go to output parameters
 * only on success, so a failed call leaves the caller's values alone.
 */
#include "Engine/Linux/VelmoraPosixFolders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora::posix {

// Kinds without a test here, such as a FIFO, come out as EFileType_Other.
int32_t FileTypeFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EFileType_Regular;
  if (S_ISSOCK(mode)) return EFileType_Socket;
  if (S_ISCHR(mode)) return EFileType_CharDevice;
  if (S_ISBLK(mode)) return EFileType_BlockDevice;
  if (S_ISLNK(mode)) return EFileType_Symlink;
  if (S_ISDIR(mode)) return EFileType_Folder;
  return EFileType_Other;
}

bool SplitLocalTime(int64_t seconds, int64_t nanoseconds, LocalTimeFields* out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tmv {};
  if (localtime_r(&t, &tmv) == nullptr) return false;
  // struct tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
  out->year = tmv.tm_year + 1900;
  out->month = tmv.tm_mon + 1;
  out->day = tmv.tm_mday;
  out->weekday = tmv.tm_wday;  // 0 = Sunday
  out->hour = tmv.tm_hour;
  out->minute = tmv.tm_min;
  out->second = tmv.tm_sec;
  // Nanoseconds become microseconds, with the remainder dropped: 1,500,999 gives 1500.
  out->subSecond = static_cast<int32_t>(nanoseconds / 1000);
  return true;
}

int GetFileFacts(const std::string& utf8Path, FileFacts* out) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  struct statx sx {};
  if (::statx(AT_FDCWD, utf8Path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return -1;
  FileFacts f;
  f.links = sx.stx_nlink;
  f.uid = sx.stx_uid;
  f.gid = sx.stx_gid;
  f.size = static_cast<int64_t>(sx.stx_size);
  f.type = FileTypeFromMode(sx.stx_mode);
  f.mtimeSec = sx.stx_mtime.tv_sec;
  f.mtimeNsec = sx.stx_mtime.tv_nsec;
  // The kernel sets this bit only when it really supplied a creation time; without it stx_btime
  // must not be used.
  if (sx.stx_mask & STATX_BTIME) {
    f.btimeSec = sx.stx_btime.tv_sec;
    f.btimeNsec = sx.stx_btime.tv_nsec;
  } else {
    f.btimeSec = f.mtimeSec;
    f.btimeNsec = f.mtimeNsec;
  }
  *out = f;
  return 0;
}

int64_t GetFreeSpace(const std::string& utf8Path, int64_t* total) {
  struct statvfs sv {};
  int r;
  do {
    r = ::statvfs(utf8Path.c_str(), &sv);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return -1;
  // f_blocks and f_bavail are counted in f_frsize units. f_bsize stands in when a file system
  // reports 0 there.
  uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  if (total) *total = static_cast<int64_t>(static_cast<uint64_t>(sv.f_blocks) * unit);
  return static_cast<int64_t>(static_cast<uint64_t>(sv.f_bavail) * unit);
}

// One open folder of the walk: its stream and its path relative to the root ("" for
// the root itself).
struct FolderWalker::Level {
  // Owned by the level: closedir also closes the descriptor beneath, so popping a level from the
  // stack releases both.
  DIR* dir = nullptr;
  std::string relative;
  ~Level() {
    if (dir) ::closedir(dir);
  }
};

// Opens a name relative to an already open folder. With O_NOFOLLOW a symbolic link as the last
// component makes the open fail, even if it points to a folder.
static DIR* OpenFolderNoFollow(int parentFd, const char* name) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  // fdopendir takes over the descriptor only on success, so after a failure it must be closed
  // here.
  if (!d) ::close(fd);
  return d;
}

FolderWalker::FolderWalker(const std::string& utf8Folder, int maxDepth) : maxDepth_(maxDepth) {
  // The root itself may be reached through a link (as `find DIR` does); below it
  // nothing is followed.
  DIR* d = utf8Folder.empty() ? nullptr : OpenFolderNoFollow(AT_FDCWD, utf8Folder.c_str());
  if (!d && !utf8Folder.empty()) {
    int fd = ::open(utf8Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      d = ::fdopendir(fd);
      if (!d) ::close(fd);
    }
  }
  // The walk then ends at once, which a caller sees exactly as it would an empty folder.
  if (!d) {
    ended_ = true;
    return;
  }
  auto level = std::make_unique<Level>();
  level->dir = d;
  stack_.push_back(std::move(level));
}

FolderWalker::~FolderWalker() = default;

// For a root holding folder "a" with "b.txt" inside, "a" is returned first and its stream is
// already on the stack. The following call therefore yields "a/b.txt", and after that the root's
// stream resumes where it stopped.
bool FolderWalker::Next(std::string* relativePath, int32_t* type) {
  while (!ended_) {
    if (stack_.empty()) {
      ended_ = true;
      break;
    }
    Level& top = *stack_.back();
    errno = 0;
    struct dirent* e = ::readdir(top.dir);
    if (!e) {
      // This destroys the level that top refers to, so the loop must fetch top afresh.
      stack_.pop_back();
      continue;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    std::string rel = top.relative.empty() ? std::string(name) : top.relative + "/" + name;
    int32_t kind = EFileType_Other;
    struct stat st {};
    // The type comes from the item itself, looked up in the open folder. An entry that vanished
    // since readdir is still reported, as EFileType_Other.
    if (::fstatat(::dirfd(top.dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = FileTypeFromMode(st.st_mode);
    // The stack size is the depth of the entries being read, the root's own being 1. With maxDepth
    // 1 the test is 1 < 1, so no sub-folder is entered.
    if (kind == EFileType_Folder && static_cast<int>(stack_.size()) < std::min(maxDepth_, kMaxDepth)) {
      DIR* sub = OpenFolderNoFollow(::dirfd(top.dir), name);
      if (sub) {
        auto level = std::make_unique<Level>();
        level->dir = sub;
        // Copied rather than moved, because rel is still needed for the caller's result.
        level->relative = rel;
        stack_.push_back(std::move(level));
      }
    }
    *relativePath = std::move(rel);
    *type = kind;
    return true;
  }
  return false;
}

int MakeFolder(const std::string& utf8Path, mode_t mode) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return ::mkdir(utf8Path.c_str(), mode) == 0 ? 0 : -1;
}

// Recurses towards the root until a folder exists, then creates the missing ones on the way back.
// For "/a/b/c" with only "/a" present it makes "/a/b", then "/a/b/c".
int MakeFolders(const std::string& utf8Path, mode_t mode) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string path = utf8Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  // stat follows links, so a link to a folder counts as an existing folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
  }
  size_t slash = path.find_last_of('/');
  // A path such as "x" or "/x" has no parent to create, which ends the recursion.
  if (slash != std::string::npos && slash > 0) {
    if (MakeFolders(path.substr(0, slash), mode) != 0) return -1;
  }
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  // EEXIST is accepted because another process may create the folder between stat and mkdir.
  return errno == EEXIST ? 0 : -1;
}

int RemoveTree(const std::string& utf8Path) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // remove_all never follows symbolic links: a link is removed, its target stays.
  std::error_code ec;
  auto n = std::filesystem::remove_all(utf8Path, ec);
  if (ec) {
    errno = ec.value();
    return -1;
  }
  // remove_all reports a missing item as 0 removed without an error, so ENOENT is set here.
  if (n == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int RenameItem(const std::string& utf8From, const std::string& utf8To) {
  if (utf8From.empty() || utf8To.empty()) {
    errno = ENOENT;
    return -1;
  }
  // An existing file at the target is replaced without notice.
  return ::rename(utf8From.c_str(), utf8To.c_str()) == 0 ? 0 : -1;
}

bool ReadLink(const std::string& utf8Path, std::string* target) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(utf8Path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target silently, so a completely filled buffer may hold only part of
    // it. Only a shorter result is accepted; otherwise the size doubles from 256 up to 1 MiB.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *target = std::move(buf);
      return true;
    }
    if (buf.size() >= (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
}

bool CurrentFolder(std::string* out) {
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      *out = std::move(buf);
      return true;
    }
    // ERANGE means the buffer was too small; other errors would not be cured by a larger one.
    if (errno != ERANGE || buf.size() >= (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
}

int ChangeFolder(const std::string& utf8Path) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return ::chdir(utf8Path.c_str()) == 0 ? 0 : -1;
}

}  // namespace velmora::posix
