// Accelerator key texts. The input is lines of "keys=command" (a line without "=" is a
// key text with the command "About"); every line is added to a manager over the
// platform's key-name table, and then every key code of the table is pressed and
// released. Nothing may crash or read past a name, whatever the texts are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  EnsureFuzzServices();
  const std::string input(reinterpret_cast<const char*>(data), size);
  Var<CAcceleratorsManager> manager(VelmoraNew<CAcceleratorsManager>(CAcceleratorsPlatformTable::kTable));
  if (!manager) __builtin_trap();
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    const size_t eq = line.find('=');
    const std::string keys = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string command = eq == std::string::npos ? std::string("About") : line.substr(eq + 1);
    // The texts are 0-terminated strings: an embedded 0 ends them, as it would in a skin.
    manager->Add(keys.c_str(), command.c_str());
    start = end + 1;
  }
  for (const SAcceleratorsMap* r = CAcceleratorsPlatformTable::kTable; r->name[0]; ++r) {
    uint32_t id = 0;
    manager->Accelerate(r->code, true, id);
    manager->Accelerate(r->code, true, id);
  }
  for (const SAcceleratorsMap* r = CAcceleratorsPlatformTable::kTable; r->name[0]; ++r) {
    uint32_t id = 0;
    manager->Accelerate(r->code, false, id);
  }
  if (!manager->KeysDown().empty()) __builtin_trap();
  return 0;
}
