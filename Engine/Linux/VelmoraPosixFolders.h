// Plain POSIX folder helpers under the native file system: a folder walk that never
// follows symbolic links, file information from lstat/statx, free space from
// statvfs, folder creation, recursive deletion that removes links rather than their
// targets, rename and readlink. Paths are UTF-8. No engine objects; any thread may
// call; a FolderWalker belongs to one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/VelmoraFileType.h"

namespace velmora::posix {

// The kind of an lstat mode (a link is a link, never its target).
int32_t FileTypeFromMode(mode_t mode);

// Local calendar fields of a time stamp: weekday 0 = Sunday, sub-second in
// microseconds.
struct LocalTimeFields {
  int32_t year = 0, month = 0, day = 0, weekday = 0, hour = 0, minute = 0, second = 0, subSecond = 0;
};
// Splits seconds + nanoseconds since 1970 in local time (localtime_r). False when the
// time cannot be represented.
bool SplitLocalTime(int64_t seconds, int64_t nanoseconds, LocalTimeFields* out);

struct FileFacts {
  uint32_t links = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  int64_t size = 0;
  int32_t type = EFileType_Other;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  int64_t btimeSec = 0, btimeNsec = 0;  // creation time; the modification time where
                                        // the file system keeps none
};
// Facts about the item itself (symbolic links are not followed). 0, or -1 (errno set).
int GetFileFacts(const std::string& utf8Path, FileFacts* out);

// Free bytes for an unprivileged user (f_bavail x f_frsize) of the file system
// holding the path; *total (when given) receives f_blocks x f_frsize. -1 on error.
int64_t GetFreeSpace(const std::string& utf8Path, int64_t* total);

// Walks the tree below a folder in pre-order (a folder before its contents), like
// `find DIR -mindepth 1`. Symbolic links are reported as links and never entered.
// Folders that cannot be opened are reported but not entered. Descent stops at
// kMaxDepth levels so that the walk's open descriptors stay bounded.
class FolderWalker {
 public:
  static constexpr int kMaxDepth = 256;

  // maxDepth 1 lists the folder's own entries only, 2 also those of its sub-folders, ...
  explicit FolderWalker(const std::string& utf8Folder, int maxDepth = kMaxDepth);
  ~FolderWalker();
  FolderWalker(const FolderWalker&) = delete;
  FolderWalker& operator=(const FolderWalker&) = delete;

  // Steps to the next entry: its path relative to the folder ("a", "a/b.txt") and its
  // kind. False once the walk has ended (and on every later call).
  bool Next(std::string* relativePath, int32_t* type);

 private:
  struct Level;
  std::vector<std::unique_ptr<Level>> stack_;
  bool ended_ = false;
  int maxDepth_ = kMaxDepth;
};

// mkdir of one folder (no parents). 0, or -1 also when it already exists.
int MakeFolder(const std::string& utf8Path, mode_t mode);

// Creates the folder and any missing parents with the given mode; an existing
// folder is accepted. 0 or -1.
int MakeFolders(const std::string& utf8Path, mode_t mode);

// Removes a file, a link (never its target) or a folder with everything below it,
// without following symbolic links anywhere. 0, or -1 when the item does not exist
// or something could not be removed.
int RemoveTree(const std::string& utf8Path);

// rename(2). 0 or -1.
int RenameItem(const std::string& utf8From, const std::string& utf8To);

// Target text of a symbolic link; false when the path is no link.
bool ReadLink(const std::string& utf8Path, std::string* target);

// getcwd; false when it cannot be read.
bool CurrentFolder(std::string* out);

// chdir: 0 or -1.
int ChangeFolder(const std::string& utf8Path);

}  // namespace velmora::posix
