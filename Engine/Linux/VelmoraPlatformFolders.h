// Where the application's folders are on Linux: the XDG base directories (settings
// in $XDG_CONFIG_HOME, per-file data in $XDG_DATA_HOME, caches in $XDG_CACHE_HOME,
// the log in $XDG_STATE_HOME), the home and temporary folders, and the resources
// folder (skin, translation tables) beside the program. Every folder returned ends
// with "/". Base folders that are missing are created with mode 0700. The
// environment is read on every call; any thread may call.
#pragma once

#include <ctime>
#include <string>

namespace velmora::posix {

enum class XdgKind { Config, Data, Cache, State };

// $HOME, else the password database's home of the user; "" when neither is known.
std::string HomeFolder();

// The XDG base folder of the kind ($XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config, and likewise ~/.local/share, ~/.cache, ~/.local/state), created 0700
// when missing, with a trailing "/". "" when no home is known.
std::string XdgFolder(XdgKind kind);

// $TMPDIR when it is an absolute path, else /tmp; with a trailing "/".
std::string TempFolder();

// The documents folder: XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs, else
// ~/Documents; with a trailing "/" (not created).
std::string DocumentsFolder();

// Folder of the running program (from /proc/self/exe), without a trailing "/".
std::string ProgramFolder();

// The resources folder, without a trailing "/": $VELMORA_RESOURCES when set and not
// empty; else <program folder>/../share/velmoratv when it exists; else the
// "Resources" folder of the source tree the program was built in (found by walking
// up from the program folder); else <program folder>/../share/velmoratv anyway.
std::string ResourcesFolder();

// Creates the folder and its missing parents with mode 0700 (an existing folder is
// kept as it is). 0 or -1.
int EnsurePrivateFolder(const std::string& utf8Path);

// Keeps a file that failed to load, so that nothing written at its name later loses it:
// the regular file at the path is moved to "<path>.damaged-<YYYYMMDD-HHMMSS>" (local
// time of `when`; "-2", "-3" ... added when that name is taken) and made 0600. The new
// path, or "" when nothing was moved (no such file, a symbolic link or not a regular
// file, or the move failed).
std::string KeepDamagedFile(const std::string& utf8Path, time_t when);

}  // namespace velmora::posix
