// Folder watching and the mounted volumes on Linux.
//
// CInotifyNotificator (IFolderNotificator, 96) watches one folder through inotify for
// entries created, deleted, moved in or out, and closed after writing. CheckChanges
// reads what arrived without waiting: null when nothing, else the full paths in the
// order the events came (an overflow of the kernel's queue gives an empty array: anything
// may have changed). Calls serialise on the object's lock; any thread.
//
// MountedVolumes lists "/" and the mount points of /proc/self/mounts that hold real file
// systems (pseudo, memory and container layers such as proc, sysfs, tmpfs, cgroup,
// overlay and squashfs are left out), each once, in the order of the table. Removable
// media count once mounted.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::posix {
// The mount points of real file systems in a mounts table (the text of
// /proc/self/mounts), "/" first; octal escapes ("\040") are decoded.
std::vector<std::string> RealMountPoints(const std::string& mountsTable);
std::vector<std::string> MountedVolumes();
}  // namespace velmora::posix

class CInotifyNotificator
    : public CImplements1<IFolderNotificator, CVIDTemplate<GID_IFolderNotificator>, CVelmoraObject> {
 public:
  // Watches the folder (UTF-8 path); Valid() is false when it cannot be watched.
  explicit CInotifyNotificator(const std::string& utf8Folder);
  ~CInotifyNotificator() override;
  bool Valid() const { return m_fd != -1 && m_watch != -1; }
  VSmartArray CheckChanges() override;

 private:
  int m_fd = -1;
  int m_watch = -1;
  std::string m_folder;  // with a trailing "/"
};
