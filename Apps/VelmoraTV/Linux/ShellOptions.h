// The program's command line and where it keeps the user's files.
//
//   VelmoraTV [--service URL] [--ca-file FILE]
//
//   --service URL   the service base for this run, in place of the service file's
//   --ca-file FILE  one extra file of trusted certificates (PEM) for https
//
// Both also take the "--option=value" form. Anything else ends the program with the
// usage line and status 2.
#pragma once

#include <string>
#include <vector>

namespace velmora::tv {

inline constexpr char kUsage[] = "usage: VelmoraTV [--service URL] [--ca-file FILE]";
inline constexpr int kExitUsage = 2;

struct SShellOptions {
  std::string service;  // empty: none given
  std::string caFile;
  bool help = false;
};

// Parses argv[1..]; false with *error set for an unknown option, a missing or empty
// value, an option given twice, or a service value that is not an http or https URL.
bool ParseShellOptions(const std::vector<std::string>& args, SShellOptions* options, std::string* error);

// "$XDG_CONFIG_HOME/VelmoraTV" when that variable names an absolute folder, else
// "$HOME/.config/VelmoraTV" (HOME, else the password database); "" when no home is known.
std::string SettingsFolderPath();

}  // namespace velmora::tv
