/*
 * Finds Linux folders from environment variables, the password database and /proc, and moves
 * damaged files aside. XdgFolder and DocumentsFolder fall back on HomeFolder, and both append
 * their default sub-folder to what it returns. Variables that name base folders count only when
 * absolute, while the resources override is taken as given. ResourcesFolder starts from
 * ProgramFolder and tries the installed layout before the source tree.
 */
#include "Engine/Linux/VelmoraPlatformFolders.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Engine/Linux/VelmoraPosixFolders.h"

namespace velmora::posix {

static std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

// A relative value counts as unset. Otherwise the folder would depend on the current directory at
// the time of the call.
static std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return {};
}

static bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r puts the strings that pw points to in this buffer, so pw_dir is valid only while
  // buf lives. The return below copies it into a std::string first.
  std::vector<char> buf(16384);
  // A user without an entry gives a result of 0 with found left null, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

int EnsurePrivateFolder(const std::string& utf8Path) { return MakeFolders(utf8Path, 0700); }

std::string XdgFolder(XdgKind kind) {
  const char* var = "XDG_CONFIG_HOME";
  const char* fallback = ".config";
  switch (kind) {
    case XdgKind::Config: break;
    case XdgKind::Data: var = "XDG_DATA_HOME"; fallback = ".local/share"; break;
    case XdgKind::Cache: var = "XDG_CACHE_HOME"; fallback = ".cache"; break;
    case XdgKind::State: var = "XDG_STATE_HOME"; fallback = ".local/state"; break;
  }
  std::string folder = AbsoluteEnv(var);
  if (folder.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = WithSlash(home) + fallback;
  }
  EnsurePrivateFolder(folder);
  return WithSlash(folder);
}

std::string TempFolder() {
  std::string t = AbsoluteEnv("TMPDIR");
  return WithSlash(t.empty() ? std::string("/tmp") : t);
}

std::string DocumentsFolder() {
  std::string home = HomeFolder();
  if (home.empty()) return {};
  // The variable is read directly rather than through XdgFolder, because that would create the
  // config folder during a mere lookup.
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = WithSlash(home) + ".config";
  std::ifstream in(WithSlash(config) + "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
    static const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The key includes the opening quote, so commented or indented lines do not match and the
    // value starts right at key.size().
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t end = line.find('"', key.size());
    if (end == std::string::npos) continue;
    std::string value = line.substr(key.size(), end - key.size());
    // With home "/home/u", the value "$HOME/Docs" becomes "/home/u/Docs".
    if (value.compare(0, 5, "$HOME") == 0)
      value = home + value.substr(5);
    // A relative value or one containing ".." is passed over and the search goes on with the next
    // line.
    if (!value.empty() && value[0] == '/' && value.find("..") == std::string::npos) return WithSlash(value);
  }
  return WithSlash(home) + "Documents/";
}

std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string ResourcesFolder() {
  const char* env = std::getenv("VELMORA_RESOURCES");
  if (env && env[0]) {
    std::string r = env;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }
  std::string program = ProgramFolder();
  std::string installed = program + "/../share/velmoratv";
  if (IsFolder(installed)) return installed;
  // A program run from the build tree: the source tree holds Resources/ beside its
  // top CMakeLists.txt. Walk up a few levels from the program folder.
  std::string dir = program;
  // From /src/build/bin the loop tests that folder, then /src/build, then /src. It stops before
  // testing the root itself.
  for (int i = 0; i < 8 && !dir.empty(); ++i) {
    struct stat st {};
    // Both items must be present, so an unrelated folder that merely contains Resources is not
    // taken for the source tree.
    if (IsFolder(dir + "/Resources") && ::stat((dir + "/CMakeLists.txt").c_str(), &st) == 0)
      return dir + "/Resources";
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    dir = dir.substr(0, slash);
  }
  return installed;
}

std::string KeepDamagedFile(const std::string& utf8Path, time_t when) {
  struct stat st {};
  if (utf8Path.empty() || ::lstat(utf8Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  struct tm local {};
  char stamp[32] = "unknown-time";
  if (::localtime_r(&when, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = utf8Path + ".damaged-" + stamp;
  // The first try has no number and later ones run from "-2" to "-99". rename would silently
  // replace an existing target, so a name is used only when lstat reports ENOENT.
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over another kept file.
    if (::lstat(kept.c_str(), &st) == 0 || errno != ENOENT) continue;
    if (::rename(utf8Path.c_str(), kept.c_str()) != 0) return {};
    // The mode is changed through a descriptor, so it applies to the very file that was opened.
    // Failure here does not alter the result, since the move has already happened.
    const int fd = ::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
    }
    return kept;
  }
  return {};
}

}  // namespace velmora::posix
