/*
 * Parses the command line into SShellOptions and works out the settings folder from the
 * environment. Parsing stops at the first error, and *options may then be partly filled, so it
 * counts only when the result is true.
 */
#include "Apps/VelmoraTV/Linux/ShellOptions.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"

namespace velmora::tv {

namespace {

// Checks for a repeat before an empty value, and leaves the field unchanged on failure.
bool SetOnce(std::string* field, bool* seen, const std::string& value, const std::string& name, std::string* error) {
  if (*seen) {
    *error = name + " is given twice";
    return false;
  }
  if (value.empty()) {
    *error = name + " needs a value";
    return false;
  }
  *seen = true;
  *field = value;
  return true;
}

}  // namespace

bool ParseShellOptions(const std::vector<std::string>& args, SShellOptions* options, std::string* error) {
  *options = SShellOptions();
  bool haveService = false, haveCa = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      // Parsing goes on, so a bad option after --help still fails.
      options->help = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (name != "--service" && name != "--ca-file") {
      *error = "unknown option " + a;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      // Taken whatever it looks like: "--ca-file --help" stores "--help" as the file name.
      value = args[++i];
    }
    if (name == "--service") {
      if (!SetOnce(&options->service, &haveService, value, name, error)) return false;
      // Addresses are ASCII; other bytes would be widened into other characters.
      const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (unsigned char)c < 0x80; });
      if (!ascii || !IsServiceURL(std::u16string(value.begin(), value.end()))) {
        *error = "--service needs an http or https URL";
        return false;
      }
    } else if (!SetOnce(&options->caFile, &haveCa, value, name, error)) {
      return false;
    }
  }
  return true;
}

std::string SettingsFolderPath() {
  // A relative or empty value is ignored and the home folder is tried instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/VelmoraTV";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  if (home.empty()) return std::string();
  return home + "/.config/VelmoraTV";
}

}  // namespace velmora::tv
