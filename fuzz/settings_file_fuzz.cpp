// The settings file: any bytes load into the settings bank (or fail with a negative
// code, what of them is whole recovered) without a crash, a hang or a leak, and what was
// loaded saves and loads again.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "fuzz/support/FuzzServices.h"

namespace {

// One scratch folder per process, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/velmora-settings-fuzz-XXXXXX";
    std::string made = mkdtemp(tmpl) ? tmpl : "";
    if (made.empty()) __builtin_trap();
    static std::string removeAtExit = made;
    std::atexit([] {
      unlink((removeAtExit + "/in.xml").c_str());
      unlink((removeAtExit + "/out.xml").c_str());
      rmdir(removeAtExit.c_str());
    });
    return made;
  }();
  return folder;
}

// A file that does not load is kept beside its name as "in.xml.damaged-<time>": removed
// after each input.
void RemoveKeptFiles() {
  if (DIR* d = opendir(Folder().c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("in.xml.damaged-", 0) == 0) unlink((Folder() + "/" + e->d_name).c_str());
    closedir(d);
  }
}

VUString PathOf(const std::string& name) {
  const std::string p = Folder() + "/" + name;
  std::u16string w(p.begin(), p.end());
  return UStr(w.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  const std::string in = Folder() + "/in.xml";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size && fwrite(data, 1, size, f) != size) __builtin_trap();
  fclose(f);

  VVelmoraMobilePlayerSettings settings(VelmoraCreate);
  VVelmoraModuleSettingsManager modules(VelmoraCreate);
  if (!settings || !modules) __builtin_trap();
  settings->SetModuleSettingsManager(modules);
  const int loaded = settings->LoadSettings(PathOf("in.xml"));
  RemoveKeptFiles();
  if (loaded < 0) return 0;
  if (settings->SaveSettings(PathOf("out.xml")) < 0) __builtin_trap();
  VVelmoraMobilePlayerSettings again(VelmoraCreate);
  if (!again || again->LoadSettings(PathOf("out.xml")) != 0) __builtin_trap();
  return 0;
}
