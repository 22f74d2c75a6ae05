/*
 * Answers two questions about folders: what changed in one of them, and which real volumes are
 * mounted. The watcher opens a non-blocking inotify descriptor in its constructor, and each
 * CheckChanges call drains the events queued since the last one into a list of full paths. The
 * volume list is made by filtering the text of the kernel's mount table, read afresh on each call.
 */
#include "Engine/Linux/VelmoraFolderWatch.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "Engine/Linux/VelmoraNativeFS.h"

namespace velmora::posix {

namespace {

// File systems that hold no user volume.
bool IsPseudo(const std::string& type) {
  static const char* const kPseudo[] = {
      "proc",     "sysfs",      "devtmpfs",  "devpts",   "tmpfs",       "cgroup",      "cgroup2",   "overlay",
      "squashfs", "mqueue",     "debugfs",   "tracefs",  "securityfs",  "pstore",      "bpf",       "configfs",
      "fusectl",  "hugetlbfs",  "autofs",    "binfmt_misc", "efivarfs", "nsfs",        "rpc_pipefs", "ramfs",
      "rootfs",   "selinuxfs",  "none",      "nfsd",     "sockfs",      "pipefs",      "devfs",     "aufs",
      "fuse.lxcfs", "fuse.portal", "fuse.gvfsd-fuse", "shiftfs"};
  // The whole type name must match, so "fuse.lxcfs" is left out while "fuse.sshfs" counts as a
  // real volume.
  return std::find_if(std::begin(kPseudo), std::end(kPseudo), [&](const char* p) { return type == p; }) !=
         std::end(kPseudo);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs a backslash and three digits; any other backslash is copied as it is. "\040" gives
    // 0*64 + 4*8 + 0 = 32, a space. Decoded text is not scanned again: "\134040" becomes a
    // backslash followed by "040".
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(uint8_t(s[i + 1])) &&
        std::isdigit(uint8_t(s[i + 2])) && std::isdigit(uint8_t(s[i + 3]))) {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> RealMountPoints(const std::string& mountsTable) {
  std::vector<std::string> points = {"/"};
  // The root is entered beforehand, so it comes first even for an empty table and its own row adds
  // no second entry.
  std::set<std::string> seen = {"/"};
  std::istringstream lines(mountsTable);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    if (IsPseudo(type)) continue;
    // Decoding must wait until the line is split, since a decoded space would cut the mount point
    // in two.
    point = Unescape(point);
    if (seen.insert(point).second) points.push_back(point);
  }
  return points;
}

std::vector<std::string> MountedVolumes() {
  std::ifstream f("/proc/self/mounts");
  std::string table((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return RealMountPoints(table);
}

}  // namespace velmora::posix

CInotifyNotificator::CInotifyNotificator(const std::string& utf8Folder) : m_folder(utf8Folder) {
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
  // Without IN_NONBLOCK the read loop in CheckChanges would wait for the next event instead of
  // ending.
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd == -1) return;
  // IN_ONLYDIR makes this fail for a path that is not a folder. m_watch is then -1 and Valid()
  // false, while the destructor still closes m_fd.
  m_watch = inotify_add_watch(m_fd, utf8Folder.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
}

CInotifyNotificator::~CInotifyNotificator() {
  if (m_fd != -1) close(m_fd);
}

VSmartArray CInotifyNotificator::CheckChanges() {
  CAutoLock lock(m_mutex);
  if (!Valid()) return nullptr;
  VSmartArray changes;
  bool overflow = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = read(m_fd, buffer, sizeof(buffer));
    if (n <= 0) break;  // EAGAIN: nothing more now
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      inotify_event e;
      std::memcpy(&e, buffer + at, sizeof(e));
      // Events have variable length: a header of 16 bytes with a name field of 16 puts the next
      // event 32 bytes further on.
      const ssize_t next = at + ssize_t(sizeof(inotify_event)) + ssize_t(e.len);
      if (next > n) break;
      // Created for any event, even one without a name, so null means that no event was read.
      if (!changes) changes.Create();
      if (e.mask & IN_Q_OVERFLOW) overflow = true;
      if (e.len > 0 && changes) {
        const char* name = buffer + at + sizeof(inotify_event);
        // The kernel pads the name field with zero bytes, so strnlen finds the real end. Paths are
        // not made unique: a file created and then closed after writing appears twice.
        VUString path = velmora::EngineTextFromUtf8(m_folder + std::string(name, strnlen(name, e.len)));
        if (path) changes->Add(path.Object());
      }
      at = next;
    }
  }
  // Events were lost, so the paths gathered so far would pass for a full list; they are dropped.
  if (overflow && changes) changes->Clean();
  return changes;
}
